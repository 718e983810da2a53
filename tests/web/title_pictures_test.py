"""The title's pictures of tools/web/web_bake.py: where two languages' pictures differ, the mask grown
round it, the words' picture with alpha, the choice of the base, and the whole bake of the six
pictures with a stand-in for kelpora_shot (small pictures drawn here) and the real cwebp/dwebp.

  python3 tests/web/title_pictures_test.py
"""
import contextlib
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, '..', '..', 'tools', 'web')
sys.path.insert(0, TOOLS)
import web_bake  # noqa: E402


def picture(w, h, marks=()):
    """RGBA bytes of w x h: a grey-blue gradient, with (x, y, colour) pixels set."""
    out = bytearray()
    for y in range(h):
        for x in range(w):
            out += bytes((40 + x * 3 % 200, 80 + y * 5 % 150, 160, 255))
    for x, y, c in marks:
        out[4 * (y * w + x):4 * (y * w + x) + 4] = bytes(c) + b'\xff'
    return bytes(out)


def mask_of(rows, w):
    return {(x, y) for y, bits in enumerate(rows) for x in range(w) if bits >> x & 1}


def square(cx, cy, r, w, h):
    return {(x, y) for x in range(max(0, cx - r), min(w, cx + r + 1))
            for y in range(max(0, cy - r), min(h, cy + r + 1))}


class MaskTest(unittest.TestCase):
    W, H = 12, 8

    def test_differences_grown(self):
        cases = [
            ('one pixel inside', [(5, 3)], 2, square(5, 3, 2, 12, 8)),
            ('a corner pixel: cut at the edges', [(0, 0)], 2, square(0, 0, 2, 12, 8)),
            ('the last column and row', [(11, 7)], 1, square(11, 7, 1, 12, 8)),
            ('two apart: two squares', [(1, 1), (9, 6)], 1, square(1, 1, 1, 12, 8) | square(9, 6, 1, 12, 8)),
            ('not grown', [(4, 4)], 0, {(4, 4)}),
            ('the same picture', [], 3, set()),
        ]
        for what, diffs, r, want in cases:
            with self.subTest(what):
                a = picture(self.W, self.H)
                b = picture(self.W, self.H, [(x, y, (255, 0, 0)) for x, y in diffs])
                rows = web_bake.grown(web_bake.differing_rows(self.W, self.H, a, b), self.W, r)
                self.assertEqual(mask_of(rows, self.W), want)
                self.assertEqual(web_bake.mask_pixels(rows), len(want))

    def test_alpha_alone_differs(self):
        # a pixel whose colour is the same but whose alpha is not still differs
        a = picture(self.W, self.H)
        b = bytearray(a)
        b[4 * (2 * self.W + 3) + 3] = 128
        self.assertEqual(mask_of(web_bake.differing_rows(self.W, self.H, a, bytes(b)), self.W), {(3, 2)})

    def test_pictures_of_other_sizes(self):
        with self.assertRaises(ValueError):
            web_bake.differing_rows(self.W, self.H, picture(self.W, self.H), picture(self.W, self.H - 1))

    def test_overlay_opaque_only_in_the_mask(self):
        src = picture(self.W, self.H, [(6, 2, (250, 10, 10))])
        rows = web_bake.grown(web_bake.differing_rows(self.W, self.H, picture(self.W, self.H), src), self.W, 1)
        out = web_bake.overlay_rgba(self.W, self.H, src, rows)
        inside = mask_of(rows, self.W)
        for y in range(self.H):
            for x in range(self.W):
                i = 4 * (y * self.W + x)
                self.assertEqual(out[i + 3], 255 if (x, y) in inside else 0, (x, y))
                self.assertEqual(out[i:i + 3], src[i:i + 3], (x, y))


class FillTest(unittest.TestCase):
    def test_masked_pixels_painted_from_round_them(self):
        w, h = 9, 7
        # the left half black, the right half white, and a word in the middle
        src = bytearray()
        for y in range(h):
            for x in range(w):
                src += bytes((0, 0, 0, 255) if x < 4 else (250, 250, 250, 255))
        src = bytes(src)
        rows = [0, 0, 0b000111000, 0b000111000, 0b000111000, 0, 0]
        out = web_bake.filled(w, h, src, rows)
        inside = mask_of(rows, w)
        for y in range(h):
            for x in range(w):
                i = 4 * (y * w + x)
                if (x, y) not in inside:
                    self.assertEqual(out[i:i + 4], src[i:i + 4], (x, y))
        # across the row the masked run goes from black to white; along its column it keeps the
        # column's colour above and below (x 3: black, x 5: white)
        row = [out[4 * (3 * w + x)] for x in (3, 4, 5)]
        self.assertEqual(row, sorted(row))
        self.assertLess(row[0], 90)
        self.assertGreater(row[2], 160)
        self.assertTrue(all(out[4 * (3 * w + x) + 3] == 255 for x in range(w)))

    def test_a_mask_that_covers_everything(self):
        w, h = 4, 3
        out = web_bake.filled(w, h, picture(w, h), [(1 << w) - 1] * h)
        self.assertEqual(len(out), w * h * 4)


class BaseTest(unittest.TestCase):
    def test_choice(self):
        # {lang: whole picture's bytes}, {base: (its bytes, {lang: its words' bytes over it})}, the
        # base chosen
        cases = [
            ('the worst-off language decides',
             {'a': 100, 'b': 100, 'c': 100},
             {'a': (100, {'a': None, 'b': 9, 'c': 30}), 'b': (100, {'a': 12, 'b': None, 'c': 12}),
              'c': (100, {'a': 20, 'b': 20, 'c': None})}, 'b'),
            ('a base without words, dearer for one, cheaper for the worst',
             {'a': 100, 'b': 100},
             {'a': (100, {'a': None, 'b': 30}), 'b': (100, {'a': 30, 'b': None}),
              '': (75, {'a': 29, 'b': 28})}, ''),
            ('a small whole picture counts against the others\' growth',
             {'a': 80, 'b': 100},
             {'a': (80, {'a': None, 'b': 25}), 'b': (100, {'a': 5, 'b': None})}, 'a'),
            ('equal worst: the fewer bytes over all',
             {'a': 100, 'b': 100, 'c': 100},
             {'a': (100, {'a': None, 'b': 10, 'c': 10}), 'b': (100, {'a': 10, 'b': None, 'c': 4}),
              'c': (100, {'a': 10, 'b': 10, 'c': None})}, 'b'),
        ]
        for what, whole, candidates, want in cases:
            with self.subTest(what):
                self.assertEqual(web_bake.choose_base(whole, candidates), want)


def write_png(path, w, h, rgba):
    raw = b''.join(b'\0' + rgba[y * w * 4:(y + 1) * w * 4] for y in range(h))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def read_pam(path):
    with open(path, 'rb') as f:
        data = f.read()
    head, _, body = data.partition(b'ENDHDR\n')
    fields = dict(line.split(b' ', 1) for line in head.split(b'\n')[1:] if b' ' in line)
    return int(fields[b'WIDTH']), int(fields[b'HEIGHT']), body


# The stand-in for kelpora_shot: the same background in every language, and the language's "words":
# a block of its own colour at its own place (ja's far from the others', fr's beside en's).
SHOT = r'''
import sys, json
sys.path.insert(0, %(here)r)
from title_pictures_test import picture, write_png
args = sys.argv[1:]
lang, out = args[args.index('--lang') + 1], args[args.index('--out') + 1]
if lang == %(broken)r:
    sys.exit('cannot draw')
words = {'ja': (4, 6, (200, 30, 30)), 'en': (40, 30, (20, 20, 20)), 'fr': (44, 30, (30, 30, 90)),
         'ko': (40, 30, (90, 20, 20)), 'zh-Hans': (40, 30, (20, 90, 20)), 'zh-Hant': (40, 30, (20, 90, 90))}
x0, y0, c = words[lang]
W, H = 64, 48
write_png(out, W, H, picture(W, H, [(x, y, c) for x in range(x0, x0 + 12) for y in range(y0, y0 + 8)
                                    if (x + y) %% 3]))
'''


@unittest.skipUnless(shutil.which('cwebp') and shutil.which('dwebp'), 'no cwebp/dwebp (Debian\'s webp)')
class BakeTest(unittest.TestCase):
    def bake(self, broken=''):
        tmp = tempfile.mkdtemp(prefix='kelpora-title-test-')
        self.addCleanup(shutil.rmtree, tmp)
        shot = os.path.join(tmp, 'shot.py')
        with open(shot, 'w') as f:
            f.write('#!%s\n' % sys.executable + SHOT % {'here': HERE, 'broken': broken})
        os.chmod(shot, 0o755)
        out = os.path.join(tmp, 'title')
        made = web_bake.title_pictures(shot, shutil.which('cwebp'), out, 80, 2)
        return tmp, out, made

    def decoded(self, tmp, webp):
        pam = os.path.join(tmp, os.path.basename(webp) + '.pam')
        subprocess.run(['dwebp', '-quiet', '-pam', webp, '-o', pam], check=True)
        return read_pam(pam)

    def test_six_languages_from_one_base(self):
        tmp, out, made = self.bake()
        with open(os.path.join(out, 'pictures.json')) as f:
            record = json.load(f)
        base = record['base']
        words_of_base = record['words']
        self.assertEqual(base, 'title.webp' if words_of_base is None else 'title_%s.webp' % words_of_base)
        self.assertEqual(sorted(os.path.basename(p) for p in made),
                         sorted({base} | {'title_%s.webp' % l for l in web_bake.TITLE_LANGS}))
        self.assertEqual(sorted(os.listdir(os.path.join(out, 'full'))),
                         sorted('title_%s.webp' % l for l in web_bake.TITLE_LANGS))
        self.assertEqual(sorted(os.listdir(out)), sorted(set(os.path.basename(p) for p in made) | {'full', 'pictures.json'}))
        bw, bh, base_px = self.decoded(tmp, os.path.join(out, base))
        for lang in web_bake.TITLE_LANGS:
            entry = record['languages'][lang]
            _, _, own = self.decoded(tmp, os.path.join(out, 'full', 'title_%s.webp' % lang))
            if lang == words_of_base:
                self.assertNotIn('words', entry)
                self.assertEqual(entry['first_visit'], entry['whole'])
                continue
            with self.subTest(lang):
                w, h, over = self.decoded(tmp, os.path.join(out, 'title_%s.webp' % lang))
                self.assertEqual((w, h), (bw, bh))
                self.assertEqual(entry['first_visit'], os.path.getsize(os.path.join(out, base)) + entry['words'])
                opaque, worst = 0, 0
                for i in range(0, len(over), 4):
                    a = over[i + 3]
                    # the alpha is coded losslessly: every pixel is the base's or the words'
                    self.assertIn(a, (0, 255))
                    # the picture stacked, against the language's own picture whole
                    shown = over if a else base_px
                    worst = max(worst, max(abs(shown[i + k] - own[i + k]) for k in range(3)))
                    opaque += a == 255
                self.assertLess(worst, 48)
                self.assertEqual(opaque, entry['words_pixels'])
                # the words' block of 12 x 8 grown by the margin at least
                self.assertGreaterEqual(opaque, (12 + 2 * web_bake.TITLE_GROW_PX) * (8 + 2 * web_bake.TITLE_GROW_PX))
                self.assertLess(opaque, w * h // 2)

    def test_a_language_that_cannot_be_drawn_is_named(self):
        said = io.StringIO()
        with self.assertRaises(SystemExit) as e, contextlib.redirect_stderr(said):
            self.bake(broken='ko')
        self.assertEqual(e.exception.code, 1)
        self.assertIn('the title in ko', said.getvalue())


if __name__ == '__main__':
    unittest.main()
