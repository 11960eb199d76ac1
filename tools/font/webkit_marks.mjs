// Screenshots of Arabic marks (shadda, tanween, damma...) as the real
// program's WebKitGTK draws them with the page's font, to look at after
// rebuilding src/fonts/Cairo-Variable.ttf. Uses the e2e test build and its
// harness (Xvfb, WebKitWebDriver):
//
//   node tools/font/webkit_marks.mjs OUT_DIR [LABEL=FONT_FILE ...]
//   (LUMID_E2E_BINARY=build/lumid-e2e by default, as for the e2e tests)
//
// Writes OUT_DIR/marks-sample.png: the words at several sizes and weights in
// the page's "Cairo" and in each extra font file (loaded from its bytes, so
// nothing is added to the program's assets), and OUT_DIR/marks-page.png: the
// program's own accessibility view, whose intro line has "تُحفظ".
// WebKitGTK drops the vertical GPOS offsets of marks, so missing marks at
// text sizes show a font that still relies on them (see mark_heights.py).
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startApp, sleep, run, waitFor } from '../../tests/e2e/harness.mjs';

const WORDS = 'أدّخر أهلاً جزءاً تُحفظ يُفعَّل مُعلَّمة';
const SIZES = [14, 16, 18, 24];

// The X capture can show the window before WebKit has painted (the bare
// window is light grey): nudge a repaint and capture until the given pixel
// has the expected colour.
const UNPAINTED = /246,245,244/;

async function capture(app, path, check) {
  for (let attempt = 0; attempt < 10; attempt++) {
    await app.exec(`document.documentElement.style.outline = '${attempt % 2}px solid transparent';`);
    await sleep(1000);
    await app.screenShot(path);
    const { stdout } = await run('convert', [path, '-format', '%[pixel:p{5,5}] %k', 'info:']);
    const [pixel, colours] = stdout.split(' ');
    if (check(pixel, Number(colours))) break;
  }
  const id = await app.windowId();
  const { stdout } = await run('xwininfo', ['-display', app.display, '-id', id]);
  const size = (name) => Number(stdout.match(new RegExp(`${name}:\\s+(\\d+)`))[1]);
  await run('convert', [path, '-crop', `${size('Width')}x${size('Height')}+0+0`, '+repage', path]);
}

async function main() {
  const [outDir, ...specs] = process.argv.slice(2);
  if (!outDir) throw new Error('usage: node tools/font/webkit_marks.mjs OUT_DIR [LABEL=FONT_FILE ...]');
  await mkdir(outDir, { recursive: true });
  const extra = [];
  for (const spec of specs) {
    const [label, file] = spec.split('=');
    extra.push({ label, base64: (await readFile(file)).toString('base64') });
  }

  const app = await startApp();
  try {
    // Once the start-up has shown its first view, switch to the one with marks.
    await waitFor('the first view', () => app.exec("return !!document.querySelector('.view.active');"));
    await app.exec("showView('accessibility');");
    await waitFor('the view to fade in', () => app.exec(
      "return getComputedStyle(document.querySelector('.view.active')).opacity === '1';"));
    // The view's text brings many shades; the bare frame has few.
    await capture(app, join(outDir, 'marks-page.png'),
      (pixel, colours) => !UNPAINTED.test(pixel) && colours > 1000);

    await app.exec(`
      const [words, sizes, extra] = args;
      const families = [['page Cairo', 'Cairo']];
      for (const [i, font] of extra.entries()) {
        const bytes = Uint8Array.from(atob(font.base64), (c) => c.charCodeAt(0));
        const face = new FontFace('Sample' + i, bytes.buffer, { weight: '200 1000' });
        await face.load();
        document.fonts.add(face);
        families.push([font.label, 'Sample' + i]);
      }
      const rows = [];
      for (const [label, family] of families) {
        for (const size of sizes) {
          for (const weight of [400, 700]) {
            const row = document.createElement('div');
            row.style.cssText = 'display:flex;gap:12px;align-items:center;border-bottom:1px solid #ddd;padding:0 8px';
            const name = document.createElement('span');
            name.style.cssText = 'font:11px monospace;width:190px;direction:ltr';
            name.textContent = label + ' ' + size + 'px ' + weight;
            const text = document.createElement('span');
            text.dir = 'rtl';
            text.style.cssText = "font-family:'" + family + "';font-size:" + size + 'px;font-weight:' + weight + ';line-height:1.6';
            text.textContent = words;
            row.append(name, text);
            rows.push(row);
          }
        }
      }
      const sheet = document.createElement('div');
      sheet.style.cssText = 'background:#fff;color:#000;padding:4px';
      sheet.append(...rows);
      document.body.replaceChildren(sheet);
      await document.fonts.ready;`, [WORDS, SIZES, extra]);
    await capture(app, join(outDir, 'marks-sample.png'), (pixel) => /255,255,255|white|gray\(255\)/.test(pixel));
  } finally {
    await app.quit();
  }
  console.log(`wrote ${join(outDir, 'marks-sample.png')} and ${join(outDir, 'marks-page.png')}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
