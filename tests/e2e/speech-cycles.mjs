// Readings started and stopped in the page, one after another: each is spoken
// until its start event (its first sample playing), then cancelled, and must
// end in the interrupted error. Shared by the read-aloud test and the
// read-aloud memory benchmark, so that both measure the same cycle.
export function startStopCycles(app, count, text, pauseMs = 0) {
  return app.exec(`
    for (let i = 0; i < args[0]; i++) {
      const u = new SpeechSynthesisUtterance(args[1]);
      const started = new Promise((resolve) => u.addEventListener('start', resolve, { once: true }));
      const stopped = new Promise((resolve) => u.addEventListener('error', (e) => resolve(e.error), { once: true }));
      speechSynthesis.speak(u);
      await started;
      speechSynthesis.cancel();
      const error = await stopped;
      if (error !== 'interrupted') throw new Error('cycle ' + i + ': ' + error);
      if (args[2]) await new Promise((r) => setTimeout(r, args[2]));
    }`, [count, text, pauseMs]);
}
