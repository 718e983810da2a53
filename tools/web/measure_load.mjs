// The first visit's loading figures, measured in Chromium on a fresh phone page (nothing cached):
//
// - on slow 4G (Chromium's network emulation: 1.6 Mbps down, 0.75 Mbps up, 150 ms round trip):
//   the time to the title's picture painted on the loading screen (the page's own title_<lang>.webp;
//   a page without one shows nothing of the title before the game's first frame, which then
//   counts), the time until the title is touchable (the game runs and has drawn a TITLE frame:
//   from then on taps reach it) and the bytes fetched by then, against 1.5 s, 3.0 s and 450 KB;
//   the time until every stage's files are in, for comparison;
// - the time until the title is touchable with the CPU four times slower (Chromium's CPU
//   throttling) on loopback, against 4 s.
//
// measureLoad(browser, base) prints the lines and answers true when every figure is within its
// target. Run alone: node tools/web/measure_load.mjs [--site build/web] [--runs 2]; exits 1 over a
// target, 77 without Chromium or playwright-core.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { PHONE, findChromium, option, root, serve } from './harness.mjs';

const PICTURE_TARGET_MS = 1500;
const TOUCHABLE_TARGET_MS = 3000;
const BYTES_TARGET = 450 * 1024;
const SLOW_CPU_TARGET_MS = 4000;
export const SLOW_4G = { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 };

// One fresh page of the site: the figures of its loading under the given emulation.
async function visit(browser, base, { network = null, cpu = 1 } = {}) {
  const context = await browser.newContext(PHONE);
  try {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    if (network) await cdp.send('Network.emulateNetworkConditions', network);
    if (cpu > 1) await cdp.send('Emulation.setCPUThrottlingRate', { rate: cpu });
    // every byte that came over the wire, by the time it finished
    const finished = [];
    cdp.on('Network.loadingFinished', (e) => finished.push({ at: e.timestamp, bytes: e.encodedDataLength }));
    let navStart = null;
    cdp.on('Network.requestWillBeSent', (e) => { if (navStart === null) navStart = e.timestamp; });
    await page.goto(base + '?lang=en', { waitUntil: 'commit' });
    const r = await (await page.waitForFunction(() => {
      const k = window.kelpora;
      const shot = document.getElementById('shot');
      const w = window.__kwLoad || (window.__kwLoad = {});
      if (w.picture === undefined && shot && shot.complete && shot.naturalWidth > 0) w.picture = performance.now();
      if (!k) return false;
      if (k.problem()) return { problem: k.problem() };
      if (!k.started()) return false;
      const s = k.state();
      if (!s || s.mode_now !== 'TITLE' || s.frames < 1) return false;
      return { touchable: performance.now(), picture: w.picture === undefined ? null : w.picture };
    }, null, { polling: 'raf', timeout: 180000 })).jsonValue();
    if (r.problem) throw new Error('the page says: ' + r.problem);
    // the network's clock starts at the page's own request, a few milliseconds after the
    // navigation the page's clock starts at: the bytes are counted a little generously
    const base0 = navStart === null ? 0 : navStart;
    const touchBytes = finished.filter((f) => (f.at - base0) * 1000 <= r.touchable).reduce((n, f) => n + f.bytes, 0);
    // then every stage's files, in the background
    const all = await (await page.waitForFunction(() => {
      const g = window.kelpora.groups ? window.kelpora.groups() : [];
      const stages = g.filter((x) => x.name.indexOf('font:') !== 0);
      return stages.every((x) => x.in) ? performance.now() : false;
    }, null, { polling: 500, timeout: 300000 })).jsonValue();
    return { picture: r.picture, touchable: r.touchable, bytes: touchBytes, everything: all,
             totalBytes: finished.reduce((n, f) => n + f.bytes, 0) };
  } finally {
    await context.close();
  }
}

// The atlas pages decoded two ways, each on a fresh page once every stage is in: by the game (stb in
// wasm, then texImage2D from its memory, all on the page's thread: the address's wasm-decode makes
// it take every page) and by the browser for the pages that come after the title
// (createImageBitmap, whose decoding runs off the page's thread, then texImage2D of the bitmap:
// only that call is the page's thread's). Both from the hook's counters.
async function decoding(browser, base, query) {
  const context = await browser.newContext(PHONE);
  try {
    const page = await context.newPage();
    await page.goto(base + query);
    await page.waitForFunction(() => window.kelpora && window.kelpora.started(), null, { timeout: 120000 });
    if (!(await page.evaluate(() => !!window.kelpora.groups))) return null;  // a build that loads everything first
    await page.waitForFunction(() => {
      const k = window.kelpora;
      const g = k && k.groups ? k.groups() : [];
      return k && k.started() && g.length > 0 && k.state().files_waiting === 0;
    }, null, { polling: 200, timeout: 120000 });
    await page.waitForTimeout(500);
    return await page.evaluate(() => {
      const s = window.kelpora.state();
      return { stbPages: s.pages_uploaded, stbMs: s.pages_ms, bitmaps: s.bitmaps_adopted, bitmapMs: s.bitmap_ms };
    });
  } finally {
    await context.close();
  }
}

const s = (ms) => (ms / 1000).toFixed(2) + ' s';
const kb = (b) => (b / 1024).toFixed(0) + ' KB';

export async function measureLoad(browser, base, { runs = 1 } = {}) {
  let ok = true;
  for (let i = 0; i < runs; ++i) {
    const v = await visit(browser, base, { network: SLOW_4G });
    const picture = v.picture === null ? v.touchable : v.picture;
    console.log(`first visit on slow 4G (1.6 Mbps, 150 ms): the title's picture ${s(picture)}` +
                (v.picture === null ? ' (no picture of its own: the first frame)' : '') +
                `  [target < ${s(PICTURE_TARGET_MS)}], touchable ${s(v.touchable)}  [target < ${s(TOUCHABLE_TARGET_MS)}], ` +
                `${kb(v.bytes)} fetched by then  [target < ${kb(BYTES_TARGET)}]; every stage in after ${s(v.everything)}, ` +
                `${kb(v.totalBytes)} in all`);
    if (picture >= PICTURE_TARGET_MS || v.touchable >= TOUCHABLE_TARGET_MS || v.bytes >= BYTES_TARGET) ok = false;
  }
  for (let i = 0; i < runs; ++i) {
    const v = await visit(browser, base, { cpu: 4 });
    console.log(`first visit with the CPU 4x slower, loopback: touchable ${s(v.touchable)}  [target < ${s(SLOW_CPU_TARGET_MS)}]`);
    if (v.touchable >= SLOW_CPU_TARGET_MS) ok = false;
  }
  const w = await decoding(browser, base, '?lang=en&wasm-decode');
  const b = w && await decoding(browser, base, '?lang=en');
  if (!b) {
    console.log('atlas pages: this build decodes them all in wasm before the start (no figures)');
    return ok;
  }
  const per = (ms, n) => (n ? ms / n : 0).toFixed(1);
  console.log(`atlas pages on the page's thread: all decoded by the game (stb): ${w.stbMs.toFixed(0)} ms for ` +
              `${w.stbPages} pages (${per(w.stbMs, w.stbPages)} ms each); as built: the title's ${b.stbPages} by the ` +
              `game ${b.stbMs.toFixed(0)} ms, the other ${b.bitmaps} decoded by the browser (createImageBitmap), ` +
              `their upload ${b.bitmapMs.toFixed(0)} ms (${per(b.bitmapMs, b.bitmaps)} ms each)`);
  return ok;
}

// ---- run alone ----
if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const site = path.resolve(option('--site', path.join(root, 'build', 'web')));
  const runs = Math.max(1, Number(option('--runs', '1')));
  const skip = (reason) => {
    console.log('measure_load.mjs: not measured: ' + reason);
    process.exit(77);
  };
  if (!fs.existsSync(path.join(site, 'files.json'))) skip(`no web build in ${site}`);
  const { chromium, executablePath } = await findChromium(skip);
  const server = await serve(site);
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath, headless: true, args });
  let ok = false;
  try {
    ok = await measureLoad(browser, server.base, { runs });
  } finally {
    await browser.close();
    await server.stop();
  }
  if (!ok) console.log('measure_load.mjs: over target');
  process.exit(ok ? 0 : 1);
}
