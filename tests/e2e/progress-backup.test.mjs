// A backup of the learner's progress from the real window: the host writes the
// state document into the downloads folder under the backup's name, numbered
// when that name is taken, and the page says where.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor, IDENTIFIER } from './harness.mjs';
import { pageDriver } from './page-driver.mjs';
import { stateWith } from '../state-document.mjs';

const BACKUP = 'نسخة-تقدم-لوميد.json';

test('«حفظ نسخة من التقدم» writes the state document into the downloads folder, numbered the second time', async (t) => {
  const home = await mkdtemp(join(tmpdir(), 'lumid-backup-e2e-'));
  const dataDir = join(home, '.local', 'share', IDENTIFIER);
  await mkdir(dataDir, { recursive: true });
  await writeFile(join(dataDir, 'lumid-state.json'), JSON.stringify(stateWith({
    profile: { name: 'سارة', ageGroup: 'adult', createdAt: '2026-01-01T08:00:00.000Z' },
    points: 230,
    completedStages: { 'money:0': true },
    saveCount: 5,
  })));
  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    if (!process.env.LUMID_E2E_KEEP) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  const ui = pageDriver(app);
  await ui.untilView('home');
  await ui.goTo('accessibility');
  const names = async () => (await readdir(app.downloadDir).catch(() => [])).sort();

  await ui.click('#btn-backup-progress');
  const toast = await ui.untilToast((text) => text.startsWith('تم حفظ نسخة من التقدم في: '), 'the backup toast');
  const path = join(app.downloadDir, BACKUP);
  assert.equal(toast, `تم حفظ نسخة من التقدم في: \u2066${path}\u2069`);
  assert.deepEqual(JSON.parse(await readFile(path, 'utf8')), await app.exec('return state;'));

  await ui.click('#btn-backup-progress');
  await waitFor('the second backup', async () => (await names()).length === 2);
  assert.deepEqual(await names(), [BACKUP, 'نسخة-تقدم-لوميد (2).json'].sort());
});
