#!/usr/bin/env node
// Shows and checks what espeak-ng's Arabic voice says for the content's texts:
// every stage title and paragraph, quiz question, option and explanation. The
// text goes through the read-aloud helper's own preparation (the build tree's
// lumid-voice-text, the same code as lumid-speak's) and then espeak-ng, so what
// is checked is exactly what the learner hears. Needs Debian's espeak-ng and a
// build (cmake --build build --target lumid-voice-text).
//
// Usage: node tools/content/ipa.mjs [content-folder] [section-id [stage [paragraph]]] [--print | --words | --check]
//   --print  one line per spoken text: LOCATION<TAB>TEXT AS SENT TO THE VOICE<TAB>IPA
//   --words  (the default) the stage paragraphs word by word beside their phonemes
//   --check  per class, the words the voice misreads; exit 1 when a class is above 1 %
// The build folder is $LUMID_BUILD_DIR (as scripts/test sets it) or build/.

import { existsSync, readFileSync, statSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..');
const contentDir = path.join(root, 'src', 'content');

const ARABIC_LETTER = /[\u0621-\u064A\u0671]/;
const MARK = /[\u064B-\u0652\u0670]/;
const PUNCTUATION = /[«»،؛:.؟!()"\-–]/g;
const IPA_VOWELS = 'aeiouɑɐəɛɪʊ';
// The most words of a class the voice may misread, as a share of the class.
export const MAX_MISREAD = 0.01;

export function voiceTextProgram() {
  const build = process.env.LUMID_BUILD_DIR ?? 'build';
  return path.resolve(root, build, 'lumid-voice-text');
}

// Each text as the read-aloud helper sends it to espeak-ng (one per line).
export function voiceText(texts) {
  const program = voiceTextProgram();
  if (!existsSync(program)) {
    throw new Error(`${program} is missing: cmake --build build --target lumid-voice-text`);
  }
  const out = execFileSync(program, { input: texts.map((t) => t.replace(/\n/g, ' ')).join('\n') + '\n', encoding: 'utf8' });
  const lines = out.split('\n');
  return texts.map((_, i) => lines[i] ?? '');
}

// espeak-ng's phonemes for each line (an empty line has none). espeak-ng
// writes one line per clause: where a batch comes back with another count of
// lines, its halves are read apart, down to single lines whose clauses are joined.
export function ipaOf(lines) {
  const speak = (batch) => execFileSync('espeak-ng', ['-v', 'ar', '-q', '--ipa'], { input: batch.join('\n') + '\n', encoding: 'utf8' })
    .split('\n').map((line) => line.trim()).filter(Boolean);
  const read = (batch) => {
    if (batch.length === 0) return [];
    const out = speak(batch);
    if (out.length === batch.length) return out;
    if (batch.length === 1) return [out.join(' ')];
    const half = Math.ceil(batch.length / 2);
    return [...read(batch.slice(0, half)), ...read(batch.slice(half))];
  };
  const spoken = lines.map((line) => line.trim()).filter(Boolean);
  const ipa = read(spoken);
  let next = 0;
  return lines.map((line) => (line.trim() ? ipa[next++] : ''));
}

// True when espeak-ng's reading of a word lacks a vowel Arabic would have: two
// consonants at the start or the end of the word, or three in a row anywhere
// (a fully vowelled word has none of these; a bare word read without its vowels
// usually has). Stress, length and syllable marks are left out, a consonant
// written as two symbols (dʒ, tˤ) counts once, and a doubled consonant
// (espeak-ng writes a shadda after the article as "sss") counts as one.
export function dropsVowel(ipa) {
  const phonemes = ipa.replace(/dʒ/g, 'J').replace(/[ˈˌː.ˤ̪]/g, '').replace(/(.)\1+/gu, '$1');
  const consonant = `[^${IPA_VOWELS}\\s]`;
  return new RegExp(`(^|\\s)${consonant}{2}|${consonant}{2}($|\\s)|${consonant}{3}`, 'u').test(phonemes);
}

const plain = (ipa) => ipa.replace(/[ˈˌ.]/g, '');

// The classes of words the voice is checked on. `member` picks the words of a
// class from the page's text (the word and what precedes it in its text);
// `misread` judges espeak-ng's reading: `ipa` of the word alone, `pairIpa` of
// the word after the one before it, `beforeIpa` of that word alone.
const JOINING_START = /^ا[\u0650\u064F]?(?:ل[\u0621-\u064A\u0652]|[\u0621-\u064A][\u0651\u0652]|[\u0621-\u064A][\u064E-\u0650]\u0651)/;
export const CLASSES = {
  'dropped-vowel': {
    about: 'a word read with a vowel missing (stage paragraphs)',
    member: (w) => w.paragraph && ARABIC_LETTER.test(w.word),
    misread: (w) => dropsVowel(w.ipa),
  },
  'joining-alef': {
    about: 'a joining alef inside a clause read with a glottal stop',
    member: (w) => w.insideClause && JOINING_START.test(w.word),
    misread: (w) => {
      const tokens = plain(w.pairIpa).split(/\s+/).filter(Boolean);
      const before = plain(w.beforeIpa).split(/\s+/).filter(Boolean).length;
      return (tokens[before] ?? '').startsWith('ʔ');
    },
  },
  'wa-fa-alef': {
    about: 'و or ف before a joining alef read with a long a',
    member: (w) => /^[وف]\u064E/.test(w.word) && JOINING_START.test(w.word.slice(2)),
    misread: (w) => /^[wf]aː/.test(plain(w.ipa)),
  },
  'doubled-glide': {
    about: 'a doubled و or ي (shadda) read single',
    member: (w) => /[وي][\u064B-\u0650]?\u0651/.test(w.word),
    misread: (w) => {
      const ipa = plain(w.ipa);
      return /و[\u064B-\u0650]?\u0651/.test(w.word) ? !/(u|uː|w)w/.test(ipa) : !/(i|iː|j)j/.test(ipa);
    },
  },
  number: {
    about: 'a number the voice reads as an amount in a form it guesses (write it in words) rather than digit by digit',
    member: (w) => /^[0-9]+$/.test(w.word),
    misread: (w) => !w.spokenWithNext.startsWith(w.word.split('').join(' ')) || w.word.length < 3,
  },
};

// Every spoken text of a content folder, in order: LOCATION and TEXT.
export function spokenTexts(filter = [], dir = contentDir) {
  const index = JSON.parse(readFileSync(path.join(dir, 'sections.json'), 'utf8'));
  const found = [];
  for (const entry of index.sections) {
    if (filter[0] !== undefined && entry.id !== filter[0]) continue;
    const section = JSON.parse(readFileSync(path.join(dir, entry.file), 'utf8'));
    section.stages.forEach((stage, s) => {
      if (filter[1] !== undefined && s !== Number(filter[1])) return;
      if (filter[2] === undefined) found.push({ where: `${entry.id} stages[${s}].title`, text: stage.title });
      stage.paragraphs.forEach((text, p) => {
        if (filter[2] !== undefined && p !== Number(filter[2])) return;
        found.push({ where: `${entry.id} stages[${s}].paragraphs[${p}]`, text, paragraph: true });
      });
    });
    if (filter[1] !== undefined) continue;
    section.questions.forEach((question, q) => {
      const at = `${entry.id} questions[${q}]`;
      found.push({ where: `${at}.q`, text: question.q });
      question.options.forEach((text, o) => found.push({ where: `${at}.options[${o}]`, text }));
      found.push({ where: `${at}.explain`, text: question.explain });
    });
  }
  return found;
}

// The stage paragraphs only (as the page reads a stage aloud).
export const paragraphsOf = (filter = [], dir = contentDir) =>
  spokenTexts(filter, dir).filter((t) => t.paragraph);

// The Arabic words and numbers of a text, each with the text before it.
function wordsOf(text) {
  const words = [];
  const pattern = /[^\s«»،؛:.؟!()"\-–]+/g;
  let match;
  let previous = null;
  while ((match = pattern.exec(text)) !== null) {
    const word = match[0];
    if (!ARABIC_LETTER.test(word) && !/^[0-9]+$/.test(word)) continue;
    const between = previous ? text.slice(previous.end, match.index) : '';
    words.push({
      word,
      before: previous?.word ?? null,
      pair: previous ? text.slice(previous.start, match.index + word.length) : word,
      insideClause: previous !== null && /^\s+$/.test(between),
      withNext: text.slice(match.index),
    });
    if (words.length > 1) words.at(-2).withNext = text.slice(previous.start, match.index + word.length);
    previous = { word, start: match.index, end: match.index + word.length };
  }
  return words;
}

// Every word of the given texts with the voice's readings the classes need.
export function readTexts(texts) {
  const words = texts.flatMap((t) => wordsOf(t.text).map((w) => ({ ...w, where: t.where, paragraph: !!t.paragraph })));
  const spoken = voiceText(words.map((w) => w.word));
  const spokenWithNext = voiceText(words.map((w) => (/^[0-9]+$/.test(w.word) ? w.withNext : '')));
  const pairs = voiceText(words.map((w) => w.pair));
  const befores = voiceText(words.map((w) => w.before ?? ''));
  const strip = (line) => line.replace(PUNCTUATION, ' ').replace(/\s+/g, ' ').trim();
  const ipa = ipaOf(spoken.map(strip));
  const pairIpa = ipaOf(pairs.map(strip));
  const beforeIpa = ipaOf(befores.map(strip));
  return words.map((w, i) => ({
    ...w, spoken: spoken[i], spokenWithNext: spokenWithNext[i], ipa: ipa[i], pairIpa: pairIpa[i], beforeIpa: w.before ? beforeIpa[i] : '',
    bare: !MARK.test(w.word),
  }));
}

// Every word of a paragraph with espeak-ng's reading of it.
export function readWords(text) {
  return readTexts([{ where: '', text, paragraph: true }]).map((w) => ({ ...w, dropsVowel: dropsVowel(w.ipa) }));
}

// Per class: how many words belong to it and which of them are misread.
export function checkVoice(texts) {
  const words = readTexts(texts);
  const result = {};
  for (const [name, cls] of Object.entries(CLASSES)) {
    const members = words.filter(cls.member);
    const misread = members.filter(cls.misread);
    result[name] = { words: members.length, misread, share: members.length ? misread.length / members.length : 0 };
  }
  return result;
}

function printTexts(texts) {
  const sent = voiceText(texts.map((t) => t.text));
  const ipa = ipaOf(sent);
  texts.forEach((t, i) => console.log(`${t.where}\t${sent[i]}\t${ipa[i]}`));
}

function main(args) {
  const mode = args.find((a) => a.startsWith('--')) ?? '--words';
  let positional = args.filter((a) => !a.startsWith('--'));
  let dir = contentDir;
  if (positional[0] !== undefined && existsSync(positional[0]) && statSync(positional[0]).isDirectory()) {
    dir = path.resolve(positional[0]);
    positional = positional.slice(1);
  }
  const texts = spokenTexts(positional, dir);
  if (mode === '--print') return printTexts(texts);
  if (mode === '--check') {
    let failed = false;
    for (const [name, { words, misread, share }] of Object.entries(checkVoice(texts))) {
      for (const w of misread) console.log(`${name}\t${w.where}\t${w.pair}\t${name === 'joining-alef' ? w.pairIpa : w.ipa}`);
      const over = share > MAX_MISREAD;
      failed ||= over;
      console.log(`${over ? 'FAIL' : 'ok'} ${name}: ${misread.length} of ${words} misread (${(share * 100).toFixed(2)} %) — ${CLASSES[name].about}`);
    }
    if (failed) process.exitCode = 1;
    return;
  }
  if (mode !== '--words') throw new Error(`unknown option ${mode}`);
  const words = readTexts(texts.filter((t) => t.paragraph));
  let where = null;
  for (const w of words) {
    if (w.where !== where) console.log(`== ${(where = w.where)}`);
    console.log(`${w.bare ? '·' : ' '} ${w.word.padEnd(18)} ${w.ipa}`);
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main(process.argv.slice(2));
