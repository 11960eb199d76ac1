// Progress that must not be lost and outcomes that must be told as they are, in
// the real program: closing the window right after a change, starts after the
// host refused saves or holds a state file that is no document, an image export
// that fails, and the certificate's print to PDF.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { openSync, closeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawn } from 'node:child_process';
import { startApp, waitFor, run, startXvfb, stopChild, BINARY, IDENTIFIER } from './harness.mjs';
import { pageDriver } from './page-driver.mjs';
import { sendCloseRequest } from './x11-close.mjs';
import { stateWith } from '../state-document.mjs';
import { pdfPages } from '../pdf-pages.mjs';

const STATE_FILE = 'lumid-state.json';
const PROFILE = { name: 'سارة أحمد', ageGroup: 'teen', createdAt: '2026-01-01T08:00:00.000Z' };

// The program in a fresh home whose state file holds `fileText` (none when null).
async function startWithFile(t, fileText) {
  const home = await mkdtemp(join(tmpdir(), 'lumid-edge-e2e-'));
  if (fileText !== null) {
    const dataDir = join(home, '.local', 'share', IDENTIFIER);
    await mkdir(dataDir, { recursive: true });
    await writeFile(join(dataDir, STATE_FILE), fileText);
  }
  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    if (!process.env.LUMID_E2E_KEEP) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  return app;
}

const readStateFile = async (app) => JSON.parse(await readFile(join(app.dataDir, STATE_FILE), 'utf8'));

// The program's main window, found by its title (other windows of the program,
// such as WebKit's own, carry other names).
async function mainWindow(app) {
  const { stdout } = await run('xdotool', ['search', '--name', 'رحلة المهارات'], { env: { ...process.env, DISPLAY: app.display } });
  const ids = stdout.split('\n').filter(Boolean);
  assert.equal(ids.length, 1, `one main window: ${ids}`);
  return ids[0];
}

// Waits until the program's window has gone from the display.
const untilWindowGone = (app, timeoutMs) => waitFor('the window to close', async () => {
  const { stdout } = await run('xdotool', ['search', '--name', 'رحلة المهارات'], { env: { ...process.env, DISPLAY: app.display } })
    .catch(() => ({ stdout: '' }));
  return stdout.trim() === '';
}, timeoutMs);

test('a change made 10 ms before the window is closed is there after a restart', async (t) => {
  const app = await startWithFile(t, JSON.stringify(stateWith({ profile: PROFILE, points: 40 })));
  const ui = pageDriver(app);
  await ui.untilView('home');
  await ui.goTo('accessibility');
  const windowId = await mainWindow(app);
  // Let the visit's own save go by, so the change below is the only one pending.
  await waitFor('the visit saved', async () => (await readStateFile(app)).usageLog.length === 1);

  await ui.click('#toggle-contrast');
  await new Promise((r) => setTimeout(r, 10));
  await sendCloseRequest(app.display, windowId);
  await untilWindowGone(app, 10000);
  assert.equal((await readStateFile(app)).settings.highContrast, true, 'the state file holds the change');

  await app.restart();
  await ui.untilView('home');
  assert.deepEqual(await app.exec('return [state.settings.highContrast, document.body.classList.contains("high-contrast")];'),
    [true, true]);
});

test('a page that no longer answers does not keep the window open', async (t) => {
  const app = await startWithFile(t, JSON.stringify(stateWith({ profile: PROFILE })));
  const ui = pageDriver(app);
  await ui.untilView('home');
  const windowId = await mainWindow(app);
  // A key press makes the page's script thread busy for good; just before, it
  // leaves a mark in the state file (the host answers while the page is stuck).
  await app.exec(`document.addEventListener('keydown', () => {
    window.__LUMID_INVOKE__('save_state', { state: '{"stuck":true}' });
    for (;;) {}
  }, { once: true });`);
  const env = { ...process.env, DISPLAY: app.display };
  await run('xdotool', ['windowfocus', '--sync', windowId], { env });
  await run('xdotool', ['key', 'x'], { env });
  await waitFor('the page to be stuck', async () => (await readStateFile(app)).stuck === true);
  await sendCloseRequest(app.display, windowId);
  await untilWindowGone(app, 15000);
  // The save that never came is left unanswered, not cancelled under a web view already gone.
  assert.doesNotMatch(app.log(), /GLib-GObject-(WARNING|CRITICAL)/);
});

test('while the host refuses saves, the newer browser copy wins at the next start and reaches the file later', async (t) => {
  const app = await startWithFile(t, JSON.stringify(stateWith({ profile: PROFILE, points: 10 })));
  const ui = pageDriver(app);
  await ui.untilView('home');
  assert.equal(await app.exec('return state.points;'), 10);

  // Over the host's 1 MiB limit, every save of this document is refused; the
  // browser copy still takes it.
  await app.exec(`
    state.points = 50;
    state.volunteers.push({ text: 'م'.repeat(600000), sectionId: null, date: todayStr(), points: 0 });
    saveState();`);
  await waitFor('the browser copy', () => app.exec("return JSON.parse(localStorage.getItem('lumid-state')).points === 50;"));
  assert.equal((await readStateFile(app)).points, 10, 'the host refused the document');

  await app.restart();
  await ui.untilView('home');
  assert.equal(await app.exec('return state.points;'), 50);
  assert.equal(await ui.textOf('#points-value'), '50');

  // Once the document fits again, the host takes it.
  await app.exec('state.volunteers = []; saveState();');
  await waitFor('the state file', async () => (await readStateFile(app)).points === 50);
  await app.restart();
  await ui.untilView('home');
  assert.equal(await app.exec('return state.points;'), 50);
});

test('a state file holding JSON that is no document gives way to the browser copy, which is written back', async (t) => {
  const app = await startWithFile(t, null);
  const ui = pageDriver(app);
  await ui.untilView('welcome');
  const browserCopy = stateWith({ profile: PROFILE, points: 70 });
  await app.exec("localStorage.setItem('lumid-state', args[0]);", [JSON.stringify(browserCopy)]);
  await writeFile(join(app.dataDir, STATE_FILE), '[1]');

  await app.restart();
  await ui.untilView('home');
  assert.deepEqual(await app.exec('return [state.profile.name, state.points];'), [PROFILE.name, 70]);
  await waitFor('the state file rewritten', async () => {
    const file = await readStateFile(app).catch(() => null);
    return file && file.points === 70 && file.profile?.name === PROFILE.name;
  });
});

test('an image export the host cannot write is told with its reason, never as a download', async (t) => {
  const app = await startWithFile(t, JSON.stringify(stateWith({
    profile: PROFILE, points: 820, certificate: { issued: true, issuedAt: '2026-03-05T10:00:00.000Z' },
  })));
  const ui = pageDriver(app);
  await ui.untilView('home');
  // The downloads folder is a file: the host cannot create it.
  await rm(app.downloadDir, { recursive: true, force: true });
  await writeFile(app.downloadDir, 'not a folder');
  await ui.goTo('certificate');
  await ui.click('#btn-cert-image');
  const shown = await ui.untilToast((text) => text.startsWith('تعذّر') || text.startsWith('تم'), 'the export toast');
  // The host's reason stands in its own isolate (U+2068 … U+2069).
  assert.match(shown, /^تعذّر حفظ الصورة: \u2068تعذّر إنشاء مجلد التنزيلات: .+\u2069$/);
  assert.equal(await readFile(app.downloadDir, 'utf8'), 'not a folder');
});

// A page under WebDriver never reaches the host with window.print(), so the print
// runs in the program started on its own, as a learner starts it, in the same home
// and window size, and is clicked through with xdotool. Where to click, and what
// colour shows that a screen is there, come from a WebDriver session first: the
// layout is the same for the same state and window.
async function printWithoutDriver(t, home, steps) {
  const xvfb = await startXvfb();
  const env = {
    ...process.env, DISPLAY: xvfb.display, HOME: home, NO_AT_BRIDGE: '1',
    XDG_DATA_HOME: join(home, '.local/share'), XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache'),
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.WAYLAND_DISPLAY;
  // What the program writes goes to a log, quoted when its window never shows.
  const logPath = join(home, `print-${Date.now()}.log`);
  const log = openSync(logPath, 'w');
  const program = spawn(BINARY, [], { env, stdio: ['ignore', log, log] });
  closeSync(log);
  t.after(async () => { await stopChild(program); await xvfb.stop(); });
  const xdotool = (...args) => run('xdotool', args, { env });
  const windowNamed = (pattern) => waitFor(`the window ${pattern}`, async () => {
    const { stdout } = await xdotool('search', '--name', pattern).catch(() => ({ stdout: '' }));
    return stdout.split('\n').filter(Boolean)[0] ?? null;
  }, 60000).catch(async (error) => {
    const exit = program.exitCode ?? program.signalCode ?? 'still running';
    error.message += ` (program: ${exit}; its output: ${(await readFile(logPath, 'utf8')).slice(-2000) || 'none'}; ${xvfb.status()})`;
    throw error;
  });
  const main = await windowNamed('رحلة المهارات');
  // The colour on screen at a point, as [r, g, b]. Under Xvfb the window may keep
  // its first paint until it is resized, so it is nudged before each look.
  const colourAt = async ([x, y]) => {
    await xdotool('windowsize', main, '1100', '761');
    await xdotool('windowsize', main, '1100', '760');
    const { stdout } = await run('convert', [`x:root[1x1+${x}+${y}]`, '-depth', '8', 'txt:-'], { env });
    return stdout.match(/\((\d+),(\d+),(\d+)/).slice(1, 4).map(Number);
  };
  const clickAt = ([x, y]) => xdotool('mousemove', String(x), String(y), 'click', '1');
  // The top bar shows before the page has wired its buttons: a click that came
  // too early changed nothing, and is made again while the next screen is awaited.
  let previous = null;
  for (const { waitAt, until, click } of steps) {
    await waitFor(`the screen before clicking at ${click}`, async () => {
      if (until(await colourAt(waitAt))) return true;
      if (previous && Date.now() - previous.at > 5000) {
        await clickAt(previous.click);
        previous.at = Date.now();
      }
      return false;
    }, 60000, 500);
    await clickAt(click);
    previous = { click, at: Date.now() };
  }
  // The print dialog is GTK's own window: Enter presses its default button.
  const dialog = await windowNamed('^طباعة الشهادة أو حفظها$');
  await xdotool('windowfocus', '--sync', dialog);
  await xdotool('key', 'Return');
  // The colours of one row of the window, from its left edge, as [r, g, b] each.
  const rowAt = async (y) => {
    await xdotool('windowsize', main, '1100', '761');
    await xdotool('windowsize', main, '1100', '760');
    const { stdout } = await run('convert', [`x:root[1100x1+0+${y}]`, '-depth', '8', 'txt:-'], { env });
    return [...stdout.matchAll(/\((\d+),(\d+),(\d+)/g)].map((m) => m.slice(1, 4).map(Number));
  };
  return { rowAt };
}

// Where an element's middle lies in the window (which stands at the screen's corner).
const middleOf = (app, css) => app.exec(`
  const box = document.querySelector(args[0]).getBoundingClientRect();
  return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`, [css]);
// A point of an element's own ground, clear of its text: just inside its left
// edge, half way down.
const groundOf = (app, css) => app.exec(`
  const box = document.querySelector(args[0]).getBoundingClientRect();
  return [Math.round(box.left + 5), Math.round(box.top + box.height / 2)];`, [css]);

test('"حفظ PDF" prints the certificate to one landscape PDF page in the downloads folder, or says it could not', async (t) => {
  const app = await startWithFile(t, JSON.stringify(stateWith({
    profile: PROFILE, points: 820, certificate: { issued: true, issuedAt: '2026-03-05T10:00:00.000Z' },
  })));
  const ui = pageDriver(app);
  await ui.untilView('home');
  const badge = await groundOf(app, '#points-badge');
  const navButton = await middleOf(app, '#bottom-nav [data-nav="certificate"]');
  await ui.goTo('certificate');
  const pdfButton = await middleOf(app, '#btn-cert-pdf');
  const pdfGround = await groundOf(app, '#btn-cert-pdf');
  await app.session.delete().catch(() => {}); // ends the driven program
  // The badge's dark ground shows the home screen; the button's gold, the certificate.
  const dark = ([r, g, b]) => r + g + b < 200;
  const gold = ([r, g, b]) => r > 150 && g > 120 && b < 100;
  const print = (tt) => printWithoutDriver(tt, app.home, [
    { waitAt: badge, until: dark, click: navButton },
    { waitAt: pdfGround, until: gold, click: pdfButton },
  ]);

  await t.test('the PDF is the certificate, under the next free name', async (tt) => {
    await mkdir(app.downloadDir, { recursive: true });
    // A certificate printed before keeps its file; the new one takes the next name.
    await writeFile(join(app.downloadDir, 'شهادة-لوميد.pdf'), 'earlier');
    await print(tt);
    const pdfPath = join(app.downloadDir, 'شهادة-لوميد (2).pdf');
    const bytes = await waitFor('the PDF file', async () => {
      const data = await readFile(pdfPath).catch(() => null);
      return data && data.includes('%%EOF') ? data : null;
    }, 60000);
    const pages = pdfPages(bytes);
    assert.equal(pages.length, 1, 'one page');
    assert.deepEqual([Math.round(pages[0].width), Math.round(pages[0].height)], [842, 595], 'A4 landscape');
    // A blank page embeds no font: the certificate's text is drawn, in Cairo.
    assert.match(bytes.toString('latin1'), /\/FontFamily\s*\(Cairo\)/, 'the certificate drawn on the page');
    assert.deepEqual((await readdir(app.downloadDir)).sort(), ['شهادة-لوميد (2).pdf', 'شهادة-لوميد.pdf']);
    assert.equal(await readFile(join(app.downloadDir, 'شهادة-لوميد.pdf'), 'utf8'), 'earlier');
  });

  await t.test('a print that cannot be written shows its failure in the toast', async (tt) => {
    // A downloads folder that nobody, root included, can make.
    await writeFile(join(app.home, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="/proc/lumid-none/Downloads"\n');
    const { rowAt } = await print(tt);
    // The toast, a dark pill wider than anything else dark in that row, stands
    // at the top: the PDF button it is about is near the bottom.
    await waitFor('the failure toast', async () => (await rowAt(42)).filter(dark).length > 300, 10000, 200);
  });
});
