// Publishes a content folder as an update: OUT/updates/content-v<N>.json (the
// bundle {version, sections, content}, compact UTF-8 JSON without a byte-order
// mark) and OUT/updates/manifest.json that announces it with the digest and
// length of the exact bytes written. With a signing key, also
// OUT/updates/manifest.json.sig: the Ed25519 signature of the manifest's exact
// bytes, base64. And OUT/lumid-update-v<N>.lumid: the same update as one file
// for carrying without a network (the manifest's text, its signature when
// signed, and the bundle's text, in one JSON object).
//
// Nothing is written unless everything passes: the options, the folder (the
// same checks as `validate`), and the written bytes themselves, checked with
// the page's own manifest and bundle rules. Files are written through a
// temporary file and a rename, the bundle before the manifest, so a server
// never announces a bundle that is not there and a failed publish leaves OUT
// as it was. A published version is never overwritten with other content:
// learners who have it would never see the change.
import { createHash } from 'node:crypto';
import { mkdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { loadPageRules, SRC_DIR } from './page-rules.mjs';
import {
  baseUrlWarning, checkMinAppVersion, checkSigningKey, compareBundles, expectedPublicKey, GuardError,
  previousBundle, shippedPackage,
} from './publish-guards.mjs';
import { KeyError, publicKeyBase64, readPrivateKey, signText } from './signing.mjs';
import { formatDefect, readPackage, validateFolder } from './validate.mjs';

export const UPDATES_DIR = 'updates';
export const MANIFEST_FILE = 'manifest.json';
export const SIGNATURE_FILE = 'manifest.json.sig';
export const bundleFileName = (version) => `content-v${version}.json`;
export const updateFileName = (version) => `lumid-update-v${version}.lumid`;

// The update as one file: what the network path would fetch, byte for byte.
export function updateFileText(manifestText, signature, bundleText) {
  const update = { manifest: manifestText };
  if (signature !== null) update.signature = signature;
  update.bundle = bundleText;
  return JSON.stringify(update);
}

export class PublishError extends Error {}

// The options, checked: { version, baseUrl, minAppVersion, whatsapp }.
export function checkOptions({ version, baseUrl, minAppVersion, whatsapp }, rules) {
  const problems = [];
  // Content versions are whole numbers; the shipped package is version 1.
  const shipped = rules.constants.bundledContentVersion;
  if (typeof version !== 'string' || !/^\d+$/.test(version) || !Number.isSafeInteger(Number(version))
    || Number(version) <= shipped) {
    problems.push(`--version must be a whole number above ${shipped} (the shipped content is version ${shipped}), not ${JSON.stringify(version ?? '')}`);
  }
  let base = null;
  try {
    base = new URL(baseUrl);
  } catch {
    // reported below
  }
  if (!base || (base.protocol !== 'http:' && base.protocol !== 'https:') || base.search || base.hash || base.username || base.password) {
    problems.push(`--base-url must be an http or https address without query or credentials, not ${JSON.stringify(baseUrl ?? '')}`);
  }
  if (minAppVersion !== undefined && !/^\d+(\.\d+)*$/.test(minAppVersion)) {
    problems.push(`--min-app-version must be a dotted version such as 0.1.2, not ${JSON.stringify(minAppVersion)}`);
  }
  if (whatsapp !== undefined && !rules.constants.contactNumberPattern.test(whatsapp)) {
    problems.push(`--whatsapp must be 10 to 15 digits (country code first, no "+" or spaces), not ${JSON.stringify(whatsapp)}`);
  }
  if (problems.length) throw new PublishError(problems.join('\n'));
  return {
    version: Number(version),
    baseUrl: base.href.replace(/\/+$/, ''),
    minAppVersion,
    whatsapp,
  };
}

// The two documents, as the exact text written.
export function buildUpdate({ entries, content }, options) {
  const bundleText = JSON.stringify({ version: options.version, sections: entries, content });
  const bytes = Buffer.from(bundleText, 'utf8');
  const manifest = {
    version: options.version,
    bundleUrl: `${options.baseUrl}/${UPDATES_DIR}/${bundleFileName(options.version)}`,
    sha256: createHash('sha256').update(bytes).digest('hex'),
    bytes: bytes.length,
  };
  if (options.minAppVersion !== undefined) manifest.minAppVersion = options.minAppVersion;
  if (options.whatsapp !== undefined) manifest.whatsappNumber = options.whatsapp;
  return { bundleText, manifestText: `${JSON.stringify(manifest, null, 2)}\n` };
}

// The page's acceptance of the two texts: the manifest's own check, then the
// length, digest, version and structure checks of the update client, in its order.
export async function verifyUpdate(manifestText, bundleText, rules = loadPageRules()) {
  const manifest = rules.parseJson(manifestText);
  rules.validateManifest(manifest);
  await rules.verifyBundleText(manifest, bundleText);
}

async function readIfExists(file) {
  try {
    return await readFile(file);
  } catch (err) {
    if (err.code === 'ENOENT') return null;
    throw err;
  }
}

// Writes `text` to `file` through a temporary file in the same folder.
async function writeAtomically(file, text) {
  const temp = `${file}.tmp-${process.pid}`;
  try {
    await writeFile(temp, text, { flag: 'wx' });
    await rename(temp, file);
  } catch (err) {
    await rm(temp, { force: true });
    throw err;
  }
}

// Publishes `dir` into `out`; gives { manifestPath, bundlePath, manifest,
// bundleWritten (false when the same bundle was already there), publicKey
// (signed with; null unsigned), warnings, comparison (with the package
// learners have now) }.
export async function publish(dir, out, rawOptions) {
  try {
    return await publishGuarded(dir, out, rawOptions);
  } catch (err) {
    if (err instanceof GuardError) throw new PublishError(err.message);
    throw err;
  }
}

async function publishGuarded(dir, out, rawOptions) {
  const rules = loadPageRules();
  const options = checkOptions(rawOptions, rules);
  checkMinAppVersion(options.minAppVersion, rules.constants.appVersion, rules.compareVersions, rawOptions.force === true);
  const expected = await expectedPublicKey(rawOptions.expectPublicKey, rules.constants.updatePublicKey);

  const { defects } = await validateFolder(dir);
  if (defects.length) {
    throw new PublishError(`the content does not pass validation:\n${defects.map((d) => `  ${formatDefect(d)}`).join('\n')}`);
  }
  let signingKey = null;
  if (rawOptions.signKey !== undefined) {
    try {
      signingKey = await readPrivateKey(rawOptions.signKey);
    } catch (err) {
      if (err instanceof KeyError) throw new PublishError(err.message);
      throw err;
    }
  }
  const publicKey = signingKey ? publicKeyBase64(signingKey) : null;
  checkSigningKey(expected, publicKey);
  const pkg = await readPackage(dir, rules);
  const { bundleText, manifestText } = buildUpdate(pkg, options);
  const signature = signingKey ? signText(manifestText, signingKey) : null;
  try {
    if (signature !== null) {
      // The application's own check, with the public half of the key.
      await rules.verifyManifestSignature(new TextEncoder().encode(manifestText), signature, publicKeyBase64(signingKey));
    }
    await verifyUpdate(manifestText, bundleText, rules);
  } catch (err) {
    throw new PublishError(`the update would be refused by the application: ${err.message}`);
  }

  const updatesDir = path.join(out, UPDATES_DIR);
  const manifestPath = path.join(updatesDir, MANIFEST_FILE);
  const signaturePath = path.join(updatesDir, SIGNATURE_FILE);
  const bundlePath = path.join(updatesDir, bundleFileName(options.version));
  const updateFilePath = path.join(out, updateFileName(options.version));

  // What learners have now: the bundle OUT announces, else the shipped package.
  const previous = await previousBundle(updatesDir, MANIFEST_FILE, bundleFileName)
    ?? await shippedPackage(rules, path.join(SRC_DIR, 'content'));
  const comparison = previous ? { previous, ...compareBundles(previous, pkg.entries, pkg.content) } : null;
  if (comparison && comparison.moves.length && rawOptions.force !== true) {
    throw new PublishError(`learners' progress follows the positions of stages and questions, and over version ${previous.version} (${previous.file}):\n`
      + comparison.moves.map((m) => `  ${m}`).join('\n')
      + '\nput them back in their places and add new ones at the end, or use --force to publish anyway');
  }
  const warning = baseUrlWarning(options.baseUrl, rules.constants.updateOrigin);

  // A newer version already announced, or this version with other content.
  const current = await readIfExists(manifestPath);
  if (current !== null) {
    let announced;
    try {
      announced = JSON.parse(current.toString('utf8')).version;
    } catch {
      announced = undefined;
    }
    if (typeof announced === 'number' && announced > options.version) {
      throw new PublishError(`${manifestPath} already announces version ${announced}; publish a higher version`);
    }
  }
  const existingBundle = await readIfExists(bundlePath);
  if (existingBundle !== null && !existingBundle.equals(Buffer.from(bundleText, 'utf8'))) {
    throw new PublishError(`version ${options.version} was already published with other content (${bundlePath}); publish a higher version`);
  }

  // The first folder this publish creates, if any, goes again on failure.
  const createdDir = await mkdir(updatesDir, { recursive: true });
  try {
    if (existingBundle === null) await writeAtomically(bundlePath, bundleText);
    try {
      // The signature goes before the manifest it belongs to; an unsigned
      // publish removes an earlier one, which would no longer match.
      if (signature !== null) await writeAtomically(signaturePath, `${signature}\n`);
      else await rm(signaturePath, { force: true });
      await writeAtomically(manifestPath, manifestText);
    } catch (err) {
      if (existingBundle === null) await rm(bundlePath, { force: true });
      throw err;
    }
  } catch (err) {
    if (createdDir) await rm(createdDir, { recursive: true, force: true });
    throw err;
  }
  // The file for carrying comes last: the site is complete whatever happens to it.
  await writeAtomically(updateFilePath, updateFileText(manifestText, signature, bundleText));
  return {
    manifestPath,
    bundlePath,
    signaturePath: signature !== null ? signaturePath : null,
    updateFilePath,
    manifest: JSON.parse(manifestText),
    bundleWritten: existingBundle === null,
    publicKey,
    warnings: warning ? [warning] : [],
    comparison,
  };
}
