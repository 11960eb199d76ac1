// What a screen reader is told, read from Chromium's accessibility tree and from
// the live regions' own changes. WebKitGTK announces a live region only when a
// block child is inserted into it, so every message must arrive as a new child:
// a text changed in place would be shown and never heard in the desktop window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, waitFor } from './harness.mjs';
import { openJourney, seeded, shippedSection } from './journey-helpers.mjs';

let browser;
let server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser.close(); await server.close(); });

const REGIONS = ['toast', 'tts-status', 'update-status', 'vol-suggestion', 'suggestion-limit', 'suggestion-sent'];

// Runs before the page: for every live region, each message that arrives as an
// inserted element and every change made in place instead.
const LISTENERS = (ids) => {
  window.__heard = {};
  document.addEventListener('DOMContentLoaded', () => {
    for (const id of ids) {
      const region = document.getElementById(id);
      const log = { added: [], inPlace: 0 };
      window.__heard[id] = log;
      new MutationObserver((records) => {
        for (const r of records) {
          if (r.type === 'characterData' || r.target !== region) log.inPlace++;
          for (const node of r.type === 'childList' ? r.addedNodes : []) {
            if (node.nodeType !== Node.ELEMENT_NODE) log.inPlace++;
            else log.added.push({ text: node.textContent, tag: node.tagName });
          }
        }
      }).observe(region, { childList: true, characterData: true, subtree: true });
    }
  });
};

async function openListening(fields = {}, options = {}) {
  return openJourney(browser, server, {
    storage: seeded(fields),
    ...options,
    beforeLoad: (page) => page.addInitScript(LISTENERS, REGIONS),
  });
}

const heard = (page, id) => page.evaluate((region) => window.__heard[region], id);

// Waits until the region has had `count` messages, then gives its log.
async function heardAfter(page, id, count) {
  await waitFor(async () => (await heard(page, id)).added.length >= count, { message: `${count} messages in #${id}` });
  return heard(page, id);
}

// One node of Chromium's accessibility tree: its name, description, role and states.
async function axNode(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
  await cdp.detach();
  const node = nodes[0];
  const property = (name) => node.properties?.find((p) => p.name === name)?.value.value;
  return {
    role: node.role?.value, name: node.name?.value, description: node.description?.value ?? '',
    live: property('live'), pressed: property('pressed'),
    // The protocol gives a bar's number only; the words read for it are the attribute's.
    valuetext: await page.$eval(selector, (el) => el.getAttribute('aria-valuetext')),
  };
}

test('every message reaches its live region as a new block child, never as text changed in place', async () => {
  const app = await openListening({}, { routes: [] });
  const { page } = app;

  // The toast: the same message twice is two children, each heard.
  await page.evaluate(() => { toast('رسالة أولى'); toast('رسالة أولى'); toast('رسالة ثانية'); });
  let log = await heardAfter(page, 'toast', 3);
  assert.deepEqual(log.added.map((m) => m.text), ['رسالة أولى', 'رسالة أولى', 'رسالة ثانية']);
  assert.equal(await page.$eval('#toast', (t) => t.children.length), 1, 'the old message is replaced, not kept');

  // The read-aloud status: reading, paused, resumed, stopped.
  await page.evaluate(() => openSection('money'));
  await page.click('#btn-tts');
  await page.click('#btn-tts');
  await page.click('#btn-tts');
  await page.click('#btn-tts-stop');
  log = await heardAfter(page, 'tts-status', 4);
  assert.deepEqual(log.added.map((m) => m.text), [
    'جارٍ قراءة نص المرحلة…',
    'القراءة متوقفة مؤقتاً — اضغط زر التشغيل للمتابعة',
    'جارٍ قراءة نص المرحلة…',
    'اضغط زر التشغيل لسماع نص المرحلة',
  ]);
  assert.deepEqual(await axNode(page, '#tts-status').then((n) => [n.role, n.live]), ['status', 'polite']);

  // The volunteer box's suggestion line: a second suggestion is heard again.
  await page.evaluate(() => showView('volunteer'));
  await page.click('#btn-suggest-vol');
  await page.click('#btn-suggest-vol');
  log = await heardAfter(page, 'vol-suggestion', 2);
  assert.equal(log.added.length, 2);

  // A manual update check with no network: the waiting line, then the answer.
  await page.evaluate(() => showView('accessibility'));
  await page.click('#btn-update-content');
  log = await heardAfter(page, 'update-status', 2);
  assert.equal(log.added[0].text, 'جارٍ التحقق من وجود تحديث…');
  assert.equal(log.added[1].text, await page.textContent('#update-status'));

  // The suggestion limit: a new line when its figure changes, none for the same one.
  await page.evaluate(() => showView('suggestions'));
  await page.fill('#suggestion-text', 'ن'.repeat(500));
  log = await heardAfter(page, 'suggestion-limit', 1);
  await page.evaluate(() => updateSuggestionCounter());
  assert.equal((await heard(page, 'suggestion-limit')).added.length, log.added.length, 'the same line is not said again');
  await page.fill('#suggestion-text', 'اقتراح قصير');
  assert.equal(await page.textContent('#suggestion-limit'), '');

  for (const id of REGIONS) {
    log = await heard(page, id);
    assert.equal(log.inPlace, 0, `#${id} changed text in place`);
    for (const message of log.added) assert.equal(message.tag, 'DIV', `#${id}: a message in a ${message.tag}`);
  }
  // A message is a block, the kind of child whose insertion WebKitGTK reports.
  await page.evaluate(() => showView('accessibility'));
  assert.equal(await page.$eval('#update-status > div', (line) => getComputedStyle(line).display), 'block');
  assert.deepEqual(app.pageErrors, []);
  await app.close();
});

test('the play button keeps its name and says by its pressed state whether it reads', async () => {
  const app = await openListening();
  const { page } = app;
  await page.evaluate(() => openSection('money'));
  const play = () => axNode(page, '#btn-tts').then((n) => [n.name, n.pressed]);
  assert.deepEqual(await play(), ['استمع للمحتوى', 'false']);
  await page.click('#btn-tts');
  assert.deepEqual(await play(), ['استمع للمحتوى', 'true']);
  await page.click('#btn-tts');
  assert.deepEqual(await play(), ['استمع للمحتوى', 'false']);
  await app.close();
});

test('the points badge is read from its visible text, which follows every award', async () => {
  const app = await openListening({ points: 30 });
  const { page } = app;
  const badge = () => page.locator('#points-badge').ariaSnapshot();
  assert.equal(await badge(), '- text: 30 نقطة');
  await page.evaluate(() => openSection('money'));
  await page.click('#stages-list .stage-item[data-stage="0"]');
  await page.click('#btn-complete-stage');
  assert.equal(await badge(), '- text: 40 نقطة');
  assert.equal(await page.getAttribute('#points-badge', 'aria-label'), null);
  // The figure and its noun sit in one block: WebKitGTK leaves out the text of
  // inline items of a flex row, and with them the whole badge.
  assert.equal(await page.$eval('#points-value', (v) => getComputedStyle(v.parentElement).display), 'block');
  await app.close();
});

test('the quiz question names the group of options, and a wrong answer is told with the right one', async () => {
  const app = await openListening();
  const { page } = app;
  const question = shippedSection('money').questions[0];
  await page.evaluate(() => { openSection('money'); startQuiz('money'); });
  const group = await axNode(page, '#quiz-body');
  assert.deepEqual([group.role, group.name], ['group', question.q]);
  assert.equal(await page.$eval('#quiz-question', (h) => h.tagName), 'H3');
  const wrong = question.options.findIndex((_, i) => i !== question.correct);
  await page.click(`#quiz-body .opt[data-opt="${wrong}"]`);
  const feedback = await page.locator('#quiz-feedback').ariaSnapshot();
  const letter = ['أ', 'ب', 'ج', 'د'][question.correct];
  assert.match(feedback, /إجابة غير صحيحة/);
  assert.ok(feedback.includes(`الإجابة الصحيحة: ${letter} ${question.options[question.correct]}`), feedback);
  // The result screen is no group named by a question that is gone.
  await page.evaluate(() => { quiz.idx = quizQuestions().length - 1; renderQuizResult(); });
  assert.equal(await page.getAttribute('#quiz-body', 'role'), null);
  await app.close();
});

test('labels, groups, switches and progress bars as assistive technology reads them', async () => {
  const app = await openListening({ points: 30, completedStages: { 'money:0': true } });
  const { page } = app;

  // Home: no stray avatar letter, the hint and the level line are paragraphs.
  const home = await page.locator('#view-home').ariaSnapshot();
  assert.ok(!/- text: س\b/.test(home) && !home.includes('text: س\n'), home);
  assert.equal(await page.getAttribute('#avatar-letter', 'aria-hidden'), 'true');
  assert.match(home, /- paragraph: اختر قسماً وابدأ التعلم/);
  assert.match(home, /- paragraph: تبقى \d+ نقطة للمستوى التالي/);
  const certBar = await axNode(page, '#cert-teaser .progress-wrap');
  assert.deepEqual([certBar.role, certBar.name, certBar.valuetext],
    ['progressbar', 'تقدمك نحو الشهادة', 'تقدمك نحو الشهادة: 4% (30 من 800 نقطة)']);
  const teaser = await axNode(page, '#cert-teaser');
  assert.equal(teaser.name.split('تقدمك نحو الشهادة: 4%').length, 2, `the teaser says its progress once: ${teaser.name}`);

  // The section: its progress bar named by the label beside it; a finished stage's mark read once.
  await page.evaluate(() => openSection('money'));
  const section = await axNode(page, '#view-section .card .progress-wrap');
  assert.deepEqual([section.role, section.name, section.valuetext], ['progressbar', 'تقدم القسم', '33%']);
  assert.match(await page.locator('#view-section .card').first().ariaSnapshot(), /- paragraph: تقدم القسم/);
  const finished = await axNode(page, '#stages-list .stage-item[data-stage="0"]');
  assert.equal(finished.name.split('✓').length - 1, 1, finished.name);

  // The quiz bar follows the questions.
  await page.evaluate(() => startQuiz('money'));
  const quizBar = await axNode(page, '#view-quiz .progress-wrap');
  assert.deepEqual([quizBar.role, quizBar.name, quizBar.valuetext], ['progressbar', 'تقدم الاختبار', '0% — السؤال 1 من 5']);

  // Settings: each switch is named by its visible label and described by its hint.
  await page.evaluate(() => showView('accessibility'));
  const switches = [
    ['#toggle-contrast', 'وضع التباين العالي', 'ألوان داكنة وفاتحة واضحة'],
    ['#toggle-tts', 'القراءة الصوتية', 'قراءة نصوص الدروس بصوت الجهاز'],
    ['#toggle-tts-auto', 'قراءة تلقائية عند فتح الدرس', 'يبدأ الصوت مباشرة دون الضغط على زر'],
  ];
  for (const [selector, name, hint] of switches) {
    const node = await axNode(page, selector);
    assert.deepEqual([node.role, node.name, node.description], ['switch', name, hint]);
  }
  await app.close();

  // The profile form: the age cards are a group named by the line above them.
  const fresh = await openJourney(browser, server);
  await fresh.page.click('#btn-create-profile');
  const ages = await axNode(fresh.page, '#age-choices');
  assert.deepEqual([ages.role, ages.name], ['group', 'اختر فئتك العمرية']);
  await fresh.close();
});
