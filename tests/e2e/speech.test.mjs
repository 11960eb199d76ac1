// Read-aloud in the real program: the host's speech service with its helper
// lumid-speak (espeak-ng's Arabic voice) behind the page's standard speech API.
// The test machine has no sound card, so the test build plays into a file at
// the pace of a real output (filesink sync=true, unbuffered): the file's size is the audio
// played so far, 2 bytes per sample at the helper's 22,050 samples a second.
// Figures (time to stop, memory) are printed as diagnostics.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, readdir, readlink, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { startApp, waitFor, REPO_DIR, IDENTIFIER } from './harness.mjs';
import { pageDriver } from './page-driver.mjs';
import { startStopCycles } from './speech-cycles.mjs';
import { stateWith } from '../state-document.mjs';

const BYTES_PER_SECOND = 22050 * 2;
const MONEY = JSON.parse(await readFile(join(REPO_DIR, 'src', 'content', 'section-money.json'), 'utf8'));
const STAGE_TEXT = MONEY.stages[0].paragraphs.join(' ');

// A learner on the home screen, the audio going into <home>/speech.raw.
async function startReader(t, { env = {} } = {}) {
  const home = await mkdtemp(join(tmpdir(), 'lumid-speech-e2e-'));
  const dataDir = join(home, '.local', 'share', IDENTIFIER);
  await mkdir(dataDir, { recursive: true });
  const state = stateWith({ profile: { name: 'سارة', ageGroup: 'child', createdAt: '2026-01-01T08:00:00.000Z' } });
  await writeFile(join(dataDir, 'lumid-state.json'), JSON.stringify(state));
  const audioFile = join(home, 'speech.raw');
  const app = await startApp({ home, env: { LUMID_E2E_AUDIO_SINK: `filesink location=${audioFile} sync=true buffer-mode=unbuffered`, ...env } });
  t.after(async () => {
    await app.quit();
    if (!process.env.LUMID_E2E_KEEP) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  const audioSeconds = async () => {
    try {
      return (await stat(audioFile)).size / BYTES_PER_SECOND;
    } catch {
      return 0;
    }
  };
  // Every change of screen stops a reading: nothing is read before the page
  // has shown its first one.
  const ui = pageDriver(app);
  await ui.untilView('home');
  return { app, ui, audioSeconds };
}

// The processes of this test's program (same HOME), by executable name.
async function processesOf(app, name) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (basename(await readlink(`/proc/${entry}/exe`)) !== name) continue;
      const env = (await readFile(`/proc/${entry}/environ`, 'latin1')).split('\0');
      if (env.includes(`HOME=${app.home}`)) found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

async function rssKiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

// Page-side recorder: every event of every utterance, with its time stamp.
const RECORDER = `
  if (!window.__speechLog) {
    window.__speechLog = [];
    const recorded = new WeakSet();
    window.__record = (utterance, label) => {
      if (recorded.has(utterance)) return utterance;
      recorded.add(utterance);
      for (const type of ['start', 'boundary', 'end', 'error', 'pause', 'resume']) {
        utterance.addEventListener(type, (e) => window.__speechLog.push({
          label, type, at: e.timeStamp, name: e.name, charIndex: e.charIndex, charLength: e.charLength,
          elapsed: e.elapsedTime, error: e.error }));
      }
      return utterance;
    };
    // The page's own utterances are recorded as "page".
    const speak = speechSynthesis.speak.bind(speechSynthesis);
    speechSynthesis.speak = (utterance) => speak(window.__record(utterance, 'page'));
  }`;

async function events(app, label) {
  return app.exec('return window.__speechLog.filter((e) => e.label === args[0]);', [label]);
}

async function untilEvent(app, label, type, count = 1, timeout = 60000) {
  try {
    return await waitFor(`${count} ${type} event(s) of ${label}`, async () => {
      const found = (await events(app, label)).filter((e) => e.type === type);
      return found.length >= count ? found : null;
    }, timeout);
  } catch (e) {
    const seen = (await events(app, label).catch(() => [])).map((event) => event.type + (event.error ? `:${event.error}` : ''));
    throw new Error(`${e.message}; events so far: ${seen.join(' ') || 'none'}\n${app.log().slice(-1500)}`);
  }
}

// Speaks `text` as utterance `label` from the page.
function speakText(app, label, text) {
  return app.exec(`${RECORDER}
    const u = new SpeechSynthesisUtterance(args[1]);
    u.lang = 'ar-SA';
    u.voice = speechSynthesis.getVoices()[0];
    speechSynthesis.speak(window.__record(u, args[0]));`, [label, text]);
}

async function openMoneySection(app, ui) {
  await ui.untilView('home');
  await app.exec(RECORDER);
  await ui.click('#sections-grid .section-card[data-section="money"]');
  await ui.untilView('section');
}

test('an Arabic voice is listed at document start, with the standard objects', async (t) => {
  const { app } = await startReader(t);
  const seen = await app.exec(`
    const voices = speechSynthesis.getVoices();
    return {
      voices: voices.map((v) => ({ name: v.name, lang: v.lang, uri: v.voiceURI, local: v.localService, isDefault: v.default })),
      isVoice: voices[0] instanceof SpeechSynthesisVoice,
      state: [speechSynthesis.speaking, speechSynthesis.pending, speechSynthesis.paused],
      badVoice: (() => { try { new SpeechSynthesisUtterance('x').voice = {}; return 'accepted'; } catch (e) { return e.name; } })(),
      makeVoice: (() => { try { new SpeechSynthesisVoice(); return 'made'; } catch (e) { return e.name; } })(),
      defaults: (() => { const u = new SpeechSynthesisUtterance('نص'); return [u.text, u.rate, u.pitch, u.volume, u.voice]; })(),
      event: new SpeechSynthesisErrorEvent('error', { utterance: new SpeechSynthesisUtterance(), error: 'canceled', charIndex: 3 }).charIndex,
    };`);
  assert.ok(seen.voices.length >= 1, 'no voice listed');
  assert.match(seen.voices[0].lang, /^ar/i);
  assert.equal(seen.voices[0].local, true);
  assert.equal(seen.voices[0].isDefault, true);
  assert.equal(seen.isVoice, true);
  assert.deepEqual(seen.state, [false, false, false]);
  assert.equal(seen.badVoice, 'TypeError');
  assert.equal(seen.makeVoice, 'TypeError');
  assert.deepEqual(seen.defaults, ['نص', 1, 1, 1, null]);
  assert.equal(seen.event, 3);
  t.diagnostic(`voices: ${JSON.stringify(seen.voices)}`);
});

test('a stage read aloud from the page fires start, its word boundaries and end, as long as its audio', async (t) => {
  const { app, ui, audioSeconds } = await startReader(t);
  await openMoneySection(app, ui);
  await ui.click('#btn-tts');
  await waitFor('the reading state', async () => (await ui.textOf('#tts-status')) === 'جارٍ قراءة نص المرحلة…');
  // The whole stage plays in real time (about a minute of speech).
  const [end] = await untilEvent(app, 'page', 'end', 1, 240000);
  const log = await events(app, 'page');
  const start = log.find((e) => e.type === 'start');
  assert.ok(start, 'no start event');
  assert.equal(log.filter((e) => e.type === 'error').length, 0);

  // Every word boundary points at one word of the text, in order, and together
  // they cover the words of the stage.
  const words = log.filter((e) => e.type === 'boundary' && e.name === 'word');
  const textWords = STAGE_TEXT.split(/\s+/).filter(Boolean);
  assert.ok(words.length >= textWords.length * 0.9, `${words.length} word boundaries for ${textWords.length} words`);
  let last = -1;
  for (const w of words) {
    const word = STAGE_TEXT.slice(w.charIndex, w.charIndex + w.charLength);
    assert.ok(w.charLength > 0 && !/\s/.test(word), `boundary at ${w.charIndex} is "${word}"`);
    assert.ok(w.charIndex >= last, 'boundaries go forward');
    assert.ok(w.at >= start.at && w.at <= end.at);
    last = w.charIndex;
  }
  assert.ok(log.some((e) => e.type === 'boundary' && e.name === 'sentence'), 'no sentence boundary');
  // The boundaries come as the audio reaches them: the last word is well after the first.
  assert.ok(words.at(-1).at - words[0].at > 0.5 * end.elapsed * 1000);

  // The audio played is what the reading lasted.
  const audio = await audioSeconds();
  const lasted = (end.at - start.at) / 1000;
  t.diagnostic(`audio ${audio.toFixed(2)} s, start to end ${lasted.toFixed(2)} s, end.elapsedTime ${end.elapsed.toFixed(2)} s, ${words.length} word boundaries`);
  assert.ok(audio > 5, `only ${audio} s of audio`);
  assert.ok(Math.abs(end.elapsed - audio) < 0.05, `elapsedTime ${end.elapsed} s for ${audio} s of audio`);
  assert.ok(Math.abs(lasted - audio) < Math.max(0.5, audio * 0.1), `start to end ${lasted} s for ${audio} s of audio`);
  await waitFor('the idle state', async () => (await ui.textOf('#tts-status')) === 'اضغط زر التشغيل لسماع نص المرحلة');
});

test('stop gives interrupted at once and the sound stops', async (t) => {
  const { app, ui, audioSeconds } = await startReader(t);
  await openMoneySection(app, ui);
  await ui.click('#btn-tts');
  await untilEvent(app, 'page', 'boundary', 4);
  const stoppedAt = await app.exec("const at = performance.now(); document.querySelector('#btn-tts-stop').click(); return at;");
  const [error] = await untilEvent(app, 'page', 'error');
  const took = error.at - stoppedAt;
  t.diagnostic(`stop to interrupted: ${took.toFixed(1)} ms`);
  assert.equal(error.error, 'interrupted');
  assert.ok(took >= 0 && took < 1000, `interrupted ${took} ms after stop`);
  assert.equal(await ui.textOf('#tts-status'), 'اضغط زر التشغيل لسماع نص المرحلة');
  assert.equal((await events(app, 'page')).filter((e) => e.type === 'end').length, 0);

  // Nothing more is played: the audio holds what was heard before the stop,
  // and a following reading adds only its own.
  const heard = await audioSeconds();
  assert.ok(heard < 5, `${heard} s of audio after stopping in the first words`);
  await speakText(app, 'short', 'نعم.');
  const [end] = await untilEvent(app, 'short', 'end');
  const after = await audioSeconds();
  assert.ok(Math.abs(after - heard - end.elapsed) < 0.05, `${after - heard} s added for a ${end.elapsed} s reading`);
});

test('pause holds the sound and resume finishes the reading', async (t) => {
  const { app, audioSeconds } = await startReader(t);
  await app.exec(RECORDER);
  const text = 'الاستماع الجيد فن يتعلمه كل من يتدرب عليه. لا تقاطع المتحدث قبل أن ينهي كلامه.';
  await speakText(app, 'paused', text);
  await untilEvent(app, 'paused', 'boundary', 3);
  await app.exec('speechSynthesis.pause();');
  const [paused] = await untilEvent(app, 'paused', 'pause');
  assert.equal(await app.exec('return speechSynthesis.paused && speechSynthesis.speaking;'), true);
  const atPause = await audioSeconds();
  // An observation window, not a wait: while paused, nothing is played.
  await new Promise((r) => setTimeout(r, 800));
  const stillPaused = await audioSeconds();
  assert.ok(stillPaused - atPause < 0.05, `${stillPaused - atPause} s played while paused`);
  await app.exec('speechSynthesis.resume();');
  const [resumed] = await untilEvent(app, 'paused', 'resume');
  const [end] = await untilEvent(app, 'paused', 'end');
  assert.ok(Math.abs(resumed.elapsed - paused.elapsed) < 0.05, `paused at ${paused.elapsed} s, resumed at ${resumed.elapsed} s`);
  assert.ok(end.elapsed > paused.elapsed);

  // The whole text was played once: as long as the same text read straight.
  const whole = await audioSeconds();
  await speakText(app, 'straight', text);
  const [straight] = await untilEvent(app, 'straight', 'end');
  t.diagnostic(`paused at ${paused.elapsed.toFixed(2)} s; ${whole.toFixed(2)} s of audio, straight reading ${straight.elapsed.toFixed(2)} s`);
  assert.ok(Math.abs(whole - straight.elapsed) < 0.05);
  assert.ok(Math.abs(end.elapsed - straight.elapsed) < 0.05);
  assert.equal(await app.exec('return speechSynthesis.paused;'), false);
});

// The host holds the answer to `speak` until the reading's first event and
// carries the events in the answers to `cancel`, `pause` and `resume`: each way
// a reading can end while no request for events is under way.
test('a cancel before the start, a cancel after the end, a queue and a cancelled queue each end as the standard says', async (t) => {
  const { app } = await startReader(t);
  await app.exec(RECORDER);
  const cases = [
    ['cancel before the start', `
      const u = say('early');
      speechSynthesis.speak(u);
      speechSynthesis.cancel();`, { early: ['error:canceled'] }],
    ['cancel after the end', `
      const u = say('done');
      speechSynthesis.speak(u);
      await ended(u);
      speechSynthesis.cancel();
      const v = say('after');
      speechSynthesis.speak(v);
      await ended(v);`, { done: ['start', 'end'], after: ['start', 'end'] }],
    ['two queued, read in turn', `
      const [u, v] = [say('first'), say('second')];
      speechSynthesis.speak(u);
      speechSynthesis.speak(v);
      await ended(v);`, { first: ['start', 'end'], second: ['start', 'end'] }],
    ['two queued, cancelled during the first', `
      const [u, v] = [say('playing'), say('queued')];
      speechSynthesis.speak(u);
      speechSynthesis.speak(v);
      const both = Promise.all([ended(u), ended(v)]);
      await new Promise((resolve) => u.addEventListener('start', resolve, { once: true }));
      speechSynthesis.cancel();
      await both;`, { playing: ['start', 'error:interrupted'], queued: ['error:canceled'] }],
  ];
  for (const [name, body, expected] of cases) {
    await app.exec(`
      window.__speechLog.length = 0;
      const say = (label) => window.__record(new SpeechSynthesisUtterance('نعم.'), label);
      const ended = (u) => new Promise((resolve) => {
        u.addEventListener('end', resolve, { once: true });
        u.addEventListener('error', resolve, { once: true });
      });
      ${body}`);
    for (const [label, types] of Object.entries(expected)) {
      const last = types.at(-1).split(':')[0];
      await untilEvent(app, label, last, 1, 30000);
    }
    // Anything late would have come with the next answer: one more reading.
    await app.exec(`const u = window.__record(new SpeechSynthesisUtterance('نعم.'), 'check');
      speechSynthesis.speak(u);
      await new Promise((resolve) => u.addEventListener('end', resolve, { once: true }));`);
    for (const [label, types] of Object.entries(expected)) {
      const seen = (await events(app, label)).filter((e) => e.type !== 'boundary').map((e) => e.type + (e.error ? `:${e.error}` : ''));
      assert.deepEqual(seen, types, `${name}: ${label}`);
    }
    assert.deepEqual(await app.exec('return [speechSynthesis.speaking, speechSynthesis.pending];'), [false, false], name);
  }
});

test('a page loaded again during a reading stops it, and the new page reads', async (t) => {
  const { app, audioSeconds } = await startReader(t);
  await app.exec(RECORDER);
  await speakText(app, 'old', STAGE_TEXT);
  await untilEvent(app, 'old', 'start');
  await app.exec('window.__before = true; location.reload();');
  await waitFor('the new document', async () =>
    (await app.exec('return !window.__before && document.readyState === "complete";').catch(() => false)));
  const stopped = await audioSeconds();
  await new Promise((r) => setTimeout(r, 500));  // an observation window: nothing plays on
  assert.ok(await audioSeconds() - stopped < 0.05, 'the old reading went on after the reload');
  await app.exec(RECORDER);
  await speakText(app, 'new', 'نعم.');
  await untilEvent(app, 'new', 'end');
  assert.deepEqual((await events(app, 'new')).filter((e) => e.type !== 'boundary').map((e) => e.type), ['start', 'end']);
});

test('a helper that dies ends the reading with an error, and the next reading works', async (t) => {
  const { app, ui } = await startReader(t);
  await openMoneySection(app, ui);
  await ui.click('#btn-tts');
  await untilEvent(app, 'page', 'start');
  const [helper] = await processesOf(app, 'lumid-speak');
  assert.ok(helper, 'no helper process');
  process.kill(helper, 'SIGKILL');
  const [error] = await untilEvent(app, 'page', 'error');
  assert.equal(error.error, 'synthesis-failed');
  await waitFor('the idle state', async () => (await ui.textOf('#tts-status')) === 'اضغط زر التشغيل لسماع نص المرحلة');

  await ui.click('#btn-tts');
  await untilEvent(app, 'page', 'start', 2);
  const [next] = await processesOf(app, 'lumid-speak');
  assert.ok(next && next !== helper, 'no new helper');
  await ui.click('#btn-tts-stop');
  const errors = await untilEvent(app, 'page', 'error', 2);
  assert.equal(errors[1].error, 'interrupted');
});

test('200 readings started and stopped leave memory flat, and the helper ends with the program', async (t) => {
  const { app } = await startReader(t);
  await app.exec(RECORDER);
  const [host] = await processesOf(app, 'lumid-e2e');
  const [helper] = await processesOf(app, 'lumid-speak');
  assert.ok(host && helper);
  const cycles = (count) => startStopCycles(app, count, STAGE_TEXT);
  await cycles(20);
  const before = [await rssKiB(host), await rssKiB(helper)];
  await cycles(200);
  const after = [await rssKiB(host), await rssKiB(helper)];
  t.diagnostic(`RSS after 20 cycles: program ${before[0]} KiB, helper ${before[1]} KiB; after 200 more: ${after[0]} KiB, ${after[1]} KiB`);
  assert.ok(after[0] - before[0] < 8192, `the program grew by ${after[0] - before[0]} KiB`);
  assert.ok(after[1] - before[1] < 1024, `the helper grew by ${after[1] - before[1]} KiB`);
  assert.deepEqual(await processesOf(app, 'lumid-speak'), [helper], 'the same helper served every reading');

  // Closing the window ends the program and its helper; nothing hangs. (The
  // driver may answer "no such window" once the window has gone.)
  await app.session.delete().catch(() => {});
  app.session = null;
  await waitFor('the program and its helper to end', async () =>
    (await processesOf(app, 'lumid-e2e')).length === 0 && (await processesOf(app, 'lumid-speak')).length === 0, 20000);
});

test('without an Arabic voice nothing is injected: the page keeps WebKit\'s own speech', async (t) => {
  const { app, ui } = await startReader(t, { env: { LUMID_E2E_SPEECH_HELPER: '/nonexistent/lumid-speak' } });
  const native = await app.exec(`return [String(SpeechSynthesisUtterance).includes('[native code]'),
    Boolean(window.webkit.messageHandlers.lumidSpeech),
    speechSynthesis.getVoices().some((v) => v.lang.toLowerCase().startsWith('ar'))];`);
  assert.deepEqual(native, [true, false, false]);
  await ui.untilView('home');
  await ui.click('#sections-grid .section-card[data-section="money"]');
  await ui.untilView('section');
  await ui.click('#btn-tts');
  await ui.untilToast((text) => text === 'لا يوجد صوت عربي على هذا الجهاز، سيُستخدم الصوت الافتراضي', 'the no-Arabic-voice toast');
});

// A descriptor's target, by number, of a process of ours.
async function descriptorsOf(pid) {
  const found = {};
  for (const fd of await readdir(`/proc/${pid}/fd`)) {
    found[fd] = await readlink(`/proc/${pid}/fd/${fd}`).catch(() => 'closed meanwhile');
  }
  return found;
}

test('the helper, first and restarted, holds nothing but its two pipes and standard error', async (t) => {
  const { app } = await startReader(t);
  await app.exec(RECORDER);
  const [host] = await processesOf(app, 'lumid-e2e');
  const hostError = (await descriptorsOf(host))['2'];
  let previous = 0;
  for (const round of ['first', 'restarted']) {
    // A reading first, so that whatever the engine opens for one is open now.
    await speakText(app, round, 'نعم.');
    await untilEvent(app, round, 'end');
    const [helper] = await processesOf(app, 'lumid-speak');
    assert.ok(helper && helper !== previous, `no ${round} helper`);
    const held = await descriptorsOf(helper);
    t.diagnostic(`${round} helper ${helper}: ${JSON.stringify(held)}; the program holds ${Object.keys(await descriptorsOf(host)).length} descriptors`);
    assert.deepEqual(Object.keys(held).sort(), ['0', '1', '2'], `${round} helper holds ${JSON.stringify(held)}`);
    assert.match(held['0'], /^pipe:/);
    assert.match(held['1'], /^pipe:/);
    assert.equal(held['2'], hostError, 'standard error is the program\'s own');
    // Killed, it is replaced on the next reading.
    process.kill(helper, 'SIGKILL');
    await waitFor('the helper to end', async () => !(await processesOf(app, 'lumid-speak')).includes(helper));
    previous = helper;
  }
});

test('a voice the helper did not list reads with the default voice, and the helper lives on', async (t) => {
  const { app } = await startReader(t);
  await app.exec(RECORDER);
  const text = 'نعم، أحسنت.';
  await speakText(app, 'usual', text);
  const [usual] = await untilEvent(app, 'usual', 'end');
  const [helper] = await processesOf(app, 'lumid-speak');
  // Only the raw channel could send such names: the page's voice objects are
  // made to claim them.
  for (const [label, voice] of [['path', '../../../../../any/file'], ['variant', `+${'a'.repeat(58)}`]]) {
    await app.exec(`Object.defineProperty(SpeechSynthesisVoice.prototype, 'voiceURI', { configurable: true, get: () => args[0] });`, [voice]);
    await speakText(app, label, text);
    const ended = await waitFor(`the reading with voice ${label} to end`, async () =>
      (await events(app, label)).find((e) => e.type === 'end' || e.type === 'error'), 30000);
    assert.equal(ended.type, 'end', `${label}: ${ended.error}`);
    assert.ok(Math.abs(ended.elapsed - usual.elapsed) < 0.01, `${label}: ${ended.elapsed} s, ${usual.elapsed} s with the default voice`);
  }
  assert.deepEqual(await processesOf(app, 'lumid-speak'), [helper], 'the helper was replaced');
});
