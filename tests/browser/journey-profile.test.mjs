// Welcome screen and profile form, used as a new learner would: clicks and typing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, activeView, stateWith } from './harness.mjs';
import { openJourney, seeded, toasts, text, storedState, memoryState } from './journey-helpers.mjs';

let browser, server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser.close(); await server.close(); });

const WELCOME_TOAST = (name) => `أهلاً بك يا ${name}، بدأت رحلتك!`;

async function openProfileForm(storage) {
  const app = await openJourney(browser, server, storage ? { storage } : {});
  await app.page.click('#btn-create-profile');
  return app;
}

const startDisabled = (page) => page.$eval('#btn-start-journey', (b) => b.disabled);

test('the start button needs a trimmed name and an age group; the counter counts spaces', async () => {
  const app = await openProfileForm();
  const { page } = app;
  assert.equal(await activeView(page), 'profile');
  assert.equal(await page.$$eval('#age-choices .choice-card', (cards) => cards.map((c) => [
    c.type, c.dataset.age, c.getAttribute('aria-pressed'),
    c.querySelector('.t').textContent, c.querySelector('.d').textContent,
    c.querySelector('.ic svg use').getAttribute('href'),
  ])).then(JSON.stringify), JSON.stringify([
    ['button', 'child', 'false', 'طفل', 'من 6 إلى 12 سنة', '#i-person'],
    ['button', 'teen', 'false', 'يافع', 'من 13 إلى 17 سنة', '#i-person'],
    ['button', 'adult', 'false', 'بالغ', '18 سنة فأكثر', '#i-person'],
  ]));
  assert.equal(await text(page, '#name-counter'), '0 / 40 حرفاً');
  assert.equal(await startDisabled(page), true);

  await page.type('#profile-name', '   ');
  assert.equal(await text(page, '#name-counter'), '3 / 40 حرفاً');
  await page.click('[data-age="child"]');
  assert.equal(await startDisabled(page), true, 'a name of spaces only is no name');

  await page.type('#profile-name', 'ليلى  ');
  assert.equal(await text(page, '#name-counter'), '9 / 40 حرفاً');
  assert.equal(await startDisabled(page), false);

  // A second card takes the selection over from the first.
  await page.click('[data-age="adult"]');
  const pressed = await page.$$eval('.choice-card', (cards) =>
    cards.map((c) => `${c.dataset.age}:${c.classList.contains('selected')}:${c.getAttribute('aria-pressed')}`));
  assert.deepEqual(pressed, ['child:false:false', 'teen:false:false', 'adult:true:true']);

  await page.fill('#profile-name', '');
  assert.equal(await startDisabled(page), true, 'emptying the name disables the button again');
  await app.close();
});

test('starting stores the trimmed profile and one visit, keeps the progress, and goes home', async () => {
  const app = await openProfileForm({ 'lumid-state': JSON.stringify(stateWith({ points: 70, awarded: { 'stage:money:0': true } })) });
  const { page } = app;
  await page.type('#profile-name', '  خالد  ');
  await page.click('[data-age="teen"]');
  const before = Date.now();
  await page.click('#btn-start-journey');
  assert.equal(await activeView(page), 'home');
  assert.equal(await text(page, '#hello-name'), 'خالد');
  assert.deepEqual(await toasts(page), [WELCOME_TOAST('خالد')]);

  const saved = await storedState(page);
  assert.equal(saved.profile.name, 'خالد');
  assert.equal(saved.profile.ageGroup, 'teen');
  assert.deepEqual(Object.keys(saved.profile), ['name', 'ageGroup', 'createdAt']);
  assert.match(saved.profile.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.ok(Date.parse(saved.profile.createdAt) >= before - 1000);
  assert.equal(saved.usageLog.length, 1);
  assert.deepEqual(Object.keys(saved.usageLog[0]), ['at', 'ageGroup', 'period']);
  assert.equal(saved.usageLog[0].ageGroup, 'teen');
  assert.ok(['morning', 'noon', 'evening'].includes(saved.usageLog[0].period));
  assert.equal(saved.points, 70, 'creating a profile awards nothing and keeps earlier points');
  assert.deepEqual(saved.awarded, { 'stage:money:0': true });
  await app.close();
});

test('a name longer than 40 characters set by a script is stored cut to 40', async () => {
  const app = await openProfileForm();
  const { page } = app;
  await page.$eval('#profile-name', (f) => { f.value = ' ' + 'م'.repeat(45); f.dispatchEvent(new Event('input')); });
  assert.equal(await text(page, '#name-counter'), '46 / 40 حرفاً');
  await page.click('[data-age="child"]');
  await page.click('#btn-start-journey');
  assert.equal((await memoryState(page)).profile.name, 'م'.repeat(40));
  await app.close();
});

for (const [how, activate] of [
  ['a double click', (page) => page.dblclick('#btn-start-journey')],
  ['two rapid activations', (page) => page.$eval('#btn-start-journey', (b) => { b.click(); b.click(); })],
  ['a held Enter key', async (page) => {
    await page.focus('#btn-start-journey');
    for (let i = 0; i < 3; i++) await page.keyboard.press('Enter');
  }],
]) {
  test(`${how} on the start button creates one profile, one visit and one toast`, async () => {
    const app = await openProfileForm();
    const { page } = app;
    await page.type('#profile-name', 'منى');
    await page.click('[data-age="adult"]');
    await activate(page);
    assert.equal(await activeView(page), 'home', 'the learner lands on the home screen');
    const saved = await storedState(page);
    assert.equal(saved.usageLog.length, 1);
    assert.deepEqual(await toasts(page), [WELCOME_TOAST('منى')]);
    assert.deepEqual(app.pageErrors, []);
    await app.close();
  });
}

test('with 500 visits stored, creating the profile drops the oldest and keeps 500', async () => {
  const log = Array.from({ length: 500 }, (_, i) => ({ at: `2025-01-01T00:00:00.${String(i).padStart(3, '0')}Z`, ageGroup: 'child', period: 'morning' }));
  const app = await openProfileForm({ 'lumid-state': JSON.stringify(stateWith({ usageLog: log })) });
  const { page } = app;
  await page.type('#profile-name', 'سامي');
  await page.click('[data-age="child"]');
  await page.click('#btn-start-journey');
  const saved = await storedState(page);
  assert.equal(saved.usageLog.length, 500);
  assert.equal(saved.usageLog[0].at, log[1].at);
  assert.equal(saved.usageLog[499].ageGroup, 'child');
  assert.ok(saved.usageLog[499].at > '2026');
  await app.close();
});

test('"لديّ ملف بالفعل" without a profile explains and shows an emptied form', async () => {
  const app = await openProfileForm();
  const { page } = app;
  await page.type('#profile-name', 'نص قديم');
  await page.click('[data-age="teen"]');
  await page.click('#view-profile [data-nav="welcome"]');
  assert.equal(await activeView(page), 'welcome');
  await page.click('#btn-have-profile');
  assert.equal(await activeView(page), 'profile');
  assert.deepEqual(await toasts(page), ['لا يوجد ملف محفوظ بعد — أنشئ ملفك أولاً']);
  assert.equal(await page.inputValue('#profile-name'), '');
  assert.equal(await text(page, '#name-counter'), '0 / 40 حرفاً');
  assert.equal(await page.$$eval('.choice-card.selected, .choice-card[aria-pressed="true"]', (c) => c.length), 0);
  assert.equal(await startDisabled(page), true);
  await app.close();
});

test('"لديّ ملف بالفعل" with a stored profile goes home and changes nothing', async () => {
  const app = await openJourney(browser, server, { storage: seeded({ points: 40 }) });
  const { page } = app;
  assert.equal(await activeView(page), 'home');
  const before = await storedState(page);
  // The welcome screen is reachable with a profile only through the profile form's back button.
  await page.evaluate(() => showView('welcome'));
  await page.click('#btn-have-profile');
  assert.equal(await activeView(page), 'home');
  assert.deepEqual(await memoryState(page), before);
  assert.deepEqual(await toasts(page), []);
  await app.close();
});

test('a profile form entered again after a start can be started again', async () => {
  const app = await openProfileForm();
  const { page } = app;
  await page.type('#profile-name', 'أول');
  await page.click('[data-age="teen"]');
  await page.click('#btn-start-journey');
  await page.evaluate(() => showView('welcome'));
  await page.click('#btn-create-profile');
  await page.type('#profile-name', 'ثاني');
  await page.click('[data-age="child"]');
  await page.click('#btn-start-journey');
  const saved = await storedState(page);
  assert.deepEqual([saved.profile.name, saved.profile.ageGroup, saved.usageLog.length], ['ثاني', 'child', 2]);
  await app.close();
});
