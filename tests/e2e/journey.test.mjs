// A new learner's journey in the real program: profile, a stage, a quiz and an
// initiative; after a restart the home screen shows the same progress, read back
// from the state file. Screenshots of every screen at the window's size and at its
// minimum size go to tests/artifacts/journey-e2e/ to be looked at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startApp, waitFor, REPO_DIR } from './harness.mjs';
import { pageDriver } from './page-driver.mjs';

const SHOTS = join(REPO_DIR, 'tests', 'artifacts', 'journey-e2e');
const SIZES = [[1100, 760], [720, 540]];
const MONEY = JSON.parse(await readFile(join(REPO_DIR, 'src', 'content', 'section-money.json'), 'utf8'));

function driver(app) {
  const ui = pageDriver(app);

  async function resize(width, height) {
    await ui.resize(width, height);
    await new Promise((r) => setTimeout(r, 600));
  }

  // The screen from its top, at each size; the window returns to its normal size.
  async function shoot(name) {
    for (const [width, height] of SIZES) {
      await resize(width, height);
      await app.exec('window.scrollTo(0, 0);');
      await new Promise((r) => setTimeout(r, 200));
      await app.screenshot(join(SHOTS, `${name}-${width}x${height}.png`));
    }
    await resize(SIZES[0][0], SIZES[0][1]);
  }

  return { ...ui, resize, shoot };
}

test('a new learner\'s progress survives a restart, read from the state file', async (t) => {
  await mkdir(SHOTS, { recursive: true });
  const app = await startApp();
  t.after(() => app.quit());
  const ui = driver(app);

  await ui.untilView('welcome');
  await ui.shoot('1-welcome');

  await ui.click('#btn-create-profile');
  await ui.untilView('profile');
  await ui.type('#profile-name', 'سارة أحمد');
  await ui.click('.choice-card[data-age="teen"]');
  await ui.shoot('2-profile');
  await ui.click('#btn-start-journey');
  await ui.untilView('home');
  assert.equal(await ui.textOf('#hello-name'), 'سارة أحمد');
  await ui.shoot('3-home-new');

  // One stage of the money section.
  await ui.click('.section-card[data-section="money"]');
  await ui.untilView('section');
  await ui.click('#btn-complete-stage');
  assert.equal(await ui.textOf('#section-pct'), '33%');
  await ui.shoot('4-section');

  // Its quiz, four right answers of five.
  await ui.click('#btn-start-quiz');
  await ui.untilView('quiz');
  for (let i = 0; i < MONEY.questions.length; i++) {
    const q = MONEY.questions[i];
    const choice = i === 1 ? (q.correct + 1) % q.options.length : q.correct;
    await ui.click(`#quiz-body .opt[data-opt="${choice}"]`);
    if (i === 1) await ui.shoot('5-quiz-answered');
    await ui.click('#btn-next-q');
  }
  assert.equal(await ui.textOf('#quiz-body .score-pop'), '+160 نقطة');
  await ui.shoot('6-quiz-result');

  // An initiative, reached from the result card.
  await ui.click('#btn-to-vol');
  await ui.untilView('volunteer');
  await ui.type('#vol-text', 'تنظيف حديقة الحي مع الأصدقاء');
  await ui.click('#btn-save-vol');
  assert.equal(await ui.textOf('#vol-count'), 'مبادرة واحدة');
  // 270 points reach level 2: its card is closed with Enter.
  assert.deepEqual(await ui.closeCelebrations(), ['مستوى جديد!']);
  await ui.click('#btn-suggest-vol');
  await ui.shoot('7-volunteer');
  assert.equal(await ui.textOf('#points-value'), '270');

  // The host's state file holds the progress once the debounced save has run.
  const stateFile = join(app.dataDir, 'lumid-state.json');
  const saved = await waitFor('the state file', async () => {
    const doc = JSON.parse(await readFile(stateFile, 'utf8'));
    return doc.points === 270 && doc.volunteers.length === 1 ? doc : null;
  });
  assert.equal(saved.profile.name, 'سارة أحمد');
  assert.deepEqual(saved.completedStages, { 'money:0': true });
  assert.equal(Object.keys(saved.quizResults).length, 5);

  // Only the host's copy remains: the page's browser copy is removed before the restart.
  await app.exec("localStorage.removeItem('lumid-state');");
  await app.restart();
  await ui.untilView('home');
  assert.equal(await ui.textOf('#points-value'), '270');
  assert.equal(await ui.textOf('#hello-name'), 'سارة أحمد');
  assert.equal(await ui.textOf('.section-card[data-section="money"] .pct'), '1/3 مراحل · 33%');
  assert.equal(await ui.textOf('#level-name'), 'المستوى 2 · مجتهد');
  assert.equal(await ui.textOf('#cert-progress-text'), 'تقدمك نحو الشهادة: 34% (270 من 800 نقطة)');
  await ui.shoot('8-home-after-restart');

  // The restart recorded a second visit in the file.
  const reread = await waitFor('the visit of the restart', async () => {
    const doc = JSON.parse(await readFile(stateFile, 'utf8'));
    return doc.usageLog.length === 2 ? doc : null;
  });
  assert.equal(reread.points, 270);
});

test('at the smallest window the focused next button of the quiz is not under the bottom bar', async (t) => {
  await mkdir(SHOTS, { recursive: true });
  const app = await startApp();
  t.after(() => app.quit());
  const ui = driver(app);
  await ui.untilView('welcome');
  await ui.click('#btn-create-profile');
  await ui.type('#profile-name', 'منى');
  await ui.click('.choice-card[data-age="adult"]');
  await ui.click('#btn-start-journey');
  await ui.untilView('home');
  await ui.resize(720, 540);
  await ui.click('.section-card[data-section="money"]');
  await ui.click('#btn-start-quiz');
  const covered = [];
  for (let i = 0; i < MONEY.questions.length; i++) {
    // The last option, the one nearest to the bar.
    await ui.click(`#quiz-body .opt[data-opt="${MONEY.questions[i].options.length - 1}"]`);
    await app.exec('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
    const place = await app.exec(`const b = document.getElementById('btn-next-q').getBoundingClientRect();
      return { focused: document.activeElement.id, bottom: b.bottom, barTop: document.getElementById('bottom-nav').getBoundingClientRect().top };`);
    assert.equal(place.focused, 'btn-next-q');
    if (place.bottom > place.barTop) covered.push({ question: i + 1, ...place });
    if (covered.length === 1 && covered[0].question === i + 1) await app.screenshot(join(SHOTS, 'focus-under-bar-720x540.png'));
    await ui.click('#btn-next-q');
  }
  assert.deepEqual(covered, [], 'the focused button is hidden behind the fixed bottom bar');
});
