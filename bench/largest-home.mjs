// The home view with the largest content package the page accepts: 64 sections,
// each at every ceiling (32 stages of 64 paragraphs, 64 questions of 16 options,
// 16 links, 64 suggestions). Stores it as an update in the real program's window
// (the test build, through WebDriver under Xvfb) and in Debian's chromium, and
// prints how long the home view takes to draw: the first drawing after the
// start, and the mean of 20 more, style and layout included; beside it the same
// for the shipped package (7 sections), which shows how busy the machine is.
// Not a test.
//
//   node bench/largest-home.mjs            (needs build/lumid-e2e, or LUMID_E2E_BINARY)
import { startApp, waitFor } from '../tests/e2e/harness.mjs';
import { launchBrowser, startServer, openApp, MANIFEST_URL } from '../tests/browser/harness.mjs';
import { stateWith } from '../tests/state-document.mjs';

const repeat = (n, make) => Array.from({ length: n }, (_, i) => make(i));
const letters = (i) => i.toString(26).split('').map((d) => String.fromCharCode(97 + parseInt(d, 26))).join('');

function largestBundle() {
  const sections = repeat(64, (i) => ({ id: `s-${letters(i)}`, file: `section-s${letters(i)}.json`, name: `قسم رقم ${i + 1}`,
    short: 'وصف قصير للقسم', icon: 'book', color: '#145C43' }));
  const content = {};
  for (const entry of sections) {
    content[entry.id] = {
      stages: repeat(32, (s) => ({ title: `المرحلة ${s + 1}`, paragraphs: repeat(64, () => 'فقرة'), minutes: 3 })),
      questions: repeat(64, () => ({ q: 'سؤال؟', options: repeat(16, (o) => `${o}`), correct: 0, explain: 'شرح' })),
      platforms: repeat(16, () => ({ name: 'منصة', url: 'https://www.edraak.org/' })),
      volunteer: repeat(64, () => 'فكرة'),
    };
  }
  return { version: 2, sections, content };
}

// Runs in the page: the first drawing of the home view, then the mean of 20.
const MEASURE = `
  const draw = () => { renderHome(); void document.querySelector('#sections-grid').getBoundingClientRect().height; };
  let start = performance.now();
  draw();
  const firstMs = performance.now() - start;
  start = performance.now();
  for (let i = 0; i < 20; i++) draw();
  return { firstMs, meanMs: (performance.now() - start) / 20, cards: document.querySelectorAll('#sections-grid .section-card').length };`;

const bundleText = JSON.stringify(largestBundle());
const storage = {
  'lumid-state': JSON.stringify(stateWith({ profile: { name: 'سارة', ageGroup: 'teen', createdAt: '2026-01-01T08:00:00.000Z' } })),
  'lumid-content-bundle': bundleText,
  'lumid-content-version': '2',
};
console.log(`largest accepted bundle: ${Buffer.byteLength(bundleText)} bytes, 64 sections`);

const line = (where, r) => `${where}: ${r.cards} cards, first drawing ${r.firstMs.toFixed(1)} ms, mean of 20 ${r.meanMs.toFixed(1)} ms`;
const app = await startApp();
try {
  const shippedOnly = { 'lumid-state': storage['lumid-state'] };
  for (const [what, stored] of [['shipped package', shippedOnly], ['largest package', storage]]) {
    await app.exec('localStorage.clear(); for (const [k, v] of Object.entries(args[0])) localStorage.setItem(k, v);', [stored]);
    await app.restart();
    await waitFor('the home view', () => app.exec("return document.querySelector('#view-home.active') !== null;"), 60000);
    console.log(line(`program window (WebKitGTK), ${what}`, await app.exec(MEASURE)));
  }
} finally {
  await app.quit();
}

const browser = await launchBrowser();
const server = await startServer();
try {
  const page = await openApp(browser, server, {
    storage, waitFor: '#view-home.active', routes: [[MANIFEST_URL, (route) => route.fulfill({ status: 404, body: '' })]],
  });
  console.log(line('chromium, largest package', await page.page.evaluate(`(async () => { ${MEASURE} })()`)));
  await page.close();
} finally {
  await browser.close();
  await server.close();
}
