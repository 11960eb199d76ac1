// What an update may leave behind, and what reaches the signature check:
// - a manifest above 16 KiB is refused before anything verifies or parses it,
//   from the update server (a real HTTP server on 127.0.0.1) and from an update
//   file alike (WebKitGTK's verifier kills the page's process near 64 KiB);
// - a stored update, version or contact number is used only under the key of
//   the build that reads it, so a key change drops what the old key let in;
// - a version is a safe whole number, or the manifest is refused.
// Web Crypto's verify is watched in the page to see which messages reach it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServer, openApp, activeView, waitFor, UPDATE_ORIGIN, CONTACT_NUMBER } from './harness.mjs';
import { sectionFile } from './core-helpers.mjs';
import { signText } from '../../tools/content-tool/signing.mjs';
import { configWithKey, keyedPage, newSigningKey, onLoopback, readUpdateKeys } from './update-helpers.mjs';

const KEY = newSigningKey();
const OTHER_KEY = newSigningKey();
const MANIFEST = '/updates/manifest.json';
const SIGNATURE = '/updates/manifest.json.sig';
const BUNDLE = '/updates/bundle.json';
const MANIFEST_LIMIT = 16384;
const NUMBER = '201555666777';

// The update server: path → body, and what it was asked.
function startUpdateServer() {
  const server = { documents: {}, asked: [] };
  return onLoopback(server, (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    server.asked.push(path);
    const body = server.documents[path];
    const headers = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' };
    if (body === undefined) return res.writeHead(404, headers).end();
    return res.writeHead(200, headers).end(body);
  });
}

const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');
const bundleText = (version, title) => JSON.stringify({
  version,
  sections: [{ id: 'money', file: 'section-money.json', name: 'المال', short: '', icon: 'money', color: '#8A6D00' }],
  content: { money: sectionFile(title) },
});
// A manifest for `bundle`, padded to `size` bytes when given.
function manifestText(version, bundle, { fields = {}, size } = {}) {
  const manifest = { version, bundleUrl: `${UPDATE_ORIGIN}${BUNDLE}`, sha256: sha256(bundle), bytes: Buffer.byteLength(bundle), ...fields };
  const plain = JSON.stringify(manifest);
  if (size === undefined) return plain;
  const text = JSON.stringify({ ...manifest, pad: 'x'.repeat(size - Buffer.byteLength(plain) - ',"pad":""'.length) });
  assert.equal(Buffer.byteLength(text), size);
  return text;
}
const randomSignature = () => randomBytes(64).toString('base64');

// Serves an update: `version` with the money section's first stage titled
// `title`, signed with `key` (or a random signature when key is null).
function serve(version, title, { key = KEY, fields, size, versionText } = {}) {
  // versionText: the version as written in the manifest, a number beyond 2^53
  // (the bundle carries the same number, as the page reads it).
  if (versionText) version = Number(versionText);
  const bundle = bundleText(version, title);
  let manifest = manifestText(version, bundle, { fields, size });
  if (versionText) manifest = manifest.replace(`"version":${JSON.stringify(version)}`, `"version":${versionText}`);
  update.documents = {
    [MANIFEST]: manifest,
    [SIGNATURE]: key ? signText(manifest, key) : randomSignature(),
    [BUNDLE]: bundle,
  };
  update.asked = [];
  return { manifest, bundle };
}

let browser;
let server;
let keyedServer;
let update;
let work;
before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  keyedServer = await startServer({ overrides: keyedPage(KEY) });
  update = startUpdateServer();
  await update.listen();
  work = await mkdtemp(join(tmpdir(), 'lumid-update-trust-'));
});
after(async () => {
  await browser?.close();
  await server?.close();
  await keyedServer?.close();
  await update?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

// The update origin sent on to the real server; every message Web Crypto is
// asked to verify noted by its length (window.__verified).
const toUpdateServer = [`${UPDATE_ORIGIN}/**`, (route) => {
  const url = new URL(route.request().url());
  return route.continue({ url: update.origin + url.pathname + url.search });
}];
async function watchVerify(page) {
  await page.addInitScript(() => {
    window.__verified = [];
    const verify = crypto.subtle.verify.bind(crypto.subtle);
    crypto.subtle.verify = (algorithm, key, signature, data) => {
      window.__verified.push(data.byteLength);
      return verify(algorithm, key, signature, data);
    };
  });
}
const openWatched = (pageServer, options = {}) => openApp(browser, pageServer, {
  ...options, routes: [toUpdateServer, ...(options.routes ?? [])], beforeLoad: watchVerify,
});
const startupCheckEnded = (app) => waitFor(() => app.consoleMessages.some((m) => m.text.startsWith('content update check failed:'))
  || update.asked.includes(BUNDLE) || update.asked.includes(SIGNATURE), { message: 'the start-up check' });

test('a 65,535-byte manifest with a random signature at start-up is refused unread; 16 KiB is still read', async () => {
  serve(2, 'كبير', { key: null, size: 65535 });
  const app = await openWatched(keyedServer);
  try {
    await waitFor(() => app.consoleMessages.some((m) => m.text.startsWith('content update check failed:')), { message: 'the failed start-up check' });
    assert.deepEqual(await app.page.evaluate(() => window.__verified), [], 'the oversized manifest reached the verifier');
    assert.deepEqual(update.asked, [MANIFEST], 'its signature was fetched');
    assert.deepEqual(await app.page.evaluate(() => checkContentUpdate()), { status: 'failed', error: 'manifest غير سليم' });
    assert.ok(await activeView(app.page), 'no screen shown');
    assert.deepEqual(app.pageErrors.map(String), []);

    // At exactly the limit the manifest is read, verified and taken.
    serve(2, 'حد الحجم', { size: MANIFEST_LIMIT });
    assert.deepEqual(await app.page.evaluate(() => checkContentUpdate()), { status: 'updated', version: 2 });
    assert.deepEqual(await app.page.evaluate(() => window.__verified), [MANIFEST_LIMIT]);
  } finally {
    await app.close();
  }
});

test('an update file with a 65,535-byte manifest ends as failed at once, its signature never checked', async () => {
  const { manifest, bundle } = serve(2, 'ملف كبير', { key: null, size: 65535 });
  update.documents = {};
  const app = await openWatched(keyedServer);
  try {
    const { page } = app;
    await startupCheckEnded(app);
    await page.evaluate(() => showView('accessibility'));
    const folder = await mkdtemp(join(work, 'stick-'));
    const file = join(folder, 'lumid-update-v2.lumid');
    await writeFile(file, JSON.stringify({ manifest, signature: randomSignature(), bundle }));
    const chooser = page.waitForEvent('filechooser');
    await page.click('#btn-import-update');
    await (await chooser).setFiles(file);
    await page.waitForFunction(() => document.querySelector('#update-status').textContent
      === 'رُفض التحديث لأنه وصل ناقصاً أو تالفاً — لم يتغير شيء، حاول مجدداً لاحقاً.', null, { timeout: 20000 });
    assert.equal(await page.isDisabled('#btn-import-update'), false);
    assert.deepEqual(await page.evaluate(() => window.__verified), []);
    assert.ok(app.consoleMessages.some((m) => m.text.startsWith('content update import failed:') && m.text.includes('manifest غير سليم')));
    assert.deepEqual(await readUpdateKeys(page), { bundle: null, version: null, override: null });
  } finally {
    await app.close();
  }
});

// The page as a build with `key` writes it (null: the server's own, without a
// key), in the same browser profile (same origin, same storage) as before.
async function becomeBuildWith(page, key) {
  await page.unroute('**/config.js');
  if (key) await page.route('**/config.js', (route) => route.fulfill({
    body: configWithKey(key), contentType: 'text/javascript; charset=utf-8',
  }));
}

test('what another key\'s build stored (a contact number, the highest version) is not used, and a proper signed update is then taken', async () => {
  update.documents = {};
  const app = await openWatched(server);
  const { page } = app;
  try {
    // A build with another key takes a signed update of the highest safe
    // version with a contact number.
    await becomeBuildWith(page, OTHER_KEY);
    await page.reload();
    await page.waitForSelector('.view.active', { state: 'attached' });
    serve(Number.MAX_SAFE_INTEGER, 'من مفتاح آخر', { key: OTHER_KEY, fields: { whatsappNumber: NUMBER } });
    assert.deepEqual(await page.evaluate(() => checkContentUpdate()), { status: 'updated', version: Number.MAX_SAFE_INTEGER });
    update.documents = {};

    // This build's key: none of it is used, and it is removed.
    await becomeBuildWith(page, KEY);
    await page.reload();
    await page.waitForSelector('.view.active', { state: 'attached' });
    const seen = await page.evaluate(() => [whatsappNumber, currentContentVersion(), sectionData('money').stages[0].title]);
    assert.deepEqual(seen.slice(0, 2), [CONTACT_NUMBER, 1]);
    assert.notEqual(seen[2], 'من مفتاح آخر');
    assert.deepEqual(await readUpdateKeys(page), { bundle: null, version: null, override: null });

    // A proper update signed with this build's key is taken, and used.
    serve(2, 'بمفتاح هذا الإصدار', { fields: { whatsappNumber: '201222333444' } });
    assert.deepEqual(await page.evaluate(() => checkContentUpdate()), { status: 'updated', version: 2 });
    update.documents = {};
    await page.reload();
    await page.waitForSelector('.view.active', { state: 'attached' });
    assert.deepEqual(await page.evaluate(() => [whatsappNumber, currentContentVersion(), sectionData('money').stages[0].title]),
      ['201222333444', 2, 'بمفتاح هذا الإصدار']);

    // A build without a key stores an update of its own: a build with the key
    // uses none of it afterwards.
    await becomeBuildWith(page, null);
    await page.reload();
    await page.waitForSelector('.view.active', { state: 'attached' });
    serve(3, 'بلا مفتاح', { key: null });
    assert.deepEqual(await page.evaluate(() => checkContentUpdate()), { status: 'updated', version: 3 });
    update.documents = {};
    await becomeBuildWith(page, KEY);
    await page.reload();
    await page.waitForSelector('.view.active', { state: 'attached' });
    assert.deepEqual(await page.evaluate(() => [whatsappNumber, currentContentVersion()]), [CONTACT_NUMBER, 1]);
    assert.deepEqual(app.pageErrors.map(String), []);
  } finally {
    await app.close();
  }
});

test('a version beyond the safe whole numbers is refused, and one stored earlier is not used', async () => {
  update.documents = {};
  const app = await openWatched(server);
  const { page } = app;
  try {
    for (const versionText of ['999999999999999900000', '9007199254740992', '1e21']) {
      serve(2, 'إصدار ضخم', { key: null, versionText });
      assert.deepEqual(await page.evaluate(() => checkContentUpdate()), { status: 'failed', error: 'manifest غير سليم' }, versionText);
      assert.deepEqual(await readUpdateKeys(page), { bundle: null, version: null, override: null }, versionText);
    }
    // Stored by an older program: not the version in use, so a newer update is taken.
    await page.evaluate(() => localStorage.setItem('lumid-content-version', '999999999999999900000'));
    assert.equal(await page.evaluate(() => currentContentVersion()), 1);
    serve(2, 'بعد الإصدار الضخم', { key: null });
    assert.deepEqual(await page.evaluate(() => checkContentUpdate()), { status: 'updated', version: 2 });
  } finally {
    await app.close();
  }
});
