// Lumid's benchmark: the real program against the platform's own limits,
// side by side in one run. Prints medians and ratios; not a test (nothing
// here passes or fails on a figure). Run it through bench/run, which builds
// what it needs:
//
//   node bench/bench.mjs <build folder> [rounds]
//
// 1. start-up: process start to the first view shown, the real program
//    against a bare WebKitGTK window on the same page files (baseline/) and
//    on an almost empty page (the floor), with each start's trace: when the
//    page's files were ready, DOMContentLoaded, the start-up's own steps, the
//    first view shown, the next frame and the window's paint
// 2. memory: proportional set size of the program with its WebKit processes
//    (both also for the bare window on an empty page, the platform's floor,
//    and for the baseline without GPU compositing, to explain the figures)
// 3. size: the stripped executable against the raw page files
// 4. saving: save_state against a bare write + flush + rename (save/)
// 5. the page: init, and rendering the home view with seven sections
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, stat, writeFile, mkdir } from 'node:fs/promises';
import { cpus, release, tmpdir, totalmem } from 'node:os';
import { join, resolve } from 'node:path';
import { brotliCompressSync, constants as zlib } from 'node:zlib';
import { startXvfb } from '../tests/e2e/harness.mjs';
import { megabyteState, realisticState } from './states.mjs';
import { measureStart } from './window.mjs';

const REPO = resolve(new URL('..', import.meta.url).pathname);
const BUILD = resolve(process.argv[2] || 'build-bench');
const ROUNDS = Math.max(1, Number(process.argv[3]) || 7);
const SAVE_ROUNDS = 60;
// Start-up against the baseline and against the platform's floor (the bare
// window on an empty page); memory against the baseline, which composites as
// WebKit does by default.
const GOALS = { startup: 1.15, startupFloor: 1.15, memory: 0.8, save: 1.2, sizeBytes: 1.5 * 1024 * 1024 };
const STATE_FILE = 'com.lumid.skills/lumid-state.json';
// The program is measured as it ships: stripped, as the package installs it.
const STRIPPED_PROGRAM = join(BUILD, 'stripped/lumid');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const fixed = (n, digits = 1) => n.toFixed(digits);
const ratioText = (value, base, goal) => {
  const ratio = value / base;
  return `${ratio.toFixed(2)}${goal ? (ratio <= goal ? `  (goal ≤ ${goal}: met)` : `  (goal ≤ ${goal}: MISSED)`) : ''}`;
};
const kib = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`;
const print = (line = '') => console.log(line);

function machine() {
  const version = (cmd, args) => {
    try {
      return execFileSync(cmd, args, { encoding: 'utf8' }).trim();
    } catch {
      return '?';
    }
  };
  return {
    cpu: `${cpus()[0].model}, ${cpus().length} cores`,
    memory: `${(totalmem() / 2 ** 30).toFixed(1)} GiB`,
    kernel: release(),
    webkit: version('pkg-config', ['--modversion', 'webkit2gtk-4.1']),
    gtk: version('pkg-config', ['--modversion', 'gtk+-3.0']),
    disk: version('df', ['--output=source,fstype', BUILD]).split('\n').pop().trim().replace(/\s+/g, ' '),
  };
}

// ---- 3. size ----

async function pageFiles() {
  const cmake = await readFile(join(REPO, 'cmake/PageAssets.cmake'), 'utf8');
  const list = /set\(LUMID_PAGE_FILES\s+([^)]*)\)/.exec(cmake)[1];
  return list.split(/\s+/).filter(Boolean).map((file) => join(REPO, 'src', file));
}

async function measureSize() {
  await mkdir(join(BUILD, 'stripped'), { recursive: true });
  execFileSync('strip', ['-o', STRIPPED_PROGRAM, join(BUILD, 'lumid')]);
  // The read-aloud helper beside it, as the package installs them: the program
  // starts it and waits for its voices before the window opens.
  execFileSync('strip', ['-o', join(BUILD, 'stripped/lumid-speak'), join(BUILD, 'lumid-speak')]);
  let raw = 0;
  let compressed = 0;
  for (const file of await pageFiles()) {
    const bytes = await readFile(file);
    raw += bytes.length;
    compressed += brotliCompressSync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } }).length;
  }
  return { executable: (await stat(STRIPPED_PROGRAM)).size, raw, compressed };
}

// ---- 4. saving ----

async function measureSaves(work) {
  const files = { realistic: join(work, 'realistic.json'), megabyte: join(work, 'megabyte.json') };
  await writeFile(files.realistic, JSON.stringify(realisticState()));
  await writeFile(files.megabyte, JSON.stringify(megabyteState()));
  // In the build folder: on the project's disk, never a memory file system.
  const folder = join(BUILD, 'bench-saves');
  await mkdir(folder, { recursive: true });
  const out = execFileSync(join(BUILD, 'bench/lumid_bench_save'), [folder, String(SAVE_ROUNDS), files.realistic, files.megabyte], { encoding: 'utf8' });
  await rm(folder, { recursive: true, force: true });
  const [realistic, megabyte] = out.trim().split('\n').map((line) => JSON.parse(line));
  return { realistic, megabyte, stateFile: files.realistic };
}

// ---- 1, 2 and 5: the window ----

// Every kind of start, measured in turns. Besides the program and its
// baseline, two starts of the bare window explain the figures: on an empty
// page (what the platform costs before any page), and on the page without
// WebKit's GPU compositing (what compositing costs on this machine).
function startKinds(stateFile) {
  const bare = join(BUILD, 'bench/lumid_bench_bare_webview');
  const page = join(REPO, 'src');
  const putState = async (env) => {
    const file = join(env.XDG_DATA_HOME, STATE_FILE);
    await mkdir(join(file, '..'), { recursive: true });
    await writeFile(file, await readFile(stateFile));
  };
  return [
    { key: 'program/welcome', view: 'welcome', command: STRIPPED_PROGRAM },
    { key: 'baseline/welcome', view: 'welcome', command: bare, args: [page] },
    { key: 'program/home', view: 'home', command: STRIPPED_PROGRAM, prepare: putState },
    { key: 'baseline/home', view: 'home', command: bare, args: [page, stateFile] },
    { key: 'floor/welcome', view: 'welcome', command: bare, args: [join(REPO, 'bench/baseline/empty')] },
    {
      key: 'no-compositing/welcome',
      view: 'welcome',
      command: bare,
      args: [page],
      prepare: async (env) => { env.WEBKIT_DISABLE_COMPOSITING_MODE = '1'; },
    },
  ];
}

async function measureWindows(display, stateFile) {
  const probe = join(BUILD, 'bench/liblumid_bench_probe.so');
  const kinds = startKinds(stateFile);
  const results = Object.fromEntries(kinds.map((k) => [k.key, []]));
  // One start of each first, not counted: it brings the files into the cache.
  for (let round = 0; round <= ROUNDS; round++) {
    // Each round starts with another kind, so none always follows the same one.
    const order = kinds.map((_, i) => kinds[(i + round) % kinds.length]);
    for (const { key, view, command, args = [], prepare } of order) {
      const home = await mkdtemp(join(tmpdir(), 'lumid-bench-'));
      const result = await measureStart({ command, args, prepare, probe, display, home });
      if (result.view !== view) throw new Error(`${key}: showed ${result.view}, expected ${view}`);
      if (round > 0) results[key].push(result);
      process.stderr.write('.');
    }
  }
  process.stderr.write('\n');
  return results;
}

// The median of each step every start reported; for a text (the font's
// status), the one most starts gave.
function summariseTrace(traces) {
  const out = {};
  for (const key of Object.keys(traces[0])) {
    const values = traces.map((t) => t[key]).filter((v) => v !== undefined);
    if (values.length < traces.length) continue;
    if (typeof values[0] === 'number') {
      out[key] = median(values);
    } else {
      const counts = new Map();
      for (const v of values) counts.set(v, (counts.get(v) || 0) + 1);
      out[key] = [...counts].sort((a, b) => b[1] - a[1])[0][0];
    }
  }
  return out;
}

// One start's way to its first view, in the order it happens: the page's
// files to DOMContentLoaded, the start-up's own steps to the view shown (the
// host's configuration, then the content, then the state),
// the next frame and the window's paint; the font beside them.
function traceText(t) {
  const ms = (v) => fixed(v, v < 10 ? 1 : 0);
  const lines = [];
  const files = Object.keys(t).filter((k) => /\.(html|css|js|ttf)$/.test(k)).sort((a, b) => t[a] - t[b]);
  lines.push(`${files.map((f) => `${f} ${ms(t[f])}`).join(', ')} → DOMContentLoaded ${ms(t.dcl)}`);
  const steps = [['config', 'get_config'], ['content', 'content'], ['state', 'state'], ['draw', 'view drawn']]
    .filter(([k]) => t[k] !== undefined)
    .map(([k, label]) => `${label} ${ms(t[k])}`);
  if (t.fetches) steps.push(`${t.fetches} fetches`);
  lines.push(`init ${ms(t.shown - t.dcl)}${steps.length ? ` [${steps.join(', ')}]` : ''} → shown ${ms(t.shown)}`);
  if (t.configAsked !== undefined && t.firstCallReceived !== undefined) {
    // get_config is the page's first call: its way to the window's process and back.
    lines.push(`get_config asked ${ms(t.configAsked)}, received by the window's process ${ms(t.firstCallReceived)}, ` +
      `answered ${ms(t.configAsked + t.config)}` +
      (t.secondCallReceived !== undefined ? `; the next call (load_state) received ${ms(t.secondCallReceived)}` : ''));
  }
  lines.push(`view's style and layout ${ms(t.layout)}; next frame ${ms(t.frame)}, its end ${ms(t.frameDone)} → window painted ${ms(t.painted)}`);
  const firstPaint = t['first-contentful-paint'];
  const font = t.fontLoaded === undefined ? '' : `; font ready ${ms(t.fontLoaded)} (at DOMContentLoaded: ${t.fontAtDcl}, at the frame: ${t.fontAtFrame})`;
  if (t.requests !== undefined) {
    lines.push(`requests to the page's scheme ${ms(t.requests)} (${t.repeated ? `asked more than once: ${t.repeated}` : 'each file once'})`);
  }
  if (firstPaint !== undefined || font) lines.push(`first contentful paint ${firstPaint === undefined ? '?' : ms(firstPaint)}${font}`);
  return lines.join('\n         ');
}

function summarise(runs) {
  const processes = {};
  for (const run of runs) {
    for (const p of run.memory.byProcess) (processes[p.name] ??= []).push(p.pssKiB);
  }
  return {
    startupMs: median(runs.map((r) => r.startupMs)),
    initMs: median(runs.map((r) => r.initMs)),
    phases: Object.fromEntries(Object.keys(runs[0].phases).map((k) => [k, median(runs.map((r) => r.phases[k]))])),
    pssKiB: median(runs.map((r) => r.memory.totalKiB)),
    processes: Object.fromEntries(Object.entries(processes).map(([name, v]) => [name, median(v)])),
    trace: summariseTrace(runs.map((r) => r.trace)),
    renderMs: runs[0].renderMs === undefined ? undefined : median(runs.map((r) => r.renderMs)),
    cards: runs[0].cards,
  };
}

// ---- the report ----

async function main() {
  const work = await mkdtemp(join(tmpdir(), 'lumid-bench-states-'));
  const info = machine();
  print('Lumid benchmark');
  print(`  machine: ${info.cpu}; ${info.memory}; Linux ${info.kernel}`);
  print(`  WebKitGTK ${info.webkit}, GTK ${info.gtk}; saves on ${info.disk}`);
  print(`  rounds: ${ROUNDS} starts of each (after one uncounted), ${SAVE_ROUNDS} saves of each`);
  print();

  const size = await measureSize();
  const saves = await measureSaves(work);
  const xvfb = await startXvfb();
  let windows;
  try {
    windows = await measureWindows(xvfb.display, saves.stateFile);
  } finally {
    await xvfb.stop();
    await rm(work, { recursive: true, force: true });
  }
  const s = {};
  for (const [key, runs] of Object.entries(windows)) s[key] = summarise(runs);

  print('1. Start-up: process start to the first view shown (median, ms)');
  print('   phases: launch = to the page\'s navigation start, load = to DOMContentLoaded, init = to the first view, paint = to the window\'s next paint');
  for (const scenario of ['welcome', 'home']) {
    const program = s[`program/${scenario}`];
    const baseline = s[`baseline/${scenario}`];
    print(`   ${scenario === 'welcome' ? 'new learner (welcome)' : 'learner with 600 points (home)'}:`.padEnd(42) +
      `program ${fixed(program.startupMs)}   baseline ${fixed(baseline.startupMs)}   ratio ${ratioText(program.startupMs, baseline.startupMs, GOALS.startup)}`);
  }
  const phases = (p) => Object.entries(p).map(([k, v]) => `${k} ${fixed(v, 0)}`).join(', ');
  for (const scenario of ['welcome', 'home']) {
    print(`      ${scenario}, program:  ${phases(s[`program/${scenario}`].phases)}`);
    print(`      ${scenario}, baseline: ${phases(s[`baseline/${scenario}`].phases)}`);
  }
  const floor = s['floor/welcome'];
  const plain = s['no-compositing/welcome'];
  print(`   the bare window on an empty page (the floor): ${fixed(floor.startupMs)} (${phases(floor.phases)})`);
  for (const scenario of ['welcome', 'home']) {
    print(`   ${scenario}, program against the floor:`.padEnd(42) +
      `ratio ${ratioText(s[`program/${scenario}`].startupMs, floor.startupMs, GOALS.startupFloor)}`);
  }
  print(`   and the baseline without GPU compositing: ${fixed(plain.startupMs)} (${phases(plain.phases)})`);
  print('   trace of each start, ms from the page\'s navigation start (medians; a file\'s time is its load event;');
  print('   get_config, then the content, then the state, each awaited in turn):');
  for (const [key, label] of [['program/welcome', 'welcome, program'], ['program/home', 'home, program'],
    ['floor/welcome', 'the floor'], ['baseline/welcome', 'welcome, baseline']]) {
    print(`      ${label}: ${traceText({ ...s[key].trace, shown: s[key].phases.load + s[key].phases.init })}`);
  }
  print();
  print('2. Memory: PSS of the program with all its WebKit processes at the first view + 1 s (median, MiB)');
  for (const scenario of ['welcome', 'home']) {
    const program = s[`program/${scenario}`];
    const baseline = s[`baseline/${scenario}`];
    print(`   ${scenario}:`.padEnd(42) +
      `program ${fixed(program.pssKiB / 1024)}   baseline ${fixed(baseline.pssKiB / 1024)}   ratio ${ratioText(program.pssKiB, baseline.pssKiB, GOALS.memory)}`);
    const parts = (summary) => Object.entries(summary.processes).map(([n, k]) => `${n} ${fixed(k / 1024)}`).join(', ');
    print(`      program: ${parts(program)}`);
    print(`      baseline: ${parts(baseline)}`);
  }
  print(`   for comparison, the bare window on an empty page: ${fixed(floor.pssKiB / 1024)}; ` +
    `the baseline without GPU compositing: ${fixed(plain.pssKiB / 1024)}`);
  print();
  print('3. Size');
  print(`   stripped executable with the page in it: ${kib(size.executable)} (goal < ${kib(GOALS.sizeBytes)}: ${size.executable < GOALS.sizeBytes ? 'met' : 'MISSED'})`);
  print(`   page files: ${kib(size.raw)} raw, ${kib(size.compressed)} Brotli-compressed; executable / raw page ${(size.executable / size.raw).toFixed(2)}`);
  print();
  print('4. Saving: save_state against write + flush + rename in C (median, µs)');
  for (const [label, r] of [['realistic state', saves.realistic], ['1 MiB state', saves.megabyte]]) {
    print(`   ${label} (${r.bytes} bytes):`.padEnd(42) +
      `save_state ${fixed(r.saveStateUs)}   bare ${fixed(r.bareUs)}   ratio ${ratioText(r.saveStateUs, r.bareUs, GOALS.save)}   (JSON check alone ${fixed(r.jsonCheckUs)})`);
    print(`      the whole call, from the page's message through the command bridge: ${fixed(r.bridgeUs)}, ` +
      `${(r.bridgeUs / r.bareUs).toFixed(2)} × bare (the message's JSON read included)`);
    print(`      the bare write through a file named after its flush, as save_state writes: ${fixed(r.bareUnnamedUs)}; ` +
      `save_state ${(r.saveStateUs / r.bareUnnamedUs).toFixed(2)} × that (the check runs while the device writes)`);
  }
  print();
  print('5. The page, in the window (median, ms)');
  for (const scenario of ['welcome', 'home']) {
    print(`   init, ${scenario}:`.padEnd(42) +
      `program ${fixed(s[`program/${scenario}`].initMs)}   baseline ${fixed(s[`baseline/${scenario}`].initMs)}`);
  }
  const home = s['program/home'];
  print(`   rendering the home view (${home.cards} sections):`.padEnd(42) +
    `program ${fixed(home.renderMs, 2)}   baseline ${fixed(s['baseline/home'].renderMs, 2)}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
