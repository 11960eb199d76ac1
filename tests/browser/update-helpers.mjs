// Shared by the signed-update and update-file tests: a page built with an
// update key, keys and signatures made by the content tool's own code.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { generateKeyPairSync } from 'node:crypto';
import { createServer } from 'node:http';
import { SRC_DIR } from './harness.mjs';
import { publicKeyBase64 } from '../../tools/content-tool/signing.mjs';

export const UPDATE_KEYS = { bundle: 'lumid-content-bundle', version: 'lumid-content-version', override: 'lumid-whatsapp-override' };
export const NOTHING_STORED = { bundle: null, version: null, override: null };
export const SIGNATURE_INVALID = 'توقيع manifest غير صالح';

export const newSigningKey = () => generateKeyPairSync('ed25519').privateKey;

// config.js as a build with this update key writes it.
export function configWithKey(privateKey) {
  const text = readFileSync(join(SRC_DIR, 'config.js'), 'utf8');
  const keyed = text.replace(/updatePublicKey: "[^"]*"/, `updatePublicKey: "${publicKeyBase64(privateKey)}"`);
  if (keyed === text) throw new Error('config.js has no updatePublicKey line');
  return keyed;
}

// Server overrides that make the served page such a build.
export const keyedPage = (privateKey) => ({
  '/config.js': { body: configWithKey(privateKey), type: 'text/javascript; charset=utf-8' },
});

export const readUpdateKeys = (page) => page.evaluate((keys) => Object.fromEntries(
  Object.entries(keys).map(([k, key]) => [k, localStorage.getItem(key)])), UPDATE_KEYS);

export const setUpdateKeys = (page, values) => page.evaluate(({ keys, values }) => {
  for (const [k, key] of Object.entries(keys)) {
    if (values[k] === undefined) localStorage.removeItem(key);
    else localStorage.setItem(key, values[k]);
  }
}, { keys: UPDATE_KEYS, values });

// A test server on 127.0.0.1 answering with `handler`: `server` gains listen()
// (which sets server.origin) and close(), and is returned.
export function onLoopback(server, handler) {
  const http = createServer(handler);
  server.listen = () => new Promise((ok) => http.listen(0, '127.0.0.1', () => {
    server.origin = `http://127.0.0.1:${http.address().port}`;
    ok();
  }));
  server.close = () => new Promise((ok) => {
    http.closeAllConnections();
    http.close(ok);
  });
  return server;
}
