// The page as lumid.exe serves it, in Chromium (see harness.mjs): the bridge
// from the first document, the five commands through the posted calls, a
// content update from a plain-http server, the certificate's share, the voice
// list, and the security policy on every screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { launchBrowser, startHost, openWindowsPage, waitFor, REPO_DIR, UPDATE_HOST } from './harness.mjs';
import { serveFolder } from '../../tools/content-tool/serve.mjs';
import { renamedContent } from '../e2e/content-fixture.mjs';
import { stateWith } from '../state-document.mjs';
import { closeCelebrations } from '../browser/harness.mjs';

const LEARNER = { name: 'سارة', ageGroup: 'teen', createdAt: '2026-01-01T08:00:00.000Z' };
const NEW_NAME = 'القراءة والكتابة — محتوى محدَّث';
const SAVED_PREFIX = 'تم حفظ الصورة في: ';
const CERT_ISSUED = 'مبارك! حصلت على شهادة التميز الإنساني';
const NO_ARABIC_VOICE = 'لا يوجد صوت عربي على هذا الجهاز، سيُستخدم الصوت الافتراضي';

let browser;
let site;     // the update server's folder
let server;   // the update server, a real HTTP server on 127.0.0.1
const asked = [];

before(async () => {
  browser = await launchBrowser();
  site = await mkdtemp(join(tmpdir(), 'lumid-windows-site-'));
  server = await serveFolder(site, { port: 0, onRequest: ({ url, status }) => asked.push(`${url} ${status}`) });
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (site) await rm(site, { recursive: true, force: true });
});

const updatePort = () => new URL(server.origin).port;

// A host of its own for each test, its folder holding the learner's state file.
async function hostWithState(t, state) {
  const host = await startHost(updatePort());
  t.after(() => host.stop());
  if (state) {
    const data = join(host.folder, 'AppData', 'com.lumid.skills');
    await mkdir(data, { recursive: true });
    await writeFile(join(data, 'lumid-state.json'), JSON.stringify(state));
  }
  return host;
}

async function open(t, host, options = {}) {
  const app = await openWindowsPage(options.browser ?? browser, host, options);
  t.after(() => app.close());
  return app;
}

const toast = (page) => page.textContent('#toast');

test('the first document has the bridge, in a secure context, and starts from the host\'s state', async (t) => {
  const host = await hostWithState(t, stateWith({ profile: LEARNER, points: 350 }));
  const { page, calls } = await open(t, host);
  assert.equal(host.pageUrl, 'http://lumid.localhost/index.html');
  assert.deepEqual(await page.evaluate(() => [typeof HOST_BRIDGE, window.isSecureContext, typeof crypto.subtle]),
    ['function', true, 'object']);
  // The page's first calls, from the page's own document, already reach the
  // host: the bridge was there before the page's scripts ran.
  assert.deepEqual(calls[0].document, host.pageUrl);
  assert.equal(calls[0].call.id, 1);
  assert.ok(calls.some(({ document, call }) => document === host.pageUrl && call.cmd === 'load_state'),
    JSON.stringify(calls));
  await waitFor('the host\'s state', () => page.evaluate(() => state && state.points === 350));
  // Each of the page's files comes once; the font from the preload that the
  // page's headers announce, taken up by the style sheet's face.
  await waitFor('the Cairo face', () => page.evaluate(() => [...document.fonts].some((f) => f.family === 'Cairo' && f.status === 'loaded')));
  const loads = await page.evaluate(() => performance.getEntriesByType('resource')
    .filter((entry) => entry.name.startsWith(location.origin))
    .map((entry) => [new URL(entry.name).pathname, entry.initiatorType]));
  const paths = loads.map(([path]) => path);
  assert.deepEqual(paths, [...new Set(paths)], JSON.stringify(loads));
  assert.deepEqual(loads.filter(([path]) => path.startsWith('/fonts/')), [['/fonts/Cairo-Variable.ttf', 'link']]);
  // The navigation guard lets the page's own origin through, nothing else.
  for (const [uri, allowed] of [[host.pageUrl, true], ['https://lumid.localhost/index.html', false],
    [`http://${UPDATE_HOST}:${updatePort()}/`, false], ['http://lumid.localhost:8080/', false]]) {
    assert.equal((await host.ask({ op: 'navigate', uri })).allowed, allowed, uri);
  }
});

test('the five commands go through the posted calls and come back, with their Arabic refusals', async (t) => {
  const host = await hostWithState(t, stateWith({ profile: LEARNER }));
  const { page } = await open(t, host);
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__LUMID_INVOKE__(c, a).then(
    (value) => ({ value }), (error) => ({ error })), [cmd, args]);

  // The page's own start-up save (its visit) reaches the host first, so that no
  // write of the page's comes between the save and the load below.
  const stateFile = join(host.folder, 'AppData', 'com.lumid.skills', 'lumid-state.json');
  await waitFor('the page\'s start-up save', async () =>
    (JSON.parse(await readFile(stateFile, 'utf8').catch(() => '{}')).saveCount ?? 0) >= 1);

  const config = (await invoke('get_config', {})).value;
  assert.match(config.whatsapp_number, /^[0-9]+$/);
  const saved = JSON.stringify(stateWith({ profile: LEARNER, points: 40 }));
  const cases = [
    ['save_state', { state: '{not json' }, { error: 'البيانات ليست بصيغة JSON سليمة' }],
    ['save_state', { state: saved }, { value: null }],
    ['load_state', {}, { value: saved }],
    ['save_file', { name: '', data: [1] }, { error: 'اسم الملف فارغ' }],
    ['save_file', { name: 'صورة.exe', data: [1] }, { error: 'نوع الملف غير مسموح — الصور فقط (PNG أو JPG)' }],
    ['save_file', { name: 'شهادة.png', data: [137, 80, 78, 71] }, { value: join(host.folder, 'Downloads', 'شهادة.png') }],
    ['open_url', { url: 'https://example.com/' }, { error: 'هذا الرابط غير مسموح بفتحه' }],
    ['open_url', { url: config.whatsapp_url }, { value: null }],
    ['format_disk', {}, { error: 'unknown command: format_disk' }],
  ];
  for (const [cmd, args, expected] of cases) {
    const got = await invoke(cmd, args);
    if (got.value === undefined) delete got.value;
    assert.deepEqual(got, expected, `${cmd} ${JSON.stringify(args)}`);
  }
  assert.equal(await readFile(stateFile, 'utf8'), saved);
  assert.deepEqual([...await readFile(join(host.folder, 'Downloads', 'شهادة.png'))], [137, 80, 78, 71]);
  assert.deepEqual((await host.ask({ op: 'opened' })).urls, [config.whatsapp_url]);
});

test('the update check reaches the plain-http update server and takes the update', async (t) => {
  // A maintainer's update, published with the content tool for this server.
  const { content } = await renamedContent(t, NEW_NAME);
  await promisify(execFile)(process.execPath, [join(REPO_DIR, 'tools', 'lumid-content'), 'publish', content,
    '--version', '2', '--base-url', `http://${UPDATE_HOST}:${updatePort()}`, '--out', site]);
  t.after(() => rm(join(site, 'updates'), { recursive: true, force: true }));
  asked.length = 0;

  const host = await hostWithState(t, stateWith({ profile: LEARNER }));
  const { page, problems } = await open(t, host);
  // The start-up check takes it silently.
  await waitFor('the update stored by the start-up check',
    () => page.evaluate(() => localStorage.getItem('lumid-content-version') === '2'), 30000)
    .catch((e) => { throw new Error(`${e.message}; server saw: ${asked.join(', ')}; page: ${problems.join(' | ')}`); });
  assert.ok(asked.includes('/updates/manifest.json 200'), asked.join('\n'));
  assert.ok(asked.some((line) => /^\/updates\/content-v2\.json 200$/.test(line)), asked.join('\n'));
  // The settings screen's check reaches the server too.
  await page.click('#bottom-nav [data-nav="accessibility"]');
  await page.click('#btn-update-content');
  // The version the start-up stored is taken now, and the page starts again with it.
  await waitFor('the manual check\'s answer', async () =>
    (await page.textContent('#update-status')) === 'تم تنزيل المحتوى الجديد (الإصدار 2) — يُطبَّق بعد إعادة التشغيل.');
  await waitFor('the new content', () => page.evaluate((name) => typeof sectionMeta === 'function'
    && sectionMeta('reading')?.name === name, NEW_NAME).catch(() => false));
  assert.deepEqual(problems, []);
});

// A learner whose certificate is issued, on the certificate screen.
async function onCertificate(t, share) {
  const host = await hostWithState(t, stateWith({ profile: LEARNER, points: 900 }));
  const app = await open(t, host, { beforeLoad: (context) => context.addInitScript(share) });
  // The certificate reached at start brings its milestone card first, and its
  // toast a moment later: waited for, or it could replace the toast under test.
  await closeCelebrations(app.page);
  await waitFor('the issued certificate\'s toast', async () => (await toast(app.page)) === CERT_ISSUED);
  await app.page.click('#bottom-nav [data-nav="certificate"]');
  await app.page.waitForSelector('#view-certificate.active');
  return { host, ...app };
}

for (const [how, share] of [
  ['rejects', () => { navigator.share = () => Promise.reject(new DOMException('no share target', 'AbortError')); }],
  // WebView2 has the function but may never answer it.
  ['never answers', () => { navigator.share = () => new Promise(() => {}); }],
]) {
  test(`the share button saves the image when navigator.share ${how}`, async (t) => {
    const { host, page } = await onCertificate(t, share);
    await page.click('#btn-cert-share');
    let last = '';
    const shown = await waitFor('the saved image\'s toast', async () => {
      last = await toast(page);
      return last.startsWith(SAVED_PREFIX) ? last : null;
    }, 15000).catch((e) => { throw new Error(`${e.message}; the toast said: ${last}`); });
    assert.ok(shown.includes('شهادة-لوميد.png'), shown);
    const png = await readFile(join(host.folder, 'Downloads', 'شهادة-لوميد.png'));
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
  });
}

// A speech engine whose voice list is empty until its `voiceschanged`, as
// Chromium's is at first (the system's voices cannot run here).
function lateVoices() {
  const engine = new EventTarget();
  let voices = [];
  window.__spoken = [];
  Object.assign(engine, {
    speaking: false, pending: false, paused: false,
    getVoices: () => voices,
    speak(u) { window.__spoken.push({ text: u.text, voice: u.voice ? u.voice.name : null }); },
    cancel() {}, pause() {}, resume() {},
  });
  window.__voicesArrive = () => {
    voices = [{ lang: 'en-US', name: 'Microsoft David' }, { lang: 'ar-EG', name: 'Microsoft Salma' }];
    engine.dispatchEvent(new Event('voiceschanged'));
  };
  Object.defineProperty(window, 'speechSynthesis', { value: engine, configurable: true });
  window.SpeechSynthesisUtterance = class { constructor(text) { this.text = text; this.voice = null; } };
}

test('read-aloud waits for the voice list that arrives with voiceschanged', async (t) => {
  const host = await hostWithState(t, stateWith({ profile: LEARNER }));
  const { page } = await open(t, host, { beforeLoad: (context) => context.addInitScript(lateVoices) });
  // A second reading asked for while the list is still loading replaces the first.
  await page.evaluate(() => speak('نص أول'));
  await page.evaluate(() => speak('نص للقراءة'));
  assert.deepEqual(await page.evaluate(() => [ttsOn, window.__spoken.length]), [true, 0]);
  await page.evaluate(() => window.__voicesArrive());
  await waitFor('the reading', () => page.evaluate(() => window.__spoken.length === 1));
  assert.deepEqual(await page.evaluate(() => window.__spoken), [{ text: 'نص للقراءة', voice: 'Microsoft Salma' }]);
  assert.notEqual(await toast(page), NO_ARABIC_VOICE);
});

test('no screen breaks the security policy or loads mixed content', async (t) => {
  const host = await hostWithState(t, stateWith({ profile: LEARNER, points: 900 }));
  const { page, problems } = await open(t, host);
  // The certificate reached at start brings its milestone card first (one more screen).
  await closeCelebrations(page);
  for (const view of ['home', 'volunteer', 'compare', 'certificate', 'accessibility']) {
    await page.click(`#bottom-nav [data-nav="${view}"]`);
    await page.waitForSelector(`#view-${view}.active`);
  }
  await page.click('#view-accessibility [data-nav="suggestions"]');
  await page.waitForSelector('#view-suggestions.active');
  await page.evaluate(() => { openSection('reading'); });
  await page.waitForSelector('#view-section.active');
  // The certificate image (a canvas drawn with the page's font) and an update check.
  await page.evaluate(() => saveCertificateImage());
  await page.evaluate(() => checkContentUpdate());
  await page.evaluate(() => showView('welcome'));
  await page.evaluate(() => showView('profile'));
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(problems, []);
});

// A free port on this machine, for a DevTools endpoint.
const freePort = () => new Promise((resolve) => {
  const probe = createServer().listen(0, '127.0.0.1', () => {
    const { port } = probe.address();
    probe.close(() => resolve(port));
  });
});

test('the DevTools check for a real Windows PC reads the page over the DevTools protocol', async (t) => {
  const port = await freePort();
  const debuggable = await launchBrowser([`--remote-debugging-port=${port}`]);
  t.after(() => debuggable.close());
  const host = await hostWithState(t, stateWith({ profile: LEARNER }));
  await open(t, host, { browser: debuggable });
  // Node.js before 22 has its WebSocket behind a switch.
  const run = await promisify(execFile)(process.execPath,
    ['--experimental-websocket', join(REPO_DIR, 'tools', 'windows', 'devtools-check.mjs'), String(port)])
    .catch((failed) => failed);
  const lines = run.stdout.trim().split('\n');
  // Everything but the system's voices, which this machine does not have.
  assert.deepEqual(lines.slice(0, 4).map((line) => line.split(':')[0]), ['ok', 'ok', 'ok', 'ok'], run.stdout);
  assert.match(lines[4], /^(ok|FAILED): the voice list/);
  assert.match(lines[5], /^runtime: .*Chrome\//);
});
