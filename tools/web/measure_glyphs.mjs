// The glyph pages on a first visit, language by language, in headless Chromium at the phone's
// size: the bytes of glyph pages that came over the network before the title took taps, and the
// milliseconds the page's thread spent putting them on the GPU (the game's `glyph_ms`: decoding
// a PNG in wasm and uploading it, or uploading the picture the browser decoded off the thread).
//
//   node tools/web/measure_glyphs.mjs --dist build/web-dist [--against OTHER-DIST] [--rounds 2]
//        [--shots DIR]
//
// With --against the two published folders are measured in turn, round after round (the machine
// is shared: compare within one run). With --shots, each folder's title in ja, zh-Hant, zh-Hans
// and ko and the Japanese how-to pages are drawn on a clock of the script's own (every animation
// frame exactly 1/60 s later, the same number of frames for each), saved as PNGs in DIR, and
// each pair is compared pixel by pixel.
//
// As a module of measure.mjs it prints the first of these for the published folder.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { PHONE, findChromium, option, root, serve } from './harness.mjs';

const LANGS = ['en', 'ja', 'zh-Hant', 'zh-Hans', 'ko'];
const GLYPH_PAGE = /\/baked\/fonts\/[^/]+_\d+(\.[0-9a-f]{10})?\.(png|webp)$/;

// One fresh page of the folder at base in `lang`: { bytes, pages, ms, bitmaps } once the title
// takes taps.
async function firstVisit(browser, base, lang, phone) {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  let bytes = 0, titled = false;
  const pending = [];
  page.on('requestfinished', (r) => {
    if (titled || !GLYPH_PAGE.test(new URL(r.url()).pathname)) return;
    pending.push(r.sizes().then((s) => { bytes += s.responseBodySize; }, () => {}));
  });
  try {
    await page.goto(base + '?lang=' + lang);
    await page.waitForFunction(() => document.documentElement.dataset.kelpora === 'title', null,
                               { timeout: 120000, polling: 50 });
    titled = true;
    await Promise.all(pending);
    const s = await page.evaluate(() => window.kelpora.state());
    return { bytes, pages: s.glyph_pages, ms: s.glyph_ms, bitmaps: s.glyph_bitmaps };
  } finally {
    await context.close();
  }
}

function line(lang, r) {
  const bitmaps = typeof r.bitmaps === 'number' ? `, ${r.bitmaps} decoded by the browser` : '';
  const ms = typeof r.ms === 'number' ? `${r.ms.toFixed(1)} ms on the page's thread` : 'no glyph_ms in this build';
  return `${lang.padEnd(8)} ${(r.bytes / 1024).toFixed(1).padStart(6)} KB of glyph pages before the title, ` +
         `${r.pages} pages, ${ms}${bitmaps}`;
}

export async function measure({ browser, distBase, PHONE: phone, print }) {
  print('glyph pages, first visit of the published folder (loopback):');
  for (const lang of LANGS) print('  ' + line(lang, await firstVisit(browser, distBase, lang, phone)));
}

// ---- the pictures on the script's clock ----

// Every animation frame 1/60 s after the one before, frames only when the script steps them: the
// same frames, so the same ticks, on every page.
function clock() {
  let now = 0;
  const queue = [];
  performance.now = () => now;
  window.requestAnimationFrame = (cb) => queue.push(cb);
  window.cancelAnimationFrame = () => {};
  window.kwStep = (n) => {
    for (let i = 0; i < n; ++i) {
      now += 1000 / 60;
      for (const cb of queue.splice(0)) cb(now);
    }
    return window.kelpora && window.kelpora.ticks ? window.kelpora.ticks() : 0;
  };
}

const SHOTS = [
  { name: 'title_ja', lang: 'ja', frames: 150 },
  { name: 'title_zh-Hant', lang: 'zh-Hant', frames: 150 },
  { name: 'title_zh-Hans', lang: 'zh-Hans', frames: 150 },
  { name: 'title_ko', lang: 'ko', frames: 150 },
  // the how-to button (under the stage's name), then its first page
  { name: 'howto_ja', lang: 'ja', frames: 90, tap: [195, 697], after: 120 },
];

async function picture(browser, base, c, phone) {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  await page.addInitScript(clock);
  try {
    await page.goto(base + `?lang=${c.lang}&seed=3`);
    // every file in (the other scripts' glyphs are never asked for) before the first frame
    await page.waitForFunction(() => window.kelpora && window.kelpora.started() &&
                               window.kelpora.groups().every((g) => g.in), null, { timeout: 120000, polling: 100 });
    for (let left = c.frames; left > 0; left -= 10) await page.evaluate((n) => window.kwStep(n), Math.min(10, left));
    if (c.tap) {
      await page.touchscreen.tap(c.tap[0], c.tap[1]);
      for (let left = c.after; left > 0; left -= 10) await page.evaluate((n) => window.kwStep(n), Math.min(10, left));
    }
    const ticks = await page.evaluate(() => window.kelpora.ticks());
    return { png: await page.screenshot(), ticks };
  } finally {
    await context.close();
  }
}

// Pixels of two PNGs that differ, decoded by the browser: { same, differ, box, worst }.
async function compare(browser, a, b) {
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    return await page.evaluate(async ([x, y]) => {
      async function pixels(b64) {
        const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
        const bm = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const c = new OffscreenCanvas(bm.width, bm.height);
        const g = c.getContext('2d');
        g.drawImage(bm, 0, 0);
        return { w: bm.width, h: bm.height, d: g.getImageData(0, 0, bm.width, bm.height).data };
      }
      const p = await pixels(x), q = await pixels(y);
      if (p.w !== q.w || p.h !== q.h) return { sizes: [[p.w, p.h], [q.w, q.h]] };
      let differ = 0, worst = 0, box = null;
      for (let i = 0; i < p.d.length; i += 4) {
        let m = 0;
        for (let k = 0; k < 3; ++k) m = Math.max(m, Math.abs(p.d[i + k] - q.d[i + k]));
        if (!m) continue;
        ++differ;
        worst = Math.max(worst, m);
        const px = (i / 4) % p.w, py = Math.floor(i / 4 / p.w);
        box = box ? [Math.min(box[0], px), Math.min(box[1], py), Math.max(box[2], px), Math.max(box[3], py)]
                  : [px, py, px, py];
      }
      return { pixels: p.w * p.h, differ, worst, box };
    }, [a.toString('base64'), b.toString('base64')]);
  } finally {
    await context.close();
  }
}

async function alone() {
  const skip = (why) => {
    console.log(`measure_glyphs.mjs: skipped: ${why}`);
    process.exit(77);
  };
  const dist = path.resolve(option('--dist', path.join(root, 'build', 'web-dist')));
  const against = option('--against', null);
  const rounds = Math.max(0, Number(option('--rounds', '2')));
  const shots = option('--shots', null);
  const { chromium, executablePath } = await findChromium(skip);
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-quic'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath, headless: true, args });
  const sites = [{ name: path.basename(dist), dir: dist }];
  if (against) sites.unshift({ name: path.basename(path.resolve(against)), dir: path.resolve(against) });
  if (sites.length === 2 && sites[0].name === sites[1].name) sites.forEach((s, i) => { s.name += '-' + 'ab'[i]; });
  try {
    for (const s of sites) s.server = await serve(s.dir);
    for (let r = 1; r <= rounds; ++r) {
      for (const lang of LANGS) {
        for (const s of sites) console.log(`round ${r} ${s.name.padEnd(14)} ${line(lang, await firstVisit(browser, s.server.base, lang, PHONE))}`);
      }
    }
    if (shots) {
      fs.mkdirSync(shots, { recursive: true });
      for (const c of SHOTS) {
        const got = [];
        for (const s of sites) {
          const p = await picture(browser, s.server.base, c, PHONE);
          const file = path.join(shots, `${c.name}-${s.name}.png`);
          fs.writeFileSync(file, p.png);
          got.push(p);
          console.log(`${c.name}: ${s.name}: tick ${p.ticks}, ${file}`);
        }
        if (got.length === 2) {
          const same = got[0].png.equals(got[1].png);
          const d = same ? null : await compare(browser, got[0].png, got[1].png);
          console.log(`${c.name}: ${same ? 'the same PNG bytes' : JSON.stringify(d)}` +
                      (got[0].ticks !== got[1].ticks ? ` (ticks ${got[0].ticks} and ${got[1].ticks})` : ''));
        }
      }
    }
  } finally {
    await browser.close();
    for (const s of sites) if (s.server) await s.server.stop();
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) await alone();
