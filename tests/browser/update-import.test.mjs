// An update carried as a file: `tools/lumid-content publish` writes
// lumid-update-v<N>.lumid, and the settings screen's «استيراد تحديث من ملف»
// opens the file chooser; the chosen file goes through the checks of a
// download and ends in the same statuses, texts and toasts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServer, openApp, UPDATE_ORIGIN, MANIFEST_URL, SRC_DIR, CONTACT_NUMBER } from './harness.mjs';
import { learnerState, storageWith, goTo, waitForToast } from './rewards-fixtures.mjs';
import { publish } from '../../tools/content-tool/publish.mjs';
import {
  keyedPage, newSigningKey, readUpdateKeys, NOTHING_STORED,
} from './update-helpers.mjs';

const TEXTS = {
  updated: ['تم تنزيل المحتوى الجديد (الإصدار 2) — يُطبَّق بعد إعادة التشغيل.', 'تم تحديث المحتوى إلى الإصدار 2'],
  'up-to-date': ['أنت على أحدث إصدار من المحتوى (الإصدار 3).', 'أنت على أحدث إصدار من المحتوى'],
  'app-too-old': ['هذا التحديث يحتاج إصداراً أحدث من التطبيق — حدّث التطبيق أولاً.', 'التحديث يحتاج إصداراً أحدث من التطبيق'],
  // A refused update says why, in the learner's words.
  damaged: ['رُفض التحديث لأنه وصل ناقصاً أو تالفاً — لم يتغير شيء، حاول مجدداً لاحقاً.', 'رُفض تحديث تالف'],
  signature: ['رُفض التحديث لأن توقيعه لا يثبت أنه من فريق لوميد — لم يتغير شيء.', 'رُفض تحديث غير موثَّق'],
  file: ['هذا الملف ليس ملف تحديث صالحاً للوميد — لم يتغير شيء.', 'الملف ليس ملف تحديث'],
};

const KEY = newSigningKey();
const OTHER_KEY = newSigningKey();
let work;
let browser;
let plainServer;
let keyedServer;
// Update files as the content tool writes them.
const files = {};

// A content folder: the shipped package with the money section's first stage renamed.
async function contentFolder(title) {
  const dir = await mkdtemp(join(work, 'content-'));
  const index = JSON.parse(await readFile(join(SRC_DIR, 'content/sections.json'), 'utf8'));
  await writeFile(join(dir, 'sections.json'), JSON.stringify(index));
  for (const entry of index.sections) {
    const data = JSON.parse(await readFile(join(SRC_DIR, 'content', entry.file), 'utf8'));
    if (entry.id === 'money') data.stages[0].title = title;
    await writeFile(join(dir, entry.file), JSON.stringify(data));
  }
  return dir;
}

async function published(name, options) {
  const out = await mkdtemp(join(work, `${name}-`));
  const { updateFilePath } = await publish(await contentFolder('مرحلة مستوردة'), out,
    { baseUrl: UPDATE_ORIGIN, version: '2', ...options });
  files[name] = await readFile(updateFilePath);
}

before(async () => {
  work = await mkdtemp(join(tmpdir(), 'lumid-import-'));
  await published('unsigned', { whatsapp: '201555666777' });
  await published('signed', { whatsapp: '201555666777', signKey: await keyFile(KEY) });
  await published('otherKey', { signKey: await keyFile(OTHER_KEY) });
  await published('tooNew', { minAppVersion: '9.0.0', force: true });
  browser = await launchBrowser();
  plainServer = await startServer();
  keyedServer = await startServer({ overrides: keyedPage(KEY) });
});
after(async () => {
  await browser?.close();
  await plainServer?.close();
  await keyedServer?.close();
  await rm(work, { recursive: true, force: true });
});

async function keyFile(key) {
  const file = join(work, `key-${Math.random().toString(36).slice(2)}.pem`);
  await writeFile(file, key.export({ format: 'pem', type: 'pkcs8' }));
  return file;
}

// The file with its bundle's text changed after publishing (same length).
function tampered(bytes) {
  const update = JSON.parse(bytes.toString('utf8'));
  update.bundle = update.bundle.replace('مرحلة مستوردة', 'مرحلة مزيّفة!');
  return Buffer.from(JSON.stringify(update));
}

// Opens settings on a page of `server`, chooses `file` through the import
// button's file chooser, and waits for the answer on the status line.
async function importThroughSettings(server, file, { storage = {}, status }) {
  const app = await openApp(browser, server, {
    storage: { ...storageWith(learnerState()), ...storage },
    // The start-up's silent check finds no server.
    routes: [[MANIFEST_URL, (route) => route.fulfill({ status: 404, body: 'none' })]],
  });
  const { page } = app;
  await goTo(page, 'accessibility');
  const chooser = page.waitForEvent('filechooser');
  await page.click('#btn-import-update');
  const fileChooser = await chooser;
  assert.equal(fileChooser.isMultiple(), false);
  assert.equal(await page.getAttribute('#update-file', 'accept'), '.lumid');
  // A real file in a fresh folder, as on a USB stick.
  const folder = await mkdtemp(join(work, 'stick-'));
  await writeFile(join(folder, 'lumid-update-v2.lumid'), file);
  await fileChooser.setFiles(join(folder, 'lumid-update-v2.lumid'));
  const [statusText, toastText] = TEXTS[status];
  await page.waitForFunction((text) => document.querySelector('#update-status').textContent === text, statusText, { timeout: 20000 });
  await waitForToast(page, toastText);
  assert.equal(await page.isDisabled('#btn-import-update'), false);
  return app;
}

const importFailed = (app) => app.consoleMessages.some((m) => m.type === 'warning' && m.text.startsWith('content update import failed:'));

test('a valid update file is taken, the page reloads and shows the new content; no contact number without a key', async () => {
  const app = await importThroughSettings(plainServer, files.unsigned, { status: 'updated' });
  const { page } = app;
  const reloaded = page.waitForRequest((r) => r.url().endsWith('/index.html'), { timeout: 10000 });
  assert.equal(await page.textContent('#content-version'), 'إصدار المحتوى الحالي: 2');
  await reloaded;
  await page.waitForSelector('.view.active');
  assert.deepEqual(await page.evaluate(() => [sectionData('money').stages[0].title, currentContentVersion(), whatsappNumber]),
    ['مرحلة مستوردة', 2, CONTACT_NUMBER]);
  const update = JSON.parse(files.unsigned.toString('utf8'));
  assert.deepEqual(await readUpdateKeys(page), { bundle: update.bundle, version: '2', override: null });
  assert.deepEqual(app.pageErrors, []);
  await app.close();
});

test('with an update key, a file signed by it is taken with its contact number', async () => {
  const app = await importThroughSettings(keyedServer, files.signed, { status: 'updated' });
  const update = JSON.parse(files.signed.toString('utf8'));
  assert.match(update.signature, /^[A-Za-z0-9+/]{86}==$/);
  assert.deepEqual(await readUpdateKeys(app.page), { bundle: update.bundle, version: '2', override: '201555666777' });
  await app.close();
});

// [what, page's server, file, storage before, answer (a status, or why it failed), storage after]
const REFUSED = () => [
  ['a tampered bundle', plainServer, tampered(files.unsigned), {}, 'damaged', NOTHING_STORED],
  ['a file signed with another key, with a key set', keyedServer, files.otherKey, {}, 'signature', NOTHING_STORED],
  ['an unsigned file, with a key set', keyedServer, files.unsigned, {}, 'signature', NOTHING_STORED],
  ['an older version than the one in use', plainServer, files.unsigned, { 'lumid-content-version': '3' }, 'up-to-date',
    { ...NOTHING_STORED, version: '3' }],
  ['an update for a newer application', plainServer, files.tooNew, {}, 'app-too-old', NOTHING_STORED],
  ['a file that is not JSON', plainServer, Buffer.from('PK\u0003\u0004 not an update'), {}, 'file', NOTHING_STORED],
  ['JSON that is not an update', plainServer, Buffer.from('{"manifest": 2, "bundle": "{}"}'), {}, 'file', NOTHING_STORED],
  ['a file over 10 MiB', plainServer, Buffer.concat([files.unsigned, Buffer.alloc(10 * 1024 * 1024 + 1 - files.unsigned.length, 0x20)]),
    {}, 'file', NOTHING_STORED],
];

test('files that are not a newer sound update change nothing and end in their status', async () => {
  for (const [what, server, file, storage, status, after] of REFUSED()) {
    const app = await importThroughSettings(server, file, { storage, status });
    assert.deepEqual(await readUpdateKeys(app.page), after, what);
    assert.equal(importFailed(app), !['up-to-date', 'app-too-old'].includes(status), what);
    // No reload follows: the page still runs the shipped content.
    await app.page.waitForTimeout(1800);
    assert.equal(await app.page.evaluate(() => sectionData('money').stages[0].title !== 'مرحلة مستوردة'), true, what);
    await app.close();
  }
});

test('the same file can be chosen again: the chooser is ready for it after each answer', async () => {
  const app = await importThroughSettings(plainServer, tampered(files.unsigned), { status: 'damaged' });
  const { page } = app;
  // A file input whose value still holds the file fires no change when the
  // learner picks that file again: the input must have been emptied.
  assert.deepEqual(await page.$eval('#update-file', (input) => [input.value, input.files.length]), ['', 0]);
  const folder = await mkdtemp(join(work, 'again-'));
  await writeFile(join(folder, 'lumid-update-v2.lumid'), tampered(files.unsigned));
  await page.evaluate(() => { document.querySelector('#update-status').textContent = ''; });
  const chooser = page.waitForEvent('filechooser');
  await page.click('#btn-import-update');
  await (await chooser).setFiles(join(folder, 'lumid-update-v2.lumid'));
  await page.waitForFunction((text) => document.querySelector('#update-status').textContent === text, TEXTS.damaged[0], { timeout: 20000 });
  const warnings = app.consoleMessages.filter((m) => m.type === 'warning' && m.text.startsWith('content update import failed:'));
  assert.equal(warnings.length, 2);
  assert.deepEqual(await page.$eval('#update-file', (input) => [input.value, input.files.length]), ['', 0]);
  assert.deepEqual(await readUpdateKeys(page), NOTHING_STORED);
  await app.close();
});

test('the 10 MiB bound is inclusive: a sound file padded to exactly 10 MiB is taken', async () => {
  const padded = Buffer.concat([files.unsigned, Buffer.alloc(10 * 1024 * 1024 - files.unsigned.length, 0x20)]);
  const app = await importThroughSettings(plainServer, padded, { status: 'updated' });
  assert.equal((await readUpdateKeys(app.page)).version, '2');
  await app.close();
});
