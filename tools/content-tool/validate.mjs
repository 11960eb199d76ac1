// Checks a content folder (sections.json and its section files) and lists
// every defect once, each with where it lies and how to mend it:
//  - how each file reads: missing, not UTF-8, a byte-order mark, JSON syntax
//    (with line, column and the text around the fault);
//  - what learners would meet (learner-rules.mjs): icon keys of the page's
//    sprite, tile colours, names, link hosts, paragraph lengths, digits,
//    markup, empty texts, options and `correct`, misspelt fields;
//  - the page's own verdict: its loader runs on the folder, and a section it
//    would disable, or an index it would refuse, is said on the first defect
//    of that file; a page defect no rule here explains is listed as it is;
//  - the update-bundle check: the page's validateBundle on the bundle that
//    `publish` would build from the folder.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { loadPageRules } from './page-rules.mjs';
import { learnerRules } from './learner-rules.mjs';
import { jsonSyntaxError } from './json-syntax.mjs';

const messageOf = (err) => (err && typeof err.message === 'string' ? err.message : String(err));

// Line and column (from 1) of a position in a text.
function lineAndColumn(text, position) {
  const before = text.slice(0, position);
  const line = before.split('\n').length;
  return { line, column: position - before.lastIndexOf('\n') };
}

// The text around a position, runs of white space (line breaks too) shown
// as one space, the position marked: a missing comma shows the end of the
// line before it.
function excerpt(text, position) {
  const squeeze = (t) => t.replace(/\s+/g, ' ');
  const before = squeeze(text.slice(Math.max(0, position - 60), position)).slice(-30);
  const after = squeeze(text.slice(position, position + 60)).slice(0, 20);
  return `${position > 30 ? '…' : ''}${before}⟨here⟩${after}${position + 20 < text.length ? '…' : ''}`;
}

// A JSON syntax error as "is not valid JSON at line L, column C (what is
// expected there): excerpt".
export function describeJsonError(err, text) {
  const found = jsonSyntaxError(text);
  const position = found ? found.position : text.length;
  const what = found ? `expected ${found.expected}` : messageOf(err);
  const { line, column } = lineAndColumn(text, position);
  return `is not valid JSON at line ${line}, column ${column} (${what}): ${excerpt(text, position)}`;
}

// Reads a JSON file of the folder: { data } as the page parses it, or
// { error }; `notes` are defects of its bytes that the page lets pass.
export async function readContentFile(rules, dir, file) {
  let bytes;
  try {
    bytes = await readFile(path.join(dir, file));
  } catch (err) {
    if (err.code === 'ENOENT') return { error: 'is missing: no such file in the folder (the program answers 404)', notes: [] };
    return { error: `cannot be read: ${err.message}`, notes: [] };
  }
  const notes = [];
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) {
    notes.push('starts with a byte-order mark: save it as UTF-8 without BOM');
  }
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    notes.push('is not valid UTF-8: save it with the UTF-8 encoding');
  }
  const text = new TextDecoder('utf-8').decode(bytes);
  try {
    return { data: rules.parseJson(text), notes };
  } catch (err) {
    return { error: describeJsonError(err, text), notes };
  }
}

// The index entries and the parsed section files of a folder, as `publish`
// bundles them: every entry of sections.json, and for each id the file of its
// first entry that could be read.
export async function readPackage(dir, rules = loadPageRules()) {
  const index = await readContentFile(rules, dir, rules.constants.indexFile);
  const entries = index.data !== null && typeof index.data === 'object' && Array.isArray(index.data.sections)
    ? index.data.sections
    : [];
  const files = new Map();
  const content = {};
  for (const entry of entries) {
    if (!rules.isAcceptedSectionEntry(entry)) continue;
    if (!files.has(entry.file)) files.set(entry.file, await readContentFile(rules, dir, entry.file));
    const read = files.get(entry.file);
    if (read.data !== undefined && !Object.hasOwn(content, entry.id)) content[entry.id] = read.data;
  }
  return { index, entries, files, content };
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

// Does a rule's defect at `at` explain a page defect at `pageAt`?
const covers = (at, pageAt) => pageAt === '' || at === pageAt || at.startsWith(`${pageAt}.`) || at.startsWith(`${pageAt}[`);

// Defects with the same file and text become one, listing every place.
function oncePerDefect(defects) {
  const merged = new Map();
  for (const defect of defects) {
    const key = `${defect.file}\u0000${defect.text}`;
    if (!merged.has(key)) merged.set(key, { ...defect, at: [] });
    if (defect.at && !merged.get(key).at.includes(defect.at)) merged.get(key).at.push(defect.at);
  }
  return Array.from(merged.values(), (d) => ({ ...d, at: d.at.join(', ') }));
}

// Every defect of the folder, each { file, at, text }: `file` the file it
// lies in ('' for the package as a whole), `at` where in the file ('' for
// the whole file), `text` what is wrong and how to mend it. An empty list
// means learners meet every section as written and the package can be
// published.
export async function validateFolder(dir) {
  // The page's loader on the folder: which sections it would disable.
  const loader = loadPageRules({ contentDir: dir });
  let loadError = null;
  try {
    await loader.loadContent();
  } catch (err) {
    loadError = messageOf(err);
  }
  const failedSections = Array.from(loader.content().failedSections, ({ id, name, error }) => ({ id, name, error }));

  const rules = loadPageRules();
  const learner = learnerRules(rules);
  const indexFile = rules.constants.indexFile;
  const { index, entries, files, content } = await readPackage(dir, rules);
  const defects = [];
  // Defects of one file; the program's verdict on the file is said on the
  // first defect at or under `verdictAt` (the page's first defect), else on
  // the file's first defect.
  const addFile = (file, list, verdict, verdictAt = '') => {
    const carrier = Math.max(0, list.findIndex((d) => covers(d.at, verdictAt)));
    list.forEach((d, i) => defects.push({ file, at: d.at, text: i === carrier && verdict ? `${d.text}; ${verdict}` : d.text }));
    if (list.length === 0 && verdict) defects.push({ file, at: '', text: verdict });
  };

  // The index.
  const indexDefects = index.notes.map((text) => ({ at: '', text }));
  if (index.error !== undefined) indexDefects.push({ at: '', text: index.error });
  else indexDefects.push(...learner.checkIndex(index.data));
  const firstUse = new Map();
  entries.forEach((entry, i) => {
    if (!rules.isAcceptedSectionEntry(entry)) return;
    if (firstUse.has(entry.id)) {
      indexDefects.push({ at: `sections[${i}].id`, text: `= "${entry.id}" repeats ${firstUse.get(entry.id)}: give every entry its own id (an update carries one section file per id)` });
    } else {
      firstUse.set(entry.id, `sections[${i}]`);
    }
  });
  const indexFailed = loadError !== null && failedSections.length === 0;
  addFile(indexFile, indexDefects, indexFailed ? `the program would not start («${loadError}»)` : '');

  // Each section file, once.
  const fileOfId = new Map(entries.filter((e) => rules.isAcceptedSectionEntry(e)).map((e) => [e.id, e.file]));
  const disabled = new Set(failedSections.map(({ id }) => fileOfId.get(id)));
  for (const [file, read] of files) {
    const list = read.notes.map((text) => ({ at: '', text }));
    const verdict = disabled.has(file) ? 'the program disables this section' : '';
    if (read.error !== undefined) {
      list.push({ at: '', text: read.error });
      addFile(file, list, verdict, '');
      continue;
    }
    const own = learner.checkSection(read.data);
    list.push(...own);
    // A page defect that no rule here explains is listed in the page's words.
    const pageDefects = rules.sectionDataDefects(read.data);
    for (const { text, at } of pageDefects) {
      if (!own.some((d) => covers(d.at, at))) list.push({ at, text: `is refused by the program: «${text}»` });
    }
    const first = pageDefects[0];
    addFile(file, list, verdict && first ? `${verdict} («${first.text}»)` : verdict, first ? first.at : '');
  }
  if (loadError !== null && failedSections.length > 0) {
    defects.push({ file: '', at: '', text: `the program would not start: no section loads («${loadError}»)` });
  }

  // The package as an update bundle, when nothing above explains a refusal.
  if (defects.length === 0) {
    const refusal = bundleRefusal(rules, entries, content);
    if (refusal !== null) defects.push({ file: '', at: '', text: `refused as an update bundle: «${refusal}»` });
  }
  return { defects: oncePerDefect(defects), sections: entries.length, failedSections };
}

// One line per defect: "file: at text", or "file text" for the whole file.
export function formatDefect({ file, at, text }) {
  if (!file) return `package: ${text}`;
  return at ? `${file}: ${at} ${text}` : `${file} ${text}`;
}
