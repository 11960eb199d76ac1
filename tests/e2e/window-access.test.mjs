// In the real window: the desktop's own wish for less motion reaches the page,
// the quiz marks, the saved image's path in its toast, the toast's place at the
// smallest window, and the high-contrast screens. Pictures of each go to
// tests/artifacts/window-access-e2e/ to be looked at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor, REPO_DIR, IDENTIFIER } from './harness.mjs';
import { pageDriver } from './page-driver.mjs';
import { stateWith } from '../state-document.mjs';

const SHOTS = join(REPO_DIR, 'tests', 'artifacts', 'window-access-e2e');
const MONEY = JSON.parse(await readFile(join(REPO_DIR, 'src', 'content', 'section-money.json'), 'utf8'));

const learner = (fields = {}) => stateWith({
  profile: { name: 'سارة أحمد', ageGroup: 'teen', createdAt: '2026-01-01T08:00:00.000Z' },
  ...fields,
});

// The program in a fresh home holding the state file and, when asked, the
// GTK setting by which the desktop turns animations off.
async function start(t, state, { noAnimations = false } = {}) {
  const home = await mkdtemp(join(tmpdir(), 'lumid-access-e2e-'));
  const dataDir = join(home, '.local', 'share', IDENTIFIER);
  await mkdir(dataDir, { recursive: true });
  await writeFile(join(dataDir, 'lumid-state.json'), JSON.stringify(state));
  if (noAnimations) {
    await mkdir(join(home, '.config', 'gtk-3.0'), { recursive: true });
    await writeFile(join(home, '.config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=0\n');
  }
  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    if (!process.env.LUMID_E2E_KEEP) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  return app;
}

async function resize(app, width, height) {
  await app.session.setWindowRect({ width, height });
  await waitFor(`a ${width}x${height} window`, async () => {
    const [w, h] = await app.exec('return [innerWidth, innerHeight];');
    return Math.abs(w - width) < 40 && Math.abs(h - height) < 80;
  }, 5000);
}

// Everything that would move: a change of view, a toast, a switch, the listen bars.
const RUNNING_ANIMATIONS = `
  showView('accessibility');
  document.getElementById('toggle-tts-auto').click();
  document.getElementById('toggle-tts-auto').click();
  toast('تجربة');
  openSection('money');
  document.getElementById('tts-bars').classList.remove('paused');
  const running = document.getAnimations().map((a) => a.animationName || a.transitionProperty);
  document.getElementById('tts-bars').classList.add('paused');
  return running;`;

test('the desktop\'s "no animations" setting reaches the page as reduced motion, and nothing moves', async (t) => {
  const still = await start(t, learner(), { noAnimations: true });
  await pageDriver(still).untilView('home');
  assert.equal(await still.exec("return matchMedia('(prefers-reduced-motion: reduce)').matches;"), true);
  assert.deepEqual(await still.exec(RUNNING_ANIMATIONS), []);

  // The same steps with the desktop's default do animate: the check above can fail.
  const moving = await start(t, learner());
  await pageDriver(moving).untilView('home');
  assert.equal(await moving.exec("return matchMedia('(prefers-reduced-motion: reduce)').matches;"), false);
  const running = await moving.exec(RUNNING_ANIMATIONS);
  assert.ok(running.includes('view-in') && running.includes('bar-wave'), `running: ${running}`);
});

test('quiz marks, the saved path and the toast\'s place in the window, and the high-contrast screens', async (t) => {
  await mkdir(SHOTS, { recursive: true });
  const app = await start(t, learner({ points: 820, certificate: { issued: true, issuedAt: '2026-03-01T10:00:00.000Z' } }));
  const ui = pageDriver(app);
  await ui.untilView('home');

  // A wrong answer: a cross on the choice, a tick on the right answer.
  await ui.click('.section-card[data-section="money"]');
  await ui.click('#btn-start-quiz');
  const right = MONEY.questions[0].correct;
  await ui.click(`#quiz-body .opt[data-opt="${(right + 1) % 4}"]`);
  assert.deepEqual(await app.exec(`return [...document.querySelectorAll('#quiz-body .opt')]
    .map((o) => o.querySelector('.mark use')?.getAttribute('href') ?? null);`),
    [0, 1, 2, 3].map((i) => (i === right ? '#i-check' : i === (right + 1) % 4 ? '#i-cross' : null)));
  await app.screenshot(join(SHOTS, 'quiz-marks.png'));

  // The saved image: the real host's path, left to right inside the Arabic sentence.
  await resize(app, 720, 540);
  await ui.goTo('certificate');
  await app.exec(`const row = document.getElementById('cert-actions').getBoundingClientRect();
    window.scrollBy(0, row.bottom - (innerHeight - 110));`);
  await ui.click('#btn-cert-image');
  const text = await ui.untilToast((s) => s.startsWith('تم حفظ الصورة في: '), 'the saved-image toast');
  const path = join(app.downloadDir, 'شهادة-لوميد.png');
  assert.equal(text, `تم حفظ الصورة في: \u2066${path}\u2069`);
  await app.exec('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  const placed = await app.exec(`const node = document.querySelector('#toast > div').firstChild;
    const x = (piece) => {
      const range = document.createRange();
      const start = node.data.indexOf(piece);
      range.setStart(node, start);
      range.setEnd(node, start + piece.length);
      const r = range.getBoundingClientRect();
      return (r.left + r.right) / 2;
    };
    const box = document.getElementById('toast').getBoundingClientRect();
    const covered = ['#btn-cert-pdf', '#btn-cert-image', '#btn-cert-share'].filter((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return box.left < r.right && r.left < box.right && box.top < r.bottom && r.top < box.bottom;
    });
    return { order: ['Downloads', 'شهادة', '.png', 'تم حفظ'].map(x), covered };`);
  assert.ok(placed.order.every((v, i, all) => i === 0 || all[i - 1] < v), `left to right: ${placed.order}`);
  assert.deepEqual(placed.covered, []);
  await app.screenShot(join(SHOTS, 'certificate-toast-720x540.png'));

  // High contrast: the settings with a switch on and one off, then the welcome panel.
  await resize(app, 1100, 760);
  await ui.goTo('accessibility');
  await ui.click('#toggle-contrast');
  await app.exec("document.getElementById('toggle-contrast').scrollIntoView({ block: 'start' }); window.scrollBy(0, -120);");
  await app.screenshot(join(SHOTS, 'settings-high-contrast.png'));
  await app.exec("showView('welcome');");
  await app.screenshot(join(SHOTS, 'welcome-high-contrast.png'));
  await app.exec("startQuiz('money'); answerQuiz(" + ((right + 1) % 4) + ');');
  await app.screenshot(join(SHOTS, 'quiz-marks-high-contrast.png'));
});
