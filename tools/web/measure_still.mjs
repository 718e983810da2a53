// The page's CPU while its picture stands still: the title left alone and a kanagawa run paused
// with the P key, in headless Chromium at the phone's size, the site served from 127.0.0.1.
//
//   node tools/web/measure_still.mjs [--site build/web] [--seconds 10]
//
// Over --seconds, once the screen has settled:
// - the page's main thread from Chromium's trace (the performance timeline): the CPU time of its
//   tasks and of its animation frames' callbacks, in per cent of one core;
// - every Chromium process of this browser (the page, the GPU process drawing WebGL with
//   SwiftShader in software, the browser itself) from /proc: utime + stime, per cent of a core;
// - the page's own count of frames drawn and left standing (window.kelpora.state(), where the
//   build reports it).
// The machine is shared: compare figures of one run.
import fs from 'node:fs';
import path from 'node:path';

import { PHONE, findChromium, option, root, serve } from './harness.mjs';

const site = path.resolve(option('--site', path.join(root, 'build', 'web')));
const seconds = Math.max(2, Number(option('--seconds', '10')));
const TICK = 100;  // USER_HZ of /proc/PID/stat on Linux

// CPU seconds of the Chromium processes below this script's own (the browser it launched, its
// page, GPU and utility processes).
function treeCpu(pid) {
  const kids = new Map();
  const cpu = new Map();
  const chromium = new Set();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(f[1]);
      cpu.set(Number(d), (Number(f[11]) + Number(f[12])) / TICK);
      if (stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).startsWith('chrom')) chromium.add(Number(d));
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(d));
    } catch { /* gone meanwhile */ }
  }
  let sum = 0;
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    if (chromium.has(p)) sum += cpu.get(p) || 0;
    todo.push(...(kids.get(p) || []));
  }
  return sum;
}

async function mainThread(cdp, fn) {
  const events = [];
  const onData = (d) => events.push(...d.value);
  cdp.on('Tracing.dataCollected', onData);
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline',
                                    transferMode: 'ReportEvents' });
  await fn();
  const complete = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.end');
  await complete;
  cdp.off('Tracing.dataCollected', onData);
  const names = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  const onMain = events.filter((e) => e.ph === 'X' && names.get(`${e.pid}:${e.tid}`) === 'CrRendererMain');
  const tasks = onMain.filter((e) => e.name === 'RunTask').sort((a, b) => a.ts - b.ts);
  let end = -1, taskCpu = 0;
  for (const t of tasks) {
    if (t.ts < end) continue;
    taskCpu += (t.tdur || 0) / 1000;
    end = t.ts + t.dur;
  }
  const frames = onMain.filter((e) => e.name === 'FireAnimationFrame');
  const frameCpu = frames.reduce((s, e) => s + (e.tdur || 0) / 1000, 0);
  return { taskCpu, frameCpu, frames: frames.length };
}

async function screen(browser, pid, base, what, query, keys) {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  try {
    await page.goto(base + query);
    await page.waitForFunction(() => window.kelpora && window.kelpora.started() && window.kelpora.ticks() > 60,
                               null, { timeout: 180000 });
    for (const k of keys) await page.keyboard.press(k);
    if (keys.length) {
      // a busy machine may take the key late: wait until the run's ticks stand (paused)
      await page.waitForFunction(() => {
        const s = window.kelpora.state();
        const w = window.__kwStill || (window.__kwStill = { cnt: s.cnt, at: performance.now() });
        if (s.cnt !== w.cnt) {
          w.cnt = s.cnt;
          w.at = performance.now();
        }
        return performance.now() - w.at > 1000;
      }, null, { polling: 100, timeout: 60000 });
    }
    await page.waitForTimeout(3000);  // the pause panel's slide, the music's fade, the title's intro
    const before = await page.evaluate(() => window.kelpora.state());
    const c0 = treeCpu(pid);
    const t0 = Date.now();
    const m = await mainThread(cdp, () => page.waitForTimeout(seconds * 1000));
    const wall = (Date.now() - t0) / 1000;
    const all = 100 * (treeCpu(pid) - c0) / wall;
    const after = await page.evaluate(() => window.kelpora.state());
    const counted = after.frames_drawn !== undefined
      ? `, ${after.frames_drawn - before.frames_drawn} frames drawn and ${after.frames_standing - before.frames_standing} left standing`
      : '';
    console.log(`${what.padEnd(14)} main thread ${(100 * m.taskCpu / 1000 / wall).toFixed(1).padStart(5)} % ` +
                `(animation frames ${(100 * m.frameCpu / 1000 / wall).toFixed(1)} %, ${m.frames} of them), ` +
                `all of Chromium ${all.toFixed(1).padStart(5)} % over ${wall.toFixed(1)} s${counted}; ` +
                `screen ${after.screen}, mode ${after.mode_now}, ${after.cnt - before.cnt} play ticks meanwhile`);
  } finally {
    await context.close();
  }
}

async function main() {
  if (!fs.existsSync(path.join(site, 'files.json'))) {
    console.log(`measure_still.mjs: not measured: no web build in ${site}`);
    process.exit(77);
  }
  const found = await findChromium((reason) => { console.log('measure_still.mjs: not measured: ' + reason); process.exit(77); });
  const server = await serve(site);
  // as measure_cpu.mjs: hardware-like compositing, WebGL drawn by SwiftShader in the GPU process
  const args = ['--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await found.chromium.launch({ executablePath: found.executablePath, headless: true, args });
  try {
    const pid = process.pid;
    await screen(browser, pid, server.base, 'title at rest', '?lang=en', []);
    await screen(browser, pid, server.base, 'paused run', '?lang=en&stage=kanagawa', ['p']);
  } finally {
    await browser.close();
    await server.stop();
  }
}

main().catch((e) => {
  console.error('measure_still.mjs: ' + (e.stack || e));
  process.exit(1);
});
