#!/usr/bin/env python3
"""Where the bytes of the browser's game code are: kelpora.wasm's function bodies summed by the
source file that defines them, by namespace, and the largest functions.

    python3 tools/web/wasm_sizes.py build-emscripten/kelpora.wasm [--objects build-emscripten] [--top 40]

The function names come from the .wasm's own name section (a link with --profiling-funcs) or from
the symbol map beside it (a link with --emit-symbol-map: kelpora.js.symbols, or --symbols FILE).
With --objects, every object file under that folder is read with llvm-nm: a function defined
strongly by one object counts for its source file; a template or inline function (weak, any
object may have given the copy that was kept) and the C and C++ libraries' own count by namespace.
"""
import argparse
import collections
import os
import re
import subprocess
import sys


class WasmError(Exception):
    pass


def leb(buf, pos):
    """An unsigned LEB128 number at pos: (value, the position after it)."""
    value = shift = 0
    while True:
        if pos >= len(buf):
            raise WasmError("a number runs past the end of the file")
        b = buf[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        if b < 0x80:
            return value, pos
        shift += 7
        if shift > 35:
            raise WasmError("a number longer than 5 bytes")


def name(buf, pos):
    n, pos = leb(buf, pos)
    if pos + n > len(buf):
        raise WasmError("a name runs past the end of the file")
    return buf[pos:pos + n].decode("utf-8", "replace"), pos + n


def read_wasm(data):
    """The module's sections' sizes, its function bodies' sizes by function index and the names of
    its name section: (sections [(label, bytes)], bodies {index: bytes}, names {index: name})."""
    if data[:4] != b"\0asm" or data[4:8] != b"\1\0\0\0":
        raise WasmError("not a WebAssembly module (version 1)")
    pos = 8
    sections, bodies, names = [], {}, {}
    imported_funcs = 0
    labels = {1: "type", 2: "import", 3: "function", 4: "table", 5: "memory", 6: "global", 7: "export",
              8: "start", 9: "element", 10: "code", 11: "data", 12: "data count", 13: "tag"}
    while pos < len(data):
        sid = data[pos]
        size, start = leb(data, pos + 1)
        end = start + size
        if end > len(data):
            raise WasmError(f"section {sid} runs past the end of the file")
        label = labels.get(sid, f"section {sid}")
        if sid == 0:
            custom, p = name(data, start)
            label = f"custom \"{custom}\""
            if custom == "name":
                p2 = p
                while p2 < end:
                    sub = data[p2]
                    sub_size, q = leb(data, p2 + 1)
                    if sub == 1:
                        count, r = leb(data, q)
                        for _ in range(count):
                            idx, r = leb(data, r)
                            names[idx], r = name(data, r)
                    p2 = q + sub_size
        elif sid == 2:
            count, p = leb(data, start)
            for _ in range(count):
                _, p = name(data, p)
                _, p = name(data, p)
                kind = data[p]
                p += 1
                if kind == 0:
                    _, p = leb(data, p)
                    imported_funcs += 1
                elif kind == 1:
                    p += 1
                    flags, p = leb(data, p)
                    _, p = leb(data, p)
                    if flags & 1:
                        _, p = leb(data, p)
                elif kind == 2:
                    flags, p = leb(data, p)
                    _, p = leb(data, p)
                    if flags & 1:
                        _, p = leb(data, p)
                elif kind == 3:
                    p += 2
                elif kind == 4:
                    p += 1
                    _, p = leb(data, p)
                else:
                    raise WasmError(f"an import of unknown kind {kind}")
        elif sid == 10:
            count, p = leb(data, start)
            for i in range(count):
                body, q = leb(data, p)
                bodies[imported_funcs + i] = q + body - p
                p = q + body
        sections.append((label, end - pos))
        pos = end
    return sections, bodies, names


def read_symbol_map(path):
    names = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            idx, sep, sym = line.rstrip("\n").partition(":")
            if sep and idx.isdigit():
                # the map writes a name's spaces, brackets and commas as \xx (hexadecimal)
                names[int(idx)] = re.sub(r"\\([0-9a-fA-F]{2})", lambda m: chr(int(m.group(1), 16)), sym)
    return names


def demangle(symbols):
    """Demangled names of C++ symbols, in one call of c++filt (the others are returned as they are)."""
    symbols = list(symbols)
    try:
        out = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True, check=True).stdout
        lines = out.split("\n")
        if len(lines) >= len(symbols):
            return dict(zip(symbols, lines))
    except (OSError, subprocess.CalledProcessError):
        pass
    return {s: s for s in symbols}


def object_definitions(folder):
    """{demangled name: (source, strong)} for every function defined by an object file under folder."""
    found = []
    objects = []
    for root, _, files in os.walk(folder):
        objects += [os.path.join(root, f) for f in files if f.endswith(".o")]
    for obj in sorted(objects):
        try:
            out = subprocess.run(["llvm-nm", "--defined-only", obj], capture_output=True, text=True, check=True).stdout
        except (OSError, subprocess.CalledProcessError) as e:
            print(f"wasm_sizes.py: {obj}: llvm-nm failed ({e})", file=sys.stderr)
            continue
        source = obj.split("/CMakeFiles/", 1)[-1].split(".dir/", 1)[-1]
        source = source[:-2] if source.endswith(".o") else source
        for line in out.splitlines():
            parts = line.split()
            if len(parts) < 2:
                continue
            kind, sym = parts[-2], parts[-1]
            if kind in ("T", "t", "W", "w"):
                found.append((sym, source, kind in ("T", "t")))
    readable = demangle(sym for sym, _, _ in found)
    defs = {}
    for sym, source, strong in found:
        nice = readable.get(sym, sym)
        if strong or nice not in defs:
            defs[nice] = (source, strong)
    return defs


def namespace(readable):
    """The first name of a demangled function's qualified name: std, nlohmann, rapidxml, the game's..."""
    head = readable.split("(", 1)[0]
    depth, cut = 0, len(head)
    for i, ch in enumerate(head):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == ":" and depth == 0 and head[i:i + 2] == "::":
            cut = i
            break
    first = head[:cut].split(" ")[-1]
    if cut == len(head):
        return "(global)"
    if first.startswith("std") or first == "__cxxabiv1":
        return "std"
    return first


def report(wasm_path, symbols_path, objects, top):
    with open(wasm_path, "rb") as f:
        data = f.read()
    sections, bodies, names = read_wasm(data)
    if not names and symbols_path and os.path.exists(symbols_path):
        names = read_symbol_map(symbols_path)
    print(f"{wasm_path}: {len(data):,} bytes")
    for label, size in sections:
        print(f"  {label:<24} {size:>10,}")
    code = sum(bodies.values())
    print(f"function bodies: {len(bodies):,}, {code:,} bytes")
    if not names:
        print("no function names: link with --profiling-funcs or --emit-symbol-map for the rest")
        return
    # a symbol map's names are demangled already; a name section's are not
    readable = demangle(names[i] for i in bodies if i in names)
    defs = object_definitions(objects) if objects else {}
    by_source, by_space = collections.Counter(), collections.Counter()
    rows = []
    for i, size in bodies.items():
        sym = names.get(i, f"(function {i})")
        nice = readable.get(sym, sym)
        where = defs.get(nice)
        if where and where[1]:
            by_source[where[0]] += size
        elif where:
            by_source["(templates and inline functions)"] += size
        else:
            by_source["(C and C++ libraries, runtime)"] += size
        by_space[namespace(nice)] += size
        rows.append((size, nice, where[0] if where else "-"))
    if defs:
        print("\nby source file (strong definitions):")
        for src, size in by_source.most_common():
            print(f"  {size:>9,} {100 * size / code:5.1f} %  {src}")
    print("\nby namespace:")
    for space, size in by_space.most_common(30):
        print(f"  {size:>9,} {100 * size / code:5.1f} %  {space}")
    print(f"\nthe {top} largest functions:")
    for size, nice, src in sorted(rows, reverse=True)[:top]:
        print(f"  {size:>9,}  {nice[:150]}  [{src}]")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("wasm")
    ap.add_argument("--symbols", help="the symbol map (default: kelpora.js.symbols beside the .wasm)")
    ap.add_argument("--objects", help="a folder whose object files say which source defines what")
    ap.add_argument("--top", type=int, default=40)
    args = ap.parse_args()
    symbols = args.symbols or os.path.join(os.path.dirname(args.wasm) or ".", "kelpora.js.symbols")
    try:
        report(args.wasm, symbols, args.objects, args.top)
    except (OSError, WasmError) as e:
        print(f"wasm_sizes.py: {args.wasm}: {e}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
