// ad hoc: main's page and picture against the branch's, six languages, tall and wide phone
import fs from 'node:fs';
import { findChromium, findOnPath, serve } from '../../tools/web/harness.mjs';
const { chromium, executablePath } = await findChromium((r) => { console.log(r); process.exit(77); });
const browser = await chromium.launch({ executablePath, headless: true, args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'] });
const python = findOnPath(['python3']);
const sites = { before: await serve('/tmp/tp-before-dist', python), after: await serve('/work/wt-titlepic/build/web-dist', python) };
const PHONES = [{ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 }, { viewport: { width: 600, height: 800 }, deviceScaleFactor: 2 }];
async function still(base, shape, lang) {
  const context = await browser.newContext({ ...shape, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  await page.route(/\/kelpora(\.[0-9a-f]{10})?\.js(\?|$)/, () => {});
  await page.goto(base + `?lang=${lang}`, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction(() => document.getElementById('loading').classList.contains('pictured'));
  await page.addStyleTag({ content: '#bar, #status, #logo, #problem { visibility: hidden !important; }' });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const png = await page.screenshot({ scale: 'css' });
  await context.close();
  return png;
}
async function diff(a, b) {
  const page = await browser.newPage();
  const r = await page.evaluate(async ([pa, pb]) => {
    const px = async (b64) => { const bm = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))])); const c = new OffscreenCanvas(bm.width, bm.height); const g = c.getContext('2d'); g.drawImage(bm, 0, 0); return g.getImageData(0, 0, bm.width, bm.height); };
    const x = await px(pa), y = await px(pb); const n = 6; let worst = 0, sum = 0, cnt = 0, maxpx = 0;
    for (let by = 0; by + n <= x.height; by += n) for (let bx = 0; bx + n <= x.width; bx += n) {
      let s = 0; for (let yy = by; yy < by + n; ++yy) for (let xx = bx; xx < bx + n; ++xx) { const i = 4 * (yy * x.width + xx); for (let k = 0; k < 3; ++k) { const d = Math.abs(x.data[i + k] - y.data[i + k]); s += d; if (d > maxpx) maxpx = d; } }
      const m = s / (3 * n * n); worst = Math.max(worst, m); sum += m; cnt++;
    }
    return { worst: worst.toFixed(1), mean: (sum / cnt).toFixed(2), maxpx };
  }, [a.toString('base64'), b.toString('base64')]);
  await page.close(); return r;
}
for (const shape of PHONES) for (const lang of ['ja', 'en', 'fr', 'ko', 'zh-Hans', 'zh-Hant']) {
  const tag = `${shape.viewport.width}x${shape.viewport.height}`;
  const b = await still(sites.before.base, shape, lang), a = await still(sites.after.base, shape, lang);
  fs.writeFileSync(`/tmp/tp-ba/${lang}_${tag}_before.png`, b); fs.writeFileSync(`/tmp/tp-ba/${lang}_${tag}_after.png`, a);
  console.log(tag, lang, JSON.stringify(await diff(b, a)));
}
await browser.close(); await sites.before.stop(); await sites.after.stop();
