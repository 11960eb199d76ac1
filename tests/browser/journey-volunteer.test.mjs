// Volunteer box: documenting initiatives once each, the list, and random suggestions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, activeView, closeCelebrations } from './harness.mjs';
import {
  openJourney, seeded, text, toasts, points, storedState, shippedSection, shippedIndex, jsonBody,
} from './journey-helpers.mjs';

let browser, server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser.close(); await server.close(); });

const SAVED = 'تم توثيق مبادرتك! +100 نقطة';
const TOO_SHORT = 'اكتب مبادرتك أولاً';
const DUPLICATE = 'هذه المبادرة موثقة من قبل — جرّب مبادرة أخرى';
const HINT = 'اقتراح جاهز في الحقل أعلاه — عدّله كما تحب ثم احفظه.';

async function openBox(storage = seeded()) {
  const app = await openJourney(browser, server, { storage });
  await app.page.click('.nav-btn[data-nav="volunteer"]');
  return app;
}

async function typeAndSave(page, value) {
  await page.fill('#vol-text', value);
  await page.click('#btn-save-vol');
}

const listItems = (page) => page.$$eval('#vol-list > *', (items) => items.map((i) => ({
  cls: i.className, text: i.querySelector('div[style] > div:first-child')?.textContent,
  date: i.querySelector('.date')?.textContent, pts: i.querySelector('.pts')?.textContent,
  flex: i.querySelector(':scope > div')?.getAttribute('style'),
})));

test('saving initiatives: refusals, points once, the newest-first list and the counters', async () => {
  const app = await openBox();
  const { page } = app;
  assert.equal(await activeView(page), 'volunteer');
  assert.equal(await text(page, '#vol-count'), '0 مبادرة');
  assert.equal(await page.$eval('#vol-list', (l) => l.innerHTML), '<p class="muted">لا توجد مبادرات موثقة بعد — ابدأ بمبادرتك الأولى!</p>');

  // Too short: two letters, also with spaces around them.
  for (const short of ['ab', '   يد   ', '']) {
    await typeAndSave(page, short);
    assert.equal((await toasts(page)).at(-1), TOO_SHORT);
  }
  assert.equal(await points(page), 0);

  await page.fill('#vol-text', '');
  const typed = '  تنظيف  حديقة الحي مع Ahmad  ';
  await page.type('#vol-text', typed);
  assert.equal(await text(page, '#vol-counter'), `${typed.length} / 500 حرف`, 'the counter counts the untrimmed text');
  await page.click('#btn-save-vol');
  assert.equal((await toasts(page)).at(-1), SAVED);
  assert.equal(await points(page), 100);
  assert.equal(await page.inputValue('#vol-text'), '');
  assert.equal(await text(page, '#vol-counter'), '0 / 500 حرف');
  assert.equal(await text(page, '#vol-count'), 'مبادرة واحدة');
  const today = await page.evaluate(() => todayStr());
  assert.deepEqual(await listItems(page), [{ cls: 'vol-item', text: 'تنظيف  حديقة الحي مع Ahmad', date: `${today} · ✓ موثقة`, pts: '+100', flex: 'flex:1' }]);

  // The same initiative in other spacing, with a line break or in other Latin case.
  for (const same of ['تنظيف حديقة الحي مع Ahmad', 'تنظيف\nحديقة الحي مع Ahmad', 'تنظيف حديقة\t الحي  مع AHMAD', ' تنظيف\u00a0حديقة الحي مع ahmad ']) {
    await typeAndSave(page, same);
    assert.equal((await toasts(page)).at(-1), DUPLICATE, JSON.stringify(same));
    assert.equal(await page.inputValue('#vol-text'), same, 'a refused text stays in the field');
  }
  assert.equal(await points(page), 100);

  // Three letters are enough; an added mark makes a new initiative.
  await typeAndSave(page, 'سقي');
  await closeCelebrations(page); // 200 points: level 2
  await typeAndSave(page, 'تنظيف حديقة الحي مع Ahmad!');
  assert.equal(await points(page), 300);
  assert.equal(await text(page, '#vol-count'), '3 مبادرات');
  assert.deepEqual((await listItems(page)).map((i) => i.text), ['تنظيف حديقة الحي مع Ahmad!', 'سقي', 'تنظيف  حديقة الحي مع Ahmad']);
  assert.equal(await text(page, '#points-value'), '300');

  const saved = await storedState(page);
  assert.deepEqual(saved.volunteers.map((v) => Object.keys(v)), Array(3).fill(['text', 'sectionId', 'date', 'points']));
  assert.deepEqual(saved.volunteers.map((v) => [v.text, v.sectionId, v.points]), [
    ['تنظيف  حديقة الحي مع Ahmad', null, 100], ['سقي', null, 100], ['تنظيف حديقة الحي مع Ahmad!', null, 100],
  ]);
  assert.equal(saved.volunteers[0].date, today);
  assert.deepEqual(Object.keys(saved.awarded), ['vol:تنظيف حديقة الحي مع ahmad', 'vol:سقي', 'vol:تنظيف حديقة الحي مع ahmad!']);
  await app.close();
});

test('a long text set by a script is cut to 500, markup shows as text, the open section is recorded', async () => {
  const app = await openJourney(browser, server, { storage: seeded() });
  const { page } = app;
  await page.click('[data-section="health"]');
  await page.click('.nav-btn[data-nav="volunteer"]');
  await page.$eval('#vol-text', (f) => { f.value = 'ب'.repeat(600); });
  await page.click('#btn-save-vol');
  const markup = '<img src=x onerror="window.__hit=1"> & "مبادرة"';
  await typeAndSave(page, markup);
  const items = await listItems(page);
  assert.equal(items[0].text, markup);
  assert.equal(await page.evaluate(() => window.__hit), undefined);
  assert.equal(await page.$$eval('#vol-list img', (i) => i.length), 0);
  assert.equal(items[1].text.length, 500);
  const saved = await storedState(page);
  assert.deepEqual(saved.volunteers.map((v) => [v.text.length, v.sectionId]), [[500, 'health'], [markup.length, 'health']]);
  await app.close();
});

test('stored records of an earlier visit are listed newest first, their fields escaped', async () => {
  const volunteers = [
    { text: 'الأولى', sectionId: null, date: '1 يناير 2026', points: 100 },
    { text: 'الثانية <b>', sectionId: 'money', date: '<i>2</i>', points: 100 },
  ];
  const app = await openBox(seeded({ volunteers, points: 200 }));
  const { page } = app;
  assert.equal(await text(page, '#vol-count'), 'مبادرتان');
  assert.deepEqual((await listItems(page)).map((i) => [i.text, i.date]), [['الثانية <b>', '<i>2</i> · ✓ موثقة'], ['الأولى', '1 يناير 2026 · ✓ موثقة']]);
  // The stored list itself keeps its order.
  assert.deepEqual((await page.evaluate(() => state.volunteers.map((v) => v.text))), ['الأولى', 'الثانية <b>']);
  await app.close();
});

test('suggestions come from the whole pool, never twice in a row, and replace what was typed', async () => {
  const pool = shippedIndex().sections.flatMap((entry) => shippedSection(entry.id).volunteer ?? []);
  assert.equal(pool.length, 23);
  const app = await openBox();
  const { page } = app;
  await page.type('#vol-text', 'نص كتبته بنفسي');
  const shown = [];
  for (let i = 0; i < 40; i++) {
    await page.click('#btn-suggest-vol');
    const value = await page.inputValue('#vol-text');
    shown.push(value);
    assert.ok(pool.includes(value), value);
    assert.equal(await text(page, '#vol-counter'), `${value.length} / 500 حرف`);
  }
  for (let i = 1; i < shown.length; i++) assert.notEqual(shown[i], shown[i - 1], `suggestion ${i} repeats`);
  assert.ok(new Set(shown).size > 5);
  assert.equal(await text(page, '#vol-suggestion'), HINT);
  assert.equal(await page.$eval('#vol-suggestion', (s) => s.getAttribute('role')), 'status');
  // A suggestion is saved like typed text.
  await page.click('#btn-save-vol');
  assert.equal((await toasts(page)).at(-1), SAVED);
  assert.equal((await storedState(page)).volunteers[0].text, shown.at(-1));
  await app.close();
});

// A package of two sections whose volunteer lists are as given.
function twoSections(first, second) {
  const index = shippedIndex();
  index.sections = index.sections.slice(0, 2);
  const files = index.sections.map((entry, i) => {
    const data = shippedSection(entry.id);
    const volunteer = [first, second][i];
    if (volunteer === undefined) delete data.volunteer; else data.volunteer = volunteer;
    return [`/content/${entry.file}`, jsonBody(data)];
  });
  return [['/content/sections.json', jsonBody(index)], ...files];
}

for (const [name, first, second, expected] of [
  ['one suggestion shows on every click', ['فكرة وحيدة'], { not: 'a list' }, ['فكرة وحيدة']],
  ['non-texts and blank texts add nothing', [3, null, '', '  ', ['x'], 'زرع شجرة'], 'نص', ['زرع شجرة']],
  ['no suggestions leave the field as it is', undefined, [], []],
]) {
  test(`suggest button: ${name}`, async () => {
    const overrides = twoSections(first, second);
    for (const [path, body] of overrides) server.overrides[path] = body;
    try {
      const app = await openBox();
      const { page } = app;
      await page.type('#vol-text', 'كتبتها');
      for (let i = 0; i < 4; i++) await page.click('#btn-suggest-vol');
      if (expected.length) {
        assert.equal(await page.inputValue('#vol-text'), expected[0]);
        assert.equal(await text(page, '#vol-suggestion'), HINT);
      } else {
        assert.equal(await page.inputValue('#vol-text'), 'كتبتها');
        assert.equal(await text(page, '#vol-suggestion'), '');
        assert.equal(await text(page, '#vol-counter'), '6 / 500 حرف');
      }
      assert.deepEqual(app.pageErrors, []);
      await app.close();
    } finally {
      for (const [path] of overrides) delete server.overrides[path];
    }
  });
}
