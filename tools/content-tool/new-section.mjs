// A new section file from a template that validates: the placeholders are
// well-formed texts of the right length, so a maintainer sees every field
// and replaces the texts one by one, validating as they go.
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';

const PARAGRAPH = 'اكتب هنا فقرة المرحلة الأولى بجمل قصيرة واضحة يفهمها المتعلم، ' +
  'واجعل طولها بين سبعة وسبعين ومئة وواحد وتسعين حرفاً من غير الحركات.';

function template() {
  const stage = (n) => ({ title: `عنوان المرحلة ${n}`, paragraphs: [PARAGRAPH], minutes: 4 });
  return {
    stages: [stage(1), stage(2), stage(3)],
    questions: [{
      q: 'اكتب السؤال هنا؟',
      options: ['الخيار الأول', 'الخيار الثاني', 'الخيار الثالث', 'الخيار الرابع'],
      correct: 0,
      explain: 'اكتب هنا شرح الإجابة الصحيحة.',
    }],
    volunteer: ['اكتب هنا فكرة تطوعية في جملة واحدة.'],
  };
}

// DIR/sections.json as { index, oneLine }, or null when there is none.
async function readIndex(indexFile) {
  let text;
  try {
    text = await readFile(indexFile, 'utf8');
  } catch (err) {
    if (err.code === 'ENOENT') return null;
    throw new Error(`cannot read ${indexFile}: ${err.message}`);
  }
  let index;
  try {
    index = JSON.parse(text);
  } catch {
    throw new Error(`${indexFile} is not valid JSON: run "lumid-content validate" on the folder first`);
  }
  if (!index || typeof index !== 'object' || !Array.isArray(index.sections)) {
    throw new Error(`${indexFile} has no "sections" list`);
  }
  return { index, oneLine: text.trim().split('\n').length === 1 };
}

// Writes DIR/section-<letters>.json for the id (never over a file) and, when
// DIR holds a sections.json, adds the section's entry at its end (new
// sections go last: learners' progress follows positions). Gives { file,
// entry, indexFile } (indexFile null when there was no index to add to).
export async function writeNewSection(id, dir) {
  if (!/^[a-z-]+$/.test(id) || !/[a-z]/.test(id)) {
    throw new Error(`the id "${id}" must be lower-case letters a–z and "-" only, e.g. online-safety`);
  }
  const name = `section-${id.replace(/-/g, '')}.json`;
  const file = path.join(dir, name);
  const indexFile = path.join(dir, 'sections.json');
  const found = await readIndex(indexFile);
  if (found && found.index.sections.some((e) => e && (e.id === id || e.file === name))) {
    throw new Error(`${indexFile} already has a section with the id "${id}" or the file ${name}`);
  }
  const entry = { id, file: name, name: 'اسم القسم', short: 'سطر قصير تحت الاسم', icon: 'book', color: '#145C43' };
  try {
    await writeFile(file, `${JSON.stringify(template(), null, 2)}\n`, { flag: 'wx' });
  } catch (err) {
    if (err.code === 'EEXIST') throw new Error(`${file} already exists; a file is never overwritten`);
    throw new Error(`cannot write ${file}: ${err.message}`);
  }
  if (!found) return { file, entry, indexFile: null };
  found.index.sections.push(entry);
  const text = found.oneLine ? JSON.stringify(found.index) : JSON.stringify(found.index, null, 2);
  await writeFile(indexFile, `${text}\n`);
  return { file, entry, indexFile };
}
