// The shipped content package, loaded by the page itself: every section file
// passes the page's own checks and the whole package arrives with the shape
// the screens and the 800-point certificate rely on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { launchBrowser, startServer, openApp, REPO_DIR } from './harness.mjs';

const SECTION_IDS = ['reading', 'money', 'health', 'communication', 'creativity', 'environment', 'career'];

// One fresh page (no stored update bundle, so the shipped files are read)
// serves every case: the cases only read what it loaded.
let browser;
let server;
let app;
before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  app = await openApp(browser, server);
});
after(async () => {
  await app?.close();
  await browser?.close();
  await server?.close();
});

test('the page loads all seven shipped sections with no failures', async () => {
  const loaded = await app.page.evaluate(() => ({
    indexIds: CONTENT.index.sections.map((entry) => entry.id),
    sectionIds: Object.keys(CONTENT.sections),
    failed: CONTENT.failedSections,
  }));
  assert.deepEqual(loaded.failed, []);
  assert.deepEqual(loaded.indexIds, SECTION_IDS);
  assert.deepEqual(loaded.sectionIds, SECTION_IDS);
});

test('every shipped section file passes validateSectionData unchanged', async () => {
  // Fresh copies of the files, not the loaded ones: validation may repair
  // reading times in place, and a shipped file must need no repair.
  const results = await app.page.evaluate(async () => {
    const index = await (await fetch('content/sections.json')).json();
    const out = [];
    for (const entry of index.sections) {
      const data = await (await fetch('content/' + entry.file)).json();
      const original = JSON.stringify(data);
      let error = null;
      try {
        validateSectionData(entry, data);
      } catch (err) {
        error = err.message;
      }
      out.push({ file: entry.file, error, unchanged: JSON.stringify(data) === original });
    }
    return out;
  });
  assert.equal(results.length, SECTION_IDS.length);
  for (const result of results) {
    assert.deepEqual(result, { file: result.file, error: null, unchanged: true });
  }
});

test('the loaded package holds 21 stages, 35 questions, 4 platforms and 23 volunteer ideas', async () => {
  const counts = await app.page.evaluate(() => {
    const sections = Object.values(CONTENT.sections);
    const sum = (pick) => sections.reduce((total, section) => total + pick(section), 0);
    return {
      stages: sum((s) => s.stages.length),
      questions: sum((s) => s.questions.length),
      platforms: sum((s) => (s.platforms ?? []).length),
      volunteer: sum((s) => (s.volunteer ?? []).length),
      withPlatforms: sections.filter((s) => (s.platforms ?? []).length > 0).map((s) => s.id),
      maxPoints: sum((s) => s.stages.length) * LUMID_CONFIG.points.stageComplete
        + sum((s) => s.questions.length) * LUMID_CONFIG.points.quizCorrect,
    };
  });
  assert.deepEqual(counts, {
    stages: 21, questions: 35, platforms: 4, volunteer: 23, withPlatforms: ['career'], maxPoints: 1610,
  });
});

test('the shipped package keeps the content rules (tools/content/check.mjs)', async () => {
  const run = promisify(execFile);
  const { stdout } = await run(process.execPath, [join(REPO_DIR, 'tools', 'content', 'check.mjs')]);
  assert.match(stdout, /^content OK/);
});
