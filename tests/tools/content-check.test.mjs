// tools/content/check.mjs on changed copies of the shipped package: paragraph
// lengths are counted without vowel marks, and marks must stand in Unicode's
// canonical order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cp, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { REPO_DIR, SHIPPED_DIR, tempDir } from './content-fixtures.mjs';
import { canonicalJson } from '../../tools/content/canonical.mjs';

const CHECK = path.join(REPO_DIR, 'tools', 'content', 'check.mjs');
const FATHA = '\u064E';
const SHADDA = '\u0651';

// A copy of the shipped package whose first money paragraph is `paragraph`,
// written in the shipped layout; returns the checker's status and output.
async function checkWithParagraph(t, paragraph) {
  const dir = await tempDir(t, 'lumid-check-');
  await cp(SHIPPED_DIR, dir, { recursive: true });
  const file = path.join(dir, 'section-money.json');
  const money = JSON.parse(await readFile(file, 'utf8'));
  money.stages[0].paragraphs[0] = paragraph;
  await writeFile(file, canonicalJson(money));
  const run = spawnSync(process.execPath, [CHECK, dir], { encoding: 'utf8' });
  return { status: run.status, output: run.stdout + run.stderr };
}

// A paragraph of `count` characters without marks: words of four letters, each
// letter carrying a fatha, ended by a full stop.
function paragraphOf(count) {
  let text = '';
  for (let i = 0; i < count - 1; i += 1) text += i % 5 === 4 ? ' ' : 'ب' + FATHA;
  return text + '.';
}

test('paragraph lengths count letters, not the marks on them', async (t) => {
  // [characters without marks, accepted]; 191 characters with their marks are 343 code units.
  const cases = [[77, true], [191, true], [76, false], [192, false]];
  for (const [count, accepted] of cases) {
    const paragraph = paragraphOf(count);
    assert.equal(paragraph.replace(/\p{Mn}/gu, '').length, count);
    const { status, output } = await checkWithParagraph(t, paragraph);
    if (accepted) {
      assert.equal(status, 0, output);
    } else {
      assert.equal(status, 1);
      assert.match(output, new RegExp(`section-money\\.json stages\\[0\\] paragraphs\\[0\\]: length ${count} outside 77\\.\\.191`));
    }
  }
});

test('a shadda written before its vowel is refused; the canonical order passes', async (t) => {
  const word = (marks) => 'ش' + marks + 'ب' + FATHA;
  const canonical = await checkWithParagraph(t, word(FATHA + SHADDA) + ' ' + paragraphOf(100));
  assert.equal(canonical.status, 0, canonical.output);
  const reordered = await checkWithParagraph(t, word(SHADDA + FATHA) + ' ' + paragraphOf(100));
  assert.equal(reordered.status, 1);
  assert.match(reordered.output, /marks not in canonical \(NFC\) order/);
});
