// The learner's path in the real program: the way on after each stage, the home
// screen's continue card, a reading that stops when another stage is chosen (with
// the spoken word marked from the voice's own word boundaries), and the milestone
// card closed with keys. Screenshots at the window's size and at its minimum size
// go to tests/artifacts/path-e2e/ to be looked at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor, REPO_DIR, IDENTIFIER } from './harness.mjs';
import { pageDriver, KEYS } from './page-driver.mjs';
import { stateWith } from '../state-document.mjs';

const SHOTS = join(REPO_DIR, 'tests', 'artifacts', 'path-e2e');
const SIZES = [[1100, 760], [720, 540]];
const MONEY = JSON.parse(await readFile(join(REPO_DIR, 'src', 'content', 'section-money.json'), 'utf8'));
const PROFILE = { name: 'سارة', ageGroup: 'child', createdAt: '2026-01-01T08:00:00.000Z' };

// The program started on a state file of its own, its speech going into a file.
async function startWith(t, fields) {
  const home = await mkdtemp(join(tmpdir(), 'lumid-path-e2e-'));
  const dataDir = join(home, '.local', 'share', IDENTIFIER);
  await mkdir(dataDir, { recursive: true });
  await writeFile(join(dataDir, 'lumid-state.json'), JSON.stringify(stateWith({ profile: PROFILE, ...fields })));
  const audioFile = join(home, 'speech.raw');
  const app = await startApp({ home, env: { LUMID_E2E_AUDIO_SINK: `filesink location=${audioFile} sync=true` } });
  t.after(async () => {
    await app.quit();
    if (!process.env.LUMID_E2E_KEEP) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  const ui = pageDriver(app);
  await ui.untilView('home');
  return { app, ui };
}

const focusedId = (app) => app.exec('return document.activeElement.id;');

// The screen as it stands (not scrolled to the top), at both sizes.
async function shoot(app, name) {
  const ui = pageDriver(app);
  await mkdir(SHOTS, { recursive: true });
  for (const [width, height] of SIZES) {
    await ui.resize(width, height);
    await app.exec('await new Promise((r) => setTimeout(r, 400));');
    await app.screenshot(join(SHOTS, `${name}-${width}x${height}.png`));
  }
  await ui.resize(SIZES[0][0], SIZES[0][1]);
}

// Whether the element's top edge lies inside the window, clear of the bottom bar.
const inView = (app, css) => app.exec(`const r = document.querySelector(args[0]).getBoundingClientRect();
  return r.top >= 0 && r.top < innerHeight - 100;`, [css]);

test('after each stage the next one is a focused button away, and after the last the quiz', async (t) => {
  const { app, ui } = await startWith(t, { lastSection: 'money', completedStages: { 'money:0': true } });
  // The continue card leads to the first stage not yet completed.
  assert.equal(await ui.textOf('#continue-section'), 'إدارة المال');
  assert.equal(await ui.textOf('#continue-step'), `المرحلة 2: ${MONEY.stages[1].title}`);
  await shoot(app, '1-home-continue');
  await ui.click('#continue-card');
  await ui.untilView('section');
  await waitFor('stage 2 shown', async () => (await app.exec('return currentStage;')) === 1);
  await waitFor('the stage title in view', () => inView(app, '#stage-content h2'), 5000);

  await ui.click('#btn-complete-stage');
  assert.equal(await ui.textOf('#btn-next-step'), 'المرحلة التالية');
  assert.equal(await focusedId(app), 'btn-next-step');
  await shoot(app, '2-section-next-step');
  // Enter on the focused button: the third stage, its title in view.
  await ui.pressKey(KEYS.Enter);
  await waitFor('stage 3 shown', async () => (await app.exec('return currentStage;')) === 2);
  assert.equal(await ui.textOf('#stage-content h2'), MONEY.stages[2].title);
  await waitFor('the stage title in view', () => inView(app, '#stage-content h2'), 5000);

  await ui.click('#btn-complete-stage');
  assert.equal(await ui.textOf('#btn-next-step'), 'ابدأ الاختبار');
  assert.equal(await focusedId(app), 'btn-next-step');
  await ui.pressKey(KEYS.Enter);
  await ui.untilView('quiz');
  // Escape leaves the quiz for its section, as its exit button does.
  await ui.pressKey(KEYS.Escape);
  await ui.untilView('section');
  await ui.pressKey(KEYS.Escape);
  await ui.untilView('home');
  // All stages done: the card now leads to the quiz, and the section's card says it waits.
  assert.equal(await ui.textOf('#continue-step'), 'اختبار القسم');
  assert.equal(await ui.textOf('.section-card[data-section="money"] .quiz-line'), 'الاختبار: لم تختبر نفسك بعد');
  await waitFor('the last section saved', async () => (await ui.stateFile()).lastSection === 'money', 5000);
});

test('choosing another stage stops the reading, whose spoken word was marked in the text', async (t) => {
  const { app, ui } = await startWith(t, {});
  await ui.click('#sections-grid .section-card[data-section="money"]');
  await ui.untilView('section');
  await ui.click('#btn-tts');
  // The voice reports its words: the one being spoken is marked in the paragraph.
  const marked = await waitFor('a marked word', () => app.exec(
    "const m = document.querySelector('#stage-content .stage-text mark.tts-word'); return m ? m.textContent : null;"), 30000);
  assert.ok(MONEY.stages[0].paragraphs.join(' ').includes(marked), marked);
  assert.equal(await ui.textOf('#tts-status'), 'جارٍ قراءة نص المرحلة…');
  await shoot(app, '3-section-reading');

  // The pause holds the reading: the play button, its name unchanged, is no longer pressed.
  await ui.click('#btn-tts');
  assert.equal(await ui.textOf('#tts-status'), 'القراءة متوقفة مؤقتاً — اضغط زر التشغيل للمتابعة');
  assert.deepEqual(await app.exec("const b = document.querySelector('#btn-tts'); return [b.getAttribute('aria-label'), b.getAttribute('aria-pressed')];"),
    ['استمع للمحتوى', 'false']);
  await ui.click('#btn-tts');
  assert.equal(await ui.textOf('#tts-status'), 'جارٍ قراءة نص المرحلة…');

  // Chosen from the keyboard: the reading keeps bringing its word into view, and
  // a click at a place on the screen could land after the list has moved.
  await app.exec("document.querySelector('#stages-list .stage-item[data-stage=\"1\"]').focus();");
  await ui.pressKey(KEYS.Enter);
  await waitFor('the second stage shown', () => app.exec('return currentStage === 1;'), 5000);
  assert.equal(await app.exec('return ttsOn;'), false);
  assert.equal(await ui.textOf('#tts-status'), 'اضغط زر التشغيل لسماع نص المرحلة');
  assert.equal(await app.exec("return document.querySelectorAll('mark.tts-word').length;"), 0);
  await waitFor('the engine silent', async () => !(await app.exec('return speechSynthesis.speaking;')), 10000);
});

test('a new level brings its card: named, focused inside, closed by Enter or Escape', async (t) => {
  const { app, ui } = await startWith(t, { points: 190 });
  await ui.click('#sections-grid .section-card[data-section="money"]');
  await ui.untilView('section');
  await ui.click('#btn-complete-stage');
  await waitFor('the celebration card', () => app.exec("return document.querySelector('#celebration').open;"), 5000);
  const card = await app.exec(`const d = document.querySelector('#celebration');
    return { name: document.getElementById(d.getAttribute('aria-labelledby')).textContent,
      text: document.querySelector('#celebration-text').textContent, focus: document.activeElement.id };`);
  assert.deepEqual(card, { name: 'مستوى جديد!', text: 'وصلت إلى المستوى 2 · مجتهد — أحسنت، واصل رحلتك!', focus: 'btn-celebration-ok' });
  await shoot(app, '4-celebration-level');
  await ui.pressKey(KEYS.Enter);
  await waitFor('the card closed', async () => !(await app.exec("return document.querySelector('#celebration').open;")), 5000);
  assert.equal(await focusedId(app), 'btn-next-step', 'the focus goes back to the way on');
  assert.equal(await ui.activeView(), 'section');

  // Escape closes a card too, and only the card: the section stays.
  await app.exec("celebrate('level', 'مستوى جديد!', 'نص');");
  await waitFor('the card again', () => app.exec("return document.querySelector('#celebration').open;"), 5000);
  await ui.pressKey(KEYS.Escape);
  await waitFor('the card closed', async () => !(await app.exec("return document.querySelector('#celebration').open;")), 5000);
  assert.equal(await ui.activeView(), 'section');
});
