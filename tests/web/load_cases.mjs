// The browser test's cases of the page's loading path: what a first visit asks for before the
// title takes taps, in which order, and the text files' pack with its way back to single files.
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
      // the picture is in before the big downloads start; those start together, none waiting on
      // the game's script
      const picture = at('done', /\/title_en\.webp$/), script = at('done', /\/kelpora\.js$/);
      assert.ok(picture >= 0 && script >= 0, asked.join(' '));
      for (const re of [/\/kelpora\.wasm$/, t.PACK, /page\d+-title\.webp$/, /fonts\/latin_\d+\.webp$/]) {
        const i = at('ask', re);
        assert.ok(i > picture, `${re} asked for after the title's picture is in`);
        assert.ok(i < script, `${re} asked for before the game's script is in`);
      }
    } finally {
      await context.close();
    }
  });

  // The pack is only a quicker way to the same files: without it the game still starts.
  const PACKS = [
    { what: 'damaged (a web page in its place)', reply: { status: 200, contentType: 'text/html', body: '<html>moved</html>' } },
    { what: 'missing', reply: { status: 404, body: 'none' } },
  ];
  for (const c of PACKS) {
    test(`the text files' pack ${c.what}: they come one by one and the title runs`, async () => {
      const { context, page } = await t.phone(null);
      const asked = [];
      page.on('request', (r) => asked.push(new URL(r.url()).pathname));
      try {
        await page.route(t.PACK, (route) => route.fulfill(c.reply));
        await page.goto(t.base() + '?lang=en');
        await t.until(page, () => window.kelpora && window.kelpora.started() && window.kelpora.ticks() > 10, null,
                      'the title without the pack');
        assert.equal(await page.evaluate(() => window.kelpora.problem()), null);
        assert.ok(asked.some((p) => /\/assets\/scenes\/root\.json$/.test(p)), 'the scene asked for alone');
        assert.ok(asked.some((p) => /\/baked\/fonts\/latin\.json$/.test(p)), 'the glyph metrics asked for alone');
      } finally {
        await context.close();
      }
    });
  }
}
