"""tools/web/wasm_sizes.py against a small module made here: the function bodies counted after the
imported functions, the names of the name section and of a symbol map, the namespaces, and a
broken file named in one line.

  python3 tests/web/wasm_sizes_test.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, '..', '..', 'tools', 'web', 'wasm_sizes.py')
sys.path.insert(0, os.path.dirname(TOOL))
import wasm_sizes  # noqa: E402


def leb(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def name(s):
    b = s.encode()
    return leb(len(b)) + b


def section(sid, payload):
    return bytes([sid]) + leb(len(payload)) + payload


def module(bodies, names=None):
    """One imported function (index 0), then one defined function per body; a name section when
    names are given ({index: name})."""
    m = b'\0asm\1\0\0\0'
    m += section(1, leb(1) + b'\x60\x00\x00')                            # type 0: () -> ()
    m += section(2, leb(2) + name('env') + name('memory') + b'\x02\x00\x01'  # a memory, then
                 + name('env') + name('f') + b'\x00' + leb(0))           # a function
    m += section(3, leb(len(bodies)) + b'\x00' * len(bodies))
    m += section(10, leb(len(bodies)) + b''.join(leb(len(b)) + b for b in bodies))
    if names:
        sub = leb(len(names)) + b''.join(leb(i) + name(n) for i, n in sorted(names.items()))
        m += section(0, name('name') + b'\x01' + leb(len(sub)) + sub)
    return m


# a body of 200 bytes has a two-byte size in front of it
BODIES = [b'\x00\x0b', b'\x00' + b'\x01' * 198 + b'\x0b']


class Module(unittest.TestCase):
    def test_bodies_follow_the_imported_functions_and_count_their_size_field(self):
        sections, bodies, names = wasm_sizes.read_wasm(module(BODIES, {0: 'f', 1: 'kw::a()', 2: 'std::b()'}))
        self.assertEqual(bodies, {1: 3, 2: 202})
        self.assertEqual(names, {0: 'f', 1: 'kw::a()', 2: 'std::b()'})
        self.assertEqual([label for label, _ in sections],
                         ['type', 'import', 'function', 'code', 'custom "name"'])

    def test_namespaces(self):
        cases = [
            ('kw::play_cont::framework()', 'kw'),
            ('std::__2::vector<kw::bone, std::__2::allocator<kw::bone> >::push_back(kw::bone&&)', 'std'),
            ('bool nlohmann::json_abi_v3_11_2::detail::parser<a::b>::parse(bool)', 'nlohmann'),
            ('void std::__2::__sort<kw::x::y>(int*)', 'std'),
            ('dlmalloc', '(global)'),
            ('stbi__create_png_image_raw(stbi__png*, int)', '(global)'),
        ]
        for readable, want in cases:
            with self.subTest(readable):
                self.assertEqual(wasm_sizes.namespace(readable), want)

    def test_a_symbol_maps_escaped_names(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, 'kelpora.js.symbols')
            with open(path, 'w') as f:
                f.write('0:__cxa_throw\n1:kw::title::start\\28\\29\n2:std::vector<int\\2c\\20char>::clear\\28\\29\n')
            self.assertEqual(wasm_sizes.read_symbol_map(path),
                             {0: '__cxa_throw', 1: 'kw::title::start()', 2: 'std::vector<int, char>::clear()'})

    def test_the_report_names_the_largest_function(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, 'kelpora.wasm')
            with open(path, 'wb') as f:
                f.write(module(BODIES, {0: 'f', 1: 'kw::a()', 2: 'std::b()'}))
            out = subprocess.run([sys.executable, TOOL, path], capture_output=True, text=True, check=True).stdout
            self.assertIn('function bodies: 2, 205 bytes', out)
            largest = out.split('largest functions:')[1].splitlines()[1]
            self.assertIn('std::b()', largest)
            self.assertIn('202', largest)

    def test_broken_files_are_named_in_one_line(self):
        whole = module(BODIES)
        cases = [
            ('not a module', b'<!doctype html>'),
            ('cut in its code section', whole[:-5]),
            ('a number without its end', whole[:8] + b'\x01\xff\xff\xff\xff\xff\xff'),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for what, data in cases:
                with self.subTest(what):
                    path = os.path.join(tmp, 'broken.wasm')
                    with open(path, 'wb') as f:
                        f.write(data)
                    run = subprocess.run([sys.executable, TOOL, path], capture_output=True, text=True)
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(len(run.stderr.strip().splitlines()), 1, run.stderr)
                    self.assertIn('broken.wasm', run.stderr)
                    self.assertNotIn('Traceback', run.stderr)


if __name__ == '__main__':
    unittest.main()
