#!/usr/bin/env python3
"""Bakes the browser's copy of the art and the fonts: smaller than the desktop's, so that the whole
site stays within the download budget.

  web_bake.py --atlas-tool build/kelpora_atlas --art assets/art --fonts build/baked/fonts \
              --out build/baked-web [--scale 1.5] [--big-area 150000 --big-scale 1] \
              [--quality 65-90] [--big-quality 55-85] [--pngquant P] [--zopflipng Z]

- The atlas is baked again by kelpora_atlas at --scale pixels per world unit (as the desktop's),
  and drawings of at least --big-area square world units (the 880 x 1200 backgrounds, the how-to
  pages and the carousel cards) at --big-scale, on pages of their own, each page as large as what
  it holds. Sprites keep their size in world units: the game draws the same.
- Every atlas page is palette-quantised by pngquant (the woodblock colours are flat, and the
  paper's grain hides the dither; the big pictures' pages at --big-quality) and then squeezed
  losslessly by zopflipng. A page that pngquant
  cannot bring to the lowest quality asked for stays as it was, lossless.
- The glyph atlases (distance fields) keep --font-bits bits of their 8, the four regional ones
  --font-bits-cjk, and are written as lossless WebP (the field in the alpha of white, every value
  exact: the browser decodes them off the page's thread); their metric files are copied and name
  the .webp pages. Of 2**bits levels over the field's 2 x spread_px, a glyph's edge moves by at
  most half a level: 0.05 atlas pixel for latin (6 bits, spread 3), 0.13 for the regional atlases
  (5 bits, spread 4, 64 pixels per em: 0.002 em, a tenth of a screen pixel on the how-to pages).
- The title's picture for the loading screen, in each language, is drawn by --shot-tool and
  written as lossy WebP at --title-quality (80: the sky's gradient stays smooth; a palette PNG
  banded it, and 70 showed blocks in it).

Re-running with the same inputs (drawings, fonts, tools, options) does nothing: the stamp file in
--out lists what the bake was made from.
"""
import argparse
import concurrent.futures
import struct
import zlib
import hashlib
import json
import os
import shutil
import subprocess
import sys

from stage import walk  # every file under a folder, sorted (its neighbour here)

STAMP = 'stamp.txt'

# The atlas pages in groups, so that the page fetches what the title draws first and each stage's
# art while the title runs (web_glue.js reads a page's group from its name, page3-title.png).
# Patterns are sprites.json names, or prefixes ending in '*'; the first group that matches takes a
# drawing; "play" (what every stage draws: surfers, creatures, effects, waves) takes the rest.
# The stages' backgrounds follow the stage_look table of the run (kanagawa draws back3).
PAGE_GROUPS = (
    ('title', ('image/title_pic_*', 'logo_*', 'btn_howto', 'btn_link', 'btn_mail', 'cha1', 'cha2', 'cha3',
               'cha4', 'cha5', 'dummy', 'dummy_clear', 'eff_howto', 'img_touch', 'volume*', 'num*', 'medal*',
               'sc_mark', 'cloudtitle_*', 'image/settings_*', 'image/focus_*')),
    ('howto', ('image/howto_page*',)),
    ('kanagawa', ('image/back3', 'image/result_board1')),
    ('moonlight', ('image/back4', 'image/result_board2')),
    ('redfuji', ('image/back1', 'image/result_board3')),
    ('night', ('image/back2', 'image/result_board4', 'image/whale_night')),
    ('play', ('*',)),
)


# The title's own picture for the loading screen, one per language of the game (its logo, the
# card's plate and the stage's name differ): the title drawn by kelpora_shot after TITLE_TICKS, at
# TITLE_SCREEN pixels. The page shows it under the loading bar until the game's first frame.
# The six pictures are alike but for their words, so the site holds one picture whole (the base)
# and for each language whose words are not the base's only those words: a picture with alpha
# holding that language's pixels where they differ from the base's, grown by TITLE_GROW_PX (the
# antialiased edges, and the lossy coder's ringing round a glyph, stay inside), transparent
# elsewhere. The page lays it over the base at the same place and size. The base is one language's
# picture or one with no words (every language's words' places filled from round them), whichever
# makes the worst-off language's first visit fetch the fewest bytes more than its whole picture.
TITLE_LANGS = ('ja', 'en', 'fr', 'ko', 'zh-Hans', 'zh-Hant')
TITLE_TICKS = 100
TITLE_SCREEN = '450x800'
TITLE_GROW_PX = 4
NO_WORDS = ''  # the base with no language's words


def differing_rows(w, h, a, b):
    """Where two RGBA pictures of w x h differ: one int a row, bit x set where pixel x differs."""
    if len(a) != w * h * 4 or len(b) != w * h * 4:
        raise ValueError('pictures of different sizes')
    stride = w * 4
    rows = []
    for y in range(h):
        ra, rb = a[y * stride:(y + 1) * stride], b[y * stride:(y + 1) * stride]
        bits = 0
        if ra != rb:
            for x in range(w):
                if ra[4 * x:4 * x + 4] != rb[4 * x:4 * x + 4]:
                    bits |= 1 << x
        rows.append(bits)
    return rows


def grown(rows, w, r):
    """The row masks grown by r pixels every way (a square of 2r + 1 round each set pixel), cut at
    the picture's edges."""
    full = (1 << w) - 1
    wide = []
    for bits in rows:
        g = bits
        for k in range(1, r + 1):
            g |= (bits << k) | (bits >> k)
        wide.append(g & full)
    h = len(rows)
    out = []
    for y in range(h):
        g = 0
        for yy in range(max(0, y - r), min(h, y + r + 1)):
            g |= wide[yy]
        out.append(g)
    return out


def mask_pixels(rows):
    return sum(bin(bits).count('1') for bits in rows)


def overlay_rgba(w, h, rgba, rows):
    """The language's picture with alpha: opaque where the mask is set, transparent elsewhere. The
    colours under the transparent pixels stay the picture's own, so that a coder's block that holds
    both is not pulled towards black at the mask's edge (cwebp flattens the blocks that are wholly
    transparent by itself)."""
    out = bytearray(rgba)
    stride = w * 4
    for y, bits in enumerate(rows):
        base = y * stride
        out[base + 3:base + stride:4] = bytes(w)
        x = 0
        while bits >> x:
            if bits >> x & 1:
                out[base + 4 * x + 3] = 255
            x += 1
    return bytes(out)


def runs(bits, n):
    """The runs of set bits of an n-bit mask as (first, past the last)."""
    out, x = [], 0
    while x < n and bits >> x:
        if bits >> x & 1:
            x0 = x
            while x < n and bits >> x & 1:
                x += 1
            out.append((x0, x))
        else:
            x += 1
    return out


def filled(w, h, rgba, rows):
    """The picture with the masked pixels painted over from round them: each one the blend of the
    straight lines between the nearest unmasked pixels of its row and of its column, the nearer
    side counting more. Smooth, so it costs the coder little; the words laid over it hide it."""
    out = bytearray(rgba)
    stride = w * 4
    # (colour, distance to the nearest unmasked pixel) along the rows, then along the columns
    along = {}

    def line(n, at, spans, key):
        for a, b in spans:
            before = at(a - 1) if a > 0 else None
            after = at(b) if b < n else None
            for i in range(a, b):
                da, db = i - a + 1, b - i
                if before is None and after is None:
                    c, d = (0, 0, 0), n
                elif before is None:
                    c, d = after, db
                elif after is None:
                    c, d = before, da
                else:
                    t = da / (da + db)
                    c, d = tuple(before[k] * (1 - t) + after[k] * t for k in range(3)), min(da, db)
                along.setdefault(key(i), []).append((c, d))

    for y, bits in enumerate(rows):
        line(w, lambda x, y=y: rgba[y * stride + 4 * x:y * stride + 4 * x + 3], runs(bits, w), lambda x, y=y: (x, y))
    for x in range(w):
        column = 0
        for y, bits in enumerate(rows):
            column |= (bits >> x & 1) << y
        if column:
            line(h, lambda y, x=x: rgba[y * stride + 4 * x:y * stride + 4 * x + 3], runs(column, h),
                 lambda y, x=x: (x, y))
    for (x, y), ways in along.items():
        weight = sum(1 / d for _, d in ways)
        c = [sum(col[k] / d for col, d in ways) / weight for k in range(3)]
        i = y * stride + 4 * x
        out[i:i + 3] = bytes(min(255, int(v + 0.5)) for v in c)
    return bytes(out)


def choose_base(whole, candidates):
    """The base: of candidates {name: (its bytes, {lang: bytes of that language's words over it, or
    None where the base is that language's picture})}, the one whose worst-off language fetches the
    fewest bytes more than its whole picture (whole: {lang: bytes}); then the fewest over all."""
    def cost(name):
        size, words = candidates[name]
        growth = [size + (words[l] or 0) - whole[l] for l in whole]
        return (max(growth), sum(size + (words[l] or 0) for l in whole), name)
    return min(candidates, key=cost)


def title_pictures(shot_tool, cwebp, out, quality, jobs):
    """Draws every language's title, writes each whole into out/full/title_<lang>.webp (to check
    against), chooses the base and writes it (title_<lang>.webp, or title.webp with no words) and
    title_<lang>.webp of every other language's words alone, and out/pictures.json: the base's
    file, each file's bytes and what a first visit fetches in each language. Answers the paths of
    the pictures the site serves."""
    full_dir = os.path.join(out, 'full')
    trials = os.path.join(out, 'trials')
    os.makedirs(full_dir, exist_ok=True)
    os.makedirs(trials, exist_ok=True)
    drawn = {}
    for lang in TITLE_LANGS:
        drawn[lang] = os.path.join(trials, 'title_%s.png' % lang)
        code, err = run([shot_tool, '--ticks', str(TITLE_TICKS), '--lang', lang, '--screen', TITLE_SCREEN,
                         '--out', drawn[lang]])
        if code != 0 or not os.path.isfile(drawn[lang]):
            fail('kelpora_shot cannot draw the title in %s: %s' % (lang, err))
    pixels = {lang: read_rgba_png(drawn[lang]) for lang in TITLE_LANGS}
    w, h = pixels[TITLE_LANGS[0]][:2]
    for lang in TITLE_LANGS:
        if pixels[lang][:2] != (w, h):
            fail('the title in %s is %dx%d, in %s %dx%d' % (lang, pixels[lang][0], pixels[lang][1],
                                                             TITLE_LANGS[0], w, h))

    # every language's words against every other's, and against the base without words
    masks, anywhere = {}, [0] * h
    for i, a in enumerate(TITLE_LANGS):
        for b in TITLE_LANGS[i + 1:]:
            d = differing_rows(w, h, pixels[a][2], pixels[b][2])
            anywhere = [x | y for x, y in zip(anywhere, d)]
            masks[(a, b)] = masks[(b, a)] = grown(d, w, TITLE_GROW_PX)
    words_place = grown(anywhere, w, TITLE_GROW_PX)
    for lang in TITLE_LANGS:
        masks[(lang, NO_WORDS)] = words_place

    todo = []  # (source, destination, cwebp's options, key)
    for lang in TITLE_LANGS:
        todo.append((drawn[lang], os.path.join(full_dir, 'title_%s.webp' % lang), [], lang))
    bare = os.path.join(trials, 'no_words.pam')
    write_pam(bare, w, h, filled(w, h, pixels[TITLE_LANGS[0]][2], words_place))
    todo.append((bare, os.path.join(trials, 'title.webp'), [], NO_WORDS))
    for (lang, base), rows in masks.items():
        pam = os.path.join(trials, '%s_over_%s.pam' % (lang, base or 'none'))
        write_pam(pam, w, h, overlay_rgba(w, h, pixels[lang][2], rows))
        todo.append((pam, pam[:-4] + '.webp', ['-alpha_q', '100'], (lang, base)))

    def encode(job):
        src, dst, args, _ = job
        code, err = run([cwebp, '-quiet', '-q', str(quality), '-m', '6'] + args + [src, '-o', dst])
        if code != 0 or not os.path.isfile(dst):
            fail('cwebp failed on %s: %s' % (src, err))
        return os.path.getsize(dst)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        sizes = dict(zip([j[3] for j in todo], pool.map(encode, todo)))
    files = {j[3]: j[1] for j in todo}

    whole = {lang: sizes[lang] for lang in TITLE_LANGS}
    candidates = {base: (sizes[base], {lang: None if lang == base else sizes[(lang, base)] for lang in TITLE_LANGS})
                  for base in TITLE_LANGS + (NO_WORDS,)}
    base = choose_base(whole, candidates)
    base_name = 'title_%s.webp' % base if base != NO_WORDS else 'title.webp'
    made = [os.path.join(out, base_name)]
    shutil.copyfile(files[base], made[0])
    record = {'base': base_name, 'words': base or None, 'grow_px': TITLE_GROW_PX, 'size': [w, h],
              'languages': {}, 'worst_growth_by_base': {}}
    for lang in TITLE_LANGS:
        entry = {'whole': whole[lang], 'first_visit': sizes[base]}
        if lang != base:
            dst = os.path.join(out, 'title_%s.webp' % lang)
            shutil.copyfile(files[(lang, base)], dst)
            made.append(dst)
            entry['words'] = sizes[(lang, base)]
            entry['words_pixels'] = mask_pixels(masks[(lang, base)])
            entry['first_visit'] += sizes[(lang, base)]
        record['languages'][lang] = entry
    for name, (size, words) in candidates.items():
        record['worst_growth_by_base'][name or 'no words'] = max(size + (words[l] or 0) - whole[l] for l in TITLE_LANGS)
    with open(os.path.join(out, 'pictures.json'), 'w', encoding='utf-8') as f:
        json.dump(record, f, indent=1)
        f.write('\n')
    shutil.rmtree(trials)
    return made


def is_regional_font_page(path):
    """A page of the ja, zh-Hant, zh-Hans or ko atlas (not latin's)."""
    return not os.path.basename(path).startswith('latin_')


def group_options(groups):
    """kelpora_atlas's --group options for a table like PAGE_GROUPS."""
    out = []
    for name, patterns in groups:
        out += ['--group', '%s=%s' % (name, ','.join(patterns))]
    return out


def fail(msg):
    print('web_bake.py: ' + msg, file=sys.stderr)
    sys.exit(1)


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


def inflate(data, path):
    """A PNG's pixel data inflated; a broken stream stops the bake naming the file."""
    try:
        return zlib.decompress(data)
    except zlib.error as e:
        fail('%s: damaged pixel data (%s)' % (path, e))


def read_gray_png(path):
    """An 8-bit grey PNG without interlacing (what the glyph baker writes): (width, height, rows)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        fail(path + ': not a PNG')
    pos, idat, head = 8, [], None
    while pos + 8 <= len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            head = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat.append(body)
        pos += 12 + n
    if not head or head[2:5] != (8, 0, 0) or head[6] != 0:
        fail(path + ': not an 8-bit grey PNG without interlacing')
    w, h = head[0], head[1]
    raw = inflate(b''.join(idat), path)
    if len(raw) != h * (w + 1):
        fail(path + ': truncated pixel data')
    rows, prev = [], bytearray(w)
    for y in range(h):
        kind, line = raw[y * (w + 1)], bytearray(raw[y * (w + 1) + 1:(y + 1) * (w + 1)])
        if kind == 1:
            for x in range(1, w):
                line[x] = (line[x] + line[x - 1]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif kind == 3:
            for x in range(w):
                line[x] = (line[x] + ((line[x - 1] if x else 0) + prev[x]) // 2) & 255
        elif kind == 4:
            for x in range(w):
                a = line[x - 1] if x else 0
                b, c = prev[x], prev[x - 1] if x else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        elif kind != 0:
            fail('%s: unknown row filter %d' % (path, kind))
        rows.append(line)
        prev = line
    return w, h, rows


def unfilter(raw, w, h, bpp, path):
    """The rows of a PNG's inflated pixel data (8-bit samples, bpp bytes a pixel)."""
    stride = w * bpp
    if len(raw) != h * (stride + 1):
        fail(path + ': truncated pixel data')
    rows, prev = [], bytearray(stride)
    for y in range(h):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for x in range(bpp, stride):
                line[x] = (line[x] + line[x - bpp]) & 255
        elif kind == 2:
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif kind == 3:
            for x in range(stride):
                line[x] = (line[x] + ((line[x - bpp] if x >= bpp else 0) + prev[x]) // 2) & 255
        elif kind == 4:
            for x in range(stride):
                a = line[x - bpp] if x >= bpp else 0
                b, c = prev[x], prev[x - bpp] if x >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        elif kind != 0:
            fail('%s: unknown row filter %d' % (path, kind))
        rows.append(line)
        prev = line
    return rows


def read_rgba_png(path):
    """Any 8-bit PNG without interlacing that the baker or pngquant writes (grey, RGB, palette,
    RGBA) as (width, height, RGBA bytes)."""
    with open(path, 'rb') as f:
        chunks = png_chunks(f.read(), path)
    head = next((struct.unpack('>IIBBBBB', c[1]) for c in chunks if c[0] == b'IHDR'), None)
    if not head or head[2] != 8 or head[3] not in (0, 2, 3, 4, 6) or head[6] != 0:
        fail(path + ': not an 8-bit PNG without interlacing')
    w, h, kind = head[0], head[1], head[3]
    bpp = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[kind]
    rows = unfilter(inflate(b''.join(c[1] for c in chunks if c[0] == b'IDAT'), path), w, h, bpp, path)
    data = b''.join(rows)
    if kind == 6:
        return w, h, data
    if kind == 3:
        plte = next((c[1] for c in chunks if c[0] == b'PLTE'), b'')
        trns = next((c[1] for c in chunks if c[0] == b'tRNS'), b'')
        table = [bytes(plte[3 * i:3 * i + 3]) + bytes([trns[i] if i < len(trns) else 255])
                 for i in range(len(plte) // 3)]
        table += [b'\0\0\0\xff'] * (256 - len(table))
        return w, h, b''.join(table[i] for i in data)
    out = bytearray(w * h * 4)
    for i in range(w * h):
        if kind == 0:
            out[4 * i:4 * i + 4] = bytes((data[i], data[i], data[i], 255))
        elif kind == 4:
            out[4 * i:4 * i + 4] = bytes((data[2 * i], data[2 * i], data[2 * i], data[2 * i + 1]))
        else:
            out[4 * i:4 * i + 4] = data[3 * i:3 * i + 3] + b'\xff'
    return w, h, bytes(out)


def straight_colours(rgba):
    """Premultiplied RGBA (the atlas's) as straight: each colour divided by its alpha, rounded, and
    nothing under a transparent pixel. The browser multiplies again when it decodes the page
    (createImageBitmap's premultiplyAlpha), which gives back the baker's colours to within a level,
    and a lossy coder's small errors then can never lift a colour above its alpha."""
    lut = [None] + [bytes(min(255, (c * 255 + a // 2) // a) for c in range(256)) for a in range(1, 256)]
    out = bytearray(rgba)
    for i in range(0, len(out), 4):
        a = out[i + 3]
        if a == 255:
            continue
        if a == 0:
            out[i] = out[i + 1] = out[i + 2] = 0
        else:
            t = lut[a]
            out[i], out[i + 1], out[i + 2] = t[out[i]], t[out[i + 1]], t[out[i + 2]]
    return bytes(out)


def write_pam(path, w, h, rgba):
    with open(path, 'wb') as f:
        f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (w, h))
        f.write(rgba)


def webp_page(cwebp, page, raw, lossy_quality):
    """The atlas page as WebP with straight colours: lossless, of the palette-quantised page (the
    same pixels as its PNG), or, where raw is given (a big picture's page), lossy at lossy_quality
    from the unquantised page when that is smaller. Writes page with .webp for .png and answers
    (its path, 'lossless' or 'lossy q<Q>')."""
    out = os.path.splitext(page)[0] + '.webp'
    cands = []
    for src, args, what in ((page, ['-lossless', '-z', '9', '-exact'], 'lossless'),
                            (raw, ['-q', str(lossy_quality), '-m', '6', '-alpha_q', '100', '-sharp_yuv'],
                             'lossy q%d' % lossy_quality)):
        if not src:
            continue
        w, h, rgba = read_rgba_png(src)
        pam = out + '.%d.pam' % len(cands)
        write_pam(pam, w, h, straight_colours(rgba))
        dst = out + '.%d' % len(cands)
        code, err = run([cwebp, '-quiet', '-mt'] + args + [pam, '-o', dst])
        os.remove(pam)
        if code != 0 or not os.path.isfile(dst):
            fail('cwebp failed on %s: %s' % (src, err))
        cands.append((os.path.getsize(dst), dst, what))
    cands.sort()
    os.replace(cands[0][1], out)
    for _, dst, _ in cands[1:]:
        os.remove(dst)
    return out, cands[0][2]


def glyph_webp(cwebp, page):
    """A glyph page (an 8-bit grey PNG of distance values) as lossless WebP: each value becomes the
    alpha of a white pixel. The renderer's glyph texture holds alpha only, and WebGL fills an ALPHA
    texture from a picture's alpha channel, which neither the browser's premultiplication nor its
    colour conversion touches. Writes page with .webp for .png, removes the PNG and answers the new
    path."""
    w, h, rows = read_gray_png(page)
    ink = [b'\xff\xff\xff' + bytes([v]) for v in range(256)]
    out = os.path.splitext(page)[0] + '.webp'
    pam = out + '.pam'
    write_pam(pam, w, h, b''.join(ink[v] for r in rows for v in r))
    code, err = run([cwebp, '-quiet', '-mt', '-lossless', '-z', '9', '-exact', pam, '-o', out])
    os.remove(pam)
    if code != 0 or not os.path.isfile(out):
        fail('cwebp failed on %s: %s' % (page, err))
    os.remove(page)
    return out


def rename_font_pages(metrics, renamed):
    """Points a glyph metrics file at its pages' new names ({old: new}), keeping its text as it
    was but for the names (it is served in the pack as it stands)."""
    with open(metrics, encoding='utf-8') as f:
        text = f.read()
    pages = json.loads(text).get('pages', [])
    for old in pages:
        if old not in renamed:
            continue
        quoted = json.dumps(old)
        if text.count(quoted) != 1:
            fail('%s: the page name %s appears %d times' % (metrics, quoted, text.count(quoted)))
        text = text.replace(quoted, json.dumps(renamed[old]))
    if json.loads(text).get('pages', []) != [renamed.get(p, p) for p in pages]:
        fail(metrics + ': its pages could not be renamed')
    with open(metrics, 'w', encoding='utf-8') as f:
        f.write(text)


def write_gray_png(path, w, h, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
    raw = b''.join(b'\0' + bytes(r) for r in rows)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))


def posterise_levels(bits):
    """The grey each of the 256 values becomes when only 2**bits evenly spaced ones are kept
    (0 and 255 among them: the empty field and the glyphs' insides stay exact)."""
    steps = (1 << bits) - 1
    return bytes(round(round(v * steps / 255) * 255 / steps) for v in range(256))


def posterise(path, bits):
    """Keeps 2**bits levels of a glyph atlas's distance field: the edge (128) moves by at most half
    a level, spread_px * 2 / 2**bits / 2 atlas pixels."""
    w, h, rows = read_gray_png(path)
    table = posterise_levels(bits)
    write_gray_png(path, w, h, [r.translate(table) for r in rows])


def png_chunks(data, path):
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        fail(path + ': not a PNG')
    pos, out = 8, []
    while pos + 8 <= len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        out.append([kind, data[pos + 8:pos + 8 + n]])
        pos += 12 + n
    return out


def write_chunks(path, chunks):
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        for kind, body in chunks:
            f.write(struct.pack('>I', len(body)) + kind + body +
                    struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))


def keep_premultiplied(path):
    """The pages hold premultiplied colour, which the renderer blends as (1, 1 - alpha): a colour
    above its alpha would add light, and a transparent pixel with any colour at all would glow.
    pngquant takes the colours as straight ones, so its palette is clamped to colour <= alpha."""
    with open(path, 'rb') as f:
        chunks = png_chunks(f.read(), path)
    plte = next((c for c in chunks if c[0] == b'PLTE'), None)
    if plte is None:
        return
    trns = next((c[1] for c in chunks if c[0] == b'tRNS'), b'')
    pal = bytearray(plte[1])
    for i in range(len(pal) // 3):
        a = trns[i] if i < len(trns) else 255
        for k in range(3):
            pal[3 * i + k] = min(pal[3 * i + k], a)
    plte[1] = bytes(pal)
    write_chunks(path, chunks)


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
    keep_premultiplied(tmp)
    os.replace(tmp, path)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--atlas-tool', required=True, help='the native build\'s kelpora_atlas')
    ap.add_argument('--art', required=True)
    ap.add_argument('--fonts', required=True, help='the native build\'s baked/fonts')
    ap.add_argument('--out', required=True)
    ap.add_argument('--scale', default='1.5')
    ap.add_argument('--big-area', default='150000')
    ap.add_argument('--big-scale', default='1')
    ap.add_argument('--quality', default='65-90', help='pngquant\'s MIN-MAX (0-100)')
    ap.add_argument('--big-quality', default='55-85', help='the same for the pages of the big pictures')
    ap.add_argument('--shot-tool', default=None, help='the native build\'s kelpora_shot: the title\'s pictures')
    ap.add_argument('--pngquant', default=None)
    ap.add_argument('--zopflipng', default=None)
    ap.add_argument('--cwebp', default=None)
    ap.add_argument('--big-webp-quality', type=int, default=90,
                    help='cwebp\'s lossy quality for the big pictures\' pages (where it beats lossless)')
    ap.add_argument('--iterations', type=int, default=5, help='zopflipng\'s iterations')
    ap.add_argument('--font-bits', type=int, default=6, choices=range(4, 9),
                    help='levels of the latin glyph atlas\'s distance field kept, as bits (8: all)')
    ap.add_argument('--font-bits-cjk', type=int, default=5, choices=range(4, 9),
                    help='the same for the four regional atlases')
    ap.add_argument('--title-quality', type=int, default=80, help='cwebp\'s quality for the title\'s pictures')
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    a = ap.parse_args()

    for p in (a.atlas_tool,):
        if not os.path.isfile(p):
            fail(p + ' is missing (build it: cmake --build build --target kelpora_atlas)')
    if not os.path.isfile(os.path.join(a.fonts, 'latin.json')):
        fail(a.fonts + ' holds no glyph atlases (cmake --build build --target kelpora_bake_fonts)')
    pngquant = a.pngquant or find_tool('pngquant', 'pngquant')
    zopflipng = a.zopflipng or find_tool('zopflipng', 'zopfli')
    cwebp = a.cwebp or find_tool('cwebp', 'webp')

    # what this bake is made from
    h = hashlib.sha256()
    h.update(json.dumps([a.scale, a.big_area, a.big_scale, a.quality, a.big_quality, a.iterations,
                         a.font_bits, a.font_bits_cjk, a.title_quality, a.big_webp_quality,
                         PAGE_GROUPS]).encode())
    for tool in (a.atlas_tool, pngquant, zopflipng, cwebp) + ((a.shot_tool,) if a.shot_tool else ()):
        h.update(digest_file(tool).encode())
    h.update(json.dumps([TITLE_LANGS, TITLE_TICKS, TITLE_SCREEN, TITLE_GROW_PX]).encode())
    for tag, root in (('art', a.art), ('fonts', a.fonts)):
        for rel, full in walk(root):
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
                     '--scale', a.scale, '--big-area', a.big_area, '--big-scale', a.big_scale, '--exact-pages'] +
                    group_options(PAGE_GROUPS))
    if code != 0:
        fail('kelpora_atlas failed: ' + err)
    with open(os.path.join(new, 'atlas', 'sprites.json'), encoding='utf-8') as f:
        listed = json.load(f)['pages']
    pages = [os.path.join(new, 'atlas', p['file']) for p in listed]
    qualities = [a.big_quality if p.get('big') else a.quality for p in listed]

    fonts = []
    for rel, full in walk(a.fonts):
        if '/' in rel or not (rel.endswith('.json') or rel.endswith('.png')):
            continue
        dst = os.path.join(new, 'fonts', rel)
        shutil.copyfile(full, dst)
        if rel.endswith('.png'):
            fonts.append(dst)

    titles = []
    if a.shot_tool:
        titles = title_pictures(a.shot_tool, cwebp, os.path.join(new, 'title'), a.title_quality, a.jobs)
    raw = sum(os.path.getsize(p) for p in pages + fonts)
    # the big pictures' pages as the baker drew them: their lossy WebP is made from these
    originals = {}
    for page, p in zip(pages, listed):
        if p.get('big'):
            originals[page] = page + '.raw.png'
            shutil.copyfile(page, originals[page])
    kept = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for page, q, ok in zip(pages, qualities, pool.map(lambda pq: quantise(pngquant, *pq), zip(pages, qualities))):
            if not ok:
                kept.append((os.path.basename(page), q))
        bits = {p: a.font_bits_cjk if is_regional_font_page(p) else a.font_bits for p in fonts}
        list(pool.map(lambda p: posterise(p, bits[p]), [p for p in fonts if bits[p] < 8]))
        list(pool.map(lambda p: squeeze(zopflipng, p, a.iterations), pages))
        made = list(pool.map(lambda p: webp_page(cwebp, p, originals.get(p), a.big_webp_quality), pages))
        glyphs = list(pool.map(lambda p: glyph_webp(cwebp, p), fonts))
    for name, q in kept:
        print('web_bake.py: %s cannot be quantised to quality %s: kept lossless' % (name, q))
    # the browser's pages are WebP (decoded by the browser, off the page's thread): sprites.json
    # names them, and the PNGs they were made from go
    for p, page, (webp, what) in zip(listed, pages, made):
        p['file'] = os.path.basename(webp)
        p['coding'] = what
        os.remove(page)
        if page in originals:
            os.remove(originals[page])
    atlas_json = os.path.join(new, 'atlas', 'sprites.json')
    with open(atlas_json, encoding='utf-8') as f:
        sprites = json.load(f)
    sprites['pages'] = listed
    with open(atlas_json, 'w', encoding='utf-8') as f:
        json.dump(sprites, f, separators=(',', ':'))
    pages = [webp for webp, _ in made]
    renamed = {os.path.basename(p): os.path.basename(w) for p, w in zip(fonts, glyphs)}
    for rel, full in walk(os.path.join(new, 'fonts')):
        if rel.endswith('.json'):
            rename_font_pages(full, renamed)
    fonts = glyphs

    for sub in ('atlas', 'fonts', 'title'):
        dst = os.path.join(a.out, sub)
        shutil.rmtree(dst, ignore_errors=True)
        if os.path.isdir(os.path.join(new, sub)):
            os.rename(os.path.join(new, sub), dst)
    shutil.rmtree(new, ignore_errors=True)
    with open(stamp_path, 'w', encoding='utf-8') as f:
        f.write(stamp + '\n')
    done = sum(os.path.getsize(p) for p in
               [os.path.join(a.out, 'atlas', os.path.basename(p)) for p in pages] +
               [os.path.join(a.out, 'fonts', os.path.basename(p)) for p in fonts])
    print('web_bake.py: %s: %d atlas pages at %s px/unit (backgrounds %s) and %d glyph pages as WebP: '
          '%.2f MB of pictures, was %.2f MB' % (a.out, len(pages), a.scale, a.big_scale, len(fonts),
                                                done / 1e6, raw / 1e6))
    for p in listed:
        print('web_bake.py:   %s (%s) %d bytes' % (p['file'], p['coding'],
                                                   os.path.getsize(os.path.join(a.out, 'atlas', p['file']))))
    return 0


if __name__ == '__main__':
    sys.exit(main())
