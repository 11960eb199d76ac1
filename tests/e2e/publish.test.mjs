// A maintainer's update, end to end: content published with tools/lumid-content
// and served by its `serve` command at the test build's update origin is
// fetched by the real program from the settings screen, and after a restart the
// home screen shows the new content.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startApp, waitFor, REPO_DIR, UPDATE_PORT } from './harness.mjs';
import { renamedContent } from './content-fixture.mjs';

const TOOL = join(REPO_DIR, 'tools', 'lumid-content');
const NEW_NAME = 'القراءة والكتابة — محتوى محدَّث';
const UPDATED_STATUS = 'تم تنزيل المحتوى الجديد (الإصدار 2) — يُطبَّق بعد إعادة التشغيل.';

// Starts `lumid-content serve`; resolves once it listens, with the lines it printed.
async function serve(out) {
  const child = spawn(process.execPath, [TOOL, 'serve', out, '--port', String(UPDATE_PORT)], { stdio: ['ignore', 'pipe', 'pipe'] });
  const server = { lines: [], stop: () => new Promise((r) => { if (child.exitCode !== null) r(); else { child.once('exit', r); child.kill('SIGTERM'); } }) };
  await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      server.lines = text.split('\n').filter(Boolean);
      if (text.includes('stop with Ctrl+C')) resolve();
    });
    child.stderr.on('data', (d) => { text += d; });
    child.on('exit', (code) => reject(new Error(`serve exited (${code}): ${text}`)));
  });
  return server;
}

test('content published and served with the content tool reaches the program', async (t) => {
  const { work, content } = await renamedContent(t, NEW_NAME);

  // The server runs from the start, with nothing published yet: the program's
  // silent start-up checks find no manifest.
  const out = join(work, 'site');
  await mkdir(out);
  const server = await serve(out);
  t.after(() => server.stop());
  assert.ok(server.lines.some((l) => l.includes(`http://127.0.0.1:${UPDATE_PORT}/`)), server.lines.join('\n'));
  assert.ok(server.lines.some((l) => l.includes('Access-Control-Allow-Origin: *')), server.lines.join('\n'));
  const manifestAsked = () => server.lines.filter((l) => l === 'GET /updates/manifest.json 404').length;

  const app = await startApp();
  t.after(() => app.quit());
  const activeView = () => app.exec("const v = document.querySelector('.view.active'); return v ? v.id.replace('view-', '') : null;");
  await waitFor('the welcome view', async () => (await activeView()) === 'welcome');
  await app.exec(`state.profile = { name: 'مراجع المحتوى', ageGroup: 'adult', createdAt: new Date().toISOString() };
    saveState();`);
  await waitFor('the saved profile', async () =>
    (await readFile(join(app.dataDir, 'lumid-state.json'), 'utf8').catch(() => '')).includes('مراجع المحتوى'));
  await app.restart();
  await waitFor('the home view', async () => (await activeView()) === 'home');
  await waitFor('both start-up checks', () => manifestAsked() >= 2, 30000);

  // Now the maintainer publishes, and the learner asks for an update on the settings screen.
  await promisify(execFile)(process.execPath, [TOOL, 'publish', content, '--version', '2',
    '--base-url', `http://127.0.0.1:${UPDATE_PORT}`, '--out', out]);
  const click = async (css) => {
    await app.exec("document.querySelector(args[0]).scrollIntoView({ block: 'center' });", [css]);
    await app.session.click(await app.session.findElement(css));
  };
  await click('#bottom-nav [data-nav="accessibility"]');
  await waitFor('the settings view', async () => (await activeView()) === 'accessibility');
  await click('#btn-update-content');
  const status = await waitFor('the update status', async () => {
    const text = await app.exec("return document.getElementById('update-status').textContent;");
    return text && !text.startsWith('جارٍ') ? text : null;
  }, 30000);
  assert.equal(status, UPDATED_STATUS);
  assert.ok(server.lines.includes('GET /updates/manifest.json 200'), server.lines.join('\n'));
  assert.ok(server.lines.includes('GET /updates/content-v2.json 200'), server.lines.join('\n'));

  await app.restart();
  await waitFor('the home view', async () => (await activeView()) === 'home');
  const cards = await app.exec("return Array.from(document.querySelectorAll('#view-home [data-section]'), (el) => [el.dataset.section, el.textContent]);");
  assert.equal(cards.length, 7);
  assert.equal(cards[0][0], 'reading');
  assert.ok(cards[0][1].includes(NEW_NAME), cards[0][1]);
  assert.equal(await app.exec('return currentContentVersion();'), 2);
});
