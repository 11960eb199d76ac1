// The comparison board in a page without a host: bars against the averages,
// the age groups, the times of use and the activity figures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, openApp, stateWith, closeCelebrations } from './harness.mjs';
import { storageWith, goTo } from './rewards-fixtures.mjs';

let browser;
let server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser?.close(); await server?.close(); });

// The start-up records one visit of its own, in the period of its clock: every
// case starts at 09:00 local time, a morning visit.
const START = new Date('2026-12-13T09:00:00');
const visit = (period) => ({ at: '2026-12-01T10:00:00.000Z', ageGroup: 'teen', period });
const profile = (ageGroup) => ({ name: 'سارة', ageGroup, createdAt: null });

// Reads the board as the learner sees it.
async function readBoard(page) {
  return page.evaluate(() => {
    const bars = (id) => [...document.querySelectorAll(`#${id} .bar-row`)].map((row) => {
      const track = row.querySelector('.track');
      const fill = track.querySelector('.fill');
      return {
        label: row.querySelector('.lbl').textContent,
        value: row.querySelector('.val').textContent,
        percent: track.getAttribute('aria-valuenow'),
        aria: track.getAttribute('aria-label'),
        role: track.getAttribute('role'),
        range: [track.getAttribute('aria-valuemin'), track.getAttribute('aria-valuemax')],
        width: fill.style.width,
        background: fill.style.background,
      };
    });
    return {
      bars: bars('compare-bars'),
      sentence: document.querySelector('#compare-bars p.muted')?.textContent ?? null,
      groups: bars('group-bars'),
      donuts: [...document.querySelectorAll('#time-donuts .donut')].map((d) => ({
        p: d.querySelector('.ring').style.getPropertyValue('--p').trim(),
        text: d.querySelector('.ring span').textContent,
        name: d.querySelector('.ring + div').textContent,
      })),
      note: document.querySelector('#time-donuts p.muted')?.textContent ?? null,
      stats: document.querySelector('#compare-stats').textContent,
    };
  });
}

const emerald = 'var(--emerald)';
const gold = 'var(--gold)';
const DEMO_NOTE = 'عرض تجريبي — ستظهر نسبك الحقيقية بعد عدة أيام من الاستخدام';
const donuts = (m, n, e) => [
  { p: String(m), text: `${m}%`, name: 'صباحاً' },
  { p: String(n), text: `${n}%`, name: 'ظهراً' },
  { p: String(e), text: `${e}%`, name: 'مساءً' },
];
const bar = (label, value, percent, aria, background) => ({
  label, value: String(value), percent: String(percent), aria, role: 'progressbar',
  range: ['0', '100'], width: `${percent}%`, background,
});
const groups = (own, [c, t, a]) => [
  bar(own === 'child' ? 'طفل (أنت)' : 'طفل', 320, c, 'طفل: 320', own === 'child' ? emerald : gold),
  bar(own === 'teen' ? 'يافع (أنت)' : 'يافع', 450, t, 'يافع: 450', own === 'teen' ? emerald : gold),
  bar(own === 'adult' ? 'بالغ (أنت)' : 'بالغ', 520, a, 'بالغ: 520', own === 'adult' ? emerald : gold),
];

const CASES = [
  {
    name: 'a new teen learner with 0 points is below the average by 450',
    state: { profile: profile('teen'), points: 0 },
    expect: {
      bars: [bar('نقاطك', 0, 0, 'نقاطك: 0', emerald), bar('متوسط يافع', 450, 100, 'متوسط يافع: 450', gold)],
      sentence: 'أنت تحت متوسط فئتك العمرية (يافع) بمقدار 450 نقطة.',
      groups: groups('teen', [62, 87, 100]),
      // the start-up's own visit alone: the demonstration
      donuts: donuts(30, 25, 45), note: DEMO_NOTE,
      stats: 'مرات فتح التطبيق: 1 · مراحل مكتملة: 0 · أسئلة أُجيب عنها: 0 · مبادرات موثقة: 0',
    },
  },
  {
    name: 'points equal to the average read "above" by 0, both bars full',
    state: { profile: profile('teen'), points: 450, usageLog: [visit('noon')] },
    expect: {
      bars: [bar('نقاطك', 450, 100, 'نقاطك: 450', emerald), bar('متوسط يافع', 450, 100, 'متوسط يافع: 450', gold)],
      sentence: 'نقاطك تساوي متوسط فئتك العمرية (يافع) تماماً.',
      groups: groups('teen', [62, 87, 100]),
      // two visits: still the demonstration
      donuts: donuts(30, 25, 45), note: DEMO_NOTE,
      stats: 'مرات فتح التطبيق: 2 · مراحل مكتملة: 0 · أسئلة أُجيب عنها: 0 · مبادرات موثقة: 0',
    },
  },
  {
    name: 'an adult with 1000 points shortens every bar; three visits, one per period, show 33% each',
    state: {
      profile: profile('adult'),
      points: 1000,
      usageLog: [visit('noon'), visit('evening')],
      completedStages: { 'money:0': true, 'money:1': true },
      quizResults: {
        'quiz:money:0': { correct: true, points: 40, at: '2026-12-01T10:00:00.000Z' },
        'quiz:money:1': { correct: false, points: 0, at: '2026-12-01T10:00:00.000Z' },
        'quiz:health:0': { correct: false, points: 0, at: '2026-12-01T10:00:00.000Z' },
      },
      volunteers: [{ text: 'تنظيف الحديقة', sectionId: null, date: '1 ديسمبر 2026', points: 100 }],
    },
    expect: {
      bars: [bar('نقاطك', 1000, 100, 'نقاطك: 1000', emerald), bar('متوسط بالغ', 520, 52, 'متوسط بالغ: 520', gold)],
      sentence: 'أنت فوق متوسط فئتك العمرية (بالغ) بمقدار 480 نقطة.',
      groups: groups('adult', [32, 45, 52]),
      donuts: donuts(33, 33, 33), note: null,
      stats: 'مرات فتح التطبيق: 3 · مراحل مكتملة: 2 · أسئلة أُجيب عنها: 3 · مبادرات موثقة: 1',
    },
  },
  {
    name: 'unknown periods count as visits only, and too few known ones keep the demonstration',
    state: {
      profile: profile('child'), points: 100,
      usageLog: [visit('night'), visit(''), visit('evening'), { at: 'x', ageGroup: 'child' }],
    },
    expect: {
      bars: [bar('نقاطك', 100, 31, 'نقاطك: 100', emerald), bar('متوسط طفل', 320, 100, 'متوسط طفل: 320', gold)],
      sentence: 'أنت تحت متوسط فئتك العمرية (طفل) بمقدار 220 نقطة.',
      groups: groups('child', [62, 87, 100]),
      donuts: donuts(30, 25, 45), note: DEMO_NOTE,
      stats: 'مرات فتح التطبيق: 5 · مراحل مكتملة: 0 · أسئلة أُجيب عنها: 0 · مبادرات موثقة: 0',
    },
  },
  {
    name: 'real shares are taken per period and need not add up to 100',
    state: {
      profile: profile('teen'), points: 200,
      usageLog: [visit('morning'), visit('noon'), visit('noon'), visit('evening'), visit('evening'), visit('evening'), visit('evening')],
    },
    expect: {
      bars: [bar('نقاطك', 200, 44, 'نقاطك: 200', emerald), bar('متوسط يافع', 450, 100, 'متوسط يافع: 450', gold)],
      sentence: 'أنت تحت متوسط فئتك العمرية (يافع) بمقدار 250 نقطة.',
      groups: groups('teen', [62, 87, 100]),
      // 2 of 8 mornings (with the start-up's), 2 of 8 noons, 4 of 8 evenings
      donuts: donuts(25, 25, 50), note: null,
      stats: 'مرات فتح التطبيق: 8 · مراحل مكتملة: 0 · أسئلة أُجيب عنها: 0 · مبادرات موثقة: 0',
    },
  },
];

for (const c of CASES) {
  test(`comparison board: ${c.name}`, async () => {
    const app = await openApp(browser, server, {
      storage: storageWith(stateWith(c.state)),
      beforeLoad: (page) => page.clock.install({ time: START }),
    });
    // Points past the threshold issue the certificate at start, with its card.
    if (c.state.points >= 800 && !c.state.certificate?.issued) await closeCelebrations(app.page);
    await goTo(app.page, 'compare');
    assert.deepEqual(await readBoard(app.page), c.expect);
    assert.deepEqual(app.pageErrors, []);
    await app.close();
  });
}

test('comparison board without a profile compares against the teen average', async () => {
  const app = await openApp(browser, server, { beforeLoad: (page) => page.clock.install({ time: START }) });
  // The navigation asks for a profile first; the board itself still copes without one.
  await app.page.evaluate(() => showView('compare'));
  const board = await readBoard(app.page);
  assert.deepEqual(board.bars[1], bar('متوسط يافع', 450, 100, 'متوسط يافع: 450', gold));
  assert.deepEqual(board.groups, groups('teen', [62, 87, 100]));
  assert.equal(board.stats, 'مرات فتح التطبيق: 0 · مراحل مكتملة: 0 · أسئلة أُجيب عنها: 0 · مبادرات موثقة: 0');
  await app.close();
});
