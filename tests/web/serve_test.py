"""tools/web/serve.py against a small site folder: the coding chosen by Accept-Encoding, the plain
file where a copy is missing, the types, the sub-path and the paths that leave the site.

  python3 tests/web/serve_test.py
"""
import gzip
import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools', 'web'))
import serve  # noqa: E402


PLAIN_JS = b'// the game code\n' + b'var wave = 1;\n' * 200
PLAIN_WASM = b'\0asm\1\0\0\0' + bytes(range(256)) * 8


class ServedSite(unittest.TestCase):
    """A site of five files: page.js and kelpora.wasm with both copies, style.css with only its
    gzip copy, files.json with none, a picture; a secret file beside the site."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='kelpora-serve-test-')
        cls.site = os.path.join(cls.tmp, 'site')
        os.makedirs(os.path.join(cls.site, 'baked'))
        with open(os.path.join(cls.tmp, 'secret.txt'), 'w') as f:
            f.write('not of the site')
        files = {
            'index.html': b'<!doctype html><title>k</title>',
            'page.js': PLAIN_JS,
            'kelpora.wasm': PLAIN_WASM,
            'style.css': b'body { margin: 0; }\n' * 50,
            'files.json': b'{"files": []}',
            'baked/page0.png': b'\x89PNG\r\n\x1a\n' + b'\0' * 64,
        }
        for name, data in files.items():
            with open(os.path.join(cls.site, name), 'wb') as f:
                f.write(data)
        # the copies are marked so that the test sees which one was sent
        for name, encs in (('page.js', ('br', 'gz')), ('kelpora.wasm', ('br', 'gz')), ('style.css', ('gz',))):
            for enc in encs:
                with open(os.path.join(cls.site, name + '.' + enc), 'wb') as f:
                    f.write(('%s copy of %s' % (enc, name)).encode())
        os.symlink(os.path.join(cls.tmp, 'secret.txt'), os.path.join(cls.site, 'link.txt'))
        cls.servers = {}
        for base in ('/', '/games/kelpora/'):
            handler = lambda *a, **k: serve.Handler(*a, directory=cls.site, **k)
            server = serve.http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
            server.quiet = True
            server.base = base
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()
            cls.servers[base] = server

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.shutdown()
            server.server_close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def get(self, path, accept=None, base='/', method='GET'):
        conn = http.client.HTTPConnection('127.0.0.1', self.servers[base].server_address[1], timeout=10)
        headers = {} if accept is None else {'Accept-Encoding': accept}
        conn.putrequest(method, path, skip_accept_encoding=True)
        for k, v in headers.items():
            conn.putheader(k, v)
        conn.endheaders()
        res = conn.getresponse()
        body = res.read()
        conn.close()
        return res, body

    def test_the_coding_follows_accept_encoding(self):
        cases = [
            # (path, Accept-Encoding, Content-Encoding sent, body)
            ('/page.js', 'gzip, deflate, br', 'br', b'br copy of page.js'),
            ('/page.js', 'br;q=1.0, gzip;q=0.8', 'br', b'br copy of page.js'),
            ('/page.js', 'gzip, deflate', 'gzip', b'gz copy of page.js'),
            ('/page.js', 'br;q=0, gzip', 'gzip', b'gz copy of page.js'),
            ('/page.js', '*', 'br', b'br copy of page.js'),
            ('/page.js', 'identity', None, PLAIN_JS),
            ('/page.js', None, None, PLAIN_JS),
            ('/page.js', 'br;q=0, gzip;q=0', None, PLAIN_JS),
            ('/page.js', 'BR', 'br', b'br copy of page.js'),
            ('/kelpora.wasm', 'gzip, br', 'br', b'br copy of kelpora.wasm'),
            ('/kelpora.wasm', 'gzip', 'gzip', b'gz copy of kelpora.wasm'),
            # no brotli copy beside it: the gzip one, else the file itself
            ('/style.css', 'br', None, b'body { margin: 0; }\n' * 50),
            ('/style.css', 'gzip, br', 'gzip', b'gz copy of style.css'),
            # no copy at all: the file itself (a folder copied without them still works)
            ('/files.json', 'gzip, br', None, b'{"files": []}'),
            # a picture is never sent in a coding
            ('/baked/page0.png', 'gzip, br', None, b'\x89PNG\r\n\x1a\n' + b'\0' * 64),
        ]
        for path, accept, encoding, body in cases:
            with self.subTest(path=path, accept=accept):
                res, got = self.get(path, accept)
                self.assertEqual(res.status, 200)
                self.assertEqual(res.getheader('Content-Encoding'), encoding)
                self.assertEqual(got, body)
                self.assertEqual(int(res.getheader('Content-Length')), len(body))

    def test_types_and_vary(self):
        cases = [
            ('/page.js', 'text/javascript', 'Accept-Encoding'),
            ('/kelpora.wasm', 'application/wasm', 'Accept-Encoding'),
            ('/style.css', 'text/css', 'Accept-Encoding'),
            ('/files.json', 'application/json', 'Accept-Encoding'),
            ('/', 'text/html', 'Accept-Encoding'),
            ('/baked/page0.png', 'image/png', None),
        ]
        for path, ctype, vary in cases:
            for accept in ('gzip, br', None):
                with self.subTest(path=path, accept=accept):
                    res, _ = self.get(path, accept)
                    self.assertEqual(res.status, 200)
                    # the type is the file's, whatever copy is sent
                    self.assertEqual(res.getheader('Content-Type'), ctype)
                    self.assertEqual(res.getheader('Vary'), vary)

    def test_head_sends_the_headers_only(self):
        res, body = self.get('/page.js', 'br', method='HEAD')
        self.assertEqual(res.status, 200)
        self.assertEqual(res.getheader('Content-Encoding'), 'br')
        self.assertEqual(int(res.getheader('Content-Length')), len(b'br copy of page.js'))
        self.assertEqual(body, b'')

    def test_paths_that_leave_the_site_are_refused(self):
        cases = [
            '/../secret.txt',
            '/baked/../../secret.txt',
            '/%2e%2e/secret.txt',
            '/%2E%2E%2Fsecret.txt',
            '/baked/%2e%2e%2f%2e%2e%2fsecret.txt',
            '/..%5csecret.txt',
            '/page.js%00.png',
            '/link.txt',  # a link inside the site pointing out of it
            '/%ff%fe',
        ]
        for path in cases:
            with self.subTest(path=path):
                res, body = self.get(path, 'gzip')
                self.assertIn(res.status, (400, 404))
                self.assertNotIn(b'not of the site', body)

    def test_missing_files_and_folders(self):
        res, _ = self.get('/nothing.js', 'br')
        self.assertEqual(res.status, 404)
        # a folder without index.html is not listed
        res, body = self.get('/baked/', 'br')
        self.assertEqual(res.status, 404)
        self.assertNotIn(b'page0.png', body)
        res, _ = self.get('/baked', 'br')
        self.assertEqual(res.status, 301)
        self.assertEqual(res.getheader('Location'), '/baked/')

    def test_a_site_in_a_folder_of_the_host(self):
        base = '/games/kelpora/'
        cases = [
            # (path, status, Content-Encoding)
            ('/games/kelpora/', 200, None),
            ('/games/kelpora/page.js', 200, 'br'),
            ('/games/kelpora/baked/page0.png', 200, None),
            ('/games/kelpora', 301, None),
            ('/page.js', 404, None),
            ('/games/page.js', 404, None),
            ('/games/kelporax/page.js', 404, None),
            ('/games/kelpora/../kelpora/page.js', 400, None),
        ]
        for path, status, encoding in cases:
            with self.subTest(path=path):
                res, _ = self.get(path, 'br', base=base)
                self.assertEqual(res.status, status)
                self.assertEqual(res.getheader('Content-Encoding'), encoding)

    def test_unchanged_files_answer_not_modified(self):
        res, _ = self.get('/page.js', 'br')
        since = res.getheader('Last-Modified')
        conn = http.client.HTTPConnection('127.0.0.1', self.servers['/'].server_address[1], timeout=10)
        conn.request('GET', '/page.js', headers={'Accept-Encoding': 'br', 'If-Modified-Since': since})
        again = conn.getresponse()
        again.read()
        conn.close()
        self.assertEqual(again.status, 304)


class Report(unittest.TestCase):
    """--report: each file once with its copies' sizes, the total as served on the last line."""

    def test_report_counts_each_file_once_with_what_is_served(self):
        tmp = tempfile.mkdtemp(prefix='kelpora-serve-report-')
        try:
            data = b'var wave = 1;\n' * 500
            for name, body in (('index.html', b'<!doctype html>'), ('page.js', data)):
                with open(os.path.join(tmp, name), 'wb') as f:
                    f.write(body)
            small = gzip.compress(data, 9)
            with open(os.path.join(tmp, 'page.js.gz'), 'wb') as f:
                f.write(small)
            r = subprocess.run([sys.executable, os.path.join(HERE, '..', '..', 'tools', 'web', 'serve.py'), tmp, '--report'],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr)
            lines = r.stdout.strip().splitlines()
            names = [l.split()[0] for l in lines[1:] if l.split()[0] in ('index.html', 'page.js', 'page.js.gz')]
            self.assertEqual(names, ['index.html', 'page.js'])
            total = lines[-1].split()
            self.assertEqual(total[0], 'total')
            self.assertEqual(int(total[1]), len(data) + len(b'<!doctype html>'))
            # served: the gzip copy of page.js, index.html as it is
            self.assertEqual(int(total[4]), len(small) + len(b'<!doctype html>'))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    unittest.main()
