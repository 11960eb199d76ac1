// The content-update client against a routed update server: every outcome of a
// check, what it stores, and how a stored bundle and contact number are used at
// the next start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { launchBrowser, startServer, openApp, waitFor, UPDATE_ORIGIN, CONTACT_NUMBER } from './harness.mjs';
import { sectionFile } from './core-helpers.mjs';

const KEYS = { bundle: 'lumid-content-bundle', version: 'lumid-content-version', override: 'lumid-whatsapp-override' };
const BUNDLE_URL = `${UPDATE_ORIGIN}/updates/bundle.json`;
const SHIPPED_IDS = ['reading', 'money', 'health', 'communication', 'creativity', 'environment', 'career'];

// The update server: what it answers now, and what it was asked.
const updateServer = { manifest: null, bundle: null, asked: [], pending: [] };

async function answer(route) {
  const path = new URL(route.request().url()).pathname;
  updateServer.asked.push(path);
  const reply = path === '/updates/manifest.json' ? updateServer.manifest : path === '/updates/bundle.json' ? updateServer.bundle : null;
  if (reply === 'never') {
    updateServer.pending.push(route); // the server never answers
    return;
  }
  if (!reply) return route.abort('connectionrefused');
  // The page's origin differs from the server's, so the server allows it.
  return route.fulfill({ status: reply.status, body: reply.body, headers: { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' } });
}
const ROUTES = [[`${UPDATE_ORIGIN}/**`, answer]];

const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');
const entry = (id) => ({ id, file: `section-${id}.json`, name: `قسم ${id}`, short: '', icon: 'book', color: '#000000' });
const goodBundle = (version = 2) => ({ version, sections: [entry('money')], content: { money: sectionFile('جديد') } });

// Publishes a bundle and its manifest (fields of `manifest`, or of what it gives
// for the bundle's text, replace or, when undefined, remove the computed ones);
// gives the bundle's text.
function publish({ version = 2, bundle = goodBundle(version), manifest = {} } = {}) {
  const text = typeof bundle === 'string' ? bundle : JSON.stringify(bundle);
  updateServer.bundle = { status: 200, body: text };
  updateServer.manifest = {
    status: 200,
    body: JSON.stringify({ version, bundleUrl: BUNDLE_URL, sha256: sha256(text), bytes: Buffer.byteLength(text),
      ...(typeof manifest === 'function' ? manifest(text) : manifest) }),
  };
  updateServer.asked = [];
  return text;
}

let browser;
let server;
let app;
before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  app = await openApp(browser, server, { routes: ROUTES });
});
after(async () => {
  await app?.close();
  await browser?.close();
  await server?.close();
});

const readKeys = (page) => page.evaluate((keys) => Object.fromEntries(Object.entries(keys).map(([k, key]) => [k, localStorage.getItem(key)])), KEYS);
const setKeys = (page, values) => page.evaluate(({ keys, values }) => {
  for (const [k, key] of Object.entries(keys)) {
    if (values[k] === undefined) localStorage.removeItem(key);
    else localStorage.setItem(key, values[k]);
  }
}, { keys: KEYS, values });

const NOTHING = { bundle: null, version: null, override: null };
const failed = (error) => ({ status: 'failed', error });

// [what, stored before, publish() arguments or a setup function, expected result,
//  expected storage after (a function of the published text), bundle downloaded?]
const CASES = [
  ['same version is up to date', {}, { version: 1 }, { status: 'up-to-date', version: 1 }, () => NOTHING, false],
  ['lower version never downgrades', { version: '3' }, { version: 2 }, { status: 'up-to-date', version: 3 },
    () => ({ ...NOTHING, version: '3' }), false],
  ['app too old for newer content', {}, { manifest: { minAppVersion: '0.2.0' } }, { status: 'app-too-old', version: 2 }, () => NOTHING, false],
  ['app too old even when content is current', {}, { version: 1, manifest: { minAppVersion: '0.2.0' } },
    { status: 'app-too-old', version: 1 }, () => NOTHING, false],
  ['the same minimum version passes', {}, { manifest: { minAppVersion: '0.1.2' } }, { status: 'updated', version: 2 },
    (text) => ({ bundle: text, version: '2', override: null }), true],
  // Without a signing key, anyone on the way could have written the number: it is never stored.
  ['upper-case digest accepted, 12-digit number not stored without a key', {}, { manifest: (text) => ({ sha256: sha256(text).toUpperCase(), whatsappNumber: '201234567890' }) },
    { status: 'updated', version: 2 }, (text) => ({ bundle: text, version: '2', override: null }), true],
  ['9-digit number ignored while the bundle is stored', { override: '201111111111' }, { manifest: { whatsappNumber: '201234567' } },
    { status: 'updated', version: 2 }, (text) => ({ bundle: text, version: '2', override: '201111111111' }), true],
  ['number of an up-to-date manifest ignored', { version: '2' }, { manifest: { whatsappNumber: '201234567890' } },
    { status: 'up-to-date', version: 2 }, () => ({ ...NOTHING, version: '2' }), false],
  ['bytes given as text is not tested', {}, { manifest: { bytes: '1' } }, { status: 'updated', version: 2 },
    (text) => ({ bundle: text, version: '2', override: null }), true],
  ['without bytes the digest is still tested', {}, { manifest: { bytes: undefined, sha256: 'ab'.repeat(32) } },
    failed('بصمة الحزمة غير مطابقة'), () => NOTHING, true],
  ['length mismatch', {}, { manifest: { bytes: 5 } }, failed('حجم الحزمة غير مطابق'), () => NOTHING, true],
  ['digest mismatch', { bundle: 'older', version: '1' }, { manifest: { sha256: '0'.repeat(64) } }, failed('بصمة الحزمة غير مطابقة'),
    () => ({ bundle: 'older', version: '1', override: null }), true],
  ['bundle version differs from the manifest', {}, { bundle: goodBundle(3) }, failed('إصدار الحزمة غير مطابق للـ manifest'), () => NOTHING, true],
  ['bundle that is not an object', {}, { bundle: '[2]' }, failed('إصدار الحزمة غير مطابق للـ manifest'), () => NOTHING, true],
  ['bundle entry with a digit in its file', {}, { bundle: { ...goodBundle(), sections: [{ id: 'money', file: 'section-money2.json' }] } },
    failed('فهرس الحزمة غير سليم'), () => NOTHING, true],
  ['bundle with an empty index', {}, { bundle: { ...goodBundle(), sections: [] } }, failed('فهرس الحزمة فارغ'), () => NOTHING, true],
  ['bundle whose content is a list', {}, { bundle: { ...goodBundle(), content: [] } }, failed('محتوى الحزمة غير سليم'), () => NOTHING, true],
  ['bundle missing a listed section', {}, { bundle: { ...goodBundle(), sections: [entry('money'), entry('health')] } },
    failed('الحزمة ناقصة: health'), () => NOTHING, true],
  ['bundle with a damaged section file', {},
    { bundle: { ...goodBundle(), content: { money: { ...sectionFile(), questions: [{ q: 'س', options: ['أ'], correct: 0, explain: '' }] } } } },
    failed('section-money.json: سؤال غير سليم'), () => NOTHING, true],
  ['manifest version as text', {}, { manifest: { version: '2' } }, failed('manifest غير سليم'), () => NOTHING, false],
  ['manifest version with a fraction', {}, { version: 2.5 }, failed('manifest غير سليم'), () => NOTHING, false],
  ['manifest version 0', {}, { version: 0 }, failed('manifest غير سليم'), () => NOTHING, false],
  ['manifest without bundleUrl', {}, { manifest: { bundleUrl: '' } }, failed('manifest غير سليم'), () => NOTHING, false],
  ['manifest without sha256', {}, { manifest: { sha256: undefined } }, failed('manifest غير سليم'), () => NOTHING, false],
  ['manifest not found', {}, () => { updateServer.manifest = { status: 404, body: '' }; }, failed('manifest: 404'), () => NOTHING, false],
  ['manifest that is a list', {}, () => { updateServer.manifest = { status: 200, body: '[]' }; }, failed('manifest غير سليم'), () => NOTHING, false],
  ['bundle answered with 500', {}, () => { publish(); updateServer.bundle = { status: 500, body: '' }; }, failed('bundle: 500'), () => NOTHING, true],
  // The digest must be the bundle's whole SHA-256: 64 hexadecimal digits.
  ...[
    ['its first 32 digits', (d) => d.slice(0, 32)],
    ['its first 63 digits', (d) => d.slice(0, 63)],
    ['one digit more', (d) => `${d}0`],
    ['its last digit not hexadecimal', (d) => `${d.slice(0, 63)}g`],
    ['64 letters that are not hexadecimal', () => 'z'.repeat(64)],
    ['empty of digits but blanks', () => ' '.repeat(64)],
  ].map(([how, digest]) => [`digest that is ${how}`, {}, { manifest: (text) => ({ sha256: digest(sha256(text)) }) },
    failed('بصمة الحزمة غير مطابقة'), () => NOTHING, true]),
  // A bundle file that begins with a byte-order mark, announced with its own
  // length and digest: reading drops the mark, so the text fails both.
  ['bundle with a byte-order mark, length given', {}, { bundle: `\uFEFF${JSON.stringify(goodBundle())}` },
    failed('حجم الحزمة غير مطابق'), () => NOTHING, true],
  ['bundle with a byte-order mark, no length', {}, { bundle: `\uFEFF${JSON.stringify(goodBundle())}`, manifest: { bytes: undefined } },
    failed('بصمة الحزمة غير مطابقة'), () => NOTHING, true],
];

test('checkContentUpdate: every outcome and exactly what it stores', async () => {
  const { page } = app;
  for (const [what, storedBefore, setup, expected, storedAfter, downloads] of CASES) {
    await setKeys(page, storedBefore);
    updateServer.asked = [];
    const text = typeof setup === 'function' ? (setup(), updateServer.bundle?.body) : publish(setup);
    const result = await page.evaluate(() => checkContentUpdate());
    assert.deepEqual(result, expected, what);
    assert.deepEqual(await readKeys(page), storedAfter(text), what);
    assert.equal(updateServer.asked.includes('/updates/bundle.json'), downloads, what);
  }
});

test('an offline check fails quietly, with a console warning only', async () => {
  updateServer.manifest = null; // connection refused
  await setKeys(app.page, {});
  const before = app.consoleMessages.length;
  const result = await app.page.evaluate(() => checkContentUpdate());
  assert.equal(result.status, 'failed');
  assert.ok(app.consoleMessages.slice(before).some((m) => m.type === 'warning' && m.text.startsWith('content update check failed:')));
  assert.deepEqual(await readKeys(app.page), NOTHING);
});

test('a window without Web Crypto fails the check with its own text and stores nothing', async () => {
  // The page served from a plain-HTTP host name is not a secure context, so
  // the browser gives it no crypto.subtle: the real case of a webview without it.
  const insecure = 'http://lumid-insecure.test';
  updateServer.manifest = null; // the new page's own start-up check finds nothing
  const page2 = await openApp(browser, { origin: insecure, url: (p = '/index.html') => insecure + p }, {
    routes: [...ROUTES, [`${insecure}/**`, async (route) => {
      const { pathname } = new URL(route.request().url());
      return route.fulfill({ response: await route.fetch({ url: server.origin + pathname }) });
    }]],
  });
  try {
    const { page } = page2;
    assert.deepEqual(await page.evaluate(() => [isSecureContext, typeof crypto.subtle]), [false, 'undefined']);
    const text = publish();
    assert.deepEqual(await page.evaluate(() => checkContentUpdate()), failed('التحقق بالبصمة غير متاح في هذه النافذة'));
    assert.ok(updateServer.asked.includes('/updates/bundle.json'), 'the bundle was downloaded');
    assert.deepEqual(await readKeys(page), NOTHING);
    assert.ok(text.length > 0);
  } finally {
    updateServer.manifest = null;
    await page2.close();
  }
});

test('compareVersions reads every part by its leading digits', async () => {
  const cases = [['0.1.10', '0.1.2', 1], ['1.0', '1', 0], ['0.1.2-beta', '0.1.2', 0], ['0.1.2', '0.2.0', -1], ['x.1', '0.1', 0], ['2', '10', -1]];
  const got = await app.page.evaluate((c) => c.map(([a, b]) => Math.sign(compareVersions(a, b))), cases);
  assert.deepEqual(got, cases.map(([, , sign]) => sign));
});

test('the manifest and the bundle each time out when no answer begins', async () => {
  updateServer.manifest = null; // the new page's own start-up check finds nothing
  const page2 = await openApp(browser, server, { routes: ROUTES });
  const { page } = page2;
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60_000);
  const runCheck = () => page.evaluate(() => {
    window.__result = null;
    checkContentUpdate().then((r) => { window.__result = r; });
  });
  const result = () => page.evaluate(() => window.__result);

  // Manifest: 5000 ms.
  updateServer.manifest = 'never';
  updateServer.asked = [];
  await runCheck();
  await waitFor(() => updateServer.asked.includes('/updates/manifest.json'), { message: 'the manifest request' });
  await page.clock.runFor(4999);
  assert.equal(await result(), null);
  await page.clock.runFor(1);
  await page.waitForFunction(() => window.__result !== null);
  assert.equal((await result()).status, 'failed');

  // Bundle: 15000 ms, counted from its own request.
  publish();
  updateServer.bundle = 'never';
  await runCheck();
  await waitFor(() => updateServer.asked.includes('/updates/bundle.json'), { message: 'the bundle request' });
  await page.clock.runFor(14999);
  assert.equal(await result(), null);
  await page.clock.runFor(1);
  await page.waitForFunction(() => window.__result !== null);
  assert.equal((await result()).status, 'failed');
  assert.deepEqual(await readKeys(page), NOTHING);
  updateServer.pending.length = 0;
  await page2.close();
});

// ---- At the next start. ----

async function startWith(storage) {
  updateServer.manifest = null;
  const started = await openApp(browser, server, { routes: ROUTES, storage });
  const seen = await started.page.evaluate(() => ({
    index: CONTENT.index.sections.map((e) => e.id),
    sections: Object.keys(CONTENT.sections),
    version: currentContentVersion(),
    whatsappNumber,
    whatsappUrl,
  }));
  const keys = await readKeys(started.page);
  const warned = started.consoleMessages.some((m) => m.type === 'warning' && m.text.startsWith('stored content bundle rejected:'));
  await started.close();
  return { ...seen, keys, warned };
}

test('a stored bundle that passes is used, with only the sections it lists', async () => {
  const bundle = { ...goodBundle(2), sections: [entry('money'), entry('new-one')] };
  bundle.sections[1].file = 'section-newone.json';
  bundle.content['new-one'] = sectionFile('جديد');
  bundle.content.unlisted = sectionFile('خفي');
  const text = JSON.stringify(bundle);
  const seen = await startWith({ [KEYS.bundle]: text, [KEYS.version]: '2' });
  assert.deepEqual(seen.index, ['money', 'new-one']);
  assert.deepEqual(seen.sections, ['money', 'new-one']);
  assert.equal(seen.version, 2);
  assert.deepEqual(seen.keys, { bundle: text, version: '2', override: null });
  assert.equal(seen.warned, false);
});

test('a stored bundle that no longer passes is removed with its version', async () => {
  const cases = [
    ['stored version 3, bundle version 2', JSON.stringify(goodBundle(2)), '3'],
    ['bundle not JSON', '{"version": 2', '2'],
    ['bundle with a damaged section', JSON.stringify({ ...goodBundle(2), content: { money: [] } }), '2'],
  ];
  for (const [what, text, version] of cases) {
    const seen = await startWith({ [KEYS.bundle]: text, [KEYS.version]: version, [KEYS.override]: '201234567890' });
    assert.deepEqual(seen.sections, SHIPPED_IDS, what);
    assert.equal(seen.version, 1, what);
    assert.deepEqual(seen.keys, { bundle: null, version: null, override: '201234567890' }, what);
    assert.equal(seen.warned, true, what);
  }
});

test('a stored bundle without a stored version is ignored and kept', async () => {
  const text = JSON.stringify(goodBundle(2));
  const seen = await startWith({ [KEYS.bundle]: text });
  assert.deepEqual(seen.sections, SHIPPED_IDS);
  assert.equal(seen.version, 1);
  assert.deepEqual(seen.keys, { bundle: text, version: null, override: null });
});

// With a signing key, a stored number of 10 to 15 digits is used (update-signing.test.mjs).
test('without a signing key a stored contact number is never used', async () => {
  const cases = [['201234567890', CONTACT_NUMBER], ['+201234567890', CONTACT_NUMBER], ['201234567', CONTACT_NUMBER],
    ['2012345678901234', CONTACT_NUMBER], ['2012 34567890', CONTACT_NUMBER], ['201234567890\n', CONTACT_NUMBER]];
  for (const [stored, used] of cases) {
    const seen = await startWith({ [KEYS.override]: stored });
    assert.deepEqual([seen.whatsappNumber, seen.whatsappUrl], [used, `https://wa.me/${used}`], JSON.stringify(stored));
  }
});

test('a downloaded update is used from the next start, without its contact number when unsigned', async () => {
  const started = await openApp(browser, server, { routes: ROUTES });
  const text = publish({ manifest: { whatsappNumber: '201555666777' } });
  assert.deepEqual(await started.page.evaluate(() => checkContentUpdate()), { status: 'updated', version: 2 });
  // Nothing changes while the page runs.
  assert.deepEqual(await started.page.evaluate(() => [Object.keys(CONTENT.sections).length, whatsappNumber]), [7, CONTACT_NUMBER]);
  await started.page.reload();
  await started.page.waitForSelector('.view.active', { state: 'attached' });
  const seen = await started.page.evaluate(() => [Object.keys(CONTENT.sections), sectionData('money').stages[0].title, whatsappUrl, currentContentVersion()]);
  assert.deepEqual(seen, [['money'], 'جديد', `https://wa.me/${CONTACT_NUMBER}`, 2]);
  assert.equal(await started.page.evaluate((k) => localStorage.getItem(k), KEYS.bundle), text);
  await started.close();
});
