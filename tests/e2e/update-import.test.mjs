// Updates in the real program: one signed with the content tool's own key and
// signature reaches the build that holds the key's public half, and an update
// file carried on a stick is imported through the settings screen's file input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startApp, waitFor, REPO_DIR, SIGNED_BINARY, UPDATE_PORT } from './harness.mjs';
import { pageDriver } from './page-driver.mjs';
import { renamedContent } from './content-fixture.mjs';
import { serveFolder } from '../../tools/content-tool/serve.mjs';

const TOOL = join(REPO_DIR, 'tools', 'lumid-content');
const TEST_KEY = join(REPO_DIR, 'tests/e2e/fixtures/update-signing-key.pem');
const NEW_NAME = 'القراءة والكتابة — محتوى محدَّث';
const NEW_NUMBER = '201555666777';
const STATUS = {
  updated: 'تم تنزيل المحتوى الجديد (الإصدار 2) — يُطبَّق بعد إعادة التشغيل.',
  signature: 'رُفض التحديث لأن توقيعه لا يثبت أنه من فريق لوميد — لم يتغير شيء.',
  network: 'تعذّر الوصول إلى خادم التحديثات — تحقق من الاتصال بالإنترنت وحاول مجدداً.',
  damaged: 'رُفض التحديث لأنه وصل ناقصاً أو تالفاً — لم يتغير شيء، حاول مجدداً لاحقاً.',
};
const tool = (...args) => promisify(execFile)(process.execPath, [TOOL, ...args]);

// The program with a learner's profile, on the home view.
async function startWithProfile(t, options) {
  const app = await startApp(options);
  t.after(() => app.quit());
  const page = pageDriver(app);
  await page.untilView('welcome');
  await app.exec(`state.profile = { name: 'متعلم', ageGroup: 'adult', createdAt: new Date().toISOString() };
    saveState(); await new Promise((r) => setTimeout(r, 400));`);
  await app.restart();
  await page.untilView('home');
  return { app, page };
}

const statusAfter = (app) => waitFor('the update status', async () => {
  const text = await app.exec("return document.getElementById('update-status').textContent;");
  return text && !text.startsWith('جارٍ') ? text : null;
}, 30000);

const firstSectionName = (app) => app.exec("return sectionMeta('reading').name;");

test('a signed update reaches the build with the key; a manifest signed with another key does not', async (t) => {
  const { work, content } = await renamedContent(t, NEW_NAME);
  const out = join(work, 'site');
  await mkdir(out);
  const asked = [];
  const server = await serveFolder(out, { port: UPDATE_PORT, onRequest: ({ url, status }) => asked.push(`${url} ${status}`) });
  t.after(() => server.close());
  const { app, page } = await startWithProfile(t, { binary: SIGNED_BINARY });
  const publish = (...extra) => tool('publish', content, '--version', '2', '--base-url', `http://127.0.0.1:${UPDATE_PORT}`,
    '--out', out, '--whatsapp', NEW_NUMBER, ...extra);

  // Signed, but not with the key this build trusts.
  const otherKey = join(work, 'other.pem');
  await tool('keygen', otherKey);
  await publish('--sign-key', otherKey);
  await page.goTo('accessibility');
  await page.click('#btn-update-content');
  assert.equal(await statusAfter(app), STATUS.signature);
  assert.ok(asked.includes('/updates/manifest.json.sig 200'), asked.join('\n'));
  assert.ok(!asked.some((l) => l.startsWith('/updates/content-v2.json')), 'no bundle fetched');
  assert.equal(await app.exec("return localStorage.getItem('lumid-content-version');"), null);

  // Signed with the key: taken, and the page reloads into the new content.
  await publish('--sign-key', TEST_KEY);
  await page.click('#btn-update-content');
  assert.equal(await statusAfter(app), STATUS.updated);
  await waitFor('the reload into the new content', async () => (await firstSectionName(app).catch(() => null)) === NEW_NAME, 20000);
  assert.equal(await app.exec('return whatsappNumber;'), NEW_NUMBER);

  await app.restart();
  await page.untilView('home');
  assert.deepEqual(await app.exec('return [sectionMeta("reading").name, currentContentVersion(), whatsappNumber];'), [NEW_NAME, 2, NEW_NUMBER]);
});

test('an update file chosen in the settings screen is imported, shown after the reload and kept after a restart', async (t) => {
  const { work, content } = await renamedContent(t, NEW_NAME);
  const out = join(work, 'site');
  await tool('publish', content, '--version', '2', '--base-url', `http://127.0.0.1:${UPDATE_PORT}`, '--out', out);
  // The learner's stick: the file alone, in a folder of its own.
  const stick = join(work, 'stick');
  await mkdir(stick);
  await copyFile(join(out, 'lumid-update-v2.lumid'), join(stick, 'lumid-update-v2.lumid'));

  const { app, page } = await startWithProfile(t);
  const contactBefore = await app.exec('return whatsappNumber;');
  await page.goTo('accessibility');
  assert.equal(await page.textOf('#btn-import-update'), 'استيراد تحديث من ملف');
  // WebDriver hands the path to the file input, as the file chooser would.
  await page.type('#update-file', join(stick, 'lumid-update-v2.lumid'));
  assert.equal(await statusAfter(app), STATUS.updated);
  await waitFor('the reload into the new content', async () => (await firstSectionName(app).catch(() => null)) === NEW_NAME, 20000);
  assert.equal(await page.textOf('#content-version'), 'إصدار المحتوى الحالي: 2');

  await app.restart();
  await page.untilView('home');
  const cards = await app.exec("return Array.from(document.querySelectorAll('#view-home [data-section]'), (el) => el.textContent);");
  assert.ok(cards[0].includes(NEW_NAME), cards[0]);
  // An unsigned update never changes the contact number.
  assert.deepEqual(await app.exec('return [currentContentVersion(), whatsappNumber];'), [2, contactBefore]);
});

// WebKitGTK's Ed25519 verification kills the page's process when the signed
// message is near 64 KiB: such a manifest, with a random signature, must be
// refused before it is verified, from the server and in a file alike.
test('a 65,535-byte manifest with a random signature fails at once, from the server and in a file; the page lives on', async (t) => {
  const manifest = JSON.stringify({ version: 2, bundleUrl: `http://127.0.0.1:${UPDATE_PORT}/updates/content-v2.json`, sha256: '0'.repeat(64), pad: '' });
  const big = manifest.replace('"pad":""', `"pad":"${'x'.repeat(65535 - Buffer.byteLength(manifest))}"`);
  assert.equal(Buffer.byteLength(big), 65535);
  const signature = randomBytes(64).toString('base64');
  const asked = [];
  const server = createServer((req, res) => {
    asked.push(req.url);
    const body = { '/updates/manifest.json': big, '/updates/manifest.json.sig': signature }[req.url];
    if (body === undefined) return res.writeHead(404).end();
    return res.writeHead(200, { 'Content-Type': 'application/json' }).end(body);
  });
  await new Promise((ok) => server.listen(UPDATE_PORT, '127.0.0.1', ok));
  t.after(() => new Promise((ok) => { server.closeAllConnections(); server.close(ok); }));
  const { work } = await renamedContent(t, NEW_NAME);
  const file = join(work, 'lumid-update-v2.lumid');
  await writeFile(file, JSON.stringify({ manifest: big, signature, bundle: '{}' }));

  const { app, page } = await startWithProfile(t, { binary: SIGNED_BINARY });
  await waitFor('the start-up check', () => asked.includes('/updates/manifest.json'));
  await app.exec('window.__samePage = true;');
  await page.goTo('accessibility');
  await page.click('#btn-update-content');
  // The server sent no update the page could take (its read stops at the cap).
  assert.equal(await statusAfter(app), STATUS.network);
  // Cleared, so that only the import's own answer ends the wait below.
  await app.exec("document.getElementById('update-status').textContent = '';");
  await page.type('#update-file', file);
  assert.equal(await statusAfter(app), STATUS.damaged);
  assert.equal(await app.exec('return document.getElementById("btn-import-update").disabled;'), false);
  assert.equal(await app.exec('return window.__samePage === true;'), true, 'the page was started again');
  assert.ok(!asked.includes('/updates/manifest.json.sig'), asked.join('\n'));
});
