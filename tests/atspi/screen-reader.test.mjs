// What a screen reader hears from the real program: the test build in a real
// window under Xvfb, its accessibility bridge on, on a private session bus
// with its own accessibility bus, listened to through AT-SPI (events and the
// accessible tree) while WebDriver plays the learner. One program for the
// whole file; the tests run in order, each going on from where the last one
// left the page. A check that fails is noted and the learner's steps go on, so
// that the next test still starts where it expects; each test ends by failing
// with everything it noted.
import { test, before, after } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { createServer } from 'node:http';
import { REPO_DIR, UPDATE_PORT, run, waitFor } from '../e2e/harness.mjs';
import { startHeardApp, toolsMissing, wordsOf, nodesOf } from './screen-reader.mjs';

const MONEY = JSON.parse(await readFile(join(REPO_DIR, 'src', 'content', 'section-money.json'), 'utf8'));
const LETTERS = ['أ', 'ب', 'ج', 'د'];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Without the AT-SPI tools (scripts/setup-debian installs them) every check is reported skipped.
const missing = await toolsMissing();
const check = (name, body) => test(name, { skip: missing || false }, body);

let sr;
before(async () => {
  if (missing) return;
  // Reading aloud goes to an audio sink that plays in real time and makes no sound.
  sr = await startHeardApp({ LUMID_E2E_AUDIO_SINK: 'fakesink sync=true' });
});
after(async () => { if (sr) await sr.stop(); });

// Heard: a live region (by id) told `text`, as a new child (WebKitGTK's way)
// or as inserted text.
const toldIn = (region, text) => (event) =>
  (event.type === 'object:children-changed:add' && event.source?.id === region && wordsOf(event.childText).includes(text))
  || (event.type === 'object:text-changed:insert' && event.source?.id === region && String(event.data).includes(text));

const find = (tree, test) => nodesOf(tree, test)[0];
const byId = (tree, id) => find(tree, (n) => n.id === id);
// A node that shows a text of its own (text interface or name), whatever its role.
const showing = (tree, text) => find(tree, (n) => (n.text || '').trim() === text || (n.name || '').trim() === text);

// Once the page has drawn and WebKit has told AT-SPI.
const settled = () => sleep(700);
// The page's tree once `ready` holds for it (WebKit updates it after the page
// has drawn); past the deadline the tree as it is, for the checks to report on.
const treeWhen = (ready) => waitFor('the accessible tree', async () => {
  const tree = await sr.tree();
  return ready(tree) && tree;
}, 15000, 300).catch(() => sr.tree());

// The checks of one test: each failure is noted, and done() fails with them all.
function findings() {
  const noted = [];
  return {
    ok(value, what) { if (!value) noted.push(what); return value; },
    equal(actual, expected, what) {
      if (!isDeepStrictEqual(actual, expected)) noted.push(`${what}: heard ${JSON.stringify(actual)}, not ${JSON.stringify(expected)}`);
    },
    async heard(...args) {
      try {
        return await sr.heard(...args);
      } catch (e) {
        noted.push(e.message);
        return null;
      }
    },
    done() { assert.deepEqual(noted, [], noted.join('\n\n')); },
  };
}

check('a new profile: the age cards are a named group, and the welcome toast is heard', async () => {
  const { ui } = sr;
  const f = findings();
  await ui.untilView('welcome');
  await ui.click('#btn-create-profile');
  await ui.untilView('profile');
  const ages = byId(await treeWhen((t) => byId(t, 'age-choices')), 'age-choices');
  f.equal(ages?.name, 'اختر فئتك العمرية', 'the age cards are a group named by the line above them');
  await ui.type('#profile-name', 'سارة');
  await ui.click('#age-choices button');
  await settled();
  const mark = await sr.mark();
  await ui.click('#btn-start-journey');
  await ui.untilView('home');
  await f.heard(mark, toldIn('toast', 'أهلاً بك يا سارة'), 'the welcome toast');
  f.done();
});

check('home: the hints and the level line are read, the bars are progress bars, the avatar letter is no stray text', async () => {
  const f = findings();
  const tree = await treeWhen((t) => showing(t, 'سارة') && showing(t, 'اختر قسماً وابدأ التعلم'));
  for (const text of ['اختر قسماً وابدأ التعلم', 'تبقى 200 نقطة للمستوى التالي (مجتهد)', '0 نقطة']) {
    f.ok(showing(tree, text), `«${text}» is in the tree`);
  }
  const bar = find(tree, (n) => n.role === 'progress bar' && n.name === 'تقدمك في هذا المستوى');
  f.equal(bar?.value, 0, 'the level bar is a progress bar named by what it shows, at 0');
  f.ok(!showing(tree, 'س'), 'the avatar letter is not read on its own');
  f.done();
});

check('a finished stage: the toast is heard, the points badge reads the new points, the section line and its ✓ once', async () => {
  const { ui } = sr;
  const f = findings();
  await ui.click('.section-card[data-section="money"]');
  await ui.untilView('section');
  await ui.click('#stages-list .stage-item[data-stage="0"]');
  await settled();
  const mark = await sr.mark();
  await ui.click('#btn-complete-stage');
  await f.heard(mark, toldIn('toast', 'أحسنت! +10 نقاط'), 'the stage toast');
  const tree = await treeWhen((t) => showing(t, '10 نقاط') && showing(t, 'تقدم القسم'));
  // A screen reader reads a text afresh, but keeps a name until it is told of
  // a new one: a badge that is named needs the event of its new name.
  const badge = showing(tree, '10 نقاط');
  const renamed = (await sr.events(mark)).some((e) => e.type === 'object:property-change:accessible-name' && e.source?.name === '10 نقاط');
  f.ok(badge && (badge.text?.trim() === '10 نقاط' || renamed), 'the points badge reads «10 نقاط» from its text, or tells its new name');
  f.ok(showing(tree, 'تقدم القسم'), '«تقدم القسم» is in the tree');
  f.ok(showing(tree, '33%'), 'the percent beside it is in the tree');
  const bar = find(tree, (n) => n.role === 'progress bar' && n.name === 'تقدم القسم');
  f.equal(bar && Math.round(bar.value), 33, "the section's progress bar, named by its label, at 33");
  const finished = find(tree, (n) => n.role === 'push button' && wordsOf(n).includes(MONEY.stages[0].title));
  f.equal(wordsOf(finished).split('✓').length - 1, 1, `the finished stage says ✓ once («${wordsOf(finished)}»)`);
  f.done();
});

const pressedEvent = (on) => (e) => e.type === 'object:state-changed:pressed' && e.source?.id === 'btn-tts' && e.detail1 === (on ? 1 : 0);

check('read-aloud: the play button keeps its name and tells its pressed state; the status line is heard', async () => {
  const { ui } = sr;
  const f = findings();
  await ui.click('#stages-list .stage-item[data-stage="1"]');
  await settled();
  let mark = await sr.mark();
  await ui.click('#btn-tts');
  const pressed = await f.heard(mark, pressedEvent(true), 'the play button pressed');
  if (pressed) f.equal(pressed.source.name, 'استمع للمحتوى', 'the pressed button keeps its name');
  await f.heard(mark, toldIn('tts-status', 'جارٍ قراءة نص المرحلة…'), 'reading has started');
  await sleep(1000);
  mark = await sr.mark();
  await ui.click('#btn-tts-stop');
  await f.heard(mark, pressedEvent(false), 'the play button released');
  await f.heard(mark, toldIn('tts-status', 'اضغط زر التشغيل لسماع نص المرحلة'), 'reading has stopped');
  const play = byId(await sr.tree(), 'btn-tts');
  f.equal([play?.role, play?.name, play?.states.includes('pressed')], ['toggle button', 'استمع للمحتوى', false],
    'the play button, stopped');
  f.done();
});

check('the quiz: the question names the options, a wrong answer is told with the right one, the options say which is which', async () => {
  const { ui } = sr;
  const f = findings();
  const question = MONEY.questions[0];
  await ui.click('#btn-start-quiz');
  await ui.untilView('quiz');
  let tree = await treeWhen((t) => find(t, (n) => n.role === 'push button' && wordsOf(n).includes(question.options[0])));
  f.ok(find(tree, (n) => n.role === 'heading' && n.name === question.q), 'the question is a heading');
  f.equal(byId(tree, 'quiz-body')?.name, question.q, 'the options are a group named by the question');
  const bar = find(tree, (n) => n.role === 'progress bar' && n.name === 'تقدم الاختبار');
  f.equal(bar?.value, 0, 'the quiz bar is a progress bar, at 0');
  const wrong = question.options.findIndex((_, i) => i !== question.correct);
  const mark = await sr.mark();
  await ui.click(`#quiz-body .opt[data-opt="${wrong}"]`);
  const right = `الإجابة الصحيحة: ${LETTERS[question.correct]} ${question.options[question.correct]}`;
  await f.heard(mark, toldIn('quiz-feedback', 'إجابة غير صحيحة'), 'the verdict');
  await f.heard(mark, toldIn('quiz-feedback', right), 'the right answer in the feedback');
  tree = await treeWhen((t) => /اختيارك/.test(wordsOf(t)));
  const said = (i) => wordsOf(find(tree, (n) => n.role === 'push button' && wordsOf(n).includes(question.options[i])));
  f.ok(/الإجابة الصحيحة/.test(said(question.correct)), `the right option says so («${said(question.correct)}»)`);
  f.ok(/اختيارك: إجابة غير صحيحة/.test(said(wrong)), `the chosen wrong option says so («${said(wrong)}»)`);
  f.done();
});

check('settings: the switches are named by their labels, and an update check is heard', async () => {
  const { ui } = sr;
  const f = findings();
  await ui.goTo('accessibility');
  const tree = await treeWhen((t) => byId(t, 'toggle-tts-auto'));
  const switches = [
    ['toggle-contrast', 'وضع التباين العالي'],
    ['toggle-tts', 'القراءة الصوتية'],
    ['toggle-tts-auto', 'قراءة تلقائية عند فتح الدرس'],
  ];
  f.equal(switches.map(([id]) => byId(tree, id)?.name), switches.map(([, name]) => name), 'the switches\' names');
  // The update server answers slowly and with a failure: both lines, the
  // waiting one and the answer, are heard.
  const server = createServer((request, response) => {
    setTimeout(() => { response.writeHead(503); response.end(); }, 1500);
  });
  await new Promise((ok) => server.listen(UPDATE_PORT, '127.0.0.1', ok));
  try {
    const mark = await sr.mark();
    await ui.click('#btn-update-content');
    await f.heard(mark, toldIn('update-status', 'جارٍ التحقق من وجود تحديث…'), 'the check under way');
    await waitFor('the check to end', async () => !(await sr.app.exec("return document.querySelector('#btn-update-content').disabled;")));
    const answer = await ui.textOf('#update-status');
    f.ok(answer.startsWith('تعذّر'), `the check failed («${answer}»)`);
    await f.heard(mark, toldIn('update-status', answer), 'the check\'s answer');
  } finally {
    await new Promise((ok) => server.close(ok));
  }
  f.done();
});

check('the volunteer suggestion and the suggestion that is too long are heard', async () => {
  const { ui } = sr;
  const f = findings();
  await ui.goTo('volunteer');
  await settled();
  let mark = await sr.mark();
  await ui.click('#btn-suggest-vol');
  await f.heard(mark, toldIn('vol-suggestion', 'اقتراح جاهز في الحقل أعلاه'), 'the suggestion line');
  await ui.goTo('suggestions');
  await settled();
  mark = await sr.mark();
  await ui.type('#suggestion-text', 'ن'.repeat(500));
  await f.heard(mark, toldIn('suggestion-limit', 'الاقتراح أطول مما يمكن إرساله'), 'the length limit');
  f.done();
});

// The reset's question, in the program's own dialog: asked while nothing else
// talks to the page (WebDriver would answer the dialog itself).
async function resetDialog() {
  await sr.app.exec("setTimeout(() => document.querySelector('#btn-reset-data').click(), 100);");
  return waitFor('the dialog on the accessibility bus', async () => (await sr.dialogs())[0], 20000, 250);
}

async function pressKey(key) {
  await run('xdotool', ['key', '--delay', '80', key], { env: { ...process.env, DISPLAY: sr.app.display } });
}

const dialogGone = () => waitFor('the dialog to close', async () => (await sr.dialogs()).length === 0, 15000, 250);

check('the reset dialog is named by its question, starts on «إلغاء», and Escape declines', async () => {
  const { ui } = sr;
  const f = findings();
  await ui.goTo('accessibility');
  await settled();
  const dialog = await resetDialog();
  f.equal(dialog.name, 'هل أنت متأكد؟', 'the dialog is named by its question');
  f.equal(dialog.description, 'هل أنت متأكد؟ سيتم مسح ملفك ونقاطك ومبادراتك نهائياً.', 'the whole message describes it');
  const focused = await waitFor('the focused button', async () => {
    const [d] = await sr.dialogs();
    return d && find(d, (n) => n.role === 'push button' && n.states.includes('focused'));
  }, 10000, 250).catch(() => null);
  f.equal(focused?.name, 'إلغاء', 'the focused button');
  await pressKey('Escape');
  await dialogGone();
  f.equal(await ui.activeView(), 'accessibility', 'Escape declines: the view');
  f.equal(await ui.textOf('#points-value'), '10', 'Escape declines: the points');
  f.done();
});

check('the reset, accepted: its toast is heard and the badge reads 0 again', async () => {
  const { ui } = sr;
  const f = findings();
  const mark = await sr.mark();
  await resetDialog();
  await pressKey('Tab');
  await pressKey('Return');
  await dialogGone();
  await f.heard(mark, toldIn('toast', 'تم مسح البيانات والبدء من جديد'), 'the reset toast');
  await ui.untilView('welcome');
  f.ok(showing(await treeWhen((t) => showing(t, '0 نقطة')), '0 نقطة'), 'the points badge reads «0 نقطة»');
  f.done();
});
