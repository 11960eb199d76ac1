// Signed updates: with an update key in the build, the page reads a manifest
// only with a valid Ed25519 signature of its exact bytes, and only a signed
// manifest may change the contact number. Signatures are made with the
// content tool's own signing code.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { launchBrowser, startServer, openApp, UPDATE_ORIGIN, CONTACT_NUMBER } from './harness.mjs';
import { sectionFile } from './core-helpers.mjs';
import { publicKeyBase64, signText } from '../../tools/content-tool/signing.mjs';
import {
  keyedPage, newSigningKey, readUpdateKeys, setUpdateKeys, NOTHING_STORED, SIGNATURE_INVALID,
} from './update-helpers.mjs';

const KEY = newSigningKey();
const OTHER_KEY = newSigningKey();
const BUNDLE_URL = `${UPDATE_ORIGIN}/updates/bundle.json`;

// The update server: its three documents, and what it was asked.
const updateServer = { manifest: null, signature: null, bundle: null, asked: [] };
const DOCUMENTS = { '/updates/manifest.json': 'manifest', '/updates/manifest.json.sig': 'signature', '/updates/bundle.json': 'bundle' };

function answer(route) {
  const path = new URL(route.request().url()).pathname;
  updateServer.asked.push(path);
  const reply = updateServer[DOCUMENTS[path]];
  if (!reply) return route.fulfill({ status: 404, body: 'not found', headers: { 'Access-Control-Allow-Origin': '*' } });
  return route.fulfill({ status: reply.status ?? 200, body: reply.body, headers: { 'Access-Control-Allow-Origin': '*' } });
}
const ROUTES = [[`${UPDATE_ORIGIN}/**`, answer]];

const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');
const bundleText = (version = 2, title = 'جديد') => JSON.stringify({
  version,
  sections: [{ id: 'money', file: 'section-money.json', name: 'المال', short: '', icon: 'money', color: '#8A6D00' }],
  content: { money: sectionFile(title) },
});

// Publishes an update signed with `key`. `edit` may change what is served
// after signing: { manifest, signature, bundle } texts.
function publish({ version = 2, fields = {}, key = KEY, edit = (d) => d } = {}) {
  const bundle = bundleText(version);
  const manifest = `${JSON.stringify({ version, bundleUrl: BUNDLE_URL, sha256: sha256(bundle), bytes: Buffer.byteLength(bundle), ...fields }, null, 2)}\n`;
  const served = edit({ manifest, signature: `${signText(manifest, key)}\n`, bundle });
  for (const name of ['manifest', 'signature', 'bundle']) {
    updateServer[name] = served[name] === null ? null : { body: served[name] };
  }
  updateServer.asked = [];
  return bundle;
}

let browser;
let server;
let app;
before(async () => {
  browser = await launchBrowser();
  server = await startServer({ overrides: keyedPage(KEY) });
  app = await openApp(browser, server, { routes: ROUTES });
});
after(async () => {
  await app?.close();
  await browser?.close();
  await server?.close();
});

const failed = (error) => ({ status: 'failed', error });
const NUMBER = '201555666777';
const resize = (signature, bytes) => {
  const raw = Buffer.from(signature, 'base64');
  return (bytes < raw.length ? raw.subarray(0, bytes) : Buffer.concat([raw, Buffer.alloc(bytes - raw.length)])).toString('base64');
};

// Counts the page's calls of Web Crypto's verify (it still answers): a
// signature the page can refuse by itself must never get that far.
const countVerifies = (page) => page.evaluate(() => {
  if (window.__verifies !== undefined) return;
  window.__verifies = 0;
  const verify = SubtleCrypto.prototype.verify;
  SubtleCrypto.prototype.verify = function (...args) {
    window.__verifies += 1;
    return verify.apply(this, args);
  };
});

// [what, publish() arguments, expected result, expected storage (of the bundle's text), bundle downloaded?,
//  Web Crypto asked to verify?]
const CASES = [
  ['signed with the key: stored with its contact number', { fields: { whatsappNumber: NUMBER } },
    { status: 'updated', version: 2 }, (text) => ({ bundle: text, version: '2', override: NUMBER }), true, true],
  ['signed, a 9-digit number is ignored', { fields: { whatsappNumber: '201555666' } },
    { status: 'updated', version: 2 }, (text) => ({ bundle: text, version: '2', override: null }), true, true],
  ['signed but up to date: its number is ignored', { version: 1, fields: { whatsappNumber: NUMBER } },
    { status: 'up-to-date', version: 1 }, () => NOTHING_STORED, false, true],
  ['signed, asking for a newer application', { fields: { minAppVersion: '99.0.0', whatsappNumber: NUMBER } },
    { status: 'app-too-old', version: 2 }, () => NOTHING_STORED, false, true],
  ['no signature beside the manifest', { edit: (d) => ({ ...d, signature: null }) },
    failed('manifest.json.sig: 404'), () => NOTHING_STORED, false, false],
  ['signed with another key', { key: OTHER_KEY, fields: { whatsappNumber: NUMBER } },
    failed(SIGNATURE_INVALID), () => NOTHING_STORED, false, true],
  // Nothing in a manifest is believed before its signature: not the application
  // version it asks for, nor its content version.
  ['signed with another key, asking for a newer application', { key: OTHER_KEY, fields: { minAppVersion: '99.0.0' } },
    failed(SIGNATURE_INVALID), () => NOTHING_STORED, false, true],
  ['signed with another key, not newer than the content in use', { version: 1, key: OTHER_KEY },
    failed(SIGNATURE_INVALID), () => NOTHING_STORED, false, true],
  ['manifest changed after signing', { edit: (d) => ({ ...d, manifest: d.manifest.replace('"version": 2', '"version": 2 ') }) },
    failed(SIGNATURE_INVALID), () => NOTHING_STORED, false, true],
  ['contact number written into a signed manifest', {
    edit: (d) => ({ ...d, manifest: d.manifest.replace('"version": 2,', `"version": 2, "whatsappNumber": "${NUMBER}",`) }) },
  failed(SIGNATURE_INVALID), () => NOTHING_STORED, false, true],
  ['signature that is not base64', { edit: (d) => ({ ...d, signature: 'not a signature!' }) },
    failed(SIGNATURE_INVALID), () => NOTHING_STORED, false, false],
  // The page refuses a signature of the wrong length itself, before Web Crypto sees it.
  ['signature one byte short', { edit: (d) => ({ ...d, signature: resize(d.signature, 63) }) },
    failed(SIGNATURE_INVALID), () => NOTHING_STORED, false, false],
  ['signature one byte long', { edit: (d) => ({ ...d, signature: resize(d.signature, 65) }) },
    failed(SIGNATURE_INVALID), () => NOTHING_STORED, false, false],
  ['signature of 32 bytes', { edit: (d) => ({ ...d, signature: resize(d.signature, 32) }) },
    failed(SIGNATURE_INVALID), () => NOTHING_STORED, false, false],
  ['signed manifest, bundle changed on the way', { edit: (d) => ({ ...d, bundle: d.bundle.replace('جديد', 'مزيف') }) },
    failed('بصمة الحزمة غير مطابقة'), () => NOTHING_STORED, true, true],
];

test('with an update key: only a manifest signed by it is read, and only then a contact number', async () => {
  const { page } = app;
  await countVerifies(page);
  for (const [what, args, expected, storedAfter, downloads, verifies] of CASES) {
    await setUpdateKeys(page, {});
    const text = publish(args);
    const warningsBefore = app.consoleMessages.length;
    const verifiesBefore = await page.evaluate(() => window.__verifies);
    assert.deepEqual(await page.evaluate(() => checkContentUpdate()), expected, what);
    assert.deepEqual(await readUpdateKeys(page), storedAfter(text), what);
    assert.equal(updateServer.asked.includes('/updates/manifest.json.sig'), true, what);
    assert.equal(updateServer.asked.includes('/updates/bundle.json'), downloads, what);
    assert.equal(await page.evaluate(() => window.__verifies), verifiesBefore + (verifies ? 1 : 0), `${what}: Web Crypto's verify`);
    const warned = app.consoleMessages.slice(warningsBefore)
      .some((m) => m.type === 'warning' && m.text.startsWith('content update check failed:'));
    assert.equal(warned, expected.status === 'failed', what);
  }
});

// Web Crypto failing outright (an exception, not "false") in a build with a
// key: the update is refused as unverifiable, with nothing stored.
const CRYPTO_FAULTS = [
  ['importKey throws', 'importKey', 'throw'],
  ['importKey rejects', 'importKey', 'reject'],
  ['verify throws', 'verify', 'throw'],
  ['verify rejects', 'verify', 'reject'],
];

test('when Web Crypto fails with an exception, a signed update is refused and nothing is stored', async () => {
  const { page } = app;
  for (const [what, method, how] of CRYPTO_FAULTS) {
    await setUpdateKeys(page, {});
    publish({ fields: { whatsappNumber: NUMBER } });
    const result = await page.evaluate(async ([method, how]) => {
      const original = SubtleCrypto.prototype[method];
      SubtleCrypto.prototype[method] = function () {
        const error = new DOMException('Ed25519 is not supported', 'NotSupportedError');
        if (how === 'throw') throw error;
        return Promise.reject(error);
      };
      try {
        return await checkContentUpdate();
      } finally {
        SubtleCrypto.prototype[method] = original;
      }
    }, [method, how]);
    assert.deepEqual(result, failed('التحقق بالتوقيع غير متاح في هذه النافذة: Ed25519 is not supported'), what);
    assert.deepEqual(await readUpdateKeys(page), NOTHING_STORED, what);
    assert.equal(updateServer.asked.includes('/updates/bundle.json'), false, what);
  }
  // Web Crypto back as it was: the same update is taken.
  publish({ fields: { whatsappNumber: NUMBER } });
  assert.deepEqual(await page.evaluate(() => checkContentUpdate()), { status: 'updated', version: 2 });
  await setUpdateKeys(page, {});
});

async function startWith(storage) {
  const started = await openApp(browser, server, { routes: ROUTES, storage });
  const seen = await started.page.evaluate(() => [whatsappNumber, whatsappUrl]);
  await started.close();
  return seen;
}

test('with an update key, a stored contact number is used only when it is 10 to 15 digits', async () => {
  updateServer.manifest = null;
  const cases = [['201234567890', '201234567890'], ['+201234567890', CONTACT_NUMBER], ['201234567', CONTACT_NUMBER],
    ['2012345678901234', CONTACT_NUMBER], ['2012 34567890', CONTACT_NUMBER], ['201234567890\n', CONTACT_NUMBER]];
  for (const [stored, used] of cases) {
    // Stored as an update signed with this build's key stores it.
    const storage = { 'lumid-whatsapp-override': stored, 'lumid-content-key': publicKeyBase64(KEY) };
    assert.deepEqual(await startWith(storage), [used, `https://wa.me/${used}`], JSON.stringify(stored));
  }
});

test('a signed update is used from the next start, with its contact number', async () => {
  const started = await openApp(browser, server, { routes: ROUTES });
  publish({ fields: { whatsappNumber: NUMBER } });
  assert.deepEqual(await started.page.evaluate(() => checkContentUpdate()), { status: 'updated', version: 2 });
  updateServer.manifest = null;
  await started.page.reload();
  await started.page.waitForSelector('.view.active', { state: 'attached' });
  const seen = await started.page.evaluate(() => [Object.keys(CONTENT.sections), sectionData('money').stages[0].title, whatsappUrl, currentContentVersion()]);
  assert.deepEqual(seen, [['money'], 'جديد', `https://wa.me/${NUMBER}`, 2]);
  await started.close();
});
