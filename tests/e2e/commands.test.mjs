// The page's calls through the command bridge reach the five commands of the
// real program, and what they store survives a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { startApp, waitFor } from './harness.mjs';
import { processesOf } from '../../bench/processes.mjs';

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.quit(); });

// Each test sets up the files it starts from, so that any one runs alone or
// in any order on the shared program.
const noStateFile = () => rm(join(app.dataDir, 'lumid-state.json'), { force: true });
const emptyDownloads = () => rm(app.downloadDir, { recursive: true, force: true });
const downloads = () => readdir(app.downloadDir).then((names) => names.sort(), () => []);

const rejection = (promise) => promise.then(
  (value) => assert.fail(`expected a rejection, got ${JSON.stringify(value)}`),
  (reason) => reason);

test('the call function is one frozen global that the page cannot replace', async () => {
  const result = await app.exec(`
    const before = window.__LUMID_INVOKE__;
    try { window.__LUMID_INVOKE__ = null; } catch (e) {}
    return [typeof before, Object.isFrozen(before), window.__LUMID_INVOKE__ === before];`);
  assert.deepEqual(result, ['function', true, true]);
});

test('get_config answers the build contact number and its click-to-chat link', async () => {
  const config = await app.invoke('get_config');
  const pageNumber = await app.exec('return LUMID_CONFIG.whatsappNumber;');
  // Member order as the page sees it (WebDriver does not keep it on the way back).
  const keys = await app.exec('return Object.keys(await window.__LUMID_INVOKE__("get_config", {}));');
  assert.deepEqual(keys, ['whatsapp_number', 'whatsapp_url']);
  assert.equal(config.whatsapp_number, pageNumber);
  assert.match(config.whatsapp_url, new RegExp(`^https://[a-z.]+/${pageNumber}$`));
});

test('save_state writes lumid-state.json in the data folder and load_state reads it back', async () => {
  await noStateFile();
  assert.equal(await app.invoke('load_state'), null);
  const text = JSON.stringify({ profile: { name: 'سارة', age: 'teen' }, points: 130 });
  assert.equal(await app.invoke('save_state', { state: text }), null);
  assert.equal(await app.invoke('load_state'), text);
  assert.equal(await readFile(join(app.dataDir, 'lumid-state.json'), 'utf8'), text);

  assert.equal(await rejection(app.invoke('save_state', { state: '{"cut": ' })), 'البيانات ليست بصيغة JSON سليمة');
  assert.equal(await app.invoke('load_state'), text);
});

test('save_file writes into the downloads folder under a free name', async () => {
  await emptyDownloads();
  const data = [137, 80, 78, 71, 13, 10, 26, 10, 0, 255];
  const first = await app.invoke('save_file', { name: 'شهادة-لوميد.png', data });
  const second = await app.invoke('save_file', { name: 'شهادة-لوميد.png', data });
  assert.equal(first, join(app.downloadDir, 'شهادة-لوميد.png'));
  assert.equal(second, join(app.downloadDir, 'شهادة-لوميد (2).png'));
  assert.deepEqual([...await readFile(first)], data);
  assert.deepEqual((await readdir(app.downloadDir)).sort(), ['شهادة-لوميد (2).png', 'شهادة-لوميد.png']);
});

test('a refused call rejects with the host text itself', async () => {
  const cases = [
    ['save_file', { name: '', data: [] }, 'اسم الملف فارغ'],
    ['save_file', { name: 'x.gif', data: [1] }, 'نوع الملف غير مسموح — الصور فقط (PNG أو JPG)'],
    ['open_url', { url: 'https://example.com/' }, 'هذا الرابط غير مسموح بفتحه'],
    ['open_url', { url: 'http://wa.me/201000000000' }, 'هذا الرابط غير مسموح بفتحه'],
  ];
  for (const [command, args, text] of cases) {
    const reason = await rejection(app.invoke(command, args));
    assert.equal(typeof reason, 'string');
    assert.equal(reason, text, `${command} ${JSON.stringify(args)}`);
  }
});

test('calls the commands do not know are rejected with the bridge text', async () => {
  const before = await downloads();
  assert.equal(await rejection(app.invoke('nope')), 'unknown command: nope');
  assert.equal(await rejection(app.invoke('GET_CONFIG')), 'unknown command: GET_CONFIG');
  for (const [command, args] of [['save_state', { state: {} }], ['save_file', { name: 'a.png', data: [256] }],
    ['open_url', {}]]) {
    const reason = await rejection(app.invoke(command, args));
    assert.equal(typeof reason, 'string', `${command} ${JSON.stringify(args)}`);
    assert.ok(reason.length > 0);
  }
  assert.deepEqual(await downloads(), before, 'a refused save_file touched the downloads folder');
});

test('open_url hands an allowed link to the default browser', async () => {
  const link = (await app.invoke('get_config')).whatsapp_url;
  const earlier = (await app.urls()).length;
  assert.equal(await app.invoke('open_url', { url: link }), null);
  assert.equal(await app.invoke('open_url', { url: 'https://www.coursera.org/#top' }), null);
  const urls = await waitFor('the browser to be started', async () => {
    const lines = (await app.urls()).slice(earlier);
    return lines.length >= 2 && lines;
  });
  assert.deepEqual(urls.sort(), [link, 'https://www.coursera.org/#top'].sort());
  // Without a GPU the program tells GTK and WebKit to look for no OpenGL (its
  // web process runs so); the browser it starts is told nothing of the kind.
  const told = await webProcessToolkitVariables(app.home);
  if (!(await hasRenderNode())) assert.deepEqual(told, ['GDK_GL=disable', 'WEBKIT_DISABLE_COMPOSITING_MODE=1']);
  const browserEnv = (await readFile(join(app.home, 'opened-env.log'), 'utf8')).trim().split('\n');
  assert.deepEqual(browserEnv, ['|', '|']);
});

async function hasRenderNode() {
  return (await readdir('/dev/dri').catch(() => [])).some((name) => name.startsWith('renderD'));
}

// The two toolkit variables in the environment of this home's WebKit web process.
async function webProcessToolkitVariables(home) {
  const [pid] = await processesOf(home, 'WebKitWebProcess');
  if (!pid) throw new Error('no web process of this home');
  const vars = (await readFile(`/proc/${pid}/environ`, 'utf8')).split('\0');
  return vars.filter((v) => /^(GDK_GL|WEBKIT_DISABLE_COMPOSITING_MODE)=/.test(v)).sort();
}

test('the saved state and browser storage survive a restart', async () => {
  const text = JSON.stringify({ points: 250, settings: { fontSize: 'large' } });
  await app.invoke('save_state', { state: text });
  await app.exec('localStorage.setItem("lumid-state", args[0]);', [text]);

  await app.restart();

  assert.equal(await app.invoke('load_state'), text);
  assert.equal(await app.exec('return localStorage.getItem("lumid-state");'), text);
  assert.equal(await readFile(join(app.dataDir, 'lumid-state.json'), 'utf8'), text);
});
