// Confirmed progress never goes backwards: over many rounds a change is saved
// and the program is killed together with its WebKit processes (SIGKILL, as a
// power cut would end them) at a random moment: after a save the host
// confirmed, during a save the host refuses (a document over its 1 MiB limit)
// or just after one, and during the flush the program makes as its window
// closes. After each restart the points shown are never below those in the
// state file at the moment of the kill, which is what the host had confirmed.
// The processes are found through /proc as descendants of the WebDriver this
// test started, and killed by pid only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, readFile, readlink, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { startApp, waitFor, sleep, run, BINARY, IDENTIFIER } from './harness.mjs';
import { pageDriver } from './page-driver.mjs';
import { sendCloseRequest } from './x11-close.mjs';
import { stateWith } from '../state-document.mjs';

// Rounds in the regular run; LUMID_CRASH_ROUNDS asks for more (a long run by hand).
const ROUNDS = Number(process.env.LUMID_CRASH_ROUNDS) || 8;
const STATE_FILE = 'lumid-state.json';
const PROFILE = { name: 'سارة', ageGroup: 'teen', createdAt: '2026-01-01T08:00:00.000Z' };
const MODES = ['after a confirmed save', 'during a refused save', 'after a refused then an accepted save', 'during the close-time flush'];

const randomMs = (max) => Math.floor(Math.random() * max);

async function parentOf(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

async function childrenOf(pids) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = await parentOf(entry).catch(() => null);
    if (pids.includes(parent)) found.push(Number(entry));
  }
  return found;
}

// The program (the driver's child running our binary) and every process below it.
async function programTree(driverPid) {
  const children = await childrenOf([driverPid]);
  const programs = [];
  for (const pid of children) {
    const exe = await readlink(`/proc/${pid}/exe`).catch(() => '');
    if (basename(exe) === basename(BINARY)) programs.push(pid);
  }
  const tree = [...programs];
  let level = programs;
  while (level.length > 0) {
    level = await childrenOf(level);
    tree.push(...level);
  }
  return { programs, tree };
}

// A process's start time (clock ticks after boot): with the pid it names one
// process, so a pid the system gave to another process meanwhile is never hit.
async function startTime(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19];
}

// The program's processes with their start times, taken before the moment of the kill.
async function snapshot(app) {
  const { programs, tree } = await programTree(app.driverPid);
  assert.equal(programs.length, 1, `one program under the driver: ${programs}`);
  const processes = [];
  for (const pid of tree) {
    const start = await startTime(pid).catch(() => null);
    if (start !== null) processes.push({ pid, start });
  }
  return processes;
}

const isGone = async ({ pid, start }) => {
  try {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return fields[0] === 'Z' || fields[19] !== start;
  } catch {
    return true;
  }
};

// Kills every process of the snapshot that still runs, at once (the program may
// already have ended by itself, as after a close), and waits until all are gone.
async function killProgram(processes) {
  const alive = [];
  for (const p of processes) if (!(await isGone(p))) alive.push(p);
  for (const { pid } of alive) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // ended just now
    }
  }
  await waitFor('the killed processes to go', async () => (await Promise.all(processes.map(isGone))).every(Boolean), 15000);
  return alive.length;
}

const readFilePoints = async (app) => {
  try {
    return JSON.parse(await readFile(join(app.dataDir, STATE_FILE), 'utf8')).points;
  } catch {
    return null;
  }
};

async function mainWindow(app) {
  const { stdout } = await run('xdotool', ['search', '--name', 'رحلة المهارات'], { env: { ...process.env, DISPLAY: app.display } });
  return stdout.split('\n').filter(Boolean)[0];
}

// A change of the points, saved as the page saves every change. `pad` makes the
// document too large for the host; without it any earlier pad is removed.
function change(app, step, pad) {
  return app.exec(`
    state.volunteers = state.volunteers.filter((v) => !v.text.startsWith('pad'));
    if (args[1]) state.volunteers.push({ text: 'pad' + 'م'.repeat(600000), sectionId: null, date: todayStr(), points: 0 });
    state.points += args[0];
    saveState();
    return state.points;`, [step, pad]);
}

test(`confirmed points survive ${ROUNDS} kills of the program and its WebKit processes`, { timeout: ROUNDS * 120000 }, async (t) => {
  const home = await mkdtemp(join(tmpdir(), 'lumid-crash-e2e-'));
  const dataDir = join(home, '.local', 'share', IDENTIFIER);
  await mkdir(dataDir, { recursive: true });
  await writeFile(join(dataDir, STATE_FILE), JSON.stringify(stateWith({ profile: PROFILE, points: 0 })));
  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    if (!process.env.LUMID_E2E_KEEP) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  const ui = pageDriver(app);
  const regressions = [];
  const counts = Object.fromEntries(MODES.map((m) => [m, 0]));
  let killed = 0;
  let browserWon = 0;
  for (let round = 1; round <= ROUNDS; round += 1) {
    await ui.untilView('home');
    // Each kind of moment in turn; the moment itself is random.
    const mode = MODES[(round - 1) % MODES.length];
    counts[mode] += 1;
    const step = 1 + randomMs(5);
    const processes = await snapshot(app);
    if (mode === 'after a confirmed save') {
      const points = await change(app, step, false);
      await waitFor('the confirmed save', async () => (await readFilePoints(app)) === points);
      await sleep(randomMs(400));
    } else if (mode === 'during a refused save') {
      await change(app, step, true);
      await sleep(randomMs(400));
    } else if (mode === 'after a refused then an accepted save') {
      await change(app, step, true);
      await sleep(150 + randomMs(200));
      await change(app, step, false);
      await sleep(randomMs(400));
    } else {
      const windowId = await mainWindow(app);
      await change(app, step, false);
      await sendCloseRequest(app.display, windowId);
      await sleep(randomMs(300));
    }
    killed += await killProgram(processes);
    const confirmed = await readFilePoints(app);
    await app.restart();
    await ui.untilView('home');
    const shown = await app.exec('return state.points;');
    if (confirmed !== null && shown < confirmed) regressions.push({ round, mode, confirmed, shown });
    // A newer browser copy (a save the host refused or never confirmed) won.
    if (confirmed !== null && shown > confirmed) browserWon += 1;
  }
  console.log(`  crash rounds: ${ROUNDS}, processes killed: ${killed}, regressions: ${regressions.length}, `
    + `restarts where the browser copy was ahead of the file: ${browserWon}`);
  console.log(`  rounds by moment: ${JSON.stringify(counts)}`);
  assert.deepEqual(regressions, []);
});
