// Which copy of the state document wins at a start, and saves that must not be
// lost: a save the host refused or never confirmed, a host copy that is not a
// document, a page that goes away within the save's debounce, and the flush the
// host asks for before it closes the window (through a stand-in bridge; the e2e
// tests close the real window).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, openApp, activeView, stateWith, waitFor } from './harness.mjs';
import { recorders, fakeHost } from './core-helpers.mjs';

const PROFILE = { name: 'سارة', ageGroup: 'adult', createdAt: '2026-01-01T08:00:00.000Z' };
const AHEAD_KEY = 'lumid-state-ahead';
const REFUSED = { reject: 'البيانات أكبر من الحد المسموح (1 ميغابايت)' };

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await startServer();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// host: the stand-in's answers, the same at every load of the page (a host whose
// file does not change, as while it refuses every save). clock: timers stand still
// unless the test moves them.
async function start({ storage, host, clock = false } = {}) {
  const app = await openApp(browser, server, {
    storage,
    beforeLoad: async (page) => {
      if (clock) await page.clock.install();
      await page.addInitScript(recorders);
      if (host) await page.addInitScript(fakeHost, host);
    },
  });
  // The start-up's own save runs out first; then the clock stands still.
  if (clock) await app.page.clock.pauseAt(Date.now() + 1000);
  return app;
}

const browserCopy = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('lumid-state')));
const savesToHost = (page) => page.evaluate(() =>
  window.__calls.filter((c) => c.command === 'save_state').map((c) => JSON.parse(c.args.state)));

test('while the host refuses saves, the newer browser copy wins at the next start and goes back to the host', async () => {
  const hostCopy = JSON.stringify(stateWith({ profile: PROFILE, points: 10 }));
  const app = await start({ host: { load_state: { value: hostCopy }, save_state: REFUSED } });
  const { page } = app;
  assert.equal(await page.evaluate(() => state.points), 10);
  await page.evaluate(() => { state.points = 50; saveState(); });
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('lumid-state'))?.points === 50
    && window.__calls.some((c) => c.command === 'save_state' && JSON.parse(c.args.state).points === 50));

  await page.reload();
  await page.waitForSelector('.view.active');
  assert.equal(await page.evaluate(() => state.points), 50);
  assert.equal(await activeView(page), 'home');
  // The start offers the newer copy to the host again.
  await page.waitForFunction(() => window.__calls.some((c) => c.command === 'save_state'));
  assert.equal((await savesToHost(page))[0].points, 50);
  assert.notEqual(await page.evaluate((k) => localStorage.getItem(k), AHEAD_KEY), null);
  await app.close();
});

test('a save the host confirmed leaves the host copy winning', async () => {
  const hostCopy = JSON.stringify(stateWith({ profile: PROFILE, points: 10 }));
  const app = await start({ host: { load_state: { value: hostCopy }, save_state: { value: null } } });
  const { page } = app;
  await page.evaluate(() => { state.points = 30; saveState(); });
  await page.waitForFunction((k) => JSON.parse(localStorage.getItem('lumid-state'))?.points === 30
    && localStorage.getItem(k) === null, AHEAD_KEY);
  // This stand-in still answers the old copy: the host's copy is the one used.
  await page.reload();
  await page.waitForSelector('.view.active');
  assert.equal(await page.evaluate(() => state.points), 10);
  await app.close();
});

test('a host copy that is JSON but no document gives way to the browser copy, which is written back', async (t) => {
  for (const hostText of ['[1]', 'null', '7', '"نص"']) {
    await t.test(hostText, async () => {
      // No profile, so no visit is recorded: the only save is the write-back.
      const stored = stateWith({ points: 70, awarded: { 'stage:money:0': true } });
      const app = await start({
        storage: { 'lumid-state': JSON.stringify(stored) },
        host: { load_state: { value: hostText }, save_state: { value: null } },
      });
      const { page } = app;
      assert.equal(await page.evaluate(() => state.points), 70);
      await page.waitForFunction(() => window.__calls.some((c) => c.command === 'save_state'));
      assert.deepEqual(await savesToHost(page), [stored]);
      await app.close();
    });
  }
});

test('without a usable browser copy, a host copy that is no document starts from the default document', async () => {
  const app = await start({ host: { load_state: { value: '[1]' }, save_state: { value: null } } });
  assert.deepEqual(await app.page.evaluate(() => state), stateWith());
  assert.equal(await activeView(app.page), 'welcome');
  await app.close();
});

test('a page that goes away within the debounce saves the change at once', async () => {
  const app = await start({ storage: { 'lumid-state': JSON.stringify(stateWith({ profile: PROFILE, points: 5 })) }, clock: true });
  const { page } = app;
  // The clock stands still: the debounce never runs out by itself.
  await page.evaluate(() => { state.points = 77; saveState(); });
  assert.equal((await browserCopy(page)).points, 5);
  await page.goto(server.url('/__blank'));
  assert.equal((await browserCopy(page)).points, 77);
  await app.close();
});

test('the host\'s flush writes a pending change at once and resolves only after the host answered', async () => {
  const app = await start({
    storage: { 'lumid-state': JSON.stringify(stateWith({ profile: PROFILE, points: 5 })) },
    // The host answers a save only when the test lets it.
    host: { load_state: { value: null }, save_state: { value: null, late: true } },
    clock: true,
  });
  const { page } = app;
  // The start-up's own save (the browser copy offered to the host) is answered first.
  await page.evaluate(() => window.__answerLate());
  await page.evaluate(() => {
    window.__calls.length = 0;
    state.points = 88;
    saveState();
    window.__flushed = false;
    window.__LUMID_FLUSH__().then(() => { window.__flushed = true; });
  });
  // The write went out at once, without waiting for the debounce ...
  assert.deepEqual((await savesToHost(page)).map((saved) => saved.points), [88]);
  assert.equal((await browserCopy(page)).points, 88);
  // ... and the flush has not resolved while the host has not answered, several
  // turns of the page's task queue later (the page's clock stands still; a
  // message between two ports is a task it does not hold).
  for (let i = 0; i < 5; i++) {
    const flushed = await page.evaluate(() => new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(window.__flushed);
      channel.port2.postMessage(null);
    }));
    assert.equal(flushed, false, 'the flush resolved before the host answered');
  }
  assert.equal(await page.evaluate(() => window.__answerLate()), 1);
  // (Polled from here: the page's paused clock would hold page.waitForFunction.)
  await waitFor(() => page.evaluate(() => window.__flushed), { message: 'the flush to resolve once the host answered' });
  // Nothing pending: the flush resolves without another write; the debounce has
  // nothing left to write either.
  const second = page.evaluate(() => window.__LUMID_FLUSH__().then(() => 'resolved'));
  assert.equal(await second, 'resolved');
  await page.clock.runFor(1000);
  assert.equal((await savesToHost(page)).length, 1);
  await app.close();
});
