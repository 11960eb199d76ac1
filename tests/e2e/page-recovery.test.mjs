// The page's own process dying under the window (WebKit's web process, killed
// here by its pid, as a crash would end it): the window loads the page again,
// which reads the learner's progress and records its visit as at any start;
// a second death soon after ends the program with the start-failure box and
// status 1, instead of leaving a window frozen for good. (WebKitWebDriver ends
// its session when the page's process dies, so the program runs here on its
// own and is watched through its state file, its processes and the display.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawn } from 'node:child_process';
import { waitFor, run, startXvfb, stopChild, BINARY, IDENTIFIER } from './harness.mjs';
import { stateWith } from '../state-document.mjs';

const PROFILE = { name: 'سارة أحمد', ageGroup: 'teen', createdAt: '2026-01-01T08:00:00.000Z' };
const FAILURE_TITLE = 'خطأ أثناء تشغيل تطبيق لوميد';
const FAILURE_LINE = 'خطأ أثناء تشغيل تطبيق لوميد: توقفت صفحة التطبيق عن العمل مرتين خلال وقت قصير.';

// The web process among the program's children, read from /proc.
function webProcessOf(programPid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const name = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      if (ppid === programPid && name.startsWith('WebKitWebProces')) return Number(entry);
    } catch { /* gone meanwhile */ }
  }
  return undefined;
}

test('a dead page comes back with its progress; a second death soon after shows the start-failure box and ends with status 1', async (t) => {
  const home = await mkdtemp(join(tmpdir(), 'lumid-recovery-e2e-'));
  const dataDir = join(home, 'data', IDENTIFIER);
  const stateFile = join(dataDir, 'lumid-state.json');
  await mkdir(dataDir, { recursive: true });
  await writeFile(stateFile, JSON.stringify(stateWith({ profile: PROFILE, points: 40 })));
  const xvfb = await startXvfb();
  const env = {
    ...process.env, DISPLAY: xvfb.display, HOME: home, XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache'), NO_AT_BRIDGE: '1',
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.WAYLAND_DISPLAY;
  delete env.LUMID_E2E_UPDATE_PORT;
  const program = spawn(BINARY, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  program.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => program.on('exit', (code) => resolve(code)));
  t.after(async () => {
    await stopChild(program);
    await xvfb.stop();
    if (!process.env.LUMID_E2E_KEEP) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  // Each start of the page with a profile records one visit in the state file.
  const visitsSaved = (count) => waitFor(`${count} visit(s) saved with the progress`, async () => {
    const state = JSON.parse(await readFile(stateFile, 'utf8'));
    return state.usageLog.length === count && state.points === 40 && state.profile.name === PROFILE.name;
  }, 60000);

  await visitsSaved(1);
  const first = webProcessOf(program.pid);
  assert.ok(first, 'the page has a web process of its own');
  process.kill(first, 'SIGKILL');

  await visitsSaved(2);
  const second = webProcessOf(program.pid);
  assert.ok(second && second !== first, 'the page runs in a new web process');
  if (process.env.LUMID_E2E_KEEP) await run('import', ['-display', xvfb.display, '-window', 'root', join(home, 'recovered.png')]);

  process.kill(second, 'SIGKILL');
  const xenv = { ...process.env, DISPLAY: xvfb.display };
  const box = await waitFor('the start-failure box', async () => {
    const { stdout } = await run('xdotool', ['search', '--name', FAILURE_TITLE], { env: xenv }).catch(() => ({ stdout: '' }));
    return stdout.split('\n').filter(Boolean)[0];
  }, 30000);
  if (process.env.LUMID_E2E_KEEP) await run('import', ['-display', xvfb.display, '-window', 'root', join(home, 'failure-box.png')]);
  assert.equal(program.exitCode, null, 'the program waits for the box to be dismissed');
  await run('xdotool', ['windowfocus', '--sync', box], { env: xenv });
  await run('xdotool', ['key', 'Return'], { env: xenv });
  assert.equal(await exited, 1, stderr);
  assert.ok(stderr.includes(FAILURE_LINE), stderr);
});
