// Content folders for the content tool's tests: copies of the shipped package
// in fresh temp folders, changed by a test.
import { cp, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export const REPO_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const SHIPPED_DIR = path.join(REPO_DIR, 'src', 'content');
export const TOOL = path.join(REPO_DIR, 'tools', 'lumid-content');

export async function tempDir(t, prefix = 'lumid-content-') {
  const dir = await mkdtemp(path.join(tmpdir(), prefix));
  t.after(() => rm(dir, { recursive: true, force: true }));
  return dir;
}

// A copy of the shipped package; `change(files)` edits the parsed files (a map
// from file name to its JSON value; set a value to undefined to delete the
// file, or to a string to write that text as it is).
export async function contentFolder(t, change = () => {}) {
  const dir = await tempDir(t);
  await cp(SHIPPED_DIR, dir, { recursive: true });
  const files = {};
  for (const name of await readdir(dir)) files[name] = JSON.parse(await readFile(path.join(dir, name), 'utf8'));
  change(files);
  for (const [name, value] of Object.entries(files)) {
    const file = path.join(dir, name);
    if (value === undefined) await rm(file);
    else await writeFile(file, typeof value === 'string' ? value : JSON.stringify(value));
  }
  return dir;
}

// Runs the tool; resolves with { status, stdout, stderr }.
export function runTool(args) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [TOOL, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('close', (status) => resolve({ status, stdout, stderr: withoutNodeWarnings(stderr) }));
  });
}

// Node's own notices, not the tool's words: Node 18 calls Ed25519 in Web Crypto
// experimental and says so on standard error.
function withoutNodeWarnings(text) {
  return text.replace(/^\(node:\d+\) ExperimentalWarning: .*\n(\(Use `node --trace-warnings \.\.\.` .*\n)?/gm, '');
}

// Every file under dir with its bytes, to see that a folder is unchanged.
export async function snapshot(dir) {
  const result = {};
  const walk = async (sub) => {
    let names;
    try {
      names = await readdir(path.join(dir, sub), { withFileTypes: true });
    } catch (err) {
      if (err.code === 'ENOENT') return;
      throw err;
    }
    for (const entry of names) {
      const rel = path.join(sub, entry.name);
      if (entry.isDirectory()) await walk(rel);
      else result[rel] = (await readFile(path.join(dir, rel))).toString('base64');
    }
  };
  await walk('');
  return result;
}
