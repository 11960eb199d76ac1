// Loading the content package from damaged files: the page's loader against a
// server whose single files are replaced (the shipped files stay untouched).
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, openApp, activeView } from './harness.mjs';
import { recorders, toasts, sectionFile, json } from './core-helpers.mjs';

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await startServer();
});
after(async () => {
  await browser?.close();
  await server?.close();
});
afterEach(() => {
  for (const path of Object.keys(server.overrides)) delete server.overrides[path];
});

// Serves the given index and section files in place of the shipped ones.
function servePackage(index, files = {}) {
  server.overrides['/content/sections.json'] = typeof index === 'function' ? index : json(index);
  for (const [name, body] of Object.entries(files)) server.overrides[`/content/${name}`] = body;
}

async function start() {
  return openApp(browser, server, { beforeLoad: (page) => page.addInitScript(recorders) });
}

const entry = (id, extra = {}) => ({ id, file: `section-${id}.json`, name: `قسم ${id}`, ...extra });
const ADVICE = ' — أغلق التطبيق وأعد فتحه، وإن استمرت المشكلة أعد تثبيته.';

// [what, index override, message after "تعذّر تحميل محتوى التطبيق: "]
const FATAL_CASES = [
  ['index missing', { status: 404, body: 'not found', type: 'text/plain' }, 'تعذّر تحميل فهرس الأقسام: sections.json: 404'],
  ['index with an empty list', json({ sections: [] }), 'فهرس الأقسام فارغ أو غير سليم'],
  ['index without sections', json({ appName: 'لوميد' }), 'فهرس الأقسام فارغ أو غير سليم'],
  ['index that is a list', json([entry('money')]), 'فهرس الأقسام فارغ أو غير سليم'],
  ['no entry passes the patterns', json({ sections: [entry('Money'), { id: 'x', file: 'x.json' }, null] }), 'فهرس الأقسام فارغ أو غير سليم'],
  ['every section fails', json({ sections: [entry('money'), entry('health')] }), 'تعذّر تحميل جميع الأقسام'],
];

test('a package that cannot be loaded stops the start-up on the welcome screen', async () => {
  for (const [what, index, message] of FATAL_CASES) {
    server.overrides['/content/sections.json'] = index;
    server.overrides['/content/section-money.json'] = { status: 404 };
    server.overrides['/content/section-health.json'] = json([]);
    const app = await start();
    const shown = await app.page.evaluate(() => ({
      text: document.getElementById('load-error').textContent,
      hidden: document.getElementById('load-error').classList.contains('hidden'),
      state,
    }));
    assert.equal(await activeView(app.page), 'welcome', what);
    assert.deepEqual(shown, { text: `تعذّر تحميل محتوى التطبيق: ${message}${ADVICE}`, hidden: false, state: null }, what);
    // Nothing is wired: the welcome screen's button leads nowhere.
    await app.page.click('#btn-create-profile');
    assert.equal(await activeView(app.page), 'welcome', what);
    await app.close();
  }
});

test('an index that is not JSON fails with the webview\'s own message', async () => {
  servePackage(() => json('{"sections": ['));
  const app = await start();
  const text = await app.page.$eval('#load-error', (el) => el.textContent);
  assert.match(text, /^تعذّر تحميل محتوى التطبيق: تعذّر تحميل فهرس الأقسام: .+ — أغلق/);
  await app.close();
});

test('damaged entries and files disable only their own sections', async () => {
  const good = sectionFile();
  good.stages = [
    { title: 'بلا وقت', paragraphs: ['أ'] },
    { title: 'صفر', paragraphs: ['أ'], minutes: 0 },
    { title: 'سالب', paragraphs: ['أ'], minutes: -3 },
    { title: 'نص', paragraphs: ['أ'], minutes: '5' },
    { title: 'كسر', paragraphs: ['أ'], minutes: 2.5 },
  ];
  good.questions = [];
  const withQuestion = (q) => ({ ...sectionFile(), questions: [sectionFile().questions[0], q] });
  const index = {
    appName: 'لوميد',
    sections: [
      entry('good'),
      entry('Upper'), entry('digit', { file: 'section-digit2.json' }), entry('folder', { file: 'sub/section-folder.json' }),
      { id: 'nofile' }, { file: 'section-noid.json' }, null,
      entry('oneopt'), entry('range'), entry('platnull'), entry('noquestions'), entry('list'),
      entry('nostages'), entry('badstage'), entry('broken'), entry('missing', { name: '' }),
      entry('dup', { file: 'section-dupa.json', name: 'الأول' }), entry('dup', { file: 'section-dupb.json', name: 'الثاني' }),
    ],
  };
  servePackage(index, {
    'section-good.json': json(good),
    'section-oneopt.json': json(withQuestion({ q: 'س', options: ['أ'], correct: 0, explain: 'ش' })),
    'section-range.json': json(withQuestion({ q: 'س', options: ['أ', 'ب'], correct: 2, explain: 'ش' })),
    'section-platnull.json': json({ ...sectionFile(), platforms: null }),
    'section-noquestions.json': json({ stages: sectionFile().stages }),
    'section-list.json': json([sectionFile()]),
    'section-nostages.json': json({ ...sectionFile(), stages: [] }),
    'section-badstage.json': json({ ...sectionFile(), stages: [{ title: 'بلا فقرات', paragraphs: [] }] }),
    'section-broken.json': json('{"stages": '),
    'section-missing.json': { status: 404 },
    'section-dupa.json': json(sectionFile('أ')),
    'section-dupb.json': json(sectionFile('ب')),
  });
  const app = await start();
  const loaded = await app.page.evaluate(() => ({
    index: CONTENT.index,
    sections: Object.keys(CONTENT.sections),
    failed: CONTENT.failedSections.map(({ id, name, error }) => [id, name, error]),
    minutes: sectionData('good').stages.map((s) => s.minutes),
    metaDup: sectionMeta('dup').name,
    dataDup: sectionData('dup').stages[0].title,
    lookupsOfUnknown: [sectionMeta('nothing'), sectionData('nothing'), sectionData('constructor')],
  }));
  assert.deepEqual(Object.keys(loaded.index), ['sections']);
  assert.deepEqual(loaded.index.sections.map((e) => e.id),
    ['good', 'oneopt', 'range', 'platnull', 'noquestions', 'list', 'nostages', 'badstage', 'broken', 'missing', 'dup', 'dup']);
  assert.deepEqual(loaded.sections, ['good', 'dup']);
  const brokenError = loaded.failed.find(([id]) => id === 'broken')[2];
  assert.match(brokenError, /\S/);
  assert.deepEqual(loaded.failed, [
    ['oneopt', 'قسم oneopt', 'section-oneopt.json: سؤال غير سليم'],
    ['range', 'قسم range', 'section-range.json: سؤال غير سليم'],
    ['platnull', 'قسم platnull', 'section-platnull.json: المنصات غير سليمة'],
    ['noquestions', 'قسم noquestions', 'section-noquestions.json: الأسئلة غير سليمة'],
    ['list', 'قسم list', 'section-list.json: بنية غير سليمة'],
    ['nostages', 'قسم nostages', 'section-nostages.json: لا توجد مراحل'],
    ['badstage', 'قسم badstage', 'section-badstage.json: مرحلة غير سليمة'],
    ['broken', 'قسم broken', brokenError],
    ['missing', 'missing', 'section-missing.json: 404'],
  ]);
  assert.deepEqual(loaded.minutes, [4, 4, 4, 4, 2.5]);
  assert.equal(loaded.metaDup, 'الأول');
  assert.equal(loaded.dataDup, 'ب');
  assert.deepEqual(loaded.lookupsOfUnknown, [null, null, null].map(() => undefined));
  // One toast names every failed section, in index order; the start-up goes on.
  assert.ok((await toasts(app.page)).includes(
    'تعذّر تحميل قسم «قسم oneopt»، «قسم range»، «قسم platnull»، «قسم noquestions»، «قسم list»، '
    + '«قسم nostages»، «قسم badstage»، «قسم broken»، «missing» — بقية الأقسام تعمل',
  ));
  assert.equal(await activeView(app.page), 'welcome');
  assert.notEqual(await app.page.evaluate(() => state), null);
  await app.close();
});
