"""tools/web/web_bake.py's glyph pages for the browser: a distance field written as lossless WebP
decodes to the very values of its PNG (every one of the 256), the metrics files name the new pages
and keep the rest of their text, and a broken page or metrics file stops the bake naming it.

  python3 tests/web/web_bake_test.py      (needs cwebp and dwebp, Debian's webp; else exit 77)
"""
import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools', 'web'))
import web_bake  # noqa: E402

CWEBP, DWEBP = shutil.which('cwebp'), shutil.which('dwebp')


def read_pam(path):
    """(width, height, depth, bytes) of a PAM file as dwebp writes it."""
    with open(path, 'rb') as f:
        data = f.read()
    end = data.index(b'ENDHDR\n') + len(b'ENDHDR\n')
    head = dict(line.split(b' ', 1) for line in data[:end].split(b'\n')[1:-2])
    return int(head[b'WIDTH']), int(head[b'HEIGHT']), int(head[b'DEPTH']), data[end:]


def failure(fn, *args):
    """What web_bake's fail() printed when fn stopped the bake (None: it did not stop it)."""
    err = io.StringIO()
    with contextlib.redirect_stderr(err):
        try:
            fn(*args)
        except SystemExit:
            return err.getvalue()
    return None


class GlyphPageTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def decoded_alpha(self, webp):
        pam = webp + '.pam'
        subprocess.run([DWEBP, '-quiet', webp, '-pam', '-o', pam], check=True)
        w, h, depth, data = read_pam(pam)
        self.assertEqual(depth, 4)
        return w, h, data

    def test_every_value_comes_back_exactly(self):
        # a 16 x 16 page holding each grey once, and a wide one with a posterised field's levels in
        # runs (what the regional pages hold), so that the coder's transforms and runs are used
        levels = web_bake.posterise_levels(5)
        cases = [
            ('every_value', 16, 16, [bytearray(range(16 * y, 16 * y + 16)) for y in range(16)]),
            ('runs_of_levels', 97, 9, [bytearray(levels[(x * 7 + y * 31) % 256] if (x // 5 + y) % 3 else 0
                                                 for x in range(97)) for y in range(9)]),
        ]
        for name, w, h, rows in cases:
            with self.subTest(name):
                png = os.path.join(self.dir, name + '_0.png')
                web_bake.write_gray_png(png, w, h, rows)
                webp = web_bake.glyph_webp(CWEBP, png)
                self.assertEqual(webp, os.path.join(self.dir, name + '_0.webp'))
                self.assertFalse(os.path.exists(png), 'the PNG is not left beside it')
                dw, dh, data = self.decoded_alpha(webp)
                self.assertEqual((dw, dh), (w, h))
                alpha = bytes(data[3::4])
                self.assertEqual(alpha, b''.join(bytes(r) for r in rows), 'the field in the alpha, exact')
                self.assertEqual(set(data[0::4]) | set(data[1::4]) | set(data[2::4]), {255}, 'white ink')

    def test_a_page_that_is_not_a_grey_png_is_named(self):
        cases = [('not_png', b'<html>moved</html>'), ('truncated', None)]
        for name, body in cases:
            with self.subTest(name):
                png = os.path.join(self.dir, name + '_0.png')
                if body is None:
                    web_bake.write_gray_png(png, 8, 8, [bytearray(8)] * 8)
                    with open(png, 'rb') as f:
                        body = f.read()[:40]
                with open(png, 'wb') as f:
                    f.write(body)
                said = failure(web_bake.glyph_webp, CWEBP, png)
                self.assertIsNotNone(said, 'the bake stops')
                self.assertIn(png, said)


class MetricsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, text):
        path = os.path.join(self.dir, 'ja.json')
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
        return path

    def test_the_pages_get_their_new_names_and_nothing_else_changes(self):
        before = ('{\n  "group": "ja",\n  "em_px": 64,\n  "pages": ["ja_0.png", "ja_1.png"],\n'
                  '  "glyphs": [{"cp": 12354, "advance": 1, "page": 1}]\n}\n')
        path = self.write(before)
        web_bake.rename_font_pages(path, {'ja_0.png': 'ja_0.webp', 'ja_1.png': 'ja_1.webp', 'ko_0.png': 'ko_0.webp'})
        with open(path, encoding='utf-8') as f:
            after = f.read()
        self.assertEqual(after, before.replace('.png"', '.webp"'))

    def test_a_name_it_cannot_rename_alone_stops_the_bake(self):
        path = self.write('{"face": "ja_0.png", "pages": ["ja_0.png"], "glyphs": []}')
        said = failure(web_bake.rename_font_pages, path, {'ja_0.png': 'ja_0.webp'})
        self.assertIsNotNone(said)
        self.assertIn(path, said)
        self.assertIn('2 times', said)


if __name__ == '__main__':
    if not (CWEBP and DWEBP):
        print('SKIPPED: cwebp or dwebp is not installed (apt-get install webp)')
        sys.exit(77)
    unittest.main()
