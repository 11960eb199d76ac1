// What a maintainer sees before publishing, and what the learner is told
// after: `lumid-content preview` serves the page with a content folder of
// eight sections (the eighth written by `new-section`); the home heading
// counts the cards and a lone last card fills its row; an update taken by the
// start-up check is announced for the next start, and the settings screen's
// version line and status agree.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServer, openApp, MANIFEST_URL, SRC_DIR } from './harness.mjs';
import { learnerState, storageWith, goTo, waitForToast, contentBundle, BUNDLE_URL } from './rewards-fixtures.mjs';
import { previewFolder } from '../../tools/content-tool/preview.mjs';
import { writeNewSection } from '../../tools/content-tool/new-section.mjs';
import { validateFolder } from '../../tools/content-tool/validate.mjs';

let browser;
let work;
before(async () => {
  browser = await launchBrowser();
  work = await mkdtemp(join(tmpdir(), 'lumid-preview-'));
});
after(async () => {
  await browser?.close();
  await rm(work, { recursive: true, force: true });
});

// The shipped package with an eighth section from the template.
async function eightSections() {
  const dir = join(work, 'content');
  await cp(join(SRC_DIR, 'content'), dir, { recursive: true });
  await writeNewSection('online-safety', dir);
  const index = JSON.parse(await readFile(join(dir, 'sections.json'), 'utf8'));
  Object.assign(index.sections[7], { name: 'الأمان على الإنترنت', short: 'احمِ نفسك وبياناتك', icon: 'lock', color: '#1F4E79' });
  await writeFile(join(dir, 'sections.json'), JSON.stringify(index));
  return dir;
}

test('preview shows a folder of eight sections as learners will: heading, a full row for the lone card, stages and quiz', async () => {
  const dir = await eightSections();
  assert.deepEqual((await validateFolder(dir)).defects, [], 'the template validates');
  const server = await previewFolder(dir);
  try {
    // The preview serves only the page and the folder: the learner is put
    // into storage before the page's own script runs.
    const app = await openApp(browser, { origin: server.origin, url: (p) => server.origin + p }, {
      beforeLoad: (page) => page.addInitScript((entries) => {
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      }, storageWith(learnerState())),
      waitFor: '#view-home.active',
    });
    const { page } = app;
    assert.equal(await page.textContent('#sections-heading'), 'الأقسام الثمانية');
    const cards = await page.$$eval('#sections-grid .section-card', (els) => els.map((el) => ({
      id: el.dataset.section, width: el.getBoundingClientRect().width, disabled: el.disabled,
    })));
    const gridWidth = await page.$eval('#sections-grid', (el) => el.getBoundingClientRect().width);
    assert.equal(cards.length, 8);
    assert.equal(cards[7].id, 'online-safety');
    assert.ok(cards.every((c) => !c.disabled), 'every section loads');
    // Six cards two by two, the career card and the eighth each a full row.
    assert.ok(Math.abs(cards[7].width - gridWidth) < 1, `the eighth card spans the row (${cards[7].width} of ${gridWidth})`);
    assert.ok(Math.abs(cards[6].width - gridWidth) < 1, 'the career card spans the row');
    assert.ok(cards.slice(0, 6).every((c) => c.width < gridWidth / 2), 'the first six share rows');
    await page.screenshot({ path: join(work, 'preview-home.png'), fullPage: true });

    await page.click('[data-section="online-safety"]');
    await page.waitForSelector('#view-section.active');
    assert.equal(await page.textContent('#section-title'), 'الأمان على الإنترنت');
    assert.equal(await page.$$eval('#stages-list .stage-item', (els) => els.length), 3);
    assert.match(await page.textContent('#stage-content'), /اكتب هنا فقرة المرحلة الأولى/);
    await page.click('#btn-start-quiz');
    await page.waitForSelector('#view-quiz.active');
    assert.match(await page.textContent('#quiz-body'), /اكتب السؤال هنا؟/);
    assert.deepEqual(app.pageErrors, []);
    await app.close();
  } finally {
    await server.close();
  }
});

test('the home heading counts its sections in correct Arabic, and the shipped seven keep their rows', async () => {
  const server = await startServer();
  try {
    const app = await openApp(browser, server, { storage: storageWith(learnerState()), waitFor: '#view-home.active' });
    const { page } = app;
    assert.equal(await page.textContent('#sections-heading'), 'الأقسام السبعة');
    const headings = await page.evaluate(() => [1, 2, 3, 7, 8, 10, 11, 64].map(sectionsHeadingText));
    assert.deepEqual(headings, ['القسم الوحيد', 'القسمان', 'الأقسام الثلاثة', 'الأقسام السبعة', 'الأقسام الثمانية',
      'الأقسام العشرة', '11 قسماً', '64 قسماً']);
    const widths = await page.$$eval('#sections-grid .section-card', (els) => els.map((el) => el.getBoundingClientRect().width));
    const gridWidth = await page.$eval('#sections-grid', (el) => el.getBoundingClientRect().width);
    assert.deepEqual(widths.map((w) => Math.abs(w - gridWidth) < 1), [false, false, false, false, false, false, true]);
    await app.close();
  } finally {
    await server.close();
  }
});

test('an update taken at start-up is announced for the next start; the version line and the manual check agree', async () => {
  const server = await startServer();
  const bundle = contentBundle(2);
  try {
    const app = await openApp(browser, server, {
      storage: storageWith(learnerState()),
      routes: [
        [MANIFEST_URL, (route) => route.fulfill({ status: 200, contentType: 'application/json',
          body: JSON.stringify({ version: 2, bundleUrl: BUNDLE_URL, sha256: bundle.sha256, bytes: bundle.bytes }) })],
        [BUNDLE_URL, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: bundle.text })],
      ],
    });
    const { page } = app;
    await waitForToast(page, 'وصلت دروس جديدة (الإصدار 2) — تظهر عند تشغيل التطبيق في المرة القادمة');
    await goTo(page, 'accessibility');
    assert.equal(await page.textContent('#content-version'), 'إصدار المحتوى الحالي: 1 — الإصدار 2 جاهز ويُطبَّق عند التشغيل القادم');
    // The manual check finds version 2 already stored: it is taken now, as a new one.
    const reloaded = page.waitForRequest((r) => r.url().endsWith('/index.html'), { timeout: 10000 });
    await page.click('#btn-update-content');
    await page.waitForFunction((text) => document.querySelector('#update-status').textContent === text,
      'تم تنزيل المحتوى الجديد (الإصدار 2) — يُطبَّق بعد إعادة التشغيل.');
    assert.equal(await page.textContent('#content-version'), 'إصدار المحتوى الحالي: 2');
    await reloaded;
    await page.waitForSelector('.view.active');
    assert.equal(await page.evaluate(() => contentVersionInUse), 2);
    assert.deepEqual(app.pageErrors, []);
    await app.close();
  } finally {
    await server.close();
  }
});
