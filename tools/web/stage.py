#!/usr/bin/env python3
"""Puts the browser game's site together: our page, the game code, the files the game reads at
run time (assets without the drawings, the baked atlas and fonts), the icons and files.json, the
list the page fetches and the service worker caches. Every file's bytes go into the build hash,
which names the service worker's cache and busts the browsers' caches when anything changes.

  stage.py --page web --assets assets --baked build/baked --game build-emscripten/kelpora.js \
           --icon assets/art/icon/kelpora-wave.svg --out build/web [--rsvg rsvg-convert]
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

# Files of our page whose text carries the build hash.
TEMPLATED = ('index.html', 'sw.js')
HASH_MARK = '@BUILD_HASH@'
ICON_SIZES = (192, 512, 180)  # 180: the home-screen icon of iOS (apple-touch-icon)
# The folders of assets/ the game reads while it runs; the drawings are baked beforehand.
SKIPPED_ASSETS = ('art',)


def fail(msg):
    print('stage.py: ' + msg, file=sys.stderr)
    sys.exit(1)


def walk(root):
    """Every file under root as (relative path with '/', absolute path), sorted."""
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in sorted(filenames):
            full = os.path.join(dirpath, name)
            out.append((os.path.relpath(full, root).replace(os.sep, '/'), full))
    return out


def baked_files(baked):
    """The atlas pages sprites.json names and every font metric file with its pages."""
    atlas = os.path.join(baked, 'atlas', 'sprites.json')
    if not os.path.isfile(atlas):
        fail(atlas + ' is missing: bake the art first (cmake --build build)')
    try:
        with open(atlas, encoding='utf-8') as f:
            pages = [p['file'] for p in json.load(f).get('pages', [])]
    except (OSError, ValueError, KeyError, TypeError) as e:
        fail(atlas + ': ' + str(e))
    files = ['atlas/sprites.json'] + ['atlas/' + p for p in pages]
    fonts = os.path.join(baked, 'fonts')
    if not os.path.isdir(fonts):
        fail(fonts + ' is missing: bake the fonts first (cmake --build build)')
    for name in sorted(os.listdir(fonts)):
        if not name.endswith('.json'):
            continue
        files.append('fonts/' + name)
        try:
            with open(os.path.join(fonts, name), encoding='utf-8') as f:
                files += ['fonts/' + p for p in json.load(f).get('pages', [])]
        except (OSError, ValueError, TypeError) as e:
            fail(os.path.join(fonts, name) + ': ' + str(e))
    for rel in files:
        if not os.path.isfile(os.path.join(baked, rel)):
            fail(os.path.join(baked, rel) + ' is missing (named by the bake, not there)')
    return [(rel, os.path.join(baked, rel)) for rel in files]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--page', required=True)
    ap.add_argument('--assets', required=True)
    ap.add_argument('--baked', required=True)
    ap.add_argument('--game', required=True, help='kelpora.js; kelpora.wasm lies beside it')
    ap.add_argument('--icon', required=True)
    ap.add_argument('--rsvg', default='rsvg-convert')
    ap.add_argument('--out', required=True)
    a = ap.parse_args()

    wasm = os.path.splitext(a.game)[0] + '.wasm'
    for p in (a.game, wasm, a.icon):
        if not os.path.isfile(p):
            fail(p + ' is missing')

    # (site path, source) of everything but the templated page files and files.json
    plain = []
    for rel, full in walk(a.page):
        if rel not in TEMPLATED:
            plain.append((rel, full))
    plain.append(('kelpora.js', a.game))
    plain.append(('kelpora.wasm', wasm))
    # the title logos for the loading screen
    for lang in ('jp', 'en'):
        logo = os.path.join(a.assets, 'art', 'kelpora_image2', 'logo_%s.svg' % lang)
        if os.path.isfile(logo):
            plain.append(('logo_%s.svg' % lang, logo))
    # the title's own pictures under the loading bar (web_bake.py draws them)
    pictures = os.path.join(a.baked, 'title')
    if os.path.isdir(pictures):
        plain += [(rel, full) for rel, full in walk(pictures) if rel.endswith('.png') and '/' not in rel]
    game_files = []  # what the page fetches into the game's memory file system
    for rel, full in walk(a.assets):
        if rel.split('/')[0] in SKIPPED_ASSETS:
            continue
        game_files.append(('assets/' + rel, full))
    for rel, full in baked_files(a.baked):
        game_files.append(('baked/' + rel, full))

    work = tempfile.mkdtemp(prefix='kelpora-site-')
    try:
        icons = []
        for size in ICON_SIZES:
            name = 'apple-touch-icon.png' if size == 180 else 'icon-%d.png' % size
            dst = os.path.join(work, name)
            r = subprocess.run([a.rsvg, '-w', str(size), '-h', str(size), '-o', dst, a.icon],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if r.returncode != 0 or not os.path.isfile(dst):
                fail('%s cannot be drawn at %d pixels: %s' % (a.icon, size, r.stderr.strip()))
            icons.append((name, dst))
        plain += icons

        h = hashlib.sha256()
        for rel, full in sorted(plain + game_files) + [(t, os.path.join(a.page, t)) for t in TEMPLATED]:
            h.update(rel.encode() + b'\0')
            with open(full, 'rb') as f:
                h.update(hashlib.sha256(f.read()).digest())
        build = h.hexdigest()[:16]

        # a fresh folder: nothing of an earlier site stays behind
        site = a.out + '.new'
        shutil.rmtree(site, ignore_errors=True)
        os.makedirs(site)
        for rel, full in plain + game_files:
            dst = os.path.join(site, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(full, dst)
        for t in TEMPLATED:
            with open(os.path.join(a.page, t), encoding='utf-8') as f:
                text = f.read()
            if HASH_MARK not in text:
                fail(os.path.join(a.page, t) + ' has no ' + HASH_MARK)
            with open(os.path.join(site, t), 'w', encoding='utf-8') as f:
                f.write(text.replace(HASH_MARK, build))
        shell = ['./', 'index.html'] + sorted(rel for rel, _ in plain) + ['files.json']
        listing = {
            'build': build,
            'wasm_size': os.path.getsize(wasm),
            'files': [{'path': rel, 'size': os.path.getsize(full)} for rel, full in game_files],
            'shell': shell,
        }
        with open(os.path.join(site, 'files.json'), 'w', encoding='utf-8') as f:
            json.dump(listing, f, indent=1)
            f.write('\n')
        old = a.out + '.old'
        shutil.rmtree(old, ignore_errors=True)
        if os.path.exists(a.out):
            os.rename(a.out, old)
        os.rename(site, a.out)
        shutil.rmtree(old, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    total = sum(os.path.getsize(os.path.join(a.out, rel)) for rel, _ in walk(a.out))
    print('stage.py: %s, build %s, %d files, %.1f MB' % (a.out, build, len(walk(a.out)), total / 1e6))


if __name__ == '__main__':
    main()
