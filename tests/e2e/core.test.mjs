// The application core in the real program: where the state document lives
// between starts, and a content update fetched from a real local HTTP server at
// the test build's update origin (this run's UPDATE_PORT on loopback).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { readFile, writeFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp as startInHome, waitFor, UPDATE_PORT, REPO_DIR } from './harness.mjs';

// The program in a fresh home of its own, removed after the test. The removal
// retries, since the webview's processes may still be writing their caches
// for a moment after the program has ended.
async function startApp(t) {
  const home = await mkdtemp(join(tmpdir(), 'lumid-core-e2e-'));
  const app = await startInHome({ home });
  t.after(async () => {
    await app.quit();
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  return app;
}

const STATE_FILE = 'lumid-state.json';
const activeView = (app) => app.exec("const v = document.querySelector('.view.active'); return v ? v.id.replace('view-', '') : null;");
const untilView = (app, name) => waitFor(`the ${name} view`, async () => (await activeView(app)) === name);
const readStateFile = (app) => readFile(join(app.dataDir, STATE_FILE), 'utf8');

test('the state file is written by the page and wins over the browser copy at the next start', async (t) => {
  const app = await startApp(t);
  await untilView(app, 'welcome');

  // The page changes its state; the debounced save reaches the host's file.
  const saved = await app.exec(`
    state.profile = { name: 'من الملف', ageGroup: 'adult', createdAt: null };
    state.points = 40;
    saveState();
    // The save writes the document one save counter higher.
    return JSON.stringify({ ...state, saveCount: state.saveCount + 1 });`);
  await waitFor('the state file', async () => (await readStateFile(app).catch(() => '')) === saved);
  // The browser copy is written once the host has answered the save.
  await waitFor('the browser copy', async () => (await app.exec("return localStorage.getItem('lumid-state');")) === saved);

  // A different browser copy: the file still wins at the next start.
  await app.exec(`localStorage.setItem('lumid-state', JSON.stringify({ ...state, profile: { name: 'من المتصفح', ageGroup: 'teen', createdAt: null } }));`);
  await app.restart();
  await untilView(app, 'home');
  assert.deepEqual(await app.exec('return [state.profile.name, state.points, document.getElementById("points-value").textContent];'),
    ['من الملف', 40, '40']);
});

test('a state file holding a JSON list gives way to the browser copy', async (t) => {
  const app = await startApp(t);
  await untilView(app, 'welcome');
  // A browser copy with a profile: it is the only document there is.
  await app.exec(`localStorage.setItem('lumid-state', JSON.stringify({ profile: { name: 'من المتصفح', ageGroup: 'teen' }, points: 90 }));`);
  await mkdir(app.dataDir, { recursive: true });
  await writeFile(join(app.dataDir, STATE_FILE), '[1,2,3]');
  await app.restart();
  await untilView(app, 'home');
  assert.deepEqual(await app.exec('return [state.profile.name, state.points];'), ['من المتصفح', 90]);
  await waitFor('the state file rewritten', async () => JSON.parse(await readStateFile(app)).points === 90);
});

// ---- A content update from a local update server. ----

const NEW_NUMBER = '201555666777';

function section(title) {
  return {
    stages: [{ title, paragraphs: ['فقرة من التحديث'], minutes: 2 }],
    questions: [{ q: 'سؤال؟', options: ['نعم', 'لا'], correct: 0, explain: 'شرح' }],
  };
}

async function startUpdateServer(bundleText, { version = 2, manifestHeaders = {} } = {}) {
  const sha256 = createHash('sha256').update(bundleText, 'utf8').digest('hex');
  const manifest = JSON.stringify({
    version,
    bundleUrl: `http://127.0.0.1:${UPDATE_PORT}/updates/bundle-2.json`,
    sha256,
    bytes: Buffer.byteLength(bundleText),
    minAppVersion: '0.1.0',
    whatsappNumber: NEW_NUMBER,
  });
  const asked = [];
  const server = createServer((req, res) => {
    asked.push(req.url);
    const body = req.url === '/updates/manifest.json' ? manifest : req.url === '/updates/bundle-2.json' ? bundleText : null;
    // The page's origin is the program's own scheme, so the server allows it.
    const headers = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json; charset=utf-8' };
    if (body === null) res.writeHead(404, headers).end();
    else res.writeHead(200, req.url === '/updates/manifest.json' ? { ...headers, ...manifestHeaders } : headers).end(body);
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(UPDATE_PORT, '127.0.0.1', ok);
  });
  const close = () => new Promise((ok) => {
    server.close(ok);
    server.closeAllConnections(); // the webview may keep its connection open
  });
  return { asked, close };
}

test('an update from the update server is verified, stored and used at the next start', async (t) => {
  const index = JSON.parse(await readFile(join(REPO_DIR, 'src', 'content', 'sections.json'), 'utf8'));
  const bundle = {
    version: 2,
    sections: [{ ...index.sections[1], name: 'المال بعد التحديث' }],
    content: { [index.sections[1].id]: section('مرحلة من التحديث') },
  };
  const bundleText = JSON.stringify(bundle);
  // The update origin is one fixed port for every run of the test build, so any
  // other copy of the program started meanwhile asks this server too: it listens
  // only until this program has its update, and the requests are not counted.
  const updates = await startUpdateServer(bundleText);
  let serving = true;
  const stopServing = async () => {
    if (serving) await updates.close();
    serving = false;
  };
  t.after(stopServing);
  const app = await startApp(t);
  await untilView(app, 'welcome');
  const pageLoad = await app.exec('return performance.timeOrigin;');

  // The start-up's own background check downloads and stores it.
  await waitFor('the stored update', async () => (await app.exec("return localStorage.getItem('lumid-content-version');")) === '2', 30000);
  assert.equal(await app.exec("return localStorage.getItem('lumid-content-bundle');"), bundleText);
  // This build has no update key: an unsigned manifest's number is never taken.
  assert.equal(await app.exec("return localStorage.getItem('lumid-whatsapp-override');"), null);
  assert.ok(updates.asked.includes('/updates/bundle-2.json'));
  await stopServing();
  // Nothing changes while the page runs.
  assert.deepEqual(await app.exec('return [performance.timeOrigin, Object.keys(CONTENT.sections).length];'), [pageLoad, 7]);

  await app.restart();
  await untilView(app, 'welcome');
  const seen = await app.exec(`return {
    index: CONTENT.index.sections.map((e) => e.name),
    stage: sectionData(CONTENT.index.sections[0].id).stages[0].title,
    version: currentContentVersion(),
    whatsappUrl,
    hostUrl: (await window.__LUMID_INVOKE__('get_config', {})).whatsapp_url,
  };`);
  assert.deepEqual(seen.index, ['المال بعد التحديث']);
  assert.equal(seen.stage, 'مرحلة من التحديث');
  assert.equal(seen.version, 2);
  // The contact stays the host's (lumid-e2e-signed takes a signed manifest's number: update-import.test.mjs).
  assert.equal(seen.whatsappUrl, seen.hostUrl);
  assert.notEqual(seen.whatsappUrl, `https://wa.me/${NEW_NUMBER}`);
});

test('every update check asks the server, even when it lets its manifest be cached', async (t) => {
  // A manifest of the version in use: nothing to download, and the server
  // allows any cache to keep it for an hour.
  const updates = await startUpdateServer('{}', {
    version: 1,
    manifestHeaders: { 'Cache-Control': 'max-age=3600', 'Last-Modified': new Date(Date.now() - 864e5).toUTCString() },
  });
  t.after(() => updates.close());
  const app = await startApp(t);
  await untilView(app, 'welcome');
  const manifestAsks = () => updates.asked.filter((url) => url === '/updates/manifest.json').length;
  // The start-up's own check, then two more as the settings' button makes them.
  await waitFor('the start-up\'s check', () => manifestAsks() >= 1, 30000);
  for (const expected of [2, 3]) {
    assert.equal(await app.exec('return (async () => (await checkContentUpdate()).status)();'), 'up-to-date');
    assert.equal(manifestAsks(), expected);
  }
});
