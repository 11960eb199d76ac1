// What a downloaded package can do to the page: a section colour only ever
// colours its tile, and a package beyond the content limits is refused whole
// before it reaches a screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { launchBrowser, startServer, openApp, UPDATE_ORIGIN, MANIFEST_URL } from './harness.mjs';
import { sectionFile } from './core-helpers.mjs';
import { learnerState, storageWith } from './rewards-fixtures.mjs';
import { readUpdateKeys, NOTHING_STORED } from './update-helpers.mjs';

const BUNDLE_URL = `${UPDATE_ORIGIN}/updates/bundle.json`;
const letters = (i) => i.toString(26).split('').map((d) => String.fromCharCode(97 + parseInt(d, 26))).join('');
const entry = (id, fields = {}) => ({ id, file: `section-${id.replace(/-/g, '')}.json`, name: `قسم ${id}`, short: 'وصف', icon: 'book', color: '#145C43', ...fields });

function bundleOf(entries, version = 2, data = () => sectionFile()) {
  const content = {};
  for (const e of entries) content[e.id] = data(e);
  return { version, sections: entries, content };
}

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

// Starts the page with `bundle` stored as an earlier update, on the home view.
async function startWithBundle(bundle) {
  return openApp(browser, server, {
    storage: { ...storageWith(learnerState()), 'lumid-content-bundle': JSON.stringify(bundle), 'lumid-content-version': String(bundle.version) },
    routes: [[MANIFEST_URL, (route) => route.fulfill({ status: 404, body: 'none' })]],
    waitFor: '#view-home.active',
  });
}

test('a section colour that is not "#rgb" or "#rrggbb" never reaches a style; the tile keeps the theme colour', async () => {
  // The colour of the report: a picture laid over the whole window at every visit.
  const overlay = '#145C43 url(data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciLz4=) 0 0/100% 100%;'
    + 'position:fixed;top:0;left:0;width:100vw;height:100vh;z-index:2147483647';
  const colours = [
    [overlay, null], ['#abc', 'rgb(170, 187, 204)'], ['#A1B2C3', 'rgb(161, 178, 195)'], ['red', null], ['rgb(0,0,0)', null],
    ['#12345', null], ['#1234', null], ['#12345678', null], ['#abc;position:fixed', null], [' #abcdef', null], [42, null],
    ['var(--gold)', null], ['#abcdef\n', null],
  ];
  const entries = colours.map(([color], i) => entry(`s-${letters(i)}`, { color }));
  const app = await startWithBundle(bundleOf(entries));
  const { page } = app;
  const tiles = await page.$$eval('.section-card .ic', (ics) => ics.map((ic) => ({
    attribute: ic.getAttribute('style'), colour: ic.style.backgroundColor, computed: getComputedStyle(ic).backgroundColor,
    position: getComputedStyle(ic).position, width: ic.getBoundingClientRect().width,
  })));
  assert.equal(tiles.length, colours.length);
  tiles.forEach((tile, i) => {
    const [given, expected] = colours[i];
    const what = JSON.stringify(given);
    if (expected) {
      assert.equal(tile.colour, expected, what);
      assert.equal(tile.computed, expected, what);
    } else {
      assert.equal(tile.attribute, null, what);
      assert.equal(tile.computed, 'rgb(20, 92, 67)', what);
    }
    assert.equal(tile.position, 'static', what);
    assert.equal(tile.width, 52, what);
  });
  // The middle of the window shows the page, not a tile.
  const atCentre = await page.evaluate(() => document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest('.ic') === null);
  assert.equal(atCentre, true);
  assert.deepEqual(app.pageErrors, []);
  await app.close();
});

// The ceilings: [what, the largest accepted section file or bundle, one over it, message]
const ONE_SECTION = [entry('money')];
const withLists = (edit) => bundleOf(ONE_SECTION, 2, () => {
  const data = sectionFile();
  edit(data);
  return data;
});
const repeat = (n, make) => Array.from({ length: n }, (_, i) => make(i));
const question = (options = 2) => ({ q: 'س', options: repeat(options, (i) => `خيار ${i}`), correct: 0, explain: 'ش' });
const stage = (paragraphs = 1) => ({ title: 'م', paragraphs: repeat(paragraphs, () => 'نص'), minutes: 3 });
const LIMIT_CASES = [
  ['sections', (n) => bundleOf(repeat(n, (i) => entry(`s-${letters(i)}`))), 64, 'فهرس الحزمة غير سليم'],
  ['stages', (n) => withLists((d) => { d.stages = repeat(n, () => stage()); }), 32, 'section-money.json: بنية غير سليمة'],
  ['paragraphs', (n) => withLists((d) => { d.stages = [stage(n)]; }), 64, 'section-money.json: بنية غير سليمة'],
  ['questions', (n) => withLists((d) => { d.questions = repeat(n, () => question()); }), 64, 'section-money.json: بنية غير سليمة'],
  ['options', (n) => withLists((d) => { d.questions = [question(n)]; }), 16, 'section-money.json: بنية غير سليمة'],
  ['links', (n) => withLists((d) => { d.platforms = repeat(n, (i) => ({ name: `م${i}`, url: 'https://www.edraak.org/' })); }), 16,
    'section-money.json: بنية غير سليمة'],
  ['suggestions', (n) => withLists((d) => { d.volunteer = repeat(n, (i) => `فكرة ${i}`); }), 64, 'section-money.json: بنية غير سليمة'],
  // The same ceilings on a later item, not only the first.
  ['paragraphs of a later stage', (n) => withLists((d) => { d.stages = [stage(), stage(2), stage(n)]; }), 64,
    'section-money.json: بنية غير سليمة'],
  ['options of a later question', (n) => withLists((d) => { d.questions = [question(), question(3), question(n)]; }), 16,
    'section-money.json: بنية غير سليمة'],
  ['stages of a later section', (n) => bundleOf([entry('money'), entry('health'), entry('work')], 2,
    (e) => (e.id === 'work' ? { ...sectionFile(), stages: repeat(n, () => stage()) } : sectionFile())), 32,
  'section-work.json: بنية غير سليمة'],
];

test('content limits: a bundle at every ceiling passes, one item more is refused with the structure message', async () => {
  const app = await openApp(browser, server, { routes: [[MANIFEST_URL, (route) => route.fulfill({ status: 404, body: 'none' })]] });
  for (const [what, make, limit, message] of LIMIT_CASES) {
    const verdicts = await app.page.evaluate((bundles) => bundles.map((b) => {
      try {
        validateBundle(b);
        return 'accepted';
      } catch (err) {
        return err.message;
      }
    }), [make(limit), make(limit + 1)]);
    assert.deepEqual(verdicts, ['accepted', message], what);
  }
  await app.close();
});

test('a bundle of 9,000 sections is refused by the update check and nothing is stored', async () => {
  const bundle = bundleOf(repeat(9000, (i) => entry(`s-${letters(i)}`)));
  const text = JSON.stringify(bundle);
  const manifest = { version: 2, bundleUrl: BUNDLE_URL, sha256: createHash('sha256').update(text).digest('hex'), bytes: Buffer.byteLength(text) };
  let manifestAsked = 0;
  const app = await openApp(browser, server, {
    routes: [
      [MANIFEST_URL, (route) => {
        manifestAsked += 1;
        // The start-up's own check finds nothing; the test's check finds the update.
        if (manifestAsked === 1) return route.fulfill({ status: 404, body: 'none' });
        return route.fulfill({ status: 200, body: JSON.stringify(manifest), headers: { 'Access-Control-Allow-Origin': '*' } });
      }],
      [BUNDLE_URL, (route) => route.fulfill({ status: 200, body: text, headers: { 'Access-Control-Allow-Origin': '*' } })],
    ],
  });
  assert.deepEqual(await app.page.evaluate(() => checkContentUpdate()), { status: 'failed', error: 'فهرس الحزمة غير سليم' });
  assert.deepEqual(await readUpdateKeys(app.page), NOTHING_STORED);
  await app.close();
});

test('a stored bundle beyond the limits is dropped at start and the shipped content is used', async () => {
  const app = await startWithBundle(bundleOf(repeat(65, (i) => entry(`s-${letters(i)}`))));
  assert.equal(await app.page.$$eval('.section-card', (cards) => cards.length), 7);
  assert.deepEqual(await readUpdateKeys(app.page), NOTHING_STORED);
  await app.close();
});

test('a shipped index of exactly 64 sections is loaded whole', async () => {
  const entries = repeat(64, (i) => entry(`s-${letters(i)}`));
  const overrides = { '/content/sections.json': { status: 200, body: JSON.stringify({ sections: entries }), type: 'application/json' } };
  for (const e of entries) overrides[`/content/${e.file}`] = { status: 200, body: JSON.stringify(sectionFile()), type: 'application/json' };
  const full = await startServer({ overrides });
  try {
    const app = await openApp(browser, full, {
      storage: storageWith(learnerState()),
      routes: [[MANIFEST_URL, (route) => route.fulfill({ status: 404, body: 'none' })]],
      waitFor: '#view-home.active',
    });
    assert.equal(await app.page.$$eval('.section-card', (cards) => cards.length), 64);
    assert.deepEqual(await app.page.evaluate(() => [CONTENT.index.sections.length, CONTENT.failedSections.length]), [64, 0]);
    assert.deepEqual(app.pageErrors, []);
    await app.close();
  } finally {
    await full.close();
  }
});

test('a shipped index of more than 64 sections is refused with the index message', async () => {
  const index = { sections: repeat(65, (i) => entry(`s-${letters(i)}`)) };
  const limited = await startServer({ overrides: { '/content/sections.json': { status: 200, body: JSON.stringify(index), type: 'application/json' } } });
  try {
    const app = await openApp(browser, limited, { waitFor: '#load-error:not(.hidden)' });
    assert.match(await app.page.textContent('#load-error'), /فهرس الأقسام فارغ أو غير سليم/);
    await app.close();
  } finally {
    await limited.close();
  }
});
