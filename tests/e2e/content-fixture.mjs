// A maintainer's content folder for update tests: the shipped package, copied
// into a fresh work folder (removed after the test), with its first section renamed.
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { REPO_DIR } from './harness.mjs';

// Gives { work, content }: the work folder and the content folder in it.
export async function renamedContent(t, newName) {
  const work = await mkdtemp(join(tmpdir(), 'lumid-update-e2e-'));
  t.after(() => rm(work, { recursive: true, force: true }));
  const content = join(work, 'content');
  await cp(join(REPO_DIR, 'src', 'content'), content, { recursive: true });
  const index = JSON.parse(await readFile(join(content, 'sections.json'), 'utf8'));
  index.sections[0].name = newName;
  await writeFile(join(content, 'sections.json'), JSON.stringify(index));
  return { work, content };
}
