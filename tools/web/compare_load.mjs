// Two or more sites' first visits on a phone's network, in turn, round after round in one
// Chromium (the machine is shared and noisy: only figures of the same run stand side by side):
// for each site and language, a fresh phone page on slow 4G with nothing cached, the title's
// picture painted, the title touchable (its first TITLE frame), the title taking its first tap
// (data-kelpora "title"), the bytes over the wire by then, and every file that was in by then.
//
//   node tools/web/compare_load.mjs --site A --site B [--rounds 2] [--langs en,ja] [--files]
//
// The medians per site and language close the run. Exits 77 without Chromium or playwright-core.
import fs from 'node:fs';
import path from 'node:path';

import { findChromium, option, serve } from './harness.mjs';
import { SLOW_4G, firstVisit } from './measure_load.mjs';

const sites = [];
for (let i = 2; i < process.argv.length - 1; ++i) if (process.argv[i] === '--site') sites.push(path.resolve(process.argv[i + 1]));
const rounds = Math.max(1, Number(option('--rounds', '2')));
const langs = option('--langs', 'en,ja').split(',').filter(Boolean);
const listFiles = process.argv.includes('--files');
const skip = (reason) => {
  console.log('compare_load.mjs: not measured: ' + reason);
  process.exit(77);
};
if (sites.length < 1) skip('no --site given');
for (const s of sites) if (!fs.existsSync(path.join(s, 'index.html'))) skip(`no site in ${s}`);

const { chromium, executablePath } = await findChromium(skip);
const servers = [];
for (const s of sites) servers.push(await serve(s));
const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath, headless: true, args });

const s = (ms) => (ms / 1000).toFixed(2) + ' s';
const kb = (b) => (b / 1024).toFixed(1) + ' KB';
const median = (xs) => {
  const v = [...xs].sort((a, b) => a - b);
  return v.length % 2 ? v[v.length >> 1] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
const seen = new Map();  // site + lang -> [{picture, touchable, taps, tapBytes}]
try {
  for (let round = 1; round <= rounds; ++round) {
    for (const lang of langs) {
      for (let k = 0; k < sites.length; ++k) {
        const v = await firstVisit(browser, servers[k].base, { network: SLOW_4G, lang });
        const key = `${sites[k]} ${lang}`;
        if (!seen.has(key)) seen.set(key, []);
        seen.get(key).push(v);
        console.log(`round ${round} ${lang} ${sites[k]}: picture ${s(v.picture ?? v.touchable)}, touchable ${s(v.touchable)}, ` +
                    `first tap ${s(v.taps)}; ${kb(v.bytes)} by touchable, ${kb(v.tapBytes)} by the first tap ` +
                    `(${v.beforeTaps.length} files)`);
        if (listFiles && round === 1) {
          for (const f of v.beforeTaps) console.log(`    ${s(f.end).padStart(8)} ${kb(f.bytes).padStart(10)}  ${f.name}`);
        }
      }
    }
  }
  console.log('medians (picture, touchable, first tap, bytes by touchable, bytes by the first tap):');
  for (const [key, vs] of seen) {
    console.log(`  ${key}: ${s(median(vs.map((v) => v.picture ?? v.touchable)))}, ${s(median(vs.map((v) => v.touchable)))}, ` +
                `${s(median(vs.map((v) => v.taps)))}, ${kb(median(vs.map((v) => v.bytes)))}, ` +
                `${kb(median(vs.map((v) => v.tapBytes)))} (${vs.length} visits)`);
  }
} finally {
  await browser.close();
  for (const sv of servers) await sv.stop();
}
