// The page's own content rules, loaded from src/app.js itself.
//
// The application checks a content package in two places: when it loads the
// shipped files (loadContent, isAcceptedSectionEntry, validateSectionData) and
// when it accepts an update bundle (validateBundle, validateManifest). This
// module runs config.js and app.js in a fresh VM context with a minimal
// sandbox (a document that never fires its ready event, an empty storage, a
// fetch that reads from a content folder), so that loading the script only
// declares its functions, and hands those functions to the tool: the tool and
// the page share one implementation of every rule.
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import vm from 'node:vm';
import { webcrypto } from 'node:crypto';
import { fileURLToPath } from 'node:url';

export const REPO_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const SRC_DIR = path.join(REPO_DIR, 'src');

const compiled = new Map();

// Both scripts are compiled once per process; every context runs them anew.
function scripts(srcDir) {
  if (!compiled.has(srcDir)) {
    compiled.set(srcDir, ['config.js', 'app.js'].map((name) => {
      const file = path.join(srcDir, name);
      return new vm.Script(readFileSync(file, 'utf8'), { filename: file });
    }));
  }
  return compiled.get(srcDir);
}

// A storage that holds nothing: no stored bundle, the shipped content version.
function emptyStorage() {
  const items = new Map();
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => { items.set(key, String(value)); },
    removeItem: (key) => { items.delete(key); },
  };
}

// A body's bytes as the Fetch standard decodes them for text() and json():
// UTF-8, a leading byte-order mark dropped, invalid bytes replaced.
export function decodeBody(bytes) {
  return new TextDecoder('utf-8').decode(bytes);
}

// What the page's `fetch('content/' + file)` sees, served from a folder.
function folderFetch(contentDir) {
  return async (url) => {
    const name = String(url).replace(/^content\//, '');
    // The page only ever asks for plain file names; anything else is not there.
    if (name !== path.basename(name)) return { ok: false, status: 404 };
    let bytes;
    try {
      bytes = await readFile(path.join(contentDir, name));
    } catch (err) {
      if (err.code === 'ENOENT') return { ok: false, status: 404 };
      throw err;
    }
    const text = decodeBody(bytes);
    return { ok: true, status: 200, text: async () => text, json: async () => JSON.parse(text) };
  };
}

// A fresh context with the page's script loaded. `contentDir` is the folder
// that the page's fetch reads (for loadContent); `srcDir` the page's folder.
export function loadPageRules({ contentDir, srcDir = SRC_DIR } = {}) {
  const sandbox = {
    console: { log() {}, info() {}, warn() {}, error() {} },
    document: { addEventListener() {} },
    // The page's scripts also listen on the window (saving when it goes); here
    // nothing ever fires.
    addEventListener() {},
    removeEventListener() {},
    localStorage: emptyStorage(),
    fetch: contentDir ? folderFetch(contentDir) : async () => { throw new Error('no network'); },
    setTimeout,
    clearTimeout,
    TextEncoder,
    TextDecoder,
    AbortController,
    atob,
    // Node 18 has Web Crypto only as node:crypto's webcrypto, not as a global.
    crypto: globalThis.crypto ?? webcrypto,
  };
  sandbox.window = sandbox;
  const context = vm.createContext(sandbox);
  for (const script of scripts(srcDir)) script.runInContext(context);
  // Page-wide constants are lexical bindings of the scripts, not properties of
  // the context: read them by name.
  const read = (name) => vm.runInContext(name, context);
  return {
    isAcceptedSectionEntry: sandbox.isAcceptedSectionEntry,
    sectionDataDefects: sandbox.sectionDataDefects,
    validateSectionData: sandbox.validateSectionData,
    validateBundle: sandbox.validateBundle,
    validateManifest: sandbox.validateManifest,
    verifyBundleText: sandbox.verifyBundleText,
    verifyManifestSignature: sandbox.verifyManifestSignature,
    sha256Hex: sandbox.sha256Hex,
    compareVersions: sandbox.compareVersions,
    loadContent: sandbox.loadContent,
    sectionIconKey: sandbox.sectionIconKey,
    sectionTileColour: sandbox.sectionTileColour,
    contentLimits: read('CONTENT_LIMITS'),
    optionLetters: Array.from(read('OPTION_LETTERS')),
    content: () => read('CONTENT'),
    // JSON parsed inside the page's realm, as the page parses a download.
    parseJson: (text) => read('JSON').parse(text),
    constants: {
      appVersion: read('APP_VERSION'),
      bundledContentVersion: read('BUNDLED_CONTENT_VERSION'),
      contactNumberPattern: read('CONTACT_NUMBER_PATTERN'),
      updateOrigin: read('LUMID_CONFIG').updateOrigin,
      updatePublicKey: read('UPDATE_PUBLIC_KEY'),
      indexFile: read('INDEX_FILE'),
    },
  };
}
