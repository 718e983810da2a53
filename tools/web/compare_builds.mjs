// What each of several builds of the browser game costs a run's frame, measured in one run of
// Debian's Chromium (headless, SwiftShader) so that the builds share the machine's load: a run at
// the heaviest load (?bot&crowd on night: the autopilot riding, every wave, creature and effect
// slot filled before each tick) per build and round, the builds taken in turn round after round.
//
//   node tools/web/compare_builds.mjs [--rounds 3] [--seconds 12] [--query '?stage=night&seed=3&bot&crowd'] SITE...
//
// (--query '?stage=night&seed=3&bot': the autopilot's run without the crowd.)
//
// Prints per build the .wasm's size (raw, gzip, brotli where the brotli program is there) and the
// median over the rounds of the game's step (its ticks of the frame), the batches built and the
// WebGL calls, in milliseconds a frame; and each build's step against the first build's, as the
// median and as the least of the rounds; and the median of the CPU time that the page's processes
// spent per game tick (what a busy machine disturbs least).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { PHONE, findChromium, launchForComparing, option, rendererCpu, serve } from './harness.mjs';

const rounds = Math.max(1, Number(option('--rounds', '3')));
const seconds = Math.max(2, Number(option('--seconds', '12')));
const query = option('--query', '?stage=night&seed=3&bot&crowd');
const sites = [];
for (let i = 2; i < process.argv.length; ++i) {
  if (process.argv[i].startsWith('--')) ++i;
  else sites.push(path.resolve(process.argv[i]));
}
function skip(reason) {
  console.log('compare_builds.mjs: not measured: ' + reason);
  process.exit(77);
}
if (sites.length === 0) skip('no site folder given');
for (const s of sites) if (!fs.existsSync(path.join(s, 'kelpora.wasm'))) skip(`${s} has no kelpora.wasm`);
const { chromium, executablePath } = await findChromium(skip);

function sizes(site) {
  const wasm = fs.readFileSync(path.join(site, 'kelpora.wasm'));
  let br = '-';
  try {
    br = execFileSync('brotli', ['-q', '11', '-c'], { input: wasm, maxBuffer: 1 << 28 }).length;
  } catch { /* no brotli */ }
  return { raw: wasm.length, gzip: zlib.gzipSync(wasm, { level: 9 }).length, br };
}

const browser = await launchForComparing(chromium, executablePath);
const cdp = await browser.newBrowserCDPSession();
const servers = [];
const results = sites.map(() => []);
try {
  for (const s of sites) servers.push(await serve(s));
  for (let r = 0; r < rounds; ++r) {
    for (let i = 0; i < sites.length; ++i) {
      const context = await browser.newContext(PHONE);
      const page = await context.newPage();
      await page.goto(servers[i].base + query + '&lang=en');
      await page.waitForFunction(() => window.kelpora && window.kelpora.started() && window.kelpora.ticks() > 10,
                                 null, { timeout: 120000 });
      // a second for the engine's optimising compiler to take the code over, then the CPU time of
      // the pages' processes against the ticks they ran
      await new Promise((res) => setTimeout(res, 1000));
      const t0 = await page.evaluate(() => window.kelpora.ticks());
      const cpu0 = await rendererCpu(cdp);
      const end = Date.now() + seconds * 1000;
      let s = null;
      do {
        await new Promise((res) => setTimeout(res, 500));
        s = await page.evaluate(() => window.kelpora.state());
      } while (Date.now() < end && s.pstatus !== 'RESULT');
      const cpu1 = await rendererCpu(cdp);
      await context.close();
      const f = s.run_frames;
      if (typeof f.step_ms !== 'number') f.step_ms = f.tick_ms;  // the name in later builds
      if (typeof f.step_ms !== 'number') skip(`${sites[i]}: its game reports no tick_ms (an older build)`);
      f.cpu_per_tick_ms = cpu0 !== null && cpu1 !== null && s.ticks > t0 ? (cpu1 - cpu0) * 1000 / (s.ticks - t0) : NaN;
      results[i].push(f);
      console.log(`round ${r + 1} ${path.basename(sites[i])}: ${f.frames} frames, step ${f.step_ms.toFixed(3)} ms, ` +
                  `build ${f.build_ms.toFixed(3)} ms, WebGL calls ${f.submit_ms.toFixed(3)} ms, ` +
                  `page CPU ${f.cpu_per_tick_ms.toFixed(3)} ms a tick (${s.ticks - t0} ticks)`);
    }
  }
} finally {
  await browser.close();
  for (const s of servers) await s.stop();
}
// The median of the rounds, and their least: on a loaded machine the other programs only ever add
// to a round's time, so the least is the steadier figure of what the code itself costs.
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const least = (xs) => Math.min(...xs);
const cpuBase = median(results[0].map((f) => f.cpu_per_tick_ms));
const base = median(results[0].map((f) => f.step_ms));
const baseLeast = least(results[0].map((f) => f.step_ms));
const pct = (x, b) => `${((x / b - 1) * 100).toFixed(1).padStart(7)} %`;
console.log('build                     wasm bytes       gzip     brotli   step ms  build ms  calls ms  step vs first' +
            '  least step ms  vs first  page CPU ms a tick  vs first');
sites.forEach((s, i) => {
  const z = sizes(s);
  const step = median(results[i].map((f) => f.step_ms));
  const build = median(results[i].map((f) => f.build_ms));
  const calls = median(results[i].map((f) => f.submit_ms));
  const low = least(results[i].map((f) => f.step_ms));
  const cpu = median(results[i].map((f) => f.cpu_per_tick_ms));
  console.log(`${path.basename(s).padEnd(24)} ${String(z.raw).padStart(11)} ${String(z.gzip).padStart(10)} ` +
              `${String(z.br).padStart(10)} ${step.toFixed(3).padStart(9)} ${build.toFixed(3).padStart(9)} ` +
              `${calls.toFixed(3).padStart(9)} ${pct(step, base)}  ${low.toFixed(3).padStart(13)} ${pct(low, baseLeast)}  ` +
              `${cpu.toFixed(3).padStart(18)} ${pct(cpu, cpuBase)}`);
});
