// The browser test's cases of the title's still picture on the loading screen: the base picture
// with the player's language's words laid over it shows exactly that language's title (against the
// language's picture whole, drawn by the same page), on a tall and a wide phone; words that do not
// come, or come damaged, leave the base alone and the game still starts.
// Registered by browser_test.mjs, whose browser, server and helpers they use.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

// How far the stacked picture may stray from the language's own, as the largest mean difference of
// a block of BLOCK x BLOCK CSS pixels (0-255, over red, green and blue): the two are coded lossily
// each on its own, and that noise stays far below a word of another language.
const BLOCK = 6;
const NOISE = 12;
const WORDS = 40;  // what a missing word makes at least (checked, so that NOISE means something)
const LANGS = ['ja', 'en', 'fr', 'ko', 'zh-Hans', 'zh-Hant'];
const PHONES = [
  { what: 'a tall phone', viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 },
  { what: 'a wide phone', viewport: { width: 600, height: 800 }, deviceScaleFactor: 2 },
];

// The largest block difference of two screenshots of the same size (PNG bytes), decoded by the
// browser in a page of its own.
async function blockDifference(browser, a, b) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async ([pa, pb, n]) => {
      const pixels = async (b64) => {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const c = new OffscreenCanvas(bitmap.width, bitmap.height);
        const g = c.getContext('2d');
        g.drawImage(bitmap, 0, 0);
        return g.getImageData(0, 0, bitmap.width, bitmap.height);
      };
      const [x, y] = [await pixels(pa), await pixels(pb)];
      if (x.width !== y.width || x.height !== y.height) return { size: [x.width, x.height, y.width, y.height] };
      let worst = 0, at = null;
      for (let by = 0; by + n <= x.height; by += n) {
        for (let bx = 0; bx + n <= x.width; bx += n) {
          let sum = 0;
          for (let yy = by; yy < by + n; ++yy) {
            for (let xx = bx; xx < bx + n; ++xx) {
              const i = 4 * (yy * x.width + xx);
              sum += Math.abs(x.data[i] - y.data[i]) + Math.abs(x.data[i + 1] - y.data[i + 1]) +
                Math.abs(x.data[i + 2] - y.data[i + 2]);
            }
          }
          const mean = sum / (3 * n * n);
          if (mean > worst) [worst, at] = [mean, [bx, by]];
        }
      }
      return { worst, at };
    }, [a.toString('base64'), b.toString('base64'), BLOCK]);
  } finally {
    await page.close();
  }
}

// t: { phone(url, extra), until(page, fn, arg, what, timeout), base(), browser(), baked (the
// browser's bake: its title/ folder), outDir }
export function titlePictureCases(t) {
  const folder = path.join(t.baked, 'title');
  const described = path.join(folder, 'pictures.json');
  const record = fs.existsSync(described) ? JSON.parse(fs.readFileSync(described, 'utf8')) : null;
  const skip = record ? false : `no ${described} (the browser's bake draws the title's pictures)`;
  const words = (lang) => new RegExp(`/title_${lang}\\.webp(\\?|$)`);
  const baseAddress = () => new RegExp(`/${(record.base || '').replace('.', '\\.')}(\\?|$)`);

  // The loading screen's picture alone, the game's script held back so that it stays: the page's
  // own words over it (the bar, the status) hidden. routes: [address, reply] pairs.
  async function still(phoneShape, lang, routes, name) {
    const { context, page } = await t.phone(null, { viewport: phoneShape.viewport,
                                                     deviceScaleFactor: phoneShape.deviceScaleFactor });
    try {
      await page.route(/\/kelpora(\.[0-9a-f]{10})?\.js(\?|$)/, () => { /* never answered */ });
      for (const [address, reply] of routes) await page.route(address, (route) => route.fulfill(reply));
      await page.goto(t.base() + `?lang=${lang}`, { waitUntil: 'domcontentloaded' });
      await t.until(page, () => {
        const l = document.getElementById('loading'), s = document.getElementById('shot');
        return l.classList.contains('pictured') && s.complete;
      }, null, `the title's picture in ${lang}`, 20000);
      await page.addStyleTag({ content: '#bar, #status, #logo, #problem { visibility: hidden !important; }' });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const shown = await page.evaluate(() => ({ words: !document.getElementById('words').hidden }));
      const png = await page.screenshot({ scale: 'css' });
      if (name) fs.writeFileSync(path.join(t.outDir, name), png);
      return { png, ...shown };
    } finally {
      await context.close();
    }
  }
  const own = (lang) => ({ status: 200, contentType: 'image/webp',
                           body: fs.readFileSync(path.join(folder, 'full', `title_${lang}.webp`)) });
  const none = { status: 404, body: 'none' };

  for (const shape of PHONES) {
    test(`the title's picture on ${shape.what} shows the player's language's words and no other's`,
         { skip }, async () => {
      for (const lang of LANGS) {
        const tag = `${shape.viewport.width}x${shape.viewport.height}`;
        const stacked = await still(shape, lang, [], `title_picture_${lang}_${tag}.png`);
        const hasWords = record.base !== `title_${lang}.webp`;
        assert.equal(stacked.words, hasWords, `${lang}: the words laid over the base`);
        // the same page showing the language's picture whole in the base's place, no words over it
        const whole = await still(shape, lang, hasWords ? [[baseAddress(), own(lang)], [words(lang), none]]
                                                         : [[baseAddress(), own(lang)]],
                                  `title_picture_${lang}_${tag}_whole.png`);
        const d = await blockDifference(t.browser(), stacked.png, whole.png);
        assert.ok(!d.size, `${lang}: screenshots of one size (${d.size})`);
        assert.ok(d.worst <= NOISE, `${lang} on ${shape.what}: the stacked picture strays ${d.worst.toFixed(1)} ` +
                  `from the language's own at ${d.at} (noise: ${NOISE})`);
        console.log(`title picture ${lang} ${tag}: stacked against whole ${d.worst.toFixed(1)} at ${d.at}`);
        if (!hasWords) continue;
        // without the words the base alone shows, and that is told from the language's picture
        const alone = await still(shape, lang, [[words(lang), none]]);
        assert.equal(alone.words, false);
        const far = await blockDifference(t.browser(), alone.png, whole.png);
        console.log(`title picture ${lang} ${tag}: the base alone against whole ${far.worst.toFixed(1)} at ${far.at}`);
        assert.ok(far.worst >= WORDS, `${lang}: the base alone differs from the language's picture by only ` +
                  `${far.worst.toFixed(1)}`);
        // another language's words in their place are told from the language's own
        const other = LANGS[(LANGS.indexOf(lang) + 1) % LANGS.length];
        if (record.base === `title_${other}.webp`) continue;
        const wrong = await still(shape, lang, [[words(lang), { status: 200, contentType: 'image/webp',
                                                                body: fs.readFileSync(path.join(folder, `title_${other}.webp`)) }]]);
        const off = await blockDifference(t.browser(), wrong.png, whole.png);
        console.log(`title picture ${lang} ${tag}: ${other}'s words against whole ${off.worst.toFixed(1)} at ${off.at}`);
        assert.ok(wrong.words && off.worst >= WORDS, `${lang}: ${other}'s words differ from the language's picture ` +
                  `by only ${off.worst.toFixed(1)}`);
      }
    });
  }

  // Words that cannot be shown leave the base alone under the bar, and the game starts.
  const BROKEN = [
    { what: 'missing', reply: none },
    { what: 'a web page in their place', reply: { status: 200, contentType: 'text/html', body: '<html>moved</html>' } },
    { what: 'cut in half', reply: () => {
      const b = fs.readFileSync(path.join(folder, 'title_fr.webp'));
      return { status: 200, contentType: 'image/webp', body: b.subarray(0, b.length >> 1) };
    } },
    { what: 'a picture of another size', reply: () => ({ status: 200, contentType: 'image/png',
                                                         body: fs.readFileSync(path.join(t.site, 'icon-192.png')) }) },
  ];
  // French: its words lie over the base unless the base is French
  for (const c of BROKEN) {
    test(`the French words ${c.what}: the base alone shows, then the game`,
         { skip: skip || (record.words === 'fr' && 'the base is the French picture') }, async () => {
      const { context, page } = await t.phone(null);
      try {
        let release;
        const held = new Promise((r) => { release = r; });
        await page.route(/\/kelpora(\.[0-9a-f]{10})?\.js(\?|$)/, async (route) => { await held; await route.continue(); });
        const reply = typeof c.reply === 'function' ? c.reply() : c.reply;
        await page.route(words('fr'), (route) => route.fulfill(reply));
        await page.goto(t.base() + '?lang=fr', { waitUntil: 'domcontentloaded' });
        const seen = await t.until(page, () => {
          const l = document.getElementById('loading'), w = document.getElementById('words');
          return l.classList.contains('pictured') && { words: !w.hidden, problem: window.kelpora && window.kelpora.problem() };
        }, null, 'the base picture', 20000);
        assert.deepEqual(seen, { words: false, problem: null });
        release();
        await t.until(page, () => document.documentElement.dataset.kelpora === 'title', null, 'the title taking taps');
        assert.equal(await page.evaluate(() => window.kelpora.problem()), null);
      } finally {
        await context.close();
      }
    });
  }
}
