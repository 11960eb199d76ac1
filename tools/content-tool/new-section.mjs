// A new section file from a template that validates: the placeholders are
// well-formed texts of the right length, so a maintainer sees every field
// and replaces the texts one by one, validating as they go.
import { writeFile } from 'node:fs/promises';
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

// Writes DIR/section-<letters>.json for the id (never over a file); gives
// { file, entry } with the index entry to add to sections.json.
export async function writeNewSection(id, dir) {
  if (!/^[a-z-]+$/.test(id) || !/[a-z]/.test(id)) {
    throw new Error(`the id "${id}" must be lower-case letters a–z and "-" only, e.g. online-safety`);
  }
  const name = `section-${id.replace(/-/g, '')}.json`;
  const file = path.join(dir, name);
  try {
    await writeFile(file, `${JSON.stringify(template(), null, 2)}\n`, { flag: 'wx' });
  } catch (err) {
    if (err.code === 'EEXIST') throw new Error(`${file} already exists; a file is never overwritten`);
    throw new Error(`cannot write ${file}: ${err.message}`);
  }
  return {
    file,
    entry: { id, file: name, name: 'اسم القسم', short: 'سطر قصير تحت الاسم', icon: 'book', color: '#145C43' },
  };
}
