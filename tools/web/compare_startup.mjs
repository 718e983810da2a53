// What each of several builds of the browser game costs its start, measured in one run of Debian's
// Chromium (headless, SwiftShader) so that the builds share the machine's load: a fresh phone page
// per build and round, on loopback, from the navigation to the title taking taps
// (data-kelpora="title"), the builds taken in turn round after round.
//
//   node tools/web/compare_startup.mjs [--rounds 5] [--query '?lang=en'] SITE...
//
// Prints per build the median over the rounds of the wall time and of the CPU time of the page's
// processes (Chromium's SystemInfo domain; what a busy machine disturbs least), and each against
// the first build's.
import fs from 'node:fs';
import path from 'node:path';

import { PHONE, findChromium, launchForComparing, option, rendererCpu, serve } from './harness.mjs';

const rounds = Math.max(1, Number(option('--rounds', '5')));
const query = option('--query', '?lang=en');
const sites = [];
for (let i = 2; i < process.argv.length; ++i) {
  if (process.argv[i].startsWith('--')) ++i;
  else sites.push(path.resolve(process.argv[i]));
}
function skip(reason) {
  console.log('compare_startup.mjs: not measured: ' + reason);
  process.exit(77);
}
if (sites.length === 0) skip('no site folder given');
for (const s of sites) if (!fs.existsSync(path.join(s, 'kelpora.wasm'))) skip(`${s} has no kelpora.wasm`);
const { chromium, executablePath } = await findChromium(skip);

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
      const cpu0 = await rendererCpu(cdp);
      const t0 = Date.now();
      await page.goto(servers[i].base + query);
      await page.waitForFunction(() => document.documentElement.dataset.kelpora === 'title' ||
                                       (window.kelpora && window.kelpora.problem()), null, { timeout: 120000 });
      const wall = Date.now() - t0;
      const cpu1 = await rendererCpu(cdp);
      const problem = await page.evaluate(() => window.kelpora.problem());
      await context.close();
      if (problem) skip(`${sites[i]}: the page failed: ${problem}`);
      const cpu = cpu0 !== null && cpu1 !== null ? (cpu1 - cpu0) * 1000 : NaN;
      results[i].push({ wall, cpu });
      console.log(`round ${r + 1} ${path.basename(sites[i])}: title after ${wall} ms, page CPU ${cpu.toFixed(0)} ms`);
    }
  }
} finally {
  await browser.close();
  for (const s of servers) await s.stop();
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (x, b) => `${((x / b - 1) * 100).toFixed(1).padStart(7)} %`;
const wall0 = median(results[0].map((x) => x.wall));
const cpu0 = median(results[0].map((x) => x.cpu));
console.log('build                     title ms  vs first   page CPU ms  vs first');
sites.forEach((s, i) => {
  const wall = median(results[i].map((x) => x.wall));
  const cpu = median(results[i].map((x) => x.cpu));
  console.log(`${path.basename(s).padEnd(24)} ${String(wall).padStart(9)} ${pct(wall, wall0)} ` +
              `${cpu.toFixed(0).padStart(13)} ${pct(cpu, cpu0)}`);
});
