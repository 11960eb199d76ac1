// The real program with odd things where its files belong: a FIFO at the
// state file's place, a state file its owner made read-only, and (as root, on
// a small full volume) a downloads folder with no room left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor, run } from './harness.mjs';

const STATE_READ = 'تعذّر قراءة البيانات المحفوظة: ';
const STATE_SAVE = 'تعذّر حفظ البيانات: ';
const FILE_SAVE = 'تعذّر حفظ الملف: ';
const CERTIFICATE = 'شهادة-لوميد.png';

const rejection = (promise) => promise.then(
  (value) => assert.fail(`expected a rejection, got ${JSON.stringify(value)}`),
  (reason) => reason);

async function withHome(prefix, prepare, body) {
  const home = await mkdtemp(join(tmpdir(), prefix));
  const dataDir = join(home, '.local/share/com.lumid.skills');
  await mkdir(dataDir, { recursive: true });
  let app;
  try {
    await prepare({ home, dataDir });
    app = await startApp({ home });
    await body(app);
  } finally {
    await app?.quit();
    await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

const activeView = (app) => app.exec('return document.querySelector(".view.active")?.id ?? null;');

test('a FIFO at the state file does not hold the program: it starts, and the file counts as unreadable', async () => {
  await withHome('lumid-fifo-e2e-', ({ dataDir }) => run('mkfifo', [join(dataDir, 'lumid-state.json')]), async (app) => {
    // The page got through its start-up to the first screen.
    await waitFor('the welcome screen', async () => (await activeView(app)) === 'view-welcome');
    assert.equal(await rejection(app.invoke('load_state')), `${STATE_READ}Invalid argument (os error 22)`);
    // Nothing replaced the FIFO behind the learner's back.
    assert.ok((await stat(join(app.dataDir, 'lumid-state.json'))).isFIFO());
  });
});

test('a state file its owner made read-only stays as it is, and the save says so', async () => {
  const old = JSON.stringify({ profile: { name: 'ليلى', age: 'child' }, points: 420 });
  await withHome('lumid-readonly-e2e-', async () => {}, async (app) => {
    const file = join(app.dataDir, 'lumid-state.json');
    assert.equal(await app.invoke('save_state', { state: old }), null);
    await chmod(file, 0o444);
    const reason = await rejection(app.invoke('save_state', { state: JSON.stringify({ points: 430 }) }));
    assert.equal(reason, `${STATE_SAVE}Permission denied (os error 13)`);
    assert.equal(await readFile(file, 'utf8'), old);
    assert.equal((await stat(file)).mode & 0o777, 0o444);
    assert.equal(await app.invoke('load_state'), old);
  });
});

// The program's downloads folder on a 64 KiB tmpfs, mounted inside the test's
// own fresh home and unmounted again at the end (mounting needs root).
const isRoot = process.getuid?.() === 0;
test('an export that fills the disk leaves no partial file behind', { skip: isRoot ? false : 'mounting a small volume needs root' }, async () => {
  let mounted = false;
  await withHome('lumid-fulldisk-e2e-', async ({ home }) => {
    await mkdir(join(home, 'Downloads'), { recursive: true });
    await run('mount', ['-t', 'tmpfs', '-o', 'size=64k,mode=0755', 'lumid-e2e-full', join(home, 'Downloads')]);
    mounted = true;
  }, async (app) => {
    try {
      const data = Array.from({ length: 128 * 1024 }, (_, i) => i % 256);
      const reason = await rejection(app.invoke('save_file', { name: CERTIFICATE, data }));
      assert.equal(reason, `${FILE_SAVE}No space left on device (os error 28)`);
      assert.deepEqual(await readdir(app.downloadDir), []);
      // The name is free again for an image that fits.
      const path = await app.invoke('save_file', { name: CERTIFICATE, data: [137, 80, 78, 71] });
      assert.equal(path, join(app.downloadDir, CERTIFICATE));
    } finally {
      if (mounted) await run('umount', ['-l', app.downloadDir]).catch(() => {});
    }
  });
});
