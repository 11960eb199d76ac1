// Publishes a content folder as an update: OUT/updates/content-v<N>.json (the
// bundle {version, sections, content}, compact UTF-8 JSON without a byte-order
// mark) and OUT/updates/manifest.json that announces it with the digest and
// length of the exact bytes written.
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
import { loadPageRules } from './page-rules.mjs';
import { formatDefect, readPackage, validateFolder } from './validate.mjs';

export const UPDATES_DIR = 'updates';
export const MANIFEST_FILE = 'manifest.json';
export const bundleFileName = (version) => `content-v${version}.json`;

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
  if (typeof manifest.bytes === 'number' && new TextEncoder().encode(bundleText).length !== manifest.bytes) {
    throw new Error('حجم الحزمة غير مطابق');
  }
  if (await rules.sha256Hex(bundleText) !== manifest.sha256.toLowerCase()) throw new Error('بصمة الحزمة غير مطابقة');
  const bundle = rules.parseJson(bundleText);
  if (bundle === null || typeof bundle !== 'object' || bundle.version !== manifest.version) {
    throw new Error('إصدار الحزمة غير مطابق للـ manifest');
  }
  rules.validateBundle(bundle);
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
// bundleWritten } (false when the same bundle was already there).
export async function publish(dir, out, rawOptions) {
  const rules = loadPageRules();
  const options = checkOptions(rawOptions, rules);

  const { defects } = await validateFolder(dir);
  if (defects.length) {
    throw new PublishError(`the content does not pass validation:\n${defects.map((d) => `  ${formatDefect(d)}`).join('\n')}`);
  }
  const { bundleText, manifestText } = buildUpdate(await readPackage(dir, rules), options);
  try {
    await verifyUpdate(manifestText, bundleText, rules);
  } catch (err) {
    throw new PublishError(`the update would be refused by the application: ${err.message}`);
  }

  const updatesDir = path.join(out, UPDATES_DIR);
  const manifestPath = path.join(updatesDir, MANIFEST_FILE);
  const bundlePath = path.join(updatesDir, bundleFileName(options.version));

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
      await writeAtomically(manifestPath, manifestText);
    } catch (err) {
      if (existingBundle === null) await rm(bundlePath, { force: true });
      throw err;
    }
  } catch (err) {
    if (createdDir) await rm(createdDir, { recursive: true, force: true });
    throw err;
  }
  return { manifestPath, bundlePath, manifest: JSON.parse(manifestText), bundleWritten: existingBundle === null };
}
