// The page's static skeleton and its theme as the browser sees them: the
// markup the scripts rely on, the security policy, the embedded font, the
// font-size modes, the high-contrast palette and the one breakpoint.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, startServer, openApp, stateWith, SRC_DIR, waitFor } from './harness.mjs';

const VIEWS = ['welcome', 'profile', 'home', 'section', 'quiz', 'volunteer',
  'accessibility', 'compare', 'certificate', 'suggestions'];

// Every id the scripts look up in the static markup.
const STATIC_IDS = [
  'app', 'topbar', 'points-badge', 'points-value', 'bottom-nav', 'toast',
  ...VIEWS.map((v) => `view-${v}`),
  'btn-create-profile', 'btn-have-profile', 'load-error',
  'profile-name', 'name-counter', 'age-choices', 'btn-start-journey',
  'avatar-letter', 'hello-name', 'level-name', 'level-remaining', 'level-progress', 'level-pct',
  'sections-grid', 'cert-teaser', 'cert-progress', 'cert-progress-text',
  'section-title', 'section-subtitle', 'section-pct', 'section-progress', 'stages-list',
  'btn-tts', 'tts-icon', 'tts-bars', 'tts-status', 'btn-tts-stop', 'stage-content', 'platforms-box',
  'btn-start-quiz', 'quiz-section-name', 'quiz-counter', 'quiz-progress', 'quiz-body',
  'vol-count', 'vol-text', 'vol-counter', 'btn-save-vol', 'btn-suggest-vol', 'vol-suggestion', 'vol-list',
  'font-btns', 'font-preview', 'toggle-contrast', 'toggle-tts', 'toggle-tts-auto',
  'content-version', 'btn-update-content', 'update-status', 'btn-whatsapp', 'btn-reset-data',
  'compare-bars', 'group-bars', 'time-donuts', 'compare-stats',
  'cert-state-text', 'certificate-print', 'cert-frame', 'cert-name', 'cert-date',
  'cert-actions', 'btn-cert-pdf', 'btn-cert-image', 'btn-cert-share',
  'suggestion-text', 'suggestion-counter', 'btn-send-suggestion',
];

const LEARNER = { 'lumid-state': JSON.stringify(stateWith({
  profile: { name: 'سارة', ageGroup: 'teen', createdAt: '2026-01-01T08:00:00.000Z' },
})) };

let browser, server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser.close(); await server.close(); });

test('the markup holds every id once, the ten views in order and only external scripts', () => {
  // Read the file itself: the running scripts add markup of their own.
  const html = readFileSync(join(SRC_DIR, 'index.html'), 'utf8');
  const ids = [...html.matchAll(/\sid="([^"]+)"/g)].map((m) => m[1]);
  for (const id of STATIC_IDS) {
    assert.equal(ids.filter((x) => x === id).length, 1, `id ${id} must occur exactly once`);
  }
  const duplicates = ids.filter((id, i) => ids.indexOf(id) !== i);
  assert.deepEqual(duplicates, []);
  assert.deepEqual(ids.filter((id) => id.startsWith('view-')), VIEWS.map((v) => `view-${v}`));

  // The policy forbids inline scripts, style elements and handler attributes.
  assert.deepEqual([...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]),
    ['<script src="config.js">', '<script src="app.js">']);
  assert.ok(html.indexOf('<script') > html.indexOf('<body'), 'no script in the head');
  assert.doesNotMatch(html, /<style\b/);
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i);
});

test('the page loads under its security policy with the Cairo font and a complete sprite', async () => {
  const app = await openApp(browser, server, {
    beforeLoad: (page) => page.addInitScript(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`));
    }),
  });
  const { page } = app;
  const seen = await page.evaluate(async () => {
    await document.fonts.ready;
    const symbols = new Set([...document.querySelectorAll('svg defs symbol')].map((s) => s.id));
    return {
      violations: window.__violations,
      cairo: [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Cairo').map((f) => f.status),
      arabicInCairo: document.fonts.check('800 16px Cairo', 'لوميد · «رحلة» — 800'),
      bodyFamily: getComputedStyle(document.body).fontFamily,
      unresolvedIcons: [...document.querySelectorAll('use')]
        .map((u) => u.getAttribute('href'))
        .filter((href) => !symbols.has(href.slice(1))),
    };
  });
  // A late violation would come from the start-up's update check: wait until
  // that check has ended (without a network it fails, with a warning).
  await waitFor(() => app.consoleMessages.some((m) => m.type === 'warning' && m.text.startsWith('content update check failed:')),
    { timeout: 10000, message: 'the end of the start-up update check' });
  assert.deepEqual(await page.evaluate(() => window.__violations), []);
  assert.deepEqual(seen.violations, []);
  assert.deepEqual(seen.cairo, ['loaded']);
  assert.equal(seen.arabicInCairo, true);
  assert.equal(seen.bodyFamily, 'Cairo, "Segoe UI", Tahoma, Arial, sans-serif');
  assert.deepEqual(seen.unresolvedIcons, []);
  await app.close();
});

// Every text follows the size choice (the root scales, and with it every rem size);
// lesson paragraphs start at 18 px for fully vowelled text.
test('font-size modes scale lesson text, the preview, headings and buttons alike', async () => {
  const app = await openApp(browser, server, { storage: LEARNER });
  const { page } = app;
  await page.evaluate(() => openSection('reading'));
  await page.waitForSelector('#stage-content p');
  const cases = [
    ['fs-small', 0.92],
    ['fs-medium', 1],
    ['fs-large', 1.14],
    ['fs-xlarge', 1.3],
  ];
  const near = (seen, want, what) => assert.ok(Math.abs(seen - want) < 0.02, `${what}: ${seen} is not ${want}`);
  for (const [mode, scale] of cases) {
    const sizes = await page.evaluate((mode) => {
      document.body.classList.remove('fs-small', 'fs-medium', 'fs-large', 'fs-xlarge');
      document.body.classList.add(mode);
      const size = (sel) => parseFloat(getComputedStyle(document.querySelector(sel)).fontSize);
      return {
        paragraph: size('#stage-content p'),
        preview: size('#font-preview'),
        heading: size('#section-title'),
        button: size('#btn-start-quiz'),
        nav: size('.nav-btn'),
      };
    }, mode);
    near(sizes.paragraph, 18 * scale, `${mode}: stage paragraph`);
    near(sizes.preview, 0.95 * 16 * scale, `${mode}: preview`);
    near(sizes.heading, 27.2 * scale, `${mode}: h1 is 1.7rem of the scaled root`);
    near(sizes.button, 16.8 * scale, `${mode}: buttons are 1.05rem of the scaled root`);
    near(sizes.nav, 0.82 * 16 * scale, `${mode}: navigation`);
  }
  await app.close();
});

test('high contrast swaps the palette, whitens gold buttons, fills only the switches that are on and greys tracks', async () => {
  const app = await openApp(browser, server, { storage: LEARNER });
  const { page } = app;
  const seen = await page.evaluate(() => {
    document.body.classList.add('high-contrast');
    document.querySelector('#toggle-tts').classList.add('on');
    document.querySelector('#toggle-contrast').classList.remove('on');
    const body = getComputedStyle(document.body);
    const tokens = {};
    for (const name of ['--cream', '--paper', '--ink', '--ink-soft', '--line', '--emerald',
      '--emerald-dark', '--gold', '--gold-soft', '--gold-dark', '--green-ok', '--red-bad']) {
      tokens[name] = body.getPropertyValue(name).trim();
    }
    const style = (sel) => getComputedStyle(document.querySelector(sel));
    return {
      tokens,
      ground: body.backgroundColor,
      text: body.color,
      goldButton: [style('#btn-cert-pdf').backgroundColor, style('#btn-cert-pdf').color],
      toggles: [style('#toggle-tts').backgroundColor, style('#toggle-contrast').backgroundColor],
      track: style('.progress-wrap').backgroundColor,
    };
  });
  assert.deepEqual(seen.tokens, {
    '--cream': '#ffffff', '--paper': '#ffffff', '--ink': '#000000', '--ink-soft': '#222222',
    '--line': '#000000', '--emerald': '#003d29', '--emerald-dark': '#000000',
    '--gold': '#8a6d00', '--gold-soft': '#f2d76b',
    // these stay as they are
    '--gold-dark': '#8a6d00', '--green-ok': '#1e7a4c', '--red-bad': '#b3261e',
  });
  assert.equal(seen.ground, 'rgb(255, 255, 255)');
  assert.equal(seen.text, 'rgb(0, 0, 0)');
  assert.deepEqual(seen.goldButton, ['rgb(138, 109, 0)', 'rgb(255, 255, 255)']);
  // On is filled dark, off stays white with a black rim: not only the knob's place differs.
  assert.deepEqual(seen.toggles, ['rgb(0, 61, 41)', 'rgb(255, 255, 255)'], 'on filled, off white');
  assert.equal(seen.track, 'rgb(201, 201, 201)');
  await app.close();
});

test('at 560 px and less the age choices and section cards stack in one column', async () => {
  for (const [width, columns] of [[560, 1], [561, 2]]) {
    const app = await openApp(browser, server, { storage: LEARNER, viewport: { width, height: 700 } });
    const { page } = app;
    // Column tracks are counted on the shown grid (a hidden one has no tracks).
    const tracks = (sel) => page.$eval(sel, (el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
    await page.evaluate(() => showView('home'));
    assert.equal(await tracks('#sections-grid'), columns, `width ${width}: section grid`);
    const cardWidths = await page.$$eval('.section-card', (cards) => new Set(cards.map((c) => c.offsetWidth)).size);
    assert.equal(cardWidths, columns, `width ${width}: the career card differs only on two columns`);
    await page.evaluate(() => { renderAgeChoices(); showView('profile'); });
    assert.equal(await tracks('#age-choices'), columns === 1 ? 1 : 3, `width ${width}: age choices`);
    await app.close();
  }
});
