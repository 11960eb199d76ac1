// Every place the page cuts a learner's text (the name at 40, an initiative and a
// suggestion at 500, a stored name at load) cuts between characters: a character
// made of two UTF-16 units (an emoji) is kept whole or left out whole, never split
// into half a pair that the state document's JSON would then carry as "\ud83d".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, openApp, stateWith } from './harness.mjs';
import { learnerState, storageWith, goTo, recordWindowOpen } from './rewards-fixtures.mjs';

let browser;
let server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser?.close(); await server?.close(); });

const EMOJI = '😀';
// JSON.stringify writes a whole emoji as it is and half of one as an escape.
const HALF_CHARACTER = /\\ud[89a-f][0-9a-f]{2}/i;

// [what, text, what the cut keeps]
const NAME_CASES = [
  ['an emoji across the 40th unit', 'ا'.repeat(39) + EMOJI, 'ا'.repeat(39)],
  ['an emoji ending on the 40th unit', 'ا'.repeat(38) + EMOJI + 'ب', 'ا'.repeat(38) + EMOJI],
  ['twenty emoji and one more letter', EMOJI.repeat(20) + 'ب', EMOJI.repeat(20)],
  ['forty letters and an emoji', 'ب'.repeat(40) + EMOJI, 'ب'.repeat(40)],
];

test('the profile form cuts the name on whole characters, and the saved document has no half character', async (t) => {
  const app = await openApp(browser, server);
  const { page } = app;
  for (const [what, typed, kept] of NAME_CASES) {
    await t.test(what, async () => {
      await page.evaluate(() => showView('welcome'));
      await page.click('#btn-create-profile');
      // A value set by a script is not held to the field's own limit.
      await page.evaluate((value) => {
        const field = document.querySelector('#profile-name');
        field.value = value;
        field.dispatchEvent(new Event('input'));
      }, typed);
      await page.click('#age-choices [data-age="teen"]');
      await page.click('#btn-start-journey');
      await page.waitForSelector('#view-home.active');
      assert.equal(await page.evaluate(() => state.profile.name), kept);
      await page.waitForFunction((name) => JSON.parse(localStorage.getItem('lumid-state'))?.profile?.name === name, kept);
      assert.doesNotMatch(await page.evaluate(() => localStorage.getItem('lumid-state')), HALF_CHARACTER);
    });
  }
  await app.close();
});

test('a stored name is cut on whole characters when it is loaded', async (t) => {
  for (const [what, stored, kept] of NAME_CASES) {
    await t.test(what, async () => {
      const app = await openApp(browser, server, {
        storage: storageWith(stateWith({ profile: { name: stored, ageGroup: 'teen', createdAt: null } })),
      });
      assert.equal(await app.page.evaluate(() => state.profile.name), kept);
      await app.close();
    });
  }
});

test('an initiative is saved, and its award key made, on whole characters', async () => {
  const app = await openApp(browser, server, { storage: storageWith(learnerState()) });
  const { page } = app;
  await goTo(page, 'volunteer');
  const typed = 'ب'.repeat(499) + EMOJI + 'ج';
  await page.evaluate((value) => { document.querySelector('#vol-text').value = value; }, typed);
  await page.click('#btn-save-vol');
  await page.waitForFunction(() => state.volunteers.length === 1);
  const saved = await page.evaluate(() => [state.volunteers[0].text, Object.keys(state.awarded)]);
  assert.deepEqual(saved, ['ب'.repeat(499), ['vol:' + 'ب'.repeat(499)]]);
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('lumid-state'))?.volunteers.length === 1);
  assert.doesNotMatch(await page.evaluate(() => localStorage.getItem('lumid-state')), HALF_CHARACTER);
  await app.close();
});

test('a suggestion is sent cut on whole characters', async () => {
  const app = await openApp(browser, server, { storage: storageWith(learnerState()), beforeLoad: recordWindowOpen });
  const { page } = app;
  await goTo(page, 'suggestions');
  await page.evaluate((value) => { document.querySelector('#suggestion-text').value = value; }, 'a'.repeat(499) + EMOJI);
  await page.click('#btn-send-suggestion');
  await page.waitForFunction(() => window.__opened.length === 1);
  const link = await page.evaluate(() => window.__opened[0]);
  assert.equal(decodeURIComponent(link.split('?text=')[1]), 'اقتراح لتطوير تطبيق لوميد: ' + 'a'.repeat(499));
  await app.close();
});
