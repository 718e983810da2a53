#!/usr/bin/env python3
"""Draws the letters of the title logo (assets/art/kelpora_image2/logo_en.svg, logo_jp.svg) as
paths from brush faces, in place of the letters the drawing holds; its seal and underline stay.

  python3 tools/logo/make_logo.py [--check]

The letters are printed as a woodblock title is: cream letters cut from the key block with a sumi
outline, over a vermilion block set a few units off (the misregistration of a second block).

Faces (Debian packages; only this tool reads them, the game never loads a font for the logo):
- Latin: Kaushan Script (fonts-kaushanscript), SIL Open Font License 1.1, which allows its
  outlines to be drawn into artwork; the drawing never carries the face's name.
- Japanese: Aoyagi Kouzan T (fonts-aoyagi-kouzan-t), public domain by its author. Its brush is
  thin for a title, so its letters are thickened by a stroke of their own colour.

--check: fails if a logo's letters are not what this tool draws now (the faces are needed).
"""
import argparse
import math
import os
import re
import sys

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ART = os.path.join(ROOT, 'assets', 'art', 'kelpora_image2')

SUMI, VERMILION, FOAM = '#1c1d26', '#c8442b', '#f7f3ea'

# Each logo: its face, its two lines, where each line sits in the 600 x 318 drawing (the box
# x0, y0, x1, y1 the letters fill, keeping their proportions, centred in it), the letters'
# tracking (font units) and how much their own stroke thickens them (drawing units).
LOGOS = {
    'logo_en': {
        'face': '/usr/share/fonts/opentype/kaushanscript/KaushanScript-Regular.otf',
        'lines': [('Kelpora', (30, 0, 560, 152)), ('Wave', (140, 136, 505, 274))],
        'tracking': 20, 'thicken': 1.5,
    },
    'logo_jp': {
        'face': '/usr/share/fonts/truetype/aoyagi-kouzan-t/AoyagiKouzanT.ttf',
        'lines': [('ケルポラ', (40, 4, 560, 140)), ('ウェーブ', (110, 146, 520, 274))],
        'tracking': -180, 'thicken': 5.0,
    },
}
OUTLINE = 12.0   # the key block's line round each letter, drawing units (half of it shows)
SHADOW = (6.0, 7.0)  # the vermilion block's offset


# Letters drawn as a base letter and a handakuten ring of our own: thickened, the face's small
# ring closes up and ポ reads as ボ. The ring: centre right of and level with the base's top, as
# fractions of the em, outer and inner radius.
RINGED = {'ポ': ('ホ', (0.86, 0.66, 0.12, 0.07))}


def ring_path(pen, cx, cy, r_out, r_in):
    """A ring as two circles of opposite turning, so that its hole stays open under nonzero fill."""
    for r, sweep in ((r_out, True), (r_in, False)):
        n = 24
        pts = [(cx + r * math.cos(2 * math.pi * k / n * (1 if sweep else -1)),
                cy + r * math.sin(2 * math.pi * k / n * (1 if sweep else -1))) for k in range(n)]
        pen.moveTo(pts[0])
        for q in pts[1:]:
            pen.lineTo(q)
        pen.closePath()


def line_paths(font, text, tracking):
    """The line's outlines in font units (y up), laid left to right; and their bounds."""
    cmap = font.getBestCmap()
    glyphs = font.getGlyphSet()
    pen_x = 0
    pieces = []
    for ch in text:
        name = cmap.get(ord(RINGED[ch][0] if ch in RINGED else ch))
        if name is None:
            raise SystemExit('make_logo.py: the face has no letter %r' % ch)
        pieces.append((name, pen_x, RINGED[ch][1] if ch in RINGED else None))
        pen_x += glyphs[name].width + tracking
    bounds = None
    upem = font['head'].unitsPerEm
    for name, x, ring in pieces:
        bp = BoundsPen(glyphs)
        glyphs[name].draw(TransformPen(bp, (1, 0, 0, 1, x, 0)))
        if ring:
            ring_path(TransformPen(bp, (1, 0, 0, 1, x, 0)), ring[0] * glyphs[name].width, ring[1] * upem,
                      ring[2] * upem, ring[3] * upem)
        if bp.bounds:
            b = bp.bounds
            bounds = b if bounds is None else (min(bounds[0], b[0]), min(bounds[1], b[1]),
                                               max(bounds[2], b[2]), max(bounds[3], b[3]))
    return glyphs, pieces, bounds


def fmt(v):
    s = '%.1f' % v
    return '0' if s in ('-0.0', '0.0') else s.rstrip('0').rstrip('.')


def letters_path(spec):
    font = TTFont(spec['face'], fontNumber=0)
    d = []
    for text, (x0, y0, x1, y1) in spec['lines']:
        glyphs, pieces, (bx0, by0, bx1, by1) = line_paths(font, text, spec['tracking'])
        k = min((x1 - x0) / (bx1 - bx0), (y1 - y0) / (by1 - by0))
        # centred in its box; font y up, drawing y down
        ox = (x0 + x1) / 2 - k * (bx0 + bx1) / 2
        oy = (y0 + y1) / 2 + k * (by0 + by1) / 2
        upem = font['head'].unitsPerEm
        for name, x, ring in pieces:
            pen = SVGPathPen(glyphs, ntos=fmt)
            tp = TransformPen(pen, (k, 0, 0, -k, ox + k * x, oy))
            glyphs[name].draw(tp)
            if ring:
                fx, fy, r_out, r_in = ring
                ring_path(tp, fx * glyphs[name].width, fy * upem, r_out * upem, r_in * upem)
            d.append(pen.getCommands())
    return ''.join(d)


def letters_svg(spec):
    t = spec['thicken']
    line = fmt(OUTLINE + t)
    return ('<defs><path id="t" d="%s"/></defs>' % letters_path(spec),
            '<use xlink:href="#t" transform="translate(%s %s)" fill="%s" stroke="%s" stroke-width="%s" '
            'stroke-linejoin="round"/>' % (fmt(SHADOW[0]), fmt(SHADOW[1]), VERMILION, VERMILION, line) +
            '<use xlink:href="#t" transform="translate(1 1.4)" fill="%s" stroke="%s" stroke-width="%s" '
            'stroke-linejoin="round"/>' % (SUMI, SUMI, line) +
            '<use xlink:href="#t" fill="%s" stroke="%s" stroke-width="%s" stroke-linejoin="round"/>'
            % (FOAM, FOAM, fmt(t)))


def redraw(svg, spec):
    """The drawing with its letters (the path "t" and every use of it) drawn anew."""
    defs, uses = letters_svg(spec)
    svg, n = re.subn(r'<defs><path id="t" d="[^"]*"/></defs>', lambda m: defs, svg, count=1)
    if n != 1:
        raise SystemExit('make_logo.py: the drawing has no letters path "t" in its defs')
    svg = re.sub(r'<use xlink:href="#t"[^>]*/>', '', svg)
    return svg.replace('</svg>', uses + '</svg>', 1) if uses not in svg else svg


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--check', action='store_true')
    a = ap.parse_args()
    stale = []
    for name, spec in LOGOS.items():
        if not os.path.isfile(spec['face']):
            raise SystemExit('make_logo.py: %s is missing (apt-get install %s)' % (
                spec['face'], 'fonts-kaushanscript' if 'kaushan' in spec['face'] else 'fonts-aoyagi-kouzan-t'))
        path = os.path.join(ART, name + '.svg')
        with open(path, encoding='utf-8') as f:
            old = f.read()
        new = redraw(old, spec)
        if new != old:
            stale.append(path)
            if not a.check:
                with open(path, 'w', encoding='utf-8') as f:
                    f.write(new)
    if a.check and stale:
        raise SystemExit('make_logo.py: not drawn by this tool as it is now: ' + ', '.join(stale))
    for p in stale if not a.check else []:
        print('make_logo.py: drew the letters of ' + os.path.relpath(p, ROOT))


if __name__ == '__main__':
    main()
