// `lumid-content new-section` writes a section that validates and adds its
// entry at the end of the folder's index; `preview` serves the page with the
// folder as its content and nothing outside the two.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { validateFolder } from '../../tools/content-tool/validate.mjs';
import { previewFolder } from '../../tools/content-tool/preview.mjs';
import { contentFolder, runTool, snapshot, tempDir, REPO_DIR } from './content-fixtures.mjs';

test('new-section writes a template that validates, at the end of the index, never over anything', async (t) => {
  const dir = await contentFolder(t);
  const { status, stdout } = await runTool(['new-section', 'online-safety', '--dir', dir]);
  assert.equal(status, 0, stdout);
  assert.equal(stdout, `wrote ${path.join(dir, 'section-onlinesafety.json')}: a section that validates; replace its texts with the section's own\n`
    + `added its entry at the end of ${path.join(dir, 'sections.json')}: set its name, short, icon and color\n`);
  const index = JSON.parse(await readFile(path.join(dir, 'sections.json'), 'utf8'));
  assert.deepEqual(index.sections.map((e) => e.id).slice(-2), ['career', 'online-safety']);
  assert.deepEqual((await validateFolder(dir)).defects, []);

  const before = await snapshot(dir);
  // [arguments, the refusal]
  const refused = [
    [['new-section', 'online-safety', '--dir', dir], /already has a section with the id "online-safety"/],
    [['new-section', 'Online', '--dir', dir], /the id "Online" must be lower-case letters a–z and "-" only/],
    [['new-section', 'money2', '--dir', dir], /the id "money2" must be lower-case letters/],
  ];
  for (const [args, message] of refused) {
    const run = await runTool(args);
    assert.equal(run.status, 1, args.join(' '));
    assert.match(run.stderr, message);
  }
  assert.deepEqual(await snapshot(dir), before);

  // A folder without an index gets the file and the entry to add.
  const empty = await tempDir(t);
  const alone = await runTool(['new-section', 'safety', '--dir', empty]);
  assert.equal(alone.status, 0);
  assert.match(alone.stdout, /add this entry to the folder's sections\.json:\n {2}\{"id":"safety","file":"section-safety\.json"/);
});

test('preview serves the page with the folder as its content, and nothing outside them', async (t) => {
  const dir = await contentFolder(t, (f) => { f['sections.json'].sections[0].name = 'اسم من المعاينة'; });
  const server = await previewFolder(dir);
  t.after(() => server.close());
  const get = async (p) => {
    const response = await fetch(server.origin + p);
    return { status: response.status, type: response.headers.get('content-type'), text: await response.text() };
  };
  const page = await get('/');
  assert.equal(page.status, 200);
  assert.match(page.type, /^text\/html/);
  assert.equal(page.text, await readFile(path.join(REPO_DIR, 'src/index.html'), 'utf8'));
  assert.equal((await get('/app.js')).text, await readFile(path.join(REPO_DIR, 'src/app.js'), 'utf8'));
  assert.match((await get('/content/sections.json')).text, /اسم من المعاينة/);
  for (const outside of ['/content/../config.js', '/../package.json', '/content/%2e%2e/%2e%2e/README.md', '/.git/config']) {
    const { status, text } = await get(outside);
    // A path that normalises back into the page is the page's file, never one above it.
    assert.ok(status === 404 || text === await readFile(path.join(REPO_DIR, 'src/config.js'), 'utf8'), `${outside}: ${status}`);
  }
  assert.equal((await get('/../package.json')).status, 404);
});
