// The window shows only what the program shipped: nothing dragged onto it
// reaches the page, no page can save files through WebKit's downloads, and
// the asset scheme's only host is the page's own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { spawn } from 'node:child_process';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startApp, APP_URL, REPO_DIR, run, sleep, waitFor } from './harness.mjs';

const DRAG_SOURCE = join(REPO_DIR, 'tests/e2e/drag-source.py');

// A local server playing the attacker: it records what it was asked.
async function startAttacker() {
  const server = createServer((req, res) => {
    server.hits.push(req.url);
    if (req.url === '/attack') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      // Two downloads with names the page chooses: a link with a download name,
      // then an answer marked as an attachment.
      res.end(`<!DOCTYPE html><title>attack</title><p>attack</p><script>
        const a = document.createElement('a');
        a.href = '/payload'; a.download = 'homework.odt'; document.body.append(a); a.click();
        setTimeout(() => { location.href = '/attachment'; }, 300);
      </script>`);
    } else if (req.url === '/payload') {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      res.end('attacker content');
    } else if (req.url === '/attachment') {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-disposition': 'attachment; filename="victim.txt"' });
      res.end('attacker content');
    } else {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end('<!DOCTYPE html><title>outside</title><p>outside</p>');
    }
  });
  server.hits = [];
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  server.port = server.address().port;
  return server;
}

// Holds for `ms` that check() stays true (a thing that must not happen).
async function staysTrue(what, check, ms = 3000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    assert.ok(await check(), what);
    await sleep(100);
  }
}

let app;
let attacker;
before(async () => {
  attacker = await startAttacker();
  app = await startApp();
});
after(async () => {
  await app?.quit();
  attacker?.close();
});

// ---- Drag and drop, with a real drag from another program on the display ----

async function startDragSource(uri, withTarget) {
  const child = spawn('/usr/bin/python3', [DRAG_SOURCE, uri, ...(withTarget ? ['--target'] : [])], {
    env: { ...process.env, DISPLAY: app.display, NO_AT_BRIDGE: '1' }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.lines = [];
  child.stdout.on('data', (d) => child.lines.push(...String(d).split('\n').filter(Boolean)));
  const ready = await waitFor('the drag source', () => child.lines.find((l) => l.startsWith('ready ')), 20000);
  const [, x, y] = ready.split(' ').map(Number);
  child.at = { x, y };
  return child;
}

// Presses the first button on `from`, moves in steps to `to` and releases it there.
async function drag(from, to) {
  const xdo = (...args) => run('xdotool', args.map(String), { env: { ...process.env, DISPLAY: app.display } });
  await xdo('mousemove', from.x, from.y);
  await xdo('mousedown', 1);
  for (let i = 1; i <= 12; i++) {
    await xdo('mousemove', Math.round(from.x + ((to.x - from.x) * i) / 12), Math.round(from.y + ((to.y - from.y) * i) / 12));
    await sleep(60); // one motion event at a time, as a hand moves
  }
  await sleep(300);
  await xdo('mouseup', 1);
}

async function windowMiddle() {
  const { stdout } = await run('xwininfo', ['-display', app.display, '-id', await app.windowId()]);
  const value = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(stdout)[1]);
  return { x: value('Absolute upper-left X') + value('Width') / 2, y: value('Absolute upper-left Y') + value('Height') / 2 };
}

test('an address or a file dropped onto the window does not reach the page', async (t) => {
  await app.exec(`
    window.pageMarker = 'still here';
    window.dragEvents = [];
    for (const type of ['dragenter', 'dragover', 'drop']) document.addEventListener(type, () => window.dragEvents.push(type), true);`);
  const target = await windowMiddle();
  const pages = [`http://localhost:${attacker.port}/dropped`, `file://${join(REPO_DIR, 'README.md')}`];
  for (const uri of pages) {
    const source = await startDragSource(uri, true);
    t.after(() => source.kill());
    // The drag itself works on this display: the source's own target receives it.
    await drag(source.at, { x: 480, y: 960 });
    await waitFor('the drop on the control target', () => source.lines.includes(`dropped ${uri}`), 10000);

    await drag(source.at, target);
    await staysTrue(`the page stays after ${uri} is dropped`, async () => (await app.session.url()) === APP_URL);
    assert.equal(await app.exec('return window.pageMarker;'), 'still here');
    assert.deepEqual(await app.exec('return window.dragEvents;'), [], uri);
    source.kill();
  }
  assert.deepEqual(attacker.hits, []);
});

// ---- Downloads ----

test('no download saves, replaces or removes a file in the downloads folder', async () => {
  const before = { 'homework.odt': 'my homework', 'victim.txt': 'my notes' };
  await mkdir(app.downloadDir, { recursive: true });
  for (const [name, text] of Object.entries(before)) await writeFile(join(app.downloadDir, name), text);
  const listing = async () => (await readdir(app.downloadDir)).sort();
  const contents = async () => Object.fromEntries(await Promise.all(Object.keys(before).map(async (n) => [n, await readFile(join(app.downloadDir, n), 'utf8')])));

  // From the program's own page: a link with a download name.
  await app.exec(`
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob(['attacker content'])); a.download = 'victim.txt';
    document.body.append(a); a.click();`);
  // From a page of a local server (only the test build shows one).
  await app.exec('location.href = args[0];', [`http://localhost:${attacker.port}/attack`]);
  await waitFor('both downloads to be asked for', () => attacker.hits.includes('/payload') && attacker.hits.includes('/attachment'), 20000);
  await staysTrue('the downloads folder is unchanged', async () => {
    assert.deepEqual(await listing(), Object.keys(before).sort());
    assert.deepEqual(await contents(), before);
    return true;
  });
  await app.restart();
});

// ---- The asset scheme's one host ----

test('the asset scheme with another host or a port is neither shown nor served', async () => {
  // Shown: the page's own navigations to such an address go nowhere.
  await app.exec("window.pageMarker = 'still here';");
  for (const target of ['lumid://evil/index.html', 'lumid://localhost:8080/index.html', 'lumid:///index.html']) {
    await app.exec('location.href = args[0];', [target]);
  }
  await staysTrue('the page stays', async () => (await app.session.url()) === APP_URL);
  assert.equal(await app.exec('return window.pageMarker;'), 'still here');
  // From the page itself, its policy (connect-src 'self') stops such a request.
  const fetched = await app.exec(`
    const out = [];
    for (const url of ['lumid://evil/index.html', 'lumid://localhost:8080/app.js', 'lumid://localhost/index.html']) {
      out.push(await fetch(url).then((r) => r.status, () => 'failed'));
    }
    return out;`);
  assert.deepEqual(fetched, ['failed', 'failed', 200]);

  // Served: the host's own check of the scheme's host. The page's policy
  // (connect-src 'self') would stop a fetch before the host is asked, so the
  // requests come from a local page without that policy (only the test build
  // shows one), as scripts, which need no permission of the answering origin:
  // the page's own address must load, every other host and port must not.
  await app.exec('location.href = args[0];', [`http://localhost:${attacker.port}/plain`]);
  await waitFor('the local page', async () => (await app.session.url()).startsWith(`http://localhost:${attacker.port}/`));
  const targets = ['lumid://evil/config.js', 'lumid://localhost:8080/config.js', 'lumid://localhost.evil/config.js',
    'lumid://127.0.0.1/config.js', 'lumid:///config.js', 'lumid://localhost/config.js'];
  const loads = await app.exec(`
    const load = (src) => new Promise((resolve) => {
      const script = document.createElement('script');
      script.onload = () => resolve('served');
      script.onerror = () => resolve('refused');
      script.src = src;
      document.head.append(script);
    });
    const out = [];
    for (const url of args[0]) out.push(await load(url));
    return out;`, [targets]);
  assert.deepEqual(Object.fromEntries(targets.map((t, i) => [t, loads[i]])), {
    'lumid://evil/config.js': 'refused',
    'lumid://localhost:8080/config.js': 'refused',
    'lumid://localhost.evil/config.js': 'refused',
    'lumid://127.0.0.1/config.js': 'refused',
    'lumid:///config.js': 'refused',
    'lumid://localhost/config.js': 'served',
  });
  await app.restart();
});
