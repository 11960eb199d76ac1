// The page's confinement in the real program: the content-security policy,
// the navigation guard, the asset protocol and the bridge's sender check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { startApp, APP_URL, UPDATE_PORT, POLICY, waitFor } from './harness.mjs';

// A loopback HTTP server that lets any origin read it (so that only the
// policy can stop the page) and counts the requests it got.
async function startServer(port = 0) {
  const server = createServer((req, res) => {
    server.hits.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'access-control-allow-origin': '*' });
    res.end('<!DOCTYPE html><title>outside</title><p>outside</p>');
  });
  server.hits = [];
  await new Promise((resolve, reject) => {
    server.once('error', (e) => reject(new Error(`cannot listen on 127.0.0.1:${port}: ${e.message}`)));
    server.listen(port, '127.0.0.1', resolve);
  });
  server.port = server.address().port;
  return server;
}

let app;
let otherServer;
before(async () => {
  otherServer = await startServer();
  app = await startApp();
});
after(async () => {
  await app?.quit();
  otherServer?.close();
});

test('index.html carries the policy; other assets have their types; unknown paths are not served', async () => {
  const answers = await app.exec(`
    const out = {};
    for (const path of ['index.html', 'styles.css', 'app.js', 'config.js', 'content/sections.json',
                        'fonts/Cairo-Variable.ttf', 'nope.txt', 'content/', 'fonts/OFL.txt']) {
      const r = await fetch(path);
      out[path] = [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy')];
    }
    return out;`);
  const policy = POLICY;
  assert.ok(policy.includes(`connect-src 'self' http://127.0.0.1:${UPDATE_PORT};`), policy);
  assert.deepEqual(answers, {
    'index.html': [200, 'text/html; charset=utf-8', policy],
    'styles.css': [200, 'text/css; charset=utf-8', null],
    'app.js': [200, 'text/javascript; charset=utf-8', null],
    'config.js': [200, 'text/javascript; charset=utf-8', null],
    'content/sections.json': [200, 'application/json', null],
    'fonts/Cairo-Variable.ttf': [200, 'font/ttf', null],
    'nope.txt': [404, 'text/plain; charset=utf-8', null],
    'content/': [404, 'text/plain; charset=utf-8', null],
    'fonts/OFL.txt': [404, 'text/plain; charset=utf-8', null],
  });
});

test('the page is a secure context with storage and Web Crypto', async () => {
  const result = await app.exec(`
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc'));
    localStorage.setItem('probe', '1');
    return [location.origin, isSecureContext, localStorage.getItem('probe'),
            Array.from(new Uint8Array(digest).slice(0, 4))];`);
  assert.deepEqual(result, ['lumid://localhost', true, '1', [0xba, 0x78, 0x16, 0xbf]]);
});

test('inline scripts, style elements and eval are blocked; style attributes work', async () => {
  const result = await app.exec(`
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
    const probe = document.createElement('div');
    probe.id = 'csp-probe';
    probe.setAttribute('style', 'display: block; height: 77px');
    document.body.append(probe);
    const style = document.createElement('style');
    style.textContent = '#csp-probe { width: 123px !important; }';
    document.head.append(style);
    const script = document.createElement('script');
    script.textContent = 'window.inlineScriptRan = true;';
    document.body.append(script);
    let evalRan = false;
    try { evalRan = eval('true'); } catch (e) {}
    // The reports come as events after the fact: wait for the three (or 5 s).
    const deadline = Date.now() + 5000;
    while (new Set(violations).size < 3 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    const computed = getComputedStyle(probe);
    return { inline: window.inlineScriptRan === true, evalRan, width: computed.width, height: computed.height,
             violations: [...new Set(violations)].sort() };`);
  assert.equal(result.inline, false);
  assert.equal(result.evalRan, false);
  assert.notEqual(result.width, '123px');
  assert.equal(result.height, '77px');
  assert.deepEqual(result.violations, ['script-src', 'script-src-elem', 'style-src-elem']);
});

test('fetch reaches the update server but no other origin', async (t) => {
  otherServer.hits.length = 0;
  const updateServer = await startServer(UPDATE_PORT);
  t.after(() => updateServer.close());
  const result = await app.exec(`
    const get = (url) => fetch(url).then((r) => r.status, (e) => 'blocked');
    return [await get(args[0]), await get(args[1]), await get('http://localhost:' + args[2] + '/')];`,
  [`http://127.0.0.1:${UPDATE_PORT}/e2e-probe`, `http://127.0.0.1:${otherServer.port}/x`, otherServer.port]);
  assert.deepEqual(result, [200, 'blocked', 'blocked']);
  assert.ok(updateServer.hits.includes('/e2e-probe'));
  assert.deepEqual(otherServer.hits, []);
});

// Leaves the page where the other tests expect it: the program's own page.
async function backToThePage() {
  await app.restart();
}

test('navigations away from the page are cancelled and the page stays', async (t) => {
  t.after(backToThePage);
  otherServer.hits.length = 0;
  const entries = await app.exec('return history.length;');
  await app.exec(`
    window.pageMarker = 'still here';
    const link = document.createElement('a');
    link.id = 'outside-link';
    link.href = 'https://example.com/';
    link.textContent = 'example.com';
    link.setAttribute('style', 'position: fixed; top: 10px; left: 10px; z-index: 99999; font-size: 30px; background: #ff0');
    document.body.append(link);`);
  await app.session.click(await app.session.findElement('#outside-link'));

  for (const target of ['https://example.com/', `http://127.0.0.1:${otherServer.port}/`, 'file:///etc/hostname',
    'data:text/html,<p>x</p>', `http://localhost.localdomain:${otherServer.port}/`]) {
    await app.exec('location.href = args[0];', [target]);
  }
  await app.exec('window.open(args[0], "_blank");', ['https://example.com/']);
  assert.equal(await app.session.url(), APP_URL);
  assert.equal(await app.exec('return window.pageMarker;'), 'still here');

  // A last navigation that is allowed (a localhost page) and that the server
  // sees: once it is shown, every navigation asked for before it has been
  // decided, and none of them may have added a page to the history.
  const sentinel = `http://localhost:${otherServer.port}/after-the-refused-ones`;
  await app.exec('location.href = args[0];', [sentinel]);
  await waitFor(async () => (await app.session.url().catch(() => undefined)) === sentinel,
    { timeout: 20000, message: 'the allowed navigation after the refused ones' });
  assert.equal(await app.exec('return history.length;'), entries + 1, 'a refused navigation entered the history');
  assert.equal((await app.session.windowHandles()).length, 1);
  assert.deepEqual(otherServer.hits, ['/after-the-refused-ones']);
  assert.deepEqual(await app.urls(), []);
});

test('localhost pages may be shown but get no commands', async (t) => {
  t.after(backToThePage);
  otherServer.hits.length = 0;
  const page = `http://localhost:${otherServer.port}/dev`;
  await app.exec('location.href = args[0];', [page]);
  await waitFor(async () => (await app.session.url().catch(() => undefined)) === page,
    { timeout: 20000, message: `the page ${page} to be shown` });
  const result = await app.exec(`
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumid;
    const reply = channel ? JSON.parse(await channel.postMessage(JSON.stringify({ cmd: 'get_config', args: {} }))) : null;
    return [typeof window.__LUMID_INVOKE__, reply];`);
  assert.deepEqual(result, ['undefined', { ok: false, error: 'commands are not available to this document' }]);
  assert.deepEqual(otherServer.hits, ['/dev']);
});

// Every frame of the web view can post to the host's channels; only the
// page's top frame holds the key the host's injected scripts put before each
// message. A frame made inside the page (an empty one: the policy lets no
// other load) posts through its own channels, and is refused.
test('a frame inside the page gets neither commands nor speech through its own channels', async () => {
  const result = await app.exec(`
    const frame = document.createElement('iframe');
    document.body.append(frame);
    try {
      const handlers = frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers;
      const ask = async (channel, message) => {
        if (!handlers || !handlers[channel]) return 'no channel';
        try {
          return JSON.parse(await handlers[channel].postMessage(message));
        } catch (e) {
          return 'refused: ' + String(e && e.message !== undefined ? e.message : e);
        }
      };
      return {
        command: await ask('lumid', JSON.stringify({ cmd: 'get_config', args: {} })),
        speech: await ask('lumidSpeech', JSON.stringify({ op: 'cancel' })),
        fromPage: typeof (await window.__LUMID_INVOKE__('get_config')).whatsapp_number,
      };
    } finally {
      frame.remove();
    }`);
  assert.deepEqual(result.command, { ok: false, error: 'commands are not available to this document' });
  assert.match(result.speech, /^refused: .*speech is not available to this document/);
  assert.equal(result.fromPage, 'string', 'the page itself lost its commands');
});
