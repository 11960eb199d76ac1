// Shared helpers of the learning-journey browser tests (profile, home, section, quiz,
// volunteer box): seeded states, a toast recorder and a recording speech engine.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { SRC_DIR, stateWith, openApp } from './harness.mjs';

export const PROFILE = { name: 'سارة', ageGroup: 'teen', createdAt: '2026-01-01T08:00:00.000Z' };

// Storage that seeds the page with a learner who has a profile (plus the given fields).
export function seeded(fields = {}) {
  return { 'lumid-state': JSON.stringify(stateWith({ profile: PROFILE, ...fields })) };
}

export function shippedSection(id) {
  return JSON.parse(readFileSync(join(SRC_DIR, 'content', `section-${id}.json`), 'utf8'));
}

export function shippedIndex() {
  return JSON.parse(readFileSync(join(SRC_DIR, 'content', 'sections.json'), 'utf8'));
}

// Runs before the page's own scripts: records every toast text (each write to #toast)
// and replaces the speech engine with one that records what it is asked to say and
// never finishes on its own (window.__endSpeech() ends the current utterance).
const RECORDERS = () => {
  window.__toasts = [];
  document.addEventListener('DOMContentLoaded', () => {
    const box = document.getElementById('toast');
    if (!box) return;
    new MutationObserver((records) => {
      for (const r of records) if (r.type === 'childList' && r.addedNodes.length) window.__toasts.push(box.textContent);
    }).observe(box, { childList: true });
  });

  window.__spoken = [];
  window.__cancels = 0;
  class RecordedUtterance extends EventTarget {
    constructor(text) {
      super();
      this.text = text;
      this.lang = '';
      this.voice = null;
      this.onend = null;
      this.onerror = null;
    }
  }
  const engine = {
    current: null,
    speaking: false,
    getVoices: () => [{ lang: 'ar-SA', name: 'Arabic', voiceURI: 'ar', default: true, localService: true }],
    speak(u) { window.__spoken.push(u.text); this.current = u; this.speaking = true; },
    cancel() { window.__cancels++; this.speaking = false; },
    pause() {}, resume() {},
    addEventListener() {}, removeEventListener() {},
  };
  window.__endSpeech = () => {
    const u = engine.current;
    engine.speaking = false;
    if (!u) return;
    u.dispatchEvent(new Event('end'));
    if (typeof u.onend === 'function') u.onend(new Event('end'));
  };
  Object.defineProperty(window, 'speechSynthesis', { value: engine, configurable: true });
  window.SpeechSynthesisUtterance = RecordedUtterance;
};

// openApp with the recorders installed. options.clock: install page.clock before loading.
export async function openJourney(browser, server, options = {}) {
  return openApp(browser, server, {
    ...options,
    beforeLoad: async (page) => {
      await page.addInitScript(RECORDERS);
      if (options.clock) await page.clock.install();
      if (options.beforeLoad) await options.beforeLoad(page);
    },
  });
}

export const toasts = (page) => page.evaluate(() => window.__toasts.slice());
export const spoken = (page) => page.evaluate(() => window.__spoken.slice());
export const text = (page, selector) => page.$eval(selector, (el) => el.textContent);
export const width = (page, selector) => page.$eval(selector, (el) => el.style.width);
export const points = (page) => page.evaluate(() => state.points);
export const memoryState = (page) => page.evaluate(() => JSON.parse(JSON.stringify(state)));

// Waits until the debounced save has written the in-memory state to browser storage,
// then gives that stored copy.
export async function storedState(page) {
  await page.waitForFunction(() => localStorage.getItem('lumid-state') === JSON.stringify(state));
  return page.evaluate(() => JSON.parse(localStorage.getItem('lumid-state')));
}

// A section index of the shipped entries, each changed by edit(entry, i) (which may
// return null to leave the entry out).
export function editedIndex(edit) {
  const index = shippedIndex();
  index.sections = index.sections.map(edit).filter(Boolean);
  return { body: JSON.stringify(index), type: 'application/json' };
}

export function jsonBody(value) {
  return { body: JSON.stringify(value), type: 'application/json' };
}
