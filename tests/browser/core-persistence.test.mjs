// Which copy of the state document wins at a start, and saves that must not be
// lost: the save counter inside each copy, a save the host refused, browser
// storage too full for the document, a host that cannot read its file, a host
// copy that is not a document, a page that goes away within the save's
// debounce, and the flush the host asks for before it closes the window. The
// host is a stand-in kept on the test's side (its state file outlives reloads of
// the page); the e2e tests run the real one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, openApp, activeView, stateWith, waitFor } from './harness.mjs';
import { recorders, fakeHost, toasts } from './core-helpers.mjs';

const PROFILE = { name: 'سارة', ageGroup: 'adult', createdAt: '2026-01-01T08:00:00.000Z' };
const OLD_AHEAD_KEY = 'lumid-state-ahead';
const REFUSED = 'البيانات أكبر من الحد المسموح (1 ميغابايت)';
const READ_ERROR = 'تعذّر قراءة البيانات المحفوظة: Permission denied (os error 13)';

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

// The host's state file on the test's side. `file` is its text (null: none);
// `refuse` makes saves fail; `readErrors` load calls fail before one succeeds
// (Infinity: all of them). Every accepted or refused save is kept in `saves`.
function hostFile(file = null) {
  return { file, refuse: false, readErrors: 0, loads: 0, saves: [] };
}

async function bindHost(page, host) {
  await page.exposeFunction('__hostCall', (command, args) => {
    if (command === 'load_state') {
      host.loads += 1;
      if (host.readErrors > 0) {
        host.readErrors -= 1;
        throw new Error(READ_ERROR);
      }
      return host.file;
    }
    if (command === 'save_state') {
      host.saves.push(JSON.parse(args.state));
      if (host.refuse) throw new Error(REFUSED);
      host.file = args.state;
      return null;
    }
    throw new Error('unknown command');
  });
  await page.addInitScript(() => {
    window.__LUMID_INVOKE__ = (command, args) => window.__hostCall(command, args);
  });
}

// host: a hostFile (kept across reloads) or the fixed answers of fakeHost.
// clock: timers stand still unless the test moves them.
async function start({ storage, host, answers, clock = false } = {}) {
  const app = await openApp(browser, server, {
    storage,
    beforeLoad: async (page) => {
      if (clock) await page.clock.install();
      await page.addInitScript(recorders);
      if (host) await bindHost(page, host);
      if (answers) await page.addInitScript(fakeHost, answers);
    },
  });
  // The start-up's own save runs out first; then the clock stands still.
  if (clock) await app.page.clock.pauseAt(Date.now() + 1000);
  return app;
}

async function restart(page) {
  await page.reload();
  await page.waitForSelector('.view.active');
}

const doc = (fields) => JSON.stringify(stateWith({ profile: PROFILE, ...fields }));
const browserCopy = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('lumid-state')));
const savesToHost = (page) => page.evaluate(() =>
  window.__calls.filter((c) => c.command === 'save_state').map((c) => JSON.parse(c.args.state)));
const hostCopy = (host) => JSON.parse(host.file);
const points = (page) => page.evaluate(() => state.points);

// Changes the points and waits until the write has been answered by the host.
async function changePoints(page, host, value) {
  const before = host.saves.length;
  await page.evaluate((v) => { state.points = v; saveState(); }, value);
  await waitFor(() => host.saves.length > before && host.saves.at(-1).points === value, { message: `the save of ${value} points` });
  await page.evaluate(() => lastWrite);
}

test('the copy with the higher save counter wins, the host\'s on a tie; only a strictly newer winner is written back', async (t) => {
  // [what, host copy, browser copy, points shown]
  const CASES = [
    ['host newer', doc({ points: 40, saveCount: 7 }), doc({ points: 90, saveCount: 6 }), 40],
    ['browser newer', doc({ points: 40, saveCount: 7 }), doc({ points: 90, saveCount: 8 }), 90],
    ['tie', doc({ points: 40, saveCount: 7 }), doc({ points: 90, saveCount: 7 }), 40],
    ['neither counted (an older version)', doc({ points: 40 }), doc({ points: 90 }), 40],
    ['a damaged counter counts as 0', doc({ points: 40, saveCount: 1 }), doc({ points: 90, saveCount: '9' }), 40],
    ['a fractional counter counts as 0', doc({ points: 40 }), doc({ points: 90, saveCount: 2.5 }), 40],
  ];
  for (const [what, hostText, browserText, shown] of CASES) {
    await t.test(what, async () => {
      const host = hostFile(hostText);
      const app = await start({ host, storage: { 'lumid-state': browserText, [OLD_AHEAD_KEY]: '3' }, clock: true });
      const { page } = app;
      assert.equal(await points(page), shown);
      assert.equal(await page.evaluate((k) => localStorage.getItem(k), OLD_AHEAD_KEY), null, 'the old mark stays');
      await page.clock.runFor(1000);
      await page.evaluate(() => lastWrite);
      const highest = Math.max(...[hostText, browserText].map((text) => {
        const count = JSON.parse(text).saveCount;
        return Number.isSafeInteger(count) ? count : 0;
      }));
      // The start-up's write (the visit record, with the write-back when there is one)
      // goes one counter above both copies and into both.
      assert.equal(hostCopy(host).saveCount, highest + 1);
      assert.equal((await browserCopy(page)).saveCount, highest + 1);
      assert.equal(hostCopy(host).points, shown);
      assert.equal((await browserCopy(page)).points, shown);
      assert.equal(host.saves.length, 1, 'one write for the visit and the write-back together');
      await app.close();
    });
  }
});

test('a copy that is strictly newer is written back before any visit is recorded', async (t) => {
  // No profile: the start records no visit, so the only save is a write-back.
  for (const [what, hostText, browserText, writeBack] of [
    ['host newer', JSON.stringify(stateWith({ points: 5, saveCount: 4 })), JSON.stringify(stateWith({ points: 1, saveCount: 2 })), true],
    ['browser newer', JSON.stringify(stateWith({ points: 5, saveCount: 4 })), JSON.stringify(stateWith({ points: 9, saveCount: 5 })), true],
    ['tie', JSON.stringify(stateWith({ points: 5, saveCount: 4 })), JSON.stringify(stateWith({ points: 9, saveCount: 4 })), false],
  ]) {
    await t.test(what, async () => {
      const host = hostFile(hostText);
      const app = await start({ host, storage: { 'lumid-state': browserText }, clock: true });
      await app.page.clock.runFor(1000);
      await app.page.evaluate(() => lastWrite);
      assert.equal(host.saves.length, writeBack ? 1 : 0);
      if (writeBack) assert.equal(hostCopy(host).saveCount, 6 - (what === 'host newer' ? 1 : 0));
      await app.close();
    });
  }
});

test('while the host refuses saves, the newer browser copy wins at the next start and goes back to the host', async () => {
  const host = hostFile(doc({ points: 10, saveCount: 3 }));
  const app = await start({ host });
  const { page } = app;
  assert.equal(await points(page), 10);
  host.refuse = true;
  await changePoints(page, host, 50);
  assert.equal(hostCopy(host).points, 10);
  assert.equal((await browserCopy(page)).points, 50);

  // The host takes saves again from the next start on.
  host.refuse = false;
  await restart(page);
  assert.equal(await points(page), 50);
  assert.equal(await activeView(page), 'home');
  await waitFor(() => host.file !== null && hostCopy(host).points === 50, { message: 'the newer copy back at the host' });
  await app.close();
});

test('a save the host confirmed wins over an older browser copy that came back after a power cut', async () => {
  const host = hostFile(doc({ points: 10, saveCount: 3 }));
  const app = await start({ host });
  const { page } = app;
  await changePoints(page, host, 30);
  // Browser storage comes back holding an older document (it reaches the disk later).
  await page.evaluate((text) => localStorage.setItem('lumid-state', text), doc({ points: 20, saveCount: 4 }));
  await restart(page);
  assert.equal(await points(page), 30);
  await app.close();
});

// Fills this origin's browser storage until no more than `room` UTF-16 units fit.
async function fillStorage(page, room) {
  return page.evaluate((room) => {
    let chunk = 1 << 20;
    let n = 0;
    while (chunk >= room) {
      try {
        localStorage.setItem('filler-' + n, 'x'.repeat(chunk));
        n += 1;
      } catch {
        chunk >>= 1;
      }
    }
    return n;
  }, room);
}

test('storage too full for the document and a refused save: the host\'s confirmed copy still wins', async () => {
  const host = hostFile(doc({ points: 10, saveCount: 3 }));
  const app = await start({ host, storage: { 'lumid-state': doc({ points: 5, saveCount: 2 }) } });
  const { page } = app;
  assert.equal(await points(page), 10);
  // The start-up's own save (the visit record) written now, not 150 ms later
  // in the middle of the test.
  await page.evaluate(() => flushState());
  // Storage that cannot take another 2,048 characters, and a change that
  // makes the document longer than that: the document no longer fits.
  await fillStorage(page, 1024);
  const browserBefore = await browserCopy(page);
  await page.evaluate(() => state.volunteers.push({ text: 'مبادرة '.repeat(1000), sectionId: null, date: 'اليوم', points: 100 }));

  // Confirmed by the host, refused by the full storage.
  await changePoints(page, host, 30);
  const confirmed = hostCopy(host);
  assert.equal(confirmed.points, 30);
  // Refused by both.
  host.refuse = true;
  await changePoints(page, host, 40);
  assert.deepEqual(await browserCopy(page), browserBefore, 'the browser copy changed although storage is full');
  assert.ok(browserBefore.saveCount < confirmed.saveCount);

  await restart(page);
  assert.equal(await points(page), 30);
  await page.evaluate(() => flushState());
  assert.equal(hostCopy(host).points, 30, 'the older browser copy went over the host file');
  assert.deepEqual(await toasts(page), [], 'a host was there: no toast about the browser copy');
  await app.close();
});

test('without a host, a browser copy that cannot be written is told once', async () => {
  const app = await start({ storage: { 'lumid-state': doc({ points: 5, saveCount: 2 }) } });
  const { page } = app;
  await page.evaluate(() => flushState());
  await fillStorage(page, 16);
  await page.evaluate(() => { state.profile.name = 'س'.repeat(40); state.points = 6; return writeState(); });
  await page.evaluate(() => { state.points = 7; return writeState(); });
  const told = (await toasts(page)).filter((text) => text === 'تعذّر حفظ التقدم في المتصفح — مساحة التخزين ممتلئة أو غير متاحة');
  assert.equal(told.length, 1);
  assert.equal((await browserCopy(page)).points, 5);
  await app.close();
});

test('a read error that passes within the retries: the newer host file wins', async () => {
  const host = hostFile(doc({ points: 70, saveCount: 9 }));
  host.readErrors = 2;
  const app = await start({ host, storage: { 'lumid-state': doc({ points: 20, saveCount: 4 }) } });
  assert.equal(await points(app.page), 70);
  assert.equal(host.loads, 3);
  assert.deepEqual(await toasts(app.page), []);
  await app.close();
});

test('a host that cannot read its newer file: the browser copy serves, the message shows, the file stays until it can be read', async () => {
  const newer = doc({ points: 70, saveCount: 9 });
  const host = hostFile(newer);
  host.readErrors = Infinity;
  const app = await start({ host, storage: { 'lumid-state': doc({ points: 20, saveCount: 4 }) } });
  const { page } = app;
  assert.equal(await points(page), 20);
  assert.ok(host.loads >= 4, 'one read and three retries');
  await waitFor(async () => (await toasts(page)).includes(READ_ERROR), { message: 'the read error shown' });
  // The visit record is the start-up's own save: it asks for the file again and,
  // still unreadable, leaves it alone; the browser copy takes the visit.
  await waitFor(() => host.loads === 5, { message: 'a later read' });
  await waitFor(async () => (await browserCopy(page)).saveCount === 5, { message: 'the browser copy written' });
  await page.evaluate(() => lastWrite);
  assert.deepEqual(host.saves, []);
  assert.equal(host.file, newer);

  // At the next start the file can be read again: it wins, being newer.
  host.readErrors = 0;
  await restart(page);
  assert.equal(await points(page), 70);
  await app.close();
});

test('a host file that becomes readable after the start and is newer replaces what the run showed', async () => {
  const host = hostFile(doc({ points: 70, saveCount: 9 }));
  host.readErrors = 4;
  const app = await start({ host, storage: { 'lumid-state': doc({ points: 20, saveCount: 4 }) } });
  const { page } = app;
  // The visit record's write reads the file again, which now succeeds.
  await waitFor(() => page.evaluate(() => state.points === 70), { message: 'the newer host copy taken' });
  await waitFor(() => host.saves.length === 1, { message: 'the taken copy written back' });
  assert.equal(host.saves[0].points, 70);
  assert.equal(host.saves[0].saveCount, 10);
  assert.equal(await activeView(page), 'home');
  assert.equal(await page.textContent('#points-value'), '70');
  await app.close();
});

test('a change by the learner while the host cannot read its file is written to the host', async () => {
  const host = hostFile(doc({ points: 70, saveCount: 9 }));
  host.readErrors = Infinity;
  const app = await start({ host, storage: { 'lumid-state': doc({ points: 20, saveCount: 4 }) } });
  const { page } = app;
  await waitFor(() => host.loads === 5, { message: 'the visit record\'s read' });
  await changePoints(page, host, 25);
  assert.equal(hostCopy(host).points, 25);
  assert.equal(hostCopy(host).saveCount, 6);
  await app.close();
});

test('a host copy that is JSON but no document gives way to the browser copy, which is written back', async (t) => {
  for (const hostText of ['[1]', 'null', '7', '"نص"']) {
    await t.test(hostText, async () => {
      // No profile, so no visit is recorded: the only save is the write-back.
      const stored = stateWith({ points: 70, awarded: { 'stage:money:0': true } });
      const app = await start({
        storage: { 'lumid-state': JSON.stringify(stored) },
        answers: { load_state: { value: hostText }, save_state: { value: null } },
      });
      const { page } = app;
      assert.equal(await points(page), 70);
      await page.waitForFunction(() => window.__calls.some((c) => c.command === 'save_state'));
      const saves = await page.evaluate(() => window.__calls.filter((c) => c.command === 'save_state').map((c) => JSON.parse(c.args.state)));
      assert.deepEqual(saves, [{ ...stored, saveCount: 1 }]);
      await app.close();
    });
  }
});

test('without a usable browser copy, a host copy that is no document starts from the default document', async () => {
  const app = await start({ answers: { load_state: { value: '[1]' }, save_state: { value: null } } });
  assert.deepEqual(await app.page.evaluate(() => state), stateWith());
  assert.equal(await activeView(app.page), 'welcome');
  await app.close();
});

test('a page that goes away within the debounce saves the change at once', async () => {
  const app = await start({ storage: { 'lumid-state': doc({ points: 5 }) }, clock: true });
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
    storage: { 'lumid-state': doc({ points: 5 }) },
    // The host answers a save only when the test lets it.
    answers: { load_state: { value: null }, save_state: { value: null, late: true } },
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
