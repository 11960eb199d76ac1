// The page as the Windows program shows it, in Debian's Chromium (the engine
// of WebView2): served at the Windows program's origin with its own policy
// header, with the WebView2 backend's own injected bridge script, and the
// posted calls answered by the real command code. All of that comes from
// lumid-windows-page-host (tests/windows-page/page_host.cpp), built from the
// same sources as lumid.exe; this file only carries requests and messages
// between it and Chromium, as WebView2 would:
//   - every request of the page's origin is answered by the host before any
//     network (WebResourceRequested);
//   - chrome.webview.postMessage goes to the host with the sending document's
//     address (WebMessageReceived, get_Source); the answer comes back as a
//     "message" event (PostWebMessageAsString);
//   - the update server is a real HTTP server on 127.0.0.1, reached under a
//     name of its own (updates.lumid.test): a loopback address would count as
//     trustworthy and hide a mixed-content block that a real server meets.
// What stands in for Windows: the known folders (a fresh folder) and the
// default browser (the host lists the addresses it would open).
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from '../browser/node_modules/playwright-core/index.mjs';

export const REPO_DIR = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const HOST_BINARY = process.env.LUMID_WINDOWS_PAGE_HOST || join(REPO_DIR, 'build', 'lumid-windows-page-host');
export const UPDATE_HOST = 'updates.lumid.test';

// `extraArgs`: more Chromium switches (a DevTools port, ...).
export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', '--lang=ar',
      // The update server's name leads to this machine, and no other name resolves.
      // A real update server is public; here it is on loopback, which Chromium's
      // local-network gate would refuse to a page of a public address space:
      // that gate is off, as it never applies to the real server.
      `--host-resolver-rules=MAP ${UPDATE_HOST} 127.0.0.1, MAP * ~NOTFOUND`,
      '--disable-features=LocalNetworkAccessChecks,BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessSendPreflights',
      ...extraArgs,
    ],
  });
}

// Starts the host for a page whose update server listens on `updatePort`.
// Gives { ask(request), folder, stop() }; the folder is fresh and removed by stop().
export async function startHost(updatePort) {
  const folder = await mkdtemp(join(tmpdir(), 'lumid-windows-page-'));
  const child = spawn(HOST_BINARY, [folder, `http://${UPDATE_HOST}:${updatePort}`], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  const lines = createInterface({ input: child.stdout });
  lines.on('line', (line) => waiting.shift()?.resolve(JSON.parse(line)));
  const ended = new Promise((done) => child.on('exit', (code, signal) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`the host ended (${code ?? signal})`));
    done();
  }));
  // Answers come in the order of the requests: one line each.
  const ask = (request) => new Promise((resolve, reject) => {
    waiting.push({ resolve, reject });
    child.stdin.write(JSON.stringify(request) + '\n');
  });
  const page = await ask({ op: 'page' });
  return {
    ask,
    folder,
    script: page.script,
    pageUrl: page.url,
    stop: async () => {
      child.stdin.end();
      await ended;
      await rm(folder, { recursive: true, force: true });
    },
  };
}

// WebView2's chrome.webview, as the page's documents see it: postMessage
// hands the text to the host, answers arrive as "message" events.
function webviewChannel() {
  const listeners = [];
  const webview = {
    postMessage(text) { window.__lumidToHost(text); },
    addEventListener(type, listener) { if (type === 'message') listeners.push(listener); },
    removeEventListener() {},
  };
  Object.defineProperty(window, '__lumidFromHost', {
    value: (data) => { for (const listener of listeners) listener({ data }); },
  });
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', { value: webview });
}

// What the page reports of its security policy, from the first moment.
function policyWatch() {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation',
    (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
}

// Opens the page in a fresh browser context. Options:
//   beforeLoad: async (context) => {} run before the page loads (init scripts)
// Gives { page, context, calls, problems, close }: `calls` lists every posted
// call with the document that sent it; `problems` the console's policy and
// mixed-content errors and the page's own errors.
export async function openWindowsPage(browser, host, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 }, locale: 'ar-EG' });
  const calls = [];
  const problems = [];
  // Nothing but the page's origin and the update server: everything else fails.
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === UPDATE_HOST || url.protocol === 'data:') return route.fallback();
    return route.abort('internetdisconnected');
  });
  const origin = new URL(host.pageUrl).origin;
  await context.route(`${origin}/**`, async (route) => {
    const answer = await host.ask({ op: 'asset', uri: route.request().url() });
    const headers = Object.fromEntries(answer.headers.split('\r\n').map((line) => {
      const colon = line.indexOf(': ');
      return [line.slice(0, colon), line.slice(colon + 2)];
    }));
    await route.fulfill({ status: answer.status, headers, body: Buffer.from(answer.body, 'base64') });
  });
  await context.exposeBinding('__lumidToHost', async (source, text) => {
    const document = source.frame.url();
    calls.push({ document, call: JSON.parse(text) });
    const { answer } = await host.ask({ op: 'call', message: text, source: document });
    if (answer !== null) await source.frame.evaluate((data) => window.__lumidFromHost(data), answer).catch(() => {});
  });
  await context.addInitScript(webviewChannel);
  await context.addInitScript(policyWatch);
  // The backend's own script, as AddScriptToExecuteOnDocumentCreated adds it.
  await context.addInitScript({ content: host.script });
  if (options.beforeLoad) await options.beforeLoad(context);
  const page = await context.newPage();
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy|Mixed Content|Refused to/i.test(m.text())) problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(host.pageUrl);
  await page.waitForSelector('.view.active', { state: 'attached' });
  return { page, context, calls, problems, close: () => context.close() };
}

// Waits until `condition` gives a truthy value; fails after `timeout` ms.
export async function waitFor(what, condition, timeout = 20000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
