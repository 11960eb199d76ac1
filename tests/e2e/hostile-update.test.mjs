// The real program against hostile input: a real update server on the test
// build's update origin (UPDATE_ORIGIN, this run's port) that redirects to
// another live server,
// never ends an answer, or serves a bundle whose every text carries markup and
// script; and bad platform links handed to the real host. Nothing may run,
// nothing may be stored from a failed check, the host must refuse every bad
// link, and the program must stay usable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { startApp, waitFor, UPDATE_PORT, UPDATE_ORIGIN } from './harness.mjs';

const ORIGIN = UPDATE_ORIGIN;
const HEADERS = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json; charset=utf-8' };
const payload = (n) => `<img src=x onerror="window.__pwned=${n}">"'><script>window.__pwned=${n}</script><svg onload=window.__pwned=${n}>`;
const BAD_LINKS = [
  'javascript:window.__pwned=100',
  'http://www.coursera.org/',
  'https://www.coursera.org/"><img src=x onerror=window.__pwned=101>',
  'https://evil.example/',
  'file:///etc/passwd',
];

const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');
function hostileBundle() {
  const entry = { id: 'money', file: 'section-money.json', name: payload(1), short: payload(2), icon: 'money', color: '#123456' };
  const file = {
    stages: [{ title: payload(3), paragraphs: [payload(4)], minutes: 3 }],
    questions: [{ q: payload(5), options: [payload(6), payload(7)], correct: 0, explain: payload(8) }],
    platforms: BAD_LINKS.map((url, i) => ({ name: payload(10 + i), note: '', url })),
    volunteer: [payload(9)],
  };
  return JSON.stringify({ version: 2, sections: [entry], content: { money: file } });
}

// An update server: plan maps a path to (req, res) => void; it records every
// path it was asked for. On this run's update port by default, or on any free
// port (port 0).
async function startUpdateServer(port = UPDATE_PORT) {
  const server = { plan: {}, asked: [] };
  const http = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    server.asked.push(path);
    const handler = server.plan[path];
    if (!handler) return res.writeHead(404, HEADERS).end();
    return handler(req, res);
  });
  await new Promise((ok, fail) => {
    http.once('error', fail);
    http.listen(port, '127.0.0.1', ok);
  });
  server.origin = `http://127.0.0.1:${http.address().port}`;
  server.close = () => new Promise((ok) => {
    http.close(ok);
    http.closeAllConnections();
  });
  return server;
}

const answer = (body) => (req, res) => res.writeHead(200, HEADERS).end(body);
const manifestFor = (text, fields = {}) => JSON.stringify({ version: 2, bundleUrl: `${ORIGIN}/updates/bundle.json`, sha256: sha256(text), bytes: Buffer.byteLength(text), ...fields });

// No markup from content reached the DOM and no injected script ran.
const NOTHING_RAN = `
  return {
    pwned: window.__pwned === undefined ? null : window.__pwned,
    injected: document.querySelectorAll('img[src="x"], svg[onload], [onerror], [onload], script:not([src])').length,
  };`;

test('hostile update server and bundle, and bad links, against the real program', async (t) => {
  const server = await startUpdateServer();
  t.after(() => server.close());
  server.plan['/updates/manifest.json'] = answer(manifestFor('x', { version: 1 })); // the start-up's check: up to date
  const app = await startApp();
  t.after(() => app.quit());
  await waitFor('the first view', () => app.exec("return document.querySelector('.view.active') !== null;"), 30000);
  const stored = () => app.exec("return ['lumid-content-bundle','lumid-content-version'].map((k) => localStorage.getItem(k));");

  // 1. A manifest that redirects to another origin: refused by the page's policy.
  // The other origin is a live server with a sound update, which would answer
  // if it were asked: it must never be.
  const elsewhere = await startUpdateServer(0);
  t.after(() => elsewhere.close());
  const sound = hostileBundle();
  elsewhere.plan['/updates/manifest.json'] = answer(JSON.stringify({ version: 2, bundleUrl: `${elsewhere.origin}/updates/bundle.json`, sha256: sha256(sound), bytes: Buffer.byteLength(sound) }));
  elsewhere.plan['/updates/bundle.json'] = answer(sound);
  server.plan['/updates/manifest.json'] = (req, res) => res.writeHead(302, { ...HEADERS, Location: `${elsewhere.origin}/updates/manifest.json` }).end();
  server.asked.length = 0;
  const redirected = await app.exec('return await checkContentUpdate();');
  assert.equal(redirected.status, 'failed', JSON.stringify(redirected));
  assert.ok(server.asked.includes('/updates/manifest.json'), 'the update server gave the redirect');
  assert.deepEqual(elsewhere.asked, [], 'the redirect reached the other origin');
  assert.deepEqual(await stored(), [null, null]);

  // 2. A bundle whose answer begins and never ends: failed once its body time runs out.
  const good = hostileBundle();
  server.plan['/updates/manifest.json'] = answer(manifestFor(good));
  server.plan['/updates/bundle.json'] = (req, res) => { res.writeHead(200, HEADERS); res.write('{"version":2,'); };
  const started = Date.now();
  const hung = await app.exec('return await checkContentUpdate();');
  console.log(`  never-ending bundle: "${hung.error}" after ${Date.now() - started} ms`);
  assert.deepEqual(hung, { status: 'failed', error: 'bundle: time-out' });
  assert.deepEqual(await stored(), [null, null]);

  // 3. A sound bundle whose every text carries markup: stored, then shown at the next start as text.
  server.plan['/updates/bundle.json'] = answer(good);
  assert.deepEqual(await app.exec('return await checkContentUpdate();'), { status: 'updated', version: 2 });
  server.plan['/updates/manifest.json'] = answer(manifestFor(good, { version: 2 }));
  await app.restart();
  await waitFor('the first view after the update', () => app.exec("return document.querySelector('.view.active') !== null;"), 30000);
  assert.equal(await app.exec('return currentContentVersion();'), 2);
  await app.exec("state.profile = { name: args[0], ageGroup: 'adult', createdAt: null }; showView('home');", [payload(50)]);
  assert.deepEqual(await app.exec(NOTHING_RAN), { pwned: null, injected: 0 }, 'home');
  assert.ok((await app.exec('return document.body.innerText;')).includes(payload(1)), 'the section name shows literally');
  await app.exec("openSection('money');");
  assert.deepEqual(await app.exec(NOTHING_RAN), { pwned: null, injected: 0 }, 'section page');
  assert.ok((await app.exec('return document.body.innerText;')).includes(payload(4)), 'the stage text shows literally');

  // 4. Every bad platform link of that bundle goes to the host, which refuses it; nothing is opened.
  const opened = await app.exec(`
    const results = [];
    for (const button of document.querySelectorAll('#platforms-box button[data-url]')) results.push(await openExternal(button.dataset.url));
    return results;`);
  assert.deepEqual(opened, BAD_LINKS.map(() => false));
  for (const url of BAD_LINKS) {
    await assert.rejects(app.invoke('open_url', { url }), (reason) => reason === 'هذا الرابط غير مسموح بفتحه', url);
  }
  assert.deepEqual(await app.urls(), [], 'no address reached the desktop');
  assert.deepEqual(await app.exec(NOTHING_RAN), { pwned: null, injected: 0 }, 'after the links');
});
