/* لوميد · رحلة المهارات — the application script.
 * One classic script of plain functions and page-wide variables; config.js
 * (LUMID_CONFIG) is loaded before it. Sections below follow the application's
 * layers: frame, state, points, content, updates, read-aloud, the screens,
 * and last the start-up that wires them together. */
'use strict';

/* ==== Page frame: shared variables, utilities, host calls ==== */

// Page-wide variables shared by every screen.
let CONTENT = { index: null, sections: {}, failedSections: [] };
let state = null;
let currentSection = null;
let currentStage = 0;
let quiz = null;
let whatsappNumber = LUMID_CONFIG.whatsappNumber;
let whatsappUrl = whatsappLink(whatsappNumber);
let currentView = 'welcome';

const PERIOD_NAMES = { morning: 'صباحاً', noon: 'ظهراً', evening: 'مساءً' };

const TOAST_MS = 2600;
const LINK_REFUSED_TEXT = 'تعذّر فتح الرابط — غير مسموح أو غير متاح';

// The host's command bridge is taken once, at load; a plain browser has none,
// and the page then runs without a host for its whole life. (The typeof test
// on window keeps this script loadable by Node tools that reuse its pure rules.)
const HOST_BRIDGE = typeof window !== 'undefined' && typeof window.__LUMID_INVOKE__ === 'function'
  ? window.__LUMID_INVOKE__
  : null;

let toastTimer = null;
// The control last clicked: a click does not focus a button everywhere.
let lastClickedControl = null;
if (typeof document !== 'undefined') {
  document.addEventListener('click', (event) => {
    lastClickedControl = event.target instanceof Element ? event.target.closest('button, input, textarea') : null;
  }, true);
}

// The page is drawn once its font is ready, or when the start-up shows its
// first view if that comes first; the style sheet keeps the body undrawn until
// then. Laid out before the font has arrived, the text would be set in each
// fallback family of the font list in turn, every one looked up in the
// system's font configuration, only to be set again in Cairo a moment later.
function showPage() {
  document.documentElement.classList.add('page-ready');
}
function showPageWhenFontReady() {
  if (document.fonts && typeof document.fonts.load === 'function') {
    document.fonts.load('1em "Cairo"').then(showPage, showPage);
  } else {
    showPage();
  }
}
if (typeof document !== 'undefined') document.addEventListener('DOMContentLoaded', showPageWhenFontReady, { once: true });

// Click-to-chat link: the same form the host builds for its own number. (A
// literal, not a constant, since the page-wide variables above call it first.)
function whatsappLink(number) {
  return 'https://wa.me/' + number;
}

function $(selector) {
  return document.querySelector(selector);
}

function $$(selector) {
  return Array.from(document.querySelectorAll(selector));
}

const HTML_ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (ch) => HTML_ENTITIES[ch]);
}

// The forms a counted noun takes after a number: 'one' and 'two' as
// [nominative, accusative/genitive], 'few' (3 to 10) the plural, 'many' (11 to
// 99) the singular of the specifying noun (accusative for a masculine noun),
// 'other' (0, 100 and above) the singular.
const COUNTED_NOUNS = {
  points: { one: ['نقطة واحدة', 'نقطة واحدة'], two: ['نقطتان', 'نقطتين'], few: 'نقاط', many: 'نقطة', other: 'نقطة' },
  initiatives: { one: ['مبادرة واحدة', 'مبادرة واحدة'], two: ['مبادرتان', 'مبادرتين'], few: 'مبادرات', many: 'مبادرة', other: 'مبادرة' },
  questions: { one: ['سؤال واحد', 'سؤالاً واحداً'], two: ['سؤالان', 'سؤالين'], few: 'أسئلة', many: 'سؤالاً', other: 'سؤال' },
  letters: { one: ['حرف واحد', 'حرفاً واحداً'], two: ['حرفان', 'حرفين'], few: 'أحرف', many: 'حرفاً', other: 'حرف' },
  minutes: { one: ['دقيقة واحدة', 'دقيقة واحدة'], two: ['دقيقتان', 'دقيقتين'], few: 'دقائق', many: 'دقيقة', other: 'دقيقة' },
  visits: { one: ['زيارة واحدة', 'زيارة واحدة'], two: ['زيارتان', 'زيارتين'], few: 'زيارات', many: 'زيارة', other: 'زيارة' },
  stages: { one: ['مرحلة واحدة', 'مرحلة واحدة'], two: ['مرحلتان', 'مرحلتين'], few: 'مراحل', many: 'مرحلة', other: 'مرحلة' },
  sections: { one: ['قسم واحد', 'قسماً واحداً'], two: ['قسمان', 'قسمين'], few: 'أقسام', many: 'قسماً', other: 'قسم' },
};
const ARABIC_PLURALS = new Intl.PluralRules('ar');

// The noun's form as it stands after the number n shown beside it ("1 نقطة",
// "2 نقطتان", "3 نقاط", "11 نقطة"); `oblique` for a dual in the accusative or
// genitive.
function countNoun(n, noun, oblique = false) {
  const forms = COUNTED_NOUNS[noun];
  const category = ARABIC_PLURALS.select(n);
  if (category === 'two') return forms.two[oblique ? 1 : 0];
  return category === 'one' || category === 'zero' ? forms.other : forms[category];
}

// A count as a learner reads it: "نقطة واحدة", "نقطتان", "3 نقاط", "11 نقطة",
// "100 نقطة"; Arabic says one and two with the noun alone. `oblique` for the
// accusative or genitive of a dual or a one ("احذف حرفين", "حرفاً واحداً").
function countText(n, noun, oblique = false) {
  const category = ARABIC_PLURALS.select(n);
  if (category === 'one') return COUNTED_NOUNS[noun].one[oblique ? 1 : 0];
  if (category === 'two') return countNoun(n, noun, oblique);
  return `${n} ${countNoun(n, noun, oblique)}`;
}

// One timer serves all toasts: a new one replaces the text and restarts the clock.
// The element stays in the accessibility tree while hidden, so that its polite
// live region announces every new text.
function toast(message) {
  const el = $('#toast');
  if (!el) return;
  announce(el, message);
  el.classList.add('show');
  // After the handler that called it has finished (it may change the screen),
  // before the next paint.
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => placeToast(el));
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('show'), TOAST_MS);
}

// Writes a message into a live region as a new child in place of the old one.
// WebKitGTK tells assistive technology only of an inserted block child, never of
// text changed in place, so a message written any other way is never heard.
// `onlyIfNew`: a line redrawn with the same text stays as it is (not re-announced).
function announce(region, message, onlyIfNew = false) {
  if (!region) return;
  if (onlyIfNew && region.textContent === message) return;
  if (!message) {
    region.replaceChildren();
    return;
  }
  const line = document.createElement('div');
  line.textContent = message;
  region.replaceChildren(line);
}

function rectsOverlap(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A toast stands above the bottom bar, unless that hides the control the learner
// has just used or the controls beside it (the certificate's three buttons, say):
// then it stands at the top of the window.
function placeToast(el) {
  el.classList.remove('toast-top');
  const focused = document.activeElement;
  const used = focused && focused.matches('button, input, textarea') ? focused : lastClickedControl;
  if (!used || !used.isConnected || !used.parentElement) return;
  const controls = Array.from(used.parentElement.querySelectorAll('button, input, textarea'));
  const covers = () => {
    const box = el.getBoundingClientRect();
    return controls.some((control) => rectsOverlap(box, control.getBoundingClientRect()));
  };
  if (!covers()) return;
  el.classList.add('toast-top');
  if (covers()) el.classList.remove('toast-top');
}

// Text inserted into an Arabic sentence (a name, a message) that holds anything
// but Arabic letters and spaces goes in a Unicode first-strong isolate, so that
// its Latin letters, digits and punctuation and the sentence's own keep their places.
function isolate(text) {
  return /^[\u0600-\u06ff\s]*$/.test(text) ? text : '\u2068' + text + '\u2069';
}

// A file path reads left to right whatever its folder and file names.
function isolatePath(path) {
  return '\u2066' + path + '\u2069';
}

// Arabic month names with Latin digits, like every other number in the interface.
function todayStr(date = new Date()) {
  return date.toLocaleDateString('ar-EG-u-nu-latn', { year: 'numeric', month: 'long', day: 'numeric' });
}

function periodOfDay(date = new Date()) {
  const hour = date.getHours();
  if (hour >= 5 && hour < 12) return 'morning';
  if (hour >= 12 && hour < 17) return 'noon';
  return 'evening';
}

// Calls a host command; without a host it rejects at once. Callers never show
// the rejection's text, each has its own fallback.
function hostInvoke(command, args) {
  if (!HOST_BRIDGE) return Promise.reject('no host');
  try {
    return Promise.resolve(HOST_BRIDGE(command, args || {}));
  } catch (err) {
    return Promise.reject(err);
  }
}

// Opens a link outside the application. With a host the link goes only through
// its allow-list: a refused link is never opened by other means.
// Resolves true when the link went out, false when the host refused it.
async function openExternal(url) {
  if (!HOST_BRIDGE) {
    // noopener: the opened site gets no handle on this page.
    window.open(url, '_blank', 'noopener');
    return true;
  }
  try {
    await hostInvoke('open_url', { url });
    return true;
  } catch {
    toast(LINK_REFUSED_TEXT);
    return false;
  }
}

// The message of anything thrown: an Error's message, or the thrown text itself.
function errorMessage(err) {
  return err && typeof err.message === 'string' ? err.message : String(err);
}

/* ==== end page frame ==== */

/* ==== State document: defaults, repair, load and save ==== */

const STATE_KEY = 'lumid-state';
const SAVE_DEBOUNCE_MS = 150;
const MAX_POINTS_AT_LOAD = 100000;
const MAX_USAGE_RECORDS = 500;
const MAX_NAME_LENGTH = 40;
const AGE_GROUP_IDS = ['child', 'teen', 'adult'];
const FONT_SIZES = ['small', 'medium', 'large', 'xlarge'];
// The mark an earlier version kept beside the browser copy; removed at start.
const OLD_AHEAD_KEY = 'lumid-state-ahead';
// Pauses before the host is asked again for a file it could not read: a lock
// held by a virus scanner or a file-sync program passes in a moment.
const HOST_READ_RETRY_MS = [200, 500, 1000];

let saveTimer = null;
let lastWrite = Promise.resolve();
// The highest save counter either copy is known to hold; each write goes one above.
let highestSaveCount = 0;
// The save counter of the copy this run started from.
let loadedSaveCount = 0;
// Set when the host could not read its file at start: that file is not written
// over until a later read of it succeeds or the learner changes something.
let hostFileUnread = false;
// A change by the learner is waiting in the pending write.
let learnerChangePending = false;
// The last write of the browser copy failed (storage full or unavailable).
let browserCopyFailed = false;
const BROWSER_SAVE_FAILED_TEXT = 'تعذّر حفظ التقدم في المتصفح — مساحة التخزين ممتلئة أو غير متاحة';
const NEWER_HOST_COPY_TEXT = 'وُجد تقدم أحدث محفوظ على الجهاز فعُرض بدلاً من النسخة السابقة';

// The first max UTF-16 units of a text, one fewer when the last of them is the
// first half of a character (an emoji, say): a cut never splits a character.
function cutText(text, max) {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}

function defaultState() {
  return {
    profile: null,
    points: 0,
    awarded: {},
    completedStages: {},
    quizResults: {},
    volunteers: [],
    usageLog: [],
    settings: { fontSize: 'medium', highContrast: false, tts: true, ttsAuto: false },
    certificate: { issued: false, issuedAt: null },
    saveCount: 0,
  };
}

// An object that is neither null nor a list.
function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Copies a map's own keys as own data properties, so that a stored key such as
// "__proto__" stays an ordinary entry and never reaches a prototype.
function copyMap(source) {
  const copy = {};
  for (const key of Object.keys(source)) {
    Object.defineProperty(copy, key, { value: source[key], writable: true, enumerable: true, configurable: true });
  }
  return copy;
}

// Builds a sound state document from any loaded value: known fields that pass
// their test are taken over, everything else keeps its default. Never throws.
function normalizeState(loaded) {
  const result = defaultState();
  if (!isPlainObject(loaded)) return result;

  const points = loaded.points;
  if (typeof points === 'number' && Number.isFinite(points) && points >= 0) {
    result.points = Math.min(Math.trunc(points), MAX_POINTS_AT_LOAD);
  }

  for (const field of ['awarded', 'completedStages', 'quizResults']) {
    if (isPlainObject(loaded[field])) result[field] = copyMap(loaded[field]);
  }

  if (Array.isArray(loaded.volunteers)) {
    result.volunteers = loaded.volunteers.filter((v) => isPlainObject(v) && typeof v.text === 'string');
  }

  if (Array.isArray(loaded.usageLog)) {
    result.usageLog = loaded.usageLog.filter(isPlainObject).slice(-MAX_USAGE_RECORDS);
  }

  const profile = loaded.profile;
  if (isPlainObject(profile) && typeof profile.name === 'string') {
    result.profile = {
      name: cutText(profile.name.trim(), MAX_NAME_LENGTH),
      ageGroup: AGE_GROUP_IDS.includes(profile.ageGroup) ? profile.ageGroup : 'teen',
      createdAt: typeof profile.createdAt === 'string' ? profile.createdAt : null,
    };
  }

  const settings = isPlainObject(loaded.settings) ? loaded.settings : {};
  result.settings = {
    fontSize: FONT_SIZES.includes(settings.fontSize) ? settings.fontSize : 'medium',
    highContrast: Boolean(settings.highContrast),
    tts: settings.tts !== false,
    ttsAuto: Boolean(settings.ttsAuto),
  };

  const certificate = isPlainObject(loaded.certificate) ? loaded.certificate : {};
  result.certificate = {
    issued: Boolean(certificate.issued),
    issuedAt: typeof certificate.issuedAt === 'string' ? certificate.issuedAt : null,
  };

  // Written once the learner opens a section and finishes a quiz; a document
  // from before has neither, and the home screen then starts from the first section.
  if (typeof loaded.lastSection === 'string' && /^[a-z-]+$/.test(loaded.lastSection)) {
    result.lastSection = loaded.lastSection;
  }
  if (isPlainObject(loaded.quizBest)) {
    const best = {};
    for (const [id, correct] of Object.entries(loaded.quizBest)) {
      if (/^[a-z-]+$/.test(id) && Number.isInteger(correct) && correct >= 0) best[id] = correct;
    }
    result.quizBest = best;
  }
  // Orders the two stored copies (loadState); a missing or damaged one counts as 0.
  result.saveCount = saveCountOf(loaded);

  return result;
}

// A stored copy's parsed value; undefined when there is no text or it is not JSON.
function parseStoredCopy(text) {
  if (typeof text !== 'string' || text === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The save counter a stored copy holds; 0 when it has none.
function saveCountOf(copy) {
  return isPlainObject(copy) && Number.isSafeInteger(copy.saveCount) && copy.saveCount > 0 ? copy.saveCount : 0;
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The host's copy as { value } (undefined when it has none or it is not JSON),
// or { error } when the host could not read its file.
async function readHostCopy() {
  try {
    return { value: parseStoredCopy(await hostInvoke('load_state')) };
  } catch (err) {
    return { error: err };
  }
}

// Asks again, after short pauses, while the host answers with an error.
async function readHostCopyPatiently() {
  let read = await readHostCopy();
  for (const pause of HOST_READ_RETRY_MS) {
    if (!('error' in read)) break;
    await delay(pause);
    read = await readHostCopy();
  }
  return read;
}

// Both copies are read; the one with the higher save counter wins, the host's
// on a tie (its file was flushed and confirmed, while browser storage reaches
// the disk later and may come back older after a power cut). The winner is
// written to the other side only when it is strictly newer. Null when neither
// copy can be read; JSON that is not an object gives the default document.
async function loadState() {
  let host = { value: undefined };
  if (HOST_BRIDGE) {
    host = await readHostCopyPatiently();
    if ('error' in host) {
      // This run goes on with the browser copy; the host's file is left alone.
      hostFileUnread = true;
      console.warn('load_state', host.error);
      toast(errorMessage(host.error));
    }
  }
  let browserCopy;
  try {
    browserCopy = parseStoredCopy(localStorage.getItem(STATE_KEY));
    localStorage.removeItem(OLD_AHEAD_KEY);
  } catch {
    // storage unreadable
  }
  const hostCopy = host.value;
  const hostCount = saveCountOf(hostCopy);
  const browserCount = saveCountOf(browserCopy);
  highestSaveCount = Math.max(hostCount, browserCount);
  const hostWins = isPlainObject(hostCopy) && !(isPlainObject(browserCopy) && browserCount > hostCount);
  if (hostWins || isPlainObject(browserCopy)) {
    const winner = hostWins ? hostCopy : browserCopy;
    const loser = hostWins ? browserCopy : hostCopy;
    loadedSaveCount = saveCountOf(winner);
    if (!isPlainObject(loser) || loadedSaveCount > saveCountOf(loser)) saveState(false);
    return normalizeState(winner);
  }
  return hostCopy === undefined && browserCopy === undefined ? null : defaultState();
}

// Appends a usage record for a visit of the given age group, keeping the newest ones.
function recordVisit(ageGroup) {
  const now = new Date();
  state.usageLog.push({ at: now.toISOString(), ageGroup, period: periodOfDay(now) });
  if (state.usageLog.length > MAX_USAGE_RECORDS) state.usageLog = state.usageLog.slice(-MAX_USAGE_RECORDS);
}

// Schedules one write 150 ms after the last change of a burst. `byLearner`
// is false only for the start-up's own writes (the visit record, a copy
// written back), which never replace a host file that could not be read.
function saveState(byLearner = true) {
  if (byLearner) learnerChangePending = true;
  clearTimeout(saveTimer);
  saveTimer = setTimeout(writeState, SAVE_DEBOUNCE_MS);
}

// Writes the whole document, one save counter above both copies: first the
// browser copy, then the host's. Either copy that fails keeps its older text
// with its lower counter, so it can never pass for the newer one. Resolves
// once the host has answered.
function writeState() {
  clearTimeout(saveTimer);
  saveTimer = null;
  if (state === null) return lastWrite;
  highestSaveCount += 1;
  state.saveCount = highestSaveCount;
  const text = JSON.stringify(state);
  writeBrowserCopy(text);
  const byLearner = learnerChangePending;
  learnerChangePending = false;
  lastWrite = writeHostCopy(text, byLearner).catch(() => {
    // refused or failed: not retried, the next change tries again
  });
  return lastWrite;
}

// setItem replaces the whole value or, when storage is full, throws and leaves
// the older value in place. Without a host that copy is the only one, so the
// learner is told (once per run of failures).
function writeBrowserCopy(text) {
  try {
    localStorage.setItem(STATE_KEY, text);
    browserCopyFailed = false;
  } catch (err) {
    if (!browserCopyFailed) {
      console.warn(STATE_KEY, err);
      if (!HOST_BRIDGE) toast(BROWSER_SAVE_FAILED_TEXT);
    }
    browserCopyFailed = true;
  }
}

// Sends a written document to the host. While the host's file could not be
// read, a write of the start-up's own asks for the file again first: still
// unreadable, the file is left alone; readable and newer than the copy this
// run started from, that file wins and is shown instead. A change by the
// learner ends the wait and is written.
async function writeHostCopy(text, byLearner) {
  if (!HOST_BRIDGE) return;
  if (hostFileUnread && !byLearner) {
    const read = await readHostCopy();
    // A change by the learner was written meanwhile and holds all of this one.
    if (!hostFileUnread) return;
    if ('error' in read) return;
    hostFileUnread = false;
    if (isPlainObject(read.value) && saveCountOf(read.value) > loadedSaveCount) {
      adoptNewerHostCopy(read.value);
      return;
    }
  }
  hostFileUnread = false;
  await hostInvoke('save_state', { state: text });
}

// A host file that became readable after the start and holds newer progress:
// it replaces what this run showed, and is written back to both copies one
// counter above everything written so far.
function adoptNewerHostCopy(copy) {
  highestSaveCount = Math.max(highestSaveCount, saveCountOf(copy));
  loadedSaveCount = saveCountOf(copy);
  showReplacedState(normalizeState(copy));
  saveState(false);
  toast(NEWER_HOST_COPY_TEXT);
}

// Puts a whole document in place of the current one and shows it, as a start would.
function showReplacedState(doc) {
  state = doc;
  updatePointsBadge();
  applySettings();
  checkCertificate();
  showView(state.profile ? 'home' : 'welcome');
}

// Finishes a pending save at once; resolves when the host has answered the
// last write. The host calls it before it closes the window.
function flushState() {
  return saveTimer !== null ? writeState() : lastWrite;
}

if (typeof window !== 'undefined') {
  window.__LUMID_FLUSH__ = flushState;
  // A page that goes away (reload, closing a browser tab) saves what is pending.
  window.addEventListener('pagehide', () => {
    if (saveTimer !== null) writeState();
  });
}

/* ==== end state document ==== */

/* ==== Points, levels and awards ==== */

// Grants n points once per award key; returns the points granted (n or 0).
// Runs without an await, so two grants with one key can never both succeed.
function awardPoints(n, key) {
  if (key) {
    if (Object.prototype.hasOwnProperty.call(state.awarded, key) && state.awarded[key]) return 0;
    state.awarded[key] = true;
  }
  const levelBefore = levelFor(state.points).cur;
  state.points += n;
  updatePointsBadge();
  saveState();
  const levelAfter = levelFor(state.points).cur;
  if (levelAfter !== levelBefore) celebrateLevel(levelAfter);
  checkCertificate();
  return n;
}

// The level the points reach (cur) and the one after it (next, null at the top).
function levelFor(points) {
  const levels = LUMID_CONFIG.levels;
  let cur = levels[0];
  let next = null;
  for (const level of levels) {
    if (points >= level.min) {
      cur = level;
    } else {
      next = level;
      break;
    }
  }
  return { cur, next };
}

function updatePointsBadge() {
  const points = state ? state.points : 0;
  const el = $('#points-value');
  if (el) el.textContent = String(points);
  const noun = $('#points-noun');
  if (noun) noun.textContent = countNoun(points, 'points');
}

/* ==== end points ==== */

/* ==== Content package: loading and validation ==== */

// --- Acceptance rules. Pure functions of their data (no page, no storage), so
// that tools can load this script and check a package with the same code. ---

// A section id is lower-case letters and hyphens; a file name is "section-",
// lower-case letters and ".json": no folder and no path can reach a fetch.
const SECTION_ID_PATTERN = /^[a-z-]+$/;
const SECTION_FILE_PATTERN = /^section-[a-z]+\.json$/;
const DEFAULT_STAGE_MINUTES = 4;
// Ceilings on a package's lists, far above any real package (the shipped one has
// 7 sections, 3 stages of at most 4 paragraphs, 5 questions of 4 options, 4 links
// and 4 suggestions a section). A package beyond them is refused as malformed,
// so no downloaded package can make a screen draw for seconds.
const CONTENT_LIMITS = Object.freeze({
  sections: 64,
  stages: 32,
  paragraphs: 64,
  questions: 64,
  options: 16,
  platforms: 16,
  volunteer: 64,
});
const STRUCTURE_DEFECT_TEXT = 'بنية غير سليمة';

function isAcceptedSectionEntry(entry) {
  if (entry === null || entry === undefined) return false;
  const id = typeof entry.id === 'string' ? entry.id : '';
  const file = typeof entry.file === 'string' ? entry.file : '';
  return SECTION_ID_PATTERN.test(id) && SECTION_FILE_PATTERN.test(file);
}

// Every defect of a parsed section file, in the order of the checks, each as
// { text, at }: the message that follows the file's name, and where it lies.
// validateSectionData fails with the first; the content tool lists them all.
// Each part of the file is checked on its own, so a file without stages still
// has its questions checked. Repairs nothing.
function sectionDataDefects(data) {
  if (!isPlainObject(data)) return [{ text: STRUCTURE_DEFECT_TEXT, at: '' }];
  const defects = [];
  const add = (text, at) => defects.push({ text, at });
  // A list longer than its ceiling is a structure defect, found before anything else.
  const tooLong = (list, limit, at) => {
    if (Array.isArray(list) && list.length > limit) add(STRUCTURE_DEFECT_TEXT, at);
  };
  tooLong(data.stages, CONTENT_LIMITS.stages, 'stages');
  if (Array.isArray(data.stages)) {
    data.stages.forEach((stage, i) => tooLong(stage?.paragraphs, CONTENT_LIMITS.paragraphs, 'stages[' + i + '].paragraphs'));
  }
  tooLong(data.questions, CONTENT_LIMITS.questions, 'questions');
  if (Array.isArray(data.questions)) {
    data.questions.forEach((question, i) => tooLong(question?.options, CONTENT_LIMITS.options, 'questions[' + i + '].options'));
  }
  tooLong(data.platforms, CONTENT_LIMITS.platforms, 'platforms');
  tooLong(data.volunteer, CONTENT_LIMITS.volunteer, 'volunteer');
  if (!Array.isArray(data.stages) || data.stages.length < 1) {
    add('لا توجد مراحل', 'stages');
  } else {
    data.stages.forEach((stage, i) => {
      if (stage === null || stage === undefined || typeof stage.title !== 'string'
        || !Array.isArray(stage.paragraphs) || stage.paragraphs.length < 1) {
        add('مرحلة غير سليمة', 'stages[' + i + ']');
      }
    });
  }
  if (!Array.isArray(data.questions)) {
    add('الأسئلة غير سليمة', 'questions');
  } else {
    data.questions.forEach((question, i) => {
      if (question === null || question === undefined || typeof question.q !== 'string'
        || !Array.isArray(question.options) || question.options.length < 2
        || typeof question.correct !== 'number' || !(question.correct >= 0)
        || !(question.correct < question.options.length) || typeof question.explain !== 'string') {
        add('سؤال غير سليم', 'questions[' + i + ']');
      }
    });
  }
  if (Object.prototype.hasOwnProperty.call(data, 'platforms') && !Array.isArray(data.platforms)) {
    add('المنصات غير سليمة', 'platforms');
  }
  return defects;
}

// Checks a parsed section file against its index entry, failing with the first
// defect; fills missing or unusable reading times with 4 in the object itself.
function validateSectionData(entry, data) {
  const defects = sectionDataDefects(data);
  if (defects.length > 0) throw new Error(entry.file + ': ' + defects[0].text);
  for (const stage of data.stages) {
    if (typeof stage.minutes !== 'number' || !(stage.minutes > 0)) stage.minutes = DEFAULT_STAGE_MINUTES;
  }
}

// --- Loading. ---

const CONTENT_DIR = 'content/';
// The content version this run shows: a stored update's once loadContent took
// it, else the shipped one. An update stored later shows at the next start.
let contentVersionInUse = 1;
const INDEX_FILE = 'sections.json';
const INDEX_ERROR_PREFIX = 'تعذّر تحميل فهرس الأقسام: ';
const INDEX_EMPTY_TEXT = 'فهرس الأقسام فارغ أو غير سليم';
const ALL_SECTIONS_FAILED_TEXT = 'تعذّر تحميل جميع الأقسام';

// Fetches a file of the package and parses it; a non-success answer fails
// with the file's name, ": " and the status.
async function fetchContentJson(file) {
  const response = await fetch(CONTENT_DIR + file);
  if (!response.ok) throw new Error(file + ': ' + response.status);
  return response.json();
}

// Fills CONTENT once per start: a stored update bundle when one is sound,
// otherwise the shipped files, each section on its own.
async function loadContent() {
  const bundle = tryLoadStoredBundle();
  if (bundle) {
    contentVersionInUse = currentContentVersion();
    CONTENT.index = bundle.index;
    CONTENT.sections = bundle.sections;
    CONTENT.failedSections = [];
    return;
  }

  let index;
  try {
    index = await fetchContentJson(INDEX_FILE);
  } catch (err) {
    throw new Error(INDEX_ERROR_PREFIX + errorMessage(err));
  }
  if (!isPlainObject(index) || !Array.isArray(index.sections) || index.sections.length === 0
    || index.sections.length > CONTENT_LIMITS.sections) {
    throw new Error(INDEX_EMPTY_TEXT);
  }
  const entries = index.sections.filter(isAcceptedSectionEntry);
  if (entries.length === 0) throw new Error(INDEX_EMPTY_TEXT);

  CONTENT.index = { sections: entries };
  CONTENT.sections = {};
  CONTENT.failedSections = [];
  // One after another, in index order: one damaged file disables only its section.
  for (const entry of entries) {
    try {
      const data = await fetchContentJson(entry.file);
      validateSectionData(entry, data);
      CONTENT.sections[entry.id] = data;
    } catch (err) {
      const name = typeof entry.name === 'string' && entry.name !== '' ? entry.name : entry.id;
      CONTENT.failedSections.push({ id: entry.id, name, error: errorMessage(err) });
    }
  }
  if (Object.keys(CONTENT.sections).length === 0) throw new Error(ALL_SECTIONS_FAILED_TEXT);
}

// The first accepted index entry with this id, or undefined.
function sectionMeta(id) {
  const entries = CONTENT.index ? CONTENT.index.sections : [];
  return entries.find((entry) => entry.id === id);
}

// The loaded section file for this id, or undefined when the section failed.
function sectionData(id) {
  return Object.prototype.hasOwnProperty.call(CONTENT.sections, id) ? CONTENT.sections[id] : undefined;
}

/* ==== end content package ==== */

/* ==== Content updates ==== */

const APP_VERSION = typeof LUMID_CONFIG.appVersion === 'string' && LUMID_CONFIG.appVersion !== ''
  ? LUMID_CONFIG.appVersion
  : '0.1.2';
const BUNDLED_CONTENT_VERSION = 1;
const UPDATE_MANIFEST_URL = LUMID_CONFIG.updateOrigin + '/updates/manifest.json';
// The manifest's Ed25519 signature, base64, beside the manifest.
const UPDATE_SIGNATURE_URL = UPDATE_MANIFEST_URL + '.sig';
// The maintainers' Ed25519 public key (base64 of its 32 bytes), fixed at build
// time. With a key, only a manifest it signed is read, and only such a manifest
// may change the contact number; without one, updates are checked by digest alone.
const UPDATE_PUBLIC_KEY = typeof LUMID_CONFIG.updatePublicKey === 'string' ? LUMID_CONFIG.updatePublicKey : '';
const UPDATE_BUNDLE_KEY = 'lumid-content-bundle';
const UPDATE_VERSION_KEY = 'lumid-content-version';
const UPDATE_WHATSAPP_KEY = 'lumid-whatsapp-override';
// The public key that vouched for the stored update ('' for none). A build with
// a key uses a stored bundle, version or contact number only under its own key:
// after a key change, whatever the old key (or no key) let in is dropped.
const UPDATE_KEY_ID_KEY = 'lumid-content-key';
const MANIFEST_TIMEOUT_MS = 5000;
const BUNDLE_TIMEOUT_MS = 15000;
// The bundle may take long over a slow link; only a silence this long ends it.
const BUNDLE_IDLE_MS = 15000;
// A contact number: 10 to 15 ASCII digits, nothing else.
const CONTACT_NUMBER_PATTERN = /^\d{10,15}$/;
const MANIFEST_INVALID_TEXT = 'manifest غير سليم';
const BUNDLE_SIZE_TEXT = 'حجم الحزمة غير مطابق';
const SIGNATURE_INVALID_TEXT = 'توقيع manifest غير صالح';
const UPDATE_FILE_INVALID_TEXT = 'ملف التحديث غير سليم';
// Ceilings on what is read from the update server or an update file. A manifest
// is a few hundred bytes, a signature 88 characters; no browser storage keeps a
// bundle of more than 10 MiB, and an update file holds one bundle. The manifest's
// ceiling also stays far below what a web view's Ed25519 verifier survives
// (WebKitGTK's aborts the page's process at about 64 KiB).
const MANIFEST_MAX_BYTES = 16384;
const SIGNATURE_MAX_BYTES = 1024;
const BUNDLE_MAX_BYTES = 10485760;
const UPDATE_FILE_MAX_BYTES = 10485760;

// --- Pure rules, shared with tools that check a bundle before publishing it. ---

// Dotted versions compared part by part; each part counts by its leading digits.
function compareVersions(a, b) {
  const partsA = String(a).split('.');
  const partsB = String(b).split('.');
  const leadingNumber = (part) => {
    const digits = /^\d+/.exec(part === undefined ? '' : part);
    return digits ? Number(digits[0]) : 0;
  };
  for (let i = 0; i < Math.max(partsA.length, partsB.length); i++) {
    const diff = leadingNumber(partsA[i]) - leadingNumber(partsB[i]);
    if (diff !== 0) return diff;
  }
  return 0;
}

// Checks a parsed bundle whole; gives its index and section map, or throws.
function validateBundle(bundle) {
  if (!isPlainObject(bundle)) throw new Error('الحزمة غير سليمة');
  if (typeof bundle.version !== 'number' || !(bundle.version > 0)) throw new Error('إصدار الحزمة غير سليم');
  if (!Array.isArray(bundle.sections) || bundle.sections.length === 0) throw new Error('فهرس الحزمة فارغ');
  // Unlike the shipped index, one bad entry rejects the whole bundle.
  if (bundle.sections.length > CONTENT_LIMITS.sections || !bundle.sections.every(isAcceptedSectionEntry)) {
    throw new Error('فهرس الحزمة غير سليم');
  }
  if (!isPlainObject(bundle.content)) throw new Error('محتوى الحزمة غير سليم');
  for (const entry of bundle.sections) {
    if (!Object.prototype.hasOwnProperty.call(bundle.content, entry.id)) {
      throw new Error('الحزمة ناقصة: ' + entry.id);
    }
    validateSectionData(entry, bundle.content[entry.id]);
  }
  return { index: { sections: bundle.sections }, sections: bundle.content };
}

// The manifest's own checks. A version must be a safe whole number above 0: a
// fraction would be stored as text, read back as its whole part and the bundle
// then removed as mismatched at every start, to be downloaded again; a number
// beyond 2^53 cannot be told from its neighbours and would stay "newest" for ever.
function validateManifest(manifest) {
  if (!isPlainObject(manifest)
    || typeof manifest.version !== 'number' || !Number.isSafeInteger(manifest.version) || manifest.version <= 0
    || typeof manifest.bundleUrl !== 'string' || manifest.bundleUrl === ''
    || typeof manifest.sha256 !== 'string' || manifest.sha256 === '') {
    throw new Error(MANIFEST_INVALID_TEXT);
  }
}

// The checks of a bundle's text against the manifest that announced it, in
// order: length and digest over its UTF-8 bytes, then its version and its whole
// structure. Gives the parsed bundle, or throws.
async function verifyBundleText(manifest, text) {
  if (typeof manifest.bytes === 'number' && new TextEncoder().encode(text).length !== manifest.bytes) {
    throw new Error(BUNDLE_SIZE_TEXT);
  }
  if (await sha256Hex(text) !== manifest.sha256.toLowerCase()) throw new Error('بصمة الحزمة غير مطابقة');
  const bundle = JSON.parse(text);
  if ((isPlainObject(bundle) ? bundle.version : undefined) !== manifest.version) {
    throw new Error('إصدار الحزمة غير مطابق للـ manifest');
  }
  validateBundle(bundle);
  return bundle;
}

// The bytes of standard base64 text (surrounding white space allowed), or
// null when it is not base64.
function base64Bytes(text) {
  const clean = typeof text === 'string' ? text.trim() : '';
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(clean) || clean.length % 4 !== 0) return null;
  try {
    return Uint8Array.from(atob(clean), (ch) => ch.charCodeAt(0));
  } catch {
    return null;
  }
}

// Checks an Ed25519 signature (base64 of 64 bytes) over the manifest's exact
// bytes with the public key (base64 of 32 bytes); throws unless it holds.
async function verifyManifestSignature(manifestBytes, signatureText, publicKeyText) {
  const subtle = typeof crypto !== 'undefined' && crypto ? crypto.subtle : undefined;
  if (!subtle) throw new Error('التحقق بالتوقيع غير متاح في هذه النافذة');
  const signature = base64Bytes(signatureText);
  if (!signature || signature.length !== 64) throw new Error(SIGNATURE_INVALID_TEXT);
  const keyBytes = base64Bytes(publicKeyText);
  if (!keyBytes || keyBytes.length !== 32) throw new Error('مفتاح التحقق من التحديثات غير سليم');
  let valid;
  try {
    const key = await subtle.importKey('raw', keyBytes, { name: 'Ed25519' }, false, ['verify']);
    valid = await subtle.verify({ name: 'Ed25519' }, key, signature, manifestBytes);
  } catch (err) {
    throw new Error('التحقق بالتوقيع غير متاح في هذه النافذة: ' + errorMessage(err));
  }
  if (!valid) throw new Error(SIGNATURE_INVALID_TEXT);
}

// --- Network, storage and digest. ---

// A plain GET that is aborted when no answer has begun within ms. Reading the
// body is bounded separately (readBodyBytes).
async function fetchWithTimeout(url, ms) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  try {
    // Every check asks the server itself: a copy that the webview's HTTP cache
    // kept (a server may let its manifest be cached) could hide a new version.
    return await fetch(url, { signal: controller.signal, cache: 'no-store' });
  } finally {
    clearTimeout(timer);
  }
}

// Reads an answer's body within ms and at most maxBytes; otherwise fails with
// `label` and "time-out", or with tooLargeText, and stops the download. A server
// that never ends an answer, or never stops sending, thus cannot hold a check
// (and the settings button) for ever. With `idle`, ms limits each silence (no
// byte for ms) instead of the whole body, so that a large body may arrive over
// a slow link; maxBytes still bounds it.
async function readBodyBytes(response, ms, maxBytes, tooLargeText, label, idle = false) {
  if (!response.body) return new Uint8Array(0);
  const reader = response.body.getReader();
  const chunks = [];
  let total = 0;
  let timer;
  let expire;
  const timeout = new Promise((_, reject) => {
    expire = () => reject(new Error(label + ': time-out'));
  });
  timer = setTimeout(expire, ms);
  try {
    for (;;) {
      const { done, value } = await Promise.race([reader.read(), timeout]);
      if (done) break;
      total += value.byteLength;
      if (total > maxBytes) throw new Error(tooLargeText);
      chunks.push(value);
      if (idle) {
        clearTimeout(timer);
        timer = setTimeout(expire, ms);
      }
    }
  } catch (err) {
    reader.cancel().catch(() => {});
    throw err;
  } finally {
    clearTimeout(timer);
  }
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return bytes;
}

// An answer's body as UTF-8 text, decoded as fetch's text() does.
async function readBodyText(response, ms, maxBytes, tooLargeText, label, idle = false) {
  return new TextDecoder().decode(await readBodyBytes(response, ms, maxBytes, tooLargeText, label, idle));
}

// SHA-256 of the text's UTF-8 bytes, as lower-case hexadecimal.
async function sha256Hex(text) {
  const subtle = typeof crypto !== 'undefined' && crypto ? crypto.subtle : undefined;
  if (!subtle) throw new Error('التحقق بالبصمة غير متاح في هذه النافذة');
  const digest = await subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// The content version in use: the stored one when it was stored under this
// build's key and reads as a safe whole number above 0, else the shipped package's.
function currentContentVersion() {
  try {
    const text = localStorage.getItem(UPDATE_VERSION_KEY);
    const version = Number(text);
    if (storedUpdateIsOurs() && /^\d+$/.test(text) && Number.isSafeInteger(version) && version > 0) return version;
  } catch {
    // storage unreadable
  }
  return BUNDLED_CONTENT_VERSION;
}

// Whether the stored update was let in under this build's key. A build without
// a key trusts nothing to a key, so it takes what is stored by its digest alone.
function storedUpdateIsOurs() {
  if (UPDATE_PUBLIC_KEY === '') return true;
  try {
    return localStorage.getItem(UPDATE_KEY_ID_KEY) === UPDATE_PUBLIC_KEY;
  } catch {
    return false;
  }
}

// Removes the stored update, its version, contact number and key.
function forgetStoredUpdate() {
  for (const key of [UPDATE_BUNDLE_KEY, UPDATE_VERSION_KEY, UPDATE_WHATSAPP_KEY, UPDATE_KEY_ID_KEY]) {
    try {
      localStorage.removeItem(key);
    } catch {
      // a failed removal is ignored: the key check still keeps it out of use
    }
  }
}

// --- One way in for every update, from the server or from a file. ---

// Runs every check of an update on what its source supplies, in this order:
// the manifest's size, its signature (when the build has a key), the manifest, the
// application version it needs, whether it is newer, then the bundle's length,
// digest, version and structure; stores the bundle only when all have passed.
// `source` is { manifestBytes, signature (base64 text or null), readBundle },
// where readBundle(manifest) gives the bundle's text. Throws on any defect.
async function acceptUpdate(source) {
  // Before anything reads it: the verifier itself must never see an oversized message.
  if (!(source.manifestBytes instanceof Uint8Array) || source.manifestBytes.length > MANIFEST_MAX_BYTES) {
    throw new Error(MANIFEST_INVALID_TEXT);
  }
  const signed = UPDATE_PUBLIC_KEY !== '';
  if (signed) await verifyManifestSignature(source.manifestBytes, source.signature, UPDATE_PUBLIC_KEY);
  const manifest = JSON.parse(new TextDecoder().decode(source.manifestBytes));
  validateManifest(manifest);

  const minApp = manifest.minAppVersion;
  if (minApp !== undefined && minApp !== null && minApp !== '' && compareVersions(APP_VERSION, minApp) < 0) {
    return { status: 'app-too-old', version: manifest.version };
  }
  const inUse = currentContentVersion();
  if (!(manifest.version > inUse)) return { status: 'up-to-date', version: inUse };

  const text = await source.readBundle(manifest);
  await verifyBundleText(manifest, text);

  // Only now, with every check passed, is anything stored. With a key, what
  // another key (or none) let in goes first, so none of it can pass as this
  // key's, and the key is written last, so a write that fails half-way leaves
  // nothing trusted. Without one, no key is left to vouch for this bundle.
  if (!signed) localStorage.removeItem(UPDATE_KEY_ID_KEY);
  else if (localStorage.getItem(UPDATE_KEY_ID_KEY) !== UPDATE_PUBLIC_KEY) forgetStoredUpdate();
  localStorage.setItem(UPDATE_BUNDLE_KEY, text);
  localStorage.setItem(UPDATE_VERSION_KEY, String(manifest.version));
  // A contact number changes only with a manifest the maintainers' key signed:
  // anyone between the learner and the server could write one into an unsigned one.
  if (signed && typeof manifest.whatsappNumber === 'string' && CONTACT_NUMBER_PATTERN.test(manifest.whatsappNumber)) {
    localStorage.setItem(UPDATE_WHATSAPP_KEY, manifest.whatsappNumber);
  }
  if (signed) localStorage.setItem(UPDATE_KEY_ID_KEY, UPDATE_PUBLIC_KEY);
  return { status: 'updated', version: manifest.version };
}

// Ends a check that failed: a console warning and the status "failed".
function failedUpdate(warning, err) {
  console.warn(warning, err);
  return { status: 'failed', error: errorMessage(err) };
}

// The manifest's signature from the server, as text.
async function fetchManifestSignature() {
  const response = await fetchWithTimeout(UPDATE_SIGNATURE_URL, MANIFEST_TIMEOUT_MS);
  if (!response.ok) throw new Error('manifest.json.sig: ' + response.status);
  return readBodyText(response, MANIFEST_TIMEOUT_MS, SIGNATURE_MAX_BYTES, SIGNATURE_INVALID_TEXT, 'manifest.json.sig');
}

// Downloads the bundle a manifest names, as text.
async function downloadBundle(manifest) {
  const response = await fetchWithTimeout(manifest.bundleUrl, BUNDLE_TIMEOUT_MS);
  if (!response.ok) throw new Error('bundle: ' + response.status);
  // A body longer than the announced length is cut off as soon as it shows
  // (3 bytes more allowed for a byte-order mark, which decoding drops).
  const limit = typeof manifest.bytes === 'number' && manifest.bytes >= 0
    ? Math.min(manifest.bytes + 3, BUNDLE_MAX_BYTES) : BUNDLE_MAX_BYTES;
  return readBodyText(response, BUNDLE_IDLE_MS, limit, BUNDLE_SIZE_TEXT, 'bundle', true);
}

// Asks the update server for newer content and stores a bundle that passes
// every check; used from the next start on. Never fails: gives a status.
async function checkContentUpdate() {
  try {
    const response = await fetchWithTimeout(UPDATE_MANIFEST_URL, MANIFEST_TIMEOUT_MS);
    if (!response.ok) throw new Error('manifest: ' + response.status);
    const manifestBytes = await readBodyBytes(response, MANIFEST_TIMEOUT_MS, MANIFEST_MAX_BYTES,
      MANIFEST_INVALID_TEXT, 'manifest');
    const signature = UPDATE_PUBLIC_KEY !== '' ? await fetchManifestSignature() : null;
    return await acceptUpdate({ manifestBytes, signature, readBundle: downloadBundle });
  } catch (err) {
    return failedUpdate('content update check failed:', err);
  }
}

// Takes an update from a file that `tools/lumid-content publish` wrote (one
// JSON object with the manifest's text, its signature when signed, and the
// bundle's text) through the very checks of a download. Never fails: gives a status.
async function importUpdateFile(file) {
  try {
    if (!file || typeof file.size !== 'number' || file.size > UPDATE_FILE_MAX_BYTES) {
      throw new Error(UPDATE_FILE_INVALID_TEXT);
    }
    const update = JSON.parse(await file.text());
    if (!isPlainObject(update) || typeof update.manifest !== 'string' || typeof update.bundle !== 'string'
      || !(update.signature === undefined || typeof update.signature === 'string')) {
      throw new Error(UPDATE_FILE_INVALID_TEXT);
    }
    return await acceptUpdate({
      manifestBytes: new TextEncoder().encode(update.manifest),
      signature: update.signature === undefined ? null : update.signature,
      readBundle: async () => update.bundle,
    });
  } catch (err) {
    return failedUpdate('content update import failed:', err);
  }
}

// The stored bundle as an index and a section map for the loader, or null.
// A stored bundle that no longer passes is removed with its version.
function tryLoadStoredBundle() {
  let text;
  try {
    text = localStorage.getItem(UPDATE_BUNDLE_KEY);
  } catch {
    return null;
  }
  if (!text) return null;
  if (!storedUpdateIsOurs()) {
    console.warn('stored content bundle dropped: not let in under this build\'s update key');
    forgetStoredUpdate();
    return null;
  }
  const version = currentContentVersion();
  // Without a stored version above 1 the bundle is not in use; it stays stored.
  if (version === BUNDLED_CONTENT_VERSION) return null;
  try {
    const bundle = JSON.parse(text);
    if ((isPlainObject(bundle) ? bundle.version : undefined) !== version) throw new Error('version mismatch');
    const { index, sections } = validateBundle(bundle);
    // Only the listed sections are taken over, so content the index does not
    // name never reaches the screens (such as the suggestion pool).
    const listed = {};
    for (const entry of index.sections) listed[entry.id] = sections[entry.id];
    return { index, sections: listed };
  } catch (err) {
    console.warn('stored content bundle rejected:', err);
    for (const key of [UPDATE_BUNDLE_KEY, UPDATE_VERSION_KEY]) {
      try {
        localStorage.removeItem(key);
      } catch {
        // a failed removal is ignored
      }
    }
    return null;
  }
}

/* ==== end content updates ==== */

/* ==== Read-aloud ==== */

// True from the moment a reading is handed to the engine until it ends, fails or is stopped.
let ttsOn = false;
// The reading in progress. A cancelled utterance may report its end after the
// next one has started; only the current one's events may change the state.
let currentUtterance = null;
// True while the learner holds the reading in progress with the pause button.
let ttsPaused = false;
// The stage whose paragraphs the reading in progress follows on screen
// ({ sectionId, stageIndex }), or null for any other reading.
let readingFollows = null;
// The paragraph that holds the highlighted word, or null.
let markedParagraph = null;

function speechAvailable() {
  return typeof window !== 'undefined' && 'speechSynthesis' in window && typeof SpeechSynthesisUtterance === 'function';
}

// The first installed voice whose language tag begins with "ar" (any case).
function arVoice() {
  if (!speechAvailable()) return null;
  try {
    const voices = window.speechSynthesis.getVoices() || [];
    return voices.find((voice) => String(voice.lang || '').toLowerCase().startsWith('ar')) || null;
  } catch {
    return null;
  }
}

// Chromium (WebView2) loads the system's voices after the page has started and
// says so with `voiceschanged`: until then an empty list means "not known yet",
// not "no voice". Waits for that event, at most VOICES_WAIT_MS, once.
const VOICES_WAIT_MS = 2000;
let voicesKnown = false;

function whenVoicesKnown(then) {
  const engine = window.speechSynthesis;
  let voices = [];
  try {
    voices = engine.getVoices() || [];
  } catch {
    // read as no voice
  }
  if (voicesKnown || voices.length > 0 || typeof engine.addEventListener !== 'function') {
    voicesKnown = true;
    then();
    return;
  }
  // Each reading waits on its own: a second one may start while the first waits.
  let timer = null;
  let waiting = true;
  const known = () => {
    if (!waiting) return;
    waiting = false;
    voicesKnown = true;
    clearTimeout(timer);
    engine.removeEventListener('voiceschanged', known);
    then();
  };
  timer = setTimeout(known, VOICES_WAIT_MS);
  engine.addEventListener('voiceschanged', known);
}

// follows (optional): the stage whose paragraphs the text is, so that each word
// the engine reports is highlighted there as it is spoken.
function speak(text, follows) {
  if (!state.settings.tts) {
    toast('القراءة الصوتية متوقفة من الإعدادات');
    return;
  }
  if (!speechAvailable()) {
    toast('القراءة الصوتية غير متوفرة على هذا الجهاز');
    return;
  }
  stopTTS();
  const utterance = new SpeechSynthesisUtterance(text);
  utterance.lang = 'ar-SA';
  const finished = () => {
    if (currentUtterance !== utterance) return;
    currentUtterance = null;
    ttsOn = false;
    ttsPaused = false;
    clearReadWord();
    readingFollows = null;
    updateTTSUI();
  };
  utterance.onend = finished;
  utterance.onerror = finished;
  // Engines that report no word boundaries simply leave the text unmarked.
  utterance.onboundary = (event) => {
    if (currentUtterance !== utterance || (event.name && event.name !== 'word')) return;
    markReadWord(event.charIndex, event.charLength);
  };
  currentUtterance = utterance;
  readingFollows = follows || null;
  ttsOn = true;
  updateTTSUI();
  whenVoicesKnown(() => {
    // Stopped or replaced while the voices were loading.
    if (currentUtterance !== utterance) return;
    const voice = arVoice();
    if (voice) {
      utterance.voice = voice;
    } else {
      toast('لا يوجد صوت عربي على هذا الجهاز، سيُستخدم الصوت الافتراضي');
    }
    try {
      window.speechSynthesis.speak(utterance);
    } catch {
      finished();
    }
  });
}

function stopTTS() {
  currentUtterance = null;
  ttsPaused = false;
  clearReadWord();
  readingFollows = null;
  if (speechAvailable()) {
    try {
      window.speechSynthesis.cancel();
    } catch {
      // an engine that cannot cancel has nothing to stop
    }
  }
  ttsOn = false;
  updateTTSUI();
}

// Holds or resumes the reading in progress; nothing when there is none.
function toggleTTSPause() {
  if (!ttsOn || !speechAvailable()) return;
  try {
    if (ttsPaused) window.speechSynthesis.resume();
    else window.speechSynthesis.pause();
  } catch {
    return;
  }
  ttsPaused = !ttsPaused;
  updateTTSUI();
}

// Shows the reading state on the section page's controls; missing ones are skipped.
// Paused, the play button offers to go on and the stop button stays available.
function updateTTSUI() {
  const speaking = ttsOn && !ttsPaused;
  const icon = $('#tts-icon');
  if (icon) icon.setAttribute('href', speaking ? '#i-pause' : '#i-play');
  // The play button keeps its name: its state is pressed while reading, and the
  // status line below says whether the reading is paused.
  const play = $('#btn-tts');
  if (play) play.setAttribute('aria-pressed', String(speaking));
  const stop = $('#btn-tts-stop');
  if (stop) stop.disabled = !ttsOn;
  const bars = $('#tts-bars');
  if (bars) bars.classList.toggle('paused', !speaking);
  const status = $('#tts-status');
  if (status) {
    let text = 'اضغط زر التشغيل لسماع نص المرحلة';
    if (speaking) text = 'جارٍ قراءة نص المرحلة…';
    else if (ttsPaused) text = 'القراءة متوقفة مؤقتاً — اضغط زر التشغيل للمتابعة';
    announce(status, text, true);
  }
  const quizSpeaker = $('#btn-read-question');
  if (quizSpeaker) {
    const reading = ttsOn && !readingFollows;
    quizSpeaker.setAttribute('aria-pressed', String(reading));
    quizSpeaker.querySelector('.lbl').textContent = reading ? 'إيقاف القراءة' : 'استمع للسؤال';
  }
}

// The word at charIndex of the reading text (a stage's paragraphs joined by single
// spaces) is marked in its paragraph; the mark moves with every word reported.
function markReadWord(charIndex, charLength) {
  const follows = readingFollows;
  if (!follows || currentView !== 'section' || currentSection !== follows.sectionId || currentStage !== follows.stageIndex) return;
  const data = sectionData(follows.sectionId);
  const stage = data && data.stages[follows.stageIndex];
  const boxes = $$('#stage-content .stage-text p');
  if (!stage || boxes.length !== stage.paragraphs.length) return;
  let start = charIndex;
  for (let i = 0; i < stage.paragraphs.length; i++) {
    const text = stage.paragraphs[i];
    if (start < text.length) {
      const rest = text.slice(start);
      const length = charLength > 0 ? charLength : (rest.match(/^\S+/) || [''])[0].length;
      clearReadWord();
      if (length === 0) return;
      const box = boxes[i];
      box.innerHTML = esc(text.slice(0, start)) + '<mark class="tts-word">' + esc(text.slice(start, start + length)) +
        '</mark>' + esc(text.slice(start + length));
      markedParagraph = box;
      const mark = box.querySelector('mark');
      const rect = mark.getBoundingClientRect();
      // The spoken word stays on screen, clear of the bottom navigation.
      if (rect.top < 0 || rect.bottom > window.innerHeight - 110) mark.scrollIntoView({ block: 'center', behavior: scrollBehavior() });
      return;
    }
    start -= text.length + 1;
  }
}

function clearReadWord() {
  if (markedParagraph && markedParagraph.isConnected) markedParagraph.textContent = markedParagraph.textContent;
  markedParagraph = null;
}

// Smooth scrolling, except where the system asks for reduced motion.
function scrollBehavior() {
  const reduce = typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  return reduce ? 'auto' : 'smooth';
}

/* ==== end read-aloud ==== */

/* ==== Screen: welcome and profile ==== */
// The age card currently selected on the profile form ('child', 'teen', 'adult') or null.
let chosenAge = null;
// Set once the start button has been accepted; released only when the form is shown
// afresh, so a double click or a held Enter key creates the profile once.
let profileStarting = false;

// Wraps a click handler of the learning screens so that it ignores the second click of a
// double click. The first click often changes the screen or redraws it, and the second one
// would then land on whatever moved under the pointer (the quiz's exit button or a new
// question's options after "السؤال التالي", a section card after "ابدأ الرحلة").
// Keyboard activation (detail 0) and single clicks always pass.
function firstClickOnly(handler) {
  return (event) => {
    if (event.detail > 1) return;
    handler(event);
  };
}

function initWelcome() {
  $('#btn-create-profile').addEventListener('click', firstClickOnly(() => {
    renderAgeChoices();
    showView('profile');
    // The form starts where the learner begins: the name field.
    $('#profile-name').focus();
  }));
  $('#btn-have-profile').addEventListener('click', firstClickOnly(() => {
    if (state.profile) {
      showView('home');
      return;
    }
    toast('لا يوجد ملف محفوظ بعد — أنشئ ملفك أولاً');
    renderAgeChoices();
    showView('profile');
    $('#profile-name').focus();
  }));
}

function initProfile() {
  $('#profile-name').addEventListener('input', validateProfileForm);
  $('#btn-start-journey').addEventListener('click', firstClickOnly(startJourney));
}

// Builds the three age cards and resets the form to empty.
function renderAgeChoices() {
  const box = $('#age-choices');
  box.innerHTML = LUMID_CONFIG.ageGroups.map((group) =>
    `<button type="button" class="choice-card" data-age="${group.id}" aria-pressed="false">` +
    '<span class="ic"><svg width="30" height="30" aria-hidden="true"><use href="#i-person"></use></svg></span>' +
    `<span class="t">${group.name}</span><span class="d">${group.range}</span></button>`).join('');
  const cards = $$('#age-choices .choice-card');
  for (const card of cards) {
    card.addEventListener('click', () => {
      chosenAge = card.dataset.age;
      for (const other of cards) {
        const selected = other === card;
        other.classList.toggle('selected', selected);
        other.setAttribute('aria-pressed', String(selected));
      }
      validateProfileForm();
    });
  }
  $('#profile-name').value = '';
  chosenAge = null;
  profileStarting = false;
  updateNameCounter();
  validateProfileForm();
}

// The counter shows the untrimmed length, spaces included, as the field's own limit counts.
function updateNameCounter() {
  const counter = $('#name-counter');
  if (!counter) return;
  counter.textContent = $('#profile-name').value.length + ' / 40 حرفاً';
}

function validateProfileForm() {
  const name = $('#profile-name').value.trim();
  $('#btn-start-journey').disabled = !(name && chosenAge);
  updateNameCounter();
}

function startJourney() {
  const name = cutText($('#profile-name').value.trim(), MAX_NAME_LENGTH);
  if (!name || !chosenAge || profileStarting) return;
  profileStarting = true;
  state.profile = { name, ageGroup: chosenAge, createdAt: new Date().toISOString() };
  recordVisit(chosenAge);
  saveState();
  toast('أهلاً بك يا ' + isolate(name) + '، بدأت رحلتك!');
  showView('home');
}

/* ==== end welcome and profile ==== */

/* ==== Screen: home ==== */
// Percentage rounded to the nearest integer, halves up. Multiplying before dividing keeps
// whole-number inputs exact (10 of 400 is 2.5, not 2.4999…), so the half is never lost.
function roundPct(part, whole) {
  return Math.round(part * 100 / whole);
}

// Content text to be set as element text: a missing field shows as empty text.
function plainText(value) {
  return value == null ? '' : String(value);
}

function sectionProgress(id) {
  const data = sectionData(id);
  if (!data) return { done: 0, total: 0, pct: 0 };
  const total = data.stages.length;
  let done = 0;
  for (let i = 0; i < total; i++) {
    if (state.completedStages[id + ':' + i]) done++;
  }
  return { done, total, pct: roundPct(done, total) };
}

// The icon key of a section entry, or 'book' when it is missing or malformed.
function sectionIconKey(entry) {
  return typeof entry.icon === 'string' && /^[a-z-]+$/.test(entry.icon) ? entry.icon : 'book';
}

// A section entry's tile colour when it is one ("#rgb" or "#rrggbb"), else null:
// the tile then keeps the theme's colour. Nothing else from content reaches a style.
function sectionTileColour(entry) {
  return typeof entry.color === 'string' && /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(entry.color) ? entry.color : null;
}

function sectionCardHtml(entry) {
  const id = entry.id;
  const loaded = Boolean(sectionData(id));
  const wide = id === 'career';
  let pctText = 'غير متاح حالياً — تعذّر تحميل محتواه';
  if (loaded) {
    const progress = sectionProgress(id);
    pctText = `${progress.done}/${progress.total} مراحل · ${progress.pct}%`;
  }
  return `<button type="button" class="section-card${wide ? ' wide' : ''}" data-section="${esc(id)}"${loaded ? '' : ' disabled'}>` +
    `<span class="ic"><svg aria-hidden="true"><use href="#i-${sectionIconKey(entry)}"></use></svg></span>` +
    `<span class="txt"><span class="nm">${esc(entry.name)}</span><span class="ds">${esc(entry.short)}</span>` +
    `<span class="pct">${pctText}</span>` + (loaded ? sectionQuizLineHtml(id) : '') +
    (wide ? '<br><span class="tag">3 مراحل · روابط منصات تعلم</span>' : '') +
    '</span></button>';
}

// The home heading, which counts the cards it heads: the number as a word
// from three to ten, as in "الأقسام السبعة", and for other counts the form
// the Arabic plural rules ask for.
const SECTION_COUNT_WORDS = ['', '', '', 'الثلاثة', 'الأربعة', 'الخمسة', 'الستة', 'السبعة', 'الثمانية', 'التسعة', 'العشرة'];

function sectionsHeadingText(count) {
  switch (new Intl.PluralRules('ar').select(count)) {
    case 'one': return 'القسم الوحيد';
    case 'two': return 'القسمان';
    case 'few': return count <= 10 ? 'الأقسام ' + SECTION_COUNT_WORDS[count] : `${count} أقسام`;
    case 'many': return `${count} قسماً`;
    default: return `${count} قسم`;
  }
}

// A section's quiz on its home card: still to take, or the best run so far.
function sectionQuizLineHtml(id) {
  const questions = sectionData(id).questions;
  if (!Array.isArray(questions) || questions.length === 0) return '';
  const best = quizBestOf(id);
  const text = best === null
    ? 'الاختبار: لم تختبر نفسك بعد'
    : `أفضل نتيجة في الاختبار: ${best} من ${questions.length}`;
  return `<span class="quiz-line${best === null ? ' todo' : ''}">${text}</span>`;
}

// The most right answers of any finished run of a section's quiz, or null before the first.
function quizBestOf(id) {
  const best = state.quizBest;
  return best && Object.hasOwn(best, id) ? best[id] : null;
}

// A section is finished once all its stages are completed and its quiz (when it has
// one) has been taken to the end.
function isSectionFinished(id) {
  const data = sectionData(id);
  if (!data) return false;
  const progress = sectionProgress(id);
  const hasQuiz = Array.isArray(data.questions) && data.questions.length > 0;
  return progress.done === progress.total && (!hasQuiz || quizBestOf(id) !== null);
}

// Where "continue" leads: the first unfinished stage of the last section opened, or
// its quiz once every stage is done; a finished section hands over to the next
// unfinished one in the index. Null when every section is finished.
function continueTarget() {
  const ids = CONTENT.index.sections.map((entry) => entry.id).filter((id) => sectionData(id));
  if (ids.length === 0) return null;
  const start = Math.max(0, ids.indexOf(state.lastSection));
  for (let k = 0; k < ids.length; k++) {
    const id = ids[(start + k) % ids.length];
    if (isSectionFinished(id)) continue;
    const stages = sectionData(id).stages;
    const stageIndex = stages.findIndex((stage, i) => !isStageDone(id, i));
    return { id, stageIndex, stage: stageIndex >= 0 ? stages[stageIndex] : null };
  }
  return null;
}

function renderContinueCard() {
  const card = $('#continue-card');
  if (!card) return;
  const target = continueTarget();
  card.classList.toggle('hidden', !target);
  if (!target) return;
  const name = plainText((sectionMeta(target.id) || {}).name);
  $('#continue-section').textContent = name;
  $('#continue-step').textContent = target.stage
    ? `المرحلة ${target.stageIndex + 1}: ${plainText(target.stage.title)}`
    : 'اختبار القسم';
  card.onclick = firstClickOnly(() => {
    if (!target.stage) {
      startQuiz(target.id);
      return;
    }
    openSection(target.id);
    if (target.stageIndex > 0) goToStage(target.stageIndex);
  });
}

// A bar's fill is drawn `pct` wide; its frame, the progress bar to assistive
// technology, carries the value and the words read for it.
function setProgress(fill, pct, valueText) {
  fill.style.width = pct + '%';
  const bar = fill.parentElement;
  bar.setAttribute('aria-valuenow', String(pct));
  bar.setAttribute('aria-valuetext', valueText);
}

function renderHome() {
  const profile = state.profile;
  $('#hello-name').textContent = profile ? profile.name : 'صديقي';
  $('#avatar-letter').textContent = profile ? profile.name.trim().charAt(0) : 'أ';

  const points = state.points;
  const levels = LUMID_CONFIG.levels;
  const { cur, next } = levelFor(points);
  const levelNumber = levels.findIndex((level) => level.min === cur.min) + 1;
  let levelPct = 100;
  let remaining = 'وصلت إلى أعلى مستوى — أحسنت!';
  if (next) {
    levelPct = roundPct(points - cur.min, next.min - cur.min);
    remaining = `تبقى ${countText(next.min - points, 'points')} للمستوى التالي (${next.name})`;
  }
  $('#level-name').textContent = `المستوى ${levelNumber} · ${cur.name}`;
  setProgress($('#level-progress'), levelPct, `${levelPct}% — ${remaining}`);
  $('#level-remaining').textContent = remaining;
  $('#level-pct').textContent = `تقدمك في هذا المستوى: ${levelPct}%`;

  const entries = CONTENT.index.sections;
  $('#sections-heading').textContent = sectionsHeadingText(entries.length);
  $('#sections-grid').innerHTML = entries.map(sectionCardHtml).join('');
  $$('#sections-grid .section-card').forEach((card, i) => {
    // The colour goes through the style object, never into style text.
    const colour = sectionTileColour(entries[i]);
    if (colour) card.querySelector('.ic').style.background = colour;
    card.addEventListener('click', firstClickOnly(() => openSection(card.dataset.section)));
  });
  renderContinueCard();

  const threshold = LUMID_CONFIG.certificateThreshold;
  const certPct = Math.min(100, roundPct(points, threshold));
  const certText = `تقدمك نحو الشهادة: ${certPct}% (${points} من ${countText(threshold, 'points', true)})`;
  // Inside the teaser's button the bar's value text is read, the line drawn under it is not.
  setProgress($('#cert-progress'), certPct, certText);
  $('#cert-progress-text').textContent = certText;
  $('#cert-teaser').onclick = firstClickOnly(() => showView('certificate'));
}

/* ==== end home ==== */

/* ==== Screen: section page ==== */
// The single pending automatic reading (a timer id), or null.
let autoReadTimer = null;

function openSection(id) {
  if (!sectionData(id)) {
    toast('تعذّر تحميل هذا القسم — أعد فتح التطبيق');
    return;
  }
  currentSection = id;
  currentStage = 0;
  // The home screen's "continue" card starts from the section opened last.
  if (state.lastSection !== id) {
    state.lastSection = id;
    saveState();
  }
  renderSection();
  showView('section');
}

// Shows another stage of the open section: a reading of the stage left behind
// stops, and the chosen stage's title and text come into view.
function goToStage(index) {
  if (index !== currentStage) stopTTS();
  currentStage = index;
  renderSection();
  const heading = $('#stage-content h2');
  if (heading) heading.scrollIntoView({ block: 'start', behavior: scrollBehavior() });
}

// The text read aloud for a stage: its paragraphs joined by single spaces, without the title.
function stageReadingText(sectionId, stageIndex) {
  const data = sectionData(sectionId);
  const stage = data && data.stages[stageIndex];
  return stage ? stage.paragraphs.join(' ') : '';
}

function isStageDone(sectionId, stageIndex) {
  return Boolean(state.completedStages[sectionId + ':' + stageIndex]);
}

function stageItemHtml(stage, index, sectionId) {
  const done = isStageDone(sectionId, index);
  const current = index === currentStage;
  const minutes = typeof stage.minutes === 'number' ? stage.minutes : 0;
  return `<button type="button" class="stage-item${done ? ' done' : ''}${current ? ' current' : ''}" data-stage="${index}" aria-current="${current}">` +
    // Done, the mark is read once, from the line under the name.
    `<span class="check"${done ? ' aria-hidden="true"' : ''}>${done ? '✓' : index + 1}</span>` +
    `<span class="txt"><span class="nm">${esc(stage.title)}</span>` +
    `<span class="ds">${countText(minutes, 'minutes')} · نص مقروء ومسموع ${done ? '· مكتملة ✓' : ''}</span></span></button>`;
}

// isLast: the stage is the section's last, so the way on from it is the quiz.
function stageContentHtml(stage, done, isLast) {
  const button = done
    ? '<button id="btn-complete-stage" class="btn btn-outline-dark btn-block mt" disabled>✓ أكملت هذه المرحلة</button>'
    : `<button id="btn-complete-stage" class="btn btn-emerald btn-block mt">أنهيت هذه المرحلة ✓  (+${countText(LUMID_CONFIG.points.stageComplete, 'points')})</button>`;
  const next = done
    ? `<button type="button" id="btn-next-step" class="btn btn-gold btn-block mt">${isLast ? 'ابدأ الاختبار' : 'المرحلة التالية'}</button>`
    : '';
  return `<div class="card"><h2 tabindex="-1">${esc(stage.title)}</h2><div class="stage-text">` +
    stage.paragraphs.map((paragraph) => `<p>${esc(paragraph)}</p>`).join('') + '</div>' + button + next + '</div>';
}

// Platform links that can be offered: records with a non-empty text address. Anything
// else in a downloaded package is left out, and the rest of the section keeps working.
function usablePlatforms(data) {
  if (!Array.isArray(data.platforms)) return [];
  return data.platforms.filter((link) => link && typeof link === 'object' && typeof link.url === 'string' && link.url);
}

function platformsHtml(links) {
  return '<div class="card"><h3>منصات تعلم مقترحة</h3><p class="muted">روابط خارجية اختيارية — تحتاج إنترنت لفتحها</p>' +
    links.map((link) =>
      `<div class="switch-row"><div><strong>${esc(link.name)}</strong><div class="muted">${esc(link.note)}</div></div>` +
      `<button class="btn btn-outline-dark btn-small" data-url="${esc(link.url)}" aria-label="فتح ${esc(link.name)}">فتح</button></div>`).join('') +
    '</div>';
}

function renderSection() {
  const sectionId = currentSection;
  const stageIndex = currentStage;
  const meta = sectionMeta(sectionId);
  const data = sectionData(sectionId);
  if (!meta || !data) return;

  $('#section-title').textContent = plainText(meta.name);
  $('#section-subtitle').textContent = 'القسم التعليمي · ثلاث مراحل · نص مقروء ومسموع';
  const progress = sectionProgress(sectionId);
  $('#section-pct').textContent = progress.pct + '%';
  setProgress($('#section-progress'), progress.pct, progress.pct + '%');

  $('#stages-list').innerHTML = data.stages.map((stage, i) => stageItemHtml(stage, i, sectionId)).join('');
  for (const item of $$('#stages-list .stage-item')) {
    item.addEventListener('click', firstClickOnly(() => {
      goToStage(parseInt(item.dataset.stage, 10));
      focusStageItem(currentStage);
    }));
  }

  const done = isStageDone(sectionId, stageIndex);
  const isLast = stageIndex === data.stages.length - 1;
  $('#stage-content').innerHTML = stageContentHtml(data.stages[stageIndex], done, isLast);
  // A completed stage's button is disabled and gets no handler: no second award can be tried.
  if (!done) {
    $('#btn-complete-stage').addEventListener('click', firstClickOnly(() => completeStage(sectionId, stageIndex)));
  } else {
    $('#btn-next-step').addEventListener('click', firstClickOnly(() => {
      if (isLast) {
        startQuiz(sectionId);
        return;
      }
      goToStage(stageIndex + 1);
      // The reader goes on from the new stage's title.
      $('#stage-content h2').focus({ preventScroll: true });
    }));
  }

  const box = $('#platforms-box');
  const links = usablePlatforms(data);
  box.innerHTML = links.length ? platformsHtml(links) : '';
  for (const button of box.querySelectorAll('button[data-url]')) {
    button.addEventListener('click', firstClickOnly(() => openExternal(button.dataset.url)));
  }

  $('#btn-start-quiz').onclick = firstClickOnly(() => startQuiz(currentSection));

  if (state.settings.ttsAuto) {
    clearTimeout(autoReadTimer);
    autoReadTimer = setTimeout(() => {
      autoReadTimer = null;
      // Read only if the learner is still on this very stage.
      if (currentView === 'section' && currentSection === sectionId && currentStage === stageIndex) {
        speak(stageReadingText(sectionId, stageIndex), { sectionId, stageIndex });
      }
    }, 400);
  }
}

function completeStage(sectionId, stageIndex) {
  const points = LUMID_CONFIG.points.stageComplete;
  const wasFinished = isSectionFinished(sectionId);
  awardPoints(points, `stage:${sectionId}:${stageIndex}`);
  state.completedStages[sectionId + ':' + stageIndex] = true;
  saveState();
  // The way on takes the place of the used button, focused, before the toast is placed.
  renderSection();
  $('#btn-next-step').focus();
  toast(`أحسنت! +${countText(points, 'points')}`);
  if (!wasFinished && isSectionFinished(sectionId)) celebrateSection(sectionId);
}

// A redraw replaces the stage list; the focus goes to the new item of that
// stage instead of falling to the page, which stays where the stage scrolled it.
// False when there is no such stage.
function focusStageItem(index) {
  const item = $(`#stages-list .stage-item[data-stage="${index}"]`);
  if (item) item.focus({ preventScroll: true });
  return Boolean(item);
}

function initSection() {
  // While reading, the play button holds the reading and resumes it; the stop button ends it.
  $('#btn-tts').addEventListener('click', firstClickOnly(() => {
    if (ttsOn) {
      toggleTTSPause();
      return;
    }
    if (!state.settings.tts) {
      toast('القراءة الصوتية متوقفة من الإعدادات');
      return;
    }
    speak(stageReadingText(currentSection, currentStage), { sectionId: currentSection, stageIndex: currentStage });
  }));
  $('#btn-tts-stop').addEventListener('click', stopTTS);
}

/* ==== end section page ==== */

/* ==== Screen: quiz ==== */
// Option letters in the Arabic abjad order; options past the tenth are numbered.
const OPTION_LETTERS = ['أ', 'ب', 'ج', 'د', 'هـ', 'و', 'ز', 'ح', 'ط', 'ي'];

function optionLetter(index) {
  return index < OPTION_LETTERS.length ? OPTION_LETTERS[index] : String(index + 1);
}

function quizQuestions() {
  return sectionData(quiz.sectionId).questions;
}

function startQuiz(sectionId) {
  const data = sectionData(sectionId);
  if (!data || !Array.isArray(data.questions) || data.questions.length === 0) {
    toast('لا توجد أسئلة في هذا القسم بعد');
    return;
  }
  quiz = { sectionId, idx: 0, correct: 0, earned: 0, answered: false, missed: [] };
  renderQuiz();
  showView('quiz');
}

function quizHeader(counterText, pct) {
  $('#quiz-section-name').textContent = plainText((sectionMeta(quiz.sectionId) || {}).name);
  $('#quiz-counter').textContent = counterText;
  setProgress($('#quiz-progress'), pct, `${pct}% — ${counterText}`);
}

function renderQuiz() {
  const questions = quizQuestions();
  const total = questions.length;
  const question = questions[quiz.idx];
  quizHeader(`السؤال ${quiz.idx + 1} من ${total}`, roundPct(quiz.idx, total));
  const isLast = quiz.idx === total - 1;
  const body = $('#quiz-body');
  // The question names the group its options are in, so entering the first
  // option also says what is asked.
  body.setAttribute('role', 'group');
  body.setAttribute('aria-labelledby', 'quiz-question');
  body.innerHTML =
    `<h3 id="quiz-question" class="quiz-q">${esc(question.q)}</h3>` +
    '<button type="button" id="btn-read-question" class="btn btn-outline-dark btn-small speak-btn" aria-pressed="false">' +
    '<svg aria-hidden="true"><use href="#i-speaker"></use></svg><span class="lbl">استمع للسؤال</span></button>' +
    '<p class="muted">اختر الإجابة الصحيحة</p>' +
    question.options.map((option, i) =>
      `<button class="opt" data-opt="${i}"><span class="letter">${optionLetter(i)}</span> ${esc(option)}</button>`).join('') +
    '<div id="quiz-feedback" role="status" aria-live="polite"></div>' +
    `<button id="btn-next-q" class="btn btn-gold btn-block mt hidden">${isLast ? 'عرض النتيجة' : 'السؤال التالي'}</button>` +
    '<button id="btn-quit-quiz" class="btn btn-outline-dark btn-block mt">خروج من الاختبار</button>';

  for (const button of $$('#quiz-body .opt')) {
    button.addEventListener('click', firstClickOnly(() => answerQuiz(parseInt(button.dataset.opt, 10))));
  }
  $('#btn-read-question').addEventListener('click', firstClickOnly(readQuestionAloud));
  updateTTSUI();
  const next = $('#btn-next-q');
  next.addEventListener('click', () => {
    if (next.disabled) return;
    next.disabled = true; // at once, so a double click cannot skip a question
    stopTTS(); // the question read out is no longer on screen
    quiz.idx++;
    // The redraw removes the focused button: the focus goes to what now stands there.
    if (quiz.idx >= total) {
      renderQuizResult();
      focusHeading($('#quiz-body'));
    } else {
      quiz.answered = false;
      renderQuiz();
      $('#quiz-body .opt').focus();
    }
  });
  // Leaving abandons the run; the answers already given stay recorded.
  $('#btn-quit-quiz').addEventListener('click', firstClickOnly(backToSection));
}

// Reads the current question with its lettered options; once it is answered,
// the explanation follows. Pressed again while reading, it stops.
function readQuestionAloud() {
  if (ttsOn) {
    stopTTS();
    return;
  }
  const question = quizQuestions()[quiz.idx];
  const parts = [question.q].concat(question.options.map((option, i) => `${optionLetter(i)}: ${option}`));
  if (quiz.answered) parts.push(question.explain);
  speak(parts.map((part) => plainText(part).trim()).join('. '));
}

function backToSection() {
  renderSection();
  showView('section');
}

function answerQuiz(choice) {
  if (quiz.answered) return;
  quiz.answered = true;
  const questions = quizQuestions();
  const question = questions[quiz.idx];
  // Only an exact match is right: a fractional `correct` in a downloaded package names no option.
  const isRight = choice === question.correct;

  const options = $$('#quiz-body .opt');
  options.forEach((button, i) => {
    button.disabled = true;
    if (i === question.correct) button.classList.add('correct');
    else if (i === choice) button.classList.add('wrong');
    if (i === question.correct || i === choice) markOption(button, i === question.correct, i === choice);
  });

  const key = `quiz:${quiz.sectionId}:${quiz.idx}`;
  let gained = 0;
  if (!isRight) quiz.missed.push(quiz.idx);
  if (isRight) {
    quiz.correct++;
    gained = awardPoints(LUMID_CONFIG.points.quizCorrect, key);
    quiz.earned += gained;
  }
  state.quizResults[key] = { correct: isRight, points: gained, at: new Date().toISOString() };
  saveState();

  let verdict;
  if (!isRight) verdict = '<div class="feedback no">إجابة غير صحيحة — الإجابة الصحيحة مُعلَّمة بالأخضر</div>';
  else if (gained) verdict = `<div class="feedback ok">إجابة صحيحة، أحسنت! +${countText(gained, 'points')}</div>`;
  else verdict = '<div class="feedback ok">إجابة صحيحة، أحسنت! (أجبت عن هذا السؤال من قبل، فلا نقاط جديدة)</div>';
  // The marks inside the options are not announced: the live feedback names the right answer.
  const rightAnswer = isRight ? ''
    : `<p class="visually-hidden">الإجابة الصحيحة: ${optionLetter(question.correct)} ${esc(question.options[question.correct])}</p>`;
  $('#quiz-feedback').innerHTML = verdict + rightAnswer + `<p class="muted">${esc(question.explain)}</p>`;

  const answeredPct = roundPct(quiz.idx + 1, questions.length);
  setProgress($('#quiz-progress'), answeredPct, `${answeredPct}% — ${$('#quiz-counter').textContent}`);
  const next = $('#btn-next-q');
  next.classList.remove('hidden');
  next.focus();
}

// Beyond its colour, an answered option carries a mark (a tick for the right
// answer, a cross for a wrong choice) and says in words what it is.
function markOption(button, right, chosen) {
  let words = right ? 'الإجابة الصحيحة' : 'إجابة غير صحيحة';
  if (chosen) words = 'اختيارك: ' + words;
  button.insertAdjacentHTML('beforeend',
    `<span class="mark"><svg aria-hidden="true"><use href="#${right ? 'i-check' : 'i-cross'}"></use></svg>` +
    `<span class="visually-hidden">${words}</span></span>`);
}

// The questions missed in this run, each with its right answer and explanation.
function missedQuestionsHtml() {
  if (quiz.missed.length === 0) return '';
  const questions = quizQuestions();
  return '<div class="missed-list"><h3>راجع ما فاتك</h3><ol>' +
    quiz.missed.map((i) => {
      const question = questions[i];
      return `<li><div class="mq">${esc(question.q)}</div>` +
        `<div class="ma">الإجابة الصحيحة: <strong>${esc(question.options[question.correct])}</strong></div>` +
        `<div class="muted">${esc(question.explain)}</div></li>`;
    }).join('') + '</ol></div>';
}

// Keeps the best run of a section's quiz for its home card; true when this run
// finished the section (its stages were all done and this is its first finished run).
function recordQuizRun(sectionId, correct) {
  const wasFinished = isSectionFinished(sectionId);
  const best = quizBestOf(sectionId);
  if (best === null || correct > best) {
    if (!state.quizBest) state.quizBest = {};
    state.quizBest[sectionId] = correct;
    saveState();
  }
  return !wasFinished && isSectionFinished(sectionId);
}

function renderQuizResult() {
  const total = quizQuestions().length;
  quiz.finished = true;
  if (recordQuizRun(quiz.sectionId, quiz.correct)) celebrateSection(quiz.sectionId);
  flushCelebrations();
  quizHeader('النتيجة', 100);
  $('#quiz-body').removeAttribute('role');
  $('#quiz-body').removeAttribute('aria-labelledby');
  $('#quiz-body').innerHTML =
    `<div class="score-pop">+${countText(quiz.earned, 'points')}</div>` +
    '<div class="card center"><h2>انتهى الاختبار!</h2>' +
    `<p>أجبت إجابات صحيحة عن <strong>${quiz.correct} من ${countText(total, 'questions', true)}</strong></p>` +
    `<p class="muted">رصيدك الآن: <strong>${countText(state.points, 'points')}</strong></p>` +
    '<button id="btn-to-vol" class="btn btn-emerald btn-block">الانتقال للمرحلة التطوعية</button>' +
    '<button id="btn-retake-quiz" class="btn btn-outline-dark btn-block mt">إعادة الاختبار</button>' +
    '<button id="btn-back-section" class="btn btn-outline-dark btn-block mt">العودة للقسم</button></div>' +
    missedQuestionsHtml();
  const sectionId = quiz.sectionId;
  $('#btn-to-vol').addEventListener('click', firstClickOnly(() => showView('volunteer')));
  $('#btn-retake-quiz').addEventListener('click', firstClickOnly(() => startQuiz(sectionId)));
  $('#btn-back-section').addEventListener('click', firstClickOnly(backToSection));
}

/* ==== end quiz ==== */

/* ==== Celebrations: a new level, a finished section, the certificate ==== */
// Milestones reached at once (the certificate's points also reach a level) wait
// their turn; each is shown once its predecessor is closed.
const celebrations = [];
let celebrationShowing = false;
// Where the focus was before the dialog opened; it goes back there afterwards.
let celebrationReturnFocus = null;

const CELEBRATION_ICONS = { level: 'i-star', section: 'i-check', certificate: 'i-award' };

function celebrateLevel(level) {
  const n = LUMID_CONFIG.levels.indexOf(level) + 1;
  celebrate('level', 'مستوى جديد!', `وصلت إلى المستوى ${n} · ${level.name} — أحسنت، واصل رحلتك!`);
}

function celebrateSection(sectionId) {
  const name = plainText((sectionMeta(sectionId) || {}).name);
  celebrate('section', 'أتممت القسم!', `أنهيت جميع مراحل قسم «${name}» واختباره — عمل رائع!`);
}

function celebrateCertificate() {
  celebrate('certificate', 'مبارك! حصلت على شهادة التميز الإنساني', 'شهادتك جاهزة في شاشة «الشهادة» لتحفظها أو تشاركها.');
}

// The dialog opens after the handler that reached the milestone has finished,
// so that the focus that handler sets is the one restored on closing. A quiz
// under way is not interrupted: its milestones wait for the result card, or
// for the learner to leave the quiz.
function celebrate(kind, title, text) {
  celebrations.push({ kind, title, text });
  flushCelebrations();
}

function flushCelebrations() {
  if (celebrationShowing || celebrations.length === 0) return;
  if (currentView === 'quiz' && quiz && !quiz.finished) return;
  celebrationShowing = true;
  setTimeout(showNextCelebration, 0);
}

function showNextCelebration() {
  const dialog = $('#celebration');
  const next = celebrations.shift();
  if (!dialog || !next) {
    celebrationShowing = false;
    return;
  }
  $('#celebration-title').textContent = next.title;
  $('#celebration-text').textContent = next.text;
  $('#celebration-icon').setAttribute('href', '#' + CELEBRATION_ICONS[next.kind]);
  dialog.dataset.kind = next.kind;
  if (!dialog.open) {
    celebrationReturnFocus = document.activeElement;
    if (typeof dialog.showModal === 'function') dialog.showModal();
    else dialog.setAttribute('open', '');
  }
  $('#btn-celebration-ok').focus();
}

// Closes the card, or shows the next waiting one in its place.
function closeCelebration() {
  const dialog = $('#celebration');
  if (!dialog || !dialog.open) return;
  if (celebrations.length > 0) {
    showNextCelebration();
    return;
  }
  if (typeof dialog.close === 'function') dialog.close();
  else dialog.removeAttribute('open');
  celebrationShowing = false;
  const back = celebrationReturnFocus;
  celebrationReturnFocus = null;
  if (back && back.isConnected && back.offsetParent !== null) back.focus({ preventScroll: true });
  else focusHeading(document.getElementById('view-' + currentView) || document.body);
}

function initCelebration() {
  const dialog = $('#celebration');
  if (!dialog) return;
  $('#btn-celebration-ok').addEventListener('click', closeCelebration);
  // Escape (the dialog's cancel) and Enter both close it, wherever the focus is inside.
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    closeCelebration();
  });
  dialog.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    closeCelebration();
  });
}

/* ==== end celebrations ==== */

/* ==== Screen: volunteer box ==== */
// Index in the suggestion pool of the last suggestion shown; -1 before the first.
let lastSuggestion = -1;

// The normal form of an initiative: the saved text (trimmed, cut to 500) with every run of
// white space made one space, lower-cased. Two texts are the same initiative when these match.
function initiativeNormalForm(text) {
  return cutText(text.trim(), 500).replace(/\s+/g, ' ').toLowerCase();
}

function setVolunteerCounter(length) {
  const counter = $('#vol-counter');
  if (counter) counter.textContent = `${length} / 500 حرف`;
}

function volunteerItemHtml(record) {
  return '<div class="vol-item"><div style="flex:1">' +
    `<div>${esc(record.text)}</div><div class="date">${esc(record.date)} · ✓ موثقة</div></div>` +
    `<span class="pts" aria-hidden="true">+${esc(record.points)}</span>` +
    `<span class="visually-hidden">+${esc(countText(record.points, 'points'))}</span></div>`;
}

function renderVolunteer() {
  const records = state.volunteers;
  $('#vol-count').textContent = countText(records.length, 'initiatives');
  $('#vol-list').innerHTML = records.length
    ? records.slice().reverse().map(volunteerItemHtml).join('')
    : '<p class="muted">لا توجد مبادرات موثقة بعد — ابدأ بمبادرتك الأولى!</p>';
}

function saveInitiative() {
  const field = $('#vol-text');
  const text = cutText(field.value.trim(), 500);
  if (text.length < 3) {
    toast('اكتب مبادرتك أولاً');
    return;
  }
  const normal = initiativeNormalForm(text);
  if (state.volunteers.some((record) => initiativeNormalForm(record.text) === normal)) {
    toast('هذه المبادرة موثقة من قبل — جرّب مبادرة أخرى');
    return;
  }
  const points = LUMID_CONFIG.points.volunteer;
  state.volunteers.push({ text, sectionId: currentSection, date: todayStr(), points });
  awardPoints(points, 'vol:' + normal);
  saveState();
  field.value = '';
  setVolunteerCounter(0);
  toast(`تم توثيق مبادرتك! +${countText(points, 'points')}`);
  renderVolunteer();
}

// Every volunteer suggestion of the loaded sections, in the order they are held. A
// `volunteer` value that is not a list, and elements that are not non-blank texts
// (possible only in a downloaded package), add nothing.
function suggestionPool() {
  const pool = [];
  for (const data of Object.values(CONTENT.sections)) {
    if (!data || !Array.isArray(data.volunteer)) continue;
    for (const idea of data.volunteer) {
      if (typeof idea === 'string' && idea.trim()) pool.push(idea);
    }
  }
  return pool;
}

function suggestInitiative() {
  const pool = suggestionPool();
  if (pool.length === 0) return;
  let index = Math.floor(Math.random() * pool.length);
  while (pool.length > 1 && index === lastSuggestion) index = Math.floor(Math.random() * pool.length);
  lastSuggestion = index;
  $('#vol-text').value = pool[index];
  setVolunteerCounter(pool[index].length);
  announce($('#vol-suggestion'), 'اقتراح جاهز في الحقل أعلاه — عدّله كما تحب ثم احفظه.');
}

function initVolunteer() {
  const field = $('#vol-text');
  field.addEventListener('input', () => setVolunteerCounter(field.value.length));
  $('#btn-save-vol').addEventListener('click', firstClickOnly(saveInitiative));
  $('#btn-suggest-vol').addEventListener('click', firstClickOnly(suggestInitiative));
}

/* ==== end volunteer box ==== */

/* ==== Screen: accessibility and settings ==== */

const FONT_SIZE_CLASSES = FONT_SIZES.map((size) => 'fs-' + size);
const UPDATE_RELOAD_DELAY_MS = 1500;
const RESET_CONFIRM_TEXT = 'هل أنت متأكد؟ سيتم مسح ملفك ونقاطك ومبادراتك نهائياً.';

// What the settings screen says for each answer of a manual update check;
// any status not listed here is treated as "failed".
const UPDATE_OUTCOMES = {
  'updated': {
    status: (v) => `تم تنزيل المحتوى الجديد (الإصدار ${v}) — يُطبَّق بعد إعادة التشغيل.`,
    toast: (v) => `تم تحديث المحتوى إلى الإصدار ${v}`,
  },
  'up-to-date': {
    status: (v) => `أنت على أحدث إصدار من المحتوى (الإصدار ${v}).`,
    toast: () => 'أنت على أحدث إصدار من المحتوى',
  },
  'app-too-old': {
    status: () => 'هذا التحديث يحتاج إصداراً أحدث من التطبيق — حدّث التطبيق أولاً.',
    toast: () => 'التحديث يحتاج إصداراً أحدث من التطبيق',
  },
};

// Why an update was refused, in words a learner understands: no answer from
// the update server, a signature that does not prove the update comes from
// the team, a chosen file that is no update file, or an update that arrived
// incomplete or altered. Nothing was changed in any case.
const UPDATE_FAILURES = {
  network: {
    status: 'تعذّر الوصول إلى خادم التحديثات — تحقق من الاتصال بالإنترنت وحاول مجدداً.',
    toast: 'تعذّر الوصول إلى خادم التحديثات',
  },
  signature: {
    status: 'رُفض التحديث لأن توقيعه لا يثبت أنه من فريق لوميد — لم يتغير شيء.',
    toast: 'رُفض تحديث غير موثَّق',
  },
  file: {
    status: 'هذا الملف ليس ملف تحديث صالحاً للوميد — لم يتغير شيء.',
    toast: 'الملف ليس ملف تحديث',
  },
  damaged: {
    status: 'رُفض التحديث لأنه وصل ناقصاً أو تالفاً — لم يتغير شيء، حاول مجدداً لاحقاً.',
    toast: 'رُفض تحديث تالف',
  },
};

// The kind of failure (a key of UPDATE_FAILURES) from a failed check's error
// text; `fromFile` when the update came from a chosen file.
function updateFailureReason(error, fromFile) {
  const text = typeof error === 'string' ? error : '';
  if (text === SIGNATURE_INVALID_TEXT || text.startsWith('مفتاح التحقق') || text.startsWith('التحقق بالتوقيع')
    || /^manifest\.json\.sig: \d+$/.test(text)) {
    return 'signature';
  }
  if (fromFile) return text === UPDATE_FILE_INVALID_TEXT || /JSON/.test(text) ? 'file' : 'damaged';
  // An answer that never came or was not a success, or the webview's own
  // network error (its message has no Arabic letter and is no JSON error).
  if (/^(manifest|bundle|manifest\.json\.sig): (time-out|\d+)$/.test(text)
    || (!/[\u0600-\u06FF]/.test(text) && !/JSON/.test(text))) {
    return 'network';
  }
  return 'damaged';
}

// A newer version that a check stored during this run (shown from the next
// start), or 0.
function pendingContentVersion() {
  let bundle = null;
  try {
    bundle = localStorage.getItem(UPDATE_BUNDLE_KEY);
  } catch {
    // storage unreadable: nothing pending
  }
  const stored = currentContentVersion();
  return bundle && stored > contentVersionInUse ? stored : 0;
}

// The settings screen's version line: the content shown in this run, and a
// newer version already stored that comes with the next start.
function contentVersionText() {
  const line = `إصدار المحتوى الحالي: ${contentVersionInUse}`;
  const pending = pendingContentVersion();
  return pending ? `${line} — الإصدار ${pending} جاهز ويُطبَّق عند التشغيل القادم` : line;
}

// The start-up's silent check: a newer version it stored is announced, to
// be shown from the next start (the content in use never changes while the
// page runs).
function announceStartupUpdate(result) {
  if (!result || result.status !== 'updated') return;
  const versionLine = $('#content-version');
  if (versionLine) versionLine.textContent = contentVersionText();
  toast(`وصلت دروس جديدة (الإصدار ${result.version}) — تظهر عند تشغيل التطبيق في المرة القادمة`);
}

// Shows a switch as on or off (class and aria-checked); a missing switch is skipped.
function setSwitch(id, on) {
  const el = document.getElementById(id);
  if (!el) return;
  el.classList.toggle('on', on);
  el.setAttribute('aria-checked', on ? 'true' : 'false');
}

// Puts state.settings onto the page: body classes and the pressed/checked controls.
function applySettings() {
  const s = state.settings;
  const body = document.body;
  body.classList.remove(...FONT_SIZE_CLASSES);
  body.classList.add('fs-' + s.fontSize);
  body.classList.toggle('high-contrast', !!s.highContrast);
  for (const btn of $$('#font-btns button')) {
    const chosen = btn.dataset.font === s.fontSize;
    btn.classList.toggle('selected', chosen);
    btn.setAttribute('aria-pressed', chosen ? 'true' : 'false');
  }
  setSwitch('toggle-contrast', !!s.highContrast);
  setSwitch('toggle-tts', !!s.tts);
  setSwitch('toggle-tts-auto', !!s.ttsAuto);
}

// Every setting is saved and shown at once; there is no separate save step.
function changeSetting(change) {
  change(state.settings);
  saveState();
  applySettings();
}

// A manual check: its button stays disabled while the check runs, so two clicks
// cannot start two checks. The answer is shown wherever the learner is by then.
// `check` gives the update client's result (from the server or from a file).
async function runManualUpdate(button, check, fromFile = false) {
  const statusLine = $('#update-status');
  button.disabled = true;
  announce(statusLine, 'جارٍ التحقق من وجود تحديث…');
  let result;
  try {
    result = await check();
  } catch (err) {
    // The check is meant never to fail; should it, the learner still gets an answer.
    result = { status: 'failed', error: errorMessage(err) };
  }
  button.disabled = false;
  let status = result && Object.hasOwn(UPDATE_OUTCOMES, result.status) ? result.status : 'failed';
  const version = result ? result.version : undefined;
  // A newer version that an earlier check stored is taken now, like a new one.
  if (status === 'up-to-date' && version === pendingContentVersion()) status = 'updated';
  const outcome = status === 'failed'
    ? UPDATE_FAILURES[updateFailureReason(result && result.error, fromFile)]
    : { status: UPDATE_OUTCOMES[status].status(version), toast: UPDATE_OUTCOMES[status].toast(version) };
  announce(statusLine, outcome.status);
  toast(outcome.toast);
  if (status === 'updated') {
    const versionLine = $('#content-version');
    if (versionLine) versionLine.textContent = `إصدار المحتوى الحالي: ${version}`;
    // The reload is a new start-up, which loads the package just stored.
    setTimeout(() => location.reload(), UPDATE_RELOAD_DELAY_MS);
  }
}

// A button that opens the system's file chooser (a hidden input); the chosen
// file goes to onFile, after which the same file may be chosen again.
function wireFileButton(button, input, onFile) {
  button.addEventListener('click', () => input.click());
  input.addEventListener('change', async () => {
    const file = input.files && input.files[0];
    if (!file) return;
    await onFile(file);
    input.value = '';
  });
}

// An update carried as a file goes through the update's checks.
function initUpdateImport() {
  const button = $('#btn-import-update');
  const input = $('#update-file');
  if (!button || !input) return;
  wireFileButton(button, input, (file) => runManualUpdate(button, () => importUpdateFile(file), true));
}

const BACKUP_FILE_NAME = 'نسخة-تقدم-لوميد.json';
// The host's own limit on a state document; a larger backup could not be kept.
const BACKUP_MAX_BYTES = 1048576;
const RESTORE_CONFIRM_TEXT = 'هل تريد استبدال تقدمك الحالي بالتقدم المحفوظ في الملف؟';
const RESTORE_REFUSED_PREFIX = 'تعذّرت استعادة التقدم: ';
const BACKUP_TOO_LARGE_TEXT = 'الملف أكبر من الحد المسموح (1 ميغابايت)';
const BACKUP_UNREADABLE_TEXT = 'تعذّرت قراءة الملف';
const BACKUP_INVALID_TEXT = 'الملف ليس نسخة سليمة من التقدم';

// Saves the state document as a file: through the host into the downloads
// folder under a free name, or, in a browser without a host, as a download.
async function saveProgressBackup() {
  const text = JSON.stringify(state);
  if (!HOST_BRIDGE) {
    downloadDataUrl('data:application/json;charset=utf-8,' + encodeURIComponent(text), BACKUP_FILE_NAME);
    toast('تم تنزيل نسخة من التقدم');
    return;
  }
  try {
    const data = Array.from(new TextEncoder().encode(text));
    const path = await hostInvoke('save_file', { name: BACKUP_FILE_NAME, data });
    toast(`تم حفظ نسخة من التقدم في: ${isolatePath(path)}`);
  } catch (err) {
    toast(`تعذّر حفظ نسخة من التقدم: ${isolate(errorMessage(err))}`);
  }
}

// A backup file's document, with the checks of a load: the size limit, JSON,
// an object that holds at least one field of the state document (so that any
// other JSON file is refused rather than taken as an empty progress), then
// repaired by normalizeState. Throws the refusal's text.
async function readProgressBackup(file) {
  if (file.size > BACKUP_MAX_BYTES) throw new Error(BACKUP_TOO_LARGE_TEXT);
  let text;
  try {
    text = await file.text();
  } catch {
    throw new Error(BACKUP_UNREADABLE_TEXT);
  }
  const value = parseStoredCopy(text);
  const known = Object.keys(defaultState());
  if (!isPlainObject(value) || !known.some((key) => Object.hasOwn(value, key))) {
    throw new Error(BACKUP_INVALID_TEXT);
  }
  return normalizeState(value);
}

// Replaces the learner's progress by a backup's, after the page's confirmation.
// The write that follows goes one save counter above both stored copies, so the
// restored document wins at the next start. A refused file changes nothing.
async function restoreProgress(file) {
  let doc;
  try {
    doc = await readProgressBackup(file);
  } catch (err) {
    toast(RESTORE_REFUSED_PREFIX + errorMessage(err));
    return;
  }
  if (!window.confirm(RESTORE_CONFIRM_TEXT)) return;
  showReplacedState(doc);
  saveState();
  toast('تمت استعادة التقدم من الملف');
}

function initProgressBackup() {
  $('#btn-backup-progress')?.addEventListener('click', () => { saveProgressBackup(); });
  const button = $('#btn-restore-progress');
  const input = $('#restore-file');
  if (button && input) wireFileButton(button, input, restoreProgress);
}

// Erases the learner's state document only; downloaded content, its version and
// an updated contact number stay, as do texts typed into other screens' fields.
function resetAllData() {
  if (!window.confirm(RESET_CONFIRM_TEXT)) return;
  state = defaultState();
  saveState();
  updatePointsBadge();
  applySettings();
  const nameField = $('#profile-name');
  if (nameField) {
    nameField.value = '';
    updateNameCounter();
  }
  showView('welcome');
  toast('تم مسح البيانات والبدء من جديد');
}

// Attaches the settings screen's handlers and the suggestions screen's handlers.
function initAccessibility() {
  for (const btn of $$('#font-btns button')) {
    btn.addEventListener('click', () => changeSetting((s) => { s.fontSize = btn.dataset.font; }));
  }
  $('#toggle-contrast')?.addEventListener('click', () => changeSetting((s) => { s.highContrast = !s.highContrast; }));
  $('#toggle-tts')?.addEventListener('click', () => changeSetting((s) => {
    s.tts = !s.tts;
    if (!s.tts) stopTTS();
  }));
  $('#toggle-tts-auto')?.addEventListener('click', () => changeSetting((s) => { s.ttsAuto = !s.ttsAuto; }));

  const versionLine = $('#content-version');
  if (versionLine) versionLine.textContent = contentVersionText();
  const updateButton = $('#btn-update-content');
  updateButton?.addEventListener('click', () => runManualUpdate(updateButton, checkContentUpdate));
  initUpdateImport();
  initProgressBackup();
  $('#btn-whatsapp')?.addEventListener('click', () => { openExternal(whatsappUrl); });
  $('#btn-reset-data')?.addEventListener('click', resetAllData);

  $('#suggestion-text')?.addEventListener('input', updateSuggestionCounter);
  $('#btn-send-suggestion')?.addEventListener('click', sendSuggestion);
}

/* ==== end accessibility and settings ==== */

/* ==== Screen: comparison board ==== */

// Shares of visits by period of day shown until the usage log holds enough visits.
const DEMO_PERIOD_SHARES = { morning: 30, noon: 25, evening: 45 };
const MIN_VISITS_FOR_REAL_SHARES = 3;

// One bar of the board: label, a progressbar track with its fill, and the value.
function barRowHtml({ label, value, percent, ariaLabel, colour }) {
  return `<div class="bar-row"><span class="lbl">${esc(label)}</span>`
    + `<div class="track" role="progressbar" aria-valuenow="${percent}" aria-valuemin="0" aria-valuemax="100" aria-label="${esc(ariaLabel)}">`
    + `<div class="fill" style="width:${percent}%;background:var(${colour})"></div></div>`
    + `<span class="val">${value}</span></div>`;
}

function ageGroupName(id) {
  const group = LUMID_CONFIG.ageGroups.find((g) => g.id === id);
  return group ? group.name : '';
}

function renderLearnerAgainstAverage(points, ag) {
  const avg = LUMID_CONFIG.demoAverages[ag];
  const group = ageGroupName(ag);
  const scale = Math.max(points, avg, 1);
  const comparison = points === avg
    ? `نقاطك تساوي متوسط فئتك العمرية (${group}) تماماً.`
    : `أنت ${points > avg ? 'فوق' : 'تحت'} متوسط فئتك العمرية (${group}) بمقدار ${countText(Math.abs(points - avg), 'points', true)}.`;
  $('#compare-bars').innerHTML =
    barRowHtml({ label: 'نقاطك', value: points, percent: roundPct(points, scale), ariaLabel: `نقاطك: ${points}`, colour: '--emerald' })
    + barRowHtml({ label: `متوسط ${group}`, value: avg, percent: roundPct(avg, scale), ariaLabel: `متوسط ${group}: ${avg}`, colour: '--gold' })
    + `<p class="muted">${esc(comparison)}</p>`;
}

// The learner's points enter the scale, so a learner ahead of every group shortens all bars.
function renderGroupAverages(points, ag) {
  const averages = LUMID_CONFIG.demoAverages;
  const scale = Math.max(...LUMID_CONFIG.ageGroups.map((g) => averages[g.id]), points, 1);
  $('#group-bars').innerHTML = LUMID_CONFIG.ageGroups.map((g) => {
    const own = g.id === ag;
    return barRowHtml({
      label: own ? `${g.name} (أنت)` : g.name,
      value: averages[g.id],
      percent: roundPct(averages[g.id], scale),
      ariaLabel: `${g.name}: ${averages[g.id]}`,
      colour: own ? '--emerald' : '--gold',
    });
  }).join('');
}

// Visits by period of day; entries with an unknown period are not counted here.
function renderTimeDonuts(usageLog) {
  const periods = Object.keys(PERIOD_NAMES);
  const counts = Object.fromEntries(periods.map((p) => [p, 0]));
  for (const entry of usageLog) {
    if (Object.hasOwn(counts, entry.period)) counts[entry.period] += 1;
  }
  const known = periods.reduce((sum, p) => sum + counts[p], 0);
  const demo = known < MIN_VISITS_FOR_REAL_SHARES;
  const shares = demo ? DEMO_PERIOD_SHARES : counts;
  const whole = demo ? 100 : known;
  const donuts = periods.map((p) => {
    const percent = roundPct(shares[p], whole);
    return `<div class="donut"><div class="ring" style="--p:${percent}"><span>${percent}%</span></div>`
      + `<div>${esc(PERIOD_NAMES[p])}</div>${demo ? '<span class="example-tag">مثال</span>' : ''}</div>`;
  }).join('');
  const note = demo
    ? '<p class="muted" style="width:100%;text-align:center">عرض تجريبي — ستظهر نسبك الحقيقية بعد عدة أيام من الاستخدام</p>'
    : '';
  $('#time-donuts').innerHTML = donuts + note;
}

function renderActivityFigures() {
  const visits = state.usageLog.length;
  const stages = Object.keys(state.completedStages).length;
  const answers = Object.keys(state.quizResults).length;
  const initiatives = state.volunteers.length;
  $('#compare-stats').textContent =
    `مرات فتح التطبيق: ${visits} · مراحل مكتملة: ${stages} · أسئلة أُجيب عنها: ${answers} · مبادرات موثقة: ${initiatives}`;
}

// Rebuilds the four containers of the comparison board from the state.
function renderCompare() {
  const ag = state.profile ? state.profile.ageGroup : 'teen';
  const points = state.points;
  renderLearnerAgainstAverage(points, ag);
  renderGroupAverages(points, ag);
  renderTimeDonuts(state.usageLog);
  renderActivityFigures();
}

/* ==== end comparison board ==== */

/* ==== Screen: certificate ==== */

const CERT_ISSUED_TOAST_DELAY_MS = 600;
const CERT_FILE_NAME = 'شهادة-لوميد.png';
const CERT_WIDTH = 1200;
const CERT_HEIGHT = 850;
const CERT_FONT_FAMILY = 'Cairo, Tahoma, sans-serif';
const CERT_NAME_MAX_WIDTH = 1000;
const CERT_NAME_START_PX = 58;
const CERT_NAME_STEP_PX = 4;
// The fitting loop keeps shrinking while the size is above this, so 26 px is the last size tried.
const CERT_NAME_SHRINK_ABOVE_PX = 28;
const SHARE_TITLE = 'لوميد · رحلة المهارات';
const SHARE_TEXT = 'حصلت على شهادة التميز الإنساني من تطبيق لوميد · رحلة المهارات — صدقة جارية عن روح الوالدين.';

// Issues the certificate once the points reach the threshold; issuing happens once and is final.
function checkCertificate() {
  const cert = state.certificate;
  if (cert.issued || state.points < LUMID_CONFIG.certificateThreshold) return;
  cert.issued = true;
  cert.issuedAt = new Date().toISOString();
  saveState();
  // Later than the award's own toast, so this one replaces it.
  setTimeout(() => toast('مبارك! حصلت على شهادة التميز الإنساني'), CERT_ISSUED_TOAST_DELAY_MS);
  celebrateCertificate();
}

// The issue date as the view and the drawing show it; "—" when there is none.
// A hand-edited date that does not parse also shows "—" instead of breaking the view.
function certificateDateText() {
  const issuedAt = state.certificate.issuedAt;
  if (issuedAt == null) return '—';
  const date = new Date(issuedAt);
  return Number.isNaN(date.getTime()) ? '—' : todayStr(date);
}

// Fills the certificate view from the state.
function renderCertificate() {
  const threshold = LUMID_CONFIG.certificateThreshold;
  const issued = !!state.certificate.issued;
  const frame = $('#cert-frame');
  frame.classList.toggle('cert-locked', !issued);
  frame.setAttribute('aria-hidden', issued ? 'false' : 'true');
  $('#cert-name').textContent = state.profile ? state.profile.name : '—';
  const date = certificateDateText();
  if (issued) {
    $('#cert-state-text').textContent = `مبارك! صدرت شهادتك بتاريخ ${date} — احفظها أو شاركها.`;
    $('#cert-date').textContent = `تاريخ الإصدار: ${date}`;
  } else {
    const remaining = threshold - state.points;
    $('#cert-state-text').textContent =
      `الشهادة مقفلة الآن — تبقى ${countText(remaining, 'points')} للحصول عليها (اجمع ${countText(threshold, 'points')}).`;
    $('#cert-date').textContent = 'تاريخ الإصدار: —';
  }
  for (const btn of $$('#cert-actions button')) btn.disabled = !issued;
}

function certFont(weight, px) {
  return `${weight} ${px}px ${CERT_FONT_FAMILY}`;
}

// Largest size from 58 px down, 4 px at a time, at which the name fits 1000 px; 26 px at the least.
function fitCertificateName(ctx, name) {
  let size = CERT_NAME_START_PX;
  ctx.font = certFont(800, size);
  while (ctx.measureText(name).width > CERT_NAME_MAX_WIDTH && size > CERT_NAME_SHRINK_ABOVE_PX) {
    size -= CERT_NAME_STEP_PX;
    ctx.font = certFont(800, size);
  }
  return size;
}

// Returns a new 1200 x 850 canvas with the certificate drawn on it. Colours are
// fixed and do not follow the display settings.
function drawCertificateCanvas() {
  const canvas = document.createElement('canvas');
  canvas.width = CERT_WIDTH;
  canvas.height = CERT_HEIGHT;
  const ctx = canvas.getContext('2d');
  const gold = '#C9A22F';
  const ink = '#22302b';
  const centreX = CERT_WIDTH / 2;
  const text = (value, y, weight, px, colour) => {
    ctx.font = certFont(weight, px);
    ctx.fillStyle = colour;
    ctx.fillText(value, centreX, y);
  };
  ctx.textAlign = 'center';
  // A canvas outside the page would lay its text out left to right and put the
  // sentences' final comma and full stop at their start; these are Arabic lines.
  ctx.direction = 'rtl';

  ctx.fillStyle = '#fffdf6';
  ctx.fillRect(0, 0, CERT_WIDTH, CERT_HEIGHT);
  ctx.strokeStyle = gold;
  ctx.lineWidth = 10;
  ctx.strokeRect(18, 18, 1164, 814);
  ctx.lineWidth = 2;
  ctx.strokeRect(38, 38, 1124, 774);
  text('شهادة التميز الإنساني', 170, 800, 64, '#082A20');
  ctx.fillStyle = gold;
  ctx.fillRect(500, 200, 200, 4);
  text('يمنح تطبيق «لوميد · رحلة المهارات» هذه الشهادة إلى', 280, 400, 34, ink);
  const name = state.profile ? state.profile.name : '';
  text(name, 380, 800, fitCertificateName(ctx, name), '#145C43');
  text('تقديراً لإتمام رحلة المهارات وجمع النقاط المطلوبة،', 460, 400, 32, ink);
  text('واستحقاقها بجدارة.', 510, 400, 32, ink);
  text('صدقة جارية عن روح الوالدين · علم ينتفع به، وعمل يبقى لوميده', 580, 400, 30, ink);
  ctx.beginPath();
  ctx.arc(centreX, 680, 52, 0, Math.PI * 2);
  ctx.lineWidth = 4;
  ctx.strokeStyle = gold;
  ctx.stroke();
  text('لوميد', 692, 800, 34, '#8A6D00');
  text(`تاريخ الإصدار: ${certificateDateText()}`, 790, 400, 26, '#5a6b63');
  return canvas;
}

// Waits for the Cairo face in both weights the drawing uses, so the canvas does
// not fall back to another font; skipped where the document has no font-loading status.
async function certificateFontsReady() {
  const fonts = document.fonts;
  if (!fonts || !fonts.ready) return;
  await Promise.all([fonts.load(certFont(400, 34)), fonts.load(certFont(800, 64))]);
  await fonts.ready;
}

function dataUrlBytes(dataUrl) {
  const binary = atob(dataUrl.slice(dataUrl.indexOf(',') + 1));
  return Array.from(binary, (ch) => ch.charCodeAt(0));
}

// The page's own download: a link with a download name, clicked from code.
function downloadDataUrl(dataUrl, fileName) {
  const link = document.createElement('a');
  link.href = dataUrl;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
}

// Exports the certificate as a PNG: through the host into the downloads folder,
// or, in a browser without a host, as the page's own download. Success is told
// only once the file was handed over; otherwise the reason is.
async function saveCertificateImage() {
  try {
    await certificateFontsReady();
    const dataUrl = drawCertificateCanvas().toDataURL('image/png');
    if (!HOST_BRIDGE) {
      downloadDataUrl(dataUrl, CERT_FILE_NAME);
      toast('تم تنزيل الصورة');
      return;
    }
    // In the window the host is the only way to a file: its refusal is the outcome
    // (the window has no downloads of its own), told with the host's reason.
    const path = await hostInvoke('save_file', { name: CERT_FILE_NAME, data: dataUrlBytes(dataUrl) });
    toast(`تم حفظ الصورة في: ${isolatePath(path)}`);
  } catch (err) {
    toast(`تعذّر حفظ الصورة: ${isolate(errorMessage(err))}`);
  }
}

function hasShareFacility() {
  return typeof navigator.share === 'function';
}

// WebView2 has navigator.share, yet its promise may never settle: past this
// wait the share counts as failed.
const SHARE_WAIT_MS = 4000;

// Shares a short text where the webview can; otherwise, or when the share fails,
// is cancelled or gets no answer, saves the image, whose toast is the only message.
async function shareCertificate() {
  if (hasShareFacility()) {
    let timer = null;
    let shared;
    try {
      shared = navigator.share({ title: SHARE_TITLE, text: SHARE_TEXT }).then(() => true, () => false);
    } catch {
      shared = Promise.resolve(false);
    }
    const unanswered = new Promise((resolve) => { timer = setTimeout(() => resolve(false), SHARE_WAIT_MS); });
    const done = await Promise.race([shared, unanswered]);
    clearTimeout(timer);
    if (done) return;
  }
  await saveCertificateImage();
}

// Sets the share button's label and wires the three export buttons.
function initCertificate() {
  const shareButton = $('#btn-cert-share');
  if (!hasShareFacility()) shareButton.textContent = 'حفظ صورة للمشاركة';
  $('#btn-cert-pdf').addEventListener('click', () => window.print());
  $('#btn-cert-image').addEventListener('click', () => { saveCertificateImage(); });
  shareButton.addEventListener('click', () => { shareCertificate(); });
}

/* ==== end certificate ==== */

/* ==== Screen: suggestions (wired by initAccessibility) ==== */

const SUGGESTION_PREFIX = 'اقتراح لتطوير تطبيق لوميد: ';
const SUGGESTION_MAX_LENGTH = 500;
const SUGGESTION_MIN_LENGTH = 3;

function suggestionCounterText(length) {
  return `${length} / ${SUGGESTION_MAX_LENGTH} حرف`;
}

// URI-component encoding that also encodes the apostrophe and both parentheses:
// encodeURIComponent leaves them as they are, and the host's link check refuses
// any link that holds one of them.
function encodeLinkText(text) {
  return encodeURIComponent(text).replace(/['()]/g,
    (ch) => '%' + ch.charCodeAt(0).toString(16).toUpperCase());
}

function suggestionLink(text) {
  return `${whatsappLink(whatsappNumber)}?text=${encodeLinkText(SUGGESTION_PREFIX + text)}`;
}

// The longest link the host opens, in bytes (the encoded link is plain ASCII).
const LINK_MAX_BYTES = 2048;

// How many characters (UTF-16 units, as the counter counts) must go from the end
// of the trimmed suggestion before its link fits; 0 when it fits already.
function suggestionExcess(text) {
  let over = suggestionLink(text).length - LINK_MAX_BYTES;
  const chars = Array.from(text);
  let cut = 0;
  while (over > 0 && chars.length > 0) {
    const ch = chars.pop();
    over -= encodeLinkText(ch).length;
    cut += ch.length;
  }
  return cut;
}

function tooLongSuggestionText(excess) {
  return `الاقتراح أطول مما يمكن إرساله — احذف ${countText(excess, 'letters', true)} ثم أرسله`;
}

function updateSuggestionCounter() {
  const field = $('#suggestion-text');
  const counter = $('#suggestion-counter');
  if (counter) counter.textContent = suggestionCounterText(field.value.length);
  const note = $('#suggestion-limit');
  if (!note) return;
  const excess = suggestionExcess(cutText(field.value.trim(), SUGGESTION_MAX_LENGTH));
  announce(note, excess > 0 ? tooLongSuggestionText(excess) : '', true);
  note.classList.toggle('hidden', excess === 0);
}

// Sends the suggestion as a ready WhatsApp message. A suggestion whose link would
// be too long for the host is not sent: the learner learns by how much. The field
// is emptied only once the link went out, so the learner's text stays otherwise.
async function sendSuggestion() {
  const field = $('#suggestion-text');
  const text = cutText(field.value.trim(), SUGGESTION_MAX_LENGTH);
  if (text.length < SUGGESTION_MIN_LENGTH) {
    toast('اكتب اقتراحك أولاً');
    return;
  }
  const excess = suggestionExcess(text);
  if (excess > 0) {
    toast(tooLongSuggestionText(excess));
    return;
  }
  const sent = await openExternal(suggestionLink(text));
  const outcome = $('#suggestion-sent');
  if (outcome) {
    announce(outcome, sent
      ? 'سلّمنا اقتراحك إلى واتساب — أكمل إرساله من هناك. شكراً لك!'
      : 'تعذّر فتح واتساب — بقي نص اقتراحك هنا لتحاول مجدداً.');
    outcome.classList.toggle('no', !sent);
    outcome.classList.remove('hidden');
  }
  if (!sent) return;
  field.value = '';
  updateSuggestionCounter();
}

/* ==== end suggestions ==== */

/* ==== Start-up and navigation ==== */

const APP_TITLE = 'لوميد · رحلة المهارات';
const VIEW_TITLES = {
  welcome: 'لوميد · رحلة المهارات',
  profile: 'إنشاء ملف شخصي — لوميد',
  home: 'الرئيسية — لوميد',
  section: 'القسم التعليمي — لوميد',
  quiz: 'الاختبار التفاعلي — لوميد',
  volunteer: 'صندوق التطوع — لوميد',
  compare: 'لوحة المقارنات — لوميد',
  certificate: 'شهادة التميز الإنساني — لوميد',
  accessibility: 'سهولة الوصول — لوميد',
  suggestions: 'مقترحات التطوير — لوميد',
};
// Views that show the bottom navigation; welcome and profile do not.
const VIEWS_WITH_NAV = ['home', 'volunteer', 'compare', 'certificate', 'accessibility', 'suggestions', 'section', 'quiz'];
// Navigation targets that need a profile first.
const VIEWS_NEEDING_PROFILE = ['volunteer', 'compare', 'certificate', 'accessibility', 'suggestions'];
const LOAD_ERROR_PREFIX = 'تعذّر تحميل محتوى التطبيق: ';
const LOAD_ERROR_ADVICE = ' — أغلق التطبيق وأعد فتحه، وإن استمرت المشكلة أعد تثبيته.';

// Every change of screen goes through here.
function showView(name) {
  showPage();
  stopTTS();
  $$('.view').forEach((view) => view.classList.remove('active'));
  const view = document.getElementById('view-' + name);
  if (view) view.classList.add('active');
  const nav = $('#bottom-nav');
  if (nav) nav.classList.toggle('hidden', !VIEWS_WITH_NAV.includes(name));
  $$('.nav-btn').forEach((button) => {
    const current = button.getAttribute('data-nav') === name;
    button.classList.toggle('active', current);
    if (current) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  });
  try {
    window.scrollTo(0, 0);
  } catch {
    // some display environments cannot scroll
  }
  currentView = name;
  if (name === 'home') renderHome();
  else if (name === 'volunteer') renderVolunteer();
  else if (name === 'compare') renderCompare();
  else if (name === 'certificate') renderCertificate();
  document.title = Object.prototype.hasOwnProperty.call(VIEW_TITLES, name) ? VIEW_TITLES[name] : APP_TITLE;
  // Screen readers announce the new screen; the focus never stays on a hidden one.
  if (view) focusHeading(view);
  // Milestones held back during a quiz are shown once it is left.
  flushCelebrations();
}

// Moves the focus to the first heading inside box (out of the tab order).
function focusHeading(box) {
  const heading = box.querySelector('h1, h2');
  if (!heading) return;
  heading.setAttribute('tabindex', '-1');
  heading.focus();
}

function initNav() {
  $$('[data-nav]').forEach((element) => {
    element.addEventListener('click', () => {
      const target = element.getAttribute('data-nav');
      if (target === 'home' || target === 'welcome') {
        showView(target);
      } else if (VIEWS_NEEDING_PROFILE.includes(target)) {
        if (!state.profile) {
          toast('أنشئ ملفك الشخصي أولاً');
          showView('profile');
        } else {
          showView(target);
        }
      }
    });
  });
}

// Where Escape leads from each screen: one level up. The quiz is left as its
// exit button leaves it; the welcome screen has no level above it.
const ESCAPE_TARGETS = {
  profile: 'welcome', home: null, section: 'home', volunteer: 'home', compare: 'home',
  certificate: 'home', accessibility: 'home', suggestions: 'accessibility',
};

function goBackOneLevel(event) {
  if (event.key !== 'Escape' || event.defaultPrevented || !state) return;
  const dialog = $('#celebration');
  if (dialog && dialog.open) return;
  if (currentView === 'quiz') {
    if (quiz) backToSection();
    return;
  }
  const target = ESCAPE_TARGETS[currentView];
  if (target) showView(target);
}

// A contact number stored by an earlier update, or null.
function storedContactOverride() {
  // Without a signing key no update may set the number, so none stored is used;
  // with one, only a number stored under that very key.
  if (UPDATE_PUBLIC_KEY === '' || !storedUpdateIsOurs()) return null;
  try {
    const number = localStorage.getItem(UPDATE_WHATSAPP_KEY);
    return typeof number === 'string' && CONTACT_NUMBER_PATTERN.test(number) ? number : null;
  } catch {
    return null;
  }
}

// The start-up sequence, run once when the document is ready.
async function init() {
  // 1. The host's contact number, when there is a host.
  try {
    const config = await hostInvoke('get_config');
    if (config && typeof config.whatsapp_number === 'string' && config.whatsapp_number !== '') {
      whatsappNumber = config.whatsapp_number;
      whatsappUrl = config.whatsapp_url;
    }
  } catch {
    // no host: the configuration script's number stays
  }

  // 2. A number supplied by an update wins over the host's.
  const override = storedContactOverride();
  if (override) {
    whatsappNumber = override;
    whatsappUrl = whatsappLink(override);
  }

  // 3. Content; without it nothing else can work.
  try {
    await loadContent();
  } catch (err) {
    console.error(err);
    const loadError = $('#load-error');
    if (loadError) {
      loadError.textContent = LOAD_ERROR_PREFIX + errorMessage(err) + LOAD_ERROR_ADVICE;
      loadError.classList.remove('hidden');
    }
    showView('welcome');
    return;
  }

  // 4. Name the sections that could not be loaded.
  if (CONTENT.failedSections.length > 0) {
    toast('تعذّر تحميل قسم «' + CONTENT.failedSections.map((s) => s.name).join('»، «') + '» — بقية الأقسام تعمل');
  }

  // 5. Background update check; whatever it stores is used from the next start,
  // and the learner is told so.
  checkContentUpdate().then(announceStartupUpdate);

  // 6. to 8. State, badge and display settings.
  state = (await loadState()) || defaultState();
  updatePointsBadge();
  try {
    applySettings();
  } catch {
    // damaged settings never stop the start-up
  }

  // 9. Wire every screen once.
  initWelcome();
  initProfile();
  initSection();
  initVolunteer();
  initAccessibility();
  initCertificate();
  initNav();
  initCelebration();
  document.addEventListener('keydown', goBackOneLevel);

  // 10. Record the visit.
  if (state.profile) {
    recordVisit(state.profile.ageGroup);
    saveState(false);
  }

  // 11. and 12.
  checkCertificate();
  showView(state.profile ? 'home' : 'welcome');
}

if (typeof document !== 'undefined') document.addEventListener('DOMContentLoaded', init, { once: true });

/* ==== end start-up ==== */
