// The page without a host, in headless Debian chromium.
//
// startServer() serves src/ over loopback HTTP with the same Content-Security-Policy
// header the desktop host sends with index.html, so that the page meets the same
// rules here as in the window. openApp() opens index.html in a fresh browser context
// (fresh localStorage), optionally seeded with storage keys, and waits until the
// start-up has shown its first view.
//
//   import { test, before, after } from 'node:test';
//   import { launchBrowser, startServer, openApp } from './harness.mjs';
//   let browser, server;
//   before(async () => { browser = await launchBrowser(); server = await startServer(); });
//   after(async () => { await browser.close(); await server.close(); });
//   test('...', async () => {
//     const app = await openApp(browser, server, { storage: { 'lumid-state': '{...}' } });
//     await app.page.click('#btn-create-profile');
//     ...
//     await app.close();
//   });
//
// Requests to the content-update server never reach a network: route them with
// options.routes (a list of [urlGlob, handler] for page.route) or let them fail.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { contentSecurityPolicy } from '../security-policy.mjs';

export const REPO_DIR = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const SRC_DIR = join(REPO_DIR, 'src');

// The build-time settings live in config.js; read the update origin from there.
function readConfigValue(name) {
  const text = readFileSync(join(SRC_DIR, 'config.js'), 'utf8');
  const match = text.match(new RegExp(`^\\s*${name}:\\s*"([^"]*)"`, 'm'));
  if (!match) throw new Error(`config.js has no ${name}`);
  return match[1];
}

export const UPDATE_ORIGIN = readConfigValue('updateOrigin');
export const MANIFEST_URL = `${UPDATE_ORIGIN}/updates/manifest.json`;
export const CONTACT_NUMBER = readConfigValue('whatsappNumber');

// The policy the desktop host sends, from the host's one definition.
export const CSP = contentSecurityPolicy(UPDATE_ORIGIN);

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
};

// Serves root over http://127.0.0.1:<free port>. overrides maps a path such as
// "/content/sections.json" to { status, body, type } (or a function returning one),
// so a test can damage single files of the package without touching src/.
export async function startServer({ root = SRC_DIR, overrides = {} } = {}) {
  const rootDir = resolve(root);
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const override = overrides[path];
    if (override) {
      const o = typeof override === 'function' ? await override(req) : override;
      res.writeHead(o.status ?? 200, { 'Content-Type': o.type ?? TYPES[extname(path)] ?? 'application/octet-stream' });
      res.end(o.body ?? '');
      return;
    }
    if (path === '/__blank') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><title>blank</title>');
      return;
    }
    const file = normalize(join(rootDir, path === '/' ? '/index.html' : path));
    if (!file.startsWith(rootDir + sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      const headers = { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' };
      if (extname(file) === '.html') headers['Content-Security-Policy'] = CSP;
      res.writeHead(200, headers);
      res.end(body);
    } catch {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    overrides,
    url: (p = '/index.html') => origin + p,
    close: () => new Promise((ok) => server.close(ok)),
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--lang=ar',
    ],
  });
}

// Opens the page in a fresh context. Options:
//   storage:   { key: text } written to localStorage before the page loads
//   routes:    [[urlGlob, handler]] passed to page.route before loading
//   viewport:  { width, height } (default 1100 x 760, the window's size)
//   beforeLoad: async (page) => {} run after routing, before index.html loads
//                (install page.clock here, add init scripts, ...)
//   waitFor:   selector to wait for after load (default: an active view); null to skip
//   waitUntil: when the navigation counts as done (default 'load'; 'commit' for a
//              test that holds back some of the page's files)
export async function openApp(browser, server, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1100, height: 760 },
    locale: 'ar-EG',
  });
  const page = await context.newPage();
  const consoleMessages = [];
  const pageErrors = [];
  page.on('console', (m) => consoleMessages.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => pageErrors.push(e));
  // Nothing may leave the machine: anything not routed below and not our own server fails.
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(server.origin) || url.startsWith('data:')) return route.fallback();
    return route.abort('internetdisconnected');
  });
  for (const [glob, handler] of options.routes ?? []) await page.route(glob, handler);
  if (options.storage) {
    await page.goto(server.url('/__blank'));
    await page.evaluate((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, options.storage);
  }
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(server.url('/index.html'), { waitUntil: options.waitUntil ?? 'load' });
  const waitFor = options.waitFor === undefined ? '.view.active' : options.waitFor;
  if (waitFor) await page.waitForSelector(waitFor, { state: 'attached' });
  return {
    page,
    context,
    consoleMessages,
    pageErrors,
    close: () => context.close(),
  };
}

// Reads the active view's name ("home", "welcome", ...).
export async function activeView(page) {
  return page.evaluate(() => {
    const el = document.querySelector('.view.active');
    return el ? el.id.replace(/^view-/, '') : null;
  });
}

// A state document built from the default one with the given fields replaced.
export { stateWith } from '../state-document.mjs';

// Polls `condition` (sync or async) from here until it gives a true-ish value,
// which it returns; fails with `message` after `timeout` ms. For conditions on
// the test's side (a server was asked, a file was written) and for pages whose
// clock is paused, where page.waitForFunction would not poll.
export async function waitFor(condition, { timeout = 20000, message = 'a condition', step = 20 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() >= deadline) throw new Error(`timed out after ${timeout} ms waiting for ${message}`);
    await new Promise((r) => setTimeout(r, step));
  }
}

// Closes the given number of milestone cards (a new level, a finished section,
// the certificate) the way a learner does, with Enter, waiting for each to show.
// Polled from here, so that it also works on a page whose clock is paused.
export async function closeCelebrations(page, count = 1) {
  for (let i = 0; i < count; i++) {
    await waitFor(() => page.evaluate(() => document.querySelector('#celebration')?.open), { message: 'a celebration card' });
    await page.keyboard.press('Enter');
  }
  await waitFor(async () => !(await page.evaluate(() => document.querySelector('#celebration').open)), { message: 'the card to close' });
}
