// What the page does for learners who do not see colour well, use no mouse,
// listen through a screen reader or ask for less motion: quiz marks beyond
// colour, focus after redraws, the toast's live region and its place, the
// isolated path, reduced motion, the contrast of every text in both palettes,
// and the numbers and current page in the accessibility tree.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, openApp, waitFor } from './harness.mjs';
import { learnerState, storageWith, goTo, waitForToast, installFakeHost } from './rewards-fixtures.mjs';
import { shippedSection } from './journey-helpers.mjs';

let browser;
let server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser?.close(); await server?.close(); });

const MONEY = shippedSection('money');
const ISSUED = { issued: true, issuedAt: '2026-03-01T10:00:00.000Z' };

// A learner with something on every screen: progress, an entry, an issued certificate.
const RICH = learnerState({
  points: 830,
  completedStages: { 'money:0': true },
  volunteers: [{ text: 'تنظيف حديقة الحي', sectionId: 'money', date: '1 مارس 2026', points: 100 }],
  certificate: ISSUED,
});

async function openQuiz(page) {
  await page.click('.section-card[data-section="money"]');
  await page.click('#btn-start-quiz');
  await page.waitForSelector('#view-quiz.active');
}

const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return { tag: el.tagName, id: el.id, cls: el.className, stage: el.dataset.stage ?? null, opt: el.dataset.opt ?? null, text: el.textContent.trim() };
});

test('answered options carry a mark and say what they are; the feedback texts stay', async (t) => {
  const cases = [
    { name: 'a wrong choice', choice: (MONEY.questions[0].correct + 1) % 4, feedback: 'إجابة غير صحيحة — الإجابة الصحيحة مُعلَّمة بالأخضر' },
    { name: 'the right choice', choice: MONEY.questions[0].correct, feedback: 'إجابة صحيحة، أحسنت! +40 نقطة' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const app = await openApp(browser, server, { storage: storageWith(learnerState()) });
      const { page } = app;
      await openQuiz(page);
      await page.click(`#quiz-body .opt[data-opt="${c.choice}"]`);
      const right = MONEY.questions[0].correct;
      const options = await page.$$eval('#quiz-body .opt', (buttons) => buttons.map((b) => {
        const mark = b.querySelector('.mark');
        const box = mark?.querySelector('svg').getBoundingClientRect();
        const own = b.getBoundingClientRect();
        return {
          cls: b.className,
          icon: mark?.querySelector('use').getAttribute('href') ?? null,
          words: mark?.querySelector('.visually-hidden').textContent ?? null,
          shown: Boolean(box && box.width >= 20 && box.left >= own.left && box.right <= own.right),
        };
      }));
      options.forEach((o, i) => {
        if (i === right) {
          assert.equal(o.icon, '#i-check');
          assert.equal(o.words, i === c.choice ? 'اختيارك: الإجابة الصحيحة' : 'الإجابة الصحيحة');
          assert.ok(o.shown, 'the tick is drawn inside the option');
        } else if (i === c.choice) {
          assert.equal(o.icon, '#i-cross');
          assert.equal(o.words, 'اختيارك: إجابة غير صحيحة');
          assert.ok(o.shown, 'the cross is drawn inside the option');
        } else {
          assert.deepEqual([o.icon, o.words], [null, null], `option ${i} carries no mark`);
        }
      });
      // The words are part of each option's accessible name.
      const option = MONEY.questions[0].options[right];
      const named = page.getByRole('button', { name: `${option} ${c.choice === right ? 'اختيارك: ' : ''}الإجابة الصحيحة` });
      assert.equal(await named.count(), 1);
      assert.equal(await page.textContent('#quiz-feedback .feedback'), c.feedback);
      // Tick and cross are different drawings, not one shape in two colours.
      const drawings = await page.evaluate(() => ['i-check', 'i-cross'].map((id) => document.getElementById(id)?.innerHTML.trim()));
      assert.ok(drawings[0] && drawings[1] && drawings[0] !== drawings[1]);
      await app.close();
    });
  }
});

test('after a redraw the focus stays where the learner is, never on the body', async () => {
  const app = await openApp(browser, server, { storage: storageWith(learnerState()) });
  const { page } = app;
  await page.focus('.section-card[data-section="money"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#view-section.active');

  // Choosing the third stage with Enter: the focus is on the new third item.
  await page.focus('#stages-list .stage-item[data-stage="2"]');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => [currentStage, document.activeElement.dataset.stage]), [2, '2']);
  assert.equal((await focused(page)).cls, 'stage-item current');

  // Completing the second stage: the focus goes to the way on, which leads to the
  // third stage's title.
  await page.focus('#stages-list .stage-item[data-stage="1"]');
  await page.keyboard.press('Space');
  await page.focus('#btn-complete-stage');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.textContent]), ['btn-next-step', 'المرحلة التالية']);
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => [currentStage, document.activeElement.tagName]), [2, 'H2']);
  // Completing the last stage: on to the quiz.
  await page.focus('#btn-complete-stage');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.textContent]), ['btn-next-step', 'ابدأ الاختبار']);

  // The quiz: after each answer the next button, after it the next question's first option.
  await page.keyboard.press('Enter');
  await page.waitForSelector('#view-quiz.active');
  for (let i = 0; i < MONEY.questions.length; i++) {
    await page.focus('#quiz-body .opt');
    await page.keyboard.press('Enter');
    assert.equal((await focused(page)).id, 'btn-next-q');
    await page.keyboard.press('Enter');
    const now = await focused(page);
    if (i < MONEY.questions.length - 1) {
      assert.deepEqual([now.tag, now.opt], ['BUTTON', '0'], `question ${i + 2}`);
    } else {
      assert.deepEqual([now.tag, now.text], ['H2', 'انتهى الاختبار!']);
      // and the next Tab reaches the result card's first button
      await page.keyboard.press('Tab');
      assert.equal((await focused(page)).id, 'btn-to-vol');
    }
  }
  await app.close();
});

// The toast's element as the accessibility tree sees it (Chromium's).
async function toastNode(page) {
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send('DOM.getDocument');
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#toast' });
  const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false });
  await cdp.detach();
  const node = nodes[0];
  const property = (name) => node.properties?.find((p) => p.name === name)?.value.value;
  return { ignored: node.ignored, role: node.role?.value, live: property('live') };
}

test('the toast is a polite live region that is in the tree before, while and after it shows', async () => {
  const app = await openApp(browser, server, { storage: storageWith(learnerState()), beforeLoad: (page) => page.clock.install() });
  const { page } = app;
  const expected = { ignored: false, role: 'status', live: 'polite' };
  assert.deepEqual(await toastNode(page), expected, 'before any toast');
  await page.evaluate(() => toast('تجربة'));
  assert.deepEqual(await toastNode(page), expected, 'while shown');
  await page.clock.runFor(3000);
  assert.equal(await page.$eval('#toast', (el) => el.classList.contains('show')), false);
  // The fade runs on the real clock, not the installed one.
  await waitFor(async () => (await page.$eval('#toast', (el) => getComputedStyle(el).opacity)) === '0', { timeout: 3000, message: 'the toast to fade out' });
  assert.deepEqual(await toastNode(page), expected, 'after it has gone');
  await app.close();
});

test('at 720 x 540 a toast never covers the controls it is about', async (t) => {
  const overlaps = (page, controls) => page.evaluate((selectors) => {
    const box = document.getElementById('toast').getBoundingClientRect();
    return selectors.filter((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return box.left < r.right && r.left < box.right && box.top < r.bottom && r.top < box.bottom;
    });
  }, controls);
  const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

  await t.test('the certificate\'s image button, near the bottom edge', async () => {
    const app = await openApp(browser, server, { storage: storageWith(RICH), viewport: { width: 720, height: 540 } });
    const { page } = app;
    await goTo(page, 'certificate');
    // Scroll so that the buttons stand where the toast would be.
    await page.evaluate(() => {
      const row = document.getElementById('cert-actions').getBoundingClientRect();
      window.scrollBy(0, row.bottom - (innerHeight - 110));
    });
    const buttons = ['#btn-cert-pdf', '#btn-cert-image', '#btn-cert-share'];
    await page.click('#btn-cert-image');
    await waitForToast(page, 'تم تنزيل الصورة');
    await settle(page);
    assert.deepEqual(await overlaps(page, buttons), []);
    assert.ok(await page.$eval('#toast', (el) => el.classList.contains('toast-top')));
    await app.close();
  });

  await t.test('a toast over nothing of its own stays above the bottom bar', async () => {
    const app = await openApp(browser, server, { storage: storageWith(RICH), viewport: { width: 720, height: 540 } });
    const { page } = app;
    await goTo(page, 'volunteer');
    // The buttons at the top of the window, far from the toast's place.
    await page.evaluate(() => {
      document.getElementById('btn-save-vol').scrollIntoView({ block: 'start' });
      window.scrollBy(0, -20);
    });
    await page.focus('#btn-save-vol');
    await page.keyboard.press('Enter');
    await waitForToast(page, 'اكتب مبادرتك أولاً');
    await settle(page);
    assert.deepEqual(await overlaps(page, ['#btn-save-vol', '#btn-suggest-vol']), []);
    const place = await page.$eval('#toast', (el) => innerHeight - el.getBoundingClientRect().bottom);
    assert.equal(Math.round(place), 96);
    await app.close();
  });
});

test('the saved image\'s path reads left to right inside the Arabic sentence', async () => {
  const savedPath = '/home/learner/Downloads/شهادة-لوميد (2).png';
  const app = await openApp(browser, server, {
    beforeLoad: (page) => installFakeHost(page, { stateText: JSON.stringify(RICH), savedPath }),
  });
  const { page } = app;
  await goTo(page, 'certificate');
  await page.click('#btn-cert-image');
  await waitForToast(page, `تم حفظ الصورة في: \u2066${savedPath}\u2069`);
  // Where each piece is drawn: the sentence on the right, then the path from
  // its first folder on the left to ".png" at its right end; the Arabic file
  // name inside it reads right to left, its number after it on the left.
  const x = await page.evaluate((pieces) => {
    const node = document.querySelector('#toast > div').firstChild;
    return Object.fromEntries(pieces.map((piece) => {
      const range = document.createRange();
      const start = node.data.indexOf(piece);
      range.setStart(node, start);
      range.setEnd(node, start + piece.length);
      const r = range.getBoundingClientRect();
      return [piece, (r.left + r.right) / 2];
    }));
  }, ['تم حفظ', '/home', 'Downloads', 'شهادة', '(2)', '.png']);
  const order = Object.entries(x).sort((a, b) => a[1] - b[1]).map(([piece]) => piece);
  assert.deepEqual(order, ['/home', 'Downloads', '(2)', 'شهادة', '.png', 'تم حفظ']);
  await app.close();
});

test('with reduced motion no animation or transition runs; without it they do', async (t) => {
  // Everything that moves: a view's fade, the toast, a pressed button, the
  // progress fills, a switch and the listen bars while reading.
  const moving = async (page) => {
    await page.evaluate(() => {
      showView('accessibility');
      document.getElementById('toggle-contrast').click();
      document.getElementById('toggle-contrast').click();
      toast('تجربة');
    });
    const settings = await page.evaluate(() => document.getAnimations().map((a) => a.animationName || a.transitionProperty));
    await page.evaluate(() => {
      openSection('money');
      document.getElementById('tts-bars').classList.remove('paused');
      document.getElementById('section-progress').style.width = '90%';
    });
    const section = await page.evaluate(() => document.getAnimations().map((a) => a.animationName || a.transitionProperty));
    const durations = await page.evaluate(() => ['.btn', '.toggle', '.progress-fill', '.choice-card', '.toast', '.section-card']
      .map((s) => document.querySelector(s)).filter(Boolean)
      .map((el) => getComputedStyle(el).transitionDuration));
    return { running: [...settings, ...section], durations };
  };
  for (const [motion, expectMoving] of [['reduce', false], ['no-preference', true]]) {
    await t.test(motion, async () => {
      const app = await openApp(browser, server, {
        storage: storageWith(RICH),
        beforeLoad: (page) => page.emulateMedia({ reducedMotion: motion }),
      });
      const { running, durations } = await moving(app.page);
      if (expectMoving) {
        for (const name of ['view-in', 'bar-wave', 'opacity', 'width']) assert.ok(running.includes(name), `${name} runs: ${running}`);
        assert.ok(durations.every((d) => d !== '0s'), `${durations}`);
      } else {
        assert.deepEqual(running, []);
        assert.ok(durations.every((d) => d === '0s'), `${durations}`);
      }
      await app.close();
    });
  }
});

// Every visible text of the page against the ground it is drawn on, in one
// palette; answers the texts below 4.5:1. Disabled controls and the locked
// certificate (inactive, hidden from assistive technology) are not counted.
function lowContrastTexts() {
  const channels = (text) => {
    const parts = text.match(/[\d.]+/g).map(Number);
    return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
  };
  const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
  const luminance = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const ground = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const c = channels(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 1) break;
    }
    return layers.reverse().reduce((below, layer) => over(layer, below), [255, 255, 255, 1]);
  };
  const inactive = (el) => el.closest('button:disabled, .cert-locked, [aria-hidden="true"]:not(svg)');
  const faded = (el) => {
    for (let e = el; e; e = e.parentElement) if (Number(getComputedStyle(e).opacity) < 1) return true;
    return false;
  };
  const low = [];
  const walker = document.createTreeWalker(document.getElementById('app'), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!node.data.trim() || !el.getClientRects().length || el.closest('.visually-hidden, .hidden') || inactive(el)) continue;
    const style = getComputedStyle(el);
    if (style.visibility !== 'visible') continue;
    if (faded(el) && !el.closest('#toast')) {
      low.push({ text: node.data.trim().slice(0, 30), why: 'faded' });
      continue;
    }
    const value = ratio(over(channels(style.color), ground(el)), ground(el));
    if (value < 4.5) low.push({ text: node.data.trim().slice(0, 30), ratio: Number(value.toFixed(2)), color: style.color, ground: ground(el).slice(0, 3).join(',') });
  }
  for (const field of document.querySelectorAll('input[placeholder], textarea[placeholder]')) {
    if (!field.getClientRects().length) continue;
    const value = ratio(channels(getComputedStyle(field, '::placeholder').color), ground(field));
    if (value < 4.5) low.push({ text: field.placeholder.slice(0, 30), ratio: Number(value.toFixed(2)) });
  }
  return low;
}

test('every text stands at 4.5:1 or more on its ground, in both palettes', async (t) => {
  // Each screen in the state that shows most of its texts.
  const screens = {
    welcome: () => showView('welcome'),
    profile: () => { renderAgeChoices(); showView('profile'); document.querySelector('.choice-card').click(); },
    home: () => showView('home'),
    section: () => { openSection('career'); },
    quizWrong: () => { startQuiz('money'); answerQuiz((sectionData('money').questions[0].correct + 1) % 4); },
    quizRight: () => { startQuiz('money'); answerQuiz(sectionData('money').questions[0].correct); },
    result: () => { startQuiz('money'); quiz.idx = sectionData('money').questions.length; renderQuizResult(); },
    volunteer: () => { showView('volunteer'); suggestInitiative(); },
    compare: () => showView('compare'),
    certificate: () => showView('certificate'),
    settings: () => { showView('accessibility'); document.getElementById('update-status').textContent = 'جارٍ التحقق من وجود تحديث…'; },
    suggestions: () => showView('suggestions'),
  };
  for (const highContrast of [false, true]) {
    await t.test(highContrast ? 'high contrast' : 'normal', async () => {
      const app = await openApp(browser, server, {
        storage: storageWith({ ...RICH, settings: { ...RICH.settings, highContrast } }),
        beforeLoad: (page) => page.emulateMedia({ reducedMotion: 'reduce' }),
      });
      const { page } = app;
      const found = {};
      for (const [name, show] of Object.entries(screens)) {
        await page.evaluate(`(${show})()`);
        await page.evaluate(() => toast('تم حفظ الإعدادات'));
        const low = await page.evaluate(lowContrastTexts);
        if (low.length) found[name] = low;
      }
      assert.deepEqual(found, {});
      await app.close();
    });
  }
});

test('in high contrast a switch that is on differs from one that is off by more than its knob', async () => {
  const app = await openApp(browser, server, { storage: storageWith({ ...RICH, settings: { ...RICH.settings, highContrast: true } }) });
  const { page } = app;
  await goTo(page, 'accessibility');
  const look = (id) => page.$eval(id, (el) => {
    const track = getComputedStyle(el);
    return { on: el.getAttribute('aria-checked'), track: track.backgroundColor, rim: track.boxShadow, knob: getComputedStyle(el, '::after').backgroundColor };
  });
  const on = await look('#toggle-contrast');
  const off = await look('#toggle-tts-auto');
  assert.deepEqual([on.on, off.on], ['true', 'false']);
  assert.notEqual(on.track, off.track);
  assert.notEqual(on.knob, off.knob);
  await app.close();
});

test('numbers and the current page are in the accessibility tree', async () => {
  const app = await openApp(browser, server, { storage: storageWith(RICH) });
  const { page } = app;
  assert.match(await page.locator('#topbar').ariaSnapshot(), /banner: لوميد 830 نقطة/);
  const level = await page.locator('#view-home .card').first().ariaSnapshot();
  assert.match(level, /تبقى 370 نقطة للمستوى التالي \(قدوة\)/);
  assert.match(level, /progressbar "تقدمك في هذا المستوى"/);
  assert.equal(await page.getAttribute('#level-progress', 'style'), 'width: 8%;');
  assert.equal(await page.$eval('.progress-wrap[role="progressbar"]', (el) => el.getAttribute('aria-valuetext')),
    '8% — تبقى 370 نقطة للمستوى التالي (قدوة)');
  const current = () => page.$$eval('#bottom-nav .nav-btn', (buttons) =>
    buttons.filter((b) => b.getAttribute('aria-current') === 'page').map((b) => b.dataset.nav));
  assert.deepEqual(await current(), ['home']);
  await goTo(page, 'volunteer');
  assert.deepEqual(await current(), ['volunteer']);
  assert.match(await page.locator('#vol-list').ariaSnapshot(), /\+100 نقطة/);
  await page.evaluate(() => openSection('money'));
  assert.deepEqual(await current(), []);
  // An award updates the badge's text, which is what is read.
  await page.click('#stages-list .stage-item[data-stage="1"]');
  await page.click('#btn-complete-stage');
  assert.match(await page.locator('#topbar').ariaSnapshot(), /banner: لوميد 840 نقطة/);
  await app.close();
});
