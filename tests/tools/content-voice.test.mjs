// What espeak-ng's Arabic voice says for the content: the read-aloud helper's
// text preparation (the build's lumid-voice-text) followed by espeak-ng, checked
// per class of misreading by tools/content/ipa.mjs. Needs espeak-ng and a build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync, cpSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkVoice, dropsVowel, readWords, spokenTexts, voiceTextProgram } from '../../tools/content/ipa.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const ipaTool = path.join(root, 'tools', 'content', 'ipa.mjs');
const skip = spawnSync('espeak-ng', ['--version']).error ? 'espeak-ng is not installed (scripts/setup-debian)'
  : !existsSync(voiceTextProgram()) ? `${voiceTextProgram()} is not built` : false;

test('the dropped-vowel test tells a bare word from a vowelled one', { skip }, () => {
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

test('each class counts the misreadings it names, and the helper mends them', { skip }, () => {
  // [class, text, misread]: the first word of the class in the text.
  const cases = [
    ['joining-alef', 'ثُمَّ اِقْرَأْ الْكِتَابَ', 1],     // a kasra written on a joining alef: the voice says ʔi
    ['joining-alef', 'ثُمَّ اقْرَأْ فِي السَّنَةِ', 0],    // bare: sent as the wasla letter
    ['wa-fa-alef', 'وَاحْفَظْ فَاجْعَلْ وَالشَّمْسُ', 0],
    ['doubled-glide', 'وَأَوَّلُ الطَّيِّبَةُ أَمْرٌ طَبِيعِيٌّ يَوْمِيًّا', 0],
    ['number', 'الْإِسْعَافُ 123.', 0],                   // read digit by digit
    ['number', 'بَعْدَ 4 أَسَابِيعَ ثَمَنُهُ 140 جُنَيْهًا', 2],   // amounts in a form the voice guesses
  ];
  for (const [name, text, misread] of cases) {
    const result = checkVoice([{ where: 'case', text, paragraph: true }])[name];
    assert.ok(result.words > 0, `${name}: ${text} has no word of the class`);
    assert.equal(result.misread.length, misread, `${name}: ${text} → ${result.misread.map((w) => w.ipa).join(' | ')}`);
  }
});

test('--check passes on the shipped content and fails on a misread class', { skip }, () => {
  const shipped = spawnSync(process.execPath, [ipaTool, '--check'], { encoding: 'utf8' });
  assert.equal(shipped.status, 0, shipped.stdout + shipped.stderr);
  for (const name of ['dropped-vowel', 'joining-alef', 'wa-fa-alef', 'doubled-glide', 'number']) {
    assert.match(shipped.stdout, new RegExp(`^ok ${name}: 0 of [1-9][0-9]* misread`, 'm'));
  }

  // A copy of the content with one slip: a kasra on a joining alef inside a clause.
  const dir = mkdtempSync(path.join(tmpdir(), 'lumid-voice-'));
  try {
    cpSync(path.join(root, 'src', 'content'), dir, { recursive: true });
    const file = path.join(dir, 'section-career.json');
    const section = JSON.parse(readFileSync(file, 'utf8'));
    section.stages[0].title = 'ثُمَّ اِخْتَرْ ثُمَّ اِبْدَأْ ثُمَّ اِسْأَلْ ثُمَّ اِكْتُبْ ثُمَّ اِقْرَأْ';
    writeFileSync(file, JSON.stringify(section));
    const broken = spawnSync(process.execPath, [ipaTool, dir, '--check'], { encoding: 'utf8' });
    assert.equal(broken.status, 1, broken.stdout);
    assert.match(broken.stdout, /^FAIL joining-alef: 5 of \d+ misread/m);
    assert.match(broken.stdout, /^joining-alef\tcareer stages\[0\]\.title\tثُمَّ اِخْتَرْ\t/m);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('--print gives every spoken text as sent to the voice with its phonemes', { skip }, () => {
  const run = spawnSync(process.execPath, [ipaTool, '--print'], { encoding: 'utf8', maxBuffer: 1 << 24 });
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.trim().split('\n').map((line) => line.split('\t'));
  const texts = spokenTexts();
  // 21 titles, 54 paragraphs, 35 questions with 4 options and an explanation each.
  assert.equal(texts.length, 21 + 54 + 35 * 6);
  assert.deepEqual(lines.map((l) => l[0]), texts.map((t) => t.where));
  for (const fields of lines) assert.equal(fields.length, 3, fields.join(' | '));
  const byPlace = Object.fromEntries(lines.map(([where, sent, ipa]) => [where, { sent, ipa }]));
  // The page's text is the content's; only the voice's copy is prepared.
  const emergency = byPlace['health stages[2].paragraphs[0]'];
  assert.match(emergency.sent, /الْإِسْعَافُ 1 2 3،.* 1 2 2،.* 1 8 0\./);
  assert.match(emergency.ipa, /wˈaːħid ʔiθnˈaːn θalˈaːθa/);
  assert.match(texts.find((t) => t.where === 'health stages[2].paragraphs[0]').text, /الْإِسْعَافُ 123،/);
  assert.ok(lines.every(([, , ipa]) => ipa.length > 0));
});
