// The learner's path in the page: where the continue card leads, each quiz's best
// run on the home cards, the milestone cards and their queue, the missed questions
// after a quiz, a reading that follows the text (word marks, pause, a stage change),
// the quiz's speaker, Escape one level back, the suggestion's outcome line, the
// focus ring, and every screen at 720×540 in the largest text with nothing cut off.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, activeView, closeCelebrations, waitFor } from './harness.mjs';
import { openJourney, seeded, text, spoken, shippedSection, shippedIndex } from './journey-helpers.mjs';
import { installFakeHost, recordWindowOpen } from './rewards-fixtures.mjs';

let browser, server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser.close(); await server.close(); });

const MONEY = shippedSection('money');
const SECTION_IDS = shippedIndex().sections.map((s) => s.id);
const RIGHT = MONEY.questions.map((q) => q.correct);
const wrongFor = (i) => (RIGHT[i] + 1) % MONEY.questions[i].options.length;
const allStages = (id) => Object.fromEntries(shippedSection(id).stages.map((_, i) => [`${id}:${i}`, true]));
const isOpen = (page) => page.evaluate(() => document.querySelector('#celebration').open);
const cardSeen = (page) => page.evaluate(() => ({
  name: document.getElementById(document.querySelector('#celebration').getAttribute('aria-labelledby')).textContent,
  text: document.querySelector('#celebration-text').textContent,
  focus: document.activeElement.id,
  modal: document.querySelector('#celebration').matches(':modal'),
}));

async function runQuiz(page, choices) {
  for (let i = 0; i < choices.length; i++) {
    await page.click(`#quiz-body .opt[data-opt="${choices[i]}"]`);
    await page.click('#btn-next-q');
  }
}

// [what, stored fields, section named, step shown]
const CONTINUE_CASES = [
  ['nothing opened yet: the first section, its first stage', {}, 'القراءة والكتابة', `المرحلة 1: ${shippedSection('reading').stages[0].title}`],
  ['the first unfinished stage of the last section opened', { lastSection: 'money', completedStages: { 'money:0': true, 'money:2': true } },
    'إدارة المال', `المرحلة 2: ${MONEY.stages[1].title}`],
  ['every stage done, the quiz not yet taken', { lastSection: 'money', completedStages: allStages('money') }, 'إدارة المال', 'اختبار القسم'],
  ['a finished section hands over to the next one', { lastSection: 'money', completedStages: allStages('money'), quizBest: { money: 2 } },
    'الصحة والسلامة', `المرحلة 1: ${shippedSection('health').stages[0].title}`],
  ['a stored section that does not exist counts as none', { lastSection: 'no-such-section' }, 'القراءة والكتابة',
    `المرحلة 1: ${shippedSection('reading').stages[0].title}`],
];

test('the continue card leads to the first unfinished step, and opens it', async (t) => {
  for (const [what, fields, section, step] of CONTINUE_CASES) {
    await t.test(what, async () => {
      const app = await openJourney(browser, server, { storage: seeded(fields) });
      const { page } = app;
      assert.deepEqual([await text(page, '#continue-section'), await text(page, '#continue-step')], [section, step]);
      await page.click('#continue-card');
      if (step === 'اختبار القسم') {
        assert.equal(await activeView(page), 'quiz');
        assert.equal(await text(page, '#quiz-section-name'), section);
      } else {
        assert.equal(await activeView(page), 'section');
        assert.equal(await text(page, '#section-title'), section);
        assert.equal(await text(page, '#stage-content h2'), step.replace(/^المرحلة \d+: /, ''));
      }
      assert.deepEqual(app.pageErrors, []);
      await app.close();
    });
  }
});

test('with every section finished there is no continue card', async () => {
  const fields = { completedStages: {}, quizBest: {} };
  for (const id of SECTION_IDS) {
    Object.assign(fields.completedStages, allStages(id));
    fields.quizBest[id] = 1;
  }
  const app = await openJourney(browser, server, { storage: seeded(fields) });
  assert.equal(await app.page.$eval('#continue-card', (c) => c.classList.contains('hidden')), true);
  await app.close();
});

test('section cards say whether the quiz waits, or its best run; only a better run replaces it, and it survives a reload', async () => {
  const app = await openJourney(browser, server, { storage: seeded({ quizBest: { money: 3, BAD: 2, health: -1, reading: 2.5 } }) });
  const { page } = app;
  const line = (id) => page.$eval(`.section-card[data-section="${id}"] .quiz-line`, (l) => [l.textContent, l.classList.contains('todo')]);
  assert.deepEqual(await line('money'), ['أفضل نتيجة في الاختبار: 3 من 5', false]);
  // Values that are not whole, non-negative counts of a section id are dropped at load.
  assert.deepEqual(await page.evaluate(() => state.quizBest), { money: 3 });
  assert.deepEqual(await line('health'), ['الاختبار: لم تختبر نفسك بعد', true]);

  await page.evaluate(() => startQuiz('money'));
  await runQuiz(page, RIGHT.map((r, i) => (i < 2 ? r : wrongFor(i))));
  assert.equal(await page.evaluate(() => state.quizBest.money), 3, 'a worse run keeps the best');
  await page.click('#btn-retake-quiz');
  await runQuiz(page, RIGHT.map((r, i) => (i < 4 ? r : wrongFor(i))));
  assert.equal(await page.evaluate(() => state.quizBest.money), 4);
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('lumid-state')).quizBest?.money === 4);
  await page.reload();
  await page.waitForSelector('#view-home.active');
  assert.deepEqual(await line('money'), ['أفضل نتيجة في الاختبار: 4 من 5', false]);
  await app.close();
});

test('the result lists each missed question with its right answer and explanation; none when all were right', async () => {
  const app = await openJourney(browser, server, { storage: seeded() });
  const { page } = app;
  await page.evaluate(() => startQuiz('money'));
  await runQuiz(page, RIGHT.map((r, i) => (i === 1 || i === 3 ? wrongFor(i) : r)));
  const missed = await page.$$eval('#quiz-body .missed-list li', (items) => items.map((li) => [
    li.querySelector('.mq').textContent, li.querySelector('.ma strong').textContent, li.querySelector('.muted').textContent]));
  assert.equal(await text(page, '#quiz-body .missed-list h3'), 'راجع ما فاتك');
  assert.deepEqual(missed, [1, 3].map((i) => {
    const q = MONEY.questions[i];
    return [q.q, q.options[q.correct], q.explain];
  }));
  await page.click('#btn-retake-quiz');
  await runQuiz(page, RIGHT);
  assert.equal(await page.$('#quiz-body .missed-list'), null);
  await app.close();
});

test('a finished section is celebrated once, whichever comes last, its stages or its quiz', async (t) => {
  await t.test('the quiz after the stages', async () => {
    const app = await openJourney(browser, server, { storage: seeded({ completedStages: allStages('money') }) });
    const { page } = app;
    await page.evaluate(() => startQuiz('money'));
    await runQuiz(page, RIGHT.map((_, i) => wrongFor(i)));
    await waitFor(() => isOpen(page), { message: 'the section card' });
    assert.deepEqual(await cardSeen(page), {
      name: 'أتممت القسم!', text: 'أنهيت جميع مراحل قسم «إدارة المال» واختباره — عمل رائع!', focus: 'btn-celebration-ok', modal: true,
    });
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page), false);
    assert.equal(await activeView(page), 'quiz', 'Escape closes only the card');
    await page.click('#btn-retake-quiz');
    await runQuiz(page, RIGHT.map((_, i) => wrongFor(i)));
    await page.waitForTimeout(50);
    assert.equal(await isOpen(page), false, 'a second run celebrates nothing');
    await app.close();
  });
  await t.test('the last stage after the quiz', async () => {
    const app = await openJourney(browser, server, {
      storage: seeded({ completedStages: { 'money:0': true, 'money:1': true }, quizBest: { money: 0 } }),
    });
    const { page } = app;
    await page.click('[data-section="money"]');
    await page.click('.stage-item[data-stage="2"]');
    await page.click('#btn-complete-stage');
    await waitFor(() => isOpen(page), { message: 'the section card' });
    assert.equal((await cardSeen(page)).name, 'أتممت القسم!');
    await page.keyboard.press('Enter');
    assert.equal(await isOpen(page), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-next-step', 'the focus goes back to the way on');
    assert.equal(await text(page, '#btn-next-step'), 'ابدأ الاختبار');
    await app.close();
  });
});

test('800 points bring two cards in turn, a level and the certificate; milestones wait for the end of a quiz', async () => {
  const app = await openJourney(browser, server, { storage: seeded({ points: 680 }) });
  const { page } = app;
  await page.evaluate(() => startQuiz('money'));
  for (let i = 0; i < 3; i++) {
    await page.click(`#quiz-body .opt[data-opt="${RIGHT[i]}"]`);
    assert.equal(await isOpen(page), false, 'no card in the middle of a quiz');
    await page.click('#btn-next-q');
  }
  // 800 points after the third answer: the cards show when the quiz is left.
  await page.click('#btn-quit-quiz');
  await waitFor(() => isOpen(page), { message: 'the level card' });
  assert.deepEqual(await cardSeen(page), {
    name: 'مستوى جديد!', text: 'وصلت إلى المستوى 4 · متميز — أحسنت، واصل رحلتك!', focus: 'btn-celebration-ok', modal: true,
  });
  await page.keyboard.press('Enter');
  assert.deepEqual(await cardSeen(page), {
    name: 'مبارك! حصلت على شهادة التميز الإنساني', text: 'شهادتك جاهزة في شاشة «الشهادة» لتحفظها أو تشاركها.',
    focus: 'btn-celebration-ok', modal: true,
  });
  await page.click('#btn-celebration-ok');
  assert.equal(await isOpen(page), false);
  assert.equal(await activeView(page), 'section');
  await app.close();
});

test('the card moves only where the system allows motion', async () => {
  for (const [reducedMotion, animation] of [['no-preference', 'celebration-in'], ['reduce', 'none']]) {
    const app = await openJourney(browser, server, { storage: seeded() });
    const { page } = app;
    await page.emulateMedia({ reducedMotion });
    await page.evaluate(() => celebrate('level', 'مستوى جديد!', 'نص'));
    await waitFor(() => isOpen(page), { message: 'the card' });
    assert.equal(await page.$eval('#celebration', (d) => getComputedStyle(d).animationName), animation, reducedMotion);
    assert.equal(await page.evaluate(() => scrollBehavior()), reducedMotion === 'reduce' ? 'auto' : 'smooth');
    await app.close();
  }
});

// The recording engine's current utterance reports a boundary.
const boundary = (page, init) => page.evaluate((init) => {
  const u = window.speechSynthesis.current;
  u.onboundary(Object.assign(new Event('boundary'), init));
}, init);
const markedWord = (page) => page.evaluate(() => {
  const mark = document.querySelector('#stage-content mark.tts-word');
  if (!mark) return null;
  const paragraphs = [...document.querySelectorAll('#stage-content .stage-text p')];
  return [paragraphs.indexOf(mark.parentElement), mark.textContent];
});

test('the word being read is marked from the voice\'s boundaries, and nowhere without them', async () => {
  const app = await openJourney(browser, server, { storage: seeded() });
  const { page } = app;
  await page.click('[data-section="money"]');
  await page.click('#btn-tts');
  const paragraphs = MONEY.stages[0].paragraphs;
  assert.equal(await markedWord(page), null, 'nothing is marked before the voice reports a word');
  const second = paragraphs[0].length + 1;
  const firstWordOf = (p) => p.split(/\s/)[0];
  const cases = [
    ['the first word', { name: 'word', charIndex: 0, charLength: firstWordOf(paragraphs[0]).length }, [0, firstWordOf(paragraphs[0])]],
    ['the first word of the second paragraph', { name: 'word', charIndex: second, charLength: firstWordOf(paragraphs[1]).length },
      [1, firstWordOf(paragraphs[1])]],
    ['a boundary without a length runs to the next space', { name: 'word', charIndex: second, charLength: 0 }, [1, firstWordOf(paragraphs[1])]],
    ['a sentence boundary leaves the mark', { name: 'sentence', charIndex: 0, charLength: 0 }, [1, firstWordOf(paragraphs[1])]],
  ];
  for (const [what, init, want] of cases) {
    await boundary(page, init);
    assert.deepEqual(await markedWord(page), want, what);
  }
  // The marked paragraph reads as before, and only one word is ever marked.
  assert.equal(await page.$$eval('#stage-content mark', (m) => m.length), 1);
  assert.equal(await text(page, '#stage-content .stage-text p:nth-child(2)'), paragraphs[1]);
  await page.evaluate(() => window.__endSpeech());
  assert.equal(await markedWord(page), null, 'the mark goes with the end of the reading');
  assert.deepEqual(app.pageErrors, []);
  await app.close();
});

test('choosing another stage stops the reading; choosing the same one does not; pause says what it does', async () => {
  const app = await openJourney(browser, server, { storage: seeded() });
  const { page } = app;
  await page.click('[data-section="money"]');
  await page.click('#btn-tts');
  const ui = () => page.evaluate(() => ({
    label: document.querySelector('#btn-tts').getAttribute('aria-label'),
    pressed: document.querySelector('#btn-tts').getAttribute('aria-pressed'),
    title: document.querySelector('#btn-tts').getAttribute('title'),
    status: document.querySelector('#tts-status').textContent,
    stop: !document.querySelector('#btn-tts-stop').disabled,
    icon: document.querySelector('#tts-icon').getAttribute('href'),
  }));
  assert.deepEqual(await ui(), { label: 'استمع للمحتوى', pressed: 'true', title: null, status: 'جارٍ قراءة نص المرحلة…', stop: true, icon: '#i-pause' });
  await page.click('#btn-tts');
  assert.deepEqual(await ui(), {
    label: 'استمع للمحتوى', pressed: 'false', title: null, status: 'القراءة متوقفة مؤقتاً — اضغط زر التشغيل للمتابعة', stop: true, icon: '#i-play',
  });
  await page.click('#btn-tts');
  await page.click('.stage-item[data-stage="0"]');
  assert.equal(await page.evaluate(() => ttsOn), true, 'the stage being read was chosen again');
  await page.click('.stage-item[data-stage="1"]');
  assert.equal(await page.evaluate(() => ttsOn), false);
  assert.deepEqual(await ui(), { label: 'استمع للمحتوى', pressed: 'false', title: null, status: 'اضغط زر التشغيل لسماع نص المرحلة', stop: false, icon: '#i-play' });
  // The chosen stage's title is brought to the top of the window.
  await waitFor(() => page.$eval('#stage-content h2', (h) => { const r = h.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight; }), { message: 'the title in view' });
  await app.close();
});

test('the quiz speaker reads the question with its options, and the explanation once answered', async () => {
  const app = await openJourney(browser, server, { storage: seeded() });
  const { page } = app;
  await page.evaluate(() => startQuiz('money'));
  const q = MONEY.questions[0];
  const letters = ['أ', 'ب', 'ج', 'د'];
  const asked = [q.q, ...q.options.map((o, i) => `${letters[i]}: ${o}`)].join('. ');
  await page.click('#btn-read-question');
  assert.deepEqual(await spoken(page), [asked]);
  assert.deepEqual(await page.$eval('#btn-read-question', (b) => [b.textContent, b.getAttribute('aria-pressed')]), ['إيقاف القراءة', 'true']);
  await page.click('#btn-read-question');
  assert.equal(await page.evaluate(() => ttsOn), false, 'pressed while reading, it stops');
  await page.click(`#quiz-body .opt[data-opt="${RIGHT[0]}"]`);
  await page.click('#btn-read-question');
  assert.equal((await spoken(page)).at(-1), `${asked}. ${q.explain}`);
  await page.click('#btn-next-q');
  assert.equal(await page.evaluate(() => ttsOn), false, 'the next question stops the reading');
  assert.deepEqual(await page.$eval('#btn-read-question', (b) => [b.textContent, b.getAttribute('aria-pressed')]), ['استمع للسؤال', 'false']);
  await app.close();
});

test('Escape goes back one level, and the quiz is left as its exit button leaves it', async () => {
  const app = await openJourney(browser, server, { storage: seeded() });
  const { page } = app;
  const steps = [
    [() => page.click('[data-section="money"]'), 'section', 'home'],
    [() => page.evaluate(() => startQuiz('money')), 'quiz', 'section'],
    [() => page.evaluate(() => showView('suggestions')), 'suggestions', 'accessibility'],
    [() => page.evaluate(() => showView('accessibility')), 'accessibility', 'home'],
    [() => page.evaluate(() => showView('volunteer')), 'volunteer', 'home'],
    [() => page.evaluate(() => showView('home')), 'home', 'home'],
  ];
  for (const [open, from, to] of steps) {
    await open();
    assert.equal(await activeView(page), from);
    await page.keyboard.press('Escape');
    assert.equal(await activeView(page), to, `Escape from ${from}`);
  }
  await app.close();
});

test('the profile form starts in the name field', async () => {
  const app = await openJourney(browser, server);
  const { page } = app;
  await page.click('#btn-create-profile');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'profile-name');
  await app.close();
});

test('after sending a suggestion a line tells whether it went to WhatsApp; a refused one keeps its text', async (t) => {
  const SENT = 'سلّمنا اقتراحك إلى واتساب — أكمل إرساله من هناك. شكراً لك!';
  const REFUSED = 'تعذّر فتح واتساب — بقي نص اقتراحك هنا لتحاول مجدداً.';
  for (const [what, setUp, line, kept] of [
    ['handed over', recordWindowOpen, SENT, ''],
    ['refused by the host', async (page) => {
      await installFakeHost(page);
      await page.addInitScript(() => {
        const real = window.__LUMID_INVOKE__;
        window.__LUMID_INVOKE__ = (command, args) => (command === 'open_url' ? Promise.reject('refused') : real(command, args));
      });
    }, REFUSED, 'أضيفوا ألعاباً'],
  ]) {
    await t.test(what, async () => {
      const app = await openJourney(browser, server, { storage: seeded(), beforeLoad: setUp });
      const { page } = app;
      await page.evaluate(() => showView('suggestions'));
      await page.fill('#suggestion-text', 'أضيفوا ألعاباً');
      await page.click('#btn-send-suggestion');
      await page.waitForSelector('#suggestion-sent:not(.hidden)');
      assert.equal(await text(page, '#suggestion-sent'), line);
      assert.equal(await page.inputValue('#suggestion-text'), kept);
      await app.close();
    });
  }
});

test('the focus ring differs from every selection border', async () => {
  const app = await openJourney(browser, server, { storage: seeded() });
  const { page } = app;
  await page.click('[data-section="money"]');
  // From the keyboard, so that the ring shows (focus-visible).
  await page.focus('.stage-item[data-stage="0"]');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Tab');
  const seen = await page.evaluate(() => {
    const item = document.querySelector('.stage-item.current');
    const style = getComputedStyle(item);
    return { ring: style.outlineColor, ringStyle: style.outlineStyle, current: style.borderTopColor };
  });
  assert.equal(seen.ringStyle, 'solid');
  assert.notEqual(seen.ring, seen.current);
  const selections = await page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', '<button class="choice-card selected" id="probe-age"></button>');
    const age = getComputedStyle(document.querySelector('#probe-age')).borderTopColor;
    const font = getComputedStyle(document.querySelector('#font-btns [data-font="medium"]')).backgroundColor;
    return [age, font];
  });
  assert.ok(!selections.includes(seen.ring), `${seen.ring} is one of ${selections}`);
  await app.close();
});

// Every text box of a screen that is cut: wider or taller than its box where it hides what
// overflows, or a page wider than the window.
const CUT_TEXT = () => {
  const cut = [];
  if (document.documentElement.scrollWidth > innerWidth + 1) cut.push(`page ${document.documentElement.scrollWidth} wide`);
  for (const el of document.querySelectorAll('.view.active *, #celebration[open] *, #bottom-nav *')) {
    if (!el.offsetParent && getComputedStyle(el).position !== 'fixed') continue;
    const style = getComputedStyle(el);
    const hides = (v) => v === 'hidden' || v === 'clip';
    if (el.classList.contains('visually-hidden') || el.closest('.progress-wrap, .track')) continue;
    if ((hides(style.overflowX) && el.scrollWidth > el.clientWidth + 1) || (hides(style.overflowY) && el.scrollHeight > el.clientHeight + 1)) {
      cut.push(`${el.tagName}.${el.className} ${el.textContent.trim().slice(0, 30)}`);
    }
    const r = el.getBoundingClientRect();
    if (el.children.length === 0 && el.textContent.trim() && (r.right > innerWidth + 1 || r.left < -1)) cut.push(`outside: ${el.textContent.trim().slice(0, 30)}`);
  }
  return cut;
};

test('every screen fits 720×540 in the largest text with nothing cut off', async () => {
  const app = await openJourney(browser, server, {
    storage: seeded({ points: 190, lastSection: 'money', completedStages: { 'money:0': true }, settings: { fontSize: 'xlarge', highContrast: false, tts: true, ttsAuto: false } }),
  });
  const { page } = app;
  await page.setViewportSize({ width: 720, height: 540 });
  const screens = [
    ['home', async () => {}],
    ['section', () => page.click('#continue-card')],
    ['section, stage done', () => page.click('#btn-complete-stage')],
    ['level card', () => waitFor(() => isOpen(page), { message: 'the card' })],
    ['quiz', async () => { await closeCelebrations(page); await page.evaluate(() => startQuiz('money')); }],
    ['quiz answered', () => page.click('#quiz-body .opt[data-opt="0"]')],
    ['quiz result', async () => { await page.click('#btn-next-q'); await runQuiz(page, [0, 0, 0, 0]); }],
    ['volunteer', () => page.evaluate(() => showView('volunteer'))],
    ['compare', () => page.evaluate(() => showView('compare'))],
    ['certificate', () => page.evaluate(() => showView('certificate'))],
    ['settings', () => page.evaluate(() => showView('accessibility'))],
    ['suggestions', () => page.evaluate(() => showView('suggestions'))],
    ['profile', () => page.evaluate(() => { renderAgeChoices(); showView('profile'); })],
    ['welcome', () => page.evaluate(() => showView('welcome'))],
  ];
  for (const [name, reach] of screens) {
    await reach();
    await page.waitForTimeout(50);
    assert.deepEqual(await page.evaluate(CUT_TEXT), [], name);
  }
  await app.close();
});

test('at 720×540 the stage toast covers neither the used button nor the way on', async () => {
  const app = await openJourney(browser, server, { storage: seeded({ completedStages: { 'money:0': true, 'money:1': true } }) });
  const { page } = app;
  await page.setViewportSize({ width: 720, height: 540 });
  await page.click('[data-section="money"]');
  await page.click('.stage-item[data-stage="2"]');
  await page.click('#btn-complete-stage');
  await page.waitForSelector('#toast.show');
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const overlaps = await page.evaluate(() => {
    const box = document.querySelector('#toast').getBoundingClientRect();
    return ['#btn-complete-stage', '#btn-next-step'].filter((css) => {
      const r = document.querySelector(css).getBoundingClientRect();
      return box.left < r.right && r.left < box.right && box.top < r.bottom && r.top < box.bottom;
    });
  });
  assert.deepEqual(overlaps, []);
  assert.equal(await text(page, '#btn-next-step'), 'ابدأ الاختبار');
  await app.close();
});

test('the comparison board marks its demonstration figures as examples', async () => {
  const app = await openJourney(browser, server, { storage: seeded({ usageLog: [] }) });
  const { page } = app;
  await page.evaluate(() => showView('compare'));
  const tags = await page.evaluate(() => ({
    notes: [...document.querySelectorAll('#view-compare .example-note')].map((n) => n.closest('.card').querySelector('h3').textContent),
    donuts: [...document.querySelectorAll('#time-donuts .donut .example-tag')].map((t) => t.textContent),
  }));
  assert.deepEqual(tags, { notes: ['نقاطك مقابل متوسط فئتك', 'النقاط حسب الفئات العمرية'], donuts: ['مثال', 'مثال', 'مثال'] });
  await app.close();
});
