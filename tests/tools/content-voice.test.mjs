// The shipped stage paragraphs as espeak-ng's Arabic voice reads them: every
// word keeps its vowels (tools/content/ipa.mjs --check). Needs espeak-ng.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { dropsVowel, paragraphsOf, readWords } from '../../tools/content/ipa.mjs';

const noVoice = spawnSync('espeak-ng', ['--version']).error ? 'espeak-ng is not installed (scripts/setup-debian)' : false;

test('the dropped-vowel test tells a bare word from a vowelled one', { skip: noVoice }, () => {
  // [word, dropped]
  const cases = [
    ['تحافظ', true], ['تُحَافِظَ', false],
    ['نزلت', true], ['نَزَلَتْ', false],
    ['يجمع', true], ['يَجْمَعُ', false],
    // The article before a sun letter: espeak-ng writes the doubled letter three times.
    ['الشَّمْسُ', false], ['السَّنَةِ', false],
  ];
  const read = readWords(cases.map(([word]) => word).join(' '));
  assert.deepEqual(read.map((w) => [w.word, w.dropsVowel]), cases);
  // A geminate written three times is one consonant; a final pair is a lost case vowel.
  assert.equal(dropsVowel('ʔasssˈanatˌi'), false);
  assert.equal(dropsVowel('ʔalħˈaːdʒt'), true);
});

test('every word of every shipped stage paragraph is read with its vowels', { skip: noVoice }, () => {
  const paragraphs = paragraphsOf();
  assert.equal(paragraphs.length, 54);
  const dropped = paragraphs.flatMap(({ where, text }) =>
    readWords(text).filter((w) => w.dropsVowel).map((w) => `${where} ${w.word} → ${w.ipa}`));
  assert.deepEqual(dropped, []);
});
