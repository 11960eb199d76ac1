// Read-aloud figures in the real test build (not a test; prints figures):
//  - request to first sound: from speechSynthesis.speak() in the page to the
//    utterance's start event, which the host sends when the audio output starts
//    playing the first sample (the first reading of a session, 5 s after the
//    page has loaded as a learner would reach a stage at the soonest, then the rest);
//  - stop: from speechSynthesis.cancel() to the interrupted error event;
//  - the helper's memory (RSS and PSS of lumid-speak) idle and after readings.
// The audio goes to GStreamer's fakesink at real-time pace (no sound card here).
//
//   node bench/speech.mjs [build-dir] [readings]     (default build, 15)
import { readFile } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { startApp, REPO_DIR } from '../tests/e2e/harness.mjs';
import { processesOf, memoryKiB } from './processes.mjs';

const build = resolve(REPO_DIR, process.argv[2] || 'build');
const readings = Number(process.argv[3] || 15);
const money = JSON.parse(await readFile(join(REPO_DIR, 'src/content/section-money.json'), 'utf8'));
const stage = money.stages[0].paragraphs.join(' ');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The harness reads LUMID_E2E_BINARY when it is imported: the build is passed here.
const app = await startApp({ binary: join(build, 'lumid-e2e'), env: { LUMID_E2E_AUDIO_SINK: 'fakesink sync=true' } });
try {
  const [pid] = await processesOf(app.home, 'lumid-speak');
  await new Promise((r) => setTimeout(r, 5000));
  const idle = await memoryKiB(pid);
  const firstSound = [];
  const stop = [];
  for (let i = 0; i < readings; i++) {
    const [sound, stopped] = await app.exec(`
      const u = new SpeechSynthesisUtterance(args[0]);
      const started = new Promise((r) => u.addEventListener('start', (e) => r(e.timeStamp), { once: true }));
      const ended = new Promise((r) => u.addEventListener('error', (e) => r(e.timeStamp), { once: true }));
      const asked = performance.now();
      speechSynthesis.speak(u);
      const sounding = await started;
      await new Promise((r) => setTimeout(r, 300));
      const stopAsked = performance.now();
      speechSynthesis.cancel();
      return [sounding - asked, (await ended) - stopAsked];`, [stage]);
    firstSound.push(sound);
    stop.push(stopped);
  }
  const busy = await memoryKiB(pid);
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`request to first sound, first reading of the session: ${ms(firstSound[0])}`);
  console.log(`request to first sound, median of readings 2-${readings}: ${ms(median(firstSound.slice(1)))} (min ${ms(Math.min(...firstSound.slice(1)))}, max ${ms(Math.max(...firstSound.slice(1)))})`);
  console.log(`stop to interrupted, median of ${readings}: ${ms(median(stop))} (max ${ms(Math.max(...stop))})`);
  console.log(`helper memory idle (voice loaded): RSS ${idle.rss} KiB, PSS ${idle.pss} KiB`);
  console.log(`helper memory after ${readings} readings: RSS ${busy.rss} KiB, PSS ${busy.pss} KiB`);
} finally {
  await app.quit();
}
