// The program in a real window, heard through AT-SPI as a screen reader hears
// it: private buses (buses.mjs), the program started by the end-to-end
// harness with its accessibility bridge on, and listener.py asked over pipes
// what it heard and what the accessible tree holds.
//
//   const sr = await startHeardApp({ SOME_VARIABLE: 'for the program' });
//   t.after(() => sr.stop());
//   const mark = await sr.mark();             // the number of events heard so far
//   ... act through sr.app / sr.ui (WebDriver, as in tests/e2e) ...
//   await sr.heard(mark, (event) => ..., 'what');  // the first matching event after mark
//   await sr.tree(id)                         // the page's accessible tree, or the node with that id
//   await sr.dialogs()                        // the program's open dialogs with their trees
// An event: { type, detail1, source: { role, name, text, id }, childText (the
// added child's tree, for children-changed), data (inserted text) }; a node:
// { role, name, text, id, description, states, value, max, labelledBy, children }.
import { spawn } from 'node:child_process';
import { access } from 'node:fs/promises';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { run, startApp, waitFor } from '../e2e/harness.mjs';
import { pageDriver } from '../e2e/page-driver.mjs';
import { LAUNCHER, startBuses } from './buses.mjs';

const LISTENER = fileURLToPath(new URL('./listener.py', import.meta.url));
// The program's name on the accessibility bus (its GLib program name).
const APP_NAME = 'lumid';

function startListener(env) {
  const child = spawn('/usr/bin/python3', [LISTENER], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => { errors = (errors + d).slice(-4000); });
  const waiting = [];
  const lines = createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    const next = waiting.shift();
    if (next) next(JSON.parse(line));
  });
  child.once('exit', (code) => {
    for (const next of waiting.splice(0)) next({ ok: false, error: `the listener exited (${code}): ${errors}` });
  });
  const ask = (request) => new Promise((resolve, reject) => {
    waiting.push((reply) => (reply.ok ? resolve(reply.value) : reject(new Error(reply.error))));
    if (request !== undefined) child.stdin.write(`${JSON.stringify(request)}\n`);
  });
  return {
    ready: ask(undefined), // the listener's first line
    ask,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
      await exited;
      clearTimeout(timer);
    },
    errors: () => errors,
  };
}

// What this machine lacks to listen (null when nothing): the bus launcher,
// dbus-daemon and dbus-send, or the Atspi bindings for Python.
export async function toolsMissing() {
  const needed = [[LAUNCHER, 'at-spi2-core'], ['/usr/bin/dbus-daemon', 'dbus-daemon'], ['/usr/bin/dbus-send', 'dbus-bin']];
  for (const [file, pkg] of needed) {
    if (!(await access(file).then(() => true, () => false))) return `${file} is missing (Debian package ${pkg})`;
  }
  const bindings = await run('/usr/bin/python3', ['-c', 'import gi; gi.require_version("Atspi", "2.0")'])
    .then(() => true, () => false);
  return bindings ? null : 'the Atspi bindings for Python are missing (Debian packages python3-gi, gir1.2-atspi-2.0)';
}

// Every text a node and those under it carry: names, texts and descriptions.
export function wordsOf(node) {
  if (!node) return '';
  const own = [node.name, node.text, node.description].filter(Boolean).join(' ');
  return [own, ...(node.children || []).map(wordsOf)].filter(Boolean).join(' ');
}

// The nodes of a tree (depth first) that pass `test`.
export function nodesOf(node, test, found = []) {
  if (!node) return found;
  if (test(node)) found.push(node);
  for (const child of node.children || []) nodesOf(child, test, found);
  return found;
}

// `env`: more variables for the program.
export async function startHeardApp(env = {}) {
  const buses = await startBuses();
  let listener;
  let app;
  const stop = async () => {
    if (app) await app.quit();
    if (listener) await listener.stop();
    await buses.stop();
  };
  try {
    app = await startApp({ env: { ...env, ...buses.env, NO_AT_BRIDGE: null } });
    listener = startListener(buses.clientEnv);
    await listener.ready;
    // The window's tree is there once the web content is plugged into it.
    await waitFor('the program on the accessibility bus', async () => {
      const tree = await listener.ask({ cmd: 'tree', app: APP_NAME, id: 'toast' });
      return tree !== null;
    }, 60000, 500);
  } catch (e) {
    const said = listener ? listener.errors() : '';
    await stop();
    throw new Error(`${e.message}${said ? `\n--- listener ---\n${said}` : ''}`);
  }
  const ask = (request) => listener.ask({ app: APP_NAME, ...request });
  return {
    app,
    ui: pageDriver(app),
    stop,
    mark: () => ask({ cmd: 'count' }),
    events: (since = 0) => ask({ cmd: 'events', since }),
    tree: (id) => ask({ cmd: 'tree', id }),
    dialogs: () => ask({ cmd: 'dialogs' }),
    // The first event after `since` that passes `test`; fails with the events heard.
    async heard(since, test, what, timeout = 15000) {
      let events = [];
      try {
        return await waitFor(what, async () => {
          events = await ask({ cmd: 'events', since });
          return events.find(test);
        }, timeout, 250);
      } catch (e) {
        // Not the nodes that went away with a redrawn view: they say nothing.
        const told = events.filter((ev) => !/defunct|children-changed:remove|:showing|:visible/.test(ev.type)).map((ev) => `${ev.type} ${ev.source?.role}#${ev.source?.id ?? ''} «${ev.source?.name ?? ''}» ${ev.child ? `+${wordsOf(ev.childText)}` : ev.data ?? ''}`);
        throw new Error(`${e.message}; heard ${events.length} events, among them:\n${told.slice(-30).join('\n')}`);
      }
    },
  };
}
