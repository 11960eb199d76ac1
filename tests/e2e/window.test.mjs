// The program's window on a real X display, its start-up failure, and what
// the shipped program leaves out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { tmpdir } from 'node:os';
import { startApp, run, sleep, BINARY } from './harness.mjs';

const SHIPPED = join(dirname(BINARY), 'lumid');
const PRODUCT_NAME = 'لوميد · رحلة المهارات';
// Screenshots for people to look at; kept after the run.
const SHOTS = process.env.LUMID_E2E_SHOTS || join(tmpdir(), 'lumid-e2e-shots');

let app;
before(async () => { app = await startApp(); });
after(async () => { await app?.quit(); });

async function xprop(property, ...format) {
  const { stdout } = await run('xprop', ['-display', app.display, '-id', await app.windowId(), ...format, property]);
  return stdout;
}

test('the window opens at 1100x760 with the product name and the icon', async () => {
  assert.deepEqual(await app.session.windowRect(), { x: 0, y: 0, width: 1100, height: 760 });
  const { stdout } = await run('xwininfo', ['-display', app.display, '-id', await app.windowId()]);
  assert.match(stdout, /Width: 1100\n/);
  assert.match(stdout, /Height: 760\n/);
  assert.equal(await xprop('_NET_WM_NAME'), `_NET_WM_NAME(UTF8_STRING) = "${PRODUCT_NAME}"\n`);
  // The icon's first two numbers are its width and height.
  assert.match(await xprop('_NET_WM_ICON', '-f', '_NET_WM_ICON', '32c', ' = $0 x $1\n'), /= [1-9]\d* x [1-9]\d*\n/);
});

test('the window cannot be made smaller than 720x540', async () => {
  assert.match(await xprop('WM_NORMAL_HINTS'), /program specified minimum size: 720 by 540/);
  await app.session.setWindowRect({ width: 500, height: 400 });
  assert.deepEqual(await app.session.windowRect(), { x: 0, y: 0, width: 720, height: 540 });
  await app.session.setWindowRect({ width: 900, height: 600 });
  assert.deepEqual(await app.session.windowRect(), { x: 0, y: 0, width: 900, height: 600 });
  await app.session.setWindowRect({ width: 1100, height: 760 });
});

test('the welcome view shows Arabic right to left in the Cairo font', async () => {
  const facts = await app.exec(`
    const view = document.getElementById('view-welcome');
    if (!view.classList.contains('active')) view.classList.add('active');
    const faces = await document.fonts.load('16px Cairo', 'لوميد');
    await document.fonts.ready;
    const style = getComputedStyle(view);
    return [document.documentElement.dir, style.direction, faces.length > 0 && document.fonts.check('16px Cairo'),
            style.fontFamily.includes('Cairo')];`);
  assert.deepEqual(facts, ['rtl', 'rtl', true, true]);
  // Let the window catch up with the change before the X screen is captured.
  await sleep(2000);
  await mkdir(SHOTS, { recursive: true });
  await app.screenShot(join(SHOTS, 'welcome-window.png'));
  await app.screenshot(join(SHOTS, 'welcome-webview.png'));
  console.log(`screenshots in ${SHOTS}`);
});

test('the shipped program carries no WebDriver support', async () => {
  const imports = async (binary) => (await run('nm', ['-D', '--undefined-only', binary])).stdout;
  assert.match(await imports(BINARY), /webkit_web_context_set_automation_allowed/);
  assert.doesNotMatch(await imports(SHIPPED), /automation/);
});

test('without a display the program stops with the start-up message', async () => {
  const env = { ...process.env, HOME: app.home };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(SHIPPED, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const code = await new Promise((resolve) => child.on('exit', resolve));
  assert.notEqual(code, 0);
  assert.match(stderr, /^خطأ أثناء تشغيل تطبيق لوميد: .+$/m);
});
