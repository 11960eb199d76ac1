// The processes of one started program and their memory, read from /proc.
import { readFile, readdir, readlink } from 'node:fs/promises';
import { basename } from 'node:path';

// The pids of the processes named `name` (executable) running with HOME=`home`:
// the program a benchmark started in its own fresh home, and its children.
export async function processesOf(home, name) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (basename(await readlink(`/proc/${entry}/exe`)) !== name) continue;
      if ((await readFile(`/proc/${entry}/environ`, 'latin1')).split('\0').includes(`HOME=${home}`)) found.push(Number(entry));
    } catch { /* gone, or not ours */ }
  }
  return found;
}

// RSS and PSS of a process, in KiB.
export async function memoryKiB(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)[1]);
  return { rss: field('Rss'), pss: field('Pss') };
}
