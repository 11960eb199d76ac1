// `lumid-content validate` on the mistakes a maintainer makes that the
// program would pass on to learners (an empty tile, the default colour, a
// card without a title, a dead «فتح» button, a wall of text, Eastern digits,
// markup shown as it is, a wrong answer marked right): each is named once,
// with its place and its fix.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { validateFolder, formatDefect } from '../../tools/content-tool/validate.mjs';
import { contentFolder } from './content-fixtures.mjs';

const lines = async (dir) => (await validateFolder(dir)).defects.map(formatDefect);
const ICONS = 'book, money, health, chat, idea, leaf, work, home, gift, chart, award, settings, star, lock, play, pause, check, cross, back, person, speaker';
const HOSTS = 'edraak.org, www.edraak.org, rwaq.org, www.rwaq.org, khanacademy.org, www.khanacademy.org, coursera.org, www.coursera.org';
const entry = (f, i) => f['sections.json'].sections[i];
const money = (f) => f['section-money.json'];

// [mistake, change to the shipped package, every line validate prints]
const MISTAKES = [
  ['an icon key the sprite lacks', (f) => { entry(f, 0).icon = 'shield'; }, [
    `sections.json: sections[0].icon = "shield": the page has no symbol "i-shield", the tile would be empty; use one of ${ICONS}`]],
  ['an icon key in capitals', (f) => { entry(f, 0).icon = 'Lock'; }, [
    'sections.json: sections[0].icon = "Lock": not an icon key, the card would show "book"; write "lock"']],
  ['an icon key with the symbol prefix', (f) => { entry(f, 0).icon = 'i-lock'; }, [
    'sections.json: sections[0].icon = "i-lock": the page has no symbol "i-i-lock", the tile would be empty; write "lock", without "i-"']],
  ['a colour name', (f) => { entry(f, 1).color = 'red'; }, [
    'sections.json: sections[1].color = "red": the tile takes only "#rgb" or "#rrggbb" (e.g. "#145C43") and would keep the default green']],
  ['a colour with five digits', (f) => { entry(f, 1).color = '#5B3A8'; }, [
    'sections.json: sections[1].color = "#5B3A8": the tile takes only "#rgb" or "#rrggbb" (e.g. "#145C43") and would keep the default green']],
  ['white', (f) => { entry(f, 1).color = '#fff'; }, [
    'sections.json: sections[1].color = "#fff": too light for the white symbol drawn on it (contrast 1.0:1, needs 3:1); choose a darker colour']],
  ['an entry without name and short', (f) => { delete entry(f, 2).name; delete entry(f, 2).short; }, [
    'sections.json: sections[2].name, sections[2].short is missing']],
  ['a misspelt entry field', (f) => { entry(f, 2).colour = entry(f, 2).color; delete entry(f, 2).color; }, [
    'sections.json: sections[2].colour is not a field: write "color"']],
  ['a hyphenated file name', (f) => { entry(f, 3).file = 'section-online-safety.json'; }, [
    'sections.json: sections[3].file = "section-online-safety.json": has a hyphen after "section-"; a hyphenated id needs a file name without it (e.g. "section-onlinesafety.json"); the loader drops this entry']],
  ['a platform link off the allowed hosts', (f) => { f['section-career.json'].platforms[0].url = 'https://www.udemy.com/'; }, [
    `section-career.json: platforms[0].url = "https://www.udemy.com/": the host www.udemy.com is not on the allowed hosts (${HOSTS}, from src/config.js); the «فتح» button would do nothing`]],
  ['a plain-http platform link', (f) => { f['section-career.json'].platforms[1].url = 'http://www.rwaq.org/'; }, [
    'section-career.json: platforms[1].url = "http://www.rwaq.org/": must be an https:// address; the «فتح» button would do nothing']],
  ['paragraphs 8 and 800 times too long', (f) => {
    money(f).stages[0].paragraphs[0] = 'كلمة '.repeat(300).trim();
    money(f).stages[0].paragraphs[1] = 'ب'.repeat(153000);
  }, [
    'section-money.json: stages[0].paragraphs[0] is 1499 characters long without marks, must be 77 to 191: split it into paragraphs',
    'section-money.json: stages[0].paragraphs[1] is 153000 characters long without marks, must be 77 to 191: split it into paragraphs']],
  ['Eastern digits', (f) => { money(f).questions[1].q = 'إذا ادّخرت ٥ جنيهات كل يوم، فكم تدّخر في ٢٠ يوماً؟'; }, [
    'section-money.json: questions[1].q writes "٥" with Eastern digits: write "5" (Western digits, as the whole interface)']],
  ['markup', (f) => { money(f).questions[0].explain = 'الادخار <b>عادة</b> مفيدة.'; }, [
    'section-money.json: questions[0].explain holds markup "<b>", which learners would see as it is: texts are plain']],
  ['an entity', (f) => { money(f).volunteer[0] = 'ساعد جارك &amp; صديقك.'; }, [
    'section-money.json: volunteer[0] holds markup "&amp;", which learners would see as it is: texts are plain']],
  ['an empty paragraph and an empty option', (f) => { money(f).stages[1].paragraphs[0] = ' '; money(f).questions[2].options[3] = ''; }, [
    // One defect in two places: one line that names both.
    'section-money.json: stages[1].paragraphs[0], questions[2].options[3] is empty: write the text or remove the element']],
  ['a byte-order mark inside a text', (f) => { money(f).stages[0].title = `\uFEFF${money(f).stages[0].title}`; }, [
    'section-money.json: stages[0].title holds a byte-order mark (U+FEFF): remove the invisible character']],
  ['a 1-based correct answer', (f) => { money(f).questions[3].correct = 4; }, [
    'section-money.json: questions[3].correct = 4, must be 0 to 3 (counting from 0: the first option «أ» is 0, the last «د» is 3); the program disables this section («سؤال غير سليم»)']],
  ['a fractional or quoted correct answer', (f) => { money(f).questions[0].correct = 1.5; money(f).questions[1].correct = '1'; }, [
    'section-money.json: questions[0].correct = 1.5, must be 0 to 3 (a whole number without quotes)',
    'section-money.json: questions[1].correct = "1", must be 0 to 3 (a whole number without quotes); the program disables this section («سؤال غير سليم»)']],
  ['two options that read the same', (f) => { money(f).questions[0].options[2] = money(f).questions[0].options[0]; }, [
    'section-money.json: questions[0].options[2] reads the same as options[0]: learners could not tell them apart']],
  ['a misspelt field in every question', (f) => {
    for (const q of money(f).questions) { q.explian = q.explain; delete q.explain; }
  }, [
    'section-money.json: questions[0].explian is not a field: write "explain"; the program disables this section («سؤال غير سليم»)',
    'section-money.json: questions[1].explian, questions[2].explian, questions[3].explian, questions[4].explian is not a field: write "explain"']],
  ['a volunteer idea the box would cut', (f) => { money(f).volunteer[1] = 'فكرة '.repeat(120).trim(); }, [
    'section-money.json: volunteer[1] is 599 characters long: the volunteer box keeps 500']],
];

test('every mistake learners would meet is named once, with its place and its fix', async (t) => {
  for (const [what, change, expected] of MISTAKES) {
    assert.deepEqual(await lines(await contentFolder(t, change)), expected, what);
  }
});

test('JSON errors give line, column and the text around them, and nothing else about that file', async (t) => {
  // [what, the file's text from the shipped one, expected line]
  const cases = [
    ['a missing comma', (text) => text.replace('"minutes": 4,', '"minutes": 4'),
      /^section-money\.json is not valid JSON at line \d+, column 7 \(expected a comma , or a closing \}\): ….*"minutes": 4 ⟨here⟩"paragraphs": \[.*; the program disables this section$/],
    ['a trailing comma', (text) => text.replace(/\]\n\}\n$/, '],\n}\n'),
      /^section-money\.json is not valid JSON at line \d+, column 1 \(expected another field after the comma, or no comma before \}\): …[^⟨]*\], ⟨here⟩\} ?; the program disables this section$/],
    ['a line break inside a text', (text) => text.replace('"title": "', '"title": "\n'),
      /^section-money\.json is not valid JSON at line \d+, column \d+ \(expected no line break or control character inside a text \(write \\n\)\): .*⟨here⟩.*; the program disables this section$/],
  ];
  for (const [what, edit, expected] of cases) {
    const dir = await contentFolder(t);
    const file = path.join(dir, 'section-money.json');
    const pretty = `${JSON.stringify(JSON.parse(await readFile(file, 'utf8')), null, 2)}\n`;
    await writeFile(file, edit(pretty));
    const got = await lines(dir);
    assert.equal(got.length, 1, `${what}: ${got.join('\n')}`);
    assert.match(got[0], expected, what);
  }
});

test('a byte-order mark at the start of a file is named, and the file is still checked', async (t) => {
  const dir = await contentFolder(t);
  const file = path.join(dir, 'section-health.json');
  const health = JSON.parse(await readFile(file, 'utf8'));
  health.questions[0].correct = 9;
  await writeFile(file, `\uFEFF${JSON.stringify(health)}`);
  assert.deepEqual(await lines(dir), [
    'section-health.json starts with a byte-order mark: save it as UTF-8 without BOM',
    'section-health.json: questions[0].correct = 9, must be 0 to 3; the program disables this section («سؤال غير سليم»)',
  ]);
});
