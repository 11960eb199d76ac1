// An update written by `lumid-content publish`, served as it was written, is
// accepted by the page's update client; the same files with the manifest's
// digest or length edited, or with the bundle edited after publishing, are refused
// and nothing is stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { launchBrowser, startServer, openApp, REPO_DIR, UPDATE_ORIGIN } from './harness.mjs';

const KEYS = ['lumid-content-bundle', 'lumid-content-version', 'lumid-whatsapp-override'];

// What the routed update server answers: path -> body; empty until a test fills it.
let served = {};
const ROUTES = [[`${UPDATE_ORIGIN}/**`, (route) => {
  const body = served[new URL(route.request().url()).pathname];
  if (body === undefined) return route.abort('connectionrefused');
  return route.fulfill({ status: 200, body, headers: { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' } });
}]];

let browser;
let server;
let out;
let published;
before(async () => {
  out = await mkdtemp(join(tmpdir(), 'lumid-publish-'));
  await promisify(execFile)(process.execPath, [join(REPO_DIR, 'tools', 'lumid-content'), 'publish', join(REPO_DIR, 'src', 'content'),
    '--version', '2', '--base-url', UPDATE_ORIGIN, '--out', out, '--whatsapp', '201234567890']);
  published = {
    manifest: await readFile(join(out, 'updates', 'manifest.json'), 'utf8'),
    bundle: await readFile(join(out, 'updates', 'content-v2.json'), 'utf8'),
  };
  browser = await launchBrowser();
  server = await startServer();
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (out) await rm(out, { recursive: true, force: true });
});

// Serves the published files, changed by `edit`, to a freshly started page
// (whose own start-up check found no server), runs a check, and gives its
// result and what the page stored.
async function checkWith(edit = (files) => files) {
  served = {};
  const app = await openApp(browser, server, { routes: ROUTES });
  try {
    const files = edit({ manifest: JSON.parse(published.manifest), bundle: published.bundle });
    served = { '/updates/manifest.json': JSON.stringify(files.manifest), '/updates/content-v2.json': files.bundle };
    return await app.page.evaluate(async (keys) => ({
      result: await checkContentUpdate(),
      stored: keys.map((key) => localStorage.getItem(key)),
    }), KEYS);
  } finally {
    await app.close();
  }
}

test('the published update is accepted as written, and refused once edited', async () => {
  const accepted = await checkWith();
  assert.deepEqual(accepted.result, { status: 'updated', version: 2 });
  // Unsigned, so its contact number is not taken (update-import.test.mjs has the signed file).
  assert.deepEqual(accepted.stored, [published.bundle, '2', null]);

  const flip = (hex) => (hex[0] === '0' ? '1' : '0') + hex.slice(1);
  // [what, edit, the page's message]
  const cases = [
    ['the digest', (f) => ({ ...f, manifest: { ...f.manifest, sha256: flip(f.manifest.sha256) } }), 'بصمة الحزمة غير مطابقة'],
    ['the length', (f) => ({ ...f, manifest: { ...f.manifest, bytes: f.manifest.bytes + 1 } }), 'حجم الحزمة غير مطابق'],
    ['one letter of the bundle', (f) => ({ ...f, bundle: f.bundle.replace('القراءة', 'القراءه') }), 'بصمة الحزمة غير مطابقة'],
  ];
  for (const [what, edit, message] of cases) {
    const refused = await checkWith(edit);
    assert.deepEqual(refused.result, { status: 'failed', error: message }, what);
    assert.deepEqual(refused.stored, [null, null, null], what);
  }
});
