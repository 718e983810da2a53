// The browser's start-up and memory figures, measured in Debian's Chromium (headless, SwiftShader
// for WebGL, as the browser test runs it) on the site served by serve.py from 127.0.0.1.
//
//   node tools/web/measure.mjs [--site build/web] [--dist build/web-dist] [--runs 3] [--play-seconds 30]
//                              [--crowd-seconds 20]
//
// - on a phone's network (Chromium's emulation: 1.6 Mbps down, 0.75 Mbps up, 150 ms round trip),
//   the published folder (--dist; the site itself where there is none) served as it is, compressed:
//   a first visit with nothing cached, from navigation to the title's picture painted and to the
//   title taking taps, and the bytes that came over the network before it took them; then a
//   repeat visit of the same link with the service worker warm, to the title taking taps;
// - start-up: a fresh phone-sized page (390 x 844 at 3 device pixels, nothing cached) from
//   navigation to the first frame drawn in TITLE mode, read from performance.now() of the page,
//   whose origin is the navigation; each run and the median;
// - memory: the wasm heap (linear memory: it only grows, so its size is its peak) and the page's
//   JavaScript heap (performance.memory) at the title, and after --play-seconds of a run on the
//   night stage with a finger tapping every half second (jumps, splashes, effects);
// - the run's frames on the page's thread during that run: building the batches and making the
//   WebGL calls (the GPU process draws them), the mean of each and the heaviest frame; and the
//   same for a run at the heaviest load (?crowd: every wave, creature and effect slot filled
//   before each tick, the autopilot riding, until the run's result), against the frame target of
//   1 ms.
//
// Then the figures of every measure_*.mjs beside this file (each exports
// `async function measure({ browser, base, distBase, PHONE, print, over })`: the site's address,
// the published folder's, the phone, print(line) and over(why) for a figure over its target).
//
// Prints the figures against the targets (first visit: title picture 1.5 s, title touchable 3 s;
// repeat visit 1 s; start-up under 3 s, wasm heap under 128 MB, a frame's mean under 1 ms) and
// exits 1 when one is over; 77 when Chromium or playwright-core is missing.
import fs from 'node:fs';
import path from 'node:path';

import { PHONE, findChromium, option, root, serve } from './harness.mjs';
import './measure_cpu.mjs';  // the page at 4x and 6x slower CPU, printed first
import { measureLoad } from './measure_load.mjs';

const STARTUP_TARGET_MS = 3000;
// a phone's network: Chromium's slow 4G
const NETWORK = { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 };
const PICTURE_TARGET_MS = 1500;
const TOUCHABLE_TARGET_MS = 3000;
const REPEAT_TARGET_MS = 1000;
const BYTES_AIM = 450 * 1024;
const HEAP_TARGET_MB = 128;
const FRAME_TARGET_MS = 1;

const site = path.resolve(option('--site', path.join(root, 'build', 'web')));
const dist = path.resolve(option('--dist', site + '-dist'));
const runs = Math.max(1, Number(option('--runs', '3')));
const playSeconds = Math.max(1, Number(option('--play-seconds', '30')));
const crowdSeconds = Math.max(1, Number(option('--crowd-seconds', '20')));

function skip(reason) {
  console.log('measure.mjs: not measured: ' + reason);
  process.exit(77);
}

if (!fs.existsSync(path.join(site, 'files.json'))) skip(`no web build in ${site}`);
const { chromium, executablePath: chromiumPath } = await findChromium(skip);

const mb = (b) => (b / 1048576).toFixed(1);

async function memory(page) {
  return page.evaluate(() => {
    const s = window.kelpora.state();
    const m = performance.memory || {};
    return { wasm: s.memory_bytes, js: m.usedJSHeapSize || 0, jsTotal: m.totalJSHeapSize || 0,
             ticks: s.ticks, mode: s.mode_now, pstatus: s.pstatus, frames: s.run_frames, draws: s.draw_calls };
  });
}

const server = await serve(site);
const published = fs.existsSync(path.join(dist, 'index.html'));
const distServer = published ? await serve(dist) : server;
const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
              '--enable-precise-memory-info'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
let over = false;

// The title takes taps: the page says so (data-kelpora="title"), or, from a page that does not
// say it yet, the game has started and drawn a frame in TITLE mode. The title's picture is painted:
// the page's performance mark "kelpora-title-picture" where it draws one of its own, else that
// same first frame of the game's title. Polled on every animation frame.
function titleWatch() {
  const k = window.kelpora;
  const now = performance.now();
  const w = window.__watch || (window.__watch = {});
  const mark = performance.getEntriesByName('kelpora-title-picture')[0];
  if (mark && w.picture === undefined) w.picture = mark.startTime;
  if (k && k.problem && k.problem()) return { problem: k.problem() };
  const said = document.documentElement.dataset.kelpora;
  let touchable = said === 'title';
  if (said === undefined && k && k.started()) {
    const s = k.state();
    touchable = s && s.mode_now === 'TITLE' && s.frames >= 1;
  }
  if (!touchable) return false;
  if (w.picture === undefined) w.picture = now;
  return { touchable: now, picture: w.picture, said: said !== undefined, marked: !!mark };
}

// One visit of the published folder in context over the phone's network; bytes counted as they
// arrived, up to the title taking taps.
async function visit(context, url) {
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', NETWORK);
  let bytes = 0, requests = 0;
  cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; requests++; });
  await page.goto(url, { waitUntil: 'commit' });
  const handle = await page.waitForFunction(titleWatch, null, { polling: 'raf', timeout: 180000 });
  const seen = { bytes, requests };
  const r = await handle.jsonValue();
  if (r.problem) throw new Error('the page says: ' + r.problem);
  return { page, ...r, ...seen };
}

const kb = (b) => (b / 1024).toFixed(0);
try {
  {
    const what = published ? 'the published folder' : 'the site (no published folder: ' + dist + ')';
    const context = await browser.newContext(PHONE);
    const first = await visit(context, distServer.base + '?lang=en');
    console.log(`phone network (1.6 Mbps down, 0.75 up, 150 ms), ${what}, first visit: title picture ` +
                `${first.picture.toFixed(0)} ms${first.marked ? '' : ' (the game\'s first title frame)'}  ` +
                `[target < ${PICTURE_TARGET_MS} ms], title touchable ${first.touchable.toFixed(0)} ms  ` +
                `[target < ${TOUCHABLE_TARGET_MS} ms]${first.said ? '' : ' (kwStarted and a TITLE frame)'}, ` +
                `${kb(first.bytes)} KB in ${first.requests} responses before it  [aim < ${kb(BYTES_AIM)} KB]`);
    if (first.picture >= PICTURE_TARGET_MS || first.touchable >= TOUCHABLE_TARGET_MS) over = true;
    // the worker keeps the build once the game runs; the repeat visit is answered by it
    let warm = false;
    for (const end = Date.now() + 120000; !warm && Date.now() < end;) {
      warm = await first.page.evaluate(async () => {
        if (!navigator.serviceWorker || !navigator.serviceWorker.controller) return false;
        return (await caches.keys()).includes('kelpora-' + window.kelpora.build);
      });
      if (!warm) await new Promise((r) => setTimeout(r, 500));
    }
    await first.page.close();
    const again = await visit(context, distServer.base + '?lang=en');
    console.log(`phone network, repeat visit${warm ? ' (the service worker warm)' : ' (NO service worker in control)'}: ` +
                `title touchable ${again.touchable.toFixed(0)} ms  [target < ${REPEAT_TARGET_MS} ms], ` +
                `${kb(again.bytes)} KB over the network`);
    if (again.touchable >= REPEAT_TARGET_MS) over = true;
    await context.close();
  }

  const times = [];
  let titleMemory = null;
  for (let i = 0; i < runs; ++i) {
    const context = await browser.newContext(PHONE);
    const page = await context.newPage();
    await page.goto(server.base + '?lang=en', { waitUntil: 'commit' });
    // polled on every animation frame: the first one that finds a frame drawn in TITLE mode
    const handle = await page.waitForFunction(() => {
      const k = window.kelpora;
      if (!k || !k.started()) return false;
      if (k.problem()) return { problem: k.problem() };
      const s = k.state();
      if (s.mode_now !== 'TITLE' || s.frames < 1) return false;
      return { ms: performance.now(), frames: s.frames };
    }, null, { polling: 'raf', timeout: 120000 });
    const r = await handle.jsonValue();
    if (r.problem) throw new Error('the page says: ' + r.problem);
    times.push(r.ms);
    if (i === 0) titleMemory = await memory(page);
    await context.close();
  }
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(`start-up, navigation to the first title frame (${runs} fresh pages): median ${median.toFixed(0)} ms ` +
              `(${times.map((t) => t.toFixed(0)).join(', ')})  [target < ${STARTUP_TARGET_MS} ms]`);
  if (median >= STARTUP_TARGET_MS) over = true;
  console.log(`memory at the title: wasm heap ${mb(titleMemory.wasm)} MB, JavaScript heap ${mb(titleMemory.js)} MB ` +
              `used of ${mb(titleMemory.jsTotal)} MB`);

  if (!(await measureLoad(browser, server.base))) over = true;

  // a run on night with a finger tapping every half second (jumps, splashes, effects)
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  await page.goto(server.base + '?stage=night&seed=3&lang=en');
  await page.waitForFunction(() => window.kelpora && window.kelpora.started() && window.kelpora.ticks() > 10,
                             null, { timeout: 120000 });
  let peakJs = 0;
  const end = Date.now() + playSeconds * 1000;
  while (Date.now() < end) {
    await page.touchscreen.tap(195 + ((Date.now() / 500) % 3 - 1) * 80, 600);
    const m = await memory(page);
    peakJs = Math.max(peakJs, m.js);
    await new Promise((r) => setTimeout(r, 500));
  }
  const m = await memory(page);
  peakJs = Math.max(peakJs, m.js);
  await context.close();
  console.log(`memory after ${playSeconds} s on night (${m.ticks} ticks, ${m.mode} ${m.pstatus}): wasm heap ` +
              `${mb(m.wasm)} MB  [target < ${HEAP_TARGET_MB} MB], JavaScript heap at most ${mb(peakJs)} MB used`);
  if (m.wasm >= HEAP_TARGET_MB * 1048576 || titleMemory.wasm >= HEAP_TARGET_MB * 1048576) over = true;
  const frameLine = (what, s) => {
    const f = s.frames;
    const ms = f.build_ms + f.submit_ms;
    console.log(`${what} (${f.frames} frames, ${s.draws} draw calls, up to ${f.most_triangles} triangles): build ` +
                `${f.build_ms.toFixed(3)} ms + WebGL calls ${f.submit_ms.toFixed(3)} ms = ${ms.toFixed(3)} ms a frame on ` +
                `average, heaviest ${f.heaviest_ms.toFixed(2)} ms  [target <= ${FRAME_TARGET_MS} ms]`);
    return f.frames > 0 && ms <= FRAME_TARGET_MS;
  };
  frameLine('the night run\'s frames on the page\'s thread', m);

  // the heaviest load: the autopilot riding with every slot filled, until the run's result
  const crowded = await browser.newContext(PHONE);
  const cpage = await crowded.newPage();
  await cpage.goto(server.base + '?stage=night&seed=3&lang=en&bot&crowd');
  await cpage.waitForFunction(() => window.kelpora && window.kelpora.started() && window.kelpora.ticks() > 10,
                              null, { timeout: 120000 });
  const crowdEnd = Date.now() + crowdSeconds * 1000;
  let c = await memory(cpage);
  while (Date.now() < crowdEnd && c.pstatus !== 'RESULT') {
    await new Promise((r) => setTimeout(r, 500));
    c = await memory(cpage);
  }
  await crowded.close();
  if (!frameLine('heaviest load, frames on the page\'s thread', c)) over = true;
  if (c.wasm >= HEAP_TARGET_MB * 1048576) over = true;

  // the figures other measuring modules add (tools/web/measure_*.mjs)
  const mine = path.dirname(new URL(import.meta.url).pathname);
  for (const name of fs.readdirSync(mine).filter((n) => /^measure_.+\.mjs$/.test(n)).sort()) {
    const mod = await import(new URL(name, import.meta.url).href);
    // the ones this script imports by name (measure_cpu, measure_load) run where they are called
    if (typeof mod.measure !== 'function') continue;
    await mod.measure({
      browser, base: server.base, distBase: distServer.base, PHONE,
      print: (line) => console.log(line),
      over: (why) => { over = true; if (why) console.log(`${name}: over target: ${why}`); },
    });
  }
} finally {
  await browser.close();
  await server.stop();
  if (distServer !== server) await distServer.stop();
}
if (over) console.log('measure.mjs: over target');
process.exit(over ? 1 : 0);
