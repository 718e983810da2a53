#!/usr/bin/env python3
"""Serves the browser game's site folder, or reports its size.

  serve.py SITE [--port 8000] [--host 127.0.0.1]   serve it (0.0.0.0 or an address of this
                                                  machine offers it to a phone on the same network)
  serve.py SITE --report                          every file with its raw and gzip size, the totals
                                                  against the 4 MB gzip download budget (exit 1 over it)

The first line on standard output is the address the site is served at ("serving ... at URL").
"""
import argparse
import functools
import gzip
import http.server
import os
import socket
import subprocess
import sys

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


def files_of(site):
    out = []
    for dirpath, dirnames, filenames in os.walk(site):
        dirnames.sort()
        for name in sorted(filenames):
            full = os.path.join(dirpath, name)
            out.append((os.path.relpath(full, site).replace(os.sep, '/'), full))
    return out


# What a first visit downloads (every file of the site: the page fetches the game's files and the
# service worker caches the rest), gzip-compressed as a server sends it.
BUDGET_GZIP = 4_000_000


def report(site):
    """Prints every file with its raw and gzip size and the totals against the budget; answers
    whether the site is within it."""
    rows = []
    for rel, full in files_of(site):
        with open(full, 'rb') as f:
            data = f.read()
        rows.append((rel, len(data), len(gzip.compress(data, 9, mtime=0))))
    width = max([len(r[0]) for r in rows] + [5])
    print('%-*s %12s %12s' % (width, 'file', 'bytes', 'gzip'))
    for rel, raw, gz in rows:
        print('%-*s %12d %12d' % (width, rel, raw, gz))
    raw = sum(r[1] for r in rows)
    gz = sum(r[2] for r in rows)
    groups = (('baked/atlas/', 'atlas pages'), ('baked/fonts/', 'glyph atlases'), ('assets/', 'game files'),
              ('kelpora.', 'game code'))
    parts = []
    for prefix, name in groups:
        part = sum(r[2] for r in rows if r[0].startswith(prefix))
        parts.append('%s %.2f MB' % (name, part / 1e6))
    rest = gz - sum(r[2] for r in rows if any(r[0].startswith(p) for p, _ in groups))
    parts.append('page and icons %.2f MB' % (rest / 1e6))
    print('gzip by part: ' + ', '.join(parts))
    within = gz <= BUDGET_GZIP
    print('download budget: %.2f MB gzip of %.1f MB: %s' % (gz / 1e6, BUDGET_GZIP / 1e6,
                                                          'within' if within else 'OVER by %.2f MB' % ((gz - BUDGET_GZIP) / 1e6)))
    # the total comes last, so that a script can take it from the last line
    print('%-*s %12d %12d   (%d files, %.1f MB, %.2f MB gzip)' % (width, 'total', raw, gz, len(rows), raw / 1e6, gz / 1e6))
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
    a = ap.parse_args()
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
    server.daemon_threads = True
    port = server.server_address[1]
    shown = '127.0.0.1' if a.host in ('0.0.0.0', '') else a.host
    print('serving %s at http://%s:%d/' % (a.site, shown, port), flush=True)
    if a.host in ('0.0.0.0', ''):
        for addr in local_addresses():
            print('  on the local network: http://%s:%d/' % (addr, port), flush=True)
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
