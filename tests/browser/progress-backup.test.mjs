// A backup of the learner's progress and its restore, from the settings screen:
// the file a browser downloads (or the host is given) holds the state document,
// restoring it brings back exactly that document after the page's confirmation,
// and a damaged or foreign file is refused with a clear message, changing nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServer, openApp, activeView } from './harness.mjs';
import {
  learnerState, storageWith, goTo, waitForToast, storedState, waitForStored, installFakeHost, hostCalls,
} from './rewards-fixtures.mjs';

const BACKUP_NAME = 'نسخة-تقدم-لوميد.json';
const REFUSED = 'تعذّرت استعادة التقدم: ';
const RESTORE_QUESTION = 'هل تريد استبدال تقدمك الحالي بالتقدم المحفوظ في الملف؟';

let browser;
let server;
let folder;
before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  folder = await mkdtemp(join(tmpdir(), 'lumid-backup-'));
});
after(async () => {
  await browser?.close();
  await server?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

// Progress with something in every part of the document.
function playedState() {
  return learnerState({
    points: 350,
    awarded: { 'stage:money:0': true, 'quiz:health:1': true, 'vol:زرعت شجرة': true },
    completedStages: { 'money:0': true },
    quizResults: { 'quiz:health:1': { correct: true, points: 40, at: '2026-02-01T10:00:00.000Z' } },
    volunteers: [{ text: 'زرعت شجرة', sectionId: 'money', date: '1 فبراير 2026', points: 100 }],
    settings: { fontSize: 'large', highContrast: true, tts: false, ttsAuto: true },
    saveCount: 12,
  });
}

async function openSettings(state, beforeLoad) {
  const app = await openApp(browser, server, { storage: storageWith(state), beforeLoad });
  await goTo(app.page, 'accessibility');
  // The start-up's own save (the visit record) is written first.
  await waitForStored(app.page, (s) => s.usageLog.length === state.usageLog.length + 1, 'the visit record');
  return app;
}

// Chooses a file in the restore button's file chooser, answering the page's
// confirmation with `answer`; gives the questions asked.
async function chooseBackup(page, file, answer = true) {
  const questions = [];
  const onDialog = (dialog) => {
    questions.push(dialog.message());
    if (answer) dialog.accept(); else dialog.dismiss();
  };
  page.on('dialog', onDialog);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#btn-restore-progress')]);
  await chooser.setFiles(file);
  return { questions, done: () => page.off('dialog', onDialog) };
}

const withoutCounter = ({ saveCount, ...rest }) => rest;

test('a backup downloaded in a browser restores exactly on another start, one counter above both copies', async () => {
  const source = await openSettings(playedState());
  const [download] = await Promise.all([source.page.waitForEvent('download'), source.page.click('#btn-backup-progress')]);
  assert.equal(download.suggestedFilename(), BACKUP_NAME);
  const file = join(folder, 'downloaded.json');
  await download.saveAs(file);
  await waitForToast(source.page, 'تم تنزيل نسخة من التقدم');
  const backup = JSON.parse(await readFile(file, 'utf8'));
  assert.deepEqual(backup, await source.page.evaluate(() => state));
  await source.close();

  // Another learner's progress, with a higher counter than the backup's.
  const other = learnerState({ points: 10, saveCount: 40 });
  const target = await openSettings(other);
  const { page } = target;
  const { questions, done } = await chooseBackup(page, file);
  await waitForToast(page, 'تمت استعادة التقدم من الملف');
  done();
  assert.deepEqual(questions, [RESTORE_QUESTION]);
  const stored = await waitForStored(page, (s) => s.points === 350, 'the restored document');
  assert.deepEqual(withoutCounter(stored), withoutCounter(backup));
  assert.deepEqual(withoutCounter(await page.evaluate(() => state)), withoutCounter(backup));
  assert.equal(stored.saveCount, 42, 'one above the counter of the copy it replaced and its visit');
  assert.equal(await activeView(page), 'home');
  assert.equal(await page.textContent('#points-value'), '350');
  assert.equal(await page.evaluate(() => document.body.classList.contains('fs-large')), true);
  await page.reload();
  await page.waitForSelector('#view-home.active');
  assert.equal(await page.evaluate(() => state.points), 350);
  await target.close();
});

test('with the host, the backup is the document as UTF-8 JSON handed to save_file; its refusal is told', async () => {
  const path = '/home/learner/Downloads/نسخة-تقدم-لوميد (2).json';
  const saved = await openSettings(playedState(), (page) => installFakeHost(page, { savedPath: path }));
  await saved.page.click('#btn-backup-progress');
  await waitForToast(saved.page, `تم حفظ نسخة من التقدم في: \u2066${path}\u2069`);
  const [call] = await hostCalls(saved.page, 'save_file');
  assert.equal(call.args.name, BACKUP_NAME);
  const text = Buffer.from(call.args.data).toString('utf8');
  assert.deepEqual(JSON.parse(text), await saved.page.evaluate(() => state));
  await saved.close();

  const refused = await openSettings(playedState(), (page) => installFakeHost(page));
  await refused.page.click('#btn-backup-progress');
  await waitForToast(refused.page, 'تعذّر حفظ نسخة من التقدم: تعذّر إيجاد اسم ملف متاح');
  await refused.close();
});

test('a damaged or foreign backup file is refused with its reason and changes nothing', async () => {
  const app = await openSettings(playedState());
  const { page } = app;
  const before = await storedState(page);
  // [what, file content, reason]
  const CASES = [
    ['cut off', JSON.stringify(playedState()).slice(0, 200), 'الملف ليس نسخة سليمة من التقدم'],
    ['empty', '', 'الملف ليس نسخة سليمة من التقدم'],
    ['a list', '[1,2]', 'الملف ليس نسخة سليمة من التقدم'],
    ['another JSON file', '{"name":"lumid","version":"1.0.0"}', 'الملف ليس نسخة سليمة من التقدم'],
    ['over 1 MiB', JSON.stringify({ ...playedState(), pad: 'x'.repeat(1 << 20) }), 'الملف أكبر من الحد المسموح (1 ميغابايت)'],
  ];
  for (const [index, [what, content, reason]] of CASES.entries()) {
    const file = join(folder, `damaged-${index}.json`);
    await writeFile(file, content);
    const { questions, done } = await chooseBackup(page, file);
    await waitForToast(page, REFUSED + reason);
    done();
    assert.deepEqual(questions, [], `${what}: the confirmation was asked`);
    assert.deepEqual(await storedState(page), before, `${what}: the stored copy changed`);
    assert.equal(await page.evaluate(() => state.points), 350, what);
    assert.equal(await activeView(page), 'accessibility', what);
  }
  await app.close();
});

test('declining the confirmation restores nothing', async () => {
  const app = await openSettings(playedState());
  const { page } = app;
  const before = await storedState(page);
  const file = join(folder, 'declined.json');
  await writeFile(file, JSON.stringify(learnerState({ points: 5 })));
  const { questions, done } = await chooseBackup(page, file, false);
  await page.waitForFunction(() => document.getElementById('restore-file').value === '');
  done();
  assert.deepEqual(questions, [RESTORE_QUESTION]);
  // A save asked for now is written once; the declined restore wrote nothing before it.
  await page.evaluate(() => writeState());
  assert.deepEqual(await storedState(page), { ...before, saveCount: before.saveCount + 1 });
  assert.equal(await page.evaluate(() => state.points), 350);
  await app.close();
});

test('a backup with damaged fields is repaired before it is shown and stored', async () => {
  const app = await openSettings(playedState());
  const { page } = app;
  const file = join(folder, 'damaged-fields.json');
  // A document whose points are text, whose volunteer list holds a stray
  // value and that carries a field no document has.
  const damaged = {
    ...learnerState({ points: 20 }), points: 'كثير', volunteers: [7, { text: 'نظفت الحديقة', points: 100 }], extra: 1,
  };
  await writeFile(file, JSON.stringify(damaged));
  const { done } = await chooseBackup(page, file);
  await waitForToast(page, 'تمت استعادة التقدم من الملف');
  done();
  const expected = await page.evaluate((doc) => normalizeState(doc), damaged);
  assert.equal(expected.points, 0);
  const stored = await waitForStored(page, (s) => s.points !== 350, 'the restored document');
  assert.deepEqual(withoutCounter(stored), withoutCounter(expected));
  assert.deepEqual(withoutCounter(await page.evaluate(() => state)), withoutCounter(expected));
  assert.equal(await page.textContent('#points-value'), '0');
  await app.close();
});
