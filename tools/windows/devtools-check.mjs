#!/usr/bin/env node
// Checks the real Windows program from outside, through the DevTools protocol
// of its WebView2 (see docs/WINDOWS.md, "Driving the real program"):
//
//   set WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--remote-debugging-port=9222
//   lumid.exe
//   node tools\windows\devtools-check.mjs [9222]
//
// Needs Node.js 22 or later (its built-in WebSocket); no packages. Prints one
// line per check ("ok" or "FAILED" with what was seen) and ends with status 1
// when a check failed. It changes nothing the learner keeps: the one command
// it sends that writes is refused by the host (an empty file name).
const port = Number(process.argv[2] || 9222);
const ORIGIN = 'http://lumid.localhost';

async function pageTarget() {
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  const page = targets.find((t) => t.type === 'page' && t.url.startsWith(ORIGIN));
  if (!page) throw new Error(`no page of ${ORIGIN} among: ${targets.map((t) => t.url).join(', ')}`);
  return page;
}

// A DevTools session on the page: evaluate(expression) gives the value of an
// awaited expression of the page.
async function connect(target) {
  const socket = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((resolve, reject) => {
    socket.onopen = resolve;
    socket.onerror = () => reject(new Error(`cannot connect to ${target.webSocketDebuggerUrl}`));
  });
  let nextId = 1;
  const waiting = new Map();
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    const settle = waiting.get(message.id);
    if (!settle) return;
    waiting.delete(message.id);
    settle(message);
  };
  const send = (method, params) => new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    socket.send(JSON.stringify({ id, method, params }));
  });
  return {
    async evaluate(expression) {
      const { result, error } = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
      if (error) throw new Error(error.message);
      if (result.exceptionDetails) throw new Error(result.exceptionDetails.exception?.description ?? 'exception');
      return result.result.value;
    },
    close: () => socket.close(),
  };
}

const CHECKS = [
  ['the page is at the Windows origin, in a secure context, with the bridge from its first document',
    `[location.origin, isSecureContext, typeof window.__LUMID_INVOKE__, typeof HOST_BRIDGE]`,
    (v) => JSON.stringify(v) === JSON.stringify([ORIGIN, true, 'function', 'function'])],
  ['a command goes to the host and back (get_config)',
    `window.__LUMID_INVOKE__('get_config', {}).then((c) => c.whatsapp_number)`,
    (v) => /^[0-9]+$/.test(v)],
  ['a refusal comes back with its Arabic text (save_file without a name)',
    `window.__LUMID_INVOKE__('save_file', { name: '', data: [1] }).then(() => 'saved', (e) => e)`,
    (v) => v === 'اسم الملف فارغ'],
  ['the content-update server is reached (no mixed-content block); needs the network',
    `fetch(UPDATE_MANIFEST_URL, { cache: 'no-store' }).then((r) => 'HTTP ' + r.status, (e) => 'blocked: ' + e.message)`,
    (v) => String(v).startsWith('HTTP ')],
  ['the voice list arrives (voiceschanged) and has an Arabic voice',
    `new Promise((resolve) => {
       const list = () => speechSynthesis.getVoices().map((v) => v.lang + ' ' + v.name);
       if (list().length) return resolve(list());
       speechSynthesis.addEventListener('voiceschanged', () => resolve(list()), { once: true });
       setTimeout(() => resolve(list()), 5000);
     })`,
    (v) => Array.isArray(v) && v.some((line) => line.toLowerCase().startsWith('ar'))],
];

let failed = 0;
try {
  const session = await connect(await pageTarget());
  for (const [name, expression, passes] of CHECKS) {
    let value;
    try {
      value = await session.evaluate(expression);
    } catch (err) {
      value = `error: ${err.message}`;
    }
    const ok = passes(value);
    if (!ok) failed++;
    console.log(`${ok ? 'ok' : 'FAILED'}: ${name}${ok ? '' : ` (saw ${JSON.stringify(value)})`}`);
  }
  const runtime = await session.evaluate('navigator.userAgent');
  console.log(`runtime: ${runtime}`);
  session.close();
} catch (err) {
  console.log(`FAILED: cannot reach the program on port ${port}: ${err.message}`);
  failed++;
}
process.exitCode = failed ? 1 : 0;
