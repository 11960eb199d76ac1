// A learner without a mouse, in the real program: Tab, Shift+Tab, Enter, Space
// and Escape only. Keys for the page go through WebDriver's key actions; the
// reset confirmation is the program's own GTK dialog, outside the page, so its
// keys are real X key events (xdotool, through the XTEST extension of Xvfb) to
// the focused dialog window. The script reads the focus and the state only to
// check them. Screenshots of the dialog go to tests/artifacts/keyboard-e2e/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startApp, waitFor, run, REPO_DIR } from './harness.mjs';
import { pageDriver } from './page-driver.mjs';

const SHOTS = join(REPO_DIR, 'tests', 'artifacts', 'keyboard-e2e');
const MONEY = JSON.parse(await readFile(join(REPO_DIR, 'src', 'content', 'section-money.json'), 'utf8'));
const PRODUCT_NAME = 'لوميد · رحلة المهارات';
const KEY = { Tab: '\uE004', Enter: '\uE007', Space: '\uE00D', Escape: '\uE00C', Shift: '\uE008' };

function keyboard(app) {
  // One WebDriver key action sequence: each entry a key name (pressed and
  // released) or a text typed character by character.
  function actions(items) {
    const steps = [];
    for (const item of items) {
      if (item === 'Shift+Tab') {
        steps.push({ type: 'keyDown', value: KEY.Shift }, { type: 'keyDown', value: KEY.Tab },
          { type: 'keyUp', value: KEY.Tab }, { type: 'keyUp', value: KEY.Shift });
      } else {
        for (const ch of KEY[item] ? [KEY[item]] : [...item]) steps.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
      }
    }
    return app.session.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: steps }] });
  }
  const press = (...items) => actions(items);
  const focused = () => app.exec(`const el = document.activeElement;
    return { tag: el.tagName, id: el.id, text: el.textContent.trim(), stage: el.dataset.stage ?? null,
      opt: el.dataset.opt ?? null, nav: el.dataset.nav ?? null, age: el.dataset.age ?? null, section: el.dataset.section ?? null };`);
  // Presses Tab (or Shift+Tab) until the focused element matches the selector.
  async function tabTo(selector, key = 'Tab', most = 30) {
    for (let i = 0; i < most; i++) {
      if (await app.exec('return document.activeElement.matches(args[0]);', [selector])) return i;
      await press(key);
    }
    throw new Error(`${most} presses of ${key} never reached ${selector}; focus on ${JSON.stringify(await focused())}`);
  }
  return { press, focused, tabTo };
}

// The program's dialog: the visible window of the program that is transient for another.
async function dialogWindow(app) {
  return waitFor('the confirmation dialog', async () => {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--class', 'lumid'], { env: { ...process.env, DISPLAY: app.display } })
      .catch(() => ({ stdout: '' }));
    for (const id of stdout.split('\n').filter(Boolean)) {
      const { stdout: hints } = await run('xprop', ['-display', app.display, '-id', id, 'WM_TRANSIENT_FOR', '_NET_WM_NAME']);
      if (/WM_TRANSIENT_FOR\(WINDOW\): window id/.test(hints)) return { id, hints };
    }
    return null;
  }, 15000, 200);
}

const gone = (app, id) => waitFor('the dialog to close', async () => {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--class', 'lumid'], { env: { ...process.env, DISPLAY: app.display } })
    .catch(() => ({ stdout: '' }));
  return !stdout.split('\n').includes(id);
}, 15000, 200);

// Real key presses to the dialog window, which is given the input focus first.
async function dialogKeys(app, id, ...keys) {
  const env = { ...process.env, DISPLAY: app.display };
  await run('xdotool', ['windowfocus', '--sync', id], { env });
  for (const key of keys) await run('xdotool', ['key', '--delay', '80', key], { env });
}

test('a keyboard-only journey: profile, a stage, a quiz, and the reset dialog declined and accepted', async (t) => {
  await mkdir(SHOTS, { recursive: true });
  const app = await startApp();
  t.after(() => app.quit());
  const ui = pageDriver(app);
  const kb = keyboard(app);
  await ui.untilView('welcome');

  // Welcome and profile.
  await kb.tabTo('#btn-create-profile');
  await kb.press('Enter');
  await ui.untilView('profile');
  // The form starts in the name field.
  assert.equal((await kb.focused()).id, 'profile-name');
  await kb.press('سارة');
  await kb.press('Tab');
  assert.equal((await kb.focused()).age, 'child');
  await kb.press('Tab', 'Tab', 'Shift+Tab');
  assert.equal((await kb.focused()).age, 'teen');
  await kb.press('Space');
  await kb.tabTo('#btn-start-journey');
  await kb.press('Enter');
  await ui.untilView('home');
  assert.equal(await ui.textOf('#hello-name'), 'سارة');

  // A section, opened and read with the keyboard; the chosen stage keeps the focus.
  await kb.tabTo('.section-card[data-section="money"]');
  await kb.press('Enter');
  await ui.untilView('section');
  await kb.tabTo('#stages-list .stage-item[data-stage="1"]');
  await kb.press('Enter');
  assert.deepEqual([(await kb.focused()).stage, await app.exec('return currentStage;')], ['1', 1]);
  await kb.tabTo('#btn-complete-stage');
  await kb.press('Enter');
  assert.equal(await ui.textOf('#section-pct'), '33%');
  // Completing it hands the focus to the way on, not to the page.
  assert.deepEqual([(await kb.focused()).id, (await kb.focused()).text], ['btn-next-step', 'المرحلة التالية']);

  // The quiz: each answer with Space, on with Enter; the next question's first option takes the focus.
  await kb.tabTo('#btn-start-quiz');
  await kb.press('Enter');
  await ui.untilView('quiz');
  for (let i = 0; i < MONEY.questions.length; i++) {
    if (i > 0) assert.deepEqual([(await kb.focused()).opt], ['0'], `question ${i + 1} starts on its first option`);
    else await kb.tabTo('#quiz-body .opt[data-opt="0"]');
    await kb.tabTo(`#quiz-body .opt[data-opt="${MONEY.questions[i].correct}"]`);
    await kb.press('Space');
    assert.equal((await kb.focused()).id, 'btn-next-q');
    assert.equal(await app.exec('return document.querySelectorAll("#quiz-body .opt .mark").length;'), 1);
    await kb.press('Enter');
  }
  assert.equal(await ui.textOf('#quiz-body .score-pop'), '+200 نقطة');
  // 210 points: level 2's card takes the focus; Enter closes it and the focus
  // goes back to the result's heading.
  await waitFor('the level card', async () => (await kb.focused()).id === 'btn-celebration-ok');
  assert.equal(await ui.textOf('#celebration-title'), 'مستوى جديد!');
  await kb.press('Enter');
  await waitFor('the card closed', async () => !(await app.exec("return document.querySelector('#celebration').open;")));
  assert.equal((await kb.focused()).tag, 'H2');
  assert.equal(await ui.textOf('#points-value'), '210');

  // Settings through the bottom bar, which marks the current page.
  await kb.tabTo('#bottom-nav [data-nav="accessibility"]');
  await kb.press('Enter');
  await ui.untilView('accessibility');
  assert.equal(await app.exec('return document.querySelector(\'#bottom-nav [aria-current="page"]\').dataset.nav;'), 'accessibility');
  await kb.tabTo('#btn-reset-data');
  await waitFor('the progress in the state file', async () => (await ui.stateFile()).points === 210);

  // The reset asks in the program's own dialog; Escape, and Enter on the
  // default button, both decline. The WebDriver key action ends only once the
  // page's confirm() has its answer, so it is awaited after the dialog's keys.
  const declines = [['Escape', 'escape'], ['Return', 'enter']];
  for (const [key, name] of declines) {
    const pressed = kb.press('Enter');
    const dialog = await dialogWindow(app);
    assert.match(dialog.hints, new RegExp(`_NET_WM_NAME\\(UTF8_STRING\\) = "${PRODUCT_NAME}"`));
    await new Promise((r) => setTimeout(r, 300)); // the dialog's first frame, for the picture
    await app.screenShot(join(SHOTS, `reset-dialog-before-${name}.png`));
    await dialogKeys(app, dialog.id, key);
    await gone(app, dialog.id);
    await pressed;
    assert.equal(await ui.activeView(), 'accessibility', `${name} declines`);
    assert.equal(await ui.textOf('#points-value'), '210');
  }
  assert.equal((await ui.stateFile()).points, 210);

  // Tab to the other button and Enter: the data is erased.
  await kb.tabTo('#btn-reset-data');
  const pressed = kb.press('Enter');
  const dialog = await dialogWindow(app);
  await dialogKeys(app, dialog.id, 'Tab', 'Return');
  await gone(app, dialog.id);
  await pressed;
  await ui.untilView('welcome');
  assert.equal(await ui.textOf('#points-value'), '0');
  await waitFor('the reset state file', async () => {
    const saved = await ui.stateFile();
    return saved.points === 0 && saved.profile === null;
  });
});
