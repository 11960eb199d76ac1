#!/usr/bin/env node
// Renews the README's pictures: screenshots of the main screens, taken from the
// real program's window under Xvfb through the end-to-end harness.
//
//   cmake --build build --target lumid-e2e
//   node tools/screenshots.mjs              (LUMID_E2E_BINARY=build/lumid-e2e by default)
//
// Writes docs/screenshots/<screen>.png at the window's size (1100 x 760). The
// learner is a made-up one with some progress, so that the screens show it; the
// learner goes through the screens by clicks, as anyone would.
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startApp, waitFor, sleep, REPO_DIR } from '../tests/e2e/harness.mjs';

const OUT_DIR = join(REPO_DIR, 'docs', 'screenshots');
const MONEY = JSON.parse(await readFile(join(REPO_DIR, 'src', 'content', 'section-money.json'), 'utf8'));

// Completed stages and correctly answered questions, with their awards.
const PROGRESS = { stages: ['reading:0', 'reading:1', 'reading:2', 'money:0', 'money:1', 'health:0'], questions: ['reading:0', 'reading:1', 'reading:2', 'reading:4'] };

async function main() {
  await mkdir(OUT_DIR, { recursive: true });
  const app = await startApp();
  try {
    const activeView = () => app.exec("const v = document.querySelector('.view.active'); return v ? v.id.replace('view-', '') : null;");
    const untilView = (name) => waitFor(`the ${name} view`, async () => (await activeView()) === name);
    const click = async (css) => {
      await app.exec("document.querySelector(args[0]).scrollIntoView({ block: 'center' });", [css]);
      await app.session.click(await app.session.findElement(css));
      // The pointer leaves the page's scroll bar area, so that no scroll indicator shows.
      await app.session.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', actions: [{ type: 'pointerMove', x: 550, y: 5, origin: 'viewport' }] }] });
    };
    // The screen from its top (or where it stands), once the web view has painted it.
    const shoot = async (name, { fromTop = true } = {}) => {
      if (fromTop) await app.exec('window.scrollTo(0, 0);');
      await waitFor('the font', () => app.exec("return document.fonts.status === 'loaded';"));
      // Long enough for the overlay scroll bar of a scrolled page to fade.
      await sleep(1500);
      const file = join(OUT_DIR, `${name}.png`);
      await app.screenshot(file);
      console.log(`wrote ${file}`);
    };

    await untilView('welcome');
    await shoot('welcome');

    // The learner and their progress, saved as the page saves it, then a fresh start.
    await app.exec(`
      const [progress] = args;
      state.profile = { name: 'سارة', ageGroup: 'teen', createdAt: new Date().toISOString() };
      state.lastSection = 'money';
      state.quizBest = { reading: 4 };
      for (const key of progress.stages) { state.completedStages[key] = true; state.awarded['stage:' + key] = true; state.points += LUMID_CONFIG.points.stageComplete; }
      for (const key of progress.questions) { state.quizResults[key] = { correct: true, points: LUMID_CONFIG.points.quizCorrect, at: new Date().toISOString() }; state.awarded['quiz:' + key] = true; state.points += LUMID_CONFIG.points.quizCorrect; }
      const now = new Date();
      for (let day = 6; day >= 0; day--) {
        for (const hour of [9, 14, 20].slice(0, 1 + (day % 3))) {
          const at = new Date(now.getFullYear(), now.getMonth(), now.getDate() - day, hour);
          state.usageLog.push({ at: at.toISOString(), ageGroup: 'teen', period: periodOfDay(at) });
        }
      }
      saveState();
      await new Promise((r) => setTimeout(r, 400));`, [PROGRESS]);
    await app.restart();
    await untilView('home');
    await shoot('home');

    await click('#view-home [data-section="money"]');
    await untilView('section');
    await shoot('section');

    // The last stage completed: the way on is the quiz.
    await click('#stages-list .stage-item[data-stage="2"]');
    await click('#btn-complete-stage');
    await app.exec("document.querySelector('#btn-next-step').scrollIntoView({ block: 'end' }); window.scrollBy(0, 120);");
    await shoot('section-next-step', { fromTop: false });

    await click('#btn-next-step');
    await untilView('quiz');
    await shoot('quiz');

    // Two questions missed; the finished section (and the new level) bring their cards.
    for (let i = 0; i < MONEY.questions.length; i++) {
      const q = MONEY.questions[i];
      await click(`#quiz-body .opt[data-opt="${i === 1 || i === 3 ? (q.correct + 1) % q.options.length : q.correct}"]`);
      await click('#btn-next-q');
    }
    await waitFor('a celebration card', () => app.exec("return document.querySelector('#celebration').open;"));
    await shoot('celebration', { fromTop: false });
    while (await app.exec("return document.querySelector('#celebration').open;")) {
      await app.exec("document.querySelector('#btn-celebration-ok').click();");
    }
    await app.exec("document.querySelector('#quiz-body .missed-list').scrollIntoView({ block: 'start' });");
    await shoot('quiz-result', { fromTop: false });

    await click('#bottom-nav [data-nav="volunteer"]');
    await untilView('volunteer');
    await shoot('volunteer');

    await click('#bottom-nav [data-nav="compare"]');
    await untilView('compare');
    await shoot('compare');

    await click('#bottom-nav [data-nav="accessibility"]');
    await untilView('accessibility');
    await shoot('settings');
  } finally {
    await app.quit();
  }
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
