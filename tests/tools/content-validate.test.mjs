// `lumid-content validate`: the shipped content passes, and broken folders get
// every defect with the application's own messages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { validateFolder, formatDefect } from '../../tools/content-tool/validate.mjs';
import { contentFolder, runTool, SHIPPED_DIR } from './content-fixtures.mjs';

const lines = async (dir) => (await validateFolder(dir)).defects.map(formatDefect);

test('the shipped content validates, through the command line', async () => {
  const { status, stdout, stderr } = await runTool(['validate', SHIPPED_DIR]);
  assert.equal(stderr, '');
  assert.equal(status, 0);
  assert.match(stdout, /7 section\(s\), no defects/);
});

// [what, change to the shipped package, every expected line]
const BROKEN = [
  ['no index', (f) => { f['sections.json'] = undefined; }, [
    'sections.json is missing: no such file in the folder (the program answers 404); the program would not start («تعذّر تحميل فهرس الأقسام: sections.json: 404»)',
  ]],
  ['an index that is not JSON', (f) => { f['sections.json'] = '{"sections": ['; }, [
    /^sections\.json is not valid JSON at line 1, column 15 \(expected more text: it ends too early\): \{"sections": \[⟨here⟩; the program would not start \(«تعذّر تحميل فهرس الأقسام: .+»\)$/,
  ]],
  ['an empty index', (f) => { f['sections.json'].sections = []; }, [
    'sections.json: sections has 0 sections, needs at least 1; the program would not start («فهرس الأقسام فارغ أو غير سليم»)',
  ]],
  ['entries outside the patterns, and a repeated id', (f) => {
    const s = f['sections.json'].sections;
    s[1].id = 'Money';
    s[2].file = 'section-health2.json';
    s.push(null, { ...s[0], file: 'section-career.json' });
  }, [
    'sections.json: sections[1].id = "Money": an id is lower-case letters a–z and "-" only (e.g. "money"); the loader drops this entry',
    'sections.json: sections[2].file = "section-health2.json": has a digit; only lower-case letters a–z after "section-" (e.g. "section-health.json"); the loader drops this entry',
    'sections.json: sections[7] = null: must be an object { "id": …, "file": … }',
    'sections.json: sections[8].id = "reading" repeats sections[0]: give every entry its own id (an update carries one section file per id)',
  ]],
  ['every defect of one file, and other files on their own', (f) => {
    const money = f['section-money.json'];
    money.stages[1] = { title: 'بلا فقرات', paragraphs: [] };
    money.questions[0].correct = 4;
    money.questions[3].options = ['وحيد'];
    money.platforms = null;
    f['section-health.json'] = [];
    delete f['section-communication.json'].questions;
    f['section-creativity.json'].stages = [];
    f['section-career.json'] = undefined;
  }, [
    'section-money.json: stages[1].paragraphs has 0 paragraphs, needs at least 1; the program disables this section («مرحلة غير سليمة»)',
    'section-money.json: questions[0].correct = 4, must be 0 to 3 (counting from 0: the first option «أ» is 0, the last «د» is 3)',
    'section-money.json: questions[3].options has 1 option, needs at least 2',
    'section-money.json: platforms = null: must be a list [ … ]',
    'section-health.json is a list: a section file is one object { "stages": [ … ], "questions": [ … ] }; the program disables this section («بنية غير سليمة»)',
    'section-communication.json: questions is missing: write "questions": [] for a section without a quiz; the program disables this section («الأسئلة غير سليمة»)',
    'section-creativity.json: stages has 0 stages, needs at least 1; the program disables this section («لا توجد مراحل»)',
    'section-career.json is missing: no such file in the folder (the program answers 404); the program disables this section',
  ]],
  ['every section broken', (f) => {
    for (const entry of f['sections.json'].sections) f[entry.file] = 'not json';
  }, [
    ...['reading', 'money', 'health', 'communication', 'creativity', 'environment', 'career'].map((id) =>
      `section-${id}.json is not valid JSON at line 1, column 1 (expected a value: a text in double quotes, a number, true, false, null, { or [): ⟨here⟩not json; the program disables this section`),
    'package: the program would not start: no section loads («تعذّر تحميل جميع الأقسام»)',
  ]],
  // What the application allows and learners do not notice is not a defect;
  // a reading time in quotes (shown as 4) and an unknown field (often a
  // misspelt one) are.
  ['missing minutes, no questions, no platforms; minutes in quotes, an unknown field', (f) => {
    const health = f['section-health.json'];
    delete health.stages[0].minutes;
    health.stages[1].minutes = '5';
    health.questions = [];
    delete health.platforms;
    health.extra = true;
  }, [
    'section-health.json: extra is not a field (known here: id, name, icon, color, stages, questions, platforms, volunteer)',
    'section-health.json: stages[1].minutes = "5": must be a number above 0 without quotes; the page would show 4',
  ]],
];

test('broken folders get every defect with the right messages', async (t) => {
  for (const [what, change, expected] of BROKEN) {
    const got = await lines(await contentFolder(t, change));
    assert.equal(got.length, expected.length, `${what}: ${got.join('\n')}`);
    expected.forEach((want, i) => {
      if (want instanceof RegExp) assert.match(got[i], want, what);
      else assert.equal(got[i], want, what);
    });
  }
});

test('the defect that makes the loader disable a section carries the loader\'s own message', async (t) => {
  const dir = await contentFolder(t, (f) => {
    f['section-money.json'].questions[2] = null;
    f['section-money.json'].platforms = {};
    f['section-reading.json'].stages.push({ paragraphs: ['بلا عنوان'] });
  });
  const { defects, failedSections } = await validateFolder(dir);
  assert.deepEqual(failedSections.map((s) => [s.id, s.error]), [
    ['reading', 'section-reading.json: مرحلة غير سليمة'],
    ['money', 'section-money.json: سؤال غير سليم'],
  ]);
  for (const { error } of failedSections) {
    const [file, message] = error.split(': ');
    const carriers = defects.filter((d) => d.file === file && d.text.endsWith(`the program disables this section («${message}»)`));
    assert.equal(carriers.length, 1, `${file}: ${defects.map(formatDefect).join('\n')}`);
  }
  assert.deepEqual(defects.filter((d) => d.file === 'section-money.json').map((d) => d.at), ['questions[2]', 'platforms']);
  assert.deepEqual(defects.filter((d) => d.file === 'section-reading.json').map((d) => d.at), ['stages[3].title', 'stages[3].paragraphs[0]']);
});

test('the command line prints the defects and fails', async (t) => {
  const dir = await contentFolder(t, (f) => { f['section-money.json'].questions[0].options = ['وحيد']; });
  const { status, stdout } = await runTool(['validate', dir]);
  assert.equal(status, 1);
  assert.equal(stdout, `section-money.json: questions[0].options has 1 option, needs at least 2; the program disables this section («سؤال غير سليم»)\n${dir}: 1 defect(s)\n`);
  const usage = await runTool(['validate']);
  assert.equal(usage.status, 2);
  assert.match(usage.stderr, /Usage:/);
});
