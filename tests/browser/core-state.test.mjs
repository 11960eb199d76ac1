// The page frame's utilities, the state document's repair, its debounced save and
// the points: run inside the real page in headless chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, openApp, stateWith } from './harness.mjs';
import { recorders, writesOf } from './core-helpers.mjs';

let browser;
let server;
let app; // a fresh start without a host; its clock is under the test's control
before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  app = await openApp(browser, server, {
    beforeLoad: async (page) => {
      await page.addInitScript(recorders);
      await page.clock.install({ time: new Date('2026-03-01T10:00:00Z') });
    },
  });
  // From here on, time moves only when a test moves it.
  await app.page.clock.pauseAt(new Date('2026-03-01T11:00:00Z'));
});
after(async () => {
  await app?.close();
  await browser?.close();
  await server?.close();
});

const SETTINGS = { fontSize: 'medium', highContrast: false, tts: true, ttsAuto: false };
const PROFILE = { name: 'سارة', ageGroup: 'child', createdAt: '2026-01-01T08:00:00.000Z' };
const usage = (i) => ({ at: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}.000Z`, ageGroup: 'teen', period: 'evening', i });

// [what, stored JSON text, expected document]
const NORMALIZE_CASES = [
  ['not an object: null', 'null', stateWith()],
  ['not an object: a list', '[{"points":5}]', stateWith()],
  ['not an object: a number', '7', stateWith()],
  ['points above the cap', '{"points":250000}', stateWith({ points: 100000 })],
  ['fractional points', '{"points":12.7}', stateWith({ points: 12 })],
  ['negative points', '{"points":-5}', stateWith()],
  ['points as text', '{"points":"300"}', stateWith()],
  ['save counter kept', '{"saveCount":41}', stateWith({ saveCount: 41 })],
  ...['-3', '2.5', '"7"', 'null', '9007199254740992'].map((v) => [`save counter ${v} counts as 0`, `{"saveCount":${v}}`, stateWith()]),
  ['maps given as lists or text', '{"awarded":["stage:money:0"],"completedStages":"money:0","quizResults":null}', stateWith()],
  ['maps taken unchanged', '{"awarded":{"stage:money:0":true,"x":5},"quizResults":{"quiz:a:0":{"correct":false}}}',
    stateWith({ awarded: { 'stage:money:0': true, x: 5 }, quizResults: { 'quiz:a:0': { correct: false } } })],
  ['usage log of 600 records keeps the last 500',
    JSON.stringify({ usageLog: Array.from({ length: 600 }, (_, i) => usage(i)) }),
    stateWith({ usageLog: Array.from({ length: 500 }, (_, i) => usage(i + 100)) })],
  ['usage records that are not objects are dropped', JSON.stringify({ usageLog: [1, usage(1), null, [usage(2)]] }),
    stateWith({ usageLog: [usage(1)] })],
  ['name of 50 characters is cut to 40', JSON.stringify({ profile: { ...PROFILE, name: 'ب'.repeat(50) } }),
    stateWith({ profile: { ...PROFILE, name: 'ب'.repeat(40) } })],
  ['name trimmed before the cut', JSON.stringify({ profile: { ...PROFILE, name: `  ${'ج'.repeat(45)}` } }),
    stateWith({ profile: { ...PROFILE, name: 'ج'.repeat(40) } })],
  ['name of spaces is empty, profile present', '{"profile":{"name":"   ","ageGroup":"adult"}}',
    stateWith({ profile: { name: '', ageGroup: 'adult', createdAt: null } })],
  ['profile without a text name is absent', '{"profile":{"name":5,"ageGroup":"adult"}}', stateWith()],
  ['unknown age group becomes teen', '{"profile":{"name":"علي","ageGroup":"elder","createdAt":7}}',
    stateWith({ profile: { name: 'علي', ageGroup: 'teen', createdAt: null } })],
  ['unknown font size, tts as text, highContrast 1',
    '{"settings":{"fontSize":"huge","tts":"false","highContrast":1,"ttsAuto":0}}',
    stateWith({ settings: { ...SETTINGS, highContrast: true } })],
  ['missing tts is on; boolean false is off', '{"settings":{"fontSize":"xlarge","ttsAuto":"yes"}}',
    stateWith({ settings: { fontSize: 'xlarge', highContrast: false, tts: true, ttsAuto: true } })],
  ['tts false stays off', '{"settings":{"tts":false}}', stateWith({ settings: { ...SETTINGS, tts: false } })],
  ['settings not an object', '{"settings":[1]}', stateWith()],
  ['certificate repaired', '{"certificate":{"issued":"yes","issuedAt":5}}',
    stateWith({ certificate: { issued: true, issuedAt: null } })],
  ['volunteer without text dropped, extra field kept',
    '{"volunteers":[{"text":"نظفت الحديقة","extra":1},{"sectionId":"x"},"نص",null,{"text":3}]}',
    stateWith({ volunteers: [{ text: 'نظفت الحديقة', extra: 1 }] })],
  ['unknown top-level fields dropped', '{"points":3,"hacked":true,"__proto__":{"polluted":true}}', stateWith({ points: 3 })],
];

test('normalizeState repairs every damaged field to its default, field by field', async () => {
  const results = await app.page.evaluate(
    (cases) => cases.map(([, text]) => JSON.stringify(normalizeState(JSON.parse(text)))),
    NORMALIZE_CASES,
  );
  NORMALIZE_CASES.forEach(([what, , expected], i) => {
    assert.equal(results[i], JSON.stringify(expected), what);
  });
});

test('normalizeState keeps a stored "__proto__" key an ordinary map entry', async () => {
  const result = await app.page.evaluate(() => {
    const repaired = normalizeState(JSON.parse('{"awarded":{"__proto__":{"polluted":true},"a":true}}'));
    return {
      text: JSON.stringify(repaired.awarded),
      prototypeIntact: Object.getPrototypeOf(repaired.awarded) === Object.prototype,
      polluted: ({}).polluted,
      fresh: defaultState() !== defaultState() && defaultState().awarded !== defaultState().awarded,
    };
  });
  assert.deepEqual(result, { text: '{"__proto__":{"polluted":true},"a":true}', prototypeIntact: true, polluted: undefined, fresh: true });
});

test('levelFor at the level boundaries', async () => {
  const cases = [[0, 1, 2], [199, 1, 2], [200, 2, 3], [799, 3, 4], [800, 4, 5], [1199, 4, 5], [1200, 5, null], [100000, 5, null]];
  const got = await app.page.evaluate((points) => points.map((p) => {
    const { cur, next } = levelFor(p);
    const names = LUMID_CONFIG.levels.map((l) => l.name);
    return [p, names.indexOf(cur.name) + 1, next ? names.indexOf(next.name) + 1 : null];
  }), cases.map(([p]) => p));
  assert.deepEqual(got, cases);
});

test('esc replaces the five characters and nothing else', async () => {
  const got = await app.page.evaluate(() => [
    esc(`<a href="x" title='y'>Tom & سارة</a>`), esc(null), esc(undefined), esc(0), esc(false), esc('نص عادي'),
  ]);
  assert.deepEqual(got, [
    '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;Tom &amp; سارة&lt;/a&gt;', '', '', '0', 'false', 'نص عادي',
  ]);
});

test('periodOfDay at the period boundaries, todayStr with Latin digits', async () => {
  const cases = [['04:59', 'evening'], ['05:00', 'morning'], ['11:59', 'morning'], ['12:00', 'noon'],
    ['16:59', 'noon'], ['17:00', 'evening'], ['23:59', 'evening'], ['00:00', 'evening']];
  const got = await app.page.evaluate((times) => times.map((t) => {
    const [h, m] = t.split(':').map(Number);
    return [t, periodOfDay(new Date(2026, 4, 10, h, m))];
  }), cases.map(([t]) => t));
  assert.deepEqual(got, cases);
  assert.equal(await app.page.evaluate(() => todayStr(new Date(2026, 0, 5, 12))), '5 يناير 2026');
  assert.deepEqual(await app.page.evaluate(() => Object.entries(PERIOD_NAMES)),
    [['morning', 'صباحاً'], ['noon', 'ظهراً'], ['evening', 'مساءً']]);
});

test('a second toast replaces the first and stays 2600 ms from its own call', async () => {
  const { page } = app;
  const shown = () => page.evaluate(() => [document.getElementById('toast').textContent, document.getElementById('toast').classList.contains('show')]);
  await page.evaluate(() => toast('الأول'));
  await page.clock.runFor(2000);
  await page.evaluate(() => toast('الثاني'));
  await page.clock.runFor(2599);
  assert.deepEqual(await shown(), ['الثاني', true]);
  await page.clock.runFor(1);
  assert.deepEqual(await shown(), ['الثاني', false]);
});

test('three changes within 100 ms lead to one write, 150 ms after the last', async () => {
  const { page } = app;
  await page.evaluate(() => { window.__writes.length = 0; state.points = 1; saveState(); });
  await page.clock.runFor(40);
  await page.evaluate(() => { state.points = 2; saveState(); });
  await page.clock.runFor(40);
  const last = await page.evaluate(() => { state.points = 3; saveState(); return Date.now(); });
  await page.clock.runFor(149);
  assert.deepEqual(await writesOf(page, 'lumid-state'), []);
  await page.clock.runFor(1);
  const writes = await writesOf(page, 'lumid-state');
  assert.equal(writes.length, 1);
  assert.equal(writes[0].at - last, 150);
  assert.equal(JSON.parse(writes[0].value).points, 3);
  assert.equal(writes[0].value, await page.evaluate(() => JSON.stringify(state)));
});

test('awardPoints grants once per key; a repeat adds nothing and saves nothing', async () => {
  const { page } = app;
  await page.evaluate(() => { state = defaultState(); window.__writes.length = 0; });
  assert.equal(await page.evaluate(() => awardPoints(10, 'stage:money:0')), 10);
  assert.equal(await page.$eval('#points-value', (el) => el.textContent), '10');
  await page.clock.runFor(150);
  assert.equal((await writesOf(page, 'lumid-state')).length, 1);
  assert.equal(await page.evaluate(() => awardPoints(10, 'stage:money:0')), 0);
  await page.clock.runFor(500);
  assert.equal((await writesOf(page, 'lumid-state')).length, 1);
  assert.deepEqual(await page.evaluate(() => [state.points, state.awarded]), [10, { 'stage:money:0': true }]);
});

test('a key held with a false-ish value is not granted yet; a true-ish one is', async () => {
  const outcomes = await app.page.evaluate(() => {
    const grant = (held) => {
      // As loaded from a saved document, through the repair at load.
      state = normalizeState({ ...defaultState(), points: 30, awarded: { 'quiz:money:2': held } });
      const granted = awardPoints(40, 'quiz:money:2');
      return [granted, state.points, state.awarded['quiz:money:2']];
    };
    return {
      falseIsh: [false, 0, '', null].map(grant),
      trueIsh: [true, 1, 'نعم'].map(grant),
    };
  });
  assert.deepEqual(outcomes.falseIsh, [[40, 70, true], [40, 70, true], [40, 70, true], [40, 70, true]]);
  assert.deepEqual(outcomes.trueIsh, [[0, 30, true], [0, 30, 1], [0, 30, 'نعم']]);
});

test('a grant from 790 to 800 issues the certificate at once', async () => {
  const issued = await app.page.evaluate(() => {
    state = defaultState();
    state.profile = { name: 'سارة', ageGroup: 'teen', createdAt: null };
    state.points = 790;
    awardPoints(10, 'stage:money:1');
    return [state.points, state.certificate.issued];
  });
  assert.deepEqual(issued, [800, true]);
});

test('without a host every command rejects at once and links open in a new window', async () => {
  const got = await app.page.evaluate(async () => {
    const outcomes = [];
    for (const command of ['get_config', 'load_state', 'save_state', 'save_file', 'open_url']) {
      outcomes.push(await hostInvoke(command, {}).then(() => 'resolved', () => 'rejected'));
    }
    const opened = [];
    window.open = (...args) => { opened.push(args.slice(0, 2)); return null; };
    const result = await openExternal('https://www.edraak.org/');
    return { outcomes, opened, result };
  });
  assert.deepEqual(got, {
    outcomes: ['rejected', 'rejected', 'rejected', 'rejected', 'rejected'],
    opened: [['https://www.edraak.org/', '_blank']],
    result: true,
  });
});
