// The page's Arabic: every count agrees with its number (one, two, 3–10,
// 11–99, 100 and above, from the browser's own Intl.PluralRules('ar')), the age
// groups do not overlap, and the texts say nothing untrue on any platform or to
// a girl or a boy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, openApp, stateWith } from './harness.mjs';
import { learnerState, storageWith, goTo } from './rewards-fixtures.mjs';

let browser;
let server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser?.close(); await server?.close(); });

test('countText gives each noun the form its number needs', async () => {
  const app = await openApp(browser, server);
  // [n, noun, oblique, text]
  const cases = [
    [0, 'points', false, '0 نقطة'],
    [1, 'points', false, 'نقطة واحدة'],
    [2, 'points', false, 'نقطتان'],
    [2, 'points', true, 'نقطتين'],
    [3, 'points', false, '3 نقاط'],
    [10, 'points', false, '10 نقاط'],
    [11, 'points', false, '11 نقطة'],
    [99, 'points', false, '99 نقطة'],
    [100, 'points', false, '100 نقطة'],
    [102, 'points', false, '102 نقطة'],
    [103, 'points', false, '103 نقاط'],
    [111, 'points', false, '111 نقطة'],
    [1, 'initiatives', false, 'مبادرة واحدة'],
    [11, 'initiatives', false, '11 مبادرة'],
    [5, 'questions', true, '5 أسئلة'],
    [12, 'questions', false, '12 سؤالاً'],
    [1, 'letters', true, 'حرفاً واحداً'],
    [2, 'letters', true, 'حرفين'],
    [7, 'letters', true, '7 أحرف'],
    [40, 'letters', true, '40 حرفاً'],
    [200, 'letters', true, '200 حرف'],
    [4, 'minutes', false, '4 دقائق'],
    [15, 'minutes', false, '15 دقيقة'],
    [2, 'visits', false, 'زيارتان'],
    [1, 'stages', false, 'مرحلة واحدة'],
    [3, 'stages', false, '3 مراحل'],
    [7, 'sections', false, '7 أقسام'],
    [21, 'sections', false, '21 قسماً'],
  ];
  const got = await app.page.evaluate((list) => list.map(([n, noun, oblique]) => countText(n, noun, oblique)), cases);
  assert.deepEqual(got, cases.map((c) => c[3]));
  assert.deepEqual(app.pageErrors, []);
  await app.close();
});

test('counts in the page agree with their numbers, in the text and the accessible name', async () => {
  const volunteers = (n) => Array.from({ length: n }, (_, i) => ({
    text: `مبادرة رقم ${i + 1} في الحي`, sectionId: null, date: '1 يناير 2026', points: 100,
  }));
  // [points, initiatives, badge as read, badge's noun, initiatives counter]
  const cases = [
    [1, 1, '1 نقطة', 'نقطة', 'مبادرة واحدة'],
    [2, 2, '2 نقطتان', 'نقطتان', 'مبادرتان'],
    [10, 11, '10 نقاط', 'نقاط', '11 مبادرة'],
    [0, 0, '0 نقطة', 'نقطة', '0 مبادرة'],
  ];
  for (const [points, count, label, noun, counter] of cases) {
    const app = await openApp(browser, server, { storage: storageWith(learnerState({ points, volunteers: volunteers(count) })) });
    const { page } = app;
    assert.equal(await page.locator('#points-badge').ariaSnapshot(), `- text: ${label}`);
    assert.equal(await page.textContent('#points-noun'), noun);
    await goTo(page, 'volunteer');
    assert.equal(await page.textContent('#vol-count'), counter, `${count} initiatives`);
    await app.close();
  }
});

test('an equal score has its own sentence on the comparison board', async () => {
  const average = 450; // the teen group's average
  const app = await openApp(browser, server, { storage: storageWith(learnerState({ points: average })) });
  await goTo(app.page, 'compare');
  const sentence = await app.page.textContent('#compare-bars p');
  assert.equal(sentence, 'نقاطك تساوي متوسط فئتك العمرية (يافع) تماماً.');
  await app.close();
});

test('age groups do not overlap, and the welcome, settings and certificate texts hold for everyone', async () => {
  const app = await openApp(browser, server);
  const { page } = app;
  const groups = await page.evaluate(() => LUMID_CONFIG.ageGroups.map((g) => g.range));
  // Each group's first and last age (the last open-ended for the adults).
  const spans = groups.map((range) => {
    const [first, last] = (range.match(/\d+/g) ?? []).map(Number);
    return [first, /فأكثر/.test(range) ? Infinity : last];
  });
  assert.deepEqual(spans, [[6, 12], [13, 17], [18, Infinity]]);
  for (let i = 1; i < spans.length; i += 1) assert.equal(spans[i][0], spans[i - 1][1] + 1, groups.join(' / '));

  const texts = await page.evaluate(() => ({
    foot: document.querySelector('#view-welcome .foot').textContent,
    haveProfile: document.querySelector('#btn-have-profile').textContent,
    preview: document.querySelector('#font-preview').textContent,
    certificate: document.querySelector('#cert-frame').textContent,
  }));
  assert.equal(texts.foot, 'يعمل بدون إنترنت · مجاني بالكامل');
  assert.equal(texts.haveProfile, 'لديّ ملف بالفعل');
  assert.doesNotMatch(texts.preview, /قبل الحفظ/);
  // Neither "he completed" nor "he deserved": the learner's sex is not asked.
  assert.match(texts.certificate, /يمنح تطبيق «لوميد · رحلة المهارات» هذه الشهادة إلى/);
  assert.match(texts.certificate, /تقديراً لإتمام رحلة المهارات وجمع النقاط المطلوبة،واستحقاقها بجدارة\./);
  assert.doesNotMatch(texts.certificate, /أتمّ|فاستحق|بأن/);
  await app.close();
});
