// The real desktop program under Xvfb, driven by WebKitWebDriver.
//
// Runs the test build `lumid-e2e` (the shipped program plus WebDriver support,
// with its content-update origin on loopback). Which binary:
// env LUMID_E2E_BINARY, default build/lumid-e2e under the repository.
// Needs Xvfb, WebKitWebDriver (webkit2gtk-driver), xprop/xwininfo (x11-utils)
// and ImageMagick's `import`; no npm packages.
//
//   LUMID_E2E_BINARY=build/lumid-e2e node --test --test-concurrency=1 tests/e2e/
//
// The update server's port, UPDATE_PORT, is chosen free for each test file
// (each runs in its own process) and handed to the program in
// LUMID_E2E_UPDATE_PORT, a setting only the test build reads: tests that play
// the update server listen on UPDATE_PORT (origin UPDATE_ORIGIN), and two runs
// on one machine do not collide.
// Screenshots: window.test.mjs writes them to $LUMID_E2E_SHOTS (default
// /tmp/lumid-e2e-shots).
//
// Every startApp() starts its own Xvfb on a free display and its own
// WebKitWebDriver on a free port, in a fresh home folder:
//   HOME             <home>
//   XDG_DATA_HOME    <home>/.local/share   -> dataDir = <XDG_DATA_HOME>/com.lumid.skills
//   XDG_CONFIG_HOME  <home>/.config        (user-dirs.dirs: XDG_DOWNLOAD_DIR)
//   XDG_CACHE_HOME   <home>/.cache
//   downloads        <home>/Downloads      -> downloadDir
// and the default browser of that home is a recorder: every address the
// program hands to the desktop (open_url) is appended as one line to urlLog,
// and the browser's GDK_GL and WEBKIT_DISABLE_COMPOSITING_MODE as one line
// "<GDK_GL>|<WEBKIT_DISABLE_COMPOSITING_MODE>" to <home>/opened-env.log.
//
//   import { test } from 'node:test';
//   import { startApp } from './harness.mjs';
//   test('...', async (t) => {
//     const app = await startApp();
//     t.after(() => app.quit());
//     const config = await app.exec('return await window.__LUMID_INVOKE__("get_config", {});');
//     await app.restart();                       // same home, new process
//   });
//
// startApp({ home, env, binary }) -> app, with
//   app.session          the WebDriver session (see Session below)
//   app.exec(body, args) runs `body` as the body of an async function in the page
//                        (its arguments as the array `args`); resolves with what it
//                        returns (JSON values), rejects with what it throws (a
//                        string as it is, an Error as { name, message })
//   app.invoke(cmd, a)   the page's host call; resolves with the answer, or rejects
//                        with the rejection reason itself (the host's text)
//   app.screenshot(path) the web view as a PNG file (WebDriver)
//   app.screenShot(path) the whole X screen with the real window, as a PNG file
//   app.windowId()       the X window id of the program's window
//   app.restart()        ends the program, waits until it has gone, and starts it
//                        again in the same home
//   app.urls()           lines of urlLog so far
//   app.log()            the last output of WebKitWebDriver and the program
//                        (the test build writes the page's console there)
//   app.home, app.dataDir, app.downloadDir, app.urlLog, app.display
//   app.quit()           ends program, driver and Xvfb; removes the home unless
//                        it was given or LUMID_E2E_KEEP is set
// `home` reuses an existing home folder (e.g. an earlier app's); `env` adds
// variables for the program (null: leaves one out); `binary` runs another test build (SIGNED_BINARY).
import { spawn, execFile } from 'node:child_process';
import { mkdtemp, mkdir, writeFile, readFile, readdir, rm, chmod } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { contentSecurityPolicy } from '../security-policy.mjs';

const run = promisify(execFile);

export const REPO_DIR = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const BINARY = resolve(REPO_DIR, process.env.LUMID_E2E_BINARY || 'build/lumid-e2e');
// The test build that takes only updates signed with tests/e2e/fixtures/update-signing-key.pem,
// built beside the other one.
export const SIGNED_BINARY = join(dirname(BINARY), 'lumid-e2e-signed');
export const APP_URL = 'lumid://localhost/index.html';
export const IDENTIFIER = 'com.lumid.skills';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A port that is free now, below the range the system hands out for outgoing
// connections (32768 and up), so that no client socket takes it meanwhile.
async function pickUpdatePort() {
  for (let tries = 0; tries < 100; tries++) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    const server = createServer();
    const free = await new Promise((r) => {
      server.once('error', () => r(false));
      server.listen(port, '127.0.0.1', () => r(true));
    });
    if (free) {
      await new Promise((r) => server.close(r));
      return port;
    }
  }
  throw new Error('no free port for the update server');
}

export const UPDATE_PORT = await pickUpdatePort();
export const UPDATE_ORIGIN = `http://127.0.0.1:${UPDATE_PORT}`;
// The policy the program sends with index.html in this run.
export const POLICY = contentSecurityPolicy(UPDATE_ORIGIN);

async function freePort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// Polls `check` until it gives a true-ish value (which it returns), and fails
// after the deadline. Two forms: waitFor(what, check, timeoutMs, stepMs) and
// waitFor(check, { timeout, message, step }).
async function waitFor(what, check, timeoutMs = 20000, stepMs = 100) {
  if (typeof what === 'function') {
    const options = check || {};
    return waitFor(options.message || 'a condition', what, options.timeout ?? 20000, options.step ?? 100);
  }
  const end = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < end) {
    try {
      const value = await check();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

// ---- Xvfb on a free display ----

// A server that reported its display but takes no client (seen once on a busy
// machine: the program could not open the display) is replaced by a new one.
async function startXvfb() {
  let failure;
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const xvfb = await launchXvfb();
    const usable = await waitFor(`a client on ${xvfb.display}`, () =>
      run('xdpyinfo', ['-display', xvfb.display], { timeout: 5000 }).then(() => true, () => false), 10000, 200).catch((e) => {
      failure = `${e.message} (${xvfb.status()})`;
      return false;
    });
    if (usable) return xvfb;
    await xvfb.stop();
  }
  throw new Error(`no usable Xvfb: ${failure}`);
}

async function launchXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  const display = await new Promise((resolveDisplay, reject) => {
    let text = '';
    const displayPipe = child.stdio[3];
    displayPipe.on('error', () => {});
    displayPipe.on('data', (d) => {
      text += d;
      if (text.includes('\n')) {
        displayPipe.destroy();
        resolveDisplay(`:${text.trim()}`);
      }
    });
    child.once('exit', (code) => reject(new Error(`Xvfb exited (${code}): ${errors}`)));
  });
  // How the server stands, for a failure's message.
  const status = () => `Xvfb ${display}: ${child.exitCode ?? child.signalCode ?? 'running'}${errors ? `, said: ${errors.slice(-500)}` : ''}`;
  return { display, stop: () => stopChild(child), status };
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
  await exited;
  clearTimeout(timer);
}

// ---- A fresh home with its XDG folders and a recording default browser ----

async function prepareHome(home) {
  const dirs = {
    home,
    data: join(home, '.local/share'),
    config: join(home, '.config'),
    cache: join(home, '.cache'),
    downloads: join(home, 'Downloads'),
    urlLog: join(home, 'opened-urls.log'),
  };
  for (const dir of [dirs.data, dirs.config, dirs.cache, join(dirs.data, 'applications'), join(home, 'bin')]) {
    await mkdir(dir, { recursive: true });
  }
  await writeFile(join(dirs.config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${dirs.downloads}"\n`);
  const recorder = join(home, 'bin', 'record-url');
  // Also notes the two toolkit variables the browser was started with (empty: unset).
  await writeFile(recorder, [
    '#!/bin/sh',
    `printf '%s|%s\\n' "\${GDK_GL-}" "\${WEBKIT_DISABLE_COMPOSITING_MODE-}" >> '${join(home, 'opened-env.log')}'`,
    `printf '%s\\n' "$1" >> '${dirs.urlLog}'`, ''].join('\n'));
  await chmod(recorder, 0o755);
  await writeFile(join(dirs.data, 'applications', 'lumid-test-browser.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Test browser', `Exec=${recorder} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', 'NoDisplay=true', '',
  ].join('\n'));
  await writeFile(join(dirs.config, 'mimeapps.list'), [
    '[Default Applications]', 'x-scheme-handler/https=lumid-test-browser.desktop',
    'x-scheme-handler/http=lumid-test-browser.desktop', '',
  ].join('\n'));
  return dirs;
}

// ---- A minimal WebDriver client ----

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities, timeoutMs) {
    const value = await request(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } }, timeoutMs);
    return new Session(base, value.sessionId);
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  execute(script, args = []) { return this.command('POST', '/execute/sync', { script, args }); }
  executeAsync(script, args = []) { return this.command('POST', '/execute/async', { script, args }); }
  url() { return this.command('GET', '/url'); }
  title() { return this.command('GET', '/title'); }
  windowHandles() { return this.command('GET', '/window/handles'); }
  windowRect() { return this.command('GET', '/window/rect'); }
  setWindowRect(rect) { return this.command('POST', '/window/rect', rect); }
  setTimeouts(timeouts) { return this.command('POST', '/timeouts', timeouts); }
  async findElement(css) {
    const value = await this.command('POST', '/element', { using: 'css selector', value: css });
    return Object.values(value)[0];
  }
  click(elementId) { return this.command('POST', `/element/${elementId}/click`, {}); }

  // The driver's screenshot waits for the page's next rendering update. Without
  // GPU compositing (the program's choice on a machine without a GPU) WebKit
  // completes a rendering update only when something in the page needs
  // repainting, so on a page at rest the screenshot would wait for ever. While
  // it waits, the root's invisible outline is toggled every 50 ms: each toggle
  // repaints the page's edge and lets the update, and the screenshot, through.
  async screenshot() {
    await this.execute(`window.__lumidRepaint = setInterval(() => {
      const style = document.documentElement.style;
      style.outline = style.outline ? '' : '1px solid transparent';
    }, 50);`);
    try {
      return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
    } finally {
      await this.execute('clearInterval(window.__lumidRepaint); document.documentElement.style.outline = "";');
    }
  }
  // Bounded: the program's window may take its time to close (it saves first).
  delete() { return request(this.base, 'DELETE', `/session/${this.id}`, undefined, 30000); }
}

// timeoutMs bounds the whole exchange (undefined: fetch's own limits, which
// let a request wait five minutes for the answer's first line).
async function request(base, method, path, body, timeoutMs) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: timeoutMs === undefined ? undefined : AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  const payload = text ? JSON.parse(text) : {};
  if (!response.ok) {
    const e = payload.value || {};
    throw new Error(`WebDriver ${method} ${path}: ${e.error || response.status} ${e.message || text}`);
  }
  return payload.value;
}

// ---- The program ----

// Runs `body` as the body of an async function with `args` in scope; its
// result, or what it throws (a host rejection is a string), comes back
// through the WebDriver callback as data.
function execScript(body) {
  return `
    const done = arguments[arguments.length - 1];
    const args = arguments[0];
    (async function () { ${body}\n })().then(
      (value) => done({ ok: true, value: value === undefined ? null : value }),
      (error) => done({ ok: false, error: typeof error === 'string' ? error
        : { name: error && error.name, message: String(error && error.message !== undefined ? error.message : error) } }));`;
}

// How long opening a session (starting the program and reaching its page's
// automation) may take; it takes a few seconds, well under a minute on a busy machine.
const SESSION_DEADLINE_MS = 90000;

// The pids of the processes whose parent is `pid` (the program a driver started).
async function childrenOf(pid) {
  const found = [];
  for (const entry of await readdir('/proc').catch(() => [])) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    // The fields after the command's name, which is in parentheses: state, parent pid, ...
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(fields[1]) === pid && fields[0] !== 'Z') found.push(Number(entry));
  }
  return found;
}

const isRunning = async (pid) => {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '');
  return stat !== '' && stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
};

// Waits until the given processes (the program, started through our driver)
// have ended; ends them by pid when they do not within the deadline, or at
// once with kill.
async function endPrograms(pids, what, { kill = false } = {}) {
  if (kill) for (const pid of pids) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone already */ } }
  const ended = async () => (await Promise.all(pids.map(isRunning))).every((running) => !running);
  const gone = await waitFor(what, ended, 15000, 100).catch(() => false);
  if (gone) return;
  for (const pid of pids) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone already */ } }
  await waitFor(what, ended, 10000, 100);
}

// WebKitWebDriver on a free port, ready for a session.
async function startDriver(env) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  const keepLog = (d) => { log = (log + d).slice(-20000); };
  child.stdout.on('data', keepLog);
  child.stderr.on('data', keepLog);
  const base = `http://127.0.0.1:${port}`;
  const driver = {
    base,
    pid: child.pid,
    log: () => log,
    programs: () => childrenOf(child.pid),
    stop: () => stopChild(child),
  };
  try {
    await waitFor('WebKitWebDriver', async () => (await request(base, 'GET', '/status', undefined, 5000)).ready !== false);
  } catch (e) {
    await driver.stop();
    throw new Error(`${e.message}\n--- WebKitWebDriver log ---\n${log}`);
  }
  return driver;
}

export async function startApp({ home, env = {}, binary = BINARY } = {}) {
  const ownHome = !home;
  const homeDir = home || await mkdtemp(join(tmpdir(), 'lumid-e2e-'));
  const dirs = await prepareHome(homeDir);
  const xvfb = await startXvfb();
  const driverEnv = {
    ...process.env,
    DISPLAY: xvfb.display,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    NO_AT_BRIDGE: '1',
    LUMID_E2E_UPDATE_PORT: String(UPDATE_PORT),
    ...env,
  };
  // The machine's own session bus is never reached; a test may hand over a
  // private one. A variable given as null is left out (NO_AT_BRIDGE, for a test
  // that listens to the accessibility bus).
  if (!env.DBUS_SESSION_BUS_ADDRESS) delete driverEnv.DBUS_SESSION_BUS_ADDRESS;
  delete driverEnv.WAYLAND_DISPLAY;
  for (const [name, value] of Object.entries(env)) if (value === null) delete driverEnv[name];

  // The driver, replaced once when a session cannot be opened (see open()).
  let driver;
  try {
    driver = await startDriver(driverEnv);
  } catch (e) {
    await xvfb.stop();
    throw e;
  }
  const app = {
    home: dirs.home,
    dataDir: join(dirs.data, IDENTIFIER),
    downloadDir: dirs.downloads,
    urlLog: dirs.urlLog,
    display: xvfb.display,
    // The driver starts the program as its child (and the program its WebKit
    // processes); the driver now, which a failed session start may have replaced.
    get driverPid() { return driver.pid; },
    session: null,
    log: () => driver.log(),

    async exec(body, args = []) {
      const result = await app.session.executeAsync(execScript(body), [args]);
      if (result.ok) return result.value;
      throw result.error;
    },

    invoke(command, argsObject = {}) {
      return app.exec('return await window.__LUMID_INVOKE__(args[0], args[1]);', [command, argsObject]);
    },

    async screenshot(path) {
      await writeFile(path, await app.session.screenshot());
      return path;
    },

    async screenShot(path) {
      await run('import', ['-display', xvfb.display, '-window', 'root', path]);
      return path;
    },

    async windowId() {
      const { stdout } = await run('xwininfo', ['-display', xvfb.display, '-root', '-tree']);
      const line = stdout.split('\n').find((l) => /\("lumid[^"]*" "Lumid[^"]*"\)\s+\d+x\d+/.test(l) && !/ 10x10\+/.test(l));
      if (!line) throw new Error(`no window of the program on ${xvfb.display}`);
      return line.trim().split(/\s+/)[0];
    },

    async urls() {
      try {
        return (await readFile(dirs.urlLog, 'utf8')).split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },

    async restart() {
      const running = await driver.programs();
      await app.session.delete().catch(() => {});
      app.session = null;
      // The next copy starts only once this one has gone: two copies at once
      // in one home are not what a restart means.
      await endPrograms(running, 'the previous copy of the program to end');
      await open();
    },

    async quit() {
      if (app.session) await app.session.delete().catch(() => {});
      app.session = null;
      await driver.stop();
      await xvfb.stop();
      // WebKit's helper processes may still be writing there for a moment.
      if (ownHome && !process.env.LUMID_E2E_KEEP) {
        await rm(homeDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }).catch((e) => {
          console.warn(`could not remove ${homeDir}: ${e.message}`);
        });
      }
    },
  };

  // Opens a session, which starts the program. WebKitWebDriver starts it with
  // its automation server on a port chosen free a moment before and then
  // connects to that port until it answers; it never gives up by itself, and
  // if the program exits first the session request is never answered (fetch
  // then fails after five minutes with "fetch failed"). So the request has a
  // deadline; past it, what became of the program is told, the program and the
  // driver are ended, and a new driver tries once more.
  async function open() {
    const capabilities = { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } };
    try {
      app.session = await Session.create(driver.base, capabilities, SESSION_DEADLINE_MS);
    } catch (e) {
      const programs = await driver.programs();
      const what = e.name === 'TimeoutError'
        ? `no WebDriver session after ${SESSION_DEADLINE_MS / 1000} s (${programs.length
          ? `the program (pid ${programs.join(', ')}) runs, but the driver did not reach its automation server`
          : 'the program the driver started is not running'})`
        : `no WebDriver session: ${e.message}`;
      console.warn(`${what}; starting a new WebKitWebDriver and trying once more\n--- its log ---\n${driver.log().slice(-3000)}`);
      await endPrograms(programs, 'the program of the failed session to end', { kill: true });
      await driver.stop();
      driver = await startDriver(driverEnv);
      try {
        app.session = await Session.create(driver.base, capabilities, SESSION_DEADLINE_MS);
      } catch (again) {
        throw new Error(`${what}; and again with a new driver: ${again.name === 'TimeoutError' ? 'no session' : again.message}`);
      }
    }
    await app.session.setTimeouts({ script: 60000 });
    // The page is ready once its document has loaded in the program's origin.
    await waitFor('the page to load', async () => {
      const state = await app.session.execute('return [location.href, document.readyState];');
      return state[0] === APP_URL && state[1] === 'complete';
    });
  }

  try {
    await open();
  } catch (e) {
    const log = driver.log();
    await app.quit();
    throw new Error(`${e.message}\n--- WebKitWebDriver log ---\n${log}`);
  }
  return app;
}

export { waitFor, sleep, run, dirname, startXvfb, stopChild };
