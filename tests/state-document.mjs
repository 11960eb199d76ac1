// The learner's state document in the page's own shape (the default document,
// fields in the page's order), for the tests and the benchmark to build on.
// No npm packages: the end-to-end tests and the benchmark import it too.

// The default document with the given fields replaced.
export function stateWith(fields = {}) {
  return {
    profile: null,
    points: 0,
    awarded: {},
    completedStages: {},
    quizResults: {},
    volunteers: [],
    usageLog: [],
    settings: { fontSize: 'medium', highContrast: false, tts: true, ttsAuto: false },
    certificate: { issued: false, issuedAt: null },
    saveCount: 0,
    ...fields,
  };
}
