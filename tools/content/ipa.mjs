#!/usr/bin/env node
// Shows how espeak-ng's Arabic voice will read the stage paragraphs: every word
// beside the phonemes espeak-ng gives it (its --ipa output), so a writer can see
// words whose vowels the voice drops or guesses wrong and add the marks they
// need. Words are given in reading order, the shadda moved before its vowel as
// the read-aloud helper does (espeak-ng 1.51 reads it right only in that order).
// Needs Debian's espeak-ng.
//
// Usage: node tools/content/ipa.mjs [section-id [stage [paragraph]]] [--bare | --check]
//   --bare   list only the words that carry no mark at all
//   --check  list only the words read with a dropped vowel; exit 1 if there is one

import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const contentDir = path.join(here, '..', '..', 'src', 'content');

const ARABIC_LETTER = /[\u0621-\u064A]/;
const MARK = /[\u064B-\u0652\u0670]/;
// A vowel or tanween followed by a shadda on the same letter (Unicode's order).
const VOWEL_BEFORE_SHADDA = /([\u064B-\u0650\u0652])\u0651/g;
const PUNCTUATION = /[«»،؛:.؟!()"]/g;
const IPA_VOWELS = 'aeiouɑɐəɛɪʊ';

export const shaddaFirst = (text) => text.replace(VOWEL_BEFORE_SHADDA, '\u0651$1');

// One IPA line per word: espeak-ng reads each input line as its own clause.
function ipaOf(words) {
  const output = execFileSync('espeak-ng', ['-v', 'ar', '-q', '--ipa'], {
    input: words.map(shaddaFirst).join('\n') + '\n',
    encoding: 'utf8',
  });
  const lines = output.split('\n').map((line) => line.trim()).filter(Boolean);
  if (lines.length === words.length) return lines;
  return words.map((word) => ipaOf([word])[0] ?? '');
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

export function paragraphsOf(filter = [], dir = contentDir) {
  const index = JSON.parse(readFileSync(path.join(dir, 'sections.json'), 'utf8'));
  const found = [];
  for (const entry of index.sections) {
    if (filter[0] !== undefined && entry.id !== filter[0]) continue;
    const section = JSON.parse(readFileSync(path.join(dir, entry.file), 'utf8'));
    section.stages.forEach((stage, s) => {
      if (filter[1] !== undefined && s !== Number(filter[1])) return;
      stage.paragraphs.forEach((text, p) => {
        if (filter[2] !== undefined && p !== Number(filter[2])) return;
        found.push({ where: `${entry.id} [${s}][${p}]`, text });
      });
    });
  }
  return found;
}

// Every Arabic word of a paragraph with espeak-ng's reading of it.
export function readWords(text) {
  const words = text.replace(PUNCTUATION, ' ').split(/\s+/).filter((w) => ARABIC_LETTER.test(w));
  const ipa = ipaOf(words);
  return words.map((word, i) => ({ word, ipa: ipa[i], bare: !MARK.test(word), dropsVowel: dropsVowel(ipa[i]) }));
}

function main(args) {
  const mode = args.find((a) => a.startsWith('--'));
  const counts = { words: 0, bare: 0, dropped: 0 };
  for (const { where, text } of paragraphsOf(args.filter((a) => !a.startsWith('--')))) {
    const shown = readWords(text).filter((w) => {
      counts.words += 1;
      counts.bare += w.bare ? 1 : 0;
      counts.dropped += w.dropsVowel ? 1 : 0;
      return mode === '--bare' ? w.bare : mode === '--check' ? w.dropsVowel : true;
    });
    if (shown.length === 0 && mode) continue;
    console.log(`== ${where}`);
    for (const w of shown) console.log(`${w.bare ? '·' : ' '} ${w.word.padEnd(18)} ${w.ipa}`);
  }
  console.log(`${counts.words} words, ${counts.bare} without any mark, ${counts.dropped} read with a dropped vowel`);
  if (mode === '--check' && counts.dropped > 0) process.exitCode = 1;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main(process.argv.slice(2));
