// `lumid-content publish` and `serve`: what is written, what is refused (with
// the output folder left as it was), and what the trial server answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile, writeFile, mkdir } from 'node:fs/promises';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { contentFolder, runTool, snapshot, tempDir, SHIPPED_DIR, TOOL } from './content-fixtures.mjs';

// Only written into the manifest; nothing listens there.
const BASE = 'http://127.0.0.1:18765';
const publishArgs = (dir, out, extra = []) => ['publish', dir, '--version', '2', '--base-url', BASE, '--out', out, ...extra];

test('publish writes the bundle and a manifest that describes its exact bytes', async (t) => {
  // The content as authored goes out unchanged: the application repairs a
  // missing reading time itself when it loads the bundle.
  const dir = await contentFolder(t, (f) => { delete f['section-health.json'].stages[0].minutes; });
  const out = await tempDir(t);
  const { status, stdout } = await runTool(publishArgs(dir, `${out}/site`, ['--whatsapp', '201234567890', '--min-app-version', '0.1.2']));
  assert.equal(status, 0, stdout);

  const bytes = await readFile(path.join(out, 'site/updates/content-v2.json'));
  const manifest = JSON.parse(await readFile(path.join(out, 'site/updates/manifest.json'), 'utf8'));
  assert.deepEqual(manifest, {
    version: 2,
    bundleUrl: `${BASE}/updates/content-v2.json`,
    sha256: createHash('sha256').update(bytes).digest('hex'),
    bytes: bytes.length,
    minAppVersion: '0.1.2',
    whatsappNumber: '201234567890',
  });
  const text = bytes.toString('utf8');
  assert.notEqual(text.charCodeAt(0), 0xfeff);
  assert.equal(text, JSON.stringify(JSON.parse(text)), 'compact JSON');
  const index = JSON.parse(await readFile(path.join(dir, 'sections.json'), 'utf8'));
  const content = {};
  for (const entry of index.sections) content[entry.id] = JSON.parse(await readFile(path.join(dir, entry.file), 'utf8'));
  assert.deepEqual(JSON.parse(text), { version: 2, sections: index.sections, content });
  assert.equal('minutes' in content.health.stages[0], false);

  // Publishing the same version again with the same content changes nothing.
  const before = await snapshot(out);
  assert.equal((await runTool(publishArgs(dir, `${out}/site`, ['--whatsapp', '201234567890', '--min-app-version', '0.1.2']))).status, 0);
  assert.deepEqual(await snapshot(out), before);
});

test('publish refuses bad options, broken content and republished versions, and leaves the folder as it was', async (t) => {
  const out = await tempDir(t);
  assert.equal((await runTool(['publish', SHIPPED_DIR, '--version', '3', '--base-url', BASE, '--out', out])).status, 0);
  await writeFile(path.join(out, 'keep.txt'), 'earlier');
  const before = await snapshot(out);
  const broken = await contentFolder(t, (f) => { f['section-money.json'].questions[1].correct = 7; });
  const changed = await contentFolder(t, (f) => { f['sections.json'].sections[0].name = 'اسم جديد'; });

  // [arguments, a line the refusal must hold]
  const cases = [
    [['--version', '1'], /--version must be a whole number above 1/],
    [['--version', '0'], /--version must be a whole number above 1/],
    [['--version', '4.5'], /--version must be a whole number above 1/],
    [['--version=-4'], /--version must be a whole number above 1/],
    [['--version', 'four'], /--version must be a whole number above 1/],
    // Beyond 2^53 the page could not tell it from its neighbours, and refuses it.
    [['--version', '9007199254740992'], /--version must be a whole number above 1/],
    [['--version', '999999999999999900000'], /--version must be a whole number above 1/],
    [['--version', '4', '--whatsapp', '123456789'], /--whatsapp must be 10 to 15 digits/],
    [['--version', '4', '--whatsapp', '1234567890123456'], /--whatsapp must be 10 to 15 digits/],
    [['--version', '4', '--whatsapp', '+201234567890'], /--whatsapp must be 10 to 15 digits/],
    [['--version', '4', '--base-url', 'ftp://example.org'], /--base-url must be an http or https address/],
    [['--version', '4', '--base-url', 'file:///srv/www'], /--base-url must be an http or https address/],
    [['--version', '4', '--base-url', 'updates.example.org'], /--base-url must be an http or https address/],
    [['--version', '4', '--min-app-version', 'v2'], /--min-app-version must be a dotted version/],
    [['--version', '4', '--dir', broken], /section-money\.json: questions\[1\]\.correct = 7, must be 0 to 3; the program disables this section/],
    // Learners who have version 3 would never see other content under that number.
    [['--version', '3', '--dir', changed], /version 3 was already published with other content/],
    [['--version', '2'], /already announces version 3; publish a higher version/],
  ];
  for (const [options, expected] of cases) {
    const args = [...options];
    const dirAt = args.indexOf('--dir');
    const dir = dirAt === -1 ? SHIPPED_DIR : args.splice(dirAt, 2)[1];
    const baseAt = args.indexOf('--base-url');
    const base = baseAt === -1 ? BASE : args.splice(baseAt, 2)[1];
    const { status, stderr } = await runTool(['publish', dir, '--base-url', base, '--out', out, ...args]);
    assert.equal(status, 1, options.join(' '));
    assert.match(stderr, /^publish refused: /, options.join(' '));
    assert.match(stderr, expected, options.join(' '));
  }
  assert.deepEqual(await snapshot(out), before);
});

test('serve answers with the CORS header, only from the published folder', async (t) => {
  const root = await tempDir(t);
  await mkdir(path.join(root, 'site/updates'), { recursive: true });
  await writeFile(path.join(root, 'site/updates/manifest.json'), '{"version":2}');
  await writeFile(path.join(root, 'secret.json'), '{}');
  const child = spawn(process.execPath, [TOOL, 'serve', path.join(root, 'site'), '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => child.kill('SIGTERM'));
  let output = '';
  const origin = await new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      output += d;
      const match = /at (http:\/\/127\.0\.0\.1:\d+)\//.exec(output);
      if (match && output.includes('\n', match.index)) resolve(match[1]);
    });
    child.on('exit', (code) => reject(new Error(`serve exited (${code}): ${output}`)));
  });
  // The header's line follows the address line: wait for it (or fail after 5 s).
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no header line from serve: ${output}`)), 5000);
    const check = () => {
      if (/Access-Control-Allow-Origin: \*/.test(output)) {
        clearTimeout(timer);
        resolve();
      }
    };
    child.stdout.on('data', check);
    check();
  });
  assert.match(output, /Access-Control-Allow-Origin: \*/);

  const manifest = await fetch(`${origin}/updates/manifest.json`);
  assert.equal(manifest.status, 200);
  assert.equal(manifest.headers.get('access-control-allow-origin'), '*');
  assert.match(manifest.headers.get('content-type'), /^application\/json/);
  assert.equal(await manifest.text(), '{"version":2}');
  for (const outside of ['/updates/missing.json', '/../secret.json', '/%2e%2e/secret.json', '/updates/..%2f..%2fsecret.json']) {
    const response = await fetch(origin + outside);
    assert.equal(response.status, 404, outside);
    assert.equal(response.headers.get('access-control-allow-origin'), '*');
  }
});
