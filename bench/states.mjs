// The learner states the benchmark starts and saves with, built the way the
// page builds its state document (compact JSON, fields in the page's order).
//
//   realisticState()  a learner of some months: 600 points, 20 of the 21
//                     stages completed, 5 right answers, 2 initiatives and
//                     300 usage records
//   megabyteState()   the same learner with as many documented initiatives as
//                     fit in exactly 1 MiB of text (the host's limit)
import { stateWith } from '../tests/state-document.mjs';

const SECTION_IDS = ['reading', 'money', 'health', 'communication', 'creativity', 'environment', 'career'];
const STAGES_PER_SECTION = 3;
export const MAX_STATE_BYTES = 1024 * 1024;

const PERIODS = ['morning', 'noon', 'evening'];
const INITIATIVE = 'نظّمنا مع جيراننا حملة لتنظيف الحديقة العامة وزرعنا فيها عشر شجرات، ووزعنا الماء على العمال في الحي';

function usageLog(count, firstDay) {
  const records = [];
  for (let i = 0; i < count; i++) {
    const at = new Date(firstDay.getTime() + i * 7.3 * 3600 * 1000);
    records.push({ at: at.toISOString(), ageGroup: 'teen', period: PERIODS[i % 3] });
  }
  return records;
}

function volunteer(text, sectionId, day) {
  return { text, sectionId, date: `${day} مارس 2026`, points: 100 };
}

export function realisticState() {
  const awarded = {};
  const completedStages = {};
  const quizResults = {};
  let done = 0;
  for (const id of SECTION_IDS) {
    for (let stage = 0; stage < STAGES_PER_SECTION && done < 20; stage++, done++) {
      awarded[`stage:${id}:${stage}`] = true;
      completedStages[`${id}:${stage}`] = true;
    }
  }
  for (const [i, id] of SECTION_IDS.slice(0, 5).entries()) {
    awarded[`quiz:${id}:0`] = true;
    quizResults[`quiz:${id}:0`] = { correct: true, points: 40, at: `2026-03-0${i + 1}T10:15:00.000Z` };
    quizResults[`quiz:${id}:1`] = { correct: false, points: 0, at: `2026-03-0${i + 1}T10:16:00.000Z` };
  }
  const volunteers = [volunteer(INITIATIVE, 'environment', 4), volunteer('علّمت أخي الصغير القراءة كل مساء لمدة أسبوع', 'reading', 9)];
  for (const v of volunteers) awarded['vol:' + v.text.trim().replace(/\s+/g, ' ').toLowerCase()] = true;
  return stateWith({
    profile: { name: 'مريم', ageGroup: 'teen', createdAt: '2026-01-10T08:00:00.000Z' },
    points: 20 * 10 + 5 * 40 + 2 * 100,
    awarded,
    completedStages,
    quizResults,
    volunteers,
    usageLog: usageLog(300, new Date('2026-01-10T08:00:00.000Z')),
  });
}


// Exactly MAX_STATE_BYTES of UTF-8: initiatives until the next would not fit,
// then the last one's text padded with spaces to the byte.
export function megabyteState() {
  const state = realisticState();
  // The list is never empty, so each added record costs its text and a comma.
  let bytes = Buffer.byteLength(JSON.stringify(state));
  for (let day = 1; ; day++) {
    const record = volunteer(`${INITIATIVE} (${day})`, SECTION_IDS[day % 7], (day % 28) + 1);
    const cost = Buffer.byteLength(JSON.stringify(record)) + 1;
    if (bytes + cost > MAX_STATE_BYTES) break;
    state.volunteers.push(record);
    bytes += cost;
  }
  state.volunteers[state.volunteers.length - 1].text += ' '.repeat(MAX_STATE_BYTES - bytes);
  return state;
}
