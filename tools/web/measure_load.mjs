// The first visit's loading figures, measured in Chromium on a fresh phone page (nothing cached):
//
// - on slow 4G (Chromium's network emulation: 1.6 Mbps down, 0.75 Mbps up, 150 ms round trip):
//   the time to the title's picture painted on the loading screen (the page's own title_<lang>.webp;
//   a page without one shows nothing of the title before the game's first frame, which then
//   counts), the time until the title is touchable (the game runs and has drawn a TITLE frame:
//   from then on taps reach it) and the bytes fetched by then, against 1.5 s, 3.0 s and 450 KB;
//   the time until every stage's files are in, for comparison; the time the title takes its first
//   tap (the page's data-kelpora "title": the title's buttons react from its 41st tick);
// - with --waterfall, every request before the title is touchable: when it was asked for, when
//   its first byte and its last came, its bytes, and how many requests waited on another's end
//   (the serial round trips);
// - the repeat visit of the same link with the service worker warm (--repeat, the default when
//   run alone): to the title's first frame and to its first tap, the bytes over the network, and
//   where the time went (the page's kw-* marks and the downloads' ends), against 1.0 s;
// - the time until the title is touchable with the CPU four times slower (Chromium's CPU
//   throttling) on loopback, against 4 s.
//
// measureLoad(browser, base) prints the lines and answers true when every figure is within its
// target. Run alone: node tools/web/measure_load.mjs [--site build/web] [--runs 2] [--waterfall]
// [--no-repeat]; exits 1 over a target, 77 without Chromium or playwright-core.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { PHONE, findChromium, option, root, serve } from './harness.mjs';

const PICTURE_TARGET_MS = 1500;
const TOUCHABLE_TARGET_MS = 3000;
const BYTES_TARGET = 450 * 1024;
const SLOW_CPU_TARGET_MS = 4000;
const REPEAT_TARGET_MS = 1000;
export const SLOW_4G = { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 };

// Watched on every animation frame: the title's picture shown, the title's first frame and its
// first tap (the page's data-kelpora "title"). Answers the three once it takes taps.
function titleWatch() {
  const k = window.kelpora;
  const shot = document.getElementById('shot'), loading = document.getElementById('loading');
  const w = window.__kwLoad || (window.__kwLoad = {});
  const now = performance.now();
  // shown: the page marks its loading screen "pictured" once the whole picture (a language's words
  // with their base) is in
  if (w.picture === undefined && shot && shot.complete && shot.naturalWidth > 0 &&
      loading && loading.classList.contains('pictured')) w.picture = now;
  if (!k) return false;
  if (k.problem()) return { problem: k.problem() };
  if (!k.started()) return false;
  const s = k.state();
  if (w.frame === undefined && s && s.mode_now === 'TITLE' && s.frames >= 1) w.frame = now;
  if (w.frame === undefined) return false;
  const said = document.documentElement.dataset.kelpora;
  if (said !== undefined && said !== 'title') return false;
  return { touchable: w.frame, taps: now, picture: w.picture === undefined ? null : w.picture };
}

// Where a page's time went until `until`: its kw-* marks and the downloads' ends.
function timeline(until) {
  const marks = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('kw') && m.startTime <= until)
    .map((m) => ({ name: m.name, at: m.startTime }));
  const res = performance.getEntriesByType('resource').filter((e) => e.responseEnd <= until);
  const nav = performance.getEntriesByType('navigation')[0];
  if (nav) marks.push({ name: 'index.html in', at: nav.responseEnd });
  const pick = (re) => res.filter((e) => re.test(new URL(e.name).pathname));
  for (const [name, re] of [['page.js in', /\/page(\.[0-9a-f]{10})?\.js$/], ['kelpora.js in', /\/kelpora(\.[0-9a-f]{10})?\.js$/],
                            ['files.json in', /\/files(\.[0-9a-f]{10})?\.json$/], ['kelpora.wasm in', /\/kelpora(\.[0-9a-f]{10})?\.wasm$/]]) {
    const e = pick(re)[0];
    if (e) marks.push({ name, at: e.responseEnd });
  }
  const files = pick(/\/(assets|baked)\//);
  if (files.length) marks.push({ name: `${files.length} game files in`, at: Math.max(...files.map((e) => e.responseEnd)) });
  return marks.sort((a, b) => a.at - b.at);
}

// One page of the site in context: the figures of its loading under the given emulation, and
// with `requests` every request up to the title taking taps.
async function visit(context, base, { network = null, cpu = 1, noCache = true, requests = false, lang = 'en' } = {}) {
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  if (noCache) await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  if (network) await cdp.send('Network.emulateNetworkConditions', network);
  if (cpu > 1) await cdp.send('Emulation.setCPUThrottlingRate', { rate: cpu });
  // every byte that came over the wire, by the time it finished
  const finished = [];
  const asked = new Map();
  cdp.on('Network.loadingFinished', (e) => {
    finished.push({ at: e.timestamp, bytes: e.encodedDataLength });
    const r = asked.get(e.requestId);
    if (r) { r.end = e.timestamp; r.bytes = e.encodedDataLength; }
  });
  let navStart = null;
  cdp.on('Network.requestWillBeSent', (e) => {
    if (navStart === null) navStart = e.timestamp;
    asked.set(e.requestId, { url: e.request.url, start: e.timestamp, first: null, end: null, bytes: 0,
                             worker: false });
  });
  cdp.on('Network.responseReceived', (e) => {
    const r = asked.get(e.requestId);
    if (r) { r.first = e.timestamp; r.worker = !!e.response.fromServiceWorker; }
  });
  await page.goto(base + '?lang=' + lang, { waitUntil: 'commit' });
  const r = await (await page.waitForFunction(titleWatch, null, { polling: 'raf', timeout: 180000 })).jsonValue();
  if (r.problem) throw new Error('the page says: ' + r.problem);
  // the network's clock starts at the page's own request, a few milliseconds after the
  // navigation the page's clock starts at: the bytes are counted a little generously
  const base0 = navStart === null ? 0 : navStart;
  const ms = (t) => (t - base0) * 1000;
  const touchBytes = finished.filter((f) => ms(f.at) <= r.touchable).reduce((n, f) => n + f.bytes, 0);
  const tapBytes = finished.filter((f) => ms(f.at) <= r.taps).reduce((n, f) => n + f.bytes, 0);
  const out = { page, picture: r.picture, touchable: r.touchable, taps: r.taps, bytes: touchBytes, tapBytes,
                timeline: await page.evaluate(timeline, r.taps) };
  // every file that was in before the title took its first tap, with its bytes over the wire
  out.beforeTaps = [...asked.values()].filter((q) => q.end !== null && ms(q.end) <= r.taps)
    .map((q) => ({ name: new URL(q.url).pathname.replace(/^.*\//, ''), end: ms(q.end), bytes: q.bytes }))
    .sort((a, b) => a.end - b.end);
  if (requests) {
    out.requests = [...asked.values()].filter((q) => q.end !== null && ms(q.end) <= r.touchable)
      .map((q) => ({ name: new URL(q.url).pathname.replace(/^.*\//, ''), start: ms(q.start), first: ms(q.first ?? q.end),
                     end: ms(q.end), bytes: q.bytes, worker: q.worker }))
      .sort((a, b) => a.start - b.start);
  }
  out.everythingIn = async () => (await page.waitForFunction(() => {
    const g = window.kelpora.groups ? window.kelpora.groups() : [];
    const stages = g.filter((x) => x.name.indexOf('font:') !== 0);
    return stages.every((x) => x.in) ? performance.now() : false;
  }, null, { polling: 500, timeout: 300000 })).jsonValue();
  out.totalBytes = () => finished.reduce((n, f) => n + f.bytes, 0);
  return out;
}

// A fresh page of the site (nothing cached): its figures, then every stage's files in.
export async function firstVisit(browser, base, options) {
  const context = await browser.newContext(PHONE);
  try {
    const v = await visit(context, base, options);
    v.everything = await v.everythingIn();
    v.all = v.totalBytes();
    return v;
  } finally {
    await context.close();
  }
}

// The same link twice in one browser context: the first visit leaves the service worker with
// the whole build in its cache; the second is measured.
async function repeatVisit(browser, base, network) {
  const context = await browser.newContext(PHONE);
  try {
    const first = await visit(context, base, { network, noCache: false });
    const build = await first.page.evaluate(() => window.kelpora.build);
    let warm = false;
    for (const end = Date.now() + 120000; !warm && Date.now() < end;) {
      warm = await first.page.evaluate(async (b) => {
        if (!navigator.serviceWorker || !navigator.serviceWorker.controller) return false;
        return (await caches.keys()).includes('kelpora-' + b);
      }, build);
      if (!warm) await new Promise((r) => setTimeout(r, 500));
    }
    await first.page.close();
    const again = await visit(context, base, { network, noCache: false, requests: true });
    again.warm = warm;
    await again.page.close();
    return again;
  } finally {
    await context.close();
  }
}

// Each request's ask, first byte and end in ms from the navigation, and how many were asked for
// only after another request before them had ended (a round trip in series).
function waterfall(requests, print) {
  for (const q of requests) {
    print(`    ${q.start.toFixed(0).padStart(6)} ${q.first.toFixed(0).padStart(6)} ${q.end.toFixed(0).padStart(6)} ms ` +
          `${(q.bytes / 1024).toFixed(1).padStart(7)} KB${q.worker ? ' (worker)' : ''}  ${q.name}`);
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

const line = (label, ms) => `${label} ${s(ms)}`;

export async function measureLoad(browser, base, { runs = 1, repeat = false, showRequests = false } = {}) {
  let ok = true;
  for (let i = 0; i < runs; ++i) {
    const v = await firstVisit(browser, base, { network: SLOW_4G, requests: showRequests });
    const picture = v.picture === null ? v.touchable : v.picture;
    console.log(`first visit on slow 4G (1.6 Mbps, 150 ms): the title's picture ${s(picture)}` +
                (v.picture === null ? ' (no picture of its own: the first frame)' : '') +
                `  [target < ${s(PICTURE_TARGET_MS)}], touchable ${s(v.touchable)}  [target < ${s(TOUCHABLE_TARGET_MS)}], ` +
                `${kb(v.bytes)} fetched by then  [target < ${kb(BYTES_TARGET)}]; its first tap taken at ${s(v.taps)}; ` +
                `every stage in after ${s(v.everything)}, ${kb(v.all)} in all`);
    console.log('  where the time went: ' + v.timeline.map((m) => line(m.name, m.at)).join(', '));
    if (v.requests) {
      console.log('  the requests before the title is touchable (asked, first byte, end):');
      waterfall(v.requests, (l) => console.log(l));
    }
    if (picture >= PICTURE_TARGET_MS || v.touchable >= TOUCHABLE_TARGET_MS || v.bytes >= BYTES_TARGET) ok = false;
  }
  if (repeat) {
    for (let i = 0; i < runs; ++i) {
      const v = await repeatVisit(browser, base, SLOW_4G);
      console.log(`repeat visit on slow 4G${v.warm ? ' (the service worker warm)' : ' (NO service worker cache)'}: ` +
                  `the title's first frame ${s(v.touchable)}  [target < ${s(REPEAT_TARGET_MS)}], its first tap ${s(v.taps)}, ` +
                  `${kb(v.bytes)} over the network`);
      console.log('  where the time went: ' + v.timeline.map((m) => line(m.name, m.at)).join(', '));
      if (showRequests) waterfall(v.requests, (l) => console.log(l));
      if (v.touchable >= REPEAT_TARGET_MS) ok = false;
    }
  }
  for (let i = 0; i < runs; ++i) {
    const v = await firstVisit(browser, base, { cpu: 4 });
    console.log(`first visit with the CPU 4x slower, loopback: touchable ${s(v.touchable)}  [target < ${s(SLOW_CPU_TARGET_MS)}], ` +
                `its first tap taken at ${s(v.taps)}`);
    console.log('  where the time went: ' + v.timeline.map((m) => line(m.name, m.at)).join(', '));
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
  const repeat = !process.argv.includes('--no-repeat');
  const showRequests = process.argv.includes('--waterfall');
  const skip = (reason) => {
    console.log('measure_load.mjs: not measured: ' + reason);
    process.exit(77);
  };
  if (!fs.existsSync(path.join(site, 'index.html'))) skip(`no web build in ${site}`);
  const { chromium, executablePath } = await findChromium(skip);
  const server = await serve(site);
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath, headless: true, args });
  let ok = false;
  try {
    ok = await measureLoad(browser, server.base, { runs, repeat, showRequests });
  } finally {
    await browser.close();
    await server.stop();
  }
  if (!ok) console.log('measure_load.mjs: over target');
  process.exit(ok ? 0 : 1);
}
