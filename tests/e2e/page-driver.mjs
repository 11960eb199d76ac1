// What a learner does in the real window, through WebDriver: read texts, click,
// type, move between views and wait for views and toasts.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';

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

  return { activeView, textOf, valueOf, click, type, untilView, untilToast, goTo, stateFile };
}
