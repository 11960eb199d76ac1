// Guards of `publish` against the maintainer's own mistakes, which the
// program would otherwise show learners as a failed or a harmful update:
//  - a signing key other than the one the program trusts;
//  - a base URL other than the build's update origin (the page may only
//    connect there);
//  - a minimum app version above the current program's;
//  - stages or questions reordered or removed over the version learners have:
//    their progress follows positions, not texts.
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { readContentFile } from './validate.mjs';

export class GuardError extends Error {}

// The public key a program would trust: FILE's first line (as keygen writes
// FILE.pub), else the build's updatePublicKey; null when neither is set.
export async function expectedPublicKey(expectFile, configKey) {
  if (expectFile === undefined) return configKey ? { key: configKey, from: 'updatePublicKey in src/config.js' } : null;
  let text;
  try {
    text = await readFile(expectFile, 'utf8');
  } catch (err) {
    throw new GuardError(`cannot read --expect-public-key ${expectFile}: ${err.message}`);
  }
  const key = text.trim();
  if (!/^[A-Za-z0-9+/]{43}=$/.test(key)) {
    throw new GuardError(`--expect-public-key ${expectFile} holds no public key (base64 of 32 bytes, as "lumid-content keygen" writes it to FILE.pub)`);
  }
  return { key, from: expectFile };
}

// Refuses a signature the program would not accept: signed with another key,
// or unsigned where the program takes only signed updates.
export function checkSigningKey(expected, signedWith) {
  if (expected === null) return;
  if (signedWith === null) {
    throw new GuardError(`programs with the public key ${expected.key} (${expected.from}) take only signed updates: add --sign-key FILE`);
  }
  if (signedWith !== expected.key) {
    throw new GuardError(`--sign-key signs with the public key ${signedWith}, but the program trusts ${expected.key} (${expected.from}): `
      + 'learners would be told the update is not genuine. Sign with the matching private key');
  }
}

// A warning when the manifest's bundle would not lie on the build's update origin.
export function baseUrlWarning(baseUrl, updateOrigin) {
  const origin = new URL(baseUrl).origin;
  if (origin === updateOrigin) return null;
  return `--base-url ${baseUrl} is not the build's update origin ${updateOrigin} (updateOrigin in src/config.js): `
    + 'programs of this build would not find this update. Publish with --base-url equal to the origin of the server the program asks';
}

// Refuses a minimum app version above the current program's.
export function checkMinAppVersion(minAppVersion, appVersion, compareVersions, force) {
  if (minAppVersion === undefined || force) return;
  if (compareVersions(minAppVersion, appVersion) > 0) {
    throw new GuardError(`--min-app-version ${minAppVersion} is above the current program's version ${appVersion}: `
      + 'no program released so far would take this update. Use --force if a program of that version is being released');
  }
}

// The bundle learners have now: the one OUT's manifest announces, else the
// highest content-vN.json in OUT, else null.
export async function previousBundle(updatesDir, manifestFile, bundleFileName) {
  let version = null;
  try {
    version = JSON.parse(await readFile(path.join(updatesDir, manifestFile), 'utf8')).version;
  } catch {
    version = null;
  }
  if (!Number.isInteger(version)) {
    let names = [];
    try {
      names = await readdir(updatesDir);
    } catch {
      return null;
    }
    const versions = names.map((n) => /^content-v(\d+)\.json$/.exec(n)).filter(Boolean).map((m) => Number(m[1]));
    if (versions.length === 0) return null;
    version = Math.max(...versions);
  }
  const file = path.join(updatesDir, bundleFileName(version));
  try {
    const bundle = JSON.parse(await readFile(file, 'utf8'));
    if (bundle && Array.isArray(bundle.sections) && bundle.content && typeof bundle.content === 'object') {
      return { version, file, sections: bundle.sections, content: bundle.content };
    }
  } catch {
    // no readable bundle: nothing to compare with
  }
  return null;
}

// The shipped package as a "previous bundle": what learners without any update have.
export async function shippedPackage(rules, shippedDir) {
  const index = await readContentFile(rules, shippedDir, rules.constants.indexFile);
  if (!index.data || !Array.isArray(index.data.sections)) return null;
  const content = {};
  for (const entry of index.data.sections) {
    const read = await readContentFile(rules, shippedDir, entry.file);
    if (read.data !== undefined) content[entry.id] = read.data;
  }
  return { version: rules.constants.bundledContentVersion, file: shippedDir, sections: index.data.sections, content };
}

// Moves and removals in a list whose items learners' progress follows by
// position; an item is known by its `key` text. A text changed in place is fine.
function positionChanges(kind, before, after, key) {
  const problems = [];
  const keys = after.map(key);
  before.forEach((item, i) => {
    const j = keys.indexOf(key(item));
    if (j !== -1 && j !== i) problems.push(`${kind} ${i + 1} «${key(item)}» moved to position ${j + 1}`);
    else if (j === -1 && i >= after.length) problems.push(`${kind} ${i + 1} «${key(item)}» removed`);
  });
  return problems;
}

const asList = (v) => (Array.isArray(v) ? v : []);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// What changes between the previous package and the new one: sections added,
// changed and removed (by id), and the moves and removals of stages and
// questions within the sections both hold.
export function compareBundles(previous, entries, content) {
  const oldIds = previous.sections.map((e) => e && e.id);
  const newIds = entries.map((e) => e.id);
  const added = newIds.filter((id) => !oldIds.includes(id));
  const removed = oldIds.filter((id) => !newIds.includes(id));
  const changed = [];
  const moves = [];
  for (const id of newIds.filter((x) => oldIds.includes(x))) {
    const oldEntry = previous.sections.find((e) => e && e.id === id);
    const newEntry = entries.find((e) => e.id === id);
    const was = previous.content[id] ?? {};
    const now = content[id] ?? {};
    if (!same(oldEntry, newEntry) || !same(was, now)) changed.push(id);
    const stageTitle = (s) => (s && typeof s.title === 'string' ? s.title : JSON.stringify(s));
    const questionText = (q) => (q && typeof q.q === 'string' ? q.q : JSON.stringify(q));
    for (const problem of [
      ...positionChanges('stage', asList(was.stages), asList(now.stages), stageTitle),
      ...positionChanges('question', asList(was.questions), asList(now.questions), questionText),
    ]) moves.push(`${id}: ${problem}`);
  }
  return { added, changed, removed, moves };
}
