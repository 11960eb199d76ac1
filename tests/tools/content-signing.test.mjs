// `lumid-content keygen` and `publish --sign-key`: the key pair, the signature
// beside the manifest, and the update file that carries the same update.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPublicKey, generateKeyPairSync, verify } from 'node:crypto';
import { readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { contentFolder, runTool, snapshot, tempDir, SHIPPED_DIR } from './content-fixtures.mjs';

const BASE = 'http://127.0.0.1:18765';
const publishArgs = (dir, out, extra = []) => ['publish', dir, '--version', '2', '--base-url', BASE, '--out', out, ...extra];

// An Ed25519 public key from the base64 of its 32 raw bytes.
function rawPublicKey(base64) {
  const spkiPrefix = Buffer.from('302a300506032b6570032100', 'hex');
  return createPublicKey({ key: Buffer.concat([spkiPrefix, Buffer.from(base64, 'base64')]), format: 'der', type: 'spki' });
}

test('keygen writes a private key for its owner only and the public key beside it; never over a file', async (t) => {
  const dir = await tempDir(t);
  const key = path.join(dir, 'updates.pem');
  const { status, stdout } = await runTool(['keygen', key]);
  assert.equal(status, 0, stdout);
  assert.equal((await stat(key)).mode & 0o777, 0o600);
  assert.match(await readFile(key, 'utf8'), /^-----BEGIN PRIVATE KEY-----\n/);
  const publicKey = (await readFile(`${key}.pub`, 'utf8')).trim();
  assert.match(publicKey, /^[A-Za-z0-9+/]{43}=$/);
  assert.ok(stdout.includes(publicKey), stdout);

  const before = await snapshot(dir);
  const again = await runTool(['keygen', key]);
  assert.equal(again.status, 1);
  assert.match(again.stderr, /already exists/);
  assert.deepEqual(await snapshot(dir), before);
});

test('publish --sign-key signs the manifest\'s exact bytes and writes the update file', async (t) => {
  const dir = await tempDir(t);
  const key = path.join(dir, 'updates.pem');
  assert.equal((await runTool(['keygen', key])).status, 0);
  const out = path.join(dir, 'site');
  const { status, stdout } = await runTool(publishArgs(SHIPPED_DIR, out, ['--sign-key', key, '--whatsapp', '201234567890']));
  assert.equal(status, 0, stdout);

  const manifest = await readFile(path.join(out, 'updates/manifest.json'));
  const signatureText = await readFile(path.join(out, 'updates/manifest.json.sig'), 'utf8');
  assert.match(signatureText, /^[A-Za-z0-9+/]{86}==\n$/);
  const publicKey = rawPublicKey((await readFile(`${key}.pub`, 'utf8')).trim());
  assert.equal(verify(null, manifest, publicKey, Buffer.from(signatureText, 'base64')), true);

  // The update file: the manifest, its signature and the bundle, each exactly as served.
  const update = JSON.parse(await readFile(path.join(out, 'lumid-update-v2.lumid'), 'utf8'));
  assert.deepEqual(Object.keys(update), ['manifest', 'signature', 'bundle']);
  assert.equal(update.manifest, manifest.toString('utf8'));
  assert.equal(update.signature, signatureText.trim());
  assert.equal(update.bundle, await readFile(path.join(out, 'updates/content-v2.json'), 'utf8'));

  // Published again without a key: the signature, which would no longer be the
  // maintainers' word on this manifest, goes; the update file is unsigned.
  assert.equal((await runTool(publishArgs(SHIPPED_DIR, out))).status, 0);
  await assert.rejects(stat(path.join(out, 'updates/manifest.json.sig')), { code: 'ENOENT' });
  const unsigned = JSON.parse(await readFile(path.join(out, 'lumid-update-v2.lumid'), 'utf8'));
  assert.deepEqual(Object.keys(unsigned), ['manifest', 'bundle']);
});

test('publish refuses a signing key it cannot use and leaves the folder as it was', async (t) => {
  const dir = await tempDir(t);
  const content = await contentFolder(t);
  const out = path.join(dir, 'site');
  assert.equal((await runTool(publishArgs(content, out))).status, 0);
  const rsa = path.join(dir, 'rsa.pem');
  await writeFile(rsa, generateKeyPairSync('rsa', { modulusLength: 1024 }).privateKey.export({ format: 'pem', type: 'pkcs8' }));
  const notAKey = path.join(dir, 'not-a-key.pem');
  await writeFile(notAKey, 'hello');
  const before = await snapshot(out);
  for (const [file, message] of [[path.join(dir, 'missing.pem'), /cannot read the signing key/], [notAKey, /holds no private key/],
    [rsa, /is a rsa key; updates are signed with Ed25519/]]) {
    const { status, stderr } = await runTool(publishArgs(content, out, ['--sign-key', file]));
    assert.equal(status, 1, file);
    assert.match(stderr, message, file);
    assert.deepEqual(await snapshot(out), before, file);
  }
});
