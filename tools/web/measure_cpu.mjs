// The page's thread on a slower phone: Chromium's CPU throttling (Emulation.setCPUThrottlingRate,
// the usual stand-in for a mid-range phone) at 4x and 6x, the site served from 127.0.0.1.
//
//   node tools/web/measure_cpu.mjs [--site build/web] [--cpu-runs 2] [--cpu-seconds 15]
//
// (measure.mjs imports it, so `./kelpora web --report` prints these figures first.)
//
// - start-up: a fresh phone page (390 x 844 at 3 device pixels, nothing cached) from navigation to
//   the title taking taps (the page's data-kelpora "title", or, on a page without it, the first
//   frame drawn in TITLE mode), the median of --cpu-runs pages; and where that time went: the
//   page's marks (kw-*: the module's script run, the wasm compiled, the files in, main() and its
//   parts) and the longest task before the title;
// - a night run with the autopilot (?stage=night&bot), its sound output started by a tap: over
//   --cpu-seconds once the run is under way, the 95th percentile and the heaviest of the
//   animation frames' work on the page's thread (the game's frame: ticks, batches, WebGL calls,
//   sound made ahead), and every task over 50 ms (PerformanceObserver "longtask");
// - a player's way in: the title for a few seconds, the shown card tapped, the run's first
//   seconds: how many sounds had to be made at once (state().sound_ahead.made_at_once) and the
//   long tasks from the tap on.
// Every task over 50 ms in Chromium's trace is printed with what it was (its longest inner
// events: an animation frame, a timer, a message, a script) and the garbage collection in it.
//
// Targets at 4x: the title within 4 s; in the run, the 95th percentile under 8 ms and no task over
// 50 ms. The 6x figures are reported against nothing. Over a target, the process ends with 1.
import fs from 'node:fs';
import path from 'node:path';

import { PHONE, findChromium, option, root, serve } from './harness.mjs';

const TITLE_TARGET_MS = 4000;
const FRAME_P95_TARGET_MS = 8;
const LONG_TASK_MS = 50;
const RATES = [4, 6];

const site = path.resolve(option('--site', path.join(root, 'build', 'web')));
const runs = Math.max(1, Number(option('--cpu-runs', '2')));
const runSeconds = Math.max(3, Number(option('--cpu-seconds', '15')));

let over = false;
// measure.mjs ends with process.exit(its own verdict): a figure over its target here still counts
process.on('exit', (code) => {
  if (over && code === 0) process.exitCode = 1;
});

// Before the page's own scripts: every animation frame's callback timed, every long task kept.
function watchThread() {
  window.__kwCpu = { frames: [], long: [] };
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => raf((t) => {
    const a = performance.now();
    try {
      cb(t);
    } finally {
      window.__kwCpu.frames.push(performance.now() - a);
    }
  });
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__kwCpu.long.push({ at: e.startTime, ms: e.duration });
    }).observe({ type: 'longtask', buffered: true });
  } catch { /* no long task timing: none reported */ }
}

async function throttledPage(browser, rate) {
  const context = await browser.newContext(PHONE);
  await context.addInitScript(watchThread);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate });
  return { context, page, cdp };
}

// The page's main thread in Chromium's trace while fn runs: each animation frame's callback and
// each task, with its wall time (dur) and the thread's CPU time (tdur), in ms. The CPU time leaves
// out the waits on the GPU process, which here is SwiftShader drawing in software.
async function traced(cdp, fn) {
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
  const pick = (name) => onMain.filter((e) => e.name === name).map((e) => ({ ms: e.dur / 1000, cpu: (e.tdur || 0) / 1000 }));
  // nested RunTask events (a task's inner controller) count once: only the outermost
  const tasks = onMain.filter((e) => e.name === 'RunTask').sort((a, b) => a.ts - b.ts);
  const outer = [];
  let end = -1;
  for (const t of tasks) {
    if (t.ts < end) continue;
    outer.push({ ms: t.dur / 1000, cpu: (t.tdur || 0) / 1000, ts: t.ts, dur: t.dur });
    end = t.ts + t.dur;
  }
  // what each long task was: its outermost inner events (an animation frame, a timer, a message,
  // a script), the longest first, and the garbage collection inside it
  const inner = onMain.filter((e) => e.name !== 'RunTask' && e.dur > 0).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const label = (e) => {
    const d = (e.args && e.args.data) || {};
    const what = d.type || d.functionName || (d.url ? d.url.split('/').pop() : '') || '';
    return what ? `${e.name}(${what})` : e.name;
  };
  for (const t of outer) {
    if (t.ms <= LONG_TASK_MS) continue;
    const within = inner.filter((e) => e.ts >= t.ts && e.ts + e.dur <= t.ts + t.dur);
    const top = [];
    let stop = -1;
    for (const e of within) {
      if (e.ts < stop) continue;
      top.push(e);
      stop = e.ts + e.dur;
    }
    top.sort((a, b) => b.dur - a.dur);
    const gc = within.filter((e) => /GC|GarbageCollect/.test(e.name) && !/Observer|Callback/.test(e.name))
      .reduce((m, e) => Math.max(m, e.dur / 1000), 0);
    t.what = top.slice(0, 3).map((e) => `${label(e)} ${(e.dur / 1000).toFixed(0)} ms`).join(', ') +
      (gc > 0 ? `; GC ${gc.toFixed(0)} ms` : '');
  }
  return { frames: pick('FireAnimationFrame'), tasks: outer };
}

// Navigation to the title taking taps; the page's marks and the long tasks until then.
async function startUp(browser, base, rate) {
  const { context, page, cdp } = await throttledPage(browser, rate);
  try {
    let handle;
    const trace = await traced(cdp, async () => {
      await page.goto(base + '?lang=en', { waitUntil: 'commit' });
      handle = await page.waitForFunction(() => {
        const k = window.kelpora;
        if (!k) return false;
        if (k.problem && k.problem()) return { problem: k.problem() };
        const flag = document.documentElement.dataset.kelpora;
        if (flag !== undefined) {
          if (flag !== 'title') return false;
        } else {
          if (!k.started()) return false;
          const s = k.state();
          if (!s || s.mode_now !== 'TITLE' || s.frames < 1) return false;
        }
        return { ms: performance.now() };
      }, null, { polling: 'raf', timeout: 180000 });
    });
    const r = await handle.jsonValue();
    if (r.problem) throw new Error('the page says: ' + r.problem);
    const detail = await page.evaluate((until) => ({
      marks: performance.getEntriesByType('mark').filter((m) => m.name.startsWith('kw-') && m.startTime <= until)
        .map((m) => ({ name: m.name, at: m.startTime }))
        .concat((() => {
          // the downloads: the module's script, the wasm, and the last of the game's files
          const res = performance.getEntriesByType('resource').filter((e) => e.responseEnd <= until);
          const pick = (re) => res.filter((e) => re.test(new URL(e.name).pathname));
          const out = [];
          for (const [name, re] of [['kelpora.js in', /\/kelpora\.js$/], ['kelpora.wasm in', /\/kelpora\.wasm$/]]) {
            const e = pick(re)[0];
            if (e) out.push({ name, at: e.responseEnd });
          }
          const files = pick(/\/(assets|baked)\//);
          if (files.length) {
            out.push({ name: `${files.length} game files in`, at: Math.max(...files.map((e) => e.responseEnd)) });
          }
          return out;
        })()),
      long: window.__kwCpu.long.filter((t) => t.at <= until),
    }), r.ms);
    return { ms: r.ms, ...detail, traceLong: trace.tasks.filter((t) => t.ms > LONG_TASK_MS) };
  } finally {
    await context.close();
  }
}

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

// A night run with the autopilot, measured once it is under way.
async function nightRun(browser, base, rate) {
  const { context, page, cdp } = await throttledPage(browser, rate);
  try {
    await page.goto(base + '?stage=night&seed=3&lang=en&bot');
    await page.waitForFunction(() => window.kelpora && window.kelpora.started() && window.kelpora.ticks() > 30,
                               null, { timeout: 180000 });
    // the autopilot's finger stands in for the real ones: this tap only starts the sound output
    await page.touchscreen.tap(195, 600);
    await page.waitForTimeout(1000);
    const from = await page.evaluate(() => {
      const c = window.__kwCpu;
      return { frames: c.frames.length, long: c.long.length, at: performance.now() };
    });
    const trace = await traced(cdp, () => page.waitForTimeout(runSeconds * 1000));
    const seen = await page.evaluate((f) => {
      const c = window.__kwCpu;
      const s = window.kelpora.state();
      const out = window.kelpora.audioOutput ? window.kelpora.audioOutput() : null;
      return { frames: c.frames.slice(f.frames), long: c.long.slice(f.long), seconds: (performance.now() - f.at) / 1000,
               mode: s.mode_now, pstatus: s.pstatus, ticks: s.ticks, audio: window.kelpora.audio(), output: out,
               ahead: s.sound_ahead || null, runFrames: s.run_frames };
    }, from);
    return { ...seen, trace };
  } finally {
    await context.close();
  }
}

// A player's way in: the title for TITLE_WAIT_S, the shown card (the first stage, with its
// lesson) tapped, and the run's first RUN_WAIT_S; the sounds that had to be made at once on
// the way (the effects, the surf, the stage's music) and the long tasks from the tap on.
const TITLE_WAIT_S = 8;
const RUN_WAIT_S = 12;
async function titleToRun(browser, base, rate) {
  const { context, page, cdp } = await throttledPage(browser, rate);
  try {
    await page.goto(base + '?lang=en&seed=3');
    await page.waitForFunction(() => document.documentElement.dataset.kelpora === 'title', null, { timeout: 180000 });
    await page.waitForTimeout(TITLE_WAIT_S * 1000);
    const before = await page.evaluate(() => window.kelpora.state().sound_ahead || null);
    const trace = await traced(cdp, async () => {
      await page.touchscreen.tap(195, 400);
      await page.waitForFunction(() => window.kelpora.state().mode_now === 'PLAY1', null, { timeout: 60000 });
      await page.waitForTimeout(RUN_WAIT_S * 1000);
    });
    const after = await page.evaluate(() => window.kelpora.state().sound_ahead || null);
    return { before, after, long: trace.tasks.filter((t) => t.ms > LONG_TASK_MS), tasks: trace.tasks.length };
  } finally {
    await context.close();
  }
}

function markTable(marks, titleMs) {
  // each mark's step: from the mark before it (navigation first) to it
  const rows = [];
  let last = 0, lastName = 'navigation';
  for (const m of [...marks].sort((a, b) => a.at - b.at)) {
    rows.push(`    ${(lastName + ' → ' + m.name).padEnd(44)} ${(m.at - last).toFixed(0).padStart(6)} ms  (at ${m.at.toFixed(0)})`);
    last = m.at;
    lastName = m.name;
  }
  rows.push(`    ${(lastName + ' → title taking taps').padEnd(44)} ${(titleMs - last).toFixed(0).padStart(6)} ms  (at ${titleMs.toFixed(0)})`);
  return rows.join('\n');
}

async function measure() {
  if (!fs.existsSync(path.join(site, 'files.json'))) {
    console.log(`measure_cpu.mjs: not measured: no web build in ${site}`);
    return;
  }
  let found = null;
  await findChromium((reason) => { console.log('measure_cpu.mjs: not measured: ' + reason); found = false; })
    .then((r) => { if (found !== false) found = r; });
  if (!found) return;
  const { chromium, executablePath } = found;
  const server = await serve(site);
  // no --disable-gpu here: with it the compositor reads every WebGL frame back on the page's
  // thread (software compositing), which a phone never does
  const args = ['--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath, headless: true, args });
  try {
    for (const rate of RATES) {
      const target = rate === 4;
      const starts = [];
      for (let i = 0; i < runs; ++i) starts.push(await startUp(browser, server.base, rate));
      const sorted = [...starts].sort((a, b) => a.ms - b.ms);
      const median = sorted[Math.floor(sorted.length / 2)];
      console.log(`CPU ${rate}x slower: the title taking taps after ${median.ms.toFixed(0)} ms median ` +
                  `(${starts.map((s) => s.ms.toFixed(0)).join(', ')})` + (target ? `  [target < ${TITLE_TARGET_MS} ms]` : ''));
      if (target && median.ms >= TITLE_TARGET_MS) over = true;
      console.log(`  where the median page's time went:\n${markTable(median.marks, median.ms)}`);
      const startLong = median.long.reduce((m, t) => Math.max(m, t.ms), 0);
      console.log(`  tasks over ${LONG_TASK_MS} ms before the title: ${median.long.length}` +
                  (median.long.length ? `, the longest ${startLong.toFixed(0)} ms` : ''));
      for (const t of median.traceLong) console.log(`    ${t.ms.toFixed(0)} ms (CPU ${t.cpu.toFixed(0)} ms): ${t.what || '?'}`);

      const run = await nightRun(browser, server.base, rate);
      const wall = [...run.frames].sort((a, b) => a - b);
      const cpu = run.trace.frames.map((e) => e.cpu).sort((a, b) => a - b);
      const p95 = percentile(cpu, 0.95);
      const longTasks = run.trace.tasks.filter((t) => t.ms > LONG_TASK_MS);
      const longestTask = run.trace.tasks.reduce((m, t) => (t.ms > m.ms ? t : m), { ms: 0, cpu: 0 });
      const longestCpu = run.trace.tasks.reduce((m, t) => Math.max(m, t.cpu), 0);
      console.log(`CPU ${rate}x slower, a night run with the autopilot (${wall.length} frames in ${run.seconds.toFixed(1)} s, ` +
                  `${run.mode} ${run.pstatus}, sound ${run.audio}${run.output ? ' by ' + run.output.kind : ''}):`);
      console.log(`  an animation frame's CPU on the page's thread: p95 ${p95.toFixed(2)} ms, mean ` +
                  `${(cpu.reduce((a, b) => a + b, 0) / Math.max(cpu.length, 1)).toFixed(2)} ms, heaviest ` +
                  `${(cpu.length ? cpu[cpu.length - 1] : NaN).toFixed(1)} ms` + (target ? `  [target p95 < ${FRAME_P95_TARGET_MS} ms]` : ''));
      console.log(`  its wall time (with the waits on the software GPU): p95 ${percentile(wall, 0.95).toFixed(2)} ms, ` +
                  `heaviest ${(wall.length ? wall[wall.length - 1] : NaN).toFixed(1)} ms`);
      if (run.runFrames) {
        const r = run.runFrames;
        console.log(`  the game's own split, mean a frame: ticks ${(r.tick_ms || 0).toFixed(2)} ms, batches ` +
                    `${r.build_ms.toFixed(2)} ms, WebGL calls ${r.submit_ms.toFixed(2)} ms`);
      }
      console.log(`  tasks over ${LONG_TASK_MS} ms: ${longTasks.length} of ${run.trace.tasks.length}` +
                  (run.trace.tasks.length ? `, the longest ${longestTask.ms.toFixed(0)} ms (CPU ${longestTask.cpu.toFixed(0)} ms); ` +
                   `the most CPU in one task ${longestCpu.toFixed(0)} ms` : '') + (target ? '  [target: none]' : ''));
      for (const t of longTasks) console.log(`    ${t.ms.toFixed(0)} ms (CPU ${t.cpu.toFixed(0)} ms): ${t.what || '?'}`);
      if (run.ahead) {
        console.log(`  sounds made ahead: ${run.ahead.slices} slices, the longest ${run.ahead.longest_ms.toFixed(1)} ms` +
                    (run.ahead.longest_step_ms !== undefined
                      ? ` (its longest step ${run.ahead.longest_step_ms.toFixed(1)} ms, ${run.ahead.longest_step_clip})` : '') + ', ' +
                    `${run.ahead.pending} clips still to make` +
                    (run.ahead.made_at_once !== undefined
                      ? `; made at once when first played, since the page opened: ${run.ahead.made_at_once}` +
                        (run.ahead.made_at_once ? ` (the last ${run.ahead.last_made_at_once})` : '')
                      : ''));
      }
      if (run.output) {
        console.log(`  sound output: ${run.output.kind}, ${run.output.blocks} blocks played, ${run.output.underruns} ran dry`);
      }
      if (target && (!(p95 < FRAME_P95_TARGET_MS) || longTasks.length > 0)) over = true;

      const flow = await titleToRun(browser, server.base, rate);
      if (flow.after && flow.after.made_at_once !== undefined) {
        console.log(`CPU ${rate}x slower, the title for ${TITLE_WAIT_S} s, the shown card tapped, its run's first ${RUN_WAIT_S} s: ` +
                    `sounds made at once ${flow.before.made_at_once} on the title, ${flow.after.made_at_once - flow.before.made_at_once} ` +
                    `from the tap on` + (flow.after.made_at_once > flow.before.made_at_once ? ` (the last ${flow.after.last_made_at_once})` : '') +
                    `, ${flow.after.pending} clips still to make`);
      }
      console.log(`  tasks over ${LONG_TASK_MS} ms from the tap on: ${flow.long.length} of ${flow.tasks}` +
                  (flow.long.length ? `, the longest ${flow.long.reduce((m, t) => Math.max(m, t.ms), 0).toFixed(0)} ms` : ''));
      for (const t of flow.long) console.log(`    ${t.ms.toFixed(0)} ms (CPU ${t.cpu.toFixed(0)} ms): ${t.what || '?'}`);
    }
  } finally {
    await browser.close();
    await server.stop();
  }
  if (over) console.log('measure_cpu.mjs: over target');
}

await measure();
