// Checks a content folder (sections.json and its section files) with the
// page's own rules, and lists every defect rather than the first one:
//  - the loader's verdict: the page's loadContent runs on the folder, so an
//    index it cannot read and every section it would disable are reported with
//    the loader's own message;
//  - every defect of each section file (the page's sectionDataDefects, whose
//    first defect is the loader's message for that file);
//  - index entries the loader drops silently (id or file name outside the
//    patterns) and ids used twice, which an update bundle cannot carry;
//  - the update-bundle check: the page's validateBundle on the bundle that
//    `publish` would build from the folder.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { loadPageRules, decodeBody } from './page-rules.mjs';

// Where a section file's own defects are listed by the page's rules.
function requireDefectLister(rules) {
  if (typeof rules.sectionDataDefects !== 'function') {
    throw new Error('src/app.js does not define sectionDataDefects(data)');
  }
  return rules.sectionDataDefects;
}

const messageOf = (err) => (err && typeof err.message === 'string' ? err.message : String(err));

// Reads a JSON file of the folder as the page would: { data } or { error }.
async function readJson(rules, dir, file) {
  try {
    return { data: rules.parseJson(decodeBody(await readFile(path.join(dir, file)))) };
  } catch (err) {
    return { error: err.code === 'ENOENT' ? `${file}: 404` : messageOf(err) };
  }
}

// The index entries and the parsed section files of a folder, as `publish`
// bundles them: every entry of sections.json, and for each id the file of its
// first entry that could be read.
export async function readPackage(dir, rules = loadPageRules()) {
  const indexFile = rules.constants.indexFile;
  const index = await readJson(rules, dir, indexFile);
  const entries = index.data !== null && typeof index.data === 'object' && Array.isArray(index.data.sections)
    ? index.data.sections
    : [];
  const files = new Map();
  const content = {};
  for (const entry of entries) {
    if (!rules.isAcceptedSectionEntry(entry)) continue;
    if (!files.has(entry.file)) files.set(entry.file, await readJson(rules, dir, entry.file));
    const read = files.get(entry.file);
    if (read.data !== undefined && !Object.hasOwn(content, entry.id)) content[entry.id] = read.data;
  }
  return { entries, files, content };
}

// The page's verdict on the bundle `publish` would build: null when accepted,
// else the message of its first defect.
function bundleRefusal(rules, entries, content) {
  try {
    rules.validateBundle(rules.parseJson(JSON.stringify({
      version: rules.constants.bundledContentVersion + 1,
      sections: entries,
      content,
    })));
    return null;
  } catch (err) {
    return messageOf(err);
  }
}

// Every defect of the folder, each { file, text, at }: `file` the file it lies
// in ('' for the package as a whole), `text` the message, `at` where in the
// file ('' when the message says it all). An empty list means the page loads
// every section and accepts the package as an update bundle.
export async function validateFolder(dir) {
  const loader = loadPageRules({ contentDir: dir });
  const listDefects = requireDefectLister(loader);
  const indexFile = loader.constants.indexFile;
  const defects = [];
  const add = (file, text, at = '') => defects.push({ file, text, at });

  // 1. The page's loader on the folder.
  let loadError = null;
  try {
    await loader.loadContent();
  } catch (err) {
    loadError = messageOf(err);
  }
  // Copied out of the page's realm into plain records.
  const failedSections = Array.from(loader.content().failedSections, ({ id, name, error }) => ({ id, name, error }));

  // 2. The index entries: dropped ones and repeated ids.
  const rules = loadPageRules();
  const { entries, files, content } = await readPackage(dir, rules);
  const firstUse = new Map();
  entries.forEach((entry, i) => {
    const at = `sections[${i}]`;
    if (!rules.isAcceptedSectionEntry(entry)) {
      const described = entry === null || typeof entry !== 'object'
        ? JSON.stringify(entry)
        : `id ${JSON.stringify(entry.id)}, file ${JSON.stringify(entry.file)}`;
      add(indexFile, `entry dropped by the loader (${described}): the id must match ^[a-z-]+$ and the file ^section-[a-z]+\\.json$`, at);
      return;
    }
    if (firstUse.has(entry.id)) {
      add(indexFile, `id "${entry.id}" repeats ${firstUse.get(entry.id)}: an update bundle holds one section file per id`, at);
    } else {
      firstUse.set(entry.id, at);
    }
  });
  // An index the loader could not use at all is the package's verdict: there
  // is nothing to bundle either.
  const indexFailed = loadError !== null && failedSections.length === 0;
  if (indexFailed) add(indexFile, loadError);

  // 3. Each section file: why it cannot be read or parsed, else every defect.
  const reportedFiles = new Set();
  for (const entry of entries.filter((e) => rules.isAcceptedSectionEntry(e))) {
    if (reportedFiles.has(entry.file)) continue;
    reportedFiles.add(entry.file);
    const read = files.get(entry.file);
    if (read.error !== undefined) {
      add(entry.file, read.error.startsWith(`${entry.file}: `) ? read.error.slice(entry.file.length + 2) : read.error);
      continue;
    }
    for (const defect of listDefects(read.data)) add(entry.file, defect.text, defect.at);
  }
  // Every section failed: the loader gives up on the whole package.
  if (loadError !== null && failedSections.length > 0) add('', loadError);

  // 4. The package as an update bundle.
  const said = new Set(defects.map((d) => `${d.file}: ${d.text}`));
  const refusal = indexFailed ? null : bundleRefusal(rules, entries, content);
  if (refusal !== null && !said.has(refusal)) add('', `refused as an update bundle: ${refusal}`);

  return { defects, sections: entries.length, failedSections };
}

// One line per defect: "file: text (at)".
export function formatDefect({ file, text, at }) {
  return `${file || 'package'}: ${text}${at ? ` (${at})` : ''}`;
}
