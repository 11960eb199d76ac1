// The certificate in a page without a host (and, where the host's answers matter,
// with a stand-in bridge): issuing, the locked and issued view, the PNG drawing,
// saving, downloading, sharing and printing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServer, openApp, activeView, stateWith, waitFor, closeCelebrations } from './harness.mjs';
import {
  LEARNER, learnerState, storageWith, goTo, waitForToast, storedState, waitForStored,
  installFakeHost, hostCalls,
} from './rewards-fixtures.mjs';
import { certificateImageProblems } from './rewards-png.mjs';
import { pdfPages } from '../pdf-pages.mjs';

let browser;
let server;
let downloadDir;
before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  downloadDir = await mkdtemp(join(tmpdir(), 'lumid-cert-'));
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (downloadDir) await rm(downloadDir, { recursive: true, force: true });
});

const CERT_TOAST = 'مبارك! حصلت على شهادة التميز الإنساني';
const STAGE_TOAST = 'أحسنت! +10 نقاط';
const T0 = new Date('2026-12-13T10:00:00').getTime();
const ISSUED = { issued: true, issuedAt: '2026-03-05T10:00:00.000Z' };

// Records every text the drawing puts on a canvas, with its font, position and colour.
function recordCanvasText(page) {
  return page.addInitScript(() => {
    window.__drawn = [];
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, x, y, ...rest) {
      window.__drawn.push({ text, x, y, font: this.font, colour: this.fillStyle, align: this.textAlign });
      return fillText.call(this, text, x, y, ...rest);
    };
  });
}

async function completeFirstOpenStage(page) {
  await page.click('#sections-grid .section-card:not([disabled])');
  await page.waitForSelector('#view-section.active');
  await page.click('#btn-complete-stage:not([disabled])');
}

for (const c of [
  { start: 790, issued: true },
  { start: 789, issued: false },
]) {
  test(`a completed stage from ${c.start} to ${c.start + 10} points ${c.issued ? 'issues' : 'does not issue'} the certificate`, async () => {
    const app = await openApp(browser, server, {
      storage: storageWith(learnerState({ points: c.start })),
      beforeLoad: (page) => page.clock.install({ time: T0 }),
    });
    const { page } = app;
    await page.clock.pauseAt(T0 + 60_000);
    await completeFirstOpenStage(page);
    await waitForToast(page, STAGE_TOAST);
    await page.clock.runFor(599);
    await waitForToast(page, STAGE_TOAST);
    await page.clock.runFor(1);
    await waitForToast(page, c.issued ? CERT_TOAST : STAGE_TOAST);
    const stored = await waitForStored(page, (s) => s.points === c.start + 10);
    assert.equal(stored.certificate.issued, c.issued);
    if (c.issued) {
      // 800 points: the cards of level 4 and of the certificate.
      await closeCelebrations(page, 2);
      assert.match(stored.certificate.issuedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      assert.equal(stored.certificate.issuedAt, new Date(T0 + 60_000).toISOString());
      // A later award shows its own toast only.
      await page.click('#stages-list .stage-item:not(.done)');
      await page.click('#btn-complete-stage:not([disabled])');
      await page.clock.runFor(700);
      await waitForToast(page, STAGE_TOAST);
      assert.equal((await storedState(page)).certificate.issuedAt, stored.certificate.issuedAt);
    }
    await goTo(page, 'certificate');
    const text = await page.textContent('#cert-state-text');
    if (c.issued) assert.match(text, /^مبارك! صدرت شهادتك بتاريخ /);
    else assert.equal(text, 'الشهادة مقفلة الآن — تبقى نقطة واحدة للحصول عليها (اجمع 800 نقطة).');
    assert.deepEqual(app.pageErrors, []);
    await app.close();
  });
}

test('a state loaded with enough points is issued at start-up, before the first view, and only once', async () => {
  const app = await openApp(browser, server, { storage: storageWith(learnerState({ points: 850 })) });
  const { page } = app;
  const issuedAtStart = await page.evaluate(() => state.certificate.issued);
  assert.equal(issuedAtStart, true);
  assert.equal(await activeView(page), 'home');
  await waitForToast(page, CERT_TOAST);
  const stored = await waitForStored(page, (s) => s.certificate.issued === true);
  // The page clock from here on: running it past the certificate toast's
  // delay (600 ms) fires every timer a second issue would have set.
  await page.clock.install();
  await page.reload();
  await page.waitForSelector('.view.active');
  await page.clock.runFor(2000);
  assert.notEqual(await page.textContent('#toast'), CERT_TOAST);
  assert.equal(await page.evaluate(() => state.certificate.issuedAt), stored.certificate.issuedAt);
  await app.close();
});

// What the certificate view shows.
async function readCertificateView(page) {
  return page.evaluate(() => {
    const frame = document.querySelector('#cert-frame');
    return {
      locked: frame.classList.contains('cert-locked'),
      hidden: frame.getAttribute('aria-hidden'),
      name: document.querySelector('#cert-name').textContent,
      stateText: document.querySelector('#cert-state-text').textContent,
      date: document.querySelector('#cert-date').textContent,
      disabled: [...document.querySelectorAll('#cert-actions button')].map((b) => b.disabled),
    };
  });
}

const VIEW_CASES = [
  {
    name: 'locked, 100 points',
    state: learnerState({ points: 100 }),
    expect: {
      locked: true, hidden: 'true', name: LEARNER.name,
      stateText: 'الشهادة مقفلة الآن — تبقى 700 نقطة للحصول عليها (اجمع 800 نقطة).',
      date: 'تاريخ الإصدار: —', disabled: [true, true, true],
    },
  },
  {
    name: 'issued',
    state: learnerState({ points: 820, certificate: ISSUED }),
    expect: {
      locked: false, hidden: 'false', name: LEARNER.name,
      stateText: 'مبارك! صدرت شهادتك بتاريخ 5 مارس 2026 — احفظها أو شاركها.',
      date: 'تاريخ الإصدار: 5 مارس 2026', disabled: [false, false, false],
    },
  },
  {
    name: 'issued without a date',
    state: learnerState({ points: 820, certificate: { issued: true, issuedAt: null } }),
    expect: {
      locked: false, hidden: 'false', name: LEARNER.name,
      stateText: 'مبارك! صدرت شهادتك بتاريخ — — احفظها أو شاركها.',
      date: 'تاريخ الإصدار: —', disabled: [false, false, false],
    },
  },
  {
    name: 'issued with a date that does not parse',
    state: learnerState({ points: 820, certificate: { issued: true, issuedAt: 'أمس' } }),
    expect: {
      locked: false, hidden: 'false', name: LEARNER.name,
      stateText: 'مبارك! صدرت شهادتك بتاريخ — — احفظها أو شاركها.',
      date: 'تاريخ الإصدار: —', disabled: [false, false, false],
    },
  },
];

test('the certificate view, locked and issued', async (t) => {
  for (const c of VIEW_CASES) {
    await t.test(c.name, async () => {
      const app = await openApp(browser, server, { storage: storageWith(c.state) });
      await goTo(app.page, 'certificate');
      assert.deepEqual(await readCertificateView(app.page), c.expect);
      assert.deepEqual(app.pageErrors, []);
      await app.close();
    });
  }
  await t.test('without a profile', async () => {
    const app = await openApp(browser, server, {});
    await app.page.evaluate(() => showView('certificate'));
    const view = await readCertificateView(app.page);
    assert.equal(view.name, '—');
    assert.equal(view.hidden, 'true');
    await app.close();
  });
});

// Opens an issued certificate and clicks one of its buttons, expecting a download.
async function downloadFrom(page, buttonId) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(`#${buttonId}`)]);
  const path = join(downloadDir, `${Date.now()}-${Math.random().toString(16).slice(2)}.png`);
  await download.saveAs(path);
  return { name: download.suggestedFilename(), bytes: await readFile(path) };
}

const EXPECTED_LINES = (name, nameFont, date) => [
  { text: 'شهادة التميز الإنساني', y: 170, font: '800 64px Cairo, Tahoma, sans-serif', colour: '#082a20' },
  { text: 'يمنح تطبيق «لوميد · رحلة المهارات» هذه الشهادة إلى', y: 280, font: '34px Cairo, Tahoma, sans-serif', colour: '#22302b' },
  { text: name, y: 380, font: nameFont, colour: '#145c43' },
  { text: 'تقديراً لإتمام رحلة المهارات وجمع النقاط المطلوبة،', y: 460, font: '32px Cairo, Tahoma, sans-serif', colour: '#22302b' },
  { text: 'واستحقاقها بجدارة.', y: 510, font: '32px Cairo, Tahoma, sans-serif', colour: '#22302b' },
  { text: 'صدقة جارية عن روح الوالدين · علم ينتفع به، وعمل يبقى لوميده', y: 580, font: '30px Cairo, Tahoma, sans-serif', colour: '#22302b' },
  { text: 'لوميد', y: 692, font: '800 34px Cairo, Tahoma, sans-serif', colour: '#8a6d00' },
  { text: `تاريخ الإصدار: ${date}`, y: 790, font: '26px Cairo, Tahoma, sans-serif', colour: '#5a6b63' },
];

test('"حفظ كصورة" without a host downloads a 1200x850 PNG drawn in Cairo, with its toast', async () => {
  const app = await openApp(browser, server, {
    storage: storageWith(learnerState({ points: 820, certificate: ISSUED })),
    beforeLoad: recordCanvasText,
  });
  const { page } = app;
  await goTo(page, 'certificate');
  const file = await downloadFrom(page, 'btn-cert-image');
  assert.equal(file.name, 'شهادة-لوميد.png');
  assert.deepEqual(certificateImageProblems(file.bytes), []);
  await waitForToast(page, 'تم تنزيل الصورة');
  const drawn = await page.evaluate(() => window.__drawn);
  assert.deepEqual(
    drawn.map(({ text, y, font, colour }) => ({ text, y, font, colour })),
    EXPECTED_LINES(LEARNER.name, '800 58px Cairo, Tahoma, sans-serif', '5 مارس 2026'),
  );
  assert.ok(drawn.every((d) => d.x === 600 && d.align === 'center'), 'every line centred on x 600');
  assert.deepEqual(
    await page.evaluate(() => [document.fonts.check('400 34px Cairo'), document.fonts.check('800 64px Cairo')]),
    [true, true], 'the Cairo face is loaded in both weights',
  );
  assert.deepEqual(app.pageErrors, []);
  await app.close();
});

test('the name is fitted from 58 px down in steps of 4, never below 26 px; without a profile its line is empty', async (t) => {
  const cases = [
    { name: 'a short name', learnerName: 'سارة' },
    { name: '40 letters that fit at a smaller size', learnerName: 'م'.repeat(40) },
    { name: '40 wide letters that fit at no size', learnerName: 'ش'.repeat(40), expectPx: 26 },
  ];
  const app = await openApp(browser, server, {
    storage: storageWith(learnerState({ points: 820, certificate: ISSUED })),
    beforeLoad: recordCanvasText,
  });
  const { page } = app;
  await page.evaluate(() => Promise.all([document.fonts.load('800 58px Cairo'), document.fonts.load('400 30px Cairo')]));
  for (const c of cases) {
    await t.test(c.name, async () => {
      const result = await page.evaluate((name) => {
        state.profile.name = name;
        window.__drawn = [];
        drawCertificateCanvas();
        const line = window.__drawn.find((d) => d.y === 380);
        const px = Number(/800 (\d+)px/.exec(line.font)[1]);
        const ctx = document.createElement('canvas').getContext('2d');
        const width = (size) => { ctx.font = `800 ${size}px Cairo, Tahoma, sans-serif`; return ctx.measureText(name).width; };
        return { text: line.text, px, widthAt: width(px), widthAtNextLarger: width(px + 4) };
      }, c.learnerName);
      assert.equal(result.text, c.learnerName);
      assert.ok(result.px >= 26 && result.px <= 58 && (58 - result.px) % 4 === 0, `size ${result.px}`);
      if (c.expectPx) assert.equal(result.px, c.expectPx);
      // The largest size of the sequence at which the name fits 1000 px, else 26.
      if (result.px > 26) assert.ok(result.widthAt <= 1000, `fits at ${result.px}`);
      if (result.px < 58) assert.ok(result.widthAtNextLarger > 1000, `does not fit at ${result.px + 4}`);
    });
  }
  await t.test('without a profile and without a date', async () => {
    const drawn = await page.evaluate(() => {
      state.profile = null;
      state.certificate.issuedAt = null;
      window.__drawn = [];
      drawCertificateCanvas();
      return window.__drawn.map(({ text, y }) => ({ text, y }));
    });
    assert.deepEqual(drawn.find((d) => d.y === 380), { text: '', y: 380 });
    assert.deepEqual(drawn.find((d) => d.y === 790), { text: 'تاريخ الإصدار: —', y: 790 });
  });
  await app.close();
});

const SHARE_CASES = [
  { name: 'no share facility', share: null, label: 'حفظ صورة للمشاركة', downloads: true },
  { name: 'a share that completes', share: 'resolve', label: 'مشاركة', downloads: false },
  { name: 'a cancelled share', share: 'reject', label: 'مشاركة', downloads: true },
];

test('the share button', async (t) => {
  for (const c of SHARE_CASES) {
    await t.test(c.name, async () => {
      const app = await openApp(browser, server, {
        storage: storageWith(learnerState({ points: 820, certificate: ISSUED })),
        beforeLoad: (page) => page.addInitScript((mode) => {
          window.__shared = [];
          if (mode === null) {
            delete Navigator.prototype.share;
            return;
          }
          Navigator.prototype.share = async function (data) {
            window.__shared.push(data);
            if (mode === 'reject') throw new DOMException('Share canceled', 'AbortError');
          };
        }, c.share),
      });
      const { page } = app;
      await goTo(page, 'certificate');
      assert.equal(await page.textContent('#btn-cert-share'), c.label);
      if (c.downloads) {
        const file = await downloadFrom(page, 'btn-cert-share');
        assert.equal(file.name, 'شهادة-لوميد.png');
        assert.deepEqual(certificateImageProblems(file.bytes), []);
        await waitForToast(page, 'تم تنزيل الصورة');
      } else {
        const downloads = [];
        page.on('download', (d) => downloads.push(d));
        await page.click('#btn-cert-share');
        await page.waitForFunction(() => window.__shared.length === 1, null, { timeout: 5000 });
        // A download asked for after the share: once it has arrived, one that
        // the share had started would have arrived too.
        await page.click('#btn-cert-image');
        await waitFor(() => downloads.length >= 1, { timeout: 10000, message: 'the image download' });
        await downloads[0].path();
        assert.equal(downloads.length, 1, 'the completed share also downloaded the image');
      }
      const shared = await page.evaluate(() => window.__shared);
      assert.deepEqual(shared, c.share === null ? [] : [{
        title: 'لوميد · رحلة المهارات',
        text: 'حصلت على شهادة التميز الإنساني من تطبيق لوميد · رحلة المهارات — صدقة جارية عن روح الوالدين.',
      }]);
      await app.close();
    });
  }
});

test('with a host, the image goes through save_file; a refusal is told with its reason and nothing is downloaded', async (t) => {
  const issued = learnerState({ points: 820, certificate: ISSUED });
  await t.test('host saves', async () => {
    const savedPath = '/home/learner/Downloads/شهادة-لوميد (2).png';
    const app = await openApp(browser, server, {
      beforeLoad: (page) => installFakeHost(page, { stateText: JSON.stringify(issued), savedPath }),
    });
    const { page } = app;
    let downloaded = false;
    page.on('download', () => { downloaded = true; });
    await goTo(page, 'certificate');
    await page.click('#btn-cert-image');
    await waitForToast(page, `تم حفظ الصورة في: \u2066${savedPath}\u2069`);
    const [call] = await hostCalls(page, 'save_file');
    assert.equal(call.args.name, 'شهادة-لوميد.png');
    assert.ok(call.args.data.every((b) => Number.isInteger(b) && b >= 0 && b <= 255), 'bytes as numbers 0..255');
    assert.deepEqual(certificateImageProblems(Buffer.from(call.args.data)), []);
    assert.equal(downloaded, false);
    await app.close();
  });
  await t.test('host refuses', async () => {
    const app = await openApp(browser, server, {
      beforeLoad: (page) => installFakeHost(page, { stateText: JSON.stringify(issued) }),
    });
    const { page } = app;
    let downloaded = false;
    page.on('download', () => { downloaded = true; });
    await goTo(page, 'certificate');
    await page.click('#btn-cert-image');
    await waitForToast(page, 'تعذّر حفظ الصورة: تعذّر إيجاد اسم ملف متاح');
    assert.equal((await hostCalls(page, 'save_file')).length, 1);
    assert.equal(downloaded, false);
    await app.close();
  });
});

test('a drawing that fails is reported with its message and nothing is saved', async () => {
  const app = await openApp(browser, server, {
    storage: storageWith(learnerState({ points: 820, certificate: ISSUED })),
    beforeLoad: (page) => page.addInitScript(() => {
      HTMLCanvasElement.prototype.toDataURL = () => { throw new Error('لا ذاكرة كافية'); };
    }),
  });
  const { page } = app;
  let downloaded = false;
  page.on('download', () => { downloaded = true; });
  await goTo(page, 'certificate');
  await page.click('#btn-cert-image');
  await waitForToast(page, 'تعذّر حفظ الصورة: لا ذاكرة كافية');
  assert.equal(downloaded, false);
  await app.close();
});

test('"حفظ PDF" opens the print dialog, and the print shows only the certificate frame', async () => {
  const app = await openApp(browser, server, {
    storage: storageWith(learnerState({ points: 820, certificate: ISSUED })),
    beforeLoad: (page) => page.addInitScript(() => {
      window.__prints = 0;
      window.print = () => { window.__prints += 1; };
    }),
  });
  const { page } = app;
  await goTo(page, 'certificate');
  await page.click('#btn-cert-pdf');
  assert.equal(await page.evaluate(() => window.__prints), 1);

  await page.emulateMedia({ media: 'print' });
  const printed = await page.evaluate(() => {
    const shown = (el) => {
      if (!el) return null;
      const box = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      return style.display !== 'none' && style.visibility === 'visible' && box.width > 0 && box.height > 0;
    };
    const block = document.querySelector('#certificate-print').getBoundingClientRect();
    return {
      frame: shown(document.querySelector('#cert-frame')),
      name: shown(document.querySelector('#cert-name')),
      heading: shown(document.querySelector('#view-certificate h1')),
      stateText: shown(document.querySelector('#cert-state-text')),
      actions: shown(document.querySelector('#cert-actions')),
      topbar: shown(document.querySelector('#topbar')),
      nav: shown(document.querySelector('#bottom-nav')),
      toast: shown(document.querySelector('#toast')),
      // page coordinates: where the block stands on the printed page
      blockAt: [Math.round(block.left + window.scrollX), Math.round(block.top + window.scrollY)],
      // the frame fills most of an A4 landscape sheet (210mm, 794px high)
      frameFillsSheet: document.querySelector('#cert-frame').getBoundingClientRect().height > 650,
      colourAdjust: getComputedStyle(document.querySelector('#cert-frame')).printColorAdjust,
    };
  });
  assert.deepEqual(printed, {
    frame: true, name: true,
    heading: false, stateText: false, actions: false, topbar: false, nav: false, toast: false,
    blockAt: [0, 0], frameFillsSheet: true, colourAdjust: 'exact',
  });
  await app.close();
});

// Chromium's own PDF of the certificate view: the page size its print dialog
// uses (the style sheet's, A4 landscape) and the default letter size.
test('the certificate prints on exactly one landscape page, whatever the text size and name', async (t) => {
  const longName = 'عبد الرحمن بن محمد الأنصاري الخزرجي النجار';
  const cases = [
    ['medium text', {}, LEARNER.name],
    ['largest text and high contrast', { fontSize: 'xlarge', highContrast: true }, LEARNER.name],
    ['a 40-character name in the largest text', { fontSize: 'xlarge' }, longName.slice(0, 40)],
  ];
  for (const [what, settings, name] of cases) {
    await t.test(what, async () => {
      const app = await openApp(browser, server, {
        storage: storageWith(learnerState({
          profile: { ...LEARNER, name },
          points: 820,
          certificate: ISSUED,
          settings: { ...stateWith().settings, ...settings },
        })),
      });
      const { page } = app;
      await goTo(page, 'certificate');
      await page.evaluate(() => document.fonts.ready);
      const own = pdfPages(await page.pdf({ preferCSSPageSize: true, printBackground: true }));
      assert.equal(own.length, 1, 'one page at the style sheet\'s size');
      assert.ok(own[0].width > own[0].height, `landscape: ${JSON.stringify(own[0])}`);
      assert.deepEqual([Math.round(own[0].width), Math.round(own[0].height)], [842, 595], 'A4');
      assert.equal(pdfPages(await page.pdf({ printBackground: true })).length, 1, 'one page on letter paper too');
      await app.close();
    });
  }
});
