"""Precompressed copies of a site's text files and its .wasm: NAME.br (brotli, quality 11) and
NAME.gz (zopfli, or gzip -9 where zopfli is missing) beside NAME, so that any static server that
looks for them (serve.py, nginx's gzip_static/brotli_static, a CDN) sends fewer bytes and
compresses nothing itself. A copy that would not be smaller than the file is not written.
"""
import concurrent.futures
import gzip
import os
import shutil
import subprocess

# What shrinks: text of every kind the site holds, and the game code. Pictures are compressed
# already.
COMPRESSED = ('.html', '.js', '.mjs', '.css', '.json', '.webmanifest', '.svg', '.xml', '.score', '.txt',
              '.wasm')
ENCODINGS = (('br', '.br'), ('gzip', '.gz'))


def wanted(name):
    return name.endswith(COMPRESSED)


def _gzip(data, zopfli):
    if zopfli:
        r = subprocess.run([zopfli, '-c', '/dev/stdin'], input=data, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        if r.returncode == 0 and r.stdout:
            return r.stdout
    return gzip.compress(data, 9, mtime=0)


def _brotli(data, brotli):
    r = subprocess.run([brotli, '-q', '11', '-c'], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError('brotli failed: ' + r.stderr.decode(errors='replace').strip())
    return r.stdout


def tools():
    """(brotli, zopfli) programs on PATH; brotli is required, zopfli optional."""
    return shutil.which('brotli'), shutil.which('zopfli')


def compress_file(path, brotli, zopfli):
    """Writes path.br and path.gz where each is smaller than path; answers their sizes (0: not
    written)."""
    with open(path, 'rb') as f:
        data = f.read()
    sizes = {}
    for enc, ext, make in (('br', '.br', lambda d: _brotli(d, brotli)), ('gzip', '.gz', lambda d: _gzip(d, zopfli))):
        out = make(data)
        target = path + ext
        if len(out) < len(data):
            with open(target, 'wb') as f:
                f.write(out)
            sizes[enc] = len(out)
        else:
            if os.path.exists(target):
                os.remove(target)
            sizes[enc] = 0
    return sizes


def compress_site(site, jobs=None):
    """Precompresses every text file and .wasm under site; answers {relative path: sizes}."""
    brotli, zopfli = tools()
    if not brotli:
        raise RuntimeError('brotli is missing (apt-get install brotli)')
    todo = []
    for dirpath, dirnames, filenames in os.walk(site):
        for name in filenames:
            if wanted(name):
                todo.append(os.path.join(dirpath, name))
    jobs = jobs or int(os.environ.get('KELPORA_JOBS') or 0) or min(4, os.cpu_count() or 1)
    out = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        # the biggest first: the .wasm takes longest
        todo.sort(key=lambda p: -os.path.getsize(p))
        for path, sizes in zip(todo, pool.map(lambda p: compress_file(p, brotli, zopfli), todo)):
            out[os.path.relpath(path, site).replace(os.sep, '/')] = sizes
    return out
