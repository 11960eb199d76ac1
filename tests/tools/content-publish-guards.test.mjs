// `lumid-content publish` guards the maintainer: the key it signs with
// against the one the program trusts, the base URL against the build's
// update origin, the minimum app version against the current program, and
// the positions of stages and questions against the version learners have
// (their progress follows positions). A refusal leaves the folder as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { checkSigningKey, expectedPublicKey } from '../../tools/content-tool/publish-guards.mjs';
import { contentFolder, runTool, snapshot, tempDir, SHIPPED_DIR } from './content-fixtures.mjs';

const ORIGIN = 'http://updates.lumid.invalid'; // the build's update origin (src/config.js)
const publishArgs = (dir, out, extra = []) => ['publish', dir, '--version', '2', '--base-url', ORIGIN, '--out', out, ...extra];

async function keyPair(t, name) {
  const dir = await tempDir(t, 'lumid-keys-');
  const file = path.join(dir, 'new-folder', `${name}.pem`);
  const { status } = await runTool(['keygen', file]);
  assert.equal(status, 0, 'keygen makes the folder it writes into');
  return { file, pub: `${file}.pub`, key: (await readFile(`${file}.pub`, 'utf8')).trim() };
}

test('publish signs only with the key the program trusts, and prints it', async (t) => {
  const [trusted, other] = [await keyPair(t, 'trusted'), await keyPair(t, 'other')];
  const out = await tempDir(t);
  const before = await snapshot(out);
  // [extra arguments, expected refusal]
  const refused = [
    [['--sign-key', other.file, '--expect-public-key', trusted.pub],
      `publish refused: --sign-key signs with the public key ${other.key}, but the program trusts ${trusted.key} (${trusted.pub}): learners would be told the update is not genuine. Sign with the matching private key\n`],
    [['--expect-public-key', trusted.pub],
      `publish refused: programs with the public key ${trusted.key} (${trusted.pub}) take only signed updates: add --sign-key FILE\n`],
    [['--sign-key', trusted.file, '--expect-public-key', trusted.file],
      `publish refused: --expect-public-key ${trusted.file} holds no public key (base64 of 32 bytes, as "lumid-content keygen" writes it to FILE.pub)\n`],
  ];
  for (const [extra, message] of refused) {
    const { status, stderr } = await runTool(publishArgs(SHIPPED_DIR, out, extra));
    assert.equal(status, 1, extra.join(' '));
    assert.equal(stderr, message);
    assert.deepEqual(await snapshot(out), before);
  }
  const { status, stdout, stderr } = await runTool(publishArgs(SHIPPED_DIR, out, ['--sign-key', trusted.file, '--expect-public-key', trusted.pub]));
  assert.equal(status, 0, stderr);
  assert.equal(stderr, '');
  assert.ok(stdout.includes(`signed with the key whose public key is ${trusted.key}\n`), stdout);
});

test('the key in the build\'s configuration binds like --expect-public-key', async (t) => {
  const trusted = await keyPair(t, 'trusted');
  const fromConfig = await expectedPublicKey(undefined, trusted.key);
  assert.deepEqual(fromConfig, { key: trusted.key, from: 'updatePublicKey in src/config.js' });
  assert.throws(() => checkSigningKey(fromConfig, 'A'.repeat(43) + '='), /but the program trusts .* \(updatePublicKey in src\/config\.js\)/);
  assert.throws(() => checkSigningKey(fromConfig, null), /take only signed updates/);
  assert.doesNotThrow(() => checkSigningKey(fromConfig, trusted.key));
  // No key in the build: signed and unsigned updates both pass.
  assert.equal(await expectedPublicKey(undefined, ''), null);
  assert.doesNotThrow(() => checkSigningKey(null, null));
});

test('a base URL other than the build\'s update origin is published with a warning', async (t) => {
  const out = await tempDir(t);
  const { status, stderr } = await runTool(['publish', SHIPPED_DIR, '--version', '2', '--base-url', 'http://127.0.0.1:18765', '--out', out]);
  assert.equal(status, 0);
  assert.equal(stderr, `warning: --base-url http://127.0.0.1:18765 is not the build's update origin ${ORIGIN} (updateOrigin in src/config.js): `
    + 'programs of this build would not find this update. Publish with --base-url equal to the origin of the server the program asks\n');
  const same = await runTool(publishArgs(SHIPPED_DIR, await tempDir(t)));
  assert.equal(same.stderr, '');
});

test('a minimum app version above the current program\'s needs --force', async (t) => {
  const out = await tempDir(t);
  const before = await snapshot(out);
  const refused = await runTool(publishArgs(SHIPPED_DIR, out, ['--min-app-version', '0.2']));
  assert.equal(refused.status, 1);
  assert.equal(refused.stderr, 'publish refused: --min-app-version 0.2 is above the current program\'s version 0.1.2: '
    + 'no program released so far would take this update. Use --force if a program of that version is being released\n');
  assert.deepEqual(await snapshot(out), before);
  for (const version of ['0.1.2', '0.1', '0.0.9']) {
    assert.equal((await runTool(publishArgs(SHIPPED_DIR, await tempDir(t), ['--min-app-version', version]))).status, 0, version);
  }
  assert.equal((await runTool(publishArgs(SHIPPED_DIR, out, ['--min-app-version', '0.2', '--force']))).status, 0);
  assert.equal(JSON.parse(await readFile(path.join(out, 'updates/manifest.json'), 'utf8')).minAppVersion, '0.2');
});

test('publish compares with the version learners have and refuses moved or removed stages and questions', async (t) => {
  const out = await tempDir(t);
  // Version 2 adds a section at the end and corrects a text in place: both fine.
  const v2 = await contentFolder(t, (f) => {
    f['sections.json'].sections.push({ ...f['sections.json'].sections[0], id: 'extra', file: 'section-extra.json' });
    f['section-extra.json'] = f['section-reading.json'];
    f['section-money.json'].stages[0].title = 'عنوان مصحَّح';
  });
  const first = await runTool(publishArgs(v2, out));
  assert.equal(first.status, 0, first.stderr);
  assert.ok(first.stdout.startsWith(`compared with version 1 (${path.join(SHIPPED_DIR)}): sections added: extra; changed: money; removed: none\n`), first.stdout);

  // Version 3 over it: stages swapped, a question removed, a section removed.
  const v3 = await contentFolder(t, (f) => {
    const m = f['section-money.json'];
    m.stages[0].title = 'عنوان مصحَّح';
    [m.stages[0], m.stages[1]] = [m.stages[1], m.stages[0]];
    m.questions.pop();
    f['sections.json'].sections = f['sections.json'].sections.filter((e) => e.id !== 'career');
    f['section-career.json'] = undefined;
  });
  const before = await snapshot(out);
  const money = JSON.parse(await readFile(path.join(v3, 'section-money.json'), 'utf8'));
  const lastQuestion = JSON.parse(await readFile(path.join(SHIPPED_DIR, 'section-money.json'), 'utf8')).questions[4].q;
  const refused = await runTool(['publish', v3, '--version', '3', '--base-url', ORIGIN, '--out', out]);
  assert.equal(refused.status, 1);
  assert.equal(refused.stderr, `publish refused: learners' progress follows the positions of stages and questions, and over version 2 (${path.join(out, 'updates/content-v2.json')}):\n`
    + `  money: stage 1 «عنوان مصحَّح» moved to position 2\n`
    + `  money: stage 2 «${money.stages[0].title}» moved to position 1\n`
    + `  money: question 5 «${lastQuestion}» removed\n`
    + 'put them back in their places and add new ones at the end, or use --force to publish anyway\n');
  assert.deepEqual(await snapshot(out), before);

  const forced = await runTool(['publish', v3, '--version', '3', '--base-url', ORIGIN, '--out', out, '--force']);
  assert.equal(forced.status, 0, forced.stderr);
  assert.ok(forced.stdout.startsWith(`compared with version 2 (${path.join(out, 'updates/content-v2.json')}): sections added: none; changed: money; removed: career, extra\n`
    + '  published with --force: money: stage 1 «عنوان مصحَّح» moved to position 2\n'), forced.stdout);
});

test('argument mistakes say what is wrong', async () => {
  // [arguments, exit status, the start of the message]
  const cases = [
    [['publish', SHIPPED_DIR, '--version', '2', '--base-url', ORIGIN, '--out', 'x', '--whatsapp', '+20', '100', '000', '0000'], 2,
      'lumid-content: publish takes one content folder, but "100 000 0000" follows --whatsapp +20: a value with spaces needs quotes '
      + '(--whatsapp "+20 100 000 0000"); --whatsapp takes digits only, country code first: --whatsapp 201000000000\n'],
    [['publish', SHIPPED_DIR, 'other-folder', '--out', 'x'], 2, 'lumid-content: publish takes one content folder, not also "other-folder"\n'],
    [['publish', '--out', 'x'], 2, 'lumid-content: publish needs a content folder: publish DIR --version N --base-url URL --out OUT\n'],
    [['publish', SHIPPED_DIR, '--version', '2'], 2, 'lumid-content: publish needs --out OUT: the folder to write the update into\n'],
    [['validate', SHIPPED_DIR, '--force'], 2, 'lumid-content: validate takes no --force\n'],
  ];
  for (const [args, status, message] of cases) {
    const run = await runTool(args);
    assert.equal(run.status, status, args.join(' '));
    assert.ok(run.stderr.startsWith(message), run.stderr);
  }
});
