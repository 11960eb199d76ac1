// Read-aloud memory over many start/stop cycles (not a test; prints figures).
// Starts the test build `lumid-e2e` under Xvfb on the home screen, its audio
// going to GStreamer's fakesink at real-time pace (no sound card here), and
// then, many times over: speechSynthesis.speak() of the first money stage,
// wait for its start event (the first sample playing), speechSynthesis.cancel(),
// wait for the interrupted error. After a warm-up, the memory (RSS and PSS from
// /proc/<pid>/smaps_rollup) of the program, its web process and the helper is
// taken at every checkpoint. Printed for each process: the growth from the
// warm-up to the end, and the spread (highest minus lowest) over the last 500
// cycles, which is what a learner's further readings cost once WebKit's
// collected heaps have reached their working size.
//
//   node bench/speech-memory.mjs [build-dir] [cycles] [every] [pause-ms]   (default build, 1500, 100, 0)
//   bench/run speech-memory [cycles] [pause-ms]    (the Release build; without pause-ms at 100, then 0)
//
// pause-ms: a rest between cycles (0: as fast as the program answers, a few
// milliseconds a cycle; a learner starts and stops a reading every few seconds
// at most, so 100 ms is still far faster than any learner). The memory of a
// cycle is garbage-collected JavaScript values in both processes; as fast as
// possible, the collectors run by the amount allocated and their sawtooth is
// what the spread shows.
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { startApp, REPO_DIR } from '../tests/e2e/harness.mjs';
import { startStopCycles } from '../tests/e2e/speech-cycles.mjs';
import { processesOf, memoryKiB } from './processes.mjs';

const build = resolve(REPO_DIR, process.argv[2] || 'build');
const cycles = Number(process.argv[3] || 1500);
const every = Number(process.argv[4] || 100);
const pause = Number(process.argv[5] || 0);
const WARM_UP = 20;
const WINDOW = 500;  // the span over which memory must stay flat
const money = JSON.parse(await readFile(join(REPO_DIR, 'src/content/section-money.json'), 'utf8'));
const stage = money.stages[0].paragraphs.join(' ');

const app = await startApp({ binary: join(build, 'lumid-e2e'), env: { LUMID_E2E_AUDIO_SINK: 'fakesink sync=true' } });
try {
  await app.exec(`
    const deadline = Date.now() + 60000;
    while (!(window.speechSynthesis && speechSynthesis.getVoices().length) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
    }`);
  const [host] = await processesOf(app.home, 'lumid-e2e');
  const [web] = await processesOf(app.home, 'WebKitWebProcess');
  const [helper] = await processesOf(app.home, 'lumid-speak');
  const processes = { program: host, 'web process': web, helper };
  for (const [name, pid] of Object.entries(processes)) if (!pid) throw new Error(`no ${name} found`);
  // One script call runs at most what fits well inside WebDriver's script
  // timeout (60 s), however slow the pace.
  const perCall = Math.max(1, Math.floor(30000 / (pause + 50)));
  const run = async (count) => {
    for (let left = count; left > 0; left -= perCall) await startStopCycles(app, Math.min(perCall, left), stage, pause);
  };
  const snapshot = async () => Object.fromEntries(await Promise.all(
    Object.entries(processes).map(async ([name, pid]) => [name, await memoryKiB(pid)])));
  const rows = [];
  const started = Date.now();
  await run(WARM_UP);
  rows.push({ cycles: WARM_UP, memory: await snapshot() });
  for (let done = 0; done < cycles;) {
    const count = Math.min(every, cycles - done);
    await run(count);
    done += count;
    rows.push({ cycles: WARM_UP + done, memory: await snapshot() });
  }
  const seconds = (Date.now() - started) / 1000;
  const kib = (n) => n.toLocaleString('en-US');
  console.log(`Read-aloud memory: ${WARM_UP} warm-up cycles, then ${cycles} start/stop cycles, ${pause} ms apart (${seconds.toFixed(0)} s)`);
  console.log(['cycles', ...Object.keys(processes).flatMap((n) => [`${n} RSS`, `${n} PSS`])].join('\t'));
  for (const row of rows) {
    console.log([row.cycles, ...Object.values(row.memory).flatMap((m) => [kib(m.rss), kib(m.pss)])].join('\t'));
  }
  const first = rows[0].memory;
  const last = rows.at(-1).memory;
  const recent = rows.filter((row) => row.cycles >= rows.at(-1).cycles - WINDOW);
  for (const name of Object.keys(processes)) {
    const grown = last[name].rss - first[name].rss;
    const values = recent.map((row) => row.memory[name].rss);
    const spread = Math.max(...values) - Math.min(...values);
    const span = recent.at(-1).cycles - recent[0].cycles;
    console.log(`${name}: ${grown >= 0 ? '+' : ''}${kib(grown)} KiB RSS from cycle ${WARM_UP} to ${rows.at(-1).cycles}; ` +
      `spread over the last ${span} cycles ${kib(spread)} KiB (goal ≤ 1,024 KiB over ${WINDOW}: ${spread <= 1024 && span >= WINDOW ? 'met' : 'MISSED'})`);
  }
} finally {
  await app.quit();
}
