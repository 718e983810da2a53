// The browser test's cases of the page's loading path: what a first visit asks for before the
// title takes taps, in which order, and the text files' pack, their only copy, named when it fails.
// Registered by browser_test.mjs, whose browser, server and helpers they use.
import { test } from 'node:test';
import assert from 'node:assert/strict';

// t: { phone(url), until(page, fn, arg, what, timeout), base() (the site's address), PACK (the
// pack's address) }
export function loadCases(t) {
  test('a first visit asks for the title\'s files side by side: its picture first, one pack of text files, ' +
       'no listing', async () => {
    const { context, page } = await t.phone(null);
    const seen = [];  // ['ask' | 'done', path] in the order the browser reported them
    page.on('request', (r) => seen.push(['ask', new URL(r.url()).pathname]));
    page.on('requestfinished', (r) => seen.push(['done', new URL(r.url()).pathname]));
    try {
      await page.goto(t.base() + '?lang=en');
      await t.until(page, () => document.documentElement.dataset.kelpora === 'title', null, 'the title taking taps');
      const asked = seen.filter(([k]) => k === 'ask').map(([, p]) => p);
      const at = (kind, re) => seen.findIndex(([k, p]) => k === kind && re.test(p));
      assert.ok(!asked.some((p) => /\/files(\.[0-9a-f]{10})?\.json$/.test(p)), 'the listing comes inside the page');
      assert.deepEqual(asked.filter((p) => /^\/assets\/|\.(json|score|txt)$/.test(p) && !t.PACK.test(p)), [],
                       'no text file is asked for alone');
      assert.equal(asked.filter((p) => t.PACK.test(p)).length, 1, 'the pack is asked for once');
      assert.deepEqual(asked.filter((p) => /\/logo_\w+\.svg$/.test(p)), [], 'no logo while the title\'s picture is there');
      // the picture is in before the big downloads start; those start together, none waiting on
      // the game's script
      const picture = at('done', /\/title_en\.webp$/), script = at('done', /\/kelpora\.js$/);
      assert.ok(picture >= 0 && script >= 0, asked.join(' '));
      for (const re of [/\/kelpora\.wasm$/, t.PACK, /page\d+-title\.webp$/, /fonts\/latin_\d+\.webp$/]) {
        const i = at('ask', re);
        assert.ok(i > picture, `${re} asked for after the title's picture is in`);
        assert.ok(i < script, `${re} asked for before the game's script is in`);
      }
      // the tab's icon waits for the game's first screen
      const icon = at('ask', /\/icon-192(\.[0-9a-f]{10})?\.png$/);
      assert.ok(icon < 0 || icon > script, 'the tab\'s icon is not asked for before the game\'s script is in');
      assert.match(await page.evaluate(() => document.querySelector('link[rel="icon"]').href), /icon-192/, 'the tab has its icon');
      assert.deepEqual(asked.filter((p) => /favicon\.ico$/.test(p)), [], 'no favicon.ico asked for');
    } finally {
      await context.close();
    }
  });

  // The pack is the text files' only copy: one that is missing or damaged stops the start naming
  // it, in the player's words, with "try again"; no text file is then asked for alone. Trying
  // again with the pack whole starts the game.
  const PACKS = [
    { what: 'sent as a web page', lang: 'en', key: 'file-damaged', reply: () => ({ status: 200, contentType: 'text/html', body: '<html>moved</html>' }),
      says: /A file of the game is damaged: pack\.json/, detail: /not JSON/, retry: 'Try again' },
    { what: 'missing', lang: 'fr', key: 'file-missing', reply: () => ({ status: 404, body: 'none' }),
      says: /Impossible de charger le fichier du jeu « pack\.json »/, detail: /404/, retry: 'Réessayer', again: true },
    { what: 'cut short', lang: 'ja', key: 'file-damaged', cut: true,
      says: /ゲームのファイル「pack\.json」が壊れています/, detail: /pack\.json: damaged/, retry: 'もう一度試す' },
    { what: 'JSON but no pack of files', lang: 'ko', key: 'file-damaged', reply: () => ({ status: 200, contentType: 'application/json', body: '{"kw": 2, "files": []}' }),
      says: /pack\.json 파일이 손상되었습니다/, detail: /not a pack of files/, retry: '다시 시도' },
  ];
  for (const c of PACKS) {
    test(`the text files' pack ${c.what}: named on the loading screen in ${c.lang}, with a way out`, async () => {
      const { context, page } = await t.phone(null);
      const asked = [];
      page.on('request', (r) => asked.push(new URL(r.url()).pathname));
      let broken = true;
      try {
        await page.route(t.PACK, async (route) => {
          if (!broken) return route.continue();
          if (!c.cut) return route.fulfill(c.reply());
          const real = await route.fetch();
          const body = await real.body();
          return route.fulfill({ response: real, body: body.subarray(0, body.length >> 1) });
        });
        await page.goto(t.base() + '?lang=' + c.lang);
        const line = await t.until(page, () => window.kelpora && window.kelpora.problem(), null, 'the failure', 30000);
        assert.match(line.replace(/\u00a0/g, ' '), c.says);
        assert.match(line, c.detail, 'the English line for a report');
        assert.equal(await page.evaluate(() => window.kelpora.problemKey()), c.key);
        assert.equal((await page.textContent('#retry')).trim(), c.retry);
        assert.equal(await page.evaluate(() => window.kelpora.ticks()), 0, 'no tick ran');
        assert.deepEqual(asked.filter((p) => /^\/assets\/|\/baked\/.*\.json$/.test(p)), [], 'no text file asked for alone');
        if (c.again) {
          broken = false;
          await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.tap('#retry')]);
          await t.until(page, () => window.kelpora && window.kelpora.started() && !window.kelpora.problem(), null,
                        'the game started after trying again', 60000);
        }
      } finally {
        await context.close();
      }
    });
  }
}
