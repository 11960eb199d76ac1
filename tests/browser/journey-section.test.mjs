// Section page: stages, completion for points, platform links, read-aloud and auto-read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, activeView } from './harness.mjs';
import {
  openJourney, seeded, text, width, toasts, spoken, points, storedState, shippedSection, jsonBody,
} from './journey-helpers.mjs';

let browser, server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser.close(); await server.close(); });

const MONEY = shippedSection('money');
const stageText = (i) => MONEY.stages[i].paragraphs.join(' ');
const SETTINGS = (tts, ttsAuto) => ({ settings: { fontSize: 'medium', highContrast: false, tts, ttsAuto } });
const OFF_TOAST = 'القراءة الصوتية متوقفة من الإعدادات';

const stageItems = (page) => page.$$eval('#stages-list .stage-item', (items) => items.map((b) => ({
  type: b.type, cls: b.className, stage: b.dataset.stage, current: b.getAttribute('aria-current'),
  check: b.querySelector('.check').textContent, nm: b.querySelector('.txt .nm').textContent, ds: b.querySelector('.txt .ds').textContent,
})));

const completeButton = (page) => page.$eval('#btn-complete-stage', (b) => ({ cls: b.className, disabled: b.disabled, label: b.textContent }));

test('completing a stage: 10 points once, progress 0% to 33%, the mark and the disabled button', async () => {
  const app = await openJourney(browser, server, { storage: seeded() });
  const { page } = app;
  await page.click('[data-section="money"]');
  assert.equal(await activeView(page), 'section');
  assert.equal(await text(page, '#section-title'), 'إدارة المال');
  assert.equal(await text(page, '#section-subtitle'), 'القسم التعليمي · ثلاث مراحل · نص مقروء ومسموع');
  assert.equal(await text(page, '#section-pct'), '0%');
  assert.equal(await width(page, '#section-progress'), '0%');
  assert.deepEqual(await stageItems(page), MONEY.stages.map((s, i) => ({
    type: 'button', cls: i === 0 ? 'stage-item current' : 'stage-item', stage: String(i), current: String(i === 0),
    check: String(i + 1), nm: s.title, ds: `${s.minutes} دقائق · نص مقروء ومسموع `,
  })));
  const content = await page.$eval('#stage-content', (c) => ({
    card: c.firstElementChild.className, h2: c.querySelector('.card > h2').textContent,
    paragraphs: [...c.querySelectorAll('.card > .stage-text > p')].map((p) => p.textContent),
  }));
  assert.deepEqual(content, { card: 'card', h2: MONEY.stages[0].title, paragraphs: MONEY.stages[0].paragraphs });
  assert.deepEqual(await completeButton(page), { cls: 'btn btn-emerald btn-block mt', disabled: false, label: 'أنهيت هذه المرحلة ✓  (+10 نقاط)' });

  await page.click('#btn-complete-stage');
  assert.equal(await points(page), 10);
  assert.equal(await text(page, '#points-value'), '10');
  assert.deepEqual(await toasts(page), ['أحسنت! +10 نقاط']);
  assert.equal(await text(page, '#section-pct'), '33%');
  assert.equal(await width(page, '#section-progress'), '33%');
  const [first] = await stageItems(page);
  assert.deepEqual([first.cls, first.check, first.current], ['stage-item done current', '✓', 'true']);
  assert.equal(first.ds, `${MONEY.stages[0].minutes} دقائق · نص مقروء ومسموع · مكتملة ✓`);
  assert.deepEqual(await completeButton(page), { cls: 'btn btn-outline-dark btn-block mt', disabled: true, label: '✓ أكملت هذه المرحلة' });

  // Redrawing the page in every way a learner can gives no second award.
  await page.click('#btn-complete-stage', { force: true });
  for (const i of [1, 0, 2, 0]) await page.click(`.stage-item[data-stage="${i}"]`);
  await page.click('#view-section [data-nav="home"]');
  assert.equal(await page.$eval('[data-section="money"] .pct', (e) => e.textContent), '1/3 مراحل · 33%');
  await page.click('[data-section="money"]');
  assert.equal(await points(page), 10);

  const saved = await storedState(page);
  assert.deepEqual(saved.completedStages, { 'money:0': true });
  assert.deepEqual(saved.awarded, { 'stage:money:0': true });
  assert.equal(saved.points, 10);
  await app.close();
});

test('the third stage can be completed first, and a section always opens at its first stage', async () => {
  const app = await openJourney(browser, server, { storage: seeded({ completedStages: { 'money:0': true }, awarded: { 'stage:money:0': true }, points: 10 }) });
  const { page } = app;
  await page.click('[data-section="money"]');
  const [first] = await stageItems(page);
  assert.equal(first.cls, 'stage-item done current');
  await page.click('.stage-item[data-stage="2"]');
  assert.equal(await page.$eval('#stage-content h2', (h) => h.textContent), MONEY.stages[2].title);
  assert.deepEqual((await stageItems(page)).map((s) => s.current), ['false', 'false', 'true']);
  await page.click('#btn-complete-stage');
  assert.equal(await text(page, '#section-pct'), '67%');
  assert.equal(await points(page), 20);
  // Leaving and opening again starts at stage 1 once more.
  await page.click('#view-section [data-nav="home"]');
  await page.click('[data-section="money"]');
  assert.deepEqual((await stageItems(page)).map((s) => s.cls), ['stage-item done current', 'stage-item', 'stage-item done']);
  const saved = await storedState(page);
  assert.deepEqual(saved.completedStages, { 'money:0': true, 'money:2': true });
  await app.close();
});

test('platform links: a box for career opening links outside, none for money', async () => {
  const app = await openJourney(browser, server, { storage: seeded() });
  const { page, context } = app;
  await page.click('[data-section="money"]');
  assert.equal(await page.$eval('#platforms-box', (b) => b.innerHTML), '');

  await page.click('#view-section [data-nav="home"]');
  await page.click('[data-section="career"]');
  const career = shippedSection('career');
  const box = await page.$eval('#platforms-box', (b) => ({
    h3: b.querySelector('.card > h3').textContent, note: b.querySelector('.card > p.muted').textContent,
    rows: [...b.querySelectorAll('.switch-row')].map((r) => ({
      name: r.querySelector('div > strong').textContent, note: r.querySelector('div > .muted').textContent,
      cls: r.querySelector('button').className, url: r.querySelector('button').dataset.url,
      label: r.querySelector('button').getAttribute('aria-label'), text: r.querySelector('button').textContent,
    })),
  }));
  assert.equal(box.h3, 'منصات تعلم مقترحة');
  assert.equal(box.note, 'روابط خارجية اختيارية — تحتاج إنترنت لفتحها');
  assert.deepEqual(box.rows, career.platforms.map((p) => ({
    name: p.name, note: p.note, cls: 'btn btn-outline-dark btn-small', url: p.url, label: `فتح ${p.name}`, text: 'فتح',
  })));

  // In a plain browser the link opens in a new window (never reaching the network here).
  await context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort('internetdisconnected'));
  const [popup] = await Promise.all([
    context.waitForEvent('page'),
    page.click(`#platforms-box button[data-url="${career.platforms[1].url}"]`),
  ]);
  assert.ok(popup);
  assert.equal(await activeView(page), 'section');
  await app.close();
});

test('content of a downloaded section is shown as text; odd minutes and unusable links are handled', async () => {
  const odd = shippedSection('money');
  odd.stages[0].title = '<i>عنوان</i>';
  odd.stages[0].paragraphs = ['<img src=x onerror="window.__hit=1">', 'a & b'];
  odd.stages[1].minutes = 2.5;
  odd.stages[2].minutes = '7';
  odd.platforms = [
    { name: '<b>منصة</b>', url: 'https://www.edraak.org/' },
    null, 'https://rwaq.org/', { name: 'بلا رابط', note: 'x' },
  ];
  server.overrides['/content/section-money.json'] = jsonBody(odd);
  try {
    const app = await openJourney(browser, server, { storage: seeded() });
    const { page } = app;
    await page.click('[data-section="money"]');
    const shown = await page.$eval('#stage-content .card', (c) => ({
      h2: c.querySelector('h2').textContent, paragraphs: [...c.querySelectorAll('p')].map((p) => p.textContent),
      tags: c.querySelectorAll('img, i').length,
    }));
    assert.deepEqual(shown, { h2: '<i>عنوان</i>', paragraphs: ['<img src=x onerror="window.__hit=1">', 'a & b'], tags: 0 });
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    const items = await stageItems(page);
    assert.equal(items[0].nm, '<i>عنوان</i>');
    assert.equal(items[1].ds, '2.5 دقيقة · نص مقروء ومسموع ');
    assert.equal(items[2].ds, '4 دقائق · نص مقروء ومسموع ', 'minutes given as text are read as 4 by the loader');
    const rows = await page.$$eval('#platforms-box .switch-row', (r) => r.map((e) => [e.querySelector('strong').textContent, e.querySelector('.muted').textContent]));
    assert.deepEqual(rows, [['<b>منصة</b>', '']]);
    assert.deepEqual(app.pageErrors, []);
    await app.close();
  } finally {
    delete server.overrides['/content/section-money.json'];
  }
});

test('the play button reads the stage, pauses and resumes a reading in progress, and tells when read-aloud is off', async () => {
  const app = await openJourney(browser, server, { storage: seeded(SETTINGS(true, false)) });
  const { page } = app;
  await page.click('[data-section="money"]');
  await page.click('.stage-item[data-stage="1"]');
  await page.click('#btn-tts');
  assert.deepEqual(await spoken(page), [stageText(1)]);
  assert.equal(await page.evaluate(() => ttsOn), true);

  // While reading, play holds the reading (no second reading), and a second press goes on.
  await page.click('#btn-tts');
  assert.deepEqual(await page.evaluate(() => [ttsOn, ttsPaused]), [true, true]);
  assert.deepEqual(await spoken(page), [stageText(1)]);
  await page.click('#btn-tts');
  assert.deepEqual(await page.evaluate(() => [ttsOn, ttsPaused]), [true, false]);
  assert.deepEqual(await spoken(page), [stageText(1)]);

  await page.click('#btn-tts-stop');
  assert.equal(await page.evaluate(() => ttsOn), false);
  await page.click('#btn-tts');
  await page.click('#btn-tts-stop');
  assert.equal(await page.evaluate(() => ttsOn), false);
  assert.equal((await spoken(page)).length, 2);

  // Read-aloud switched off in the settings.
  await page.evaluate(() => { state.settings.tts = false; });
  await page.click('#btn-tts');
  assert.equal((await spoken(page)).length, 2);
  assert.equal((await toasts(page)).at(-1), OFF_TOAST);
  await app.close();
});

// Auto-read runs on timers: the page's clock is paused after loading and moved by hand.
async function openPausedClock(settings) {
  const app = await openJourney(browser, server, { storage: seeded(settings), clock: true });
  await app.page.clock.pauseAt(Date.now() + 60_000);
  return app;
}

test('auto-read reads only the last stage chosen within 400 ms, and again after a completion', async () => {
  const app = await openPausedClock(SETTINGS(true, true));
  const { page } = app;
  await page.click('[data-section="money"]');
  await page.clock.runFor(100);
  await page.click('.stage-item[data-stage="1"]');
  await page.clock.runFor(100);
  await page.click('.stage-item[data-stage="2"]');
  await page.clock.runFor(399);
  assert.deepEqual(await spoken(page), []);
  await page.clock.runFor(2);
  assert.deepEqual(await spoken(page), [stageText(2)]);
  await page.clock.runFor(2000);
  assert.deepEqual(await spoken(page), [stageText(2)], 'earlier choices never read');

  // Completing the stage redraws the page and reads it again from the start.
  await page.click('#btn-complete-stage');
  await page.clock.runFor(401);
  assert.deepEqual(await spoken(page), [stageText(2), stageText(2)]);
  await app.close();
});

test('leaving the section within 400 ms of opening it reads nothing', async () => {
  const app = await openPausedClock(SETTINGS(true, true));
  const { page } = app;
  await page.click('[data-section="money"]');
  await page.clock.runFor(300);
  await page.click('#view-section [data-nav="home"]');
  await page.clock.runFor(1000);
  assert.deepEqual(await spoken(page), []);

  // Into the quiz and out again: the quiz is no section page, and the exit redraws the page.
  await page.click('[data-section="money"]');
  await page.click('#btn-start-quiz');
  await page.clock.runFor(1000);
  assert.deepEqual(await spoken(page), []);
  await page.click('#btn-quit-quiz');
  await page.clock.runFor(401);
  assert.deepEqual(await spoken(page), [stageText(0)]);
  await app.close();
});

test('with auto-read on and read-aloud off, each drawing ends 400 ms later in the off toast', async () => {
  const app = await openPausedClock(SETTINGS(false, true));
  const { page } = app;
  await page.click('[data-section="money"]');
  await page.clock.runFor(399);
  assert.ok(!(await toasts(page)).includes(OFF_TOAST));
  await page.clock.runFor(2);
  assert.deepEqual(await toasts(page), [OFF_TOAST]);
  await page.click('.stage-item[data-stage="1"]');
  await page.clock.runFor(401);
  assert.deepEqual(await toasts(page), [OFF_TOAST, OFF_TOAST]);
  assert.deepEqual(await spoken(page), []);
  await app.close();
});

test('a double click on a section card or the play button acts once', async () => {
  const app = await openJourney(browser, server, { storage: seeded(SETTINGS(true, false)) });
  const { page } = app;
  for (const id of ['reading', 'money', 'health', 'communication', 'creativity', 'environment', 'career']) {
    await page.dblclick(`[data-section="${id}"]`);
    assert.equal(await activeView(page), 'section', id);
    assert.deepEqual([await points(page), await spoken(page)], [0, []], `nothing under the pointer acted after opening ${id}`);
    await page.click('#view-section [data-nav="home"]');
  }
  await page.click('[data-section="money"]');
  await page.dblclick('#btn-tts');
  assert.deepEqual(await spoken(page), [stageText(0)]);
  assert.equal(await page.evaluate(() => ttsOn), true, 'the second click of a double click does not stop the reading');
  await app.close();
});
