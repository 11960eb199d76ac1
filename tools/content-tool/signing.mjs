// Ed25519 keys of content updates: `keygen` makes a pair, `publish --sign-key`
// signs the manifest with its private half. The application holds the public
// half (base64 of its 32 raw bytes) as the build-time setting updatePublicKey.
import { createPrivateKey, createPublicKey, generateKeyPairSync, sign } from 'node:crypto';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';

export class KeyError extends Error {}

// The raw 32 bytes of an Ed25519 public key, as base64: the last 32 bytes of its
// SubjectPublicKeyInfo encoding.
export function publicKeyBase64(key) {
  return createPublicKey(key).export({ format: 'der', type: 'spki' }).subarray(-32).toString('base64');
}

export const publicKeyFile = (privateKeyFile) => `${privateKeyFile}.pub`;

// Writes a new key pair: the private key as PKCS#8 PEM, readable by its owner
// only, and beside it FILE.pub with the public key's base64. Never replaces a file.
export async function generateKeyPair(privateKeyFile) {
  const { privateKey } = generateKeyPairSync('ed25519');
  const pem = privateKey.export({ format: 'pem', type: 'pkcs8' });
  const publicKey = publicKeyBase64(privateKey);
  try {
    // A new folder for keys is the owner's only.
    await mkdir(path.dirname(privateKeyFile), { recursive: true, mode: 0o700 });
    await writeFile(privateKeyFile, pem, { flag: 'wx', mode: 0o600 });
  } catch (err) {
    if (err.code === 'EEXIST') throw new KeyError(`${privateKeyFile} already exists; a key is never overwritten`);
    throw new KeyError(`cannot write ${privateKeyFile}: ${err.message}`);
  }
  try {
    await writeFile(publicKeyFile(privateKeyFile), `${publicKey}\n`, { flag: 'wx' });
  } catch (err) {
    throw new KeyError(`cannot write ${publicKeyFile(privateKeyFile)}: ${err.message}`);
  }
  return { publicKey };
}

// The Ed25519 private key in FILE (PEM), or a KeyError that says why not.
export async function readPrivateKey(file) {
  let text;
  try {
    text = await readFile(file, 'utf8');
  } catch (err) {
    throw new KeyError(`cannot read the signing key ${file}: ${err.message}`);
  }
  let key;
  try {
    key = createPrivateKey(text);
  } catch {
    throw new KeyError(`${file} holds no private key in PEM form (make one with "lumid-content keygen")`);
  }
  if (key.asymmetricKeyType !== 'ed25519') {
    throw new KeyError(`${file} is a ${key.asymmetricKeyType} key; updates are signed with Ed25519`);
  }
  return key;
}

// The Ed25519 signature of the text's UTF-8 bytes, as base64 (88 characters).
export function signText(text, privateKey) {
  return sign(null, Buffer.from(text, 'utf8'), privateKey).toString('base64');
}
