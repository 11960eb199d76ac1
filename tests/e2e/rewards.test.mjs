// The rewards screens in the real program: the certificate issued by a stage and
// saved as PNG files into the downloads folder, settings that survive a restart,
// and the contact, platform and suggestion links reaching the desktop's default
// browser (the harness's recorder). Screenshots go to tests/artifacts/rewards-e2e/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitFor, REPO_DIR, IDENTIFIER } from './harness.mjs';
import { certificateImageProblems } from '../browser/rewards-png.mjs';
import { pageDriver } from './page-driver.mjs';
import { stateWith } from '../state-document.mjs';

const SHOTS = join(REPO_DIR, 'tests', 'artifacts', 'rewards-e2e');
const CERT_FILE = 'شهادة-لوميد.png';
const SUGGESTION_PREFIX = 'اقتراح لتطوير تطبيق لوميد: ';

function learnerState(fields = {}) {
  return stateWith({
    profile: { name: 'سارة أحمد', ageGroup: 'teen', createdAt: '2026-01-01T08:00:00.000Z' },
    ...fields,
  });
}

// Starts the program in a fresh home whose state file already holds `state`.
async function startWithState(t, state) {
  const home = await mkdtemp(join(tmpdir(), 'lumid-rewards-e2e-'));
  const dataDir = join(home, '.local', 'share', IDENTIFIER);
  await mkdir(dataDir, { recursive: true });
  await writeFile(join(dataDir, 'lumid-state.json'), JSON.stringify(state));
  const app = await startApp({ home });
  t.after(async () => {
    await app.quit();
    if (!process.env.LUMID_E2E_KEEP) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  return app;
}

function driver(app) {
  const ui = pageDriver(app);

  // A screenshot to look at. Under Xvfb the window may keep showing its first paint
  // until it is resized, so the window is nudged by one pixel and back first.
  async function shoot(name) {
    const { width, height } = await app.session.windowRect();
    await app.session.setWindowRect({ width, height: height + 1 });
    await app.session.setWindowRect({ width, height });
    await new Promise((r) => setTimeout(r, 500));
    await app.screenshot(join(SHOTS, `${name}.png`));
  }
  return { ...ui, shoot };
}

test('a stage from 790 points issues the certificate; "حفظ كصورة" saves numbered PNGs into the downloads folder', async (t) => {
  await mkdir(SHOTS, { recursive: true });
  const app = await startWithState(t, learnerState({ points: 790 }));
  const ui = driver(app);
  await ui.untilView('home');

  await ui.click('.section-card[data-section="money"]');
  await ui.untilView('section');
  await ui.click('#btn-complete-stage');
  await ui.untilToast((text) => text === 'مبارك! حصلت على شهادة التميز الإنساني', 'the certificate toast');
  await waitFor('the issued certificate in the state file', async () => (await ui.stateFile()).certificate.issued === true);
  // Two cards in turn, level 4 and the certificate, each closed with Enter.
  assert.deepEqual(await ui.closeCelebrations(2), ['مستوى جديد!', 'مبارك! حصلت على شهادة التميز الإنساني']);

  await ui.goTo('certificate');
  assert.equal(await app.exec("return document.querySelector('#cert-frame').getAttribute('aria-hidden');"), 'false');
  assert.equal(await ui.textOf('#cert-name'), 'سارة أحمد');
  // The desktop window offers no share facility: the share button saves an image.
  assert.equal(await app.exec("return typeof navigator.share;"), 'undefined');
  assert.equal(await ui.textOf('#btn-cert-share'), 'حفظ صورة للمشاركة');

  const saved = [];
  for (const expected of [CERT_FILE, 'شهادة-لوميد (2).png']) {
    await app.exec("document.querySelector('#toast').textContent = '';");
    await ui.click('#btn-cert-image');
    const toast = await ui.untilToast((text) => text.startsWith('تم حفظ الصورة في: '), `the toast of ${expected}`);
    // The path stands in a left-to-right isolate inside the Arabic sentence.
    const isolated = toast.slice('تم حفظ الصورة في: '.length);
    assert.ok(isolated.startsWith('\u2066') && isolated.endsWith('\u2069'), `toast path ${isolated}`);
    const path = isolated.slice(1, -1);
    assert.ok(path.endsWith(`/Downloads/${expected}`), `toast path ${path}`);
    const bytes = await readFile(join(app.downloadDir, expected));
    assert.deepEqual(certificateImageProblems(bytes), [], expected);
    saved.push(bytes);
  }
  await writeFile(join(SHOTS, 'certificate-image.png'), saved[0]);
  await ui.shoot('certificate-view');
});

test('settings survive a restart', async (t) => {
  const app = await startWithState(t, learnerState({ points: 120 }));
  const ui = driver(app);
  await ui.untilView('home');
  await ui.goTo('accessibility');
  await ui.click('#font-btns [data-font="xlarge"]');
  await ui.click('#toggle-contrast');
  await ui.click('#toggle-tts');
  await ui.click('#toggle-tts-auto');
  await waitFor('the settings in the state file', async () => (await ui.stateFile()).settings.ttsAuto === true);
  assert.deepEqual((await ui.stateFile()).settings, { fontSize: 'xlarge', highContrast: true, tts: false, ttsAuto: true });

  await app.restart();
  await ui.untilView('home');
  const shown = await app.exec(`
    const sw = (id) => document.getElementById(id).getAttribute('aria-checked');
    return {
      body: [...document.body.classList].filter((c) => c.startsWith('fs-') || c === 'high-contrast').sort(),
      pressed: [...document.querySelectorAll('#font-btns [aria-pressed="true"]')].map((b) => b.dataset.font),
      switches: [sw('toggle-contrast'), sw('toggle-tts'), sw('toggle-tts-auto')],
    };`);
  assert.deepEqual(shown, { body: ['fs-xlarge', 'high-contrast'], pressed: ['xlarge'], switches: ['true', 'false', 'true'] });
  await ui.goTo('accessibility');
  await ui.shoot('settings-after-restart');
  await ui.goTo('compare');
  await ui.shoot('compare');
});

test('the contact button, a platform link and suggestions reach the default browser; a too long suggestion keeps its text', async (t) => {
  const app = await startWithState(t, learnerState());
  const ui = driver(app);
  await ui.untilView('home');
  const waitForUrls = (count) => waitFor(`${count} opened links`, async () => {
    const urls = await app.urls();
    return urls.length >= count ? urls : null;
  }, 20000);

  await ui.goTo('accessibility');
  await ui.click('#btn-whatsapp');
  const contact = (await waitForUrls(1))[0];
  assert.match(contact, /^https:\/\/wa\.me\/\d{10,15}$/);

  await ui.goTo('home');
  await ui.click('.section-card[data-section="career"]');
  await ui.untilView('section');
  const platform = await app.exec("return document.querySelector('#platforms-box [data-url]').dataset.url;");
  await ui.click('#platforms-box [data-url]');
  assert.equal((await waitForUrls(2))[1], platform);

  const suggestion = "أتمنى إضافة قسم (للبرمجة) وشرح لكلمة 'خوارزمية'";
  await ui.goTo('suggestions');
  await ui.type('#suggestion-text', `  ${suggestion}  `);
  await ui.click('#btn-send-suggestion');
  const link = (await waitForUrls(3))[2];
  const [address, query] = link.split('?text=');
  assert.equal(address, contact);
  assert.equal(decodeURIComponent(query), SUGGESTION_PREFIX + suggestion);
  await waitFor('the emptied field', async () => (await ui.valueOf('#suggestion-text')) === '');
  assert.equal(await ui.textOf('#suggestion-counter'), '0 / 500 حرف');

  // Over 2,048 bytes once encoded: the learner sees by how much before sending,
  // nothing is sent and the text stays.
  const long = 'ب'.repeat(340);
  await ui.type('#suggestion-text', long);
  const note = await ui.textOf('#suggestion-limit');
  assert.match(note, /^الاقتراح أطول مما يمكن إرساله — احذف (?:حرفاً واحداً|حرفين|\d+ (?:أحرف|حرفاً|حرف)) ثم أرسله$/);
  await ui.click('#btn-send-suggestion');
  await ui.untilToast((text) => text === note, 'the too-long toast');
  assert.equal(await ui.valueOf('#suggestion-text'), long);
  // A link the host does open, asked for after the refused one: once it has
  // reached the browser, the refused one would have too.
  await app.invoke('open_url', { url: contact });
  assert.deepEqual((await waitForUrls(4)).slice(3), [contact], 'nothing more was opened');
  await ui.shoot('suggestions-refused');
});
