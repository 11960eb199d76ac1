// Home screen: greeting, level card, section cards and certificate teaser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, activeView } from './harness.mjs';
import { openJourney, seeded, text, width, toasts, editedIndex, shippedIndex, jsonBody, PROFILE } from './journey-helpers.mjs';

let browser, server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser.close(); await server.close(); });

// points -> level line, level bar, remaining text, level percentage line, certificate bar
const LEVEL_CASES = [
  [0, 'المستوى 1 · مبتدئ', '0%', 'تبقى 200 نقطة للمستوى التالي (مجتهد)', '0%'],
  [150, 'المستوى 1 · مبتدئ', '75%', 'تبقى 50 نقطة للمستوى التالي (مجتهد)', '19%'],
  [410, 'المستوى 3 · مثابر', '3%', 'تبقى 390 نقطة للمستوى التالي (متميز)', '51%'],
  [790, 'المستوى 3 · مثابر', '98%', 'تبقى 10 نقاط للمستوى التالي (متميز)', '99%'],
  [1000, 'المستوى 4 · متميز', '50%', 'تبقى 200 نقطة للمستوى التالي (قدوة)', '100%'],
  [1200, 'المستوى 5 · قدوة', '100%', 'وصلت إلى أعلى مستوى — أحسنت!', '100%'],
];

for (const [pts, levelName, levelBar, remaining, certBar] of LEVEL_CASES) {
  test(`home figures at ${pts} points`, async () => {
    const app = await openJourney(browser, server, { storage: seeded({ points: pts }) });
    const { page } = app;
    assert.equal(await activeView(page), 'home');
    assert.equal(await text(page, '#level-name'), levelName);
    assert.equal(await width(page, '#level-progress'), levelBar);
    assert.equal(await text(page, '#level-remaining'), remaining);
    assert.equal(await text(page, '#level-pct'), `تقدمك في هذا المستوى: ${levelBar}`);
    assert.equal(await width(page, '#cert-progress'), certBar);
    assert.equal(await text(page, '#cert-progress-text'), `تقدمك نحو الشهادة: ${certBar} (${pts} من 800 نقطة)`);
    await app.close();
  });
}

test('greeting, section cards with their progress, and the certificate teaser', async () => {
  const app = await openJourney(browser, server, {
    storage: seeded({
      profile: { ...PROFILE, name: '  ريم' },
      completedStages: { 'money:0': true, 'health:0': true, 'health:2': true, 'health:7': true, 'reading:1': false },
    }),
  });
  const { page } = app;
  assert.equal(await text(page, '#hello-name'), 'ريم');
  assert.equal(await text(page, '#avatar-letter'), 'ر');

  const cards = await page.$$eval('#sections-grid > *', (els) => els.map((c) => ({
    tag: c.tagName, type: c.type, cls: c.className, id: c.dataset.section, disabled: c.disabled,
    pct: c.querySelector('.pct').textContent, tag2: c.querySelector('.tag')?.textContent ?? null,
  })));
  assert.deepEqual(cards.map((c) => c.id), ['reading', 'money', 'health', 'communication', 'creativity', 'environment', 'career']);
  assert.ok(cards.every((c) => c.tag === 'BUTTON' && c.type === 'button' && !c.disabled));
  assert.deepEqual(cards.map((c) => c.cls), [...Array(6).fill('section-card'), 'section-card wide']);
  assert.deepEqual(cards.map((c) => c.pct), [
    '0/3 مراحل · 0%', '1/3 مراحل · 33%', '2/3 مراحل · 67%', '0/3 مراحل · 0%', '0/3 مراحل · 0%', '0/3 مراحل · 0%', '0/3 مراحل · 0%',
  ]);
  assert.deepEqual(cards.map((c) => c.tag2), [...Array(6).fill(null), '3 مراحل · روابط منصات تعلم']);
  // The tag stands after a line break inside the text block.
  assert.equal(await page.$eval('[data-section="career"] .txt', (t) => [...t.children].map((e) => e.tagName.toLowerCase() + (e.className ? '.' + e.className : '')).join(' ')),
    'span.nm span.ds span.pct span.quiz-line todo br span.tag');

  const money = await page.$eval('[data-section="money"]', (c) => ({
    colour: c.querySelector('.ic').style.backgroundColor,
    icon: c.querySelector('.ic svg use').getAttribute('href'),
    hidden: c.querySelector('.ic svg').getAttribute('aria-hidden'),
    nm: c.querySelector('.txt .nm').textContent, ds: c.querySelector('.txt .ds').textContent,
  }));
  assert.deepEqual(money, { colour: 'rgb(138, 109, 0)', icon: '#i-money', hidden: 'true', nm: 'إدارة المال', ds: 'ادّخر، وخطط، واصرف بحكمة' });

  // The teaser opens the certificate, once per click however often home was drawn.
  await page.click('.nav-btn[data-nav="volunteer"]');
  await page.click('.nav-btn[data-nav="home"]');
  await page.click('#cert-teaser');
  assert.equal(await activeView(page), 'certificate');

  await page.click('.nav-btn[data-nav="home"]');
  await page.click('[data-section="health"]');
  assert.equal(await activeView(page), 'section');
  assert.equal(await text(page, '#section-title'), 'الصحة والسلامة');
  await app.close();
});

test('without a profile the greeting names "صديقي" with the letter "أ"', async () => {
  const app = await openJourney(browser, server);
  const { page } = app;
  assert.equal(await activeView(page), 'welcome');
  await page.evaluate(() => showView('home'));
  assert.equal(await text(page, '#hello-name'), 'صديقي');
  assert.equal(await text(page, '#avatar-letter'), 'أ');
  await app.close();
});

test('a section whose file failed to load shows a disabled card that opens nothing', async () => {
  server.overrides['/content/section-health.json'] = { status: 404, body: 'not found', type: 'text/plain' };
  try {
    const app = await openJourney(browser, server, { storage: seeded() });
    const { page } = app;
    const card = await page.$eval('[data-section="health"]', (c) => ({ disabled: c.disabled, pct: c.querySelector('.pct').textContent }));
    assert.deepEqual(card, { disabled: true, pct: 'غير متاح حالياً — تعذّر تحميل محتواه' });
    await page.click('[data-section="health"]', { force: true });
    assert.equal(await activeView(page), 'home');
    assert.equal(await page.$$eval('.section-card[disabled]', (c) => c.length), 1);
    // Through the code path too: no section page for it, only the explanation.
    await page.evaluate(() => openSection('health'));
    assert.equal(await activeView(page), 'home');
    assert.equal((await toasts(page)).at(-1), 'تعذّر تحميل هذا القسم — أعد فتح التطبيق');
    await app.close();
  } finally {
    delete server.overrides['/content/section-health.json'];
  }
});

test('icon keys fall back to book, content text is escaped, only career is wide', async () => {
  const icons = { reading: 'Money', money: 'he_alth', health: 'chat2', communication: undefined, creativity: 'gift', environment: 'le.af', career: 'work' };
  server.overrides['/content/sections.json'] = editedIndex((entry) => {
    const changed = { ...entry, icon: icons[entry.id] };
    if (entry.id === 'reading') Object.assign(changed, { name: '<b>اقرأ</b>', short: 'A & "B"', color: 'red" onclick="x' });
    if (entry.id === 'money') { delete changed.short; delete changed.color; }
    return changed;
  });
  try {
    const app = await openJourney(browser, server, { storage: seeded() });
    const { page } = app;
    const hrefs = await page.$$eval('.section-card .ic use', (uses) => uses.map((u) => u.getAttribute('href')));
    assert.deepEqual(hrefs, ['#i-book', '#i-book', '#i-book', '#i-book', '#i-gift', '#i-book', '#i-work']);
    const reading = await page.$eval('[data-section="reading"]', (c) => ({
      nm: c.querySelector('.nm').textContent, bold: c.querySelectorAll('b').length, ds: c.querySelector('.ds').textContent,
      style: c.querySelector('.ic').getAttribute('style'), onclick: c.querySelector('.ic').hasAttribute('onclick'),
      colour: getComputedStyle(c.querySelector('.ic')).backgroundColor,
    }));
    // A colour that is not one leaves the tile in the theme's emerald.
    assert.deepEqual(reading, { nm: '<b>اقرأ</b>', bold: 0, ds: 'A & "B"', style: null, onclick: false, colour: 'rgb(20, 92, 67)' });
    const money = await page.$eval('[data-section="money"]', (c) => [c.querySelector('.ds').textContent, c.querySelector('.ic').getAttribute('style'),
      getComputedStyle(c.querySelector('.ic')).backgroundColor]);
    assert.deepEqual(money, ['', null, 'rgb(20, 92, 67)']);
    assert.deepEqual(await page.$$eval('.section-card.wide', (c) => c.map((e) => e.dataset.section)), ['career']);
    assert.equal(await page.$$eval('.section-card .tag', (t) => t.length), 1);
    await app.close();
  } finally {
    delete server.overrides['/content/sections.json'];
  }
});

test('a career entry placed first is still the only wide card', async () => {
  const index = shippedIndex();
  index.sections.unshift(index.sections.pop());
  server.overrides['/content/sections.json'] = jsonBody(index);
  try {
    const app = await openJourney(browser, server, { storage: seeded() });
    const { page } = app;
    const cards = await page.$$eval('.section-card', (c) => c.map((e) => `${e.dataset.section}:${e.classList.contains('wide')}:${Boolean(e.querySelector('.tag'))}`));
    assert.equal(cards[0], 'career:true:true');
    assert.ok(cards.slice(1).every((c) => c.endsWith(':false:false')));
    // The grid lays it out over the full row.
    const [careerBox, nextBox] = await page.$$eval('.section-card', (c) => c.slice(0, 2).map((e) => e.getBoundingClientRect().width));
    assert.ok(careerBox > nextBox * 1.5, `career ${careerBox}px vs ${nextBox}px`);
    await app.close();
  } finally {
    delete server.overrides['/content/sections.json'];
  }
});
