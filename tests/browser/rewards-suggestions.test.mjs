// The suggestions screen and the contact button: the WhatsApp link they build, the
// counter, and what happens to the learner's text when the link goes out or not.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, startServer, openApp, CONTACT_NUMBER } from './harness.mjs';
import { keyedPage, newSigningKey } from './update-helpers.mjs';
import { publicKeyBase64 } from '../../tools/content-tool/signing.mjs';
import {
  learnerState, storageWith, goTo, waitForToast, installFakeHost, hostCalls, recordWindowOpen,
} from './rewards-fixtures.mjs';

let browser;
let server;
before(async () => { browser = await launchBrowser(); server = await startServer(); });
after(async () => { await browser?.close(); await server?.close(); });

const PREFIX = 'اقتراح لتطوير تطبيق لوميد: ';

// Splits a suggestion link into its address and its decoded message.
function readLink(link) {
  const [address, query] = link.split('?text=');
  return { address, message: decodeURIComponent(query) };
}

async function openSuggestions(options = {}) {
  const app = await openApp(browser, options.server ?? server, {
    storage: storageWith(learnerState(), options.extraStorage),
    beforeLoad: options.beforeLoad ?? recordWindowOpen,
  });
  await goTo(app.page, 'suggestions');
  return app;
}

const opened = (page) => page.evaluate(() => window.__opened);

test('the counter follows the untrimmed text', async () => {
  const app = await openSuggestions();
  const { page } = app;
  assert.equal(await page.textContent('#suggestion-counter'), '0 / 500 حرف');
  await page.fill('#suggestion-text', '  فكرة  ');
  assert.equal(await page.textContent('#suggestion-counter'), '8 / 500 حرف');
  await page.type('#suggestion-text', 'ب');
  assert.equal(await page.textContent('#suggestion-counter'), '9 / 500 حرف');
  await app.close();
});

test('too short a suggestion is refused and keeps its text', async (t) => {
  const app = await openSuggestions();
  const { page } = app;
  for (const text of ['اب', '   اب   ', '  ', '']) {
    await t.test(JSON.stringify(text), async () => {
      await page.fill('#suggestion-text', text);
      await page.click('#btn-send-suggestion');
      await waitForToast(page, 'اكتب اقتراحك أولاً');
      assert.equal(await page.inputValue('#suggestion-text'), text);
      assert.deepEqual(await opened(page), []);
      // Let the toast go so the next case sees its own.
      await page.evaluate(() => { document.querySelector('#toast').textContent = ''; });
    });
  }
  await app.close();
});

const SEND_CASES = [
  { name: 'three letters', typed: 'ابت', sent: 'ابت' },
  { name: 'spaces around it', typed: '   أضيفوا ألعاباً تعليمية   ', sent: 'أضيفوا ألعاباً تعليمية' },
  { name: 'line breaks', typed: 'سطر أول\nسطر ثانٍ\n', sent: 'سطر أول\nسطر ثانٍ' },
  { name: "an apostrophe and parentheses", typed: "Lumid's quiz (beta) — اختبار (تجريبي)", sent: "Lumid's quiz (beta) — اختبار (تجريبي)" },
  { name: 'the characters the host refuses', typed: 'a&b "c" $d; <e> ^f `g` |h| \\i', sent: 'a&b "c" $d; <e> ^f `g` |h| \\i' },
];

test('a sent suggestion opens the contact link with the message, then empties the field', async (t) => {
  const app = await openSuggestions();
  const { page } = app;
  for (const c of SEND_CASES) {
    await t.test(c.name, async () => {
      await page.evaluate(() => { window.__opened = []; });
      await page.fill('#suggestion-text', c.typed);
      await page.click('#btn-send-suggestion');
      await page.waitForFunction(() => window.__opened.length === 1);
      const [link] = await opened(page);
      assert.deepEqual(readLink(link), { address: `https://wa.me/${CONTACT_NUMBER}`, message: PREFIX + c.sent });
      // What the host's link check refuses never appears in the link itself.
      assert.doesNotMatch(link, /[\s"$&'();<>\\^`|]/u);
      assert.ok(link.includes('?text=%D8%A7%D9%82%D8%AA%D8%B1%D8%A7%D8%AD%20'), 'upper-case percent encoding, %20 for a space');
      assert.equal(await page.inputValue('#suggestion-text'), '');
      assert.equal(await page.textContent('#suggestion-counter'), '0 / 500 حرف');
    });
  }
  await app.close();
});

test('a contact number received with a signed content update is the one the link carries', async () => {
  // Only a build with an update key takes a number from an update, and only one
  // stored under that same key.
  const key = newSigningKey();
  const keyed = await startServer({ overrides: keyedPage(key) });
  try {
    const app = await openSuggestions({
      server: keyed,
      extraStorage: { 'lumid-whatsapp-override': '966512345678', 'lumid-content-key': publicKeyBase64(key) },
    });
    const { page } = app;
    await page.fill('#suggestion-text', 'اقتراح جديد');
    await page.click('#btn-send-suggestion');
    await page.waitForFunction(() => window.__opened.length === 1);
    assert.equal(readLink((await opened(page))[0]).address, 'https://wa.me/966512345678');
    await app.close();
  } finally {
    await keyed.close();
  }
});

// How much must go from the end of `text` before its link fits 2,048 bytes, found
// by trying ever shorter texts, one whole character less each time; counted in
// UTF-16 units, as the counter counts.
function excessOf(text) {
  const fits = (t) => Buffer.byteLength(`https://wa.me/${CONTACT_NUMBER}?text=${encodeURIComponent(PREFIX + t)}`) <= 2048;
  const chars = Array.from(text);
  let kept = chars.length;
  while (!fits(chars.slice(0, kept).join(''))) kept -= 1;
  return text.length - chars.slice(0, kept).join('').length;
}
// The count of letters agrees with its number: one, two, 3–10, 11–99, 100 and above.
const lettersToDelete = (n) => (n === 1 ? 'حرفاً واحداً' : n === 2 ? 'حرفين'
  : n % 100 >= 3 && n % 100 <= 10 ? `${n} أحرف` : n % 100 >= 11 ? `${n} حرفاً` : `${n} حرف`);
const tooLongText = (n) => `الاقتراح أطول مما يمكن إرساله — احذف ${lettersToDelete(n)} ثم أرسله`;

test('with a host: a link under 2,048 bytes goes out; a longer one is not sent, and the learner sees by how much', async (t) => {
  const app = await openSuggestions({
    beforeLoad: (page) => installFakeHost(page, { stateText: JSON.stringify(learnerState()) }),
  });
  const { page } = app;
  const note = () => page.evaluate(() => {
    const el = document.querySelector('#suggestion-limit');
    return el.classList.contains('hidden') ? null : el.textContent;
  });
  await t.test('accepted', async () => {
    const text = "فكرة (مهمة) للتطبيق's";
    await page.fill('#suggestion-text', text);
    assert.equal(await note(), null);
    await page.click('#btn-send-suggestion');
    await page.waitForFunction(() => window.__hostCalls.some((c) => c.command === 'open_url'));
    const [call] = await hostCalls(page, 'open_url');
    assert.deepEqual(readLink(call.args.url), { address: `https://wa.me/${CONTACT_NUMBER}`, message: PREFIX + text });
    await page.waitForFunction(() => document.querySelector('#suggestion-text').value === '');
    assert.equal(await page.textContent('#suggestion-counter'), '0 / 500 حرف');
  });
  await t.test('too long: the note says by how much before sending, and nothing is sent', async () => {
    // 330 Arabic letters: six characters each once encoded, well over 2,048 bytes.
    const text = 'ب'.repeat(330);
    const excess = excessOf(text);
    await page.fill('#suggestion-text', text);
    assert.equal(await note(), tooLongText(excess));
    await page.click('#btn-send-suggestion');
    await waitForToast(page, tooLongText(excess));
    assert.equal((await hostCalls(page, 'open_url')).length, 1, 'no link handed to the host');
    assert.equal(await page.inputValue('#suggestion-text'), text);
    assert.equal(await page.textContent('#suggestion-counter'), '330 / 500 حرف');
    // One character fewer than the note asks is still too long, by one.
    await page.fill('#suggestion-text', text.slice(0, text.length - excess + 1));
    assert.equal(await note(), tooLongText(1));
  });
  await t.test('shortened by what the note said, it is sent whole', async () => {
    const text = 'ب'.repeat(330);
    const shortened = text.slice(0, text.length - excessOf(text));
    await page.fill('#suggestion-text', shortened);
    assert.equal(await note(), null);
    await page.click('#btn-send-suggestion');
    await page.waitForFunction(() => window.__hostCalls.filter((c) => c.command === 'open_url').length === 2);
    const url = (await hostCalls(page, 'open_url'))[1].args.url;
    assert.ok(Buffer.byteLength(url) <= 2048);
    assert.equal(readLink(url).message, PREFIX + shortened);
    await page.waitForFunction(() => document.querySelector('#suggestion-text').value === '');
  });
  await t.test('the contact button hands the contact link to the host', async () => {
    await goTo(page, 'accessibility');
    await page.click('#btn-whatsapp');
    await page.waitForFunction(() => window.__hostCalls.filter((c) => c.command === 'open_url').length === 3);
    assert.equal((await hostCalls(page, 'open_url'))[2].args.url, 'https://wa.me/201000000000');
  });
  await app.close();
});

test('mixed text: the note counts characters as the counter does, an emoji as two', async () => {
  const app = await openSuggestions();
  const { page } = app;
  const text = 'أ'.repeat(300) + '😀'.repeat(10);
  await page.fill('#suggestion-text', text);
  assert.equal(await page.textContent('#suggestion-limit'), tooLongText(excessOf(text)));
  await page.click('#btn-send-suggestion');
  await waitForToast(page, tooLongText(excessOf(text)));
  assert.deepEqual(await opened(page), []);
  await app.close();
});

test('without a host the contact button opens the contact link in a new window', async () => {
  const app = await openSuggestions();
  const { page } = app;
  await goTo(page, 'accessibility');
  await page.click('#btn-whatsapp');
  await page.waitForFunction(() => window.__opened.length === 1);
  assert.deepEqual(await opened(page), [`https://wa.me/${CONTACT_NUMBER}`]);
  await app.close();
});
