// A hostile content-update server: a real HTTP server on 127.0.0.1 that
// redirects elsewhere, never answers, never ends an answer, sends far more than
// browser storage holds, lies about digest and length, or answers a manifest
// that is not an object. The page reaches it under its own policy: requests to
// the configured update origin are sent on, unchanged otherwise, to this server.
// Every case must end as a failed check with nothing stored, and the page must
// stay usable (the settings button enabled again).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { launchBrowser, startServer, openApp, activeView, stateWith, waitFor, UPDATE_ORIGIN } from './harness.mjs';
import { sectionFile } from './core-helpers.mjs';
import { onLoopback } from './update-helpers.mjs';

const MANIFEST = '/updates/manifest.json';
const BUNDLE = '/updates/bundle.json';
const KEYS = ['lumid-content-bundle', 'lumid-content-version', 'lumid-whatsapp-override'];
const STORED = { 'lumid-content-bundle': 'older bundle', 'lumid-content-version': '1', 'lumid-whatsapp-override': '201111111111' };

// The real server. plan maps a path to (req, res) => void; it records what was
// asked and how many bytes each answer sent before it ended or was cut off.
function startUpdateServer() {
  const server = { plan: {}, asked: [], sent: {}, headed: [] };
  return onLoopback(server, (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    server.asked.push(path);
    server.sent[path] = 0;
    const writeHead = res.writeHead.bind(res);
    res.writeHead = (...args) => {
      server.headed.push(path);
      return writeHead(...args);
    };
    const write = res.write.bind(res);
    res.write = (chunk, ...rest) => {
      server.sent[path] += Buffer.byteLength(chunk);
      return write(chunk, ...rest);
    };
    const handler = server.plan[path];
    if (!handler) return res.writeHead(404, { 'Access-Control-Allow-Origin': '*' }).end();
    return handler(req, res);
  });
}

const HEADERS = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' };
const answer = (body, status = 200) => (req, res) => res.writeHead(status, HEADERS).end(body);
const never = () => () => {}; // holds the request open, answers nothing
// Sends the headers and a first piece of the body, then nothing more, for ever.
const neverEnds = (first = '{"version":2,') => (req, res) => {
  res.writeHead(200, HEADERS);
  res.write(first);
};
// Sends 64 KiB pieces until the client stops reading or `total` is reached.
const flood = (total) => (req, res) => {
  res.writeHead(200, HEADERS);
  const piece = 'x'.repeat(65536);
  let sent = 0;
  const pump = () => {
    while (sent < total) {
      sent += piece.length;
      if (!res.write(piece)) return res.once('drain', pump);
    }
    return res.end();
  };
  res.on('close', () => { sent = total; });
  pump();
};
const redirect = (to) => (req, res) => res.writeHead(302, { ...HEADERS, Location: to }).end();

const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');
const entry = { id: 'money', file: 'section-money.json', name: 'مال', short: '', icon: 'money', color: '#000000' };
const bundleText = (pad = '') => JSON.stringify({ version: 2, sections: [entry], content: { money: { ...sectionFile('جديد'), pad } } });
const manifestFor = (text, fields = {}) => JSON.stringify({
  version: 2, bundleUrl: `${UPDATE_ORIGIN}${BUNDLE}`, sha256: sha256(text), bytes: Buffer.byteLength(text), ...fields,
});

let browser;
let pageServer;
let update;
let elsewhere;
before(async () => {
  browser = await launchBrowser();
  pageServer = await startServer();
  update = startUpdateServer();
  await update.listen();
  // Another origin, where redirects point: it would answer if it were reached.
  elsewhere = startUpdateServer();
  await elsewhere.listen();
  const good = bundleText();
  elsewhere.plan[MANIFEST] = answer(manifestFor(good));
  elsewhere.plan[BUNDLE] = answer(good);
});
after(async () => {
  await browser?.close();
  await pageServer?.close();
  await update?.close();
  await elsewhere?.close();
});

// Opens the page with the learner's progress and an earlier update stored, the
// page clock paused, and the update origin sent on to the real server.
async function openWithServer() {
  update.plan = { [MANIFEST]: answer(manifestFor('x', { version: 1 })) }; // the start-up's own check: up to date
  const app = await openApp(browser, pageServer, {
    storage: { ...STORED, 'lumid-state': JSON.stringify(stateWith({ profile: { name: 'ليلى', ageGroup: 'teen', createdAt: null }, points: 420 })) },
    routes: [[`${UPDATE_ORIGIN}/**`, (route) => {
      const url = new URL(route.request().url());
      return route.continue({ url: update.origin + url.pathname + url.search });
    }]],
    beforeLoad: async (page) => {
      // Notes the path of every answer whose headers the page's fetch has got
      // (the answer has begun), without changing what fetch gives the page.
      await page.addInitScript(() => {
        const pageFetch = window.fetch;
        window.__answered = [];
        window.fetch = (...args) => pageFetch(...args).then((response) => {
          window.__answered.push(new URL(response.url).pathname);
          return response;
        });
      });
      await page.clock.install();
      await page.clock.pauseAt(Date.now() + 60_000);
    },
  });
  await app.page.clock.runFor(100);
  assert.ok(await until(app.page, () => typeof CONTENT !== 'undefined' && Boolean(CONTENT.index)), 'the page did not start');
  return app;
}

// Polls from here: with the page clock paused, the page's own timers and
// animation frames (which waitForFunction would use) do not run.
async function until(page, fn, arg, ms = 20_000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    if (await page.evaluate(fn, arg)) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

const storedKeys = (page) => page.evaluate((keys) => Object.fromEntries(keys.map((k) => [k, localStorage.getItem(k)])), KEYS);

// Waits until the server has been asked `asks` times and, when its last
// answer has begun, until the page has its headers (or the check has already
// ended, as after a refused redirect): only then may the page clock run on, or
// the wait for an answer to begin would end it instead.
async function untilAskedAndAnswered(page, asks) {
  await waitFor(() => update.asked.length >= asks, { message: `${asks} requests at the update server` });
  const last = update.asked[asks - 1];
  if (update.headed.includes(last)) {
    await waitFor(() => page.evaluate((path) => window.__answered.includes(path) || window.__result !== undefined, last),
      { message: `the page to get the headers of ${last}` });
  }
}

// Starts a check, lets the page clock run `clockMs` once the server has been
// asked `asks` times (and its last answer reached the page), and gives the
// result (or 'still waiting').
async function runCheck(page, { clockMs = 0, asks = 1 } = {}) {
  update.asked = [];
  update.headed = [];
  await page.evaluate(() => { window.__answered = []; window.__result = undefined; checkContentUpdate().then((r) => { window.__result = r; }); });
  await untilAskedAndAnswered(page, asks);
  if (clockMs) await page.clock.runFor(clockMs);
  if (!(await until(page, () => window.__result !== undefined))) return 'still waiting';
  return page.evaluate(() => window.__result);
}

const good = bundleText();
const big = bundleText('x'.repeat(6 * 1024 * 1024));
// [what, plan for the update server, clock to run, asks expected, expected error (text or pattern)]
const CASES = [
  ['manifest redirected to another origin', () => ({ [MANIFEST]: redirect(elsewhere.origin + MANIFEST) }), 0, 1, /fetch/i],
  ['bundle redirected to another origin', () => ({ [MANIFEST]: answer(manifestFor(good)), [BUNDLE]: redirect(elsewhere.origin + BUNDLE) }), 0, 2, /fetch/i],
  ['manifest that never answers', () => ({ [MANIFEST]: never() }), 5000, 1, /abort/i],
  ['manifest that answers but never ends', () => ({ [MANIFEST]: neverEnds('{"version":') }), 5000, 1, 'manifest: time-out'],
  ['bundle that never answers', () => ({ [MANIFEST]: answer(manifestFor(good)), [BUNDLE]: never() }), 15000, 2, /abort/i],
  ['bundle that answers but never ends', () => ({ [MANIFEST]: answer(manifestFor(good)), [BUNDLE]: neverEnds() }), 15000, 2, 'bundle: time-out'],
  ['bundle that never stops, no length announced', () => ({ [MANIFEST]: answer(manifestFor(good, { bytes: undefined })), [BUNDLE]: flood(64 * 1024 * 1024) }), 0, 2, 'حجم الحزمة غير مطابق'],
  ['bundle far longer than its announced length', () => ({ [MANIFEST]: answer(manifestFor(good)), [BUNDLE]: flood(64 * 1024 * 1024) }), 0, 2, 'حجم الحزمة غير مطابق'],
  ['sound bundle larger than browser storage holds', () => ({ [MANIFEST]: answer(manifestFor(big)), [BUNDLE]: answer(big) }), 0, 2, /quota|exceeded/i],
  ['digest that lies', () => ({ [MANIFEST]: answer(manifestFor(good, { sha256: sha256(good + ' ') })), [BUNDLE]: answer(good) }), 0, 2, 'بصمة الحزمة غير مطابقة'],
  ['length that lies', () => ({ [MANIFEST]: answer(manifestFor(good, { bytes: Buffer.byteLength(good) - 1 })), [BUNDLE]: answer(good) }), 0, 2, 'حجم الحزمة غير مطابق'],
  ['bundle of another content than announced', () => ({ [MANIFEST]: answer(manifestFor(good)), [BUNDLE]: answer(good.replace('جديد', 'قديم')) }), 0, 2, 'بصمة الحزمة غير مطابقة'],
  ...['null', '"manifest"', '42', 'true', '[{"version":2}]'].map((body) => [`manifest that is ${body}`, () => ({ [MANIFEST]: answer(body) }), 0, 1, 'manifest غير سليم']),
  ['manifest that is not JSON', () => ({ [MANIFEST]: answer('{"version":2,') }), 0, 1, /JSON/],
  ['manifest that is empty', () => ({ [MANIFEST]: answer('') }), 0, 1, /JSON/],
  ['manifest of 1 MiB', () => ({ [MANIFEST]: answer(`{"pad":"${'x'.repeat(1 << 20)}"}`) }), 0, 1, 'manifest غير سليم'],
];

test('every hostile answer ends as a failed check, nothing stored, the page usable', async () => {
  const app = await openWithServer();
  const figures = [];
  try {
    for (const [what, plan, clockMs, asks, expected] of CASES) {
      update.plan = plan();
      const started = Date.now();
      const result = await runCheck(app.page, { clockMs, asks });
      assert.notEqual(result, 'still waiting', `${what}: the check never ended`);
      assert.equal(result.status, 'failed', `${what}: ${JSON.stringify(result)}`);
      if (typeof expected === 'string') assert.equal(result.error, expected, what);
      else assert.match(result.error, expected, what);
      assert.deepEqual(await storedKeys(app.page), STORED, `${what}: something was stored`);
      figures.push(`${what}: "${result.error}" in ${Date.now() - started} ms (server sent ${JSON.stringify(update.sent)})`);
      update.sent = {};
    }
    assert.deepEqual(elsewhere.asked, [], 'a redirect reached another origin');
    assert.equal(await activeView(app.page), 'home');
    assert.deepEqual(app.pageErrors.map(String), []);
  } finally {
    for (const line of figures) console.log(`  ${line}`);
    await app.close();
  }
});

test('the settings button is given back after a bundle that never ends', async () => {
  const app = await openWithServer();
  try {
    await app.page.evaluate(() => showView('accessibility'));
    update.plan = { [MANIFEST]: answer(manifestFor(good)), [BUNDLE]: neverEnds() };
    update.asked = [];
    update.headed = [];
    await app.page.evaluate(() => { window.__answered = []; });
    await app.page.click('#btn-update-content');
    assert.equal(await app.page.isDisabled('#btn-update-content'), true);
    await untilAskedAndAnswered(app.page, 2);
    await app.page.clock.runFor(15000);
    assert.ok(await until(app.page, () => !document.getElementById('btn-update-content').disabled), 'the button stayed disabled');
    assert.deepEqual(await storedKeys(app.page), STORED);
    assert.deepEqual(app.pageErrors.map(String), []);
  } finally {
    await app.close();
  }
});

// Sends the headers and the first of `pieces` parts of `text`; the test sends
// each further part with update.next() and the end with the last one.
const trickle = (text, pieces) => (req, res) => {
  const size = Math.ceil(text.length / pieces);
  const parts = Array.from({ length: pieces }, (_, i) => text.slice(i * size, (i + 1) * size));
  res.writeHead(200, HEADERS);
  res.write(parts.shift());
  update.next = () => {
    res.write(parts.shift());
    if (parts.length === 0) res.end();
    return parts.length;
  };
};

test('a bundle that arrives slowly is taken: only a silence of 15 s ends a download, not its length in time', async () => {
  const app = await openWithServer();
  try {
    update.plan = { [MANIFEST]: answer(manifestFor(good)), [BUNDLE]: trickle(good, 6) };
    update.asked = [];
    update.headed = [];
    await app.page.evaluate(() => { window.__answered = []; window.__result = undefined; checkContentUpdate().then((r) => { window.__result = r; }); });
    await untilAskedAndAnswered(app.page, 2);
    // Six parts, 6 s apart on the page clock: 30 s in all, never 15 s without a byte.
    let left = 5;
    while (left > 0) {
      await app.page.clock.runFor(6000);
      left = update.next();
    }
    assert.ok(await until(app.page, () => window.__result !== undefined), 'the check never ended');
    assert.deepEqual(await app.page.evaluate(() => window.__result.status), 'updated');
    assert.equal(await app.page.evaluate(() => localStorage.getItem('lumid-content-bundle')), good);
  } finally {
    await app.close();
  }
});
