#!/usr/bin/env python3
"""Serves the browser game's site folder, or reports its size.

  serve.py SITE [--port 8000] [--host 127.0.0.1]   serve it (0.0.0.0 or an address of this
                                                  machine offers it to a phone on the same network)
  serve.py SITE --report                          every file with its raw, gzip, brotli and served size,
                                                  the total as served against 2.5 MB (exit 1 over it)

Every text file and the .wasm are sent as their precompressed NAME.br or NAME.gz where the site has
them and the browser takes that coding (brotli first), with Content-Encoding and Vary; without
them the file itself. A path that leaves the site (`..`, encoded or not) is refused.

The first line on standard output is the address the site is served at ("serving ... at URL").
"""
import argparse
import concurrent.futures
import email.utils
import functools
import gzip
import http.server
import os
import shutil
import socket
import subprocess
import sys
import urllib.parse
from http import HTTPStatus

TYPES = {
    '.wasm': 'application/wasm',
    '.js': 'text/javascript',
    '.mjs': 'text/javascript',
    '.json': 'application/json',
    '.webmanifest': 'application/manifest+json',
    '.svg': 'image/svg+xml',
    '.png': 'image/png',
    '.css': 'text/css',
    '.html': 'text/html',
    '.xml': 'application/xml',
    '.score': 'text/plain',
    '.txt': 'text/plain',
}


# Text and the game code come precompressed (NAME.br, NAME.gz beside NAME; tools/web/precompress.py).
COMPRESSIBLE = ('.html', '.js', '.mjs', '.css', '.json', '.webmanifest', '.svg', '.xml', '.score', '.txt', '.wasm')
ENCODINGS = (('br', '.br'), ('gzip', '.gz'))  # in the order they are preferred


def accepted_encodings(header):
    """The content codings an Accept-Encoding header takes (q > 0), lower case."""
    out = set()
    refused = set()
    for item in (header or '').split(','):
        fields = item.strip().split(';')
        name = fields[0].strip().lower()
        if not name:
            continue
        q = 1.0
        for f in fields[1:]:
            k, _, v = f.strip().partition('=')
            if k.strip().lower() == 'q':
                try:
                    q = float(v)
                except ValueError:
                    q = 0.0
        (out if q > 0 else refused).add(name)
    if '*' in out:
        out |= {enc for enc, _ in ENCODINGS if enc not in refused}
    return out


def choose_file(full, header):
    """(file to send, its Content-Encoding or None) for the file full and an Accept-Encoding: the
    brotli copy, else the gzip copy, else the file itself."""
    if full.endswith(COMPRESSIBLE):
        accepted = accepted_encodings(header)
        for enc, ext in ENCODINGS:
            if enc in accepted and os.path.isfile(full + ext):
                return full + ext, enc
    return full, None


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES)

    def end_headers(self):
        # the browser asks again each time (a new build shows at once); offline, the service
        # worker answers instead
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('X-Content-Type-Options', 'nosniff')
        super().end_headers()

    def log_message(self, fmt, *args):
        if self.server.quiet:
            return
        super().log_message(fmt, *args)

    def site_file(self):
        """The file of the site the request names; None when the path leaves the site (`..`,
        encoded or not, a link pointing outside) or is not well formed, False when it is outside
        the folder the site is served from."""
        root = os.path.realpath(self.directory)
        raw = urllib.parse.urlsplit(self.path).path
        base = self.server.base
        if base != '/':
            # the site lives in a folder of the host (--base): nothing else is there
            if not (raw + '/').startswith(base):
                return False
            raw = '/' + raw[len(base):]
        try:
            rel = urllib.parse.unquote(raw, errors='strict')
        except UnicodeDecodeError:
            return None
        if not rel.startswith('/') or '\\' in rel or '\0' in rel:
            return None
        parts = [p for p in rel.split('/') if p not in ('', '.')]
        if any(p == '..' for p in parts):
            return None
        full = os.path.realpath(os.path.join(root, *parts))
        if full != root and not full.startswith(root + os.sep):
            return None
        return full

    def send_head(self):
        full = self.site_file()
        if full is False:
            self.send_error(HTTPStatus.NOT_FOUND, 'File not found')
            return None
        if full is None:
            self.send_error(HTTPStatus.BAD_REQUEST, 'outside the site')
            return None
        if os.path.isdir(full):
            parts = urllib.parse.urlsplit(self.path)
            if not parts.path.endswith('/'):
                self.send_response(HTTPStatus.MOVED_PERMANENTLY)
                self.send_header('Location', urllib.parse.urlunsplit(
                    (parts[0], parts[1], parts[2] + '/', parts[3], parts[4])))
                self.send_header('Content-Length', '0')
                self.end_headers()
                return None
            full = os.path.join(full, 'index.html')
        if not os.path.isfile(full):
            self.send_error(HTTPStatus.NOT_FOUND, 'File not found')
            return None
        chosen, encoding = choose_file(full, self.headers.get('Accept-Encoding'))
        try:
            f = open(chosen, 'rb')
        except OSError:
            self.send_error(HTTPStatus.NOT_FOUND, 'File not found')
            return None
        try:
            st = os.fstat(f.fileno())
            since = self.headers.get('If-Modified-Since')
            if since and not self.headers.get('If-None-Match'):
                try:
                    when = email.utils.parsedate_to_datetime(since)
                except (TypeError, ValueError, IndexError, OverflowError):
                    when = None
                if when is not None and when.tzinfo is not None and int(st.st_mtime) <= when.timestamp():
                    self.send_response(HTTPStatus.NOT_MODIFIED)
                    if full.endswith(COMPRESSIBLE):
                        self.send_header('Vary', 'Accept-Encoding')
                    self.end_headers()
                    f.close()
                    return None
            self.send_response(HTTPStatus.OK)
            self.send_header('Content-Type', self.guess_type(full))
            if encoding:
                self.send_header('Content-Encoding', encoding)
            if full.endswith(COMPRESSIBLE):
                self.send_header('Vary', 'Accept-Encoding')
            self.send_header('Content-Length', str(st.st_size))
            self.send_header('Last-Modified', self.date_time_string(st.st_mtime))
            self.end_headers()
            return f
        except Exception:
            f.close()
            raise


def files_of(site):
    out = []
    for dirpath, dirnames, filenames in os.walk(site):
        dirnames.sort()
        for name in sorted(filenames):
            full = os.path.join(dirpath, name)
            out.append((os.path.relpath(full, site).replace(os.sep, '/'), full))
    return out


# What a first visit can download (every file of the site: the page fetches the game's files and
# the service worker caches the rest), as served: the brotli copy where the site has one, else the
# gzip copy, else the file. Target of the published folder (./kelpora web --dist).
TARGET_SERVED = 2_500_000


def brotli_size(data):
    brotli = shutil.which('brotli')
    if not brotli:
        return None
    r = subprocess.run([brotli, '-q', '11', '-c'], input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return len(r.stdout) if r.returncode == 0 else None


def measure_file(full):
    """(raw, gzip, brotli, served) bytes of one file of the site: the precompressed copies' sizes
    where they are there, else compressed here; served is what a browser taking brotli gets."""
    with open(full, 'rb') as f:
        data = f.read()
    raw = len(data)
    gz = os.path.getsize(full + '.gz') if os.path.isfile(full + '.gz') else len(gzip.compress(data, 9, mtime=0))
    br = os.path.getsize(full + '.br') if os.path.isfile(full + '.br') else brotli_size(data)
    served = raw
    if full.endswith(COMPRESSIBLE):
        for _, ext in ENCODINGS:
            if os.path.isfile(full + ext):
                served = os.path.getsize(full + ext)
                break
    return raw, gz, br, served


def report(site):
    """Prints every file of the site with its raw, gzip, brotli and served size, the totals by part
    and against the target, the total on the last line; answers whether it is within the target."""
    names = [(rel, full) for rel, full in files_of(site)
             if not (rel.endswith(('.br', '.gz')) and os.path.isfile(full[:-3]))]
    with concurrent.futures.ThreadPoolExecutor(max_workers=int(os.environ.get('KELPORA_JOBS') or 4)) as pool:
        sizes = list(pool.map(lambda rf: measure_file(rf[1]), names))
    rows = [(rel,) + sz for (rel, _), sz in zip(names, sizes)]
    width = max([len(r[0]) for r in rows] + [5])
    fmt = '%-*s %12s %12s %12s %12s'
    print(fmt % (width, 'file', 'bytes', 'gzip', 'brotli', 'served'))
    for rel, raw, gz, br, served in rows:
        print(fmt % (width, rel, raw, gz, br if br is not None else '-', served))
    raw = sum(r[1] for r in rows)
    gz = sum(r[2] for r in rows)
    br = sum(r[3] for r in rows) if all(r[3] is not None for r in rows) else None
    served = sum(r[4] for r in rows)
    precompressed = sum(1 for r in rows if r[4] != r[1])
    # the game's text files (their metrics and sprites.json among them) come in the pack
    groups = (('baked/atlas/', 'atlas pages'), ('baked/fonts/', 'glyph atlases'), ('pack.', 'text files (pack)'),
              ('assets/', 'other game files'), ('kelpora.', 'game code'))
    parts = []
    for prefix, name in groups:
        part = sum(r[4] for r in rows if r[0].startswith(prefix))
        parts.append('%s %.2f MB' % (name, part / 1e6))
    rest = served - sum(r[4] for r in rows if any(r[0].startswith(p) for p, _ in groups))
    parts.append('page and icons %.2f MB' % (rest / 1e6))
    print('served by part: ' + ', '.join(parts))
    print('%d of %d files have precompressed copies beside them' % (precompressed, len(rows)))
    within = served <= TARGET_SERVED
    print('payload as served: %.2f MB of the %.1f MB target: %s' % (
        served / 1e6, TARGET_SERVED / 1e6, 'within' if within else 'OVER by %.2f MB' % ((served - TARGET_SERVED) / 1e6)))
    # the total comes last, so that a script can take it from the last line
    print(fmt % (width, 'total', raw, gz, br if br is not None else '-', served) +
          '   (%d files, %.2f MB, %.2f MB gzip, %s brotli, %.2f MB served)' % (
              len(rows), raw / 1e6, gz / 1e6, '%.2f MB' % (br / 1e6) if br is not None else '-', served / 1e6))
    return within


def local_addresses():
    """This machine's IPv4 addresses, without sending anything anywhere."""
    found = []
    try:
        r = subprocess.run(['hostname', '-I'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=5)
        found = [a for a in r.stdout.split() if '.' in a and not a.startswith('127.')]
    except (OSError, subprocess.SubprocessError):
        pass
    if not found:
        try:
            found = [a for a in socket.gethostbyname_ex(socket.gethostname())[2] if not a.startswith('127.')]
        except OSError:
            pass
    return found


def main():
    ap = argparse.ArgumentParser(description='Serves the browser game, or reports its size.')
    ap.add_argument('site')
    ap.add_argument('--port', type=int, default=8000, help='0 picks a free port')
    ap.add_argument('--host', default='127.0.0.1', help='0.0.0.0 offers the game to the local network')
    ap.add_argument('--report', action='store_true')
    ap.add_argument('--quiet', action='store_true', help='no line per request')
    ap.add_argument('--base', default='/', help='the folder of the host the site is served from, as /games/kelpora/')
    a = ap.parse_args()
    base = '/' + '/'.join(p for p in a.base.split('/') if p) + '/'
    if base != '/' and any(p in ('.', '..') or not all(c.isalnum() or c in '-_.~' for c in p) for p in base.strip('/').split('/')):
        print('serve.py: --base must be a folder path of letters, digits and -_.~, as /games/kelpora/', file=sys.stderr)
        return 2
    base = base.replace('//', '/')
    if not os.path.isfile(os.path.join(a.site, 'index.html')):
        print('serve.py: %s has no index.html (build it: ./kelpora web)' % a.site, file=sys.stderr)
        return 1
    if a.report:
        return 0 if report(a.site) else 1
    if not 0 <= a.port <= 65535:
        print('serve.py: --port must be 0 to 65535', file=sys.stderr)
        return 2
    handler = functools.partial(Handler, directory=os.path.abspath(a.site))
    try:
        server = http.server.ThreadingHTTPServer((a.host, a.port), handler)
    except OSError as e:
        print('serve.py: cannot listen on %s:%d: %s' % (a.host, a.port, e.strerror or e), file=sys.stderr)
        return 1
    server.quiet = a.quiet
    server.base = base
    server.daemon_threads = True
    port = server.server_address[1]
    shown = '127.0.0.1' if a.host in ('0.0.0.0', '') else a.host
    print('serving %s at http://%s:%d%s' % (a.site, shown, port, base), flush=True)
    if a.host in ('0.0.0.0', ''):
        for addr in local_addresses():
            print('  on the local network: http://%s:%d%s' % (addr, port, base), flush=True)
        print('  (a phone on the same network opens that address; offline play and the screen lock need HTTPS)', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
