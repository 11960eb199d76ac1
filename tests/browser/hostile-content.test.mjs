// Hostile input reaching the page: a content package and an update bundle whose
// every text carries markup and script, platform links that are not allowed,
// and state documents built to break the repair (prototype keys at every level,
// deep nesting, huge lists). Nothing may run, every text must show literally,
// every bad link must be refused, and the page must stay usable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { launchBrowser, startServer, openApp, activeView, stateWith, UPDATE_ORIGIN } from './harness.mjs';
import { fakeHost, recorders } from './core-helpers.mjs';

// Markup that runs script if it ever reaches the DOM as markup: each sets the
// page flag window.__pwned to its own number, and an inline handler or script
// blocked by the page's policy shows up as a securitypolicyviolation.
const payload = (n) =>
  `<img src=x onerror="window.__pwned=${n}">"'><script>window.__pwned=${n}</script>` +
  `</textarea></title><svg onload=window.__pwned=${n}>&amp;${n}`;

// Platform links that must never open, one a line; the host's own test
// (tests/reliability/hostile_links_test.cpp) reads the same file.
const BAD_LINKS = readFileSync(new URL('../fixtures/hostile-links.txt', import.meta.url), 'utf8').split('\n').filter(Boolean);

// One section whose every text field is hostile, plus index entries that try
// to smuggle markup or a path through the id and file.
function hostilePackage() {
  const entry = { id: 'money', file: 'section-money.json', name: payload(1), short: payload(2), icon: 'book"><img src=x onerror=window.__pwned=3>', color: `red;background:url(x)" onmouseover="window.__pwned=4` };
  const index = {
    appName: payload(90), appTitle: payload(91),
    sections: [entry,
      { id: 'x"><img src=x onerror=window.__pwned=5>', file: 'section-x.json', name: payload(5) },
      { id: 'health', file: '../section-health.json', name: payload(6) }],
  };
  const file = {
    id: 'money', name: payload(7),
    stages: [0, 1, 2].map((i) => ({ title: payload(10 + i), paragraphs: [payload(20 + i), payload(30 + i)], minutes: `3"><img src=x onerror=window.__pwned=${40 + i}>` })),
    questions: [{ q: payload(50), options: [payload(51), payload(52)], correct: 0, explain: payload(53) }],
    platforms: BAD_LINKS.map((url, i) => ({ name: payload(60 + i), note: payload(70 + i), url })),
    volunteer: [payload(80)],
  };
  return { index, file };
}

const CSP_RECORDER = () => {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sample}`));
};

// Nothing ran and no markup from content or the learner reached the DOM.
// `allowed` lists policy reports that are expected (a blocked javascript: link).
// Opens the money section, whose platform links are the bad ones, and clicks each.
async function clickEveryBadLink(page) {
  await page.click('[data-section="money"]');
  for (let i = 0; i < BAD_LINKS.length; i++) {
    await page.locator('#platforms-box button[data-url]').nth(i).click();
  }
}

async function assertNothingRan(page, where, allowed = []) {
  const found = await page.evaluate((ok) => ({
    pwned: window.__pwned,
    violations: window.__violations.filter((v) => !ok.includes(v)),
    injected: document.querySelectorAll('img[src="x"], svg[onload], [onerror], [onload], [onmouseover], script:not([src])').length,
  }), allowed);
  assert.deepEqual(found, { pwned: undefined, violations: [], injected: 0 }, where);
}

const bodyText = (page) => page.evaluate(() => document.body.innerText);
const profileState = (fields = {}) => JSON.stringify(stateWith({ profile: { name: payload(200), ageGroup: 'adult', createdAt: null }, ...fields }));

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  const { index, file } = hostilePackage();
  server = await startServer({
    overrides: {
      '/content/sections.json': { body: JSON.stringify(index), type: 'application/json' },
      '/content/section-money.json': { body: JSON.stringify(file), type: 'application/json' },
    },
  });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Walks the screens that show content as a learner would, checking each.
async function walkScreens(app) {
  const { page } = app;
  assert.equal(await activeView(page), 'home');
  await assertNothingRan(page, 'home');
  const home = await bodyText(page);
  for (const n of [1, 2]) assert.ok(home.includes(payload(n)), `home shows text ${n} literally`);
  // The learner's name is kept to its first 40 characters.
  assert.ok(home.includes(payload(200).slice(0, 40).trim()), 'home shows the name literally');

  await page.click('[data-section="money"]');
  assert.equal(await activeView(page), 'section');
  await assertNothingRan(page, 'section page');
  const section = await bodyText(page);
  for (const n of [1, 10, 20, 30, 60, 70]) assert.ok(section.includes(payload(n)), `section page shows text ${n} literally`);
  for (const i of [1, 2]) {
    await page.click(`#stages-list [data-stage="${i}"]`);
    await assertNothingRan(page, `stage ${i}`);
    assert.ok((await bodyText(page)).includes(payload(20 + i)));
  }

  await page.click('#btn-start-quiz');
  assert.equal(await activeView(page), 'quiz');
  await assertNothingRan(page, 'quiz');
  await page.locator('#view-quiz button', { hasText: payload(52) }).first().click();
  await assertNothingRan(page, 'quiz answer');
  const quiz = await bodyText(page);
  for (const n of [50, 51, 52, 53]) assert.ok(quiz.includes(payload(n)), `quiz shows text ${n} literally`);

  for (const view of ['volunteer', 'compare', 'certificate', 'accessibility', 'suggestions']) {
    await page.evaluate((v) => showView(v), view);
    await assertNothingRan(page, view);
  }
  assert.deepEqual(app.pageErrors.map(String), []);
}

test('a hostile content package: nothing runs, every text shows literally, bad entries are dropped', async () => {
  const app = await openApp(browser, server, {
    storage: { 'lumid-state': profileState() },
    beforeLoad: (page) => page.addInitScript(CSP_RECORDER),
  });
  try {
    const cards = await app.page.$$eval('[data-section]', (els) => els.map((el) => el.dataset.section));
    assert.deepEqual(cards, ['money'], 'entries with a hostile id or a path in their file are dropped');
    await walkScreens(app);
  } finally {
    await app.close();
  }
});

test('bad platform links: without a host nothing runs in the page or a popup', async () => {
  const app = await openApp(browser, server, {
    storage: { 'lumid-state': profileState() },
    beforeLoad: (page) => page.addInitScript(CSP_RECORDER),
  });
  const popups = [];
  app.context.on('page', (p) => popups.push(p));
  try {
    await clickEveryBadLink(app.page);
    // The links are handled once the first (javascript:) has been reported by
    // the policy and every popup has loaded what it got: any script in them
    // would have run by then.
    await app.page.waitForFunction(() => window.__violations.includes('script-src-elem inline '), null, { timeout: 10000 });
    await Promise.all(popups.map((p) => p.waitForLoadState('load', { timeout: 10000 }).catch(() => {})));
    // Without a host the page hands links to window.open as they are; the
    // page's policy is what stops the javascript: link (reported, not run).
    await assertNothingRan(app.page, 'after clicking every bad link', ['script-src-elem inline ']);
    const popupUrls = popups.map((p) => p.url());
    console.log(`  without a host: ${popups.length} popups opened (${popupUrls.join(', ')})`);
    for (const popup of popups) {
      const ran = await popup.evaluate(() => window.__pwned).catch(() => undefined);
      assert.equal(ran, undefined, `popup ${popup.url()} ran script`);
    }
  } finally {
    await app.close();
  }
});

test('bad platform links: with a host each goes, unchanged, only to the host, which refuses it', async () => {
  const app = await openApp(browser, server, {
    storage: { 'lumid-state': profileState() },
    beforeLoad: async (page) => {
      await page.addInitScript(CSP_RECORDER);
      await page.addInitScript(recorders);
      await page.addInitScript(fakeHost, { open_url: { reject: 'هذا الرابط غير مسموح بفتحه' } });
    },
  });
  const popups = [];
  app.context.on('page', (p) => popups.push(p));
  try {
    await clickEveryBadLink(app.page);
    await app.page.waitForFunction((n) => window.__calls.filter((c) => c.command === 'open_url').length === n, BAD_LINKS.length);
    const asked = await app.page.evaluate(() => window.__calls.filter((c) => c.command === 'open_url').map((c) => c.args.url));
    assert.deepEqual(asked, BAD_LINKS);
    assert.equal(popups.length, 0, 'a refused link is never opened by other means');
    const toastsSeen = await app.page.evaluate(() => window.__toasts.slice());
    assert.ok(toastsSeen.includes('تعذّر فتح الرابط — غير مسموح أو غير متاح'));
    await assertNothingRan(app.page, 'after the host refused every link');
  } finally {
    await app.close();
  }
});

test('a hostile update bundle: stored after its checks, then shown at the next start without running anything', async () => {
  const { index, file } = hostilePackage();
  const bundleText = JSON.stringify({ version: 2, sections: [index.sections[0]], content: { money: file, extra: file } });
  const manifest = JSON.stringify({
    version: 2, bundleUrl: `${UPDATE_ORIGIN}/updates/bundle.json`, whatsappNumber: '<b>1</b>',
    sha256: createHash('sha256').update(bundleText, 'utf8').digest('hex'), bytes: Buffer.byteLength(bundleText),
  });
  const serve = (route) => {
    const path = new URL(route.request().url()).pathname;
    const body = path === '/updates/manifest.json' ? manifest : path === '/updates/bundle.json' ? bundleText : null;
    if (body === null) return route.abort('connectionrefused');
    return route.fulfill({ status: 200, body, headers: { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' } });
  };
  const plain = await startServer();
  const app = await openApp(browser, plain, {
    storage: { 'lumid-state': profileState() },
    routes: [[`${UPDATE_ORIGIN}/**`, serve]],
    beforeLoad: (page) => page.addInitScript(CSP_RECORDER),
  });
  try {
    // The start-up's own check may have stored it already; a second one is then up to date.
    const result = await app.page.evaluate(() => checkContentUpdate());
    assert.equal(result.version, 2);
    assert.ok(['updated', 'up-to-date'].includes(result.status), result.status);
    assert.equal(await app.page.evaluate(() => localStorage.getItem('lumid-content-bundle')), bundleText);
    assert.equal(await app.page.evaluate(() => localStorage.getItem('lumid-whatsapp-override')), null, 'a number with markup is not taken');
    await app.page.reload();
    await app.page.waitForSelector('.view.active', { state: 'attached' });
    assert.equal(await app.page.evaluate(() => currentContentVersion()), 2);
    await walkScreens(app);
  } finally {
    await app.close();
    await plain.close();
  }
});

// State documents built to break the repair, as JSON texts (too deep for the
// test runner to pass as values). normalizeState must give a sound document
// for each, and nothing may reach Object.prototype.
function hostileStates() {
  const proto = (inner) => `{"__proto__":{"polluted":1,"isAdmin":true},"constructor":{"prototype":{"polluted":2}},"inner":${inner}}`;
  const deep = (levels, leaf) => '{"a":'.repeat(levels) + leaf + '}'.repeat(levels);
  const profile = '"profile":{"name":"ليلى","ageGroup":"teen","createdAt":null}';
  return [
    ['__proto__ and constructor keys at every level', `{
      "__proto__": {"polluted": 3, "profile": {"name": "x"}},
      "constructor": {"prototype": {"polluted": 4}},
      "profile": {"__proto__": {"polluted": 5}, "name": "ليلى", "ageGroup": "__proto__", "constructor": {"prototype": {"polluted": 6}}},
      "points": {"__proto__": 7},
      "awarded": {"__proto__": {"polluted": 8}, "constructor": {"prototype": {"polluted": 9}}, "stage:money:0": true},
      "completedStages": {"__proto__": true, "money:0": true},
      "quizResults": {"__proto__": {"correct": true}},
      "volunteers": [{"__proto__": {"polluted": 10}, "text": "نص"}, {"text": {"__proto__": 1}}],
      "usageLog": [{"__proto__": {"polluted": 11}}],
      "settings": {"__proto__": {"fontSize": "xlarge", "polluted": 12}, "fontSize": "constructor"},
      "certificate": {"__proto__": {"issued": true}, "issuedAt": {"__proto__": "x"}}
    }`],
    ['prototype keys nested in every map', `{${profile},"awarded":${proto(proto('{}'))},"completedStages":${proto('[]')},"quizResults":${proto('null')},"settings":${proto('{}')}}`],
    ['a document nested 20000 levels deep', deep(20000, '1')],
    ['maps nested 20000 levels deep', `{${profile},"awarded":${deep(20000, '1')},"quizResults":${deep(20000, '{}')}}`],
    ['huge lists', `{${profile},"points":1e308,"usageLog":[${'{"at":"x"},'.repeat(199999)}{"at":"y"}],"volunteers":[${'{"text":"x"},'.repeat(49999)}{"text":"y"}]}`],
    ['lists and values where objects belong', '{"profile":[],"settings":"x","certificate":[1],"awarded":[1,2],"volunteers":{},"usageLog":"x","points":-1e999}'],
    ['not an object', '[1,2,3]'],
    ['null', 'null'],
  ];
}

test('hostile state documents: normalizeState never throws and nothing reaches Object.prototype', async () => {
  const app = await openApp(browser, server, { storage: { 'lumid-state': profileState() } });
  try {
    const results = await app.page.evaluate((cases) => cases.map(([what, text]) => {
      try {
        const state = normalizeState(JSON.parse(text));
        return {
          what,
          ok: true,
          keys: Object.keys(state).join(','),
          prototypeClean: Object.keys(Object.prototype).length === 0 && ({}).polluted === undefined && ({}).isAdmin === undefined,
          protoOfMaps: [state.awarded, state.completedStages, state.quizResults, state.settings, state.certificate]
            .every((m) => Object.getPrototypeOf(m) === Object.prototype),
          usage: state.usageLog.length,
          fontSize: state.settings.fontSize,
          points: state.points,
          ageGroup: state.profile && state.profile.ageGroup,
          saveCount: state.saveCount,
        };
      } catch (err) {
        return { what, ok: false, error: String(err) };
      }
    }), hostileStates());
    for (const r of results) {
      assert.equal(r.ok, true, `${r.what}: ${r.error}`);
      assert.equal(r.keys, 'profile,points,awarded,completedStages,quizResults,volunteers,usageLog,settings,certificate,saveCount', r.what);
      assert.equal(r.prototypeClean, true, `${r.what}: Object.prototype was changed`);
      assert.equal(r.protoOfMaps, true, `${r.what}: a map got another prototype`);
      assert.ok(r.usage <= 500, r.what);
      assert.ok(['small', 'medium', 'large', 'xlarge'].includes(r.fontSize), r.what);
      assert.ok(Number.isInteger(r.points) && r.points >= 0 && r.points <= 100000, r.what);
      assert.ok(r.ageGroup === null || ['child', 'teen', 'adult'].includes(r.ageGroup), r.what);
      assert.ok(Number.isSafeInteger(r.saveCount) && r.saveCount >= 0, r.what);
    }
  } finally {
    await app.close();
  }
});

test('hostile state documents in storage: the page starts, stays usable and saves', async () => {
  for (const [what, text] of hostileStates()) {
    const app = await openApp(browser, server, { storage: { 'lumid-state': text }, beforeLoad: (page) => page.addInitScript(CSP_RECORDER) });
    try {
      assert.ok(['home', 'welcome'].includes(await activeView(app.page)), what);
      assert.equal(await app.page.evaluate(() => Object.keys(Object.prototype).length === 0 && ({}).polluted === undefined), true, what);
      await assertNothingRan(app.page, what);
      // A change must still be saved (the debounced write runs 150 ms later).
      await app.page.evaluate(() => { state.points += 7; saveState(); });
      // Until the save, storage still holds the hostile text, which may not parse.
      const saved = await app.page.waitForFunction(() => {
        try {
          return JSON.parse(localStorage.getItem('lumid-state'))?.points === state.points;
        } catch {
          return false;
        }
      }, null, { timeout: 10000 }).then(() => true, () => false);
      assert.equal(saved, true, `${what}: the change was not saved`);
      assert.deepEqual(app.pageErrors.map(String), [], what);
    } finally {
      await app.close();
    }
  }
});
