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
    'sections.json: تعذّر تحميل فهرس الأقسام: sections.json: 404',
  ]],
  ['an index that is not JSON', (f) => { f['sections.json'] = '{"sections": ['; }, [
    /^sections\.json: تعذّر تحميل فهرس الأقسام: .+/,
  ]],
  ['an empty index', (f) => { f['sections.json'].sections = []; }, [
    'sections.json: فهرس الأقسام فارغ أو غير سليم',
  ]],
  ['entries outside the patterns, and a repeated id', (f) => {
    const s = f['sections.json'].sections;
    s[1].id = 'Money';
    s[2].file = 'section-health2.json';
    s.push(null, { ...s[0], file: 'section-career.json' });
  }, [
    'sections.json: entry dropped by the loader (id "Money", file "section-money.json"): the id must match ^[a-z-]+$ and the file ^section-[a-z]+\\.json$ (sections[1])',
    'sections.json: entry dropped by the loader (id "health", file "section-health2.json"): the id must match ^[a-z-]+$ and the file ^section-[a-z]+\\.json$ (sections[2])',
    'sections.json: entry dropped by the loader (null): the id must match ^[a-z-]+$ and the file ^section-[a-z]+\\.json$ (sections[7])',
    'sections.json: id "reading" repeats sections[0]: an update bundle holds one section file per id (sections[8])',
    'package: refused as an update bundle: فهرس الحزمة غير سليم',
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
    'section-money.json: مرحلة غير سليمة (stages[1])',
    'section-money.json: سؤال غير سليم (questions[0])',
    'section-money.json: سؤال غير سليم (questions[3])',
    'section-money.json: المنصات غير سليمة (platforms)',
    'section-health.json: بنية غير سليمة',
    'section-communication.json: الأسئلة غير سليمة (questions)',
    'section-creativity.json: لا توجد مراحل (stages)',
    'section-career.json: 404',
    // The bundle check stops at the money file's first defect, already listed.
  ]],
  ['every section broken', (f) => {
    for (const entry of f['sections.json'].sections) f[entry.file] = 'not json';
  }, [
    /^section-reading\.json: .+/, /^section-money\.json: .+/, /^section-health\.json: .+/,
    /^section-communication\.json: .+/, /^section-creativity\.json: .+/, /^section-environment\.json: .+/,
    /^section-career\.json: .+/,
    'package: تعذّر تحميل جميع الأقسام',
    'package: refused as an update bundle: الحزمة ناقصة: reading',
  ]],
  // What the application repairs or allows is not a defect.
  ['repaired minutes, no questions, no platforms, unknown fields', (f) => {
    const health = f['section-health.json'];
    delete health.stages[0].minutes;
    health.stages[1].minutes = '5';
    health.questions = [];
    delete health.platforms;
    health.extra = true;
  }, []],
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

test('the first defect listed for a file is the message the loader records for it', async (t) => {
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
    const file = error.split(': ')[0];
    const first = defects.find((d) => d.file === file);
    assert.equal(`${first.file}: ${first.text}`, error);
  }
});

test('the command line prints the defects and fails', async (t) => {
  const dir = await contentFolder(t, (f) => { f['section-money.json'].questions[0].options = ['وحيد']; });
  const { status, stdout } = await runTool(['validate', dir]);
  assert.equal(status, 1);
  assert.equal(stdout, `section-money.json: سؤال غير سليم (questions[0])\n${dir}: 1 defect(s)\n`);
  const usage = await runTool(['validate']);
  assert.equal(usage.status, 2);
  assert.match(usage.stderr, /Usage:/);
});
