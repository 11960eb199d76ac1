#!/usr/bin/env node
// Checks the shipped content package in src/content/ against the rules the
// application and the host rely on: file layout and encoding, the fixed shape
// of every section (stages, paragraphs, minutes, questions, options, links,
// volunteer ideas), paragraph lengths (without marks), the platform links'
// hosts, and the writing rules (Western digits, Arabic punctuation, marks in
// canonical order).
// Prints every problem found and exits with status 1 if there was any.
//
// Usage: node tools/content/check.mjs [content-folder]

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { canonicalJson } from './canonical.mjs';
import { PLATFORM_LINK_HOSTS } from '../content-tool/link-hosts.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const contentDir = process.argv[2] ?? path.join(here, '..', '..', 'src', 'content');

// Per section, in index order: paragraphs per stage, minutes of each stage,
// number of platform links and of volunteer suggestions.
const SHAPE = {
  reading: { paragraphs: 4, minutes: [4, 4, 5], platforms: 0, volunteer: 4 },
  money: { paragraphs: 4, minutes: [4, 4, 5], platforms: 0, volunteer: 4 },
  health: { paragraphs: 2, minutes: [4, 4, 4], platforms: 0, volunteer: 3 },
  communication: { paragraphs: 2, minutes: [4, 4, 4], platforms: 0, volunteer: 3 },
  creativity: { paragraphs: 2, minutes: [4, 4, 4], platforms: 0, volunteer: 3 },
  environment: { paragraphs: 2, minutes: [4, 4, 4], platforms: 0, volunteer: 3 },
  career: { paragraphs: 2, minutes: [4, 4, 5], platforms: 4, volunteer: 3 },
};
const QUESTIONS_PER_SECTION = 5;
const OPTIONS_PER_QUESTION = 4;
const TOTALS = { stages: 21, questions: 35, platforms: 4, volunteer: 23 };
// Length of a paragraph counted without its marks (harakat, tanween, shadda,
// sukun and other combining marks): vowelling a paragraph for young readers
// and for the voice does not make it longer.
const PARAGRAPH_LENGTH = { min: 77, max: 191 };
const withoutMarks = (text) => text.replace(/\p{Mn}/gu, '');
// The platform hosts of the one list (src/config.js, also the host's link
// allow-list), in their www form: the shipped content writes them so.
const PLATFORM_HOSTS = PLATFORM_LINK_HOSTS.filter((host) => host.startsWith('www.'));

const INDEX_KEYS = ['appName', 'appTitle', 'sections'];
const ENTRY_KEYS = ['color', 'file', 'icon', 'id', 'name', 'short'];
const SECTION_KEYS = ['color', 'icon', 'id', 'name', 'platforms', 'questions', 'stages', 'volunteer'];
const STAGE_KEYS = ['minutes', 'paragraphs', 'title'];
const QUESTION_KEYS = ['correct', 'explain', 'options', 'q'];
const PLATFORM_KEYS = ['name', 'note', 'url'];

const problems = [];
const fail = (where, message) => problems.push(`${where}: ${message}`);

function readPackageFile(name) {
  const where = name;
  let bytes;
  try {
    bytes = readFileSync(path.join(contentDir, name));
  } catch (err) {
    fail(where, `cannot read (${err.code})`);
    return null;
  }
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) fail(where, 'starts with a byte-order mark');
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    fail(where, 'is not valid UTF-8');
    return null;
  }
  let value;
  try {
    value = JSON.parse(text);
  } catch (err) {
    fail(where, `is not JSON (${err.message})`);
    return null;
  }
  if (text !== canonicalJson(value)) {
    fail(where, 'is not one compact line with sorted keys and one closing newline (run build.mjs)');
  }
  return value;
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v) => typeof v === 'string' && v.trim() === v && v.length > 0 && !/[\r\n]/.test(v);

function checkKeys(where, value, allowed, required = allowed) {
  if (!isObject(value)) return fail(where, 'is not an object'), false;
  for (const key of Object.keys(value)) if (!allowed.includes(key)) fail(where, `unexpected field "${key}"`);
  for (const key of required) if (!(key in value)) fail(where, `missing field "${key}"`);
  return true;
}

function checkTexts(where, list, count, label) {
  if (!Array.isArray(list)) return fail(where, `${label} is not a list`);
  if (list.length !== count) fail(where, `${list.length} ${label}, expected ${count}`);
  list.forEach((text, i) => { if (!isText(text)) fail(`${where} ${label}[${i}]`, 'is not a trimmed one-line text'); });
}

// Writing rules for every text of a file except addresses: Western digits only,
// Arabic punctuation rather than the Latin comma, semicolon and question mark,
// and marks in Unicode's canonical order (NFC: a vowel before the shadda on the
// same letter), so the same word is always the same string.
function checkWriting(where, value, key = '') {
  if (typeof value === 'string') {
    if (/[\u0660-\u0669\u06F0-\u06F9]/.test(value)) fail(where, `Arabic-Indic digit in "${value}"`);
    if (value !== value.normalize('NFC')) fail(where, `marks not in canonical (NFC) order in "${value}"`);
    if (key !== 'url' && /[,;?]/.test(value)) fail(where, `Latin punctuation in "${value}"`);
  } else if (Array.isArray(value)) {
    value.forEach((item, i) => checkWriting(`${where}[${i}]`, item, key));
  } else if (isObject(value)) {
    for (const [k, item] of Object.entries(value)) checkWriting(`${where}.${k}`, item, k);
  }
}

function checkPlatform(where, platform) {
  if (!checkKeys(where, platform, PLATFORM_KEYS)) return;
  if (!isText(platform.name)) fail(where, 'name is not a text');
  if (!isText(platform.note)) fail(where, 'note is not a text');
  let url;
  try {
    url = new URL(platform.url);
  } catch {
    return fail(where, `url "${platform.url}" is not an address`);
  }
  if (url.href !== platform.url || url.protocol !== 'https:' || url.pathname !== '/' || url.port || url.search || url.hash) {
    fail(where, `url "${platform.url}" is not a plain https home-page address`);
  }
  if (!PLATFORM_HOSTS.includes(url.hostname)) fail(where, `host "${url.hostname}" is not on the allow-list`);
}

function checkStage(where, stage, shape, minutes, lengths) {
  if (!checkKeys(where, stage, STAGE_KEYS)) return;
  if (!isText(stage.title)) fail(where, 'title is not a text');
  if (stage.minutes !== minutes) fail(where, `minutes ${stage.minutes}, expected ${minutes}`);
  checkTexts(where, stage.paragraphs, shape.paragraphs, 'paragraphs');
  for (const [i, paragraph] of (Array.isArray(stage.paragraphs) ? stage.paragraphs : []).entries()) {
    if (typeof paragraph !== 'string') continue;
    const length = withoutMarks(paragraph).length;
    lengths.push(length);
    if (length < PARAGRAPH_LENGTH.min || length > PARAGRAPH_LENGTH.max) {
      fail(`${where} paragraphs[${i}]`, `length ${length} outside ${PARAGRAPH_LENGTH.min}..${PARAGRAPH_LENGTH.max}`);
    }
  }
}

function checkQuestion(where, question) {
  if (!checkKeys(where, question, QUESTION_KEYS)) return;
  if (!isText(question.q)) fail(where, 'q is not a text');
  if (!isText(question.explain)) fail(where, 'explain is not a text');
  checkTexts(where, question.options, OPTIONS_PER_QUESTION, 'options');
  if (Array.isArray(question.options) && new Set(question.options).size !== question.options.length) {
    fail(where, 'two options are the same');
  }
  const count = Array.isArray(question.options) ? question.options.length : 0;
  if (!Number.isInteger(question.correct) || question.correct < 0 || question.correct >= count) {
    fail(where, `correct ${question.correct} is not a position among the options`);
  }
}

function checkSection(entry, totals, lengths) {
  const where = entry.file;
  const shape = SHAPE[entry.id];
  const section = readPackageFile(entry.file);
  if (section === null || !checkKeys(where, section, SECTION_KEYS, SECTION_KEYS.filter((k) => k !== 'platforms'))) return;
  for (const key of ['id', 'name', 'icon', 'color']) {
    if (section[key] !== entry[key]) fail(where, `${key} "${section[key]}" differs from the index's "${entry[key]}"`);
  }
  checkWriting(where, section);

  const stages = Array.isArray(section.stages) ? section.stages : [];
  if (stages.length !== shape.minutes.length) fail(where, `${stages.length} stages, expected ${shape.minutes.length}`);
  stages.forEach((stage, i) => checkStage(`${where} stages[${i}]`, stage, shape, shape.minutes[i], lengths));
  if (new Set(stages.map((s) => s?.title)).size !== stages.length) fail(where, 'two stages have the same title');

  const questions = Array.isArray(section.questions) ? section.questions : [];
  if (questions.length !== QUESTIONS_PER_SECTION) fail(where, `${questions.length} questions, expected ${QUESTIONS_PER_SECTION}`);
  questions.forEach((question, i) => checkQuestion(`${where} questions[${i}]`, question));

  const platforms = section.platforms ?? [];
  if (!Array.isArray(platforms)) fail(where, 'platforms is not a list');
  else {
    if (platforms.length !== shape.platforms) fail(where, `${platforms.length} platforms, expected ${shape.platforms}`);
    platforms.forEach((platform, i) => checkPlatform(`${where} platforms[${i}]`, platform));
  }
  if (shape.platforms === 0 && 'platforms' in section) fail(where, 'carries a platforms field it should not have');

  checkTexts(where, section.volunteer, shape.volunteer, 'volunteer');

  totals.stages += stages.length;
  totals.questions += questions.length;
  totals.platforms += Array.isArray(platforms) ? platforms.length : 0;
  totals.volunteer += Array.isArray(section.volunteer) ? section.volunteer.length : 0;
}

function checkIndex(index) {
  const where = 'sections.json';
  if (!checkKeys(where, index, INDEX_KEYS)) return [];
  if (!isText(index.appName) || !isText(index.appTitle)) fail(where, 'appName or appTitle is not a text');
  checkWriting(where, index);
  const entries = Array.isArray(index.sections) ? index.sections : [];
  const ids = entries.map((e) => e?.id);
  if (JSON.stringify(ids) !== JSON.stringify(Object.keys(SHAPE))) {
    fail(where, `section ids ${JSON.stringify(ids)}, expected ${JSON.stringify(Object.keys(SHAPE))}`);
  }
  return entries.filter((entry, i) => {
    const at = `${where} sections[${i}]`;
    if (!checkKeys(at, entry, ENTRY_KEYS)) return false;
    if (!/^[a-z-]+$/.test(entry.id)) fail(at, `id "${entry.id}" is not lower-case letters and hyphens`);
    if (!/^section-[a-z]+\.json$/.test(entry.file)) fail(at, `file "${entry.file}" is not section-<letters>.json`);
    if (!/^[a-z-]+$/.test(entry.icon)) fail(at, `icon "${entry.icon}" is not an icon key`);
    if (!/^#[0-9A-F]{6}$/.test(entry.color)) fail(at, `color "${entry.color}" is not #RRGGBB in upper case`);
    if (!isText(entry.name) || !isText(entry.short)) fail(at, 'name or short is not a text');
    return entry.id in SHAPE && /^section-[a-z]+\.json$/.test(entry.file);
  });
}

const totals = { stages: 0, questions: 0, platforms: 0, volunteer: 0 };
const lengths = [];
const index = readPackageFile('sections.json');
for (const entry of index === null ? [] : checkIndex(index)) checkSection(entry, totals, lengths);
for (const [key, expected] of Object.entries(TOTALS)) {
  if (totals[key] !== expected) fail('package', `${totals[key]} ${key} in all, expected ${expected}`);
}

if (problems.length > 0) {
  for (const problem of problems) console.error(problem);
  console.error(`${problems.length} problem(s) in ${contentDir}`);
  process.exit(1);
}
console.log(`content OK: ${totals.stages} stages, ${totals.questions} questions, ` +
  `${totals.platforms} platforms, ${totals.volunteer} volunteer suggestions; ` +
  `${lengths.length} paragraphs of ${Math.min(...lengths)} to ${Math.max(...lengths)} characters without marks`);
