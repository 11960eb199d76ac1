// Shared helpers of the application-core browser tests: page recorders, a
// stand-in for the desktop host's command bridge, and content packages.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { SRC_DIR } from './harness.mjs';

// Init script: records every text written to #toast and every browser-storage write
// (with the page clock's time), before the page's own scripts run.
export function recorders() {
  window.__toasts = [];
  window.__writes = [];
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    window.__writes.push({ key, value, at: Date.now() });
    return setItem.call(this, key, value);
  };
  document.addEventListener('DOMContentLoaded', () => {
    const box = document.getElementById('toast');
    if (!box) return;
    new MutationObserver(() => window.__toasts.push(box.textContent)).observe(box, { childList: true });
  });
}

// Init script: a command bridge in place of the desktop host (which cannot run in
// this browser). answers maps a command to { value } or { reject }; any other
// command rejects. Every call is recorded in window.__calls. An answer with
// late: true is held back until the page's window.__answerLate() is called (a
// host still busy writing), so that what happens before the answer shows.
export function fakeHost(answers) {
  window.__calls = [];
  const held = [];
  window.__answerLate = () => {
    const waiting = held.splice(0);
    for (const answerNow of waiting) answerNow();
    return waiting.length;
  };
  window.__LUMID_INVOKE__ = (command, args) => {
    window.__calls.push({ command, args });
    const answer = answers[command];
    const settle = () => (!answer || 'reject' in answer
      ? Promise.reject(answer ? answer.reject : 'unknown command') : Promise.resolve(answer.value));
    if (answer && answer.late) return new Promise((resolve) => held.push(() => resolve(settle())));
    return settle();
  };
}

export const toasts = (page) => page.evaluate(() => window.__toasts.slice());
export const writesOf = (page, key) => page.evaluate((k) => window.__writes.filter((w) => w.key === k), key);

export function shippedFile(name) {
  return JSON.parse(readFileSync(join(SRC_DIR, 'content', name), 'utf8'));
}

// A small valid section file: one stage, one question.
export function sectionFile(title = 'مرحلة') {
  return {
    stages: [{ title, paragraphs: ['نص'], minutes: 3 }],
    questions: [{ q: 'سؤال؟', options: ['أ', 'ب'], correct: 0, explain: 'لأن' }],
  };
}

export function json(value, status = 200) {
  return { status, body: typeof value === 'string' ? value : JSON.stringify(value), type: 'application/json' };
}
