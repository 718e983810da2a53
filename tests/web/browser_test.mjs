// The browser test: the web build of the game in Debian's Chromium, held like a phone (390 x 844
// CSS pixels at 3 device pixels each, touch), served by tools/web/serve.py on 127.0.0.1.
//
//   node tests/web/browser_test.mjs [--site build/web] [--out DIR]
//
// Exits 77 (CTest's "skipped") with the reason when the site, Chromium or playwright-core is
// missing. Screenshots go to --out (default: the system's temporary folder).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { PHONE, findChromium, findOnPath, option, root, serve as serveSite } from '../../tools/web/harness.mjs';
import { loadCases } from './load_cases.mjs';
import { titlePictureCases } from './title_picture_cases.mjs';

const site = path.resolve(option('--site', path.join(root, 'build', 'web')));
const outDir = path.resolve(option('--out', path.join(os.tmpdir(), 'kelpora-web-test')));

function skip(reason) {
  console.log('SKIPPED: ' + reason);
  process.exit(77);
}


if (!fs.existsSync(path.join(site, 'files.json'))) {
  skip(`no web build in ${site} (./kelpora web builds it; ./kelpora test does when emcc is installed)`);
}
const python = findOnPath(['python3']);
if (!python) skip('no python3 on PATH to serve the site');
const { chromium, executablePath: chromiumPath } = await findChromium(skip);
fs.mkdirSync(outDir, { recursive: true });

// ---- the server and the browser ----

// serve.py on a free port; resolves to { base, stop() } once it prints its address.
const serve = () => serveSite(site, python);

let server, browser;

before(async () => {
  server = await serve();
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync',
                // WebGL without a GPU: Chromium's software renderer must be asked for by name
                '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

// A phone-sized page; its console is kept to explain a failure.
async function phone(url, extra = {}) {
  const context = await browser.newContext({ ...PHONE, ...extra });
  const page = await context.newPage();
  const lines = [];
  page.on('console', (m) => lines.push(`[${m.type()}] ${m.text()}`));
  // with its stack: a trap in the game's code names the wasm functions it went through
  page.on('pageerror', (e) => lines.push(`[pageerror] ${e.stack || e.message}`));
  page.consoleLines = lines;
  if (url) await page.goto(url);
  return { context, page };
}

// Polls fn (run in the page with arg) until it answers truthy; fails with the page's console.
async function until(page, fn, arg, what, timeout = 60000) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    last = await page.evaluate(fn, arg);
    if (last) return last;
    if (Date.now() > end) {
      const problem = await page.evaluate(() => window.kelpora && window.kelpora.problem());
      throw new Error(`timed out waiting for ${what}; problem on the page: ${problem}\n` +
                      page.consoleLines.slice(-30).join('\n'));
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

const running = (page, ticks = 1) =>
  until(page, (n) => window.kelpora && window.kelpora.started() && window.kelpora.ticks() >= n, ticks,
        `the game to run ${ticks} ticks`);

// The world position the game's touch reader gives a point of the page (CSS pixels).
function expectedWorld(s, cssX, cssY, dpr) {
  const [vx, vy, vw, vh] = s.viewport;
  const top = s.canvas[1] - (vy + vh);
  const px = cssX * dpr - vx, py = cssY * dpr - top;
  const k = s.half_height / (vh * 0.5);
  return [(px - vw * 0.5) * k + s.camera[0], (vh * 0.5 - py) * k + s.camera[1]];
}

// A point of the game's interface (canvas units, centred on the screen whatever the camera) in the
// page's CSS pixels.
function uiToCss(s, ux, uy, dpr) {
  const [vx, vy, vw, vh] = s.viewport;
  const top = s.canvas[1] - (vy + vh);
  const k = s.half_height / (vh * 0.5);
  return { x: (ux / k + vw * 0.5 + vx) / dpr, y: (vh * 0.5 - uy / k + top) / dpr };
}

const screenIs = (page, screen, timeout = 60000) =>
  until(page, (w) => document.documentElement.dataset.kelpora === w, screen, `the page's state "${screen}"`, timeout);

// The page hidden, as a phone's home button does: the game saves.
const hidePage = (page) => page.evaluate(() => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
  document.dispatchEvent(new Event('visibilitychange'));
});

// The page hidden and its save copied to IndexedDB.
async function savedToIndexedDB(page) {
  const n = (await page.evaluate(() => window.kelpora.syncs())).done;
  await hidePage(page);
  await until(page, (k) => window.kelpora.syncs().done > k && !window.kelpora.syncs().busy, n,
              'the save copied to IndexedDB');
}

// Changes IndexedDB's copy of a file of the persistent folder in place: edit(entry) gets the
// stored {timestamp, mode, contents} and changes it.
function editStored(page, path, edit) {
  return page.evaluate(([p, body]) => new Promise((resolve, reject) => {
    const change = new Function('entry', body);
    const open = indexedDB.open('/data');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const store = open.result.transaction('FILE_DATA', 'readwrite').objectStore('FILE_DATA');
      const get = store.get(p);
      get.onsuccess = () => {
        const entry = get.result;
        change(entry);
        const put = store.put(entry, p);
        put.onsuccess = () => { open.result.close(); resolve(); };
        put.onerror = () => reject(put.error);
      };
      get.onerror = () => reject(get.error);
    };
  }), [path, edit]);
}

// IndexedDB's copy of a file of the persistent folder as text, or null.
function storedText(page, path) {
  return page.evaluate((p) => new Promise((resolve, reject) => {
    const open = indexedDB.open('/data');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const get = open.result.transaction('FILE_DATA', 'readonly').objectStore('FILE_DATA').get(p);
      get.onsuccess = () => {
        open.result.close();
        resolve(get.result ? new TextDecoder('latin1').decode(get.result.contents) : null);
      };
      get.onerror = () => reject(get.error);
    };
  }), path);
}

// The page's quick copy of a file: its record and the file's text, or null.
function quickCopy(page, name) {
  return page.evaluate((n) => {
    const text = localStorage.getItem('kelpora-data:' + n);
    if (text === null) return null;
    const r = JSON.parse(text);
    return { record: r, text: atob(r.data) };
  }, name);
}

// The game's text files come in one pack (pack.json, or pack.<hash>.json in a published folder),
// their only copy in the site. A server that lacks one of them or sends it damaged: reply is
// { status: 404 } (the file missing from the pack) or { body } (the file's text in its place in
// the pack); nothing changes while when() answers false.
const PACK = /\/pack(\.[0-9a-f]{10})?\.json(\?|$)/;
async function serveChanged(page, file, reply, when = () => true) {
  await page.route(PACK, async (route) => {
    if (!when()) return route.continue();
    const real = await route.fetch();
    const pack = JSON.parse(await real.text());
    assert.ok(file in pack.files, `${file} is in the pack`);
    if (reply.status) delete pack.files[file];
    else pack.files[file] = reply.body;
    return route.fulfill({ response: real, body: JSON.stringify(pack) });
  });
}
// The text of a game file as the site serves it: from its pack.
function packedText(file) {
  const pack = JSON.parse(fs.readFileSync(path.join(site, 'pack.json'), 'utf8'));
  assert.equal(typeof pack.files[file], 'string', `${file} is in the pack`);
  return pack.files[file];
}

// ---- the cases ----

loadCases({ phone, until, base: () => server.base, PACK });
// the browser's bake beside the site (build/baked-web for build/web): the title's pictures whole
titlePictureCases({ phone, until, base: () => server.base, browser: () => browser, site, outDir,
                    baked: path.resolve(option('--baked', path.join(site, '..', 'baked-web'))) });

test('the server gives each file its type and the listing matches the files', async () => {
  const wasm = await fetch(server.base + 'kelpora.wasm');
  assert.equal(wasm.status, 200);
  assert.equal(wasm.headers.get('content-type'), 'application/wasm');
  await wasm.arrayBuffer();
  const list = await (await fetch(server.base + 'files.json')).json();
  assert.match(list.build, /^[0-9a-f]{16}$/);
  assert.ok(list.files.some((f) => f.path === 'baked/atlas/sprites.json'), 'the atlas is listed');
  assert.ok(list.files.some((f) => f.path === 'assets/scenes/root.json'), 'the root scene is listed');
  assert.ok(!list.files.some((f) => f.path.startsWith('assets/art/')), 'the drawings are baked, not served');
  const alone = list.files.filter((f) => !f.packed), packed = list.files.filter((f) => f.packed);
  assert.ok(packed.some((f) => f.path === 'assets/scenes/root.json'), 'the scenes come in the pack');
  for (const f of alone.filter((_, i) => i % 3 === 0)) {
    const r = await fetch(server.base + f.path);
    assert.equal(r.status, 200, f.path);
    assert.equal((await r.arrayBuffer()).byteLength, f.size, f.path);
  }
  // the pack is the text files' only copy: none of them is served alone, and each is whole in it
  const pack = await (await fetch(server.base + list.pack.url)).json();
  for (const f of packed) {
    assert.equal(Buffer.byteLength(pack.files[f.path] ?? '', 'utf8'), f.size, `${f.path} in the pack`);
    if (f.url) assert.fail(`${f.path} has an address of its own`);
  }
  for (const f of packed.filter((_, i) => i % 9 === 0)) {
    assert.equal((await fetch(server.base + f.path)).status, 404, `${f.path} is not served alone`);
  }
  const sw = await (await fetch(server.base + 'sw.js')).text();
  assert.ok(sw.includes(`'${list.build}'`), 'the service worker carries the build hash');
});

test('a run starts, draws and takes taps in a phone-sized browser', async () => {
  const { context, page } = await phone(server.base + '?stage=kanagawa&seed=3&lang=en');
  try {
    await running(page, 30);
    let s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.mode_now, 'PLAY1');
    assert.equal(s.stage, 'kanagawa');
    assert.deepEqual(s.canvas, [1170, 2532], 'the canvas has the screen\'s device pixels');
    assert.equal(s.viewport[2], 1170);
    assert.equal(s.viewport[3], 2532);
    assert.equal(await page.evaluate(() => window.kelpora.problem()), null);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('turn')).display), 'none');

    // the first frame is drawn: the picture read back is not blank
    await page.evaluate(() => window.kelpora.sample());
    const sample = await until(page, () => {
      const st = window.kelpora.state();
      return st.sample.frame ? st.sample : null;
    }, null, 'a picture read back');
    assert.deepEqual(sample.size, [1170, 2532]);
    assert.ok(sample.lit > 0.02, `the picture is lit (${sample.lit})`);
    assert.ok(sample.colours >= 16, `the picture has many colours (${sample.colours})`);

    // a tap reaches the game's touch reader, at the place it was made
    const before = (await page.evaluate(() => window.kelpora.state())).ticks;
    await page.touchscreen.tap(195, 600);
    const seen = await until(page, (t) => {
      const lt = window.kelpora.lastTap();
      return lt && lt.first_tick > t ? lt : null;
    }, before, 'the tap in the touch reader');
    s = await page.evaluate(() => window.kelpora.state());
    const [wx, wy] = expectedWorld(s, 195, 600, 3);
    assert.ok(Math.abs(seen.first[0] - wx) < 1 && Math.abs(seen.first[1] - wy) < 1,
              `read at (${seen.first}), made at (${wx}, ${wy})`);
    assert.equal(seen.fingers, 1);

    // two fingers: the first one down stays the game's first touch
    const cdp = await context.newCDPSession(page);
    const a = { x: 100, y: 300, id: 1 }, b = { x: 300, y: 700, id: 2 };
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [a] });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [a, b] });
    const two = await until(page, () => {
      const st = window.kelpora.state();
      return st.touches.length === 2 ? st : null;
    }, null, 'two fingers on the device');
    assert.equal(two.touches[0].finger, 0);
    assert.ok(Math.abs(two.touches[0].position[0] - a.x * 3) < 2 && Math.abs(two.touches[0].position[1] - a.y * 3) < 2,
              `the first finger is touches[0]: ${JSON.stringify(two.touches)}`);
    assert.equal(two.touches[1].finger, 1);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await until(page, () => window.kelpora.state().touches.length === 0, null, 'the fingers lifted');

    // the touch unlocked the sound output
    const audio = await until(page, () => window.kelpora.audio() === 'running' && window.kelpora.state().audio_output,
                              null, 'the sound output running after the first touch', 10000).catch(() => false);
    assert.ok(audio, `the sound output runs after a touch (its state: ${await page.evaluate(() => window.kelpora.audio())})`);

    // a run keeps the screen awake where the browser can
    if (await page.evaluate(() => 'wakeLock' in navigator)) {
      assert.ok(await until(page, () => window.kelpora.awake(), null, 'the screen kept awake', 10000));
    }

    await running(page, s.ticks + 60);
    // the wasm heap holds every game file, the decoded atlas page being uploaded and the game:
    // it stays well inside what a phone's browser gives a page
    const heap = (await page.evaluate(() => window.kelpora.state())).memory_bytes;
    assert.ok(heap > 0 && heap < 128 * 1048576, `the wasm heap is ${heap} bytes`);
    const shot = path.join(outDir, 'phone_run.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
  } finally {
    await context.close();
  }
});

// Start-up failures: the loading screen shows the one line that names the file and the problem.
const BROKEN = [
  { what: 'a wrong option in the address', query: '?stage=atlantis', expect: [/in the address: stage/, /"atlantis"/] },
  { what: 'a damaged scene file', file: 'assets/scenes/root.json', body: '{"WAVE_WIDTH": -1, "DIVISON": 30}',
    expect: [/root\.json/, /WAVE_WIDTH/] },
  { what: 'a font file the pack lacks', file: 'baked/fonts/latin.json', status: 404,
    expect: [/baked\/fonts\/latin\.json/, /missing from pack\.json/], key: 'file-missing' },
  { what: 'the game code missing', route: '**/kelpora.wasm*', status: 404, expect: [/kelpora\.wasm/, /404/] },
  // a server that answers every address with its own page, or cuts a file short
  { what: 'a web page sent for the title\'s atlas page', route: /baked\/atlas\/page\d+-title\.webp/,
    body: '<!doctype html><html><body>Not here</body></html>',
    expect: [/baked\/atlas\/page\d+-title\.webp/, /not a WebP picture/, /web page/], key: 'file-damaged' },
  { what: 'half of the game code', route: '**/kelpora.wasm*', half: true,
    expect: [/kelpora\.wasm/, /damaged/], key: 'file-damaged' },
  // JSON cut short: the reader throws, and each loader's catch names the file
  { what: 'half of the root scene', file: 'assets/scenes/root.json', cut: true, expect: [/root\.json/, /parse error/] },
  { what: 'half of a template', file: 'assets/templates/pf_fish.json', cut: true,
    expect: [/pf_fish\.json/, /parse error/] },
  { what: 'half of a material', file: 'assets/materials/material_fuji1.json', cut: true,
    expect: [/material_fuji1\.json/, /parse error/] },
  { what: 'half of the latin glyphs\' metrics', file: 'baked/fonts/latin.json', cut: true,
    expect: [/latin\.json/, /parse error/] },
  // the glyph pages are the browser's WebP pictures: one it cannot have or decode names itself
  { what: 'a web page sent for the latin glyph page', route: /baked\/fonts\/latin_0(\.[0-9a-f]{10})?\.webp/,
    body: '<html>moved</html>', expect: [/baked\/fonts\/latin_0\.webp/, /not a WebP picture/, /web page/],
    key: 'file-damaged' },
  { what: 'the Japanese glyph page missing', query: '?lang=ja', route: /baked\/fonts\/ja_0(\.[0-9a-f]{10})?\.webp/,
    status: 404, expect: [/baked\/fonts\/ja_0\.webp/, /404/], key: 'file-missing' },
  { what: 'a glyph page cut short', query: '?lang=ko', route: /baked\/fonts\/ko_0(\.[0-9a-f]{10})?\.webp/, half: true,
    expect: [/baked\/fonts\/ko_0\.webp/, /damaged/, /bytes of/], key: 'file-damaged' },
  { what: 'a glyph page whose picture is garbled', query: '?lang=zh-Hant',
    route: /baked\/fonts\/zh-Hant_0(\.[0-9a-f]{10})?\.webp/, garble: true,
    expect: [/baked\/fonts\/zh-Hant_0\.webp/, /cannot decode it/], key: 'file-damaged' },
  // a stage's page comes while the title runs: its damage is named all the same
  { what: 'a web page sent for a stage\'s page', route: /baked\/atlas\/page\d+-redfuji\.webp/,
    body: '<html>moved</html>', expect: [/page\d+-redfuji\.webp/, /not a WebP picture/], key: 'file-damaged', later: true },
];
for (const c of BROKEN) {
  test(`${c.what} is named on the loading screen`, async () => {
    const { context, page } = await phone(null);
    try {
      if (c.half) {
        await page.route(c.route, async (route) => {
          const real = await route.fetch();
          const body = await real.body();
          route.fulfill({ response: real, body: body.subarray(0, body.length >> 1) });
        });
      } else if (c.garble) {
        // the header and the size as they were, the coded picture after them overwritten
        await page.route(c.route, async (route) => {
          const real = await route.fetch();
          const body = Buffer.from(await real.body());
          body.fill(0xa5, 32);
          route.fulfill({ response: real, body });
        });
      } else if (c.file) {
        const text = c.cut ? packedText(c.file) : '';
        const body = c.cut ? text.slice(0, text.length >> 1) : c.body;
        await serveChanged(page, c.file, c.status ? { status: c.status } : { body });
      } else if (c.route) {
        await page.route(c.route, (route) => route.fulfill(c.status ? { status: c.status, body: 'none' }
                                                                  : { status: 200, body: c.body }));
      }
      await page.goto(server.base + (c.query || '?lang=en'));
      const line = await until(page, () => window.kelpora && window.kelpora.problem(), null, 'the failure line', 30000);
      for (const re of c.expect) assert.match(line, re);
      if (c.key) assert.equal(await page.evaluate(() => window.kelpora.problemKey()), c.key);
      assert.ok(await page.isVisible('#problem'));
      if (c.key) assert.ok(await page.isVisible('#retry'), 'a damaged or missing file offers to try again');
      // a file of the title's group stops the start; one that comes later stops the game
      if (!c.later) assert.equal(await page.evaluate(() => window.kelpora.ticks()), 0, 'no tick ran');
      else assert.equal(await page.evaluate(() => window.kelpora.state().background), true, 'the game waits');
    } finally {
      await context.close();
    }
  });
}

// The sound output: an AudioWorklet playing blocks the page renders ahead, or, in a browser
// without AudioWorklet, the script processor pulling the mix. Either way the first touch starts it,
// the game hears that it runs and the blocks keep being used; the effects are made after the
// start, in slices between the frames.
const OUTPUTS = [
  { what: 'an AudioWorklet', kind: 'worklet', init: null },
  { what: 'a script processor where there is no AudioWorklet', kind: 'script',
    init: () => {
      Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get: () => undefined, configurable: true });
      delete window.AudioWorkletNode;
    } },
];
for (const c of OUTPUTS) {
  test(`the sound plays through ${c.what}`, async () => {
    const { context, page } = await phone(null);
    try {
      if (c.init) await page.addInitScript(c.init);
      await page.goto(server.base + '?stage=kanagawa&seed=3&lang=en');
      await running(page, 10);
      assert.equal((await page.evaluate(() => window.kelpora.audioOutput())).kind, 'none', 'no sound before a touch');
      await page.touchscreen.tap(195, 600);
      const out = await until(page, (kind) => {
        const o = window.kelpora.audioOutput();
        return window.kelpora.audio() === 'running' && window.kelpora.state().audio_output && o.kind === kind &&
          o.blocks >= 4 ? o : null;
      }, c.kind, `the sound output running by ${c.kind}`, 20000);
      // still playing a moment later: the blocks are being used, not stuck
      await until(page, (b) => window.kelpora.audioOutput().blocks >= b + 8, out.blocks, 'more blocks played', 20000);
      if (c.kind === 'worklet') assert.ok(out.ahead > 0, `blocks wait ahead of the worklet (${JSON.stringify(out)})`);
      // every effect made in the slices between frames, none left to make
      const ahead = await until(page, () => {
        const a = window.kelpora.state().sound_ahead;
        return a.pending === 0 ? a : null;
      }, null, 'every sound made', 60000);
      assert.ok(ahead.slices > 0, `sounds made in slices: ${JSON.stringify(ahead)}`);
    } finally {
      await context.close();
    }
  });
}

// A failure in the player's language, naming the file, with "try again": on a phone, for each of
// the six languages; a screenshot of each. Trying again (the file now there) starts the game.
const LANGUAGES = [
  { lang: 'ja', retry: 'もう一度試す', says: /ファイル「baked\/fonts\/latin\.json」/ },
  { lang: 'zh-Hant', retry: '再試一次', says: /遊戲檔案「baked\/fonts\/latin\.json」/ },
  { lang: 'zh-Hans', retry: '重试', says: /游戏文件“baked\/fonts\/latin\.json”/ },
  { lang: 'ko', retry: '다시 시도', says: /baked\/fonts\/latin\.json 파일을 불러오지 못했습니다/ },
  { lang: 'fr', retry: 'Réessayer', says: /fichier du jeu « baked\/fonts\/latin\.json »/ },
  { lang: 'en', retry: 'Try again', says: /A file of the game could not be loaded: baked\/fonts\/latin\.json/ },
];
for (const c of LANGUAGES) {
  test(`a missing file is said in ${c.lang}, with a way out`, async () => {
    const { context, page } = await phone(null);
    try {
      let missing = true;
      await serveChanged(page, 'baked/fonts/latin.json', { status: 404 }, () => missing);
      await page.goto(server.base + `?lang=${c.lang}`);
      const line = await until(page, () => window.kelpora && window.kelpora.problem(), null, 'the failure', 30000);
      assert.match(line.replace(/\u00a0/g, ' '), c.says);
      assert.match(line, /missing from pack\.json/, 'the English line for a report stays under it');
      assert.equal(await page.evaluate(() => window.kelpora.problemKey()), 'file-missing');
      assert.ok(await page.isVisible('#retry'));
      assert.equal((await page.textContent('#retry')).trim(), c.retry);
      const shot = path.join(outDir, `failure_${c.lang}.png`);
      await page.screenshot({ path: shot });
      console.log(`screenshot: ${shot}`);
      if (c.lang === 'en') {
        missing = false;
        await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.tap('#retry')]);
        await until(page, () => window.kelpora && window.kelpora.started() && !window.kelpora.problem(), null,
                    'the game started after trying again', 60000);
      }
    } finally {
      await context.close();
    }
  });
}

// The page's own words follow the player's language preference before the game has read its
// folder: the quick copies of prefs.json and settings.json in localStorage (as the game writes
// them), else the device's language. A damaged copy does not count.
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const b of bytes) {
    crc ^= b;
    for (let k = 0; k < 8; ++k) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return ((crc ^ 0xffffffff) >>> 0).toString(16).padStart(8, '0');
}
function quickCopyOf(name, record, damaged = false) {
  const bytes = Buffer.from(JSON.stringify(record));
  return JSON.stringify({ kw: 1, name, size: bytes.length, crc32: damaged ? '00000000' : crc32(bytes), serial: 1,
                          time: 1766720000000, data: bytes.toString('base64') });
}
const PREFS = { reduced_motion: false, speed: 100, captions: false, vibration: true };
const PREFERRED = [
  { what: 'prefs.json\'s language over the device\'s', query: '?lang=en', prefs: { language: 'fr' },
    lang: 'fr', says: /fichier du jeu/ },
  { what: 'a damaged copy of prefs.json: the device\'s', query: '?lang=en', prefs: { language: 'fr' }, damaged: true,
    lang: 'en', says: /A file of the game could not be loaded/ },
  { what: 'no preference: settings.json\'s language', query: '?lang=en', prefs: { language: '' },
    settings: { language: 'ja' }, lang: 'ja', says: /ファイル「/ },
  { what: 'the address\'s preference over the file\'s', query: '?lang=ja&pref=language=ko', prefs: { language: 'fr' },
    lang: 'ko', says: /파일을 불러오지 못했습니다/ },
];
for (const c of PREFERRED) {
  test(`the page's words: ${c.what}`, async () => {
    const copies = { 'kelpora-data:prefs.json': quickCopyOf('prefs.json', { ...PREFS, ...c.prefs }, c.damaged) };
    if (c.settings) copies['kelpora-data:settings.json'] = quickCopyOf('settings.json', c.settings);
    const { context, page } = await phone(null);
    try {
      await context.addInitScript((items) => {
        for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      }, copies);
      const asked = [];
      page.on('request', (r) => asked.push(new URL(r.url()).pathname));
      await serveChanged(page, 'baked/fonts/latin.json', { status: 404 });
      await page.goto(server.base + c.query);
      const line = await until(page, () => window.kelpora && window.kelpora.problem(), null, 'the failure', 30000);
      assert.match(line, c.says);
      assert.equal(await page.evaluate(() => document.documentElement.lang), c.lang);
      assert.ok(asked.includes(`/title_${c.lang}.webp`), `the title picture in ${c.lang}: ${asked.join(' ')}`);
    } finally {
      await context.close();
    }
  });
}

test('without WebGL the page says so in the player\'s language, with nothing to retry', async () => {
  const { context, page } = await phone(null);
  try {
    await page.addInitScript(() => {
      const get = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return /webgl/.test(kind) ? null : get.call(this, kind, ...rest);
      };
    });
    await page.goto(server.base + '?lang=ja');
    const line = await until(page, () => window.kelpora && window.kelpora.problem(), null, 'the failure', 30000);
    assert.equal(await page.evaluate(() => window.kelpora.problemKey()), 'no-webgl');
    assert.match(line, /WebGL/);
    assert.match(line, /このブラウザではゲームを表示できません/);
    assert.equal(await page.isVisible('#retry'), false);
    await page.screenshot({ path: path.join(outDir, 'failure_no_webgl_ja.png') });
  } finally {
    await context.close();
  }
});

// ---- loading: the title first, the stages' files while it runs ----

test('without WebGL the page says so before it fetches the game', async () => {
  const { context, page } = await phone(null);
  try {
    await page.addInitScript(() => {
      const real = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return /webgl/.test(kind) ? null : real.call(this, kind, ...rest);
      };
    });
    const asked = [];
    page.on('request', (r) => asked.push(new URL(r.url()).pathname));
    await page.goto(server.base + '?lang=en');
    await until(page, () => window.kelpora && window.kelpora.problem(), null, 'the failure line', 10000);
    assert.equal(await page.evaluate(() => window.kelpora.problemKey()), 'no-webgl');
    assert.match(await page.evaluate(() => window.kelpora.problem()), /WebGL/);
    await page.waitForTimeout(500);
    for (const p of ['/kelpora.js', '/kelpora.wasm', '/files.json', '/title_en.webp'])
      assert.ok(!asked.includes(p), `${p} is not fetched (asked: ${asked.join(' ')})`);
    // the logo stands in for the picture
    assert.ok(await page.evaluate(() => document.getElementById('logo').naturalWidth > 0), 'the logo is shown');
    assert.ok(asked.includes('/logo_en.svg'), asked.join(' '));
  } finally {
    await context.close();
  }
});

// The stage pages are held back by the test's server: the title must be touchable without them,
// and a stage tapped then waits on its card (its percentage) and starts once they are in.
test('the title takes taps before the stages\' files are in; a stage tapped early waits, then starts', async () => {
  const { context, page } = await phone(null);
  const held = [];
  let open = false;
  try {
    const list = await (await fetch(server.base + 'files.json')).json();
    const stagePage = /baked\/atlas\/page\d+-(play|kanagawa|moonlight|redfuji|night|howto)\.webp/;
    assert.ok(list.files.filter((f) => stagePage.test(f.path)).length >= 5, 'the atlas has stage pages');
    assert.ok(list.files.some((f) => /page\d+-title\.webp$/.test(f.path)), 'the atlas has a title page');
    await page.route(stagePage, (route) => {
      if (open) return route.continue();
      held.push(route);
      return undefined;
    });
    const asked = [];
    page.on('request', (r) => asked.push(new URL(r.url()).pathname));
    await page.goto(server.base + '?lang=en');
    await until(page, () => window.kelpora && window.kelpora.started() && window.kelpora.state().mode_now === 'TITLE' &&
                window.kelpora.ticks() > 60, null, 'the title to run');
    const groups = await page.evaluate(() => window.kelpora.groups());
    const byName = Object.fromEntries(groups.map((g) => [g.name, g]));
    assert.equal(byName.title.in, true);
    assert.equal(byName.kanagawa.in, false, 'the stage is still coming');
    assert.ok(held.length > 0, 'stage pages were asked for and held');
    // an English player's glyphs are latin's: no CJK page is fetched
    assert.ok(!asked.some((p) => /fonts\/(ja|ko|zh-Hans|zh-Hant)_\d+\./.test(p)), asked.join(' '));
    assert.ok(asked.some((p) => /fonts\/latin_\d+\.webp/.test(p)));

    // the shown card (kanagawa) tapped: the title stays, the card shows how far its files are
    await page.touchscreen.tap(195, 400);
    await page.waitForTimeout(800);
    let s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.mode_now, 'TITLE', 'no run without its art');
    assert.equal(s.pstatus, 'NONE');
    const shot = path.join(outDir, 'title_waiting.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);

    open = true;
    for (const r of held.splice(0)) await r.continue();
    await until(page, () => window.kelpora.state().mode_now === 'PLAY1', null, 'the run to start');
    s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.stage, 'kanagawa');
    assert.equal(s.files_waiting, 0);
  } finally {
    open = true;
    for (const r of held.splice(0)) await r.continue().catch(() => {});
    await context.close();
  }
});

test('the Japanese title fetches the Japanese glyphs and the language picture', async () => {
  const { context, page } = await phone(null);
  try {
    const asked = [];
    page.on('request', (r) => asked.push(new URL(r.url()).pathname));
    await page.goto(server.base + '?lang=ja');
    await until(page, () => window.kelpora && window.kelpora.started() && window.kelpora.ticks() > 5, null, 'the title');
    assert.ok(asked.some((p) => /fonts\/ja_\d+\.webp/.test(p)), 'ja glyphs');
    assert.ok(!asked.some((p) => /fonts\/(ko|zh-Hans|zh-Hant)_\d+\./.test(p)), asked.join(' '));
    // the glyph pages are decoded by the browser, none by the game
    const s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.glyph_pages, 2, 'latin\'s page and the Japanese one on the GPU');
    assert.equal(s.glyph_bitmaps, s.glyph_pages, 'every glyph page from the browser\'s picture');
    assert.ok(asked.includes('/title_ja.webp'), 'the Japanese title picture');
  } finally {
    await context.close();
  }
});

// The page guesses the script from the address or the browser; the game's own choice (here the
// language saved in settings.json) asks for its glyphs once it runs.
test('a language the game chooses after the start brings its glyph pages', async () => {
  const { context, page } = await phone(server.base + '?lang=en');
  try {
    await running(page, 10);
    const n = (await page.evaluate(() => window.kelpora.syncs())).done;
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await until(page, (k) => window.kelpora.syncs().done > k && !window.kelpora.syncs().busy, n, 'the save in IndexedDB');
    await page.evaluate(() => new Promise((resolve, reject) => {
      const open = indexedDB.open('/data');
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const store = open.result.transaction('FILE_DATA', 'readwrite').objectStore('FILE_DATA');
        const get = store.get('/data/settings.json');
        get.onsuccess = () => {
          const entry = get.result;
          const j = JSON.parse(new TextDecoder().decode(entry.contents));
          j.language = 'ko';
          entry.contents = new TextEncoder().encode(JSON.stringify(j));
          const put = store.put(entry, '/data/settings.json');
          put.onsuccess = () => resolve();
          put.onerror = () => reject(put.error);
        };
        get.onerror = () => reject(get.error);
      };
    }));
    const asked = [];
    page.on('request', (r) => asked.push(new URL(r.url()).pathname));
    await page.goto(server.base + '?lang=en');
    await running(page, 10);
    assert.equal((await page.evaluate(() => window.kelpora.state())).language, 'ko');
    await until(page, () => window.kelpora.groups().some((g) => g.name === 'font:ko' && g.in), null, 'the Korean glyphs');
    assert.ok(asked.some((p) => /fonts\/ko_\d+\.webp/.test(p)));
    assert.ok(!asked.some((p) => /fonts\/(ja|zh-Hans|zh-Hant)_\d+\./.test(p)), asked.join(' '));
    const later = await until(page, () => {
      const st = window.kelpora.state();
      return st.glyph_pages === 2 ? st : null;
    }, null, 'the Korean page on the GPU');
    assert.equal(later.glyph_bitmaps, 2, 'the Korean page from the browser\'s picture, as latin\'s');
    await page.waitForTimeout(300);
    const shot = path.join(outDir, 'title_ko_later.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
  } finally {
    await context.close();
  }
});

test('a download stalled for 15 s says the network is slow and the game still starts', async () => {
  const { context, page } = await phone(null);
  try {
    // the title's atlas page answers only after 17 s of silence
    await page.route(/baked\/atlas\/page\d+-title\.webp/, async (route) => {
      await new Promise((r) => setTimeout(r, 17000));
      await route.continue();
    });
    await page.goto(server.base + '?lang=en');
    await until(page, () => window.kelpora && window.kelpora.slow(), null, 'the slow-network note', 25000);
    assert.equal(await page.evaluate(() => window.kelpora.problem()), null, 'a note, not a failure');
    assert.match(await page.textContent('#status'), /slow/i);
    await until(page, () => window.kelpora.started() && window.kelpora.ticks() > 5, null, 'the start', 40000);
    assert.equal(await page.evaluate(() => window.kelpora.slow()), false, 'the note goes when bytes come');
  } finally {
    await context.close();
  }
});

test('in a wide desktop window the game stands 9:16 between bars and the mouse is a finger', async () => {
  const { context, page } = await phone(server.base + '?stage=kanagawa&seed=4',
                                        { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1,
                                          isMobile: false, hasTouch: false });
  try {
    await running(page, 10);
    const s = await page.evaluate(() => window.kelpora.state());
    assert.deepEqual(s.canvas, [1280, 800]);
    assert.deepEqual(s.viewport, [415, 0, 450, 800], 'a 9:16 picture in the middle');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('turn')).display), 'none');
    await page.mouse.move(700, 300);
    await page.mouse.down();
    const seen = await until(page, (t) => {
      const lt = window.kelpora.lastTap();
      return lt && lt.first_tick > t ? lt : null;
    }, s.ticks, 'the mouse press in the touch reader');
    await page.mouse.up();
    const st = await page.evaluate(() => window.kelpora.state());
    const [wx, wy] = expectedWorld(st, 700, 300, 1);
    assert.ok(Math.abs(seen.first[0] - wx) < 1 && Math.abs(seen.first[1] - wy) < 1,
              `read at (${seen.first}), pressed at (${wx}, ${wy})`);
    await until(page, () => window.kelpora.state().touches.length === 0, null, 'the mouse button up');
    const shot = path.join(outDir, 'desktop_run.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
  } finally {
    await context.close();
  }
});

test('the keys play: a quick Escape pauses, the live region says so, the focus ring shows, Escape resumes', async () => {
  const { context, page } = await phone(server.base + '?stage=kanagawa&seed=4',
                                        { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1,
                                          isMobile: false, hasTouch: false });
  try {
    await running(page, 90);
    assert.equal(await page.evaluate(() => document.getElementById('canvas').getAttribute('role')), 'application');
    assert.match(await page.evaluate(() => document.getElementById('canvas').getAttribute('aria-label')), /Arrow keys/);
    await until(page, () => /^Run: Kanagawa$/.test(document.getElementById('said-screen').textContent), null,
                'the live region naming the run');
    // down and up at once: a press, however short
    await page.keyboard.press('Escape');
    await until(page, () => window.kelpora.said().screen === 'Paused', null, 'the pause');
    const a = await page.evaluate(() => window.kelpora.state());
    await until(page, (t) => window.kelpora.ticks() > t + 30, a.ticks, 'root ticks while paused');
    const b = await page.evaluate(() => window.kelpora.state());
    assert.equal(b.cnt, a.cnt, 'no run tick while paused');
    assert.equal(await page.evaluate(() => document.getElementById('said-screen').textContent), 'Paused');
    await page.keyboard.press('ArrowDown');
    await until(page, () => document.getElementById('said-focus').textContent === 'Resume', null,
                'the focused button said');
    const shot = path.join(outDir, 'desktop_keys.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
    // the browser keeps its hands off the game's keys
    assert.equal(await page.evaluate(() => {
      const e = new KeyboardEvent('keydown', { code: 'Tab', key: 'Tab', cancelable: true, bubbles: true });
      document.getElementById('canvas').dispatchEvent(e);
      return e.defaultPrevented;
    }), true, 'Tab stays in the page');
    await page.keyboard.press('Escape');
    await until(page, (c) => window.kelpora.state().cnt > c + 10, b.cnt, 'the run going on after Escape');
    assert.equal((await page.evaluate(() => window.kelpora.state())).mode_now, 'PLAY1', 'Escape never quits');
  } finally {
    await context.close();
  }
});

test('a paused run is drawn once and left on the canvas; a key shows at once', async () => {
  const { context, page } = await phone(server.base + '?stage=kanagawa&seed=4',
                                        { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1,
                                          isMobile: false, hasTouch: false });
  try {
    await running(page, 90);
    const playing = await page.evaluate(() => window.kelpora.state());
    await until(page, (f) => window.kelpora.state().frames_drawn > f + 30, playing.frames_drawn, 'frames of the run');
    const inPlay = await page.evaluate(() => window.kelpora.state());
    assert.ok(inPlay.frames_standing - playing.frames_standing < 5, 'a run in play is drawn every frame');
    await page.keyboard.press('Escape');
    await until(page, () => window.kelpora.said().screen === 'Paused', null, 'the pause');
    // the panel's slide, then the picture stands
    await until(page, () => {
      const s = window.kelpora.state();
      const w = window.__kwStand || (window.__kwStand = { drawn: s.frames_drawn, standing: s.frames_standing });
      return s.frames_standing - w.standing >= 90 ? s : null;
    }, null, 'frames left standing while paused');
    const a = await page.evaluate(() => window.kelpora.state());
    const shotA = await page.screenshot();
    await until(page, (n) => window.kelpora.state().frames_standing > n + 30, a.frames_standing, 'more standing frames');
    const b = await page.evaluate(() => window.kelpora.state());
    const shotB = await page.screenshot();
    // a standing picture is drawn again once a second (60 frames) and no more
    const drawn = b.frames_drawn - a.frames_drawn, spared = b.frames_standing - a.frames_standing;
    assert.ok(drawn <= 1 + spared / 50, `${drawn} frames drawn and ${spared} left standing while still`);
    assert.ok(shotA.equals(shotB), 'the canvas keeps the paused picture');
    assert.ok(shotA.length > 50000, `a picture, not a blank canvas (${shotA.length} bytes of PNG)`);
    // the focus ring drawn in the next frames, long before the once-a-second redraw
    const k = await page.evaluate(() => window.kelpora.state());
    await page.keyboard.press('ArrowDown');
    const c = await until(page, (d) => {
      const s = window.kelpora.state();
      return s.frames_drawn > d ? s : null;
    }, k.frames_drawn, 'a frame drawn for the key');
    assert.ok(c.frames - k.frames < 30, `the key drawn ${c.frames - k.frames} frames later`);
  } finally {
    await context.close();
  }
});

test('a gamepad of the standard mapping unplugged during a run pauses it', async () => {
  const { context, page } = await phone(null, { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 1,
                                                isMobile: false, hasTouch: false });
  try {
    // a pad the page reads as the Gamepad API gives it
    await page.addInitScript(() => {
      const pad = { id: 'test pad', index: 0, connected: true, mapping: 'standard', axes: [0, 0, 0, 0],
                    buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
      window.__pad = pad;
      navigator.getGamepads = () => [pad.connected ? pad : null];
    });
    await page.goto(server.base + '?stage=kanagawa&seed=4');
    await running(page, 90);
    await until(page, () => window.kelpora.said().pad === true, null, 'the pad seen');
    await page.evaluate(() => { window.__pad.connected = false; });
    await until(page, () => window.kelpora.said().screen === 'Paused', null, 'the pause');
  } finally {
    await context.close();
  }
});

test('held sideways, a card asks for the phone upright and the game waits', async () => {
  const { context, page } = await phone(null, { viewport: { width: 844, height: 390 } });
  try {
    await page.goto(server.base + '?stage=moonlight&seed=5');
    await until(page, () => window.kelpora && window.kelpora.started(), null, 'the start');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('turn')).display), 'flex');
    const s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.background, true, 'sideways is the background');
    assert.equal(await page.evaluate(() => window.kelpora.awake()), false, 'no wake lock behind the card');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await page.evaluate(() => window.kelpora.state())).ticks, s.ticks, 'no ticks behind the card');
    const shot = path.join(outDir, 'phone_sideways.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);

    await page.setViewportSize({ width: 390, height: 844 });
    await running(page, s.ticks + 30);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('turn')).display), 'none');
    assert.equal((await page.evaluate(() => window.kelpora.state())).background, false);
  } finally {
    await context.close();
  }
});

test('the save goes to IndexedDB when the page is hidden and is read back on the next visit', async () => {
  const { context, page } = await phone(server.base + '?character=3&lang=en');
  try {
    await running(page, 10);
    assert.equal((await page.evaluate(() => window.kelpora.state())).character, 3);
    const syncs = (await page.evaluate(() => window.kelpora.syncs())).done;
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await until(page, (n) => window.kelpora.syncs().done > n && !window.kelpora.syncs().busy, syncs,
                'the save copied to IndexedDB');
    assert.equal((await page.evaluate(() => window.kelpora.state())).background, true);
    assert.ok((await page.evaluate(() => window.kelpora.dataFiles())).includes('save01'));

    // a new visit without the option: the character comes from the save
    await page.goto(server.base + '?lang=en');
    await running(page, 10);
    assert.ok((await page.evaluate(() => window.kelpora.dataFiles())).includes('save01'));
    assert.equal((await page.evaluate(() => window.kelpora.state())).character, 3);
  } finally {
    await context.close();
  }
});

// The record kept in IndexedDB: a damaged save01 comes back from its backup, and the player is told.
test('a damaged record in the browser comes back from its backup and the player is told', async () => {
  const { context, page } = await phone(server.base + '?character=3&lang=en');
  const hide = () => page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  const saved = async () => {
    const n = (await page.evaluate(() => window.kelpora.syncs())).done;
    await hide();
    await until(page, (k) => window.kelpora.syncs().done > k && !window.kelpora.syncs().busy, n,
                'the save copied to IndexedDB');
  };
  try {
    await running(page, 10);
    await saved();
    // a second visit changes the record: the first one becomes the backup
    await page.goto(server.base + '?character=1&lang=en');
    await running(page, 10);
    await saved();
    assert.ok((await page.evaluate(() => window.kelpora.dataFiles())).includes('save01.bak'));
    // one stray byte in the stored save01
    await page.evaluate(() => new Promise((resolve, reject) => {
      const open = indexedDB.open('/data');
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const store = open.result.transaction('FILE_DATA', 'readwrite').objectStore('FILE_DATA');
        const get = store.get('/data/save01');
        get.onsuccess = () => {
          const entry = get.result;
          entry.contents[Math.floor(entry.contents.length / 2)] = 0xff;
          const put = store.put(entry, '/data/save01');
          put.onsuccess = () => resolve();
          put.onerror = () => reject(put.error);
        };
        get.onerror = () => reject(get.error);
      };
    }));
    // without the page's quick copies (a browser that lost them): the good quick copy of save01
    // would win over the damaged one and the backup never be needed
    await page.evaluate(() => localStorage.clear());
    await page.goto(server.base + '?lang=en');
    await running(page, 10);
    const s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.character, 3, 'the record before the last save');
    assert.equal(s.notice, 'Your record could not be read; an earlier copy was restored');
  } finally {
    await context.close();
  }
});

// A record changed and the page reloaded at once: the save made as the page goes is copied to
// localStorage before the page is gone, and the next start takes it (IndexedDB's copy had no time).
test('a character chosen on the title is kept through a reload at once; two fingers turn no page', async () => {
  const { context, page } = await phone(server.base + '?lang=en');
  try {
    await screenIs(page, 'title');
    let s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.mode_now, 'TITLE');
    assert.equal(s.menu_pic, 4, 'the first stage\'s page');
    assert.equal(s.character, 0);
    const cdp = await context.newCDPSession(page);
    const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
    const pause = (ms) => new Promise((r) => setTimeout(r, ms));
    const k = s.half_height / (s.viewport[3] * 0.5) * 3;  // world units per CSS pixel
    // above the carousel, where no button lies
    const a = uiToCss(s, -40, 420, 3), b = uiToCss(s, 40, 420, 3);

    // a pinch: the first finger, then a second, both moving 150 units apart
    await touch('touchStart', [{ ...a, id: 1 }]);
    await pause(100);
    await touch('touchStart', [{ ...a, id: 1 }, { ...b, id: 2 }]);
    for (let i = 1; i <= 6; ++i) {
      await pause(50);
      const d = (25 * i) / k;
      await touch('touchMove', [{ x: a.x - d, y: a.y, id: 1 }, { x: b.x + d, y: b.y, id: 2 }]);
    }
    // the first finger lifts, the second stays, far from where the first was
    await touch('touchEnd', [{ x: b.x + 150 / k, y: b.y, id: 2 }]);
    await pause(300);
    await touch('touchEnd', []);
    const after = (await page.evaluate(() => window.kelpora.state())).ticks;
    await running(page, after + 30);
    assert.equal((await page.evaluate(() => window.kelpora.state())).menu_pic, 4, 'two fingers turned no page');

    // one finger swiped to the right brings the character's page; held on, the swipe would turn
    // another page 17 ticks later, so the page lifts the finger in the frame the page turns
    const turned = await page.evaluate(([x, y, d]) => new Promise((resolve) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const ticks = () => window.kelpora.ticks();
      (async () => {
        Module.kwPointer(0, 7, x, y);
        for (let i = 1; i <= 3; ++i) {
          const t = ticks();
          while (ticks() < t + 2) await frame();
          Module.kwPointer(1, 7, x + d * i, y);
        }
        const t = ticks();
        while (window.kelpora.state().menu_pic === 4 && ticks() < t + 120) await frame();
        Module.kwPointer(2, 7, x + d * 3, y);
        resolve(window.kelpora.state().menu_pic);
      })();
    }), [a.x * 3, a.y * 3, 40 / k * 3]);
    assert.equal(turned, 3, 'the character\'s page');
    // the strip eases to the page, and the swipe's momentum (at most 40 ticks) runs out: a press
    // at the end of a swipe is none
    await running(page, (await page.evaluate(() => window.kelpora.state())).ticks + 60);
    // a tap on the surfer's picture chooses the next one
    const card = uiToCss(await page.evaluate(() => window.kelpora.state()), 0, 56, 3);
    await page.touchscreen.tap(card.x, card.y);
    await until(page, () => window.kelpora.state().character === 1, null, 'the next character chosen');

    await page.reload();
    await screenIs(page, 'title');
    s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.character, 1, 'the character chosen before the reload');
    assert.equal(s.menu_pic, 3, 'the page it was on');
    assert.equal(s.notice, '');
  } finally {
    await context.close();
  }
});

test('a run quit by a reload leaves the record before it intact', async () => {
  const { context, page } = await phone(server.base + '?lang=en&character=2');
  try {
    await screenIs(page, 'title');
    await savedToIndexedDB(page);
    await page.goto(server.base + '?stage=kanagawa&seed=3&lang=en');
    await screenIs(page, 'play');
    await running(page, 90);
    assert.equal((await page.evaluate(() => window.kelpora.state())).character, 2);
    await page.reload();  // in the middle of the run
    await screenIs(page, 'play');
    let s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.character, 2);
    assert.ok(s.log.includes('ロードしました'), 'the record was read whole:\n' + s.log.join('\n'));
    await page.goto(server.base + '?lang=en');
    await screenIs(page, 'title');
    s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.character, 2);
    assert.equal(s.notice, '', 'nothing to tell: no damaged or missing record');
    const copy = await quickCopy(page, 'save01');
    assert.ok(copy && copy.text.includes('<character>2</character>'), 'the quick copy holds the record');
  } finally {
    await context.close();
  }
});

// Of the page's quick copy in localStorage and IndexedDB's, the start keeps the good one: a damaged
// copy never wins, even when it is the newer.
const DAMAGED_COPIES = [
  {
    what: 'a quick copy that fails its checksum loses to IndexedDB\'s good copy',
    damage: async (page) => {
      await page.evaluate(() => {
        const key = 'kelpora-data:save01';
        const r = JSON.parse(localStorage.getItem(key));
        r.data = btoa(atob(r.data).replace('<character>3<', '<character>1<'));  // the checksum is the old one
        r.time += 60000;
        localStorage.setItem(key, JSON.stringify(r));
      });
    },
    restored: 0,
  },
  {
    what: 'a quick copy cut short loses to IndexedDB\'s good copy',
    damage: (page) => page.evaluate(() => {
      const key = 'kelpora-data:save01';
      localStorage.setItem(key, localStorage.getItem(key).slice(0, 200));
    }),
    restored: 0,
  },
  {
    what: 'a newer IndexedDB copy the game cannot read loses to the good quick copy',
    damage: (page) => editStored(page, '/data/save01',
                                 'entry.contents[Math.floor(entry.contents.length / 2)] = 0xff;' +
                                 'entry.timestamp = new Date(entry.timestamp.getTime() + 60000);'),
    restored: 1,
  },
];
for (const c of DAMAGED_COPIES) {
  test(`the save's two copies: ${c.what}`, async () => {
    const { context, page } = await phone(server.base + '?lang=en&character=3');
    try {
      await screenIs(page, 'title');
      await savedToIndexedDB(page);
      await c.damage(page);
      await page.goto(server.base + '?lang=en');
      await screenIs(page, 'title');
      const s = await page.evaluate(() => window.kelpora.state());
      assert.equal(s.character, 3, 'the good record');
      assert.equal(s.notice, '', 'the game read a whole record');
      assert.equal((await page.evaluate(() => window.kelpora.copies())).restored, c.restored);
      // the loser is mended: both copies hold the good record again
      const copy = await quickCopy(page, 'save01');
      assert.ok(copy && copy.text.includes('<character>3</character>'), 'the quick copy is the good one');
      await until(page, () => !window.kelpora.syncs().busy, null, 'IndexedDB\'s copy written');
      const stored = await storedText(page, '/data/save01');
      assert.ok(stored && stored.includes('<character>3</character>') && !stored.includes('\u00ff'),
                'IndexedDB holds the good record');
    } finally {
      await context.close();
    }
  });
}

test('where localStorage throws, the game runs and keeps its save in IndexedDB', async () => {
  const { context, page } = await phone(null);
  try {
    await page.addInitScript(() => {
      Object.defineProperty(window, 'localStorage', {
        configurable: true,
        get() { throw new DOMException('storage is switched off', 'SecurityError'); },
      });
    });
    await page.goto(server.base + '?lang=en&character=4');
    await screenIs(page, 'title');
    assert.equal((await page.evaluate(() => window.kelpora.copies())).available, false);
    await savedToIndexedDB(page);
    assert.equal((await page.evaluate(() => window.kelpora.copies())).written, 0);
    await page.goto(server.base + '?lang=en');
    await screenIs(page, 'title');
    const s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.character, 4);
    assert.equal(await page.evaluate(() => window.kelpora.problem()), null);
  } finally {
    await context.close();
  }
});

// The page's state on its root element, as measuring scripts read it: through a whole run by the
// autopilot on a stage crowded with waves and creatures (it falls within seconds), its result board
// and the title after its OK button.
test('the page tells its state: loading, play, result, then the title after OK', async () => {
  const { context, page } = await phone(null);
  try {
    await page.addInitScript(() => {
      window.__screens = [];
      const note = () => {
        const v = document.documentElement && document.documentElement.dataset.kelpora;
        if (v && window.__screens[window.__screens.length - 1] !== v) window.__screens.push(v);
      };
      new MutationObserver(note).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-kelpora'] });
    });
    // the autopilot falls within about 430 ticks there; a tap still reaches the buttons
    await page.goto(server.base + '?stage=moonlight&bot&crowd&seed=1&lang=en');
    await screenIs(page, 'play');
    assert.equal((await page.evaluate(() => window.kelpora.state())).mode_now, 'PLAY1');
    await screenIs(page, 'result', 180000);
    const s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.pstatus, 'RESULT');
    const shot = path.join(outDir, 'phone_result.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
    // the OK button stands at (200, -430), its picture about 75 units tall above that point
    const ok = uiToCss(s, 200, -395, 3);
    await page.touchscreen.tap(ok.x, ok.y);
    await until(page, () => window.kelpora.state().pstatus === 'FADEOUT' || window.kelpora.state().mode_now === 'TITLE',
                null, 'the OK button tapped', 30000);
    await screenIs(page, 'title', 60000);
    assert.equal((await page.evaluate(() => window.kelpora.state())).mode_now, 'TITLE');
    assert.deepEqual(await page.evaluate(() => window.__screens), ['loading', 'play', 'result', 'title']);
  } finally {
    await context.close();
  }
});

// A replay's link (a run of the corpus, in the fragment as the game's share writes it): the page
// loads the game, takes the replay off its address and plays that run with the replay's seal; a
// tap on the seal and Space make it 2x and 4x; then the title.
test('a replay link plays its run with the replay seal, faster at a tap and Space, then the title', async () => {
  const bytes = fs.readFileSync(path.join(root, 'tests', 'replays', 'kanagawa_lesson_fall.kwreplay'));
  const { context, page } = await phone(server.base + '#replay=' + bytes.toString('base64url'));
  try {
    const playing = () => window.kelpora && window.kelpora.started() && window.kelpora.state().replay.playing &&
                          window.kelpora.state().mode_now === 'PLAY1' && window.kelpora.state().pstatus !== 'NONE';
    await until(page, playing, null, 'the link\'s replay to play', 90000);
    let s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.stage, 'kanagawa');
    assert.equal(s.replay.speed, 1);
    assert.equal(await page.evaluate(() => location.hash), '', 'a reload shows the title, not the run again');
    await until(page, () => window.kelpora.state().cnt > 120, null, 'the replayed run under way', 60000);
    const shot = path.join(outDir, 'phone_replay.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
    // the seal stands at (-188, 392) of the interface, 48 higher on a tall screen
    s = await page.evaluate(() => window.kelpora.state());
    const tall = s.viewport[3] / s.viewport[2] > 16 / 9 + 0.01;
    const seal = uiToCss(s, -188, 392 + (tall ? 48 : 0), 3);
    await page.touchscreen.tap(seal.x, seal.y);
    await until(page, () => window.kelpora.state().replay.speed === 2, null, 'the seal tapped: 2x', 20000);
    await page.keyboard.press('Space');
    await until(page, () => window.kelpora.state().replay.speed === 4, null, 'Space: 4x', 20000);
    assert.match(await page.evaluate(() => window.kelpora.said().screen), /^Replay: Kanagawa, speed 4x$/);
    await until(page, () => !window.kelpora.state().replay.playing && window.kelpora.state().mode_now === 'TITLE',
                null, 'the replay over and the title back', 240000);
    await screenIs(page, 'title', 60000);
  } finally {
    await context.close();
  }
});

// A replay recorded on a 9:16 screen (the corpus's) watched on this taller phone, through the ways
// a phone's page goes away and comes back: frozen by the browser (its timers and frames stopped,
// as a tab in the background is), hidden as the home button does, turned sideways. The run must
// still end as recorded, in the layout it was played in; the game's log says how it ended.
test('a replay link on a taller phone ends as recorded after the page was frozen, hidden and turned sideways', async () => {
  const bytes = fs.readFileSync(path.join(root, 'tests', 'replays', 'redfuji_bot.kwreplay'));
  const { context, page } = await phone(server.base + '?lang=en#replay=' + bytes.toString('base64url'));
  const cdp = await context.newCDPSession(page);
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const away = () => page.evaluate(() => window.kelpora.state().background);
  try {
    await until(page, () => window.kelpora && window.kelpora.started() && window.kelpora.state().replay.playing &&
                window.kelpora.state().pstatus !== 'NONE', null, 'the link\'s replay to play', 90000);
    const cntAbove = (n) => until(page, (k) => window.kelpora.state().cnt > k, n, `the replayed run past tick ${n}`, 120000);

    // frozen, then woken: no frame and no event while frozen, then a long frame
    await cntAbove(200);
    await cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
    await pause(1500);
    await cdp.send('Page.setWebLifecycleState', { state: 'active' });
    const afterFreeze = (await page.evaluate(() => window.kelpora.state().cnt));

    // the home button's hiding, as the other tests make it
    await cntAbove(afterFreeze + 200);
    await setHidden(page, true);
    assert.equal(await away(), true, 'hidden: the game is in the background');
    await pause(1500);
    await setHidden(page, false);
    assert.equal(await away(), false);

    // sideways and back upright
    const afterHome = (await page.evaluate(() => window.kelpora.state().cnt));
    await cntAbove(afterHome + 200);
    await page.setViewportSize({ width: PHONE.viewport.height, height: PHONE.viewport.width });
    await until(page, () => window.kelpora.state().background, null, 'sideways: the background');
    await pause(1000);
    await page.setViewportSize(PHONE.viewport);
    await until(page, () => !window.kelpora.state().background, null, 'upright again');
    const shot = path.join(outDir, 'phone_replay_after_trips.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);

    // the rest at 4x; the replay reaches its last tick on the recorded result and score
    await page.keyboard.press('Space');
    await page.keyboard.press('Space');
    await until(page, () => window.kelpora.state().replay.speed === 4, null, 'Space twice: 4x', 20000);
    const line = await until(page, () => window.kelpora.state().log.find((l) => l.startsWith('replay: played to its end')),
                             null, 'the replay at its end', 240000);
    assert.equal(line, 'replay: played to its end, as recorded');
  } finally {
    await context.close();
  }
});

// A link whose replay is damaged: the title, and the short words in the player's language.
test('a damaged replay link gives the title and says the replay cannot be read', async () => {
  const bytes = Buffer.from(fs.readFileSync(path.join(root, 'tests', 'replays', 'night_pad.kwreplay')));
  bytes[bytes.length >> 1] ^= 0x20;
  const { context, page } = await phone(server.base + '?lang=fr#replay=' + bytes.toString('base64url'));
  try {
    await screenIs(page, 'title', 90000);
    const s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.mode_now, 'TITLE');
    assert.equal(s.replay.playing, false);
    assert.ok(s.log.some((l) => /^replay link: /.test(l)), s.log.join('\n'));
    const shot = path.join(outDir, 'phone_replay_damaged.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
  } finally {
    await context.close();
  }
});

test('lost graphics: the game waits and says so; given back, the page starts again', async () => {
  const { context, page } = await phone(server.base + '?stage=night&seed=8&lang=en');
  try {
    await running(page, 10);
    await page.evaluate(() => {
      window.loseContext = document.getElementById('canvas').getContext('webgl').getExtension('WEBGL_lose_context');
      window.loseContext.loseContext();
    });
    const line = await until(page, () => window.kelpora.problem(), null, 'the notice of the lost graphics');
    assert.match(line, /graphics were reset/);
    assert.equal((await page.evaluate(() => window.kelpora.state())).background, true);
    await Promise.all([page.waitForEvent('load'), page.evaluate(() => window.loseContext.restoreContext())]);
    await running(page, 10);
    assert.equal(await page.evaluate(() => window.kelpora.problem()), null);
  } finally {
    await context.close();
  }
});

// The share's picture and text reach the browser's share sheet where it takes files, and a
// download elsewhere: canShare missing, or the sheet refused because the tap's gesture has run
// out during the share's one-second wait.
const SHARE_CASES = [
  { what: 'without canShare the picture is downloaded', sheet: 'none', outcome: 'downloaded' },
  { what: 'a sheet that takes files gets the text and the picture', sheet: 'works', outcome: 'shared' },
  { what: 'a sheet that refuses falls back to the download', sheet: 'refuses', outcome: 'downloaded' },
];
for (const c of SHARE_CASES) {
  test(`share: ${c.what}`, async () => {
    const { context, page } = await phone(null);
    try {
      await page.addInitScript((mode) => {
        window.__shared = [];
        delete Navigator.prototype.canShare;
        delete Navigator.prototype.share;
        if (mode === 'none') return;
        Navigator.prototype.canShare = function (d) { return !!(d && d.files && d.files.length); };
        Navigator.prototype.share = function (d) {
          if (mode === 'refuses') return Promise.reject(new DOMException('no gesture', 'NotAllowedError'));
          window.__shared.push({ text: d.text, url: d.url, files: d.files.map((f) => [f.name, f.type, f.size]) });
          return Promise.resolve();
        };
      }, c.sheet);
      await page.goto(server.base + '?stage=kanagawa&seed=3&lang=en');
      await running(page, 30);
      const download = c.outcome === 'downloaded' ? page.waitForEvent('download', { timeout: 30000 }) : null;
      await page.evaluate(() => window.Module._kw_web_share());
      const how = await until(page, () => window.Module.kwLastShare, null, 'the share to finish', 30000);
      assert.equal(how, c.outcome);
      const s = await page.evaluate(() => window.kelpora.state());
      assert.ok(s.log.some((l) => l === 'share: share sheet opened with "#KelporaWaveGame " and /data/kelpora_screen_shot.png'),
                s.log.join('\n'));
      assert.ok((await page.evaluate(() => window.kelpora.dataFiles())).includes('kelpora_screen_shot.png'));
      if (download) {
        const d = await download;
        assert.equal(d.suggestedFilename(), 'kelpora_screen_shot.png');
        const png = fs.readFileSync(await d.path());
        assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
        // the picture is the game's viewport as drawn
        assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [s.viewport[2], s.viewport[3]]);
      } else {
        const shared = await page.evaluate(() => window.__shared);
        assert.equal(shared.length, 1);
        assert.equal(shared[0].text, '#KelporaWaveGame ');
        assert.equal(shared[0].url, undefined, 'the empty link is left out');
        assert.equal(shared[0].files[0][0], 'kelpora_screen_shot.png');
        assert.equal(shared[0].files[0][1], 'image/png');
        assert.ok(shared[0].files[0][2] > 1000, `a whole picture (${shared[0].files[0][2]} bytes)`);
      }
    } finally {
      await context.close();
    }
  });
}

test('after the first visit the game plays with the server gone', async () => {
  const own = await serve();
  const { context, page } = await phone(own.base + '?stage=redfuji&seed=2');
  try {
    await running(page, 10);
    const build = await page.evaluate(() => window.kelpora.build);
    await until(page, async (b) => {
      if (!navigator.serviceWorker.controller) return false;
      const keys = await caches.keys();
      return keys.includes('kelpora-' + b);
    }, build, 'the service worker in control with its cache', 90000);
    await own.stop();
    await context.setOffline(true);
    await page.reload();
    await running(page, 30);
    const s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.stage, 'redfuji');
    assert.equal(await page.evaluate(() => window.kelpora.problem()), null);
  } finally {
    await context.close();
    await own.stop();
  }
});

// The page of a point of the game's world (CSS pixels): expectedWorld the other way.
function cssOf(s, wx, wy, dpr) {
  const [vx, vy, vw, vh] = s.viewport;
  const top = s.canvas[1] - (vy + vh);
  const k = s.half_height / (vh * 0.5);
  return [((wx - s.camera[0]) / k + vw * 0.5 + vx) / dpr, (vh * 0.5 - (wy - s.camera[1]) / k + top) / dpr];
}

test('the settings seal opens the panel, and a language chosen there comes back after a reload', async () => {
  // a browser that asks for less motion: the preference starts on
  const { context, page } = await phone(server.base + '?lang=ja&seed=4', { reducedMotion: 'reduce' });
  try {
    await running(page, 70);  // the title takes taps after its 40th tick
    let s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.mode_now, 'TITLE');
    assert.equal(s.prefs.reduced_motion, true);
    assert.equal(s.prefs.language, '');
    assert.equal(s.language, 'ja');
    const tap = async (wx, wy) => {
      const [x, y] = cssOf(s, wx, wy, PHONE.deviceScaleFactor);
      await page.touchscreen.tap(x, y);
      await new Promise((r) => setTimeout(r, 300));
    };
    await tap(262, s.half_height - 66);  // the seal, right of the logo
    // the language plate, twice: the device's, then ja, then en
    await tap(150, 370);
    await until(page, () => window.kelpora.state().prefs.language === 'ja', null, 'Japanese chosen on the panel');
    await tap(150, 370);
    s = await until(page, () => {
      const st = window.kelpora.state();
      return st.prefs.language === 'en' && st.language === 'en' ? st : null;
    }, null, 'English chosen on the panel');
    const shot = path.join(outDir, 'settings_panel.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);

    await page.reload();
    await running(page, 10);
    s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.prefs.language, 'en', 'prefs.json came back from the persistent folder');
    assert.equal(s.language, 'en', 'over the address\'s ?lang=ja');
    assert.equal(s.prefs.reduced_motion, true);
  } finally {
    await context.close();
  }
});

// ---- updates: a new build installs behind the game and takes over at the title ----

// The page hidden (as a phone's home button does) or shown again.
const setHidden = (page, hidden) => page.evaluate((h) => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

// Turns the site in dir into another build: the same files under a new build hash in index.html,
// files.json and the worker (so the browser finds a new worker); their precompressed copies go,
// so that the server sends the changed files.
function rebuild(dir, from, to) {
  for (const name of ['index.html', 'files.json', 'sw.js']) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, fs.readFileSync(file, 'utf8').split(from).join(to));
    for (const ext of ['.br', '.gz']) fs.rmSync(file + ext, { force: true });
  }
}

const builds = (page) => page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('kelpora-')).sort());

test('a new build installs in the background of a run and waits; the run goes on in its own build; ' +
     'the next visit is in the new build', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelpora-update-'));
  fs.cpSync(site, dir, { recursive: true });
  const a = JSON.parse(fs.readFileSync(path.join(dir, 'files.json'), 'utf8')).build;
  const b = a.split('').reverse().join('');
  const own = await serveSite(dir, python);
  const { context, page } = await phone(own.base + '?stage=kanagawa&seed=3&lang=en');
  try {
    await running(page, 10);
    await until(page, async (k) => !!navigator.serviceWorker.controller &&
                (await caches.keys()).includes('kelpora-' + k), a, 'build A\'s worker in control', 90000);

    // B is published; the page goes to the background during the run and finds it there (headless
    // Chromium starts no update while the game draws)
    rebuild(dir, a, b);
    await setHidden(page, true);
    await until(page, () => window.kelpora.worker().waiting, null, 'build B installed and waiting', 90000);
    assert.deepEqual(await builds(page), ['kelpora-' + a, 'kelpora-' + b].sort());
    // it waits in the background of a run, and the run goes on when the page is shown again
    await new Promise((r) => setTimeout(r, 1000));
    await setHidden(page, false);
    const ticks = await page.evaluate(() => window.kelpora.ticks());
    await running(page, ticks + 30);
    assert.equal(await page.evaluate(() => window.kelpora.build), a, 'the run goes on in build A');
    assert.equal((await page.evaluate(() => window.kelpora.state())).mode_now, 'PLAY1');
    assert.ok(await page.evaluate(() => window.kelpora.worker().waiting), 'B still waits');

    assert.equal(await page.evaluate(() => window.kelpora.problem()), null);

    // The next visit (the tab closed, the link opened again): B is in control before the game
    // starts, A's cache is gone and the page is B's.
    await page.close();
    const next = await context.newPage();
    next.consoleLines = [];
    next.on('console', (m) => next.consoleLines.push(`[${m.type()}] ${m.text()}`));
    // the page may reload itself into B on the way: a question asked across that reload is asked again
    for (const end = Date.now() + 60000; ;) {
      try {
        if (!next.url().startsWith(own.base)) await next.goto(own.base + '?lang=en');
        await until(next, () => window.kelpora && window.kelpora.started(), null, 'the game of the next visit',
                    Math.max(1, end - Date.now()));
        break;
      } catch (e) {
        if (!/context was destroyed|navigation/i.test(e.message) || Date.now() > end) throw e;
      }
    }
    assert.equal(await next.evaluate(() => window.kelpora.build), b, 'the next visit plays build B\n' +
                 next.consoleLines.filter((l) => !/\.(json|score)/.test(l)).slice(-20).join('\n'));
    await until(next, async (k) => {
      const keys = (await caches.keys()).filter((c) => c.startsWith('kelpora-'));
      return keys.length === 1 && keys[0] === 'kelpora-' + k;
    }, b, 'A\'s cache deleted', 30000);
    await running(next, (await next.evaluate(() => window.kelpora.ticks())) + 10);
    assert.equal(await next.evaluate(() => window.kelpora.problem()), null);
  } finally {
    await context.close();
    await own.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// Build A's page from a folder of its own, A's worker in control; publish() then puts build B in
// the folder. The page keeps in sessionStorage (which a reload keeps) how many times the tab loaded
// it and the game's mode when it went; window.__controllerChanges counts its changes of worker.
async function buildAPage(query) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelpora-takeover-'));
  fs.cpSync(site, dir, { recursive: true });
  const a = JSON.parse(fs.readFileSync(path.join(dir, 'files.json'), 'utf8')).build;
  const b = a.split('').reverse().join('');
  const own = await serveSite(dir, python);
  const { context, page } = await phone(null);
  await page.addInitScript(() => {
    const loads = Number(sessionStorage.getItem('test-loads') || 0) + 1;
    sessionStorage.setItem('test-loads', String(loads));
    window.__controllerChanges = 0;
    if (navigator.serviceWorker) {
      navigator.serviceWorker.addEventListener('controllerchange', () => { window.__controllerChanges++; });
    }
    addEventListener('pagehide', () => {
      const s = window.kelpora && window.kelpora.state();
      sessionStorage.setItem('test-left-in', s ? s.mode_now : 'no game');
    });
  });
  const cleanup = async () => {
    await context.close();
    await own.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    await page.goto(own.base + query);
    await until(page, async (k) => !!navigator.serviceWorker.controller &&
                (await caches.keys()).includes('kelpora-' + k), a, 'build A\'s worker in control', 90000);
    // the first visit's own change (A taking the page) counts for nothing
    await page.evaluate(() => new Promise((r) => setTimeout(() => { window.__controllerChanges = 0; r(); }, 200)));
    return { a, b, own, context, page, cleanup, publish: () => rebuild(dir, a, b) };
  } catch (e) {
    await cleanup();
    throw e;
  }
}

// Build B found in the background of a run: it installs and waits while the run goes on (no
// reload, no change of worker), as in the test above.
async function newBuildDuringRun(query) {
  const t = await buildAPage(query);
  const { a, page } = t;
  try {
    await screenIs(page, 'play');
    t.publish();
    await setHidden(page, true);
    await until(page, () => window.kelpora.worker().waiting, null, 'build B installed and waiting', 90000);
    await setHidden(page, false);
    const ticks = await page.evaluate(() => window.kelpora.ticks());
    await running(page, ticks + 30);
    const seen = await page.evaluate(() => ({
      build: window.kelpora.build, mode: window.kelpora.state().mode_now, waiting: window.kelpora.worker().waiting,
      changes: window.__controllerChanges, loads: sessionStorage.getItem('test-loads'),
    }));
    assert.deepEqual(seen, { build: a, mode: 'PLAY1', waiting: true, changes: 0, loads: '1' },
                     'a new build found during a run changes nothing of the run');
    return t;
  } catch (e) {
    await t.cleanup();
    throw e;
  }
}

// Asks fn in page until it answers truthy, across the page's reloads (a question asked as the page
// goes is asked again in the page that comes).
async function acrossReloads(page, fn, arg, what, timeout = 60000) {
  for (const end = Date.now() + timeout; ;) {
    try {
      return await until(page, fn, arg, what, Math.max(1, end - Date.now()));
    } catch (e) {
      if (!/context was destroyed|navigation/i.test(e.message) || Date.now() > end) throw e;
      await new Promise((r) => setTimeout(r, 200));
    }
  }
}

// The page asked the waiting worker to take over for this reason (its console says why).
const askedBecause = (page, why) =>
  assert.ok(page.consoleLines.some((l) => l.includes(`asked to take over (${why})`)),
            `B asked to take over (${why}):\n` + page.consoleLines.filter((l) => /kelpora:/.test(l)).join('\n'));

// Only B's cache is left, and the page plays build B.
async function inBuild(page, b) {
  await acrossReloads(page, (k) => window.kelpora && window.kelpora.started() && window.kelpora.build === k, b,
                      'the page in build B', 60000);
  await acrossReloads(page, async (k) => {
    const keys = (await caches.keys()).filter((c) => c.startsWith('kelpora-'));
    return keys.length === 1 && keys[0] === 'kelpora-' + k;
  }, b, 'A\'s cache deleted', 30000);
  assert.equal(await page.evaluate(() => window.kelpora.problem()), null);
}

test('a new build found during a run takes over when the run ends at the title, with the run\'s record', async () => {
  // the autopilot falls within seconds on a crowded stage; its score is the stage's first high score
  const { b, page, cleanup } = await newBuildDuringRun('?stage=moonlight&bot&crowd&seed=1&lang=en');
  try {
    await screenIs(page, 'result', 180000);
    let s = await page.evaluate(() => window.kelpora.state());
    assert.ok(s.score > 0 && s.hiscore[1] === s.score, `the run's score ${s.score} is moonlight's record: ${s.hiscore}`);
    const record = s.score;
    assert.equal(await page.evaluate(() => sessionStorage.getItem('test-loads')), '1', 'no reload on the result board');
    assert.equal(await page.evaluate(() => window.__controllerChanges), 0);
    const ok = uiToCss(s, 200, -395, 3);
    await page.touchscreen.tap(ok.x, ok.y);
    await inBuild(page, b);
    const seen = await page.evaluate(() => ({
      loads: sessionStorage.getItem('test-loads'), left: sessionStorage.getItem('test-left-in'),
    }));
    assert.deepEqual(seen, { loads: '2', left: 'TITLE' }, 'one reload, made at the title');
    askedBecause(page, 'a run ended');
    // the address still asks for the run: the page of B starts one, with the record it read
    s = await page.evaluate(() => window.kelpora.state());
    assert.equal(s.hiscore[1], record, 'the record made just before the take-over is kept');
    assert.equal(s.notice, '');
  } finally {
    await cleanup();
  }
});

test('a new build waiting since an earlier visit takes over before the next visit\'s game starts', async () => {
  const { b, own, page, cleanup } = await newBuildDuringRun('?stage=kanagawa&seed=3&lang=en');
  try {
    // the link opened again in the same tab: the page asks B to take over once its first requests
    // have their answers from A (a request reaching A as it hands over would leave B waiting) and
    // reloads into B before its game starts
    await page.goto(own.base + '?lang=en');
    await inBuild(page, b);
    const seen = await page.evaluate(() => ({
      loads: sessionStorage.getItem('test-loads'), left: sessionStorage.getItem('test-left-in'),
      mode: window.kelpora.state().mode_now,
    }));
    assert.deepEqual(seen, { loads: '3', left: 'no game', mode: 'TITLE' },
                     'the visit in A reloaded into B before its game started');
    askedBecause(page, 'waiting since an earlier visit');
    await screenIs(page, 'title');
    const shot = path.join(outDir, 'takeover_title.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
  } finally {
    await cleanup();
  }
});

test('a new build found as the page leaves the title installs while it is away and takes over then', async () => {
  const { b, page, cleanup, publish } = await buildAPage('?lang=en');
  try {
    await screenIs(page, 'title');
    publish();
    // the page looks for a new build on its way to the background; B installs behind it
    await setHidden(page, true);
    await inBuild(page, b);
    const seen = await page.evaluate(() => ({
      loads: sessionStorage.getItem('test-loads'), left: sessionStorage.getItem('test-left-in'),
    }));
    assert.deepEqual(seen, { loads: '2', left: 'TITLE' }, 'one reload, made at the title');
    askedBecause(page, 'installed while away');
  } finally {
    await cleanup();
  }
});

// ---- the published folder (./kelpora web --dist): any static host, any folder of it ----

const dist = path.resolve(option('--dist', path.join(path.dirname(site), path.basename(site) + '-dist')));
const haveDist = fs.existsSync(path.join(dist, 'index.html'));
const distSkip = haveDist ? false : `no published folder in ${dist}`;

// The listing of the published folder, found as the page finds it: through index.html's table.
function distListing() {
  const index = fs.readFileSync(path.join(dist, 'index.html'), 'utf8');
  const m = /<script type="application\/json" id="urls">([^<]*)<\/script>/.exec(index);
  assert.ok(m, 'index.html carries the table of addresses');
  const urls = JSON.parse(m[1]);
  return { index, urls, list: JSON.parse(fs.readFileSync(path.join(dist, urls['files.json']), 'utf8')) };
}

test('the published folder: every address is relative and names a file that is there', { skip: distSkip }, () => {
  const { index, urls, list } = distListing();
  const hashed = /\.[0-9a-f]{10}\.[a-z]+$/;
  const fixed = new Set(['./', 'index.html', 'manifest.webmanifest']);
  const alone = list.files.filter((f) => !f.packed);
  const addresses = [...Object.values(urls), ...Object.values(list.urls), ...alone.map((f) => f.url)];
  for (const u of addresses) {
    assert.ok(!/^([a-z]+:|\/)/i.test(u), `${u} is relative`);
    if (u === './') continue;
    assert.ok(fs.existsSync(path.join(dist, u)), `${u} is in the folder`);
    if (!fixed.has(u)) assert.match(u, hashed, `${u} is named by its contents`);
  }
  for (const f of alone) {
    assert.equal(fs.statSync(path.join(dist, f.url)).size, f.size, f.url);
  }
  assert.ok(list.files.some((f) => f.packed && f.path === 'assets/scenes/play.json'), 'the scenes are packed');
  assert.ok(fs.existsSync(path.join(dist, 'sw.js')));
  // the listing names exactly the files of the folder (their precompressed copies aside)
  const onDisk = [];
  const walk = (d, rel) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const r = rel ? rel + '/' + e.name : e.name;
      if (e.isDirectory()) walk(path.join(d, e.name), r);
      else if (!/\.(br|gz)$/.test(e.name)) onDisk.push(r);
    }
  };
  walk(dist, '');
  const named = new Set([...addresses, 'sw.js', urls['files.json']]);
  assert.deepEqual(onDisk.filter((f) => !named.has(f)), [], 'no file the site does not name');
  // no absolute address in the page, its scripts, its style or the manifest
  for (const f of onDisk.filter((n) => /\.(html|js|css|webmanifest)$/.test(n))) {
    const text = fs.readFileSync(path.join(dist, f), 'utf8');
    assert.ok(!/https?:\/\//.test(text), `${f} holds no absolute address`);
    assert.ok(!/\b(src|href)\s*=\s*["']\//.test(text), `${f} refers to no path from the host's root`);
    assert.ok(!/url\(\s*["']?\//.test(text), `${f} has no url() from the host's root`);
  }
  assert.ok(fs.existsSync(path.join(dist, list.pack.url + '.br')), 'the text files\' pack is precompressed');
  assert.ok(fs.existsSync(path.join(dist, urls['kelpora.wasm'] + '.br')), 'the wasm is precompressed');
  assert.ok(index.includes(`data-build="${list.build}"`));
});

// A host that is given the folder without its precompressed copies (or cannot serve them) sends
// the plain files: the pack among them, the text files' only copy.
test('the published folder copied without its .br and .gz files reaches its title', { skip: distSkip }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelpora-plain-'));
  fs.cpSync(dist, dir, { recursive: true, filter: (src) => !/\.(br|gz)$/.test(src) });
  const own = await serveSite(dir, python);
  const { context, page } = await phone(null);
  const codings = [];
  page.on('response', async (r) => codings.push((await r.allHeaders())['content-encoding'] || null));
  try {
    await page.goto(own.base + '?lang=en');
    await screenIs(page, 'title', 90000);
    assert.equal(await page.evaluate(() => window.kelpora.problem()), null);
    assert.ok(codings.length > 5, `${codings.length} answers`);
    assert.deepEqual(codings.filter((c) => c !== null), [], 'every answer is the plain file');
  } finally {
    await context.close();
    await own.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('the published folder plays from a folder of the host', { skip: distSkip }, async () => {
  const base = '/games/kelpora/';
  const own = await serveSite(dist, python, ['--base', base]);
  assert.ok(own.base.endsWith(base), own.base);
  const origin = new URL(own.base).origin;
  const { context, page } = await phone(null);
  const asked = [];
  page.on('request', (r) => asked.push(r.url()));
  try {
    await page.goto(own.base + '?lang=en');
    await until(page, () => window.kelpora && window.kelpora.started() && window.kelpora.state().mode_now === 'TITLE',
                null, 'the title from the published folder', 90000);
    const outside = asked.filter((u) => u.startsWith(origin) && !u.startsWith(origin + base));
    assert.deepEqual(outside, [], 'every address stays inside the folder');
    assert.ok(asked.some((u) => /kelpora\.[0-9a-f]{10}\.wasm$/.test(u)), 'the hashed wasm is fetched');
    const served = await page.evaluate(async () => {
      const r = await fetch(JSON.parse(document.getElementById('urls').textContent)['kelpora.wasm']);
      return [r.status, r.headers.get('content-type')];
    });
    assert.deepEqual(served, [200, 'application/wasm']);
    const shot = path.join(outDir, 'published_title.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);
  } finally {
    await context.close();
    await own.stop();
  }
  // The offline page of a first visit that never got the game is not asserted here: with the
  // page's requests routed, the worker of this headless Chromium never became active.
});
