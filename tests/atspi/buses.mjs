// A private D-Bus session bus with its own accessibility bus, so that the
// program and the listener meet there and nothing touches the machine's own
// buses. at-spi-bus-launcher (at-spi2-core) answers org.a11y.Bus on the session
// bus and starts the accessibility bus (a dbus-daemon of its own), which in
// turn starts at-spi2-registryd when the first client asks for it. Every
// process that comes of it is a descendant of the two started here and is
// ended by its pid.
import { spawn, execFile } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const LAUNCHER = '/usr/libexec/at-spi-bus-launcher';

// The first line a child writes on its standard output.
function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    let text = '';
    let errors = '';
    child.stderr.on('data', (d) => { errors += d; });
    child.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.slice(0, text.indexOf('\n')).trim());
    });
    child.once('exit', (code) => reject(new Error(`${what} exited (${code}): ${errors}`)));
  });
}

async function parentsOf() {
  const parents = new Map();
  for (const entry of await readdir('/proc').catch(() => [])) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.length > 1 && fields[0] !== 'Z') parents.set(Number(entry), Number(fields[1]));
  }
  return parents;
}

// Every living descendant of the given pids, deepest last.
async function descendantsOf(pids) {
  const parents = await parentsOf();
  const found = [];
  let level = pids;
  while (level.length) {
    level = [...parents].filter(([, parent]) => level.includes(parent)).map(([pid]) => pid);
    found.push(...level);
  }
  return found;
}

function signal(pid, name) {
  if (!(pid > 1)) return; // never 0, -1 or init
  try { process.kill(pid, name); } catch { /* gone already */ }
}

async function endAll(pids) {
  for (const pid of pids) signal(pid, 'SIGTERM');
  for (let i = 0; i < 30; i++) {
    const living = await parentsOf();
    if (!pids.some((pid) => living.has(pid))) return;
    await sleep(100);
  }
  for (const pid of pids) signal(pid, 'SIGKILL');
}

async function busCall(address, ...args) {
  const { stdout } = await run('dbus-send', [`--bus=${address}`, '--print-reply', ...args], { timeout: 5000 });
  return stdout;
}

// Starts the buses; answers { address, env, stop() }. `env` is what a client
// (the program, the listener) needs to find them.
export async function startBuses() {
  const dir = await mkdtemp(join(tmpdir(), 'lumid-atspi-bus-'));
  const base = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: join(dir, 'config') };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'AT_SPI_BUS_ADDRESS', 'NO_AT_BRIDGE']) delete base[name];
  const session = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=unix:dir=${dir}`, '--print-address=1'], {
    env: base, stdio: ['ignore', 'pipe', 'pipe'],
  });
  const started = [session.pid];
  const stop = async () => {
    // The children first (the accessibility bus, the registry, anything the
    // session bus activated), then the two started here.
    await endAll((await descendantsOf(started)).reverse());
    await endAll(started);
    await rm(dir, { recursive: true, force: true });
  };
  try {
    const address = await firstLine(session, 'dbus-daemon');
    const env = { ...base, DBUS_SESSION_BUS_ADDRESS: address };
    const launcher = spawn(LAUNCHER, ['--launch-immediately'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    started.push(launcher.pid);
    // Ready once it answers with the accessibility bus's address.
    let a11yAddress;
    for (let i = 0; i < 100 && !a11yAddress; i++) {
      a11yAddress = await busCall(address, '--dest=org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus.GetAddress')
        .then((out) => /string "([^"]+)"/.exec(out)?.[1], () => null);
      if (!a11yAddress) await sleep(100);
    }
    if (!a11yAddress) throw new Error('at-spi-bus-launcher never gave the accessibility bus address');
    // What a screen reader's start sets: toolkits that ask whether anyone listens hear yes.
    for (const property of ['IsEnabled', 'ScreenReaderEnabled']) {
      await busCall(address, '--dest=org.a11y.Bus', '/org/a11y/bus', 'org.freedesktop.DBus.Properties.Set',
        'string:org.a11y.Status', `string:${property}`, 'variant:boolean:true').catch(() => {});
    }
    return { address, a11yAddress, env: { DBUS_SESSION_BUS_ADDRESS: address }, clientEnv: env, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}
