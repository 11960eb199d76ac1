// The settings screen in a page without a host: display settings, read-aloud
// switches, the reset of all data and the manual content-update check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, openApp, activeView, stateWith, MANIFEST_URL } from './harness.mjs';
import {
  learnerState, storageWith, goTo, waitForToast, storedState, waitForStored,
  contentBundle, BUNDLE_URL, installFakeHost, hostCalls,
} from './rewards-fixtures.mjs';

let browser;
let server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser?.close(); await server?.close(); });

async function openSettings(options = {}) {
  const app = await openApp(browser, server, { storage: storageWith(learnerState()), ...options });
  await goTo(app.page, 'accessibility');
  return app;
}

// What the page shows of the settings: body classes, font buttons, switches.
async function shownSettings(page) {
  return page.evaluate(() => {
    const sw = (id) => {
      const el = document.getElementById(id);
      return { on: el.classList.contains('on'), checked: el.getAttribute('aria-checked') };
    };
    return {
      fontClasses: [...document.body.classList].filter((c) => c.startsWith('fs-')),
      highContrast: document.body.classList.contains('high-contrast'),
      fontButtons: [...document.querySelectorAll('#font-btns button')].map((b) => ({
        font: b.dataset.font, selected: b.classList.contains('selected'), pressed: b.getAttribute('aria-pressed'),
      })),
      contrast: sw('toggle-contrast'),
      tts: sw('toggle-tts'),
      ttsAuto: sw('toggle-tts-auto'),
    };
  });
}

function assertFontMode(shown, mode) {
  assert.deepEqual(shown.fontClasses, [`fs-${mode}`]);
  for (const b of shown.fontButtons) {
    const chosen = b.font === mode;
    assert.equal(b.selected, chosen, `button ${b.font} selected`);
    assert.equal(b.pressed, chosen ? 'true' : 'false', `button ${b.font} aria-pressed`);
  }
}

test('each font size mode is exclusive, marked on its button alone, saved, and survives a restart', async () => {
  const app = await openSettings();
  const { page } = app;
  assertFontMode(await shownSettings(page), 'medium');
  for (const mode of ['small', 'large', 'medium', 'xlarge']) {
    await page.click(`#font-btns [data-font="${mode}"]`);
    assertFontMode(await shownSettings(page), mode);
    await waitForStored(page, (s) => s.settings.fontSize === mode, `fontSize ${mode}`);
  }
  await page.reload();
  await page.waitForSelector('.view.active');
  assertFontMode(await shownSettings(page), 'xlarge');
  assert.deepEqual(app.pageErrors, []);
  await app.close();
});

test('high contrast and the two read-aloud switches change alone, at once, and persist', async () => {
  const app = await openSettings();
  const { page } = app;
  const steps = [
    { click: 'toggle-contrast', expect: { highContrast: true, tts: true, ttsAuto: false } },
    { click: 'toggle-tts-auto', expect: { highContrast: true, tts: true, ttsAuto: true } },
    // Turning read-aloud off and on leaves automatic reading as it was.
    { click: 'toggle-tts', expect: { highContrast: true, tts: false, ttsAuto: true } },
    { click: 'toggle-tts', expect: { highContrast: true, tts: true, ttsAuto: true } },
    { click: 'toggle-tts', expect: { highContrast: true, tts: false, ttsAuto: true } },
    { click: 'toggle-contrast', expect: { highContrast: false, tts: false, ttsAuto: true } },
    { click: 'toggle-contrast', expect: { highContrast: true, tts: false, ttsAuto: true } },
  ];
  const switchOf = (on) => ({ on, checked: on ? 'true' : 'false' });
  const assertShown = (shown, want, label) => {
    assert.equal(shown.highContrast, want.highContrast, `${label}: body high-contrast`);
    assert.deepEqual(shown.contrast, switchOf(want.highContrast), `${label}: contrast switch`);
    assert.deepEqual(shown.tts, switchOf(want.tts), `${label}: read-aloud switch`);
    assert.deepEqual(shown.ttsAuto, switchOf(want.ttsAuto), `${label}: auto-read switch`);
  };
  for (const [i, step] of steps.entries()) {
    await page.click(`#${step.click}`);
    assertShown(await shownSettings(page), step.expect, `step ${i + 1}`);
  }
  const last = steps.at(-1).expect;
  await waitForStored(page, (s) => s.settings.highContrast === last.highContrast
    && s.settings.tts === last.tts && s.settings.ttsAuto === last.ttsAuto, 'the last settings');
  await page.reload();
  await page.waitForSelector('.view.active');
  assertShown(await shownSettings(page), last, 'after restart');
  await app.close();
});

test('switching read-aloud off stops a reading in progress', async () => {
  const app = await openSettings({
    // A speech engine that never finishes on its own, so the reading stays in progress.
    beforeLoad: (page) => page.addInitScript(() => {
      const engine = {
        cancels: 0, speaking: false, pending: false, paused: false, onvoiceschanged: null,
        speak() {}, cancel() { this.cancels += 1; }, pause() {}, resume() {},
        getVoices() { return []; }, addEventListener() {}, removeEventListener() {},
      };
      Object.defineProperty(window, 'speechSynthesis', { value: engine, configurable: true });
    }),
  });
  const { page } = app;
  await page.evaluate(() => speak('نص للقراءة'));
  assert.equal(await page.evaluate('ttsOn'), true);
  const cancelsBefore = await page.evaluate(() => speechSynthesis.cancels);
  await page.click('#toggle-tts');
  assert.equal(await page.evaluate('ttsOn'), false);
  assert.ok(await page.evaluate(() => speechSynthesis.cancels) > cancelsBefore, 'the engine was told to stop');
  assert.equal(await page.getAttribute('#btn-tts-stop', 'disabled'), '');
  // Switching it on again starts nothing.
  const cancelsAfterOff = await page.evaluate(() => speechSynthesis.cancels);
  await page.click('#toggle-tts');
  assert.equal(await page.evaluate('ttsOn'), false);
  assert.equal(await page.evaluate(() => speechSynthesis.cancels), cancelsAfterOff);
  await app.close();
});

const RESET_QUESTION = 'هل أنت متأكد؟ سيتم مسح ملفك ونقاطك ومبادراتك نهائياً.';

function playedState() {
  return learnerState({
    points: 350,
    awarded: { 'stage:money:0': true },
    completedStages: { 'money:0': true },
    settings: { fontSize: 'xlarge', highContrast: true, tts: false, ttsAuto: true },
  });
}

test('declining the reset confirmation changes nothing', async () => {
  const app = await openSettings({ storage: storageWith(playedState()) });
  const { page } = app;
  await waitForStored(page, (s) => s.usageLog.length === 1, 'the visit record');
  const before = await storedState(page);
  const questions = [];
  page.once('dialog', (dialog) => { questions.push([dialog.type(), dialog.message()]); dialog.dismiss(); });
  // Counts the writes of the browser copy from here on.
  await page.evaluate(() => {
    window.__stateWrites = 0;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (key === 'lumid-state') window.__stateWrites += 1;
      return setItem.call(this, key, value);
    };
  });
  await page.click('#btn-reset-data');
  // A save asked for after the refusal: once it is written, a save that the
  // refusal had started would have been written too (the debounce joins them).
  await page.evaluate(() => saveState());
  await page.waitForFunction(() => window.__stateWrites >= 1, null, { timeout: 5000 });
  assert.deepEqual(questions, [['confirm', RESET_QUESTION]]);
  assert.equal(await page.evaluate(() => window.__stateWrites), 1, 'the declined reset wrote the state');
  // The same document, written once more: one save counter higher.
  assert.deepEqual(await storedState(page), { ...before, saveCount: before.saveCount + 1 });
  assert.equal(await activeView(page), 'accessibility');
  assert.equal(await page.textContent('#points-value'), '350');
  const shown = await shownSettings(page);
  assertFontMode(shown, 'xlarge');
  assert.equal(shown.highContrast, true);
  await app.close();
});

test('an accepted reset writes the default document to both copies, shows the welcome screen and the default look, and keeps the downloaded content', async () => {
  const bundle = contentBundle(2);
  const contentKeys = {
    'lumid-content-bundle': bundle.text,
    'lumid-content-version': '2',
    'lumid-whatsapp-override': '966500000000',
  };
  const played = playedState();
  const app = await openApp(browser, server, {
    storage: storageWith(played, contentKeys),
    beforeLoad: (page) => installFakeHost(page, { stateText: JSON.stringify(played) }),
  });
  const { page } = app;
  // A suggestion typed earlier is not part of the learner's data and stays.
  await goTo(page, 'suggestions');
  await page.fill('#suggestion-text', 'اقتراح لم يُرسل بعد');
  await goTo(page, 'accessibility');
  assert.equal(await page.textContent('#content-version'), 'إصدار المحتوى الحالي: 2');
  const savesBefore = (await hostCalls(page, 'save_state')).length;

  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#btn-reset-data');

  const counted = await waitForStored(page, (s) => s.profile === null, 'the reset state');
  // The default document, one save counter above every earlier write.
  const defaultText = JSON.stringify(stateWith({ saveCount: counted.saveCount }));
  assert.ok(counted.saveCount > 1);
  assert.equal(await page.evaluate(() => localStorage.getItem('lumid-state')), defaultText);
  const hostSaves = (await hostCalls(page, 'save_state')).slice(savesBefore);
  assert.equal(hostSaves.at(-1)?.args.state, defaultText, 'the host copy holds the default document');

  assert.equal(await activeView(page), 'welcome');
  assert.equal(await page.getAttribute('#bottom-nav', 'class').then((c) => c.split(/\s+/).includes('hidden')), true);
  assert.equal(await page.textContent('#points-value'), '0');
  await waitForToast(page, 'تم مسح البيانات والبدء من جديد');
  const shown = await shownSettings(page);
  assertFontMode(shown, 'medium');
  assert.equal(shown.highContrast, false);
  assert.deepEqual([shown.contrast.checked, shown.tts.checked, shown.ttsAuto.checked], ['false', 'true', 'false']);

  const kept = await page.evaluate((keys) => Object.fromEntries(keys.map((k) => [k, localStorage.getItem(k)])),
    Object.keys(contentKeys));
  assert.deepEqual(kept, contentKeys);
  assert.equal(await page.inputValue('#suggestion-text'), 'اقتراح لم يُرسل بعد');
  // The downloaded package stays in use: the next start still reads version 2.
  await page.reload();
  await page.waitForSelector('#view-welcome.active');
  assert.equal(await page.textContent('#content-version'), 'إصدار المحتوى الحالي: 2');
  assert.deepEqual(app.pageErrors, []);
  await app.close();
});

// The manual update check against a routed update server. The start-up's own
// silent check gets a 404 so that it stores nothing; the manual check's manifest
// is held back until the test has looked at the page during the check.
const UPDATE_CASES = [
  {
    name: 'updated',
    manifest: (b) => ({ version: 2, bundleUrl: BUNDLE_URL, sha256: b.sha256, bytes: b.bytes }),
    status: 'تم تنزيل المحتوى الجديد (الإصدار 2) — يُطبَّق بعد إعادة التشغيل.',
    toast: 'تم تحديث المحتوى إلى الإصدار 2',
    version: 'إصدار المحتوى الحالي: 2',
    reload: true,
    leaveDuringCheck: true,
  },
  {
    name: 'up-to-date',
    manifest: (b) => ({ version: 1, bundleUrl: BUNDLE_URL, sha256: b.sha256 }),
    status: 'أنت على أحدث إصدار من المحتوى (الإصدار 1).',
    toast: 'أنت على أحدث إصدار من المحتوى',
    version: 'إصدار المحتوى الحالي: 1',
  },
  {
    name: 'app-too-old',
    manifest: (b) => ({ version: 2, bundleUrl: BUNDLE_URL, sha256: b.sha256, minAppVersion: '9.0.0' }),
    status: 'هذا التحديث يحتاج إصداراً أحدث من التطبيق — حدّث التطبيق أولاً.',
    toast: 'التحديث يحتاج إصداراً أحدث من التطبيق',
    version: 'إصدار المحتوى الحالي: 1',
  },
  {
    name: 'failed (digest mismatch)',
    manifest: (b) => ({ version: 2, bundleUrl: BUNDLE_URL, sha256: '0'.repeat(64) }),
    status: 'رُفض التحديث لأنه وصل ناقصاً أو تالفاً — لم يتغير شيء، حاول مجدداً لاحقاً.',
    toast: 'رُفض تحديث تالف',
    version: 'إصدار المحتوى الحالي: 1',
  },
  {
    name: 'failed (server error)',
    manifestStatus: 500,
    status: 'تعذّر الوصول إلى خادم التحديثات — تحقق من الاتصال بالإنترنت وحاول مجدداً.',
    toast: 'تعذّر الوصول إلى خادم التحديثات',
    version: 'إصدار المحتوى الحالي: 1',
    leaveDuringCheck: true,
  },
];

for (const c of UPDATE_CASES) {
  test(`manual update: ${c.name}`, async () => {
    const bundle = contentBundle(2);
    let manifestRequests = 0;
    let startupSeen;
    const startupCheck = new Promise((ok) => { startupSeen = ok; });
    let release;
    const released = new Promise((ok) => { release = ok; });
    const T0 = new Date('2026-12-13T10:00:00').getTime();
    const app = await openApp(browser, server, {
      storage: storageWith(learnerState()),
      routes: [
        [MANIFEST_URL, async (route) => {
          manifestRequests += 1;
          if (manifestRequests === 1) {
            startupSeen();
            return route.fulfill({ status: 404, body: 'none' });
          }
          await released;
          if (c.manifestStatus) return route.fulfill({ status: c.manifestStatus, body: 'error' });
          return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(c.manifest(bundle)) });
        }],
        [BUNDLE_URL, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: bundle.text })],
      ],
      beforeLoad: (page) => page.clock.install({ time: T0 }),
    });
    const { page } = app;
    await startupCheck;
    await goTo(page, 'accessibility');
    await page.clock.pauseAt(T0 + 60_000);
    let pageLoads = 0;
    page.on('request', (r) => { if (r.url().endsWith('/index.html')) pageLoads += 1; });
    // A reload starts, within the very timer that asks for it, with the
    // page's beforeunload event: so a reload asked for by any timer that
    // page.clock.runFor has fired shows here at once.
    await page.evaluate(() => { window.__leaving = false; addEventListener('beforeunload', () => { window.__leaving = true; }); });

    const button = page.locator('#btn-update-content');
    await button.click();
    assert.equal(await button.isDisabled(), true);
    assert.equal(await page.textContent('#update-status'), 'جارٍ التحقق من وجود تحديث…');
    // A second click during the check cannot start another one.
    const box = await button.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    if (c.leaveDuringCheck) await goTo(page, 'home');
    release();

    await page.waitForFunction((text) => document.querySelector('#update-status').textContent === text, c.status);
    assert.equal(manifestRequests, 2, 'one manual check');
    await waitForToast(page, c.toast);
    assert.equal(await button.isDisabled(), false);
    assert.equal(await page.textContent('#content-version'), c.version);

    await page.clock.runFor(1499);
    assert.equal(await page.evaluate(() => window.__leaving), false, 'no reload before 1500 ms');
    assert.equal(pageLoads, 0, 'no reload before 1500 ms');
    if (c.reload) {
      const reloaded = page.waitForRequest((r) => r.url().endsWith('/index.html'));
      await page.clock.runFor(1);
      await reloaded;
      await page.waitForSelector('.view.active');
      assert.equal(await page.textContent('#content-version'), 'إصدار المحتوى الحالي: 2');
      assert.equal(await page.evaluate(() => localStorage.getItem('lumid-content-version')), '2');
    } else {
      await page.clock.runFor(5000);
      assert.equal(await page.evaluate(() => window.__leaving), false, 'no reload at all');
      assert.equal(pageLoads, 0, 'no reload at all');
      assert.equal(await page.evaluate(() => localStorage.getItem('lumid-content-version')), null);
    }
    assert.deepEqual(app.pageErrors, []);
    await app.close();
  });
}
