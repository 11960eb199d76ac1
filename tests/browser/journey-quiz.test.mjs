// Quiz: a run question by question, feedback, points once per question, result card.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, activeView } from './harness.mjs';
import { openJourney, seeded, text, width, toasts, points, storedState, memoryState, shippedSection, jsonBody } from './journey-helpers.mjs';

let browser, server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser.close(); await server.close(); });

const MONEY = shippedSection('money');
const RIGHT = MONEY.questions.map((q) => q.correct);
const wrongFor = (i) => (RIGHT[i] + 1) % MONEY.questions[i].options.length;

async function openQuiz(storage = seeded(), section = 'money') {
  const app = await openJourney(browser, server, { storage });
  await app.page.click(`[data-section="${section}"]`);
  await app.page.click('#btn-start-quiz');
  return app;
}

const optionState = (page) => page.$$eval('#quiz-body .opt', (opts) => opts.map((o) =>
  `${o.dataset.opt}:${o.disabled ? 'off' : 'on'}:${['correct', 'wrong'].filter((c) => o.classList.contains(c)).join('+') || '-'}`));
const nextButton = (page) => page.$eval('#btn-next-q', (b) => ({ hidden: b.classList.contains('hidden'), label: b.textContent, cls: b.className }));

// Answers question i (by index of option) and goes on, checking the bar on the way.
async function answer(page, option) {
  await page.click(`#quiz-body .opt[data-opt="${option}"]`);
}

test('a first run of four right answers of five: feedback, bar, focus and 160 points', async () => {
  const app = await openQuiz();
  const { page } = app;
  assert.equal(await activeView(page), 'quiz');
  assert.equal(await text(page, '#quiz-section-name'), 'إدارة المال');
  const widths = [];
  for (let i = 0; i < 5; i++) {
    const q = MONEY.questions[i];
    assert.equal(await text(page, '#quiz-counter'), `السؤال ${i + 1} من 5`);
    widths.push(await width(page, '#quiz-progress'));
    const body = await page.$eval('#quiz-body', (b) => ({
      q: b.querySelector(':scope > .quiz-q').textContent, hint: b.querySelector(':scope > p.muted').textContent,
      opts: [...b.querySelectorAll(':scope > button.opt')].map((o) => [o.querySelector('.letter').textContent, o.textContent]),
      feedback: (({ id, textContent }) => ({ id, textContent }))(b.querySelector('#quiz-feedback')),
      live: [b.querySelector('#quiz-feedback').getAttribute('role'), b.querySelector('#quiz-feedback').getAttribute('aria-live')],
      order: [...b.children].map((e) => e.id || e.className),
    }));
    assert.equal(body.q, q.q);
    assert.equal(body.hint, 'اختر الإجابة الصحيحة');
    assert.deepEqual(body.opts, q.options.map((o, k) => [['أ', 'ب', 'ج', 'د'][k], `${['أ', 'ب', 'ج', 'د'][k]} ${o}`]));
    assert.deepEqual(body.feedback, { id: 'quiz-feedback', textContent: '' });
    assert.deepEqual(body.live, ['status', 'polite']);
    assert.deepEqual(body.order, ['quiz-question', 'btn-read-question', 'muted', 'opt', 'opt', 'opt', 'opt', 'quiz-feedback', 'btn-next-q', 'btn-quit-quiz']);
    assert.deepEqual(await nextButton(page), {
      hidden: true, label: i === 4 ? 'عرض النتيجة' : 'السؤال التالي', cls: 'btn btn-gold btn-block mt hidden',
    });

    const wrong = i === 1;
    const chosen = wrong ? wrongFor(i) : RIGHT[i];
    await answer(page, chosen);
    widths.push(await width(page, '#quiz-progress'));
    assert.deepEqual(await optionState(page), q.options.map((_, k) =>
      `${k}:off:${k === RIGHT[i] ? 'correct' : k === chosen ? 'wrong' : '-'}`));
    const feedback = await page.$eval('#quiz-feedback', (f) => [...f.children].map((e) => `${e.tagName.toLowerCase()}.${e.className}|${e.textContent}`));
    assert.deepEqual(feedback, [
      ...(wrong
        ? ['div.feedback no|إجابة غير صحيحة — الإجابة الصحيحة مُعلَّمة بالأخضر',
          `p.visually-hidden|الإجابة الصحيحة: ${['أ', 'ب', 'ج', 'د'][RIGHT[i]]} ${q.options[RIGHT[i]]}`]
        : ['div.feedback ok|إجابة صحيحة، أحسنت! +40 نقطة']),
      `p.muted|${q.explain}`,
    ]);
    assert.equal((await nextButton(page)).hidden, false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-next-q', 'focus moves to the next button');
    // The learner goes on from the keyboard, where the focus is.
    await page.keyboard.press('Enter');
  }
  assert.deepEqual(widths, ['0%', '20%', '20%', '40%', '40%', '60%', '60%', '80%', '80%', '100%']);

  assert.equal(await text(page, '#quiz-counter'), 'النتيجة');
  assert.equal(await width(page, '#quiz-progress'), '100%');
  const result = await page.$eval('#quiz-body', (b) => ({
    pop: b.querySelector('.score-pop').textContent,
    card: b.querySelector('.card.center').className,
    h2: b.querySelector('.card h2').textContent,
    paras: [...b.querySelectorAll('.card p')].map((p) => [p.className, p.textContent, p.querySelector('strong')?.textContent]),
    buttons: [...b.querySelectorAll('.card button')].map((x) => [x.id, x.className, x.textContent]),
  }));
  assert.deepEqual(result, {
    pop: '+160 نقطة', card: 'card center', h2: 'انتهى الاختبار!',
    paras: [['', 'أجبت إجابات صحيحة عن 4 من 5 أسئلة', '4 من 5 أسئلة'], ['muted', 'رصيدك الآن: 160 نقطة', '160 نقطة']],
    buttons: [
      ['btn-to-vol', 'btn btn-emerald btn-block', 'الانتقال للمرحلة التطوعية'],
      ['btn-retake-quiz', 'btn btn-outline-dark btn-block mt', 'إعادة الاختبار'],
      ['btn-back-section', 'btn btn-outline-dark btn-block mt', 'العودة للقسم'],
    ],
  });
  assert.equal(await text(page, '#points-value'), '160');

  const saved = await storedState(page);
  assert.equal(saved.points, 160);
  assert.deepEqual(Object.keys(saved.awarded).sort(), ['quiz:money:0', 'quiz:money:2', 'quiz:money:3', 'quiz:money:4']);
  assert.deepEqual(Object.keys(saved.quizResults).sort(), [0, 1, 2, 3, 4].map((i) => `quiz:money:${i}`));
  assert.deepEqual(Object.keys(saved.quizResults['quiz:money:1']), ['correct', 'points', 'at']);
  assert.deepEqual([saved.quizResults['quiz:money:1'].correct, saved.quizResults['quiz:money:1'].points], [false, 0]);
  assert.deepEqual([saved.quizResults['quiz:money:0'].correct, saved.quizResults['quiz:money:0'].points], [true, 40]);
  assert.match(saved.quizResults['quiz:money:0'].at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

  // A full retake: 40 more for the question missed before, the note for the others.
  await page.click('#btn-retake-quiz');
  assert.equal(await text(page, '#quiz-counter'), 'السؤال 1 من 5');
  const notes = [];
  for (let i = 0; i < 5; i++) {
    await answer(page, RIGHT[i]);
    assert.deepEqual(await optionState(page), MONEY.questions[i].options.map((_, k) => `${k}:off:${k === RIGHT[i] ? 'correct' : '-'}`));
    notes.push(await page.$eval('#quiz-feedback .feedback', (f) => f.textContent));
    await page.click('#btn-next-q');
  }
  const note = 'إجابة صحيحة، أحسنت! (أجبت عن هذا السؤال من قبل، فلا نقاط جديدة)';
  assert.deepEqual(notes, [note, 'إجابة صحيحة، أحسنت! +40 نقطة', note, note, note]);
  assert.equal(await text(page, '#quiz-body .score-pop'), '+40 نقطة');
  assert.equal(await page.$eval('#quiz-body .card p strong', (s) => s.textContent), '5 من 5 أسئلة');
  assert.equal(await points(page), 200);
  const retaken = await storedState(page);
  assert.deepEqual([retaken.quizResults['quiz:money:1'].correct, retaken.quizResults['quiz:money:1'].points], [true, 40]);
  assert.deepEqual([retaken.quizResults['quiz:money:0'].correct, retaken.quizResults['quiz:money:0'].points], [true, 0]);
  await app.close();
});

test('a wrong answer in a retake replaces the stored result and takes no points away', async () => {
  const app = await openQuiz(seeded({ points: 40, awarded: { 'quiz:money:0': true }, quizResults: { 'quiz:money:0': { correct: true, points: 40, at: '2026-01-01T00:00:00.000Z' } } }));
  const { page } = app;
  await answer(page, wrongFor(0));
  const saved = await storedState(page);
  assert.deepEqual([saved.quizResults['quiz:money:0'].correct, saved.quizResults['quiz:money:0'].points], [false, 0]);
  assert.equal(saved.points, 40);
  assert.deepEqual(saved.awarded, { 'quiz:money:0': true });
  // Further clicks on the answered question change nothing.
  await page.click(`#quiz-body .opt[data-opt="${RIGHT[0]}"]`, { force: true });
  await page.evaluate(() => answerQuiz(0));
  assert.deepEqual(await optionState(page), MONEY.questions[0].options.map((_, k) =>
    `${k}:off:${k === RIGHT[0] ? 'correct' : k === wrongFor(0) ? 'wrong' : '-'}`));
  assert.equal(await points(page), 40);
  await app.close();
});

test('a double click on the next button advances by exactly one question', async () => {
  const app = await openQuiz();
  const { page } = app;
  for (let i = 0; i < 4; i++) {
    await answer(page, RIGHT[i]);
    await page.dblclick('#btn-next-q');
    assert.equal(await activeView(page), 'quiz');
    assert.equal(await text(page, '#quiz-counter'), `السؤال ${i + 2} من 5`);
    assert.ok((await optionState(page)).every((s) => s.endsWith(':on:-')), 'the next question is still unanswered');
  }
  await answer(page, RIGHT[4]);
  await page.dblclick('#btn-next-q');
  assert.equal(await text(page, '#quiz-counter'), 'النتيجة');
  assert.equal(await text(page, '#quiz-body .score-pop'), '+200 نقطة');
  assert.equal(await activeView(page), 'quiz');
  await app.close();
});

test('the exit and result buttons lead back to the section and on to the volunteer box', async () => {
  const app = await openQuiz();
  const { page } = app;
  await answer(page, RIGHT[0]);
  await page.click('#btn-quit-quiz');
  assert.equal(await activeView(page), 'section');
  assert.equal(await text(page, '#section-title'), 'إدارة المال');
  assert.equal(await points(page), 40, 'answers given before leaving stay recorded');
  await page.click('#btn-start-quiz');
  assert.equal(await text(page, '#quiz-counter'), 'السؤال 1 من 5', 'a new run starts from the first question');
  for (let i = 0; i < 5; i++) {
    await answer(page, wrongFor(i));
    await page.click('#btn-next-q');
  }
  assert.equal(await text(page, '#quiz-body .score-pop'), '+0 نقطة');
  await page.click('#btn-back-section');
  assert.equal(await activeView(page), 'section');
  await page.click('#btn-start-quiz');
  for (let i = 0; i < 5; i++) {
    await answer(page, wrongFor(i));
    await page.click('#btn-next-q');
  }
  await page.click('#btn-to-vol');
  assert.equal(await activeView(page), 'volunteer');
  await app.close();
});

test('a section without questions says so and opens no quiz', async () => {
  const empty = shippedSection('money');
  empty.questions = [];
  server.overrides['/content/section-money.json'] = jsonBody(empty);
  try {
    const app = await openQuiz();
    const { page } = app;
    assert.equal(await activeView(page), 'section');
    assert.deepEqual(await toasts(page), ['لا توجد أسئلة في هذا القسم بعد']);
    await app.close();
  } finally {
    delete server.overrides['/content/section-money.json'];
  }
});

test('many options get abjad letters then numbers; a fractional answer index names no option', async () => {
  const odd = shippedSection('money');
  odd.questions = [
    { q: '<b>سؤال</b>', options: Array.from({ length: 12 }, (_, k) => (k === 0 ? '<i>x</i>' : `خيار ${k + 1}`)), correct: 11, explain: 'شرح & تفسير' },
    { q: 'كسري', options: ['أ1', 'ب1', 'ج1'], correct: 1.5, explain: 'لا خيار صحيح' },
  ];
  server.overrides['/content/section-money.json'] = jsonBody(odd);
  try {
    const app = await openQuiz();
    const { page } = app;
    assert.equal(await text(page, '#quiz-body .quiz-q'), '<b>سؤال</b>');
    const letters = await page.$$eval('#quiz-body .opt .letter', (l) => l.map((e) => e.textContent));
    assert.deepEqual(letters, ['أ', 'ب', 'ج', 'د', 'هـ', 'و', 'ز', 'ح', 'ط', 'ي', '11', '12']);
    assert.equal(await page.$eval('#quiz-body .opt[data-opt="0"]', (o) => [o.textContent, o.querySelectorAll('i').length].join('|')), 'أ <i>x</i>|0');
    await answer(page, 11);
    assert.equal(await text(page, '#quiz-feedback p.muted'), 'شرح & تفسير');
    assert.equal(await points(page), 40);
    await page.click('#btn-next-q');
    assert.equal(await text(page, '#quiz-counter'), 'السؤال 2 من 2');
    await answer(page, 1);
    assert.deepEqual(await optionState(page), ['0:off:-', '1:off:wrong', '2:off:-']);
    assert.equal(await points(page), 40);
    assert.equal((await memoryState(page)).quizResults['quiz:money:1'].correct, false);
    assert.deepEqual(app.pageErrors, []);
    await app.close();
  } finally {
    delete server.overrides['/content/section-money.json'];
  }
});
