// Shared fixtures of the rewards tests (settings, comparison board, certificate,
// suggestions): a learner's state, navigation, toasts, a content bundle built from
// the shipped files, and a stand-in for the desktop host's command bridge.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { SRC_DIR, UPDATE_ORIGIN, stateWith } from './harness.mjs';

export const LEARNER = { name: 'سارة', ageGroup: 'teen', createdAt: '2026-01-01T08:00:00.000Z' };

export function learnerState(fields = {}) {
  return stateWith({ profile: LEARNER, ...fields });
}

export function storageWith(state, extra = {}) {
  return { 'lumid-state': JSON.stringify(state), ...extra };
}

// Reaches a view as the learner does: the bottom navigation, or the settings
// screen's button for the suggestions.
export async function goTo(page, view) {
  if (view === 'suggestions') {
    await goTo(page, 'accessibility');
    await page.click('#view-accessibility [data-nav="suggestions"]');
  } else {
    await page.click(`#bottom-nav [data-nav="${view}"]`);
  }
  await page.waitForSelector(`#view-${view}.active`);
}

export async function waitForToast(page, text) {
  await page.waitForFunction(
    (expected) => document.querySelector('#toast')?.textContent === expected, text, { timeout: 5000 },
  ).catch(async () => {
    throw new Error(`toast is ${JSON.stringify(await page.textContent('#toast'))}, expected ${JSON.stringify(text)}`);
  });
}

// The state document as the page last wrote it to browser storage (after the save debounce).
export async function storedState(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('lumid-state')));
}

// Polls the stored state until predicate(state) holds (the page saves 150 ms after a change).
export async function waitForStored(page, predicate, what = 'the stored state') {
  const deadline = Date.now() + 5000;
  let last;
  while (Date.now() < deadline) {
    last = await storedState(page);
    if (last && predicate(last)) return last;
    await new Promise((ok) => setTimeout(ok, 50));
  }
  throw new Error(`${what} never came; last stored: ${JSON.stringify(last)}`);
}

export const BUNDLE_URL = `${UPDATE_ORIGIN}/updates/content-bundle.json`;

// A content bundle made of the shipped package under a new version, with the
// digest and length its manifest must announce.
export function contentBundle(version) {
  const index = JSON.parse(readFileSync(join(SRC_DIR, 'content', 'sections.json'), 'utf8'));
  const content = {};
  for (const entry of index.sections) {
    content[entry.id] = JSON.parse(readFileSync(join(SRC_DIR, 'content', entry.file), 'utf8'));
  }
  const text = JSON.stringify({ version, sections: index.sections, content });
  const bytes = Buffer.byteLength(text, 'utf8');
  const sha256 = createHash('sha256').update(text, 'utf8').digest('hex');
  return { text, bytes, sha256 };
}

// A stand-in for the desktop host's command bridge (window.__LUMID_INVOKE__), for
// what a page without a host cannot show: the host's copy of the state, save_file's
// answer and open_url's refusal of links over 2,048 bytes. Every call is recorded in
// window.__hostCalls. Options: stateText (the host's state file at the first start;
// later starts read what the page saved, kept under a storage key of its own),
// savedPath (save_file's answer; without it save_file fails as when no free name is left).
export const FAKE_HOST_FILE_KEY = 'test-fake-host-state-file';

export async function installFakeHost(page, { stateText = null, savedPath = null } = {}) {
  await page.addInitScript(({ stateText, savedPath, fileKey }) => {
    const calls = [];
    window.__hostCalls = calls;
    if (localStorage.getItem(fileKey) === null && stateText !== null) localStorage.setItem(fileKey, stateText);
    const utf8Length = (text) => new TextEncoder().encode(text).length;
    window.__LUMID_INVOKE__ = Object.freeze(async (command, args) => {
      calls.push({ command, args });
      switch (command) {
        case 'get_config':
          return { whatsapp_number: '201000000000', whatsapp_url: 'https://wa.me/201000000000' };
        case 'load_state':
          return localStorage.getItem(fileKey);
        case 'save_state':
          localStorage.setItem(fileKey, args.state);
          return null;
        case 'save_file':
          if (savedPath) return savedPath;
          throw 'تعذّر إيجاد اسم ملف متاح';
        case 'open_url':
          if (utf8Length(args.url) > 2048) throw 'هذا الرابط غير مسموح بفتحه';
          return null;
        default:
          throw 'أمر غير معروف';
      }
    });
  }, { stateText, savedPath, fileKey: FAKE_HOST_FILE_KEY });
}

export async function hostCalls(page, command) {
  return page.evaluate((command) => window.__hostCalls.filter((c) => c.command === command), command);
}

// Records the links the page hands to window.open (a plain browser's way out) and
// opens nothing, so no request can leave the machine.
export async function recordWindowOpen(page) {
  await page.addInitScript(() => {
    window.__opened = [];
    window.open = (url) => { window.__opened.push(String(url)); return null; };
  });
}
