// Starts a window program with the first-view probe (probe/first_view_probe.c)
// preloaded, and measures it: start-up to the first view shown, the memory of
// the program with all its WebKit processes, and the page's own figures.
import { spawn } from 'node:child_process';
import { mkdir, readdir, readFile, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The process and all its descendants (WebKit's web and network processes,
// and whatever they start), from /proc.
async function processTree(rootPid) {
  const parents = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      // pid (comm) state ppid ...: the name may hold spaces and parentheses.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), { ppid: Number(fields[1]), name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
    } catch {
      // ended meanwhile
    }
  }
  const tree = [];
  const visit = (pid) => {
    tree.push({ pid, name: parents.get(pid)?.name ?? '?' });
    for (const [child, info] of parents) if (info.ppid === pid) visit(child);
  };
  if (parents.has(rootPid)) visit(rootPid);
  return tree;
}

// Proportional set size in KiB: shared pages are split among the processes
// that map them, so the sum over a tree counts every page once.
async function pssKiB(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number(/^Pss:\s+(\d+) kB$/m.exec(rollup)[1]);
}

async function treeMemory(rootPid) {
  const byProcess = [];
  for (const { pid, name } of await processTree(rootPid)) {
    try {
      byProcess.push({ pid, name, pssKiB: await pssKiB(pid) });
    } catch {
      // ended meanwhile
    }
  }
  return { totalKiB: byProcess.reduce((sum, p) => sum + p.pssKiB, 0), byProcess };
}

// Lines from the probe's pipe, awaited one event at a time.
function probeEvents(stream) {
  const waiting = [];
  const queued = [];
  createInterface({ input: stream }).on('line', (line) => {
    const [event, ...fields] = line.split(' ');
    const item = { event, fields };
    if (waiting.length) waiting.shift()(item);
    else queued.push(item);
  });
  return (timeoutMs) =>
    queued.length
      ? Promise.resolve(queued.shift())
      : new Promise((resolve, reject) => {
          const timer = setTimeout(() => reject(new Error(`no probe report within ${timeoutMs} ms`)), timeoutMs);
          waiting.push((item) => { clearTimeout(timer); resolve(item); });
        });
}

async function stop(child, pids) {
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await Promise.race([exited, sleep(3000)]);
  }
  // WebKit's processes end with the program; anything left is ended here.
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

// One start of `command` in a fresh home folder; `prepare(home)` puts files
// there first. Resolves with
//   { view, startupMs, initMs, phases, trace, memory: { totalKiB, byProcess }, renderMs, cards }
// where phases split the start-up (ms): launch (process start to the page's
// navigation start), load (to DOMContentLoaded), init (to the first view
// shown) and paint (to the window's next paint); trace holds the probe's
// finer steps (first_view_probe.c), ms since the page's navigation start.
// (renderMs and cards only when the first view is the home view).
export async function measureStart({ command, args = [], probe, display, home, prepare, settleMs = 1000 }) {
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    DISPLAY: display,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    LD_PRELOAD: probe,
    LUMID_BENCH_PROBE_FD: '3',
  };
  for (const dir of [env.XDG_DATA_HOME, env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME]) await mkdir(dir, { recursive: true });
  if (prepare) await prepare(env);

  const startNs = process.hrtime.bigint(); // CLOCK_MONOTONIC, as the probe's
  const child = spawn(command, args, { env, cwd: home, stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => { errors = (errors + d).slice(-2000); });
  const next = probeEvents(child.stdio[3]);
  let pids = [];
  try {
    const first = await next(120000);
    if (first.event !== 'first-view') throw new Error(`probe: ${first.event} ${first.fields.join(' ')}`);
    const [paintedNs, arrivedNs, view, ...pageFields] = first.fields;
    const [ready, shown, posted] = pageFields.slice(0, 3).map(Number);
    const sinceStart = (ns) => Number(ns - startNs) / 1e6;
    // The page's clock starts with its navigation: place that on ours.
    const navigationMs = sinceStart(BigInt(arrivedNs)) - posted;
    const result = {
      view,
      startupMs: sinceStart(BigInt(paintedNs)),
      initMs: shown - ready,
      phases: {
        launch: navigationMs,
        load: ready,
        init: shown - ready,
        paint: sinceStart(BigInt(paintedNs)) - navigationMs - shown,
      },
      // The page's steps on its own clock, and the window's paint placed on it.
      trace: { ...JSON.parse(pageFields[3] || '{}'), painted: sinceStart(BigInt(paintedNs)) - navigationMs },
    };
    // When the window's process received the page's first and second calls.
    const calls = pageFields[4] && pageFields[4] !== '-' ? pageFields[4].split(',') : [];
    calls.slice(0, 2).forEach((ns, i) => {
      result.trace[i === 0 ? 'firstCallReceived' : 'secondCallReceived'] = sinceStart(BigInt(ns)) - navigationMs;
    });
    // What the page asked of the program's own scheme: how many requests, and
    // the files asked for more than once.
    const requests = pageFields[5] && pageFields[5] !== '-'
      ? pageFields[5].split(',').map((r) => { const [path, count] = r.split('*'); return [path, Number(count)]; })
      : [];
    if (requests.length) {
      result.trace.requests = requests.reduce((sum, [, count]) => sum + count, 0);
      result.trace.repeated = requests.filter(([, count]) => count > 1).map(([path, count]) => `${path} ×${count}`).sort().join(', ');
    }

    await sleep(settleMs);
    result.memory = await treeMemory(child.pid);
    pids = result.memory.byProcess.map((p) => p.pid).filter((pid) => pid !== child.pid);

    if (view === 'home') {
      child.kill('SIGUSR1');
      const render = await next(30000);
      if (render.event !== 'render') throw new Error(`probe: ${render.event} ${render.fields.join(' ')}`);
      result.renderMs = Number(render.fields[0]);
      result.cards = Number(render.fields[1]);
    }
    return result;
  } catch (e) {
    throw new Error(`${command}: ${e.message}\n${errors}`);
  } finally {
    await stop(child, pids);
    await rm(home, { recursive: true, force: true });
  }
}
