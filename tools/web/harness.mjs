// What the browser test and the measuring script share: their options, finding Chromium and
// playwright-core, serving a site with serve.py on 127.0.0.1, and the phone they hold.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '..', '..');

// 390 x 844 CSS pixels at 3 device pixels each, with touch.
export const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

export function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

export function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const n of names) {
      const p = path.join(dir, n);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch { /* not here */ }
    }
  }
  return null;
}

// Chromium's path and playwright-core's chromium, or skip(reason) when either is missing.
export async function findChromium(skip) {
  const executablePath = process.env.KELPORA_CHROMIUM || findOnPath(['chromium', 'chromium-browser']);
  if (!executablePath) skip('no chromium on PATH (apt-get install chromium)');
  try {
    const entry = path.join(root, 'tests', 'web', 'node_modules', 'playwright-core', 'index.mjs');
    const { chromium } = await import(fs.existsSync(entry) ? pathToFileURL(entry).href : 'playwright-core');
    return { chromium, executablePath };
  } catch {
    skip('playwright-core is not installed (cd tests/web && npm ci)');
  }
  return null;
}

// serve.py on a free port of 127.0.0.1: answers { base, stop() }, stop() resolving when it is gone.
// extra: more of serve.py's options (['--base', '/games/kelpora/']).
export function serve(site, python = 'python3', extra = []) {
  return new Promise((resolve, reject) => {
    const p = spawn(python, [path.join(here, 'serve.py'), site, '--port', '0', '--quiet', ...extra],
                    { stdio: ['ignore', 'pipe', 'inherit'] });
    let text = '';
    const timer = setTimeout(() => reject(new Error('serve.py printed no address in 20 s')), 20000);
    p.on('exit', (code) => reject(new Error(`serve.py exited with ${code}: ${text}`)));
    p.stdout.on('data', (d) => {
      text += d;
      const m = /at (http:\/\/127\.0\.0\.1:\d+\/\S*)/.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve({
          base: m[1],
          stop: () => new Promise((done) => {
            if (p.exitCode !== null || p.signalCode !== null) return done();
            p.removeAllListeners('exit');
            p.on('exit', () => done());
            p.kill('SIGTERM');
          }),
        });
      }
    });
  });
}

// Headless Chromium as the build comparisons run it: SwiftShader, nothing of its own on the network.
export async function launchForComparing(chromium, executablePath) {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath, headless: true, args });
}

// The CPU seconds the browser's page processes have used (Chromium's SystemInfo domain), or null.
// Only the measured page runs, so their growth is its cost: the CPU time a program gets does not
// stretch when the machine is busy the way the wall time does.
export async function rendererCpu(cdp) {
  try {
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    return processInfo.filter((p) => p.type === 'renderer').reduce((sum, p) => sum + p.cpuTime, 0);
  } catch {
    return null;
  }
}
