#!/usr/bin/env python3
"""Bakes the browser's copy of the art and the fonts: smaller than the desktop's, so that the whole
site stays within the download budget.

  web_bake.py --atlas-tool build/kelpora_atlas --art assets/art --fonts build/baked/fonts \
              --out build/baked-web [--scale 1.5] [--big-area 500000 --big-scale 1] \
              [--quality 65-90] [--big-quality 55-85] [--pngquant P] [--zopflipng Z]

- The atlas is baked again by kelpora_atlas at --scale pixels per world unit (the desktop's is 2),
  and drawings of at least --big-area square world units (the 880 x 1200 backgrounds, which fill
  most of the pages) at --big-scale, on pages of their own, each page as large as what it holds.
  Sprites keep their size in world units: the game draws the same, a little softer.
- Every atlas page is palette-quantised by pngquant (the woodblock colours are flat, and the
  paper's grain hides the dither; the big pictures' pages at --big-quality) and then squeezed
  losslessly by zopflipng. A page that pngquant
  cannot bring to the lowest quality asked for stays as it was, lossless.
- The glyph atlases (distance fields, where quantising would move the glyphs' edges) are only
  squeezed losslessly; their metric files are copied.

Re-running with the same inputs (drawings, fonts, tools, options) does nothing: the stamp file in
--out lists what the bake was made from.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import shutil
import subprocess
import sys

STAMP = 'stamp.txt'


def fail(msg):
    print('web_bake.py: ' + msg, file=sys.stderr)
    sys.exit(1)


def files_under(root):
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in sorted(filenames):
            full = os.path.join(dirpath, name)
            out.append((os.path.relpath(full, root).replace(os.sep, '/'), full))
    return out


def digest_file(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for chunk in iter(lambda: f.read(1 << 20), b''):
            h.update(chunk)
    return h.hexdigest()


def find_tool(name, package):
    path = shutil.which(name)
    if not path:
        fail('%s is not installed (apt-get install %s)' % (name, package))
    return path


def run(args):
    """Runs a tool with an argument vector (no shell); answers (exit code, its error text)."""
    r = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return r.returncode, r.stderr.strip()


def squeeze(zopflipng, path, iterations):
    """Recompresses a PNG losslessly in place; keeps the smaller file."""
    tmp = path + '.z.png'
    code, err = run([zopflipng, '-y', '--iterations=%d' % iterations, '--filters=0me', path, tmp])
    if code != 0 or not os.path.isfile(tmp):
        fail('zopflipng failed on %s: %s' % (path, err))
    if os.path.getsize(tmp) < os.path.getsize(path):
        os.replace(tmp, path)
    else:
        os.remove(tmp)


def quantise(pngquant, path, quality):
    """Palette-quantises a page in place. Answers False when the page is kept as it was (pngquant's
    99: the quality asked for cannot be met; 98: the result would be larger)."""
    tmp = path + '.q.png'
    code, err = run([pngquant, '--force', '--strip', '--skip-if-larger', '--speed', '1',
                     '--quality=' + quality, '--output', tmp, '--', path])
    if code in (98, 99):
        if os.path.exists(tmp):
            os.remove(tmp)
        return False
    if code != 0 or not os.path.isfile(tmp):
        fail('pngquant failed on %s: %s' % (path, err))
    os.replace(tmp, path)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--atlas-tool', required=True, help='the native build\'s kelpora_atlas')
    ap.add_argument('--art', required=True)
    ap.add_argument('--fonts', required=True, help='the native build\'s baked/fonts')
    ap.add_argument('--out', required=True)
    ap.add_argument('--scale', default='1.5')
    ap.add_argument('--big-area', default='500000')
    ap.add_argument('--big-scale', default='1')
    ap.add_argument('--quality', default='65-90', help='pngquant\'s MIN-MAX (0-100)')
    ap.add_argument('--big-quality', default='55-85', help='the same for the pages of the big pictures')
    ap.add_argument('--pngquant', default=None)
    ap.add_argument('--zopflipng', default=None)
    ap.add_argument('--iterations', type=int, default=5, help='zopflipng\'s iterations')
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    a = ap.parse_args()

    for p in (a.atlas_tool,):
        if not os.path.isfile(p):
            fail(p + ' is missing (build it: cmake --build build --target kelpora_atlas)')
    if not os.path.isfile(os.path.join(a.fonts, 'latin.json')):
        fail(a.fonts + ' holds no glyph atlases (cmake --build build --target kelpora_bake_fonts)')
    pngquant = a.pngquant or find_tool('pngquant', 'pngquant')
    zopflipng = a.zopflipng or find_tool('zopflipng', 'zopfli')

    # what this bake is made from
    h = hashlib.sha256()
    h.update(json.dumps([a.scale, a.big_area, a.big_scale, a.quality, a.big_quality, a.iterations]).encode())
    for tool in (a.atlas_tool, pngquant, zopflipng):
        h.update(digest_file(tool).encode())
    for tag, root in (('art', a.art), ('fonts', a.fonts)):
        for rel, full in files_under(root):
            h.update(('%s/%s\0%s\0' % (tag, rel, digest_file(full))).encode())
    h.update(digest_file(__file__).encode())
    stamp = h.hexdigest()
    stamp_path = os.path.join(a.out, STAMP)
    if os.path.isfile(stamp_path) and os.path.isfile(os.path.join(a.out, 'atlas', 'sprites.json')) and \
            os.path.isfile(os.path.join(a.out, 'fonts', 'latin.json')):
        with open(stamp_path, encoding='utf-8') as f:
            if f.read().strip() == stamp:
                print('web_bake.py: %s is up to date' % a.out)
                return 0

    os.makedirs(a.out, exist_ok=True)
    if os.path.exists(stamp_path):
        os.remove(stamp_path)  # a bake cut short is never taken for a finished one
    new = os.path.join(a.out, 'new')
    shutil.rmtree(new, ignore_errors=True)
    os.makedirs(os.path.join(new, 'fonts'))

    code, err = run([a.atlas_tool, '--art', a.art, '--out', os.path.join(new, 'atlas'),
                     '--scale', a.scale, '--big-area', a.big_area, '--big-scale', a.big_scale, '--exact-pages'])
    if code != 0:
        fail('kelpora_atlas failed: ' + err)
    with open(os.path.join(new, 'atlas', 'sprites.json'), encoding='utf-8') as f:
        listed = json.load(f)['pages']
    pages = [os.path.join(new, 'atlas', p['file']) for p in listed]
    qualities = [a.big_quality if p.get('big') else a.quality for p in listed]

    fonts = []
    for rel, full in files_under(a.fonts):
        if '/' in rel or not (rel.endswith('.json') or rel.endswith('.png')):
            continue
        dst = os.path.join(new, 'fonts', rel)
        shutil.copyfile(full, dst)
        if rel.endswith('.png'):
            fonts.append(dst)

    raw = sum(os.path.getsize(p) for p in pages + fonts)
    kept = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for page, q, ok in zip(pages, qualities, pool.map(lambda pq: quantise(pngquant, *pq), zip(pages, qualities))):
            if not ok:
                kept.append((os.path.basename(page), q))
        list(pool.map(lambda p: squeeze(zopflipng, p, a.iterations), pages + fonts))
    for name, q in kept:
        print('web_bake.py: %s cannot be quantised to quality %s: kept lossless' % (name, q))

    for sub in ('atlas', 'fonts'):
        dst = os.path.join(a.out, sub)
        shutil.rmtree(dst, ignore_errors=True)
        os.rename(os.path.join(new, sub), dst)
    shutil.rmtree(new, ignore_errors=True)
    with open(stamp_path, 'w', encoding='utf-8') as f:
        f.write(stamp + '\n')
    done = sum(os.path.getsize(p) for p in
               [os.path.join(a.out, 'atlas', os.path.basename(p)) for p in pages] +
               [os.path.join(a.out, 'fonts', os.path.basename(p)) for p in fonts])
    print('web_bake.py: %s: %d atlas pages at %s px/unit (backgrounds %s), %d font pages: '
          '%.2f MB of PNG, was %.2f MB' % (a.out, len(pages), a.scale, a.big_scale, len(fonts),
                                           done / 1e6, raw / 1e6))
    return 0


if __name__ == '__main__':
    sys.exit(main())
