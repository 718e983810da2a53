#!/usr/bin/env python3
"""Puts the browser game's site together: our page, the game code, the files the game reads at
run time (assets without the drawings, the baked atlas and fonts), the icons and files.json, the
list the page fetches and the service worker caches. Every file's bytes go into the build hash,
which names the service worker's cache and busts the browsers' caches when anything changes.
Every text file and the .wasm get precompressed NAME.br and NAME.gz beside them.

  stage.py --page web --assets assets --baked build/baked --game build-emscripten/kelpora.js \
           --icon assets/art/icon/kelpora-wave.svg --out build/web [--rsvg rsvg-convert] [--hashed-names]

Every address in the site is relative, so it works from any folder of any host. The page asks for
a file by the address files.json and index.html give it: NAME?v=<build> in the build's own folder;
with --hashed-names (the published folder, ./kelpora web --dist) every file but index.html, the
manifest and the service worker is named after its contents (page.1a2b3c4d5e.js), so a host may
let browsers keep them for good.
"""
import argparse
import hashlib
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import precompress

# Files of our page whose text is written here: the build hash and the addresses of the other
# files go into them. They keep their names in every layout.
TEMPLATED = ('index.html', 'sw.js', 'manifest.webmanifest')
HASH_MARK = '@BUILD_HASH@'
LISTING_MARK = '@LISTING@'     # sw.js: the address of files.json
URLS_MARK = '@URLS@'           # index.html: every file's address, for the page
LISTING_JSON_MARK = '@FILES@'  # index.html: files.json itself, so that the page need not ask for it
# The game's text files (scenes, templates, skeletons, sound scores, glyph metrics, sprites.json) in
# one file, so that a first visit asks for one file instead of well over a hundred: on a phone's
# network each request costs a round trip, six at a time. The pack is their only copy in the site:
# the listing still names each with its size (marked `packed`, no address), and a pack that is
# missing, damaged or lacking one of them names the file on the loading screen.
PACK = 'pack.json'
PACKED_ENDINGS = ('.json', '.score', '.txt', '.xml')
# A reference in index.html: src="..." or href="..."
REFERENCE = re.compile(r'\b(src|href)="([^"]*)"')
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


def squeeze_icon(path):
    """The icon's flat colours on a palette (pngquant), recompressed (zopflipng): a quarter of the
    bytes and the same picture. Where a tool is missing, or does no better, the icon stays as drawn."""
    for tool, args in (('pngquant', ['--quality', '80-95', '--speed', '1', '--force', '--output']),
                       ('zopflipng', ['-y'])):
        exe = shutil.which(tool)
        if not exe:
            continue
        tmp = path + '.small.png'
        r = subprocess.run([exe] + args + ([tmp, path] if tool == 'pngquant' else [path, tmp]),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0 and os.path.isfile(tmp) and os.path.getsize(tmp) < os.path.getsize(path):
            os.replace(tmp, path)
        elif os.path.exists(tmp):
            os.remove(tmp)


def content_hash(data):
    return hashlib.sha256(data).hexdigest()[:10]


def hashed_name(rel, full):
    """baked/atlas/page0.png -> baked/atlas/page0.<10 hex digits of its bytes' SHA-256>.png"""
    with open(full, 'rb') as f:
        digest = content_hash(f.read())
    folder, base = os.path.split(rel)
    stem, ext = os.path.splitext(base)
    return (folder + '/' if folder else '') + '%s.%s%s' % (stem, digest, ext)


def check_relative(address, where):
    """Fails on an address that would not work from any folder of any host."""
    if re.match(r'^([a-z][a-z0-9+.-]*:|//|/)', address, re.I):
        fail('%s: %s is not a relative address (the site must work from any folder)' % (where, address))


def inline_json(value):
    """value as JSON that can stand inside a script element of the page."""
    text = json.dumps(value, separators=(',', ':'), sort_keys=True, ensure_ascii=True)
    # "</" cannot end the element early once written "<\/", which JSON reads as "</"
    return text.replace('</', '<\\/')


def index_text(text, build, urls, listing, where):
    """index.html with the build, every src/href pointing at its file's address, the page's
    table of addresses (the script element of type application/json, id "urls") and the listing
    (files.json's contents, id "files")."""
    if HASH_MARK not in text or URLS_MARK not in text or LISTING_JSON_MARK not in text:
        fail('%s has no %s, %s or %s' % (where, HASH_MARK, URLS_MARK, LISTING_JSON_MARK))

    def point(m):
        ref = html.unescape(m.group(2))
        check_relative(ref, where)
        name = ref.split('?')[0]
        if name not in urls:
            fail('%s: %s="%s" names no file of the site' % (where, m.group(1), ref))
        return '%s="%s"' % (m.group(1), html.escape(urls[name]))

    text = REFERENCE.sub(point, text)
    table = inline_json(urls)
    return text.replace(HASH_MARK, build).replace(URLS_MARK, table).replace(LISTING_JSON_MARK, inline_json(listing))


def pack_text(game_files):
    """The pack of the game's text files: {"kw": 1, "files": {path: text}} and the paths it holds.
    A file that is not UTF-8 text stays out (the page fetches it alone)."""
    files = {}
    for rel, full in game_files:
        if not rel.endswith(PACKED_ENDINGS):
            continue
        with open(full, 'rb') as f:
            data = f.read()
        try:
            text = data.decode('utf-8')
        except UnicodeDecodeError:
            continue
        if text.encode('utf-8') != data:
            continue
        files[rel] = text
    return json.dumps({'kw': 1, 'files': files}, separators=(',', ':'), ensure_ascii=False) + '\n', set(files)


def worker_text(text, build, listing, where):
    if HASH_MARK not in text or LISTING_MARK not in text:
        fail('%s has no %s or no %s' % (where, HASH_MARK, LISTING_MARK))
    return text.replace(HASH_MARK, build).replace(LISTING_MARK, listing)


def manifest_text(text, urls, where):
    """The manifest with its icons at their addresses."""
    try:
        manifest = json.loads(text)
    except ValueError as e:
        fail('%s: %s' % (where, e))
    for key in ('start_url', 'scope'):
        if key in manifest:
            check_relative(manifest[key], where)
    for icon in manifest.get('icons', []):
        src = icon.get('src', '')
        check_relative(src, where)
        if src not in urls:
            fail('%s: the icon %s is no file of the site' % (where, src))
        icon['src'] = urls[src]
    return json.dumps(manifest, indent=2, ensure_ascii=False) + '\n'


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--page', required=True)
    ap.add_argument('--assets', required=True)
    ap.add_argument('--baked', required=True)
    ap.add_argument('--game', required=True, help='kelpora.js; kelpora.wasm lies beside it')
    ap.add_argument('--icon', required=True)
    ap.add_argument('--rsvg', default='rsvg-convert')
    ap.add_argument('--out', required=True)
    ap.add_argument('--hashed-names', action='store_true',
                    help='name every file but index.html, the manifest and sw.js after its contents')
    ap.add_argument('--no-compress', action='store_true', help='no .br and .gz copies')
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
    title_base = None  # the picture laid under every language's words (web_bake.py)
    if os.path.isdir(pictures):
        plain += [(rel, full) for rel, full in walk(pictures) if rel.endswith('.webp') and '/' not in rel]
        described = os.path.join(pictures, 'pictures.json')
        if os.path.isfile(described):
            try:
                with open(described, encoding='utf-8') as f:
                    title_base = json.load(f)['base']
            except (OSError, ValueError, KeyError, TypeError) as e:
                fail('%s cannot be read: %s' % (described, e))
            if not isinstance(title_base, str) or not any(rel == title_base for rel, _ in plain):
                fail('%s: its base %r is no picture beside it' % (described, title_base))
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
            squeeze_icon(dst)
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
        if os.path.isdir(a.out) and os.listdir(a.out) and not (
                os.path.isfile(os.path.join(a.out, 'index.html')) and os.path.isfile(os.path.join(a.out, 'sw.js'))):
            fail('%s holds files but no site (index.html and sw.js): it is not replaced' % a.out)
        if os.path.exists(a.out) and not os.path.isdir(a.out):
            fail('%s is a file, not a folder' % a.out)
        shutil.rmtree(site, ignore_errors=True)
        os.makedirs(site)
        pack, packed = pack_text(game_files)
        urls = {}  # site path -> the address the page and the service worker ask for
        for rel, full in plain + game_files:
            if rel in packed:
                continue  # it lives in the pack
            name = hashed_name(rel, full) if a.hashed_names else rel
            urls[rel] = name if a.hashed_names else rel + '?v=' + build
            dst = os.path.join(site, name)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(full, dst)
        texts = {}
        for t in TEMPLATED:
            with open(os.path.join(a.page, t), encoding='utf-8') as f:
                texts[t] = f.read()
        for t in TEMPLATED:
            urls[t] = t
        urls['./'] = './'

        manifest = manifest_text(texts['manifest.webmanifest'], urls, os.path.join(a.page, 'manifest.webmanifest'))
        with open(os.path.join(site, 'manifest.webmanifest'), 'w', encoding='utf-8') as f:
            f.write(manifest)

        pack_path = os.path.join(work, PACK)
        with open(pack_path, 'w', encoding='utf-8') as f:
            f.write(pack)
        name = hashed_name(PACK, pack_path) if a.hashed_names else PACK
        urls[PACK] = name if a.hashed_names else PACK + '?v=' + build
        shutil.copyfile(pack_path, os.path.join(site, name))

        shell = ['./', 'index.html'] + sorted(rel for rel, _ in plain + [('manifest.webmanifest', '')]) + \
            [PACK, 'files.json']
        entries = []
        for rel, full in game_files:
            e = {'path': rel, 'size': os.path.getsize(full)}
            if rel in packed:
                e['packed'] = True
            else:
                e['url'] = urls[rel]
            entries.append(e)
        listing = {
            'build': build,
            'wasm_size': os.path.getsize(wasm),
            'files': entries,
            'pack': {'url': urls[PACK], 'size': os.path.getsize(pack_path)},
            'shell': shell,
            'urls': {p: urls[p] for p in shell if p != 'files.json'},
        }
        if title_base:
            listing['title'] = {'base': title_base}
        listing_text = json.dumps(listing, indent=1) + '\n'
        if a.hashed_names:
            urls['files.json'] = 'files.%s.json' % content_hash(listing_text.encode())
        else:
            urls['files.json'] = 'files.json?v=' + build
        with open(os.path.join(site, urls['files.json'].split('?')[0]), 'w', encoding='utf-8') as f:
            f.write(listing_text)

        page_urls = {p: urls[p] for p in shell}
        for t, text in (('index.html', index_text(texts['index.html'], build, page_urls, listing,
                                                  os.path.join(a.page, 'index.html'))),
                        ('sw.js', worker_text(texts['sw.js'], build, urls['files.json'], os.path.join(a.page, 'sw.js')))):
            with open(os.path.join(site, t), 'w', encoding='utf-8') as f:
                f.write(text)
        if not a.no_compress:
            try:
                precompress.compress_site(site)
            except (OSError, RuntimeError) as e:
                fail('cannot precompress the site: %s' % e)
        old = a.out + '.old'
        shutil.rmtree(old, ignore_errors=True)
        if os.path.exists(a.out):
            os.rename(a.out, old)
        os.rename(site, a.out)
        shutil.rmtree(old, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    files = [rel for rel, _ in walk(a.out) if not rel.endswith(('.br', '.gz'))]
    total = sum(os.path.getsize(os.path.join(a.out, rel)) for rel in files)
    print('stage.py: %s, build %s, %d files, %.1f MB%s' % (a.out, build, len(files), total / 1e6,
                                                          ', names by content' if a.hashed_names else ''))


if __name__ == '__main__':
    main()
