// What learners would meet: the rules of the page and of docs/CONTENT.md that
// the loader does not enforce (it shows an empty tile, the default colour, a
// dead button or a 1,500-character paragraph rather than refusing), and
// precise messages for the defects it does refuse. Each defect is
// { at, text }: `at` the field it lies in (`questions[3].correct`), `text`
// what is wrong there and how to mend it, written to follow `at`.
//
// Where the page decides (icon key, tile colour, option letters, list
// ceilings), its own functions and constants decide here too (`page`, from
// page-rules.mjs); the icon keys come from the page's own sprite.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { PLATFORM_LINK_HOSTS } from './link-hosts.mjs';
import { SRC_DIR } from './page-rules.mjs';

// Paragraph length, counted without marks (harakat, shadda, sukun...): vowelling
// a paragraph for young readers and for the voice does not make it longer.
export const PARAGRAPH_LENGTH = { min: 77, max: 191 };
// The volunteer box keeps this many characters of an initiative.
const VOLUNTEER_MAX_LENGTH = 500;
// The host's own limits on an address it opens (host/commands/url_policy.cpp).
const URL_MAX_BYTES = 2048;
const URL_REFUSED_CHARS = /[\u0000-\u001F\u007F-\u009F "$&'();<>\\^`|]/;
// The white symbol on a tile needs this contrast (WCAG's for graphics).
const TILE_MIN_CONTRAST = 3;

export const FIELDS = {
  index: ['appName', 'appTitle', 'sections'],
  entry: ['id', 'file', 'name', 'short', 'icon', 'color'],
  section: ['id', 'name', 'icon', 'color', 'stages', 'questions', 'platforms', 'volunteer'],
  stage: ['title', 'paragraphs', 'minutes'],
  question: ['q', 'options', 'correct', 'explain'],
  platform: ['name', 'note', 'url'],
};

// The icon keys of the page's sprite: every <symbol id="i-KEY"> of index.html.
export function spriteIconKeys(srcDir = SRC_DIR) {
  const html = readFileSync(path.join(srcDir, 'index.html'), 'utf8');
  return Array.from(html.matchAll(/<symbol\s+id="i-([a-z-]+)"/g), (m) => m[1]);
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const show = (v) => (v === undefined ? 'missing' : JSON.stringify(v));
const lettersOnly = (text) => text.replace(/\p{M}/gu, '');

// Edit distance, for "did you mean" on misspelt field names.
function distance(a, b) {
  const row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    let diagonal = row[0];
    row[0] = i;
    for (let j = 1; j <= b.length; j++) {
      const above = row[j];
      row[j] = Math.min(row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] === b[j - 1] ? 0 : 1));
      diagonal = above;
    }
  }
  return row[b.length];
}

// Relative luminance of #rgb / #rrggbb, and its contrast with white.
function contrastWithWhite(hex) {
  const digits = hex.length === 4 ? hex.slice(1).replace(/./g, (d) => d + d) : hex.slice(1);
  const channel = (i) => {
    const c = parseInt(digits.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = 0.2126 * channel(0) + 0.7152 * channel(2) + 0.0722 * channel(4);
  return 1.05 / (luminance + 0.05);
}

export function learnerRules(page, { iconKeys = spriteIconKeys(), linkHosts = PLATFORM_LINK_HOSTS } = {}) {
  const { sectionIconKey, sectionTileColour, contentLimits, optionLetters } = page;

  // Fields that are not known: a misspelt one is named with the field meant
  // (and that field is then not reported as missing as well).
  function fields(add, at, value, known, required = []) {
    const unknown = Object.keys(value).filter((k) => !known.includes(k));
    const meant = new Set();
    for (const key of unknown) {
      const guess = known.find((k) => !Object.hasOwn(value, k) && distance(k, key) <= 2);
      const where = at ? `${at}.${key}` : key;
      if (guess) {
        meant.add(guess);
        add(where, `is not a field: write "${guess}"`);
      } else {
        add(where, `is not a field (known here: ${known.join(', ')})`);
      }
    }
    for (const key of required) {
      if (!Object.hasOwn(value, key) && !meant.has(key)) add(at ? `${at}.${key}` : key, 'is missing');
    }
    return meant;
  }

  // A text the learner reads: present, not empty, plain, Western digits.
  function text(add, at, value, { missingSaid = false } = {}) {
    if (value === undefined) {
      if (!missingSaid) add(at, 'is missing');
      return false;
    }
    if (typeof value !== 'string') return add(at, `= ${show(value)}: must be a text in quotes`), false;
    if (value.trim() === '') return add(at, 'is empty: write the text or remove the element'), false;
    if (value.includes('\uFEFF')) add(at, 'holds a byte-order mark (U+FEFF): remove the invisible character');
    const eastern = value.match(/[\u0660-\u0669\u06F0-\u06F9]+/);
    if (eastern) {
      // In both blocks a digit's value is the last hexadecimal digit of its code.
      const western = eastern[0].replace(/[\u0660-\u0669\u06F0-\u06F9]/g, (d) => String(d.charCodeAt(0) & 0xF));
      add(at, `writes "${eastern[0]}" with Eastern digits: write "${western}" (Western digits, as the whole interface)`);
    }
    const markup = value.match(/<\/?[A-Za-z][^<>]*>|&(?:#\d+|#x[0-9A-Fa-f]+|[A-Za-z]+);/);
    if (markup) add(at, `holds markup ${JSON.stringify(markup[0])}, which learners would see as it is: texts are plain`);
    if (/[\r\n]/.test(value)) add(at, 'holds a line break, which shows as a space: one paragraph per element');
    return true;
  }

  // A list: present (unless optional), a list, within the page's ceiling.
  function list(add, at, value, { min = 0, limit, noun, optional = false, missingSaid = false }) {
    if (value === undefined) {
      if (!optional && !missingSaid) add(at, min > 0 ? `is missing: needs at least ${min} ${noun}` : 'is missing');
      return false;
    }
    if (!Array.isArray(value)) return add(at, `= ${show(value)}: must be a list [ … ]`), false;
    const counted = `${value.length} ${value.length === 1 ? noun.replace(/s$/, '') : noun}`;
    if (value.length < min) add(at, `has ${counted}, needs at least ${min}`);
    if (limit !== undefined && value.length > limit) add(at, `has ${counted}, at most ${limit}`);
    return true;
  }

  function entry(add, value, at) {
    if (!isObject(value)) return add(at, `= ${show(value)}: must be an object { "id": …, "file": … }`);
    const meant = fields(add, at, value, FIELDS.entry, ['id', 'file']);
    if (typeof value.id === 'string' && !/^[a-z-]+$/.test(value.id)) {
      const fixed = value.id.toLowerCase().replace(/[^a-z-]/g, '');
      add(`${at}.id`, `= ${show(value.id)}: an id is lower-case letters a–z and "-" only${fixed ? ` (e.g. "${fixed}")` : ''}; the loader drops this entry`);
    } else if (value.id !== undefined && typeof value.id !== 'string') {
      add(`${at}.id`, `= ${show(value.id)}: must be a text such as "money"`);
    }
    if (typeof value.file === 'string' && !/^section-[a-z]+\.json$/.test(value.file)) {
      const stem = value.file.replace(/^section-/, '').replace(/\.json$/, '').toLowerCase().replace(/[^a-z]/g, '');
      let why = 'after "section-" only lower-case letters a–z, then ".json"';
      if (!value.file.startsWith('section-')) why = 'must start with "section-"';
      else if (!value.file.endsWith('.json')) why = 'must end with ".json"';
      else if (/[/\\]/.test(value.file)) why = 'names a folder: the file lies beside sections.json';
      else if (/-/.test(value.file.slice('section-'.length))) why = 'has a hyphen after "section-"; a hyphenated id needs a file name without it';
      else if (/\d/.test(value.file)) why = 'has a digit; only lower-case letters a–z after "section-"';
      add(`${at}.file`, `= ${show(value.file)}: ${why}${stem ? ` (e.g. "section-${stem}.json")` : ''}; the loader drops this entry`);
    } else if (value.file !== undefined && typeof value.file !== 'string') {
      add(`${at}.file`, `= ${show(value.file)}: must be a text such as "section-money.json"`);
    }
    text(add, `${at}.name`, value.name, { missingSaid: meant.has('name') });
    text(add, `${at}.short`, value.short, { missingSaid: meant.has('short') });
    const keys = iconKeys.join(', ');
    if (value.icon === undefined) {
      if (!meant.has('icon')) add(`${at}.icon`, `is missing: the card would show "book"; use one of ${keys}`);
    } else if (sectionIconKey(value) !== value.icon) {
      const lower = typeof value.icon === 'string' ? value.icon.toLowerCase().replace(/^i-/, '') : '';
      const hint = iconKeys.includes(lower) ? `write "${lower}"` : `use one of ${keys}`;
      add(`${at}.icon`, `= ${show(value.icon)}: not an icon key, the card would show "book"; ${hint}`);
    } else if (!iconKeys.includes(value.icon)) {
      const bare = value.icon.replace(/^i-/, '');
      const hint = iconKeys.includes(bare) ? `write "${bare}", without "i-"` : `use one of ${keys}`;
      add(`${at}.icon`, `= ${show(value.icon)}: the page has no symbol "i-${value.icon}", the tile would be empty; ${hint}`);
    }
    if (value.color === undefined) {
      if (!meant.has('color')) add(`${at}.color`, 'is missing: the tile would keep the default green; write "#rrggbb", e.g. "#145C43"');
    } else if (sectionTileColour(value) === null) {
      add(`${at}.color`, `= ${show(value.color)}: the tile takes only "#rgb" or "#rrggbb" (e.g. "#145C43") and would keep the default green`);
    } else {
      const contrast = contrastWithWhite(value.color);
      if (contrast < TILE_MIN_CONTRAST) {
        add(`${at}.color`, `= ${show(value.color)}: too light for the white symbol drawn on it (contrast ${contrast.toFixed(1)}:1, needs ${TILE_MIN_CONTRAST}:1); choose a darker colour`);
      }
    }
  }

  // The sections index: its fields and every entry.
  function checkIndex(index) {
    const defects = [];
    const add = (at, msg) => defects.push({ at, text: msg });
    if (!isObject(index)) {
      add('', `is ${show(index).slice(0, 40)}: must be an object { "sections": [ … ] }`);
      return defects;
    }
    fields(add, '', index, FIELDS.index, ['sections']);
    if (list(add, 'sections', index.sections, { min: 1, limit: contentLimits.sections, noun: 'sections', missingSaid: true })) {
      index.sections.forEach((e, i) => entry(add, e, `sections[${i}]`));
    }
    return defects;
  }

  function paragraph(add, at, value) {
    if (!text(add, at, value)) return;
    const length = lettersOnly(value).length;
    if (length < PARAGRAPH_LENGTH.min || length > PARAGRAPH_LENGTH.max) {
      const mend = length > PARAGRAPH_LENGTH.max ? 'split it into paragraphs' : 'say more, or join it with the next';
      add(at, `is ${length} characters long without marks, must be ${PARAGRAPH_LENGTH.min} to ${PARAGRAPH_LENGTH.max}: ${mend}`);
    }
  }

  function stage(add, value, at) {
    if (!isObject(value)) return add(at, `= ${show(value)}: must be an object { "title", "paragraphs", "minutes" }`);
    const meant = fields(add, at, value, FIELDS.stage, []);
    text(add, `${at}.title`, value.title, { missingSaid: meant.has('title') });
    if (list(add, `${at}.paragraphs`, value.paragraphs, { min: 1, limit: contentLimits.paragraphs, noun: 'paragraphs', missingSaid: meant.has('paragraphs') })) {
      value.paragraphs.forEach((p, i) => paragraph(add, `${at}.paragraphs[${i}]`, p));
    }
    if (value.minutes !== undefined && !(typeof value.minutes === 'number' && value.minutes > 0)) {
      add(`${at}.minutes`, `= ${show(value.minutes)}: must be a number above 0 without quotes; the page would show 4`);
    }
  }

  function question(add, value, at) {
    if (!isObject(value)) return add(at, `= ${show(value)}: must be an object { "q", "options", "correct", "explain" }`);
    fields(add, at, value, FIELDS.question, ['q', 'options', 'correct', 'explain']);
    text(add, `${at}.q`, value.q, { missingSaid: true });
    text(add, `${at}.explain`, value.explain, { missingSaid: true });
    const options = value.options;
    if (list(add, `${at}.options`, options, { min: 2, limit: contentLimits.options, noun: 'options', missingSaid: true })) {
      options.forEach((o, i) => text(add, `${at}.options[${i}]`, o));
      const seen = new Map();
      options.forEach((o, i) => {
        if (typeof o !== 'string' || o.trim() === '') return;
        if (seen.has(o.trim())) add(`${at}.options[${i}]`, `reads the same as options[${seen.get(o.trim())}]: learners could not tell them apart`);
        else seen.set(o.trim(), i);
      });
    }
    const count = Array.isArray(options) ? options.length : 0;
    // With fewer than two options the options' own defect says it all.
    if (value.correct === undefined || count < 2) return;
    const range = `must be 0 to ${count - 1}`;
    const letter = (i) => optionLetters[i] ?? String(i + 1);
    if (typeof value.correct !== 'number' || !Number.isInteger(value.correct)) {
      add(`${at}.correct`, `= ${show(value.correct)}, ${range} (a whole number without quotes)`);
    } else if (value.correct < 0 || value.correct >= count) {
      const oneBased = value.correct === count
        ? ` (counting from 0: the first option «${letter(0)}» is 0, the last «${letter(count - 1)}» is ${count - 1})` : '';
      add(`${at}.correct`, `= ${value.correct}, ${range}${oneBased}`);
    }
  }

  function platform(add, value, at) {
    if (!isObject(value)) return add(at, `= ${show(value)}: must be an object { "name", "note", "url" }`);
    const meant = fields(add, at, value, FIELDS.platform, ['url']);
    text(add, `${at}.name`, value.name, { missingSaid: meant.has('name') });
    text(add, `${at}.note`, value.note, { missingSaid: meant.has('note') });
    if (typeof value.url !== 'string') {
      if (value.url !== undefined) add(`${at}.url`, `= ${show(value.url)}: must be an address in quotes`);
      return;
    }
    const dead = 'the «فتح» button would do nothing';
    let url = null;
    try {
      url = new URL(value.url);
    } catch {
      // said below
    }
    if (!url || !value.url.startsWith('https://')) {
      add(`${at}.url`, `= ${show(value.url)}: must be an https:// address; ${dead}`);
    } else if (!linkHosts.includes(url.hostname) || url.port || url.username || url.password) {
      add(`${at}.url`, `= ${show(value.url)}: the host ${url.host} is not on the allowed hosts (${linkHosts.join(', ')}, from src/config.js); ${dead}`);
    } else if (URL_REFUSED_CHARS.test(value.url) || Buffer.byteLength(value.url) > URL_MAX_BYTES) {
      add(`${at}.url`, `= ${show(value.url)}: holds a space or one of " $ & ' ( ) ; < > \\ ^ \` | (or is over ${URL_MAX_BYTES} bytes), which the program refuses; ${dead}`);
    }
  }

  // A parsed section file.
  function checkSection(data) {
    const defects = [];
    const add = (at, msg) => defects.push({ at, text: msg });
    if (!isObject(data)) {
      add('', `is ${Array.isArray(data) ? 'a list' : show(data).slice(0, 40)}: a section file is one object { "stages": [ … ], "questions": [ … ] }`);
      return defects;
    }
    const meant = fields(add, '', data, FIELDS.section, []);
    if (list(add, 'stages', data.stages, { min: 1, limit: contentLimits.stages, noun: 'stages', missingSaid: meant.has('stages') })) {
      data.stages.forEach((s, i) => stage(add, s, `stages[${i}]`));
    }
    if (data.questions === undefined && !meant.has('questions')) {
      add('questions', 'is missing: write "questions": [] for a section without a quiz');
    } else if (list(add, 'questions', data.questions, { limit: contentLimits.questions, noun: 'questions', missingSaid: true })) {
      data.questions.forEach((q, i) => question(add, q, `questions[${i}]`));
    }
    if (list(add, 'platforms', data.platforms, { limit: contentLimits.platforms, noun: 'platform links', optional: true })) {
      data.platforms.forEach((p, i) => platform(add, p, `platforms[${i}]`));
    }
    if (list(add, 'volunteer', data.volunteer, { limit: contentLimits.volunteer, noun: 'suggestions', optional: true })) {
      data.volunteer.forEach((v, i) => {
        if (text(add, `volunteer[${i}]`, v) && v.length > VOLUNTEER_MAX_LENGTH) {
          add(`volunteer[${i}]`, `is ${v.length} characters long: the volunteer box keeps ${VOLUNTEER_MAX_LENGTH}`);
        }
      });
    }
    return defects;
  }

  return { checkIndex, checkSection };
}
