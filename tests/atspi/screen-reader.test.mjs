// What a screen reader hears from the real program: the test build in a real
// window under Xvfb, its accessibility bridge on, on a private session bus
// with its own accessibility bus, listened to through AT-SPI (events and the
// accessible tree) while WebDriver plays the learner. One program for the
// whole file; the tests run in order, each going on from where the last one
// left the page (a failing one leaves the page as the next expects wherever
// it can).
import { test, before, after } from 'node:test';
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

check('a new profile: the age cards are a named group, and the welcome toast is heard', async () => {
  const { ui } = sr;
  await ui.untilView('welcome');
  await ui.click('#btn-create-profile');
  await ui.untilView('profile');
  const ages = byId(await treeWhen((t) => byId(t, 'profile-name')), 'age-choices');
  assert.ok(ages, 'the age cards are in the tree');
  assert.equal(ages.name, 'اختر فئتك العمرية');
  await ui.type('#profile-name', 'سارة');
  await ui.click('#age-choices button');
  await settled();
  const mark = await sr.mark();
  await ui.click('#btn-start-journey');
  await ui.untilView('home');
  await sr.heard(mark, toldIn('toast', 'أهلاً بك يا سارة'), 'the welcome toast');
});

check('home: the hints and the level line are read, the bars are progress bars, the avatar letter is no stray text', async () => {
  const tree = await treeWhen((t) => byId(t, 'hello-name')?.name === 'سارة');
  for (const text of ['اختر قسماً وابدأ التعلم', 'تبقى 200 نقطة للمستوى التالي (مجتهد)', '0 نقطة']) {
    assert.ok(showing(tree, text), `«${text}» is in the tree`);
  }
  const bar = find(tree, (n) => n.role === 'progress bar' && n.name === 'تقدمك في هذا المستوى');
  assert.ok(bar, 'the level bar is a progress bar named by what it shows');
  assert.equal(bar.value, 0);
  assert.equal(showing(tree, 'س'), undefined, 'the avatar letter is not read on its own');
});

check('a finished stage: the toast is heard, the points badge reads the new points, the section line and its ✓ once', async () => {
  const { ui } = sr;
  await ui.click('.section-card[data-section="money"]');
  await ui.untilView('section');
  await ui.click('#stages-list .stage-item[data-stage="0"]');
  await settled();
  const mark = await sr.mark();
  await ui.click('#btn-complete-stage');
  await sr.heard(mark, toldIn('toast', 'أحسنت! +10 نقاط'), 'the stage toast');
  const tree = await treeWhen((t) => showing(t, '10 نقاط') && showing(t, '33%'));
  assert.ok(showing(tree, '10 نقاط'), 'the points badge reads «10 نقاط»');
  assert.ok(showing(tree, 'تقدم القسم'), '«تقدم القسم» is in the tree');
  assert.ok(showing(tree, '33%'), 'the percent beside it');
  const bar = find(tree, (n) => n.role === 'progress bar' && n.name === 'تقدم القسم');
  assert.ok(bar, `the section's progress bar, named by its label: ${JSON.stringify(nodesOf(tree, (n) => n.role === 'progress bar').map((b) => b.name))}`);
  assert.equal(Math.round(bar.value), 33);
  const finished = find(tree, (n) => n.role === 'push button' && wordsOf(n).includes(MONEY.stages[0].title));
  assert.ok(finished, 'the finished stage is a button');
  assert.equal(wordsOf(finished).split('✓').length - 1, 1, `the finished stage says ✓ once: ${wordsOf(finished)}`);
});

check('read-aloud: the play button keeps its name and tells its pressed state; the status line is heard', async () => {
  const { ui } = sr;
  await ui.click('#stages-list .stage-item[data-stage="1"]');
  await settled();
  let mark = await sr.mark();
  await ui.click('#btn-tts');
  const pressed = await sr.heard(mark, (e) => e.type === 'object:state-changed:pressed' && e.source?.id === 'btn-tts' && e.detail1 === 1,
    'the play button pressed');
  assert.equal(pressed.source.name, 'استمع للمحتوى');
  await sr.heard(mark, toldIn('tts-status', 'جارٍ قراءة نص المرحلة…'), 'reading has started');
  mark = await sr.mark();
  await ui.click('#btn-tts-stop');
  await sr.heard(mark, (e) => e.type === 'object:state-changed:pressed' && e.source?.id === 'btn-tts' && e.detail1 === 0,
    'the play button released');
  await sr.heard(mark, toldIn('tts-status', 'اضغط زر التشغيل لسماع نص المرحلة'), 'reading has stopped');
  const play = byId(await sr.tree(), 'btn-tts');
  assert.deepEqual([play.role, play.name, play.states.includes('pressed')], ['toggle button', 'استمع للمحتوى', false]);
});

check('the quiz: the question names the options, a wrong answer is told with the right one, the options say which is which', async () => {
  const { ui } = sr;
  const question = MONEY.questions[0];
  await ui.click('#btn-start-quiz');
  await ui.untilView('quiz');
  let tree = await treeWhen((t) => byId(t, 'quiz-body') && find(t, (n) => n.role === 'heading' && n.name === question.q));
  const heading = find(tree, (n) => n.role === 'heading' && n.name === question.q);
  assert.ok(heading, 'the question is a heading');
  const group = byId(tree, 'quiz-body');
  assert.ok(group, 'the options are in a group');
  assert.equal(group.name, question.q, 'the group is named by the question');
  const bar = find(tree, (n) => n.role === 'progress bar' && n.name === 'تقدم الاختبار');
  assert.ok(bar, 'the quiz bar is a progress bar');
  assert.equal(bar.value, 0);
  const wrong = question.options.findIndex((_, i) => i !== question.correct);
  const mark = await sr.mark();
  await ui.click(`#quiz-body .opt[data-opt="${wrong}"]`);
  const right = `الإجابة الصحيحة: ${LETTERS[question.correct]} ${question.options[question.correct]}`;
  await sr.heard(mark, toldIn('quiz-feedback', 'إجابة غير صحيحة'), 'the verdict');
  await sr.heard(mark, toldIn('quiz-feedback', right), 'the right answer in the feedback');
  tree = await treeWhen((t) => /اختيارك/.test(wordsOf(byId(t, 'quiz-body'))));
  const options = nodesOf(byId(tree, 'quiz-body'), (n) => n.role === 'push button' && question.options.some((o) => wordsOf(n).includes(o)));
  const said = (i) => wordsOf(options.find((n) => wordsOf(n).includes(question.options[i])) || {});
  assert.match(said(question.correct), /الإجابة الصحيحة/, 'the right option says so');
  assert.match(said(wrong), /اختيارك: إجابة غير صحيحة/, 'the chosen wrong option says so');
});

check('settings: the switches are named by their labels, and an update check is heard', async () => {
  const { ui } = sr;
  await ui.goTo('accessibility');
  const tree = await treeWhen((t) => byId(t, 'toggle-tts-auto'));
  const switches = [
    ['toggle-contrast', 'وضع التباين العالي'],
    ['toggle-tts', 'القراءة الصوتية'],
    ['toggle-tts-auto', 'قراءة تلقائية عند فتح الدرس'],
  ];
  assert.deepEqual(switches.map(([id]) => byId(tree, id)?.name), switches.map(([, name]) => name));
  // The update server answers slowly and with a failure: both lines, the
  // waiting one and the answer, are heard.
  const server = createServer((request, response) => {
    setTimeout(() => { response.writeHead(503); response.end(); }, 1500);
  });
  await new Promise((ok) => server.listen(UPDATE_PORT, '127.0.0.1', ok));
  try {
    const mark = await sr.mark();
    await ui.click('#btn-update-content');
    await sr.heard(mark, toldIn('update-status', 'جارٍ التحقق من وجود تحديث…'), 'the check under way');
    await waitFor('the check to end', async () => !(await sr.app.exec("return document.querySelector('#btn-update-content').disabled;")));
    const answer = await ui.textOf('#update-status');
    assert.match(answer, /^تعذّر/);
    await sr.heard(mark, toldIn('update-status', answer), 'the check failed');
  } finally {
    await new Promise((ok) => server.close(ok));
  }
});

check('the volunteer suggestion and the suggestion that is too long are heard', async () => {
  const { ui } = sr;
  await ui.goTo('volunteer');
  await settled();
  let mark = await sr.mark();
  await ui.click('#btn-suggest-vol');
  await sr.heard(mark, toldIn('vol-suggestion', 'اقتراح جاهز في الحقل أعلاه'), 'the suggestion line');
  await ui.goTo('suggestions');
  await settled();
  mark = await sr.mark();
  await ui.type('#suggestion-text', 'ن'.repeat(500));
  await sr.heard(mark, toldIn('suggestion-limit', 'الاقتراح أطول مما يمكن إرساله'), 'the length limit');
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
  await ui.goTo('accessibility');
  await settled();
  const dialog = await resetDialog();
  assert.equal(dialog.name, 'هل أنت متأكد؟');
  assert.ok(!dialog.name.includes('لوميد'), 'not the product name of the title bar');
  assert.equal(dialog.description, 'هل أنت متأكد؟ سيتم مسح ملفك ونقاطك ومبادراتك نهائياً.');
  const focused = await waitFor('the focused button', async () => {
    const [d] = await sr.dialogs();
    return d && find(d, (n) => n.role === 'push button' && n.states.includes('focused'));
  }, 10000, 250);
  assert.equal(focused.name, 'إلغاء');
  await pressKey('Escape');
  await dialogGone();
  assert.equal(await ui.activeView(), 'accessibility');
  assert.equal(await ui.textOf('#points-value'), '10');
});

check('the reset, accepted: its toast is heard and the badge reads 0 again', async () => {
  const { ui } = sr;
  const mark = await sr.mark();
  await resetDialog();
  await pressKey('Tab');
  await pressKey('Return');
  await dialogGone();
  await sr.heard(mark, toldIn('toast', 'تم مسح البيانات والبدء من جديد'), 'the reset toast');
  await ui.untilView('welcome');
  assert.ok(showing(await treeWhen((t) => showing(t, '0 نقطة')), '0 نقطة'), 'the points badge reads «0 نقطة»');
});
