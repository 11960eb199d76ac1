// The start-up sequence, the view switcher, the navigation wiring, read-aloud,
// and the page's use of the host's commands (through a stand-in bridge, since the
// desktop host cannot run inside this browser; the e2e tests use the real one).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, openApp, activeView, stateWith, CONTACT_NUMBER } from './harness.mjs';
import { recorders, fakeHost, toasts } from './core-helpers.mjs';

const PROFILE = { name: 'سارة', ageGroup: 'adult', createdAt: '2026-01-01T08:00:00.000Z' };
const seeded = (fields = {}) => ({ 'lumid-state': JSON.stringify(stateWith({ profile: PROFILE, ...fields })) });

let browser;
let server;
before(async () => {
  browser = await launchBrowser();
  server = await startServer();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function start({ storage, host, speech } = {}) {
  return openApp(browser, server, {
    storage,
    beforeLoad: async (page) => {
      await page.addInitScript(recorders);
      if (host) await page.addInitScript(fakeHost, host);
      if (speech) await page.addInitScript(speech);
    },
  });
}

const focusedHeading = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el ? [el.tagName, el.getAttribute('tabindex'), el.closest('.view')?.id ?? null] : null;
});

test('a fresh start shows the welcome screen with the default document', async () => {
  const app = await start();
  assert.equal(await activeView(app.page), 'welcome');
  const seen = await app.page.evaluate(() => ({
    state: JSON.stringify(state),
    title: document.title,
    navHidden: document.getElementById('bottom-nav').classList.contains('hidden'),
    badge: document.getElementById('points-value').textContent,
    whatsappUrl,
  }));
  assert.deepEqual(seen, {
    state: JSON.stringify(stateWith()),
    title: 'لوميد · رحلة المهارات',
    navHidden: true,
    badge: '0',
    whatsappUrl: `https://wa.me/${CONTACT_NUMBER}`,
  });
  assert.deepEqual(await focusedHeading(app.page), ['H1', '-1', 'view-welcome']);
  assert.deepEqual(app.pageErrors, []);
  await app.close();
});

test('a start with a profile records the visit, keeps 500 records and shows home', async () => {
  const old = Array.from({ length: 500 }, (_, i) => ({ at: `2025-01-01T00:00:00.000Z`, ageGroup: 'teen', period: 'noon', n: i }));
  const app = await start({ storage: seeded({ usageLog: old, points: 120 }) });
  assert.equal(await activeView(app.page), 'home');
  const log = await app.page.evaluate(() => state.usageLog);
  assert.equal(log.length, 500);
  assert.equal(log[0].n, 1);
  const visit = log[499];
  assert.deepEqual(Object.keys(visit), ['at', 'ageGroup', 'period']);
  assert.equal(visit.ageGroup, 'adult');
  assert.equal(visit.period, await app.page.evaluate((at) => periodOfDay(new Date(at)), visit.at));
  assert.ok(Math.abs(Date.parse(visit.at) - Date.now()) < 60_000);
  assert.equal(await app.page.$eval('#points-value', (el) => el.textContent), '120');
  // The visit is saved.
  await app.page.waitForFunction(() => JSON.parse(localStorage.getItem('lumid-state'))?.usageLog.length === 500
    && localStorage.getItem('lumid-state') === JSON.stringify(state));
  await app.close();
});

test('a start whose points already reach 800 issues the certificate', async () => {
  const app = await start({ storage: seeded({ points: 850 }) });
  assert.equal(await app.page.evaluate(() => state.certificate.issued), true);
  await app.close();
});

test('showView: the screen, the bottom navigation, the marked button, the title and the focus', async () => {
  const app = await start({ storage: seeded() });
  // [view, title, bottom navigation shown, marked nav button]
  const cases = [
    ['welcome', 'لوميد · رحلة المهارات', false, null],
    ['profile', 'إنشاء ملف شخصي — لوميد', false, null],
    ['home', 'الرئيسية — لوميد', true, 'home'],
    ['section', 'القسم التعليمي — لوميد', true, null],
    ['quiz', 'الاختبار التفاعلي — لوميد', true, null],
    ['volunteer', 'صندوق التطوع — لوميد', true, 'volunteer'],
    ['compare', 'لوحة المقارنات — لوميد', true, 'compare'],
    ['certificate', 'شهادة التميز الإنساني — لوميد', true, 'certificate'],
    ['accessibility', 'سهولة الوصول — لوميد', true, 'accessibility'],
    ['suggestions', 'مقترحات التطوير — لوميد', true, null],
    ['nowhere', 'لوميد · رحلة المهارات', false, null],
    ['constructor', 'لوميد · رحلة المهارات', false, null],
  ];
  for (const [view, title, navShown, marked] of cases) {
    const seen = await app.page.evaluate((name) => {
      showView(name);
      const focused = document.activeElement;
      return {
        active: [...document.querySelectorAll('.view.active')].map((el) => el.id),
        title: document.title,
        navShown: !document.getElementById('bottom-nav').classList.contains('hidden'),
        marked: [...document.querySelectorAll('.nav-btn.active')].map((el) => el.dataset.nav),
        currentView,
        focus: /^H[12]$/.test(focused.tagName) && focused.getAttribute('tabindex') === '-1'
          && focused === document.getElementById(`view-${name}`)?.querySelector('h1, h2'),
      };
    }, view);
    const exists = view !== 'nowhere' && view !== 'constructor';
    assert.deepEqual(seen, {
      active: exists ? [`view-${view}`] : [],
      title,
      navShown,
      marked: marked ? [marked] : [],
      currentView: view,
      focus: exists,
    }, view);
  }
  assert.deepEqual(app.pageErrors, []);
  await app.close();
});

test('navigation needs a profile for the learner\'s own screens', async () => {
  const fresh = await start();
  await fresh.page.evaluate(() => document.querySelector('.nav-btn[data-nav="compare"]').click());
  assert.equal(await activeView(fresh.page), 'profile');
  assert.ok((await toasts(fresh.page)).includes('أنشئ ملفك الشخصي أولاً'));
  await fresh.page.click('#view-profile [data-nav="welcome"]');
  assert.equal(await activeView(fresh.page), 'welcome');
  await fresh.close();

  const app = await start({ storage: seeded() });
  for (const target of ['volunteer', 'compare', 'certificate', 'home', 'accessibility']) {
    await app.page.click(`.nav-btn[data-nav="${target}"]`);
    assert.equal(await activeView(app.page), target);
  }
  await app.page.click('#view-accessibility [data-nav="suggestions"]');
  assert.equal(await activeView(app.page), 'suggestions');
  await app.close();
});

// ---- Read-aloud, with a recording speech engine in place of the system's. ----

function speechEngine() {
  window.__voices = [{ lang: 'en-US', name: 'English' }, { lang: 'AR-EG', name: 'Arabic' }];
  window.__spoken = [];
  class Utterance {
    constructor(text) { this.text = text; this.lang = ''; this.voice = null; }
  }
  const engine = {
    getVoices: () => window.__voices,
    speak(u) { window.__spoken.push({ text: u.text, lang: u.lang, voice: u.voice ? u.voice.name : null, utterance: u }); },
    cancel() {},
  };
  // The events of the n-th utterance handed to the engine.
  window.__finish = (n, kind = 'end') => { const u = window.__spoken[n].utterance; (kind === 'end' ? u.onend : u.onerror)({}); };
  Object.defineProperty(window, 'speechSynthesis', { value: engine, configurable: true });
  window.SpeechSynthesisUtterance = Utterance;
}

const ttsControls = (page) => page.evaluate(() => ({
  ttsOn,
  icon: document.getElementById('tts-icon')?.getAttribute('href'),
  pressed: document.getElementById('btn-tts')?.getAttribute('aria-pressed'),
  stopDisabled: document.getElementById('btn-tts-stop')?.disabled,
  paused: document.getElementById('tts-bars')?.classList.contains('paused'),
  status: document.getElementById('tts-status')?.textContent,
}));
const READING = { ttsOn: true, icon: '#i-pause', pressed: 'true', stopDisabled: false, paused: false, status: 'جارٍ قراءة نص المرحلة…' };
const IDLE = { ttsOn: false, icon: '#i-play', pressed: 'false', stopDisabled: true, paused: true, status: 'اضغط زر التشغيل لسماع نص المرحلة' };

test('read-aloud: voice choice, reading state, late events of a cancelled reading', async () => {
  const app = await start({ storage: seeded(), speech: speechEngine });
  const { page } = app;
  assert.deepEqual(await ttsControls(page), IDLE);
  await page.evaluate(() => speak('نص أول'));
  assert.deepEqual(await ttsControls(page), READING);
  await page.evaluate(() => speak('نص ثان'));
  // The first reading's late end must not end the second.
  await page.evaluate(() => window.__finish(0));
  assert.deepEqual(await ttsControls(page), READING);
  await page.evaluate(() => window.__finish(1, 'error'));
  assert.deepEqual(await ttsControls(page), IDLE);
  assert.deepEqual(await page.evaluate(() => window.__spoken.map(({ text, lang, voice }) => [text, lang, voice])),
    [['نص أول', 'ar-SA', 'Arabic'], ['نص ثان', 'ar-SA', 'Arabic']]);

  // Only non-Arabic voices: the default voice reads after a toast.
  await page.evaluate(() => { window.__voices = [{ lang: 'en-US', name: 'English' }]; speak('نص ثالث'); });
  assert.ok((await toasts(page)).includes('لا يوجد صوت عربي على هذا الجهاز، سيُستخدم الصوت الافتراضي'));
  assert.equal(await page.evaluate(() => window.__spoken[2].voice), null);
  // A change of screen stops the reading.
  await page.evaluate(() => showView('home'));
  assert.deepEqual(await ttsControls(page), IDLE);

  // Read-aloud off: a toast, nothing read, the controls unchanged.
  await page.evaluate(() => { state.settings.tts = false; speak('لا'); });
  assert.ok((await toasts(page)).includes('القراءة الصوتية متوقفة من الإعدادات'));
  assert.equal(await page.evaluate(() => window.__spoken.length), 3);
  assert.deepEqual(await ttsControls(page), IDLE);
  await app.close();
});

test('read-aloud without speech synthesis says so', async () => {
  const app = await start({
    storage: seeded(),
    speech: () => { delete window.speechSynthesis; delete Window.prototype.speechSynthesis; },
  });
  await app.page.evaluate(() => speak('نص'));
  assert.ok((await toasts(app.page)).includes('القراءة الصوتية غير متوفرة على هذا الجهاز'));
  assert.deepEqual(await ttsControls(app.page), IDLE);
  await app.close();
});

// ---- The host's commands, through a stand-in bridge. ----

test('the host\'s saved state wins over the browser copy whenever it holds a document', async () => {
  const browserCopy = seeded({ profile: { ...PROFILE, name: 'من المتصفح' } });
  const hostState = JSON.stringify(stateWith({ profile: { ...PROFILE, name: 'من المضيف' } }));
  // [what, load_state answer, expected profile name (null: the default document)]
  const cases = [
    ['host copy readable', { value: hostState }, 'من المضيف'],
    ['host copy is a JSON list', { value: '[1,2]' }, 'من المتصفح'],
    ['host copy is JSON null', { value: 'null' }, 'من المتصفح'],
    ['host copy is a JSON number', { value: '70' }, 'من المتصفح'],
    ['host has no state', { value: null }, 'من المتصفح'],
    ['host answers empty text', { value: '' }, 'من المتصفح'],
    ['host copy is not JSON', { value: '{"profile":' }, 'من المتصفح'],
    ['host error', { reject: 'تعذّر قراءة البيانات المحفوظة: x' }, 'من المتصفح'],
  ];
  for (const [what, loadAnswer, name] of cases) {
    const app = await start({ storage: browserCopy, host: { load_state: loadAnswer, save_state: { value: null } } });
    assert.equal(await app.page.evaluate(() => state.profile?.name ?? null), name, what);
    assert.equal(await activeView(app.page), name ? 'home' : 'welcome', what);
    await app.close();
  }
});

test('a save goes to the browser and to the host, also when the host refuses it', async () => {
  for (const saveAnswer of [{ value: null }, { reject: 'البيانات أكبر من الحد المسموح (1 ميغابايت)' }]) {
    const app = await start({ storage: seeded(), host: { load_state: { value: null }, save_state: saveAnswer } });
    await app.page.waitForFunction(() => window.__calls.some((c) => c.command === 'save_state')
      && localStorage.getItem('lumid-state') === JSON.stringify(state));
    const calls = await app.page.evaluate(() => window.__calls.filter((c) => c.command === 'save_state'));
    assert.equal(calls.length, 1);
    assert.deepEqual(Object.keys(calls[0].args), ['state']);
    assert.equal(calls[0].args.state, await app.page.evaluate(() => localStorage.getItem('lumid-state')));
    await app.close();
  }
});

test('the contact number: an update\'s number, then the host\'s, then the configuration\'s', async () => {
  const hostConfig = { value: { whatsapp_number: '201999888777', whatsapp_url: 'https://wa.me/201999888777' } };
  const cases = [
    ['host number', { get_config: hostConfig }, {}, '201999888777'],
    ['host gives an empty number', { get_config: { value: { whatsapp_number: '', whatsapp_url: 'https://wa.me/' } } }, {}, CONTACT_NUMBER],
    ['host fails', { get_config: { reject: 'x' } }, {}, CONTACT_NUMBER],
    // Without a signing key no update sets the number (update-signing.test.mjs has it with one).
    ['an update\'s stored number unused without a signing key', { get_config: hostConfig }, { 'lumid-whatsapp-override': '201234567890' }, '201999888777'],
  ];
  for (const [what, host, storage, number] of cases) {
    const app = await start({ host, storage });
    assert.deepEqual(await app.page.evaluate(() => [whatsappNumber, whatsappUrl]), [number, `https://wa.me/${number}`], what);
    await app.close();
  }
});

test('a link the host refuses gives a toast and opens no window', async () => {
  const app = await start({ host: { open_url: { reject: 'هذا الرابط غير مسموح بفتحه' } } });
  const got = await app.page.evaluate(async () => {
    let opened = 0;
    window.open = () => { opened++; return null; };
    const result = await openExternal('https://example.com/');
    return { result, opened, call: window.__calls.find((c) => c.command === 'open_url').args };
  });
  assert.deepEqual(got, { result: false, opened: 0, call: { url: 'https://example.com/' } });
  assert.ok((await toasts(app.page)).includes('تعذّر فتح الرابط — غير مسموح أو غير متاح'));
  await app.close();
});

test('the page is drawn in its own font: the top bar waits for the font, the first view does not', async () => {
  // Each held response is let through by calling its release.
  const held = () => {
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    return { release, handler: async (route) => { await gate; await route.fallback(); } };
  };
  const drawn = (page) => page.evaluate(() => ({
    body: getComputedStyle(document.body).display !== 'none',
    view: document.querySelector('.view.active')?.id ?? null,
    font: document.fonts.check('1em "Cairo"'),
  }));
  const fontDrawn = () => document.fonts.check('1em "Cairo"') && getComputedStyle(document.body).display !== 'none';
  const viewShown = () => !!document.querySelector('.view.active');
  // [what, the response released first, its arrival on the page, what is drawn then]
  const cases = [
    ['the font first: the top bar, before any view', 'font', fontDrawn, { body: true, view: null, font: true }],
    ['the content first: the first view, in a fallback font meanwhile', 'content', viewShown, { body: true, view: 'view-welcome', font: false }],
  ];
  for (const [what, first, arrived, expected] of cases) {
    const font = held();
    const content = held();
    const app = await openApp(browser, server, {
      routes: [['**/fonts/Cairo-Variable.ttf', font.handler], ['**/content/sections.json', content.handler]],
      waitFor: null,
      waitUntil: 'commit',
    });
    await app.page.waitForFunction(() => typeof init === 'function' && document.readyState !== 'loading');
    assert.deepEqual(await drawn(app.page), { body: false, view: null, font: false }, `${what}: nothing is drawn yet`);
    (first === 'font' ? font : content).release();
    await app.page.waitForFunction(arrived);
    assert.deepEqual(await drawn(app.page), expected, what);
    font.release();
    content.release();
    await app.page.waitForSelector('.view.active');
    await app.page.waitForFunction(() => document.fonts.check('1em "Cairo"'));
    assert.equal((await drawn(app.page)).body, true, `${what}: in the end the page is drawn`);
    assert.deepEqual(app.pageErrors, [], what);
    await app.close();
  }
});
