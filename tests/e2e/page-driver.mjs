// What a learner does in the real window, through WebDriver: read texts, click,
// type, move between views and wait for views and toasts.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';

export const KEYS = { Enter: '\uE007', Escape: '\uE00C' };

export function pageDriver(app) {
  const activeView = () => app.exec("const v = document.querySelector('.view.active'); return v ? v.id.replace('view-', '') : null;");
  const textOf = (css) => app.exec('return document.querySelector(args[0]).textContent;', [css]);
  const valueOf = (css) => app.exec('return document.querySelector(args[0]).value;', [css]);

  // A real click through the driver, after bringing the element to the middle of the view
  // so that the fixed bottom bar cannot be in the way.
  async function click(css) {
    await app.exec("document.querySelector(args[0]).scrollIntoView({ block: 'center' });", [css]);
    await app.session.click(await app.session.findElement(css));
  }

  async function type(css, value) {
    const id = await app.session.findElement(css);
    await app.session.command('POST', `/element/${id}/value`, { text: value });
  }

  const untilView = (name) => waitFor(`the ${name} view`, async () => (await activeView()) === name);
  const untilToast = (test, what) => waitFor(what, async () => {
    const text = await textOf('#toast');
    return test(text) ? text : null;
  }, 20000);

  async function goTo(view) {
    if (view === 'suggestions') {
      await goTo('accessibility');
      await click('#view-accessibility [data-nav="suggestions"]');
    } else {
      await click(`#bottom-nav [data-nav="${view}"]`);
    }
    await untilView(view);
  }

  const stateFile = async () => JSON.parse(await readFile(join(app.dataDir, 'lumid-state.json'), 'utf8'));

  // One key (a WebDriver key code, such as KEYS.Enter) pressed and released.
  const pressKey = (key) => app.session.command('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });

  // Closes the given number of milestone cards with Enter, waiting for each to show;
  // their titles, in order.
  const celebrationOpen = () => app.exec("return document.querySelector('#celebration').open;");
  async function closeCelebrations(count = 1) {
    const titles = [];
    for (let i = 0; i < count; i++) {
      await waitFor('a milestone card', celebrationOpen);
      titles.push(await textOf('#celebration-title'));
      await pressKey(KEYS.Enter);
      if (i < count - 1) await waitFor('the next card', async () => (await textOf('#celebration-title')) !== titles[i]);
    }
    await waitFor('the cards closed', async () => !(await celebrationOpen()));
    return titles;
  }

  // The window at a new size, laid out and painted before anything is measured.
  async function resize(width, height) {
    await app.session.setWindowRect({ width, height });
    await waitFor(`a ${width}x${height} window`, async () => {
      const [w, h] = await app.exec('return [innerWidth, innerHeight];');
      return Math.abs(w - width) < 40 && Math.abs(h - height) < 80;
    }, 5000);
    await app.exec('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  }

  return {
    activeView, textOf, valueOf, click, type, untilView, untilToast, goTo, stateFile,
    pressKey, celebrationOpen, closeCelebrations, resize,
  };
}
