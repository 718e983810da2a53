// The browser frontend's side of the module (put in front of kelpora.js): fetches the game code
// and its files in groups, mounts the persistent folder from IndexedDB, runs the sound output and
// offers the page its few calls. The page (web/page.js) sets Module up before this runs.
//
// The files come in groups (the name of an atlas page carries its group: page3-title.png):
// - "title": the game code, every text file (scenes, templates, skeletons, sound scores, the
//   glyph metrics), the title's atlas pages and the glyph pages of the player's script and
//   latin's; main() runs once these are in;
// - then, while the title runs: "play" (the pages every stage draws) with the shown stage's own
//   ("kanagawa" stands for both), then "howto", then the other stages;
// - "font:<script>": another script's glyph pages, only when the game asks for them (the player
//   or the device changed language).
// The game hears of them through kw_js_group_* (web_library.js) and file_groups (src/platform).
//
// Module['kwProgress'](done, total)   bytes arrived of the title's group
// Module['kwFail'](line, key)         start-up failed: the file and the problem; key for the words
// Module['kwSlow'](on)                no byte has arrived for STALL_MS while files are coming
// Module['kwStarted'](w, h)           the game runs
//
// The link minifies this file with the rest of kelpora.js (Closure Compiler, which renames
// properties): every name another script reads or writes (the page, the worklet, the test, the
// JSON kept in localStorage, the listing) is written quoted, which it leaves as it is.
(function () {
  'use strict';
  var build = Module['kwBuild'] || '';
  var query = build ? '?v=' + encodeURIComponent(build) : '';
  // The address of a file of the site: the listing's url, or index.html's table (a published folder
  // names its files by their contents), else the path with the build's query.
  function addressOf(path, entry) {
    if (entry && entry['url']) return entry['url'];
    var urls = Module['kwUrls'] || {};
    return urls[path] || path + query;
  }
  var failed = false;
  var STALL_MS = 15000;    // a download this long without a byte: the network is slow
  var RETRY_MS = 30000;    // ... and this long: that file is asked for again
  var PARALLEL = 6;

  function fail(line, key) {
    if (failed) return;
    failed = true;
    if (Module['kwFail']) Module['kwFail'](line, key || 'failed');
    else console.error(line);
  }
  Module['kwFailed'] = function () { return failed; };
  function named(e) { return e && e.kwKey ? e : problem(String(e && e.message || e), 'failed'); }
  function problem(line, key) {
    var e = new Error(line);
    e.kwKey = key;
    return e;
  }

  // ---- the stall watch: any byte arriving counts as life ----
  var lastByte = Date.now(), inFlight = 0, slow = false;
  function alive() {
    lastByte = Date.now();
    if (slow) {
      slow = false;
      if (Module['kwSlow']) Module['kwSlow'](false);
    }
  }
  setInterval(function () {
    if (failed || inFlight === 0) return;
    if (!slow && Date.now() - lastByte >= STALL_MS) {
      slow = true;
      if (Module['kwSlow']) Module['kwSlow'](true);
    }
  }, 1000);
  Module['kwStalled'] = function () { return slow; };
  // downloads of the game's files on their way (the page asks a new build to take over only
  // when there are none: web/page.js)
  Module['kwFetching'] = function () { return inFlight; };

  // What a file's first bytes must be, by its name's ending; null: anything.
  function looksWrong(name, bytes) {
    function starts(sig) {
      if (bytes.length < sig.length) return false;
      for (var i = 0; i < sig.length; ++i) if (bytes[i] !== sig[i]) return false;
      return true;
    }
    var html = bytes.length > 0 && /^\s*</.test(String.fromCharCode.apply(null, bytes.subarray(0, 16)));
    if (/\.png$/.test(name) && !starts([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))
      return html ? 'not a PNG (the server sent a web page in its place)' : 'not a PNG';
    // RIFF, four bytes of length, WEBP
    if (/\.webp$/.test(name) && !(starts([0x52, 0x49, 0x46, 0x46]) && bytes.length >= 12 &&
                                  String.fromCharCode.apply(null, bytes.subarray(8, 12)) === 'WEBP'))
      return html ? 'not a WebP picture (the server sent a web page in its place)' : 'not a WebP picture';
    if (/\.wasm$/.test(name) && !starts([0x00, 0x61, 0x73, 0x6d]))
      return html ? 'not WebAssembly (the server sent a web page in its place)' : 'not WebAssembly';
    if (/\.json$/.test(name) && html) return 'not JSON (the server sent a web page in its place)';
    return null;
  }

  // The whole body of url, checked against the size files.json gives; every chunk counts
  // (onBytes(n)). A network error, or a stream with no byte for RETRY_MS, asks again: a phone's
  // network comes back. A missing or damaged file is an error naming it.
  function fetchBytes(url, name, size, onBytes) {
    var tries = 0;
    function once() {
      // the first try takes the download index.html started, where it started one
      var early = tries === 0 && Module['kwTakeEarly'] ? Module['kwTakeEarly'](name) : null;
      if (early && early['url'] !== url) {
        if (early['ctl']) early['ctl'].abort();
        early = null;
      }
      var ctl = early ? early['ctl'] : typeof AbortController === 'function' ? new AbortController() : null;
      var got = 0, watch = null, stalled = false;
      inFlight++;
      function settle() {
        inFlight--;
        if (watch) clearInterval(watch);
      }
      if (ctl) {
        var last = Date.now(), seen = 0;
        watch = setInterval(function () {
          if (got !== seen) {
            seen = got;
            last = Date.now();
          } else if (Date.now() - last >= RETRY_MS) {
            stalled = true;
            ctl.abort();
          }
        }, 1000);
      }
      var asked = early ? early['res'] : fetch(url, { 'cache': 'no-cache', 'signal': ctl ? ctl.signal : undefined });
      return asked.then(function (res) {
        if (!res.ok) {
          throw problem(name + ': the server answered ' + res.status + (res.statusText ? ' ' + res.statusText : ''),
                        res.status === 404 || res.status === 410 ? 'file-missing' : 'file-damaged');
        }
        alive();
        var parts = [], length = 0;
        function take(chunk) {
          parts.push(chunk);
          length += chunk.length;
          got = length;
          alive();
          if (onBytes) onBytes(chunk.length);
        }
        function whole() {
          var out = new Uint8Array(length), at = 0;
          for (var i = 0; i < parts.length; ++i) {
            out.set(parts[i], at);
            at += parts[i].length;
          }
          return out;
        }
        if (!res.body || !res.body.getReader) {
          return res.arrayBuffer().then(function (buf) {
            take(new Uint8Array(buf));
            return whole();
          });
        }
        var reader = res.body.getReader();
        function pump() {
          return reader.read().then(function (r) {
            if (r.done) return whole();
            take(r.value);
            return pump();
          });
        }
        return pump();
      }).then(function (bytes) {
        settle();
        var wrong = looksWrong(name, bytes);
        if (wrong) throw problem(name + ': damaged: ' + wrong, 'file-damaged');
        // the text files are checked by the game's own readers, which name the place
        if (size > 0 && bytes.length !== size && /\.(png|webp|wasm)$/.test(name))
          throw problem(name + ': damaged: ' + bytes.length + ' bytes of ' + size, 'file-damaged');
        return bytes;
      }, function (e) {
        settle();
        if (onBytes && got) onBytes(-got);  // the bytes of a try that broke off do not count
        if (e && e.kwKey) throw e;
        // the network or the server is not answering: ask again, less often the longer it lasts
        tries++;
        if (!stalled) console.warn('kelpora: ' + name + ': cannot be fetched, trying again (' + (e && e.message || e) + ')');
        return new Promise(function (resolve) {
          setTimeout(resolve, Math.min(1000 * tries, 5000));
        }).then(once);
      });
    }
    return once();
  }

  // ---- the groups ----
  var FONT_PAGE = /^baked\/fonts\/(.+)_\d+\.(png|webp)$/;
  var ATLAS_PAGE = /^baked\/atlas\/page\d+(?:-([a-z0-9_]+))?\.(png|webp)$/;
  // The script of the device's language, as the text system chooses it (font_group_for).
  function scriptOf(code) {
    var c = String(code || '').toLowerCase();
    if (c.indexOf('ja') === 0) return 'ja';
    if (c.indexOf('ko') === 0) return 'ko';
    if (c.indexOf('zh') === 0) return /hant|-tw|-hk|-mo/.test(c) ? 'zh-Hant' : 'zh-Hans';
    return 'latin';
  }
  var params = new URLSearchParams(location.search);
  // the player's language as the page found it (the preference, else the device's)
  var language = Module['kwLanguage'] || params.get('lang') || (Module['arguments'] && Module['arguments'][1]) || 'en';
  var addressStage = params.get('stage');
  var wasmDecode = params.has('wasm-decode');  // the measuring script's comparison: every page by the game

  var entries = [], groups = {}, order = [], queue = [], fsReady = false, stored = [], bitmaps = {};
  // The decoded picture of an atlas page of the memory file system, once (the game uploads it).
  Module['kwTakeBitmap'] = function (path) {
    var b = bitmaps[path] || null;
    delete bitmaps[path];
    return b;
  };
  // A group's files (indexes into entries), its bytes and whether all are in.
  function group(name) {
    if (!groups[name]) {
      groups[name] = { name: name, files: [], total: 0, done: 0, in: false, asked: false, waiters: [] };
      order.push(name);
    }
    return groups[name];
  }
  function add(name, i) {
    var g = group(name);
    if (g.files.indexOf(i) < 0) {
      g.files.push(i);
      g.total += entries[i].size;
    }
  }
  function recount(g) {
    var done = 0, all = true;
    g.files.forEach(function (i) {
      done += entries[i].got;
      if (!entries[i].in) all = false;
    });
    g.done = done;
    if (all && !g.in) {
      g.in = true;
      g.waiters.splice(0).forEach(function (w) { w(); });
    }
  }
  // Every file of the group, soon: its files go to the front of the queue (in the group's order).
  function ask(name) {
    var g = groups[name];
    if (!g) return Promise.resolve();
    var p = g.in ? Promise.resolve() : new Promise(function (resolve) { g.waiters.push(resolve); });
    g.asked = true;
    var mine = g.files.filter(function (i) { return entries[i].state === 'waiting'; });
    queue = mine.concat(queue.filter(function (i) { return mine.indexOf(i) < 0; }));
    pump();
    return p;
  }
  // The game's wish (a stage card shown or tapped, a language chosen).
  Module['kwWant'] = function (name) {
    if (groups[name]) ask(name);
  };
  // What the game hears of: every group but another script's glyphs not asked for (they are not
  // coming).
  Module['kwGroups'] = function () {
    return order.filter(function (n) { return n.indexOf('font:') !== 0 || groups[n].asked; }).map(function (n) {
      var g = groups[n];
      return { 'name': n, 'done': g.done, 'total': g.total, 'in': g.in };
    });
  };

  function store(e) {
    if (!fsReady) {
      stored.push(e);
      return;
    }
    var slash = e.path.lastIndexOf('/');
    if (slash > 0) FS.mkdirTree('/' + e.path.substring(0, slash));
    FS.writeFile('/' + e.path, e.bytes);
    e.bytes = null;
  }
  var running = 0, titleGroup = null;
  function pump() {
    while (running < PARALLEL && queue.length && !failed) {
      var i = queue.shift(), e = entries[i];
      if (e.state !== 'waiting') continue;
      e.state = 'coming';
      running++;
      fetchBytes(e.url, e.path, e.size, (function (e) {
        return function (n) {
          e.got += n;
          for (var k = 0; k < e.groups.length; ++k) groups[e.groups[k]].done += n;
          if (titleGroup && e.groups.indexOf('title') >= 0) progress(0);
        };
      })(e)).then((function (e) {
        return function (bytes) {
          running--;
          if (e.pack) {
            unpack(e, bytes);
            pump();
            return;
          }
          e.state = 'done';
          e.got = e.size || bytes.length;
          e.bytes = bytes;
          // An atlas page is decoded by the browser, off the page's thread. A WebP page (the
          // browser's bake) holds straight colours, which the decoder multiplies by their alpha
          // as the renderer blends them; a PNG page holds them premultiplied already, and the
          // title's own PNG pages are decoded by the game (no round trip before the start).
          // A WebP glyph page holds its distance field in the alpha, taken as it is.
          var page = ATLAS_PAGE.exec(e.path), webp = page && page[2] === 'webp';
          var glyphs = FONT_PAGE.exec(e.path), glyphWebp = glyphs && glyphs[2] === 'webp';
          var decode = window.createImageBitmap && (glyphWebp ||
                       (page && (webp || (!wasmDecode && e.groups.indexOf('title') < 0))));
          // in the file system once decoded: the game takes a page whose file is there
          function done() {
            store(e);
            e.in = true;
            e.groups.forEach(function (n) { recount(groups[n]); });
          }
          if (decode) {
            createImageBitmap(new Blob([bytes], { 'type': webp || glyphWebp ? 'image/webp' : 'image/png' }),
                              { 'premultiplyAlpha': webp ? 'premultiply' : 'none', 'colorSpaceConversion': 'none' }).then(function (b) {
              bitmaps['/' + e.path] = b;
              done();
            }, done);  // the game decodes it then, and names it if it is damaged
          } else {
            done();
          }
          pump();
        };
      })(e), (function (e) {
        return function (err) {
          running--;
          fail(named(err).message, named(err).kwKey);
        };
      })(e));
    }
  }

  // The pack of the text files arrived: each file it holds goes into the memory file system. It is
  // their only copy in the site, so a pack that does not read, or that lacks a file the listing
  // says it holds, stops the start naming the pack or that file.
  function unpack(e, bytes) {
    var held = null;
    try {
      var p = JSON.parse(new TextDecoder().decode(bytes));
      if (p && p['kw'] === 1 && p['files'] && typeof p['files'] === 'object') held = p['files'];
    } catch (err) {
      return fail(e.path + ': damaged: ' + err.message, 'file-damaged');
    }
    if (!held) return fail(e.path + ': damaged: not a pack of files', 'file-damaged');
    var encoder = new TextEncoder();
    for (var k = 0; k < e.packed.length; ++k) {
      var f = entries[e.packed[k]], text = held[f.path];
      if (typeof text !== 'string') return fail(f.path + ': missing from ' + e.path, 'file-missing');
      f.bytes = encoder.encode(text);
      f.got = f.size;
      f.state = 'done';
      f.in = true;
      store(f);
    }
    e.state = 'done';
    e.got = e.size;
    e.in = true;
    e.groups.forEach(function (n) { recount(groups[n]); });
  }

  // ---- the title's progress: the code and the title's group ----
  var wasm = { got: 0, size: 0 };
  function progress(n) {
    wasm.got += n;
    if (!Module['kwProgress'] || !titleGroup) return;
    Module['kwProgress'](wasm.got + titleGroup.done, wasm.size + titleGroup.total);
  }

  // files.json lists every file of the game's memory file system with its size (and, from a
  // hashed build, the address to fetch it at).
  // index.html carries it; a page without it asks for it.
  var listing = Module['kwListing'] && Module['kwListing']['files'] ? Promise.resolve(Module['kwListing']) :
    fetchBytes(addressOf('files.json'), 'files.json', 0, null).then(function (bytes) {
      try {
        return JSON.parse(new TextDecoder().decode(bytes));
      } catch (e) {
        throw problem('files.json: damaged: not JSON (' + e.message + ')', 'file-damaged');
      }
    });

  // Resolves when the title's group is in (written to the memory file system at preRun).
  var titleIn = listing.then(function (list) {
    var script = scriptOf(language);
    (list['files'] || []).forEach(function (f, i) {
      entries.push({ path: f['path'], url: addressOf(f['path'], f), size: f['size'] || 0, got: 0,
                     state: 'waiting', in: false, bytes: null, groups: [] });
    });
    // the text files come in one pack (a file of its own in the title's group) where there is one
    var pack = list['pack'] && list['pack']['url'] ? { path: 'pack.json', url: list['pack']['url'],
      size: list['pack']['size'] || 0, got: 0, state: 'waiting', in: false, bytes: null, groups: [], pack: true,
      packed: [] } : null;
    var stages = [];
    entries.forEach(function (e, i) {
      if (pack && (list['files'][i] || {})['packed']) {
        e.state = 'packed';
        pack.packed.push(i);
        return;
      }
      var font = FONT_PAGE.exec(e.path), page = ATLAS_PAGE.exec(e.path), name = 'title';
      if (font) name = font[1] === 'latin' || font[1] === script ? 'title' : 'font:' + font[1];
      else if (page && page[1]) name = page[1];
      if (name !== 'title' && name !== 'play' && name !== 'howto' && name.indexOf('font:') !== 0 &&
          stages.indexOf(name) < 0) stages.push(name);
      e.groups.push(name);
      add(name, i);
    });
    // a stage's name stands for its own pages and those every stage draws
    stages.forEach(function (s) {
      if (groups['play']) groups['play'].files.forEach(function (i) { add(s, i); entries[i].groups.push(s); });
    });
    entries.forEach(function (e) { e.groups = e.groups.filter(function (n, k) { return e.groups.indexOf(n) === k; }); });
    if (pack && pack.packed.length) {
      // first in the title's group: the game reads every text file at its start
      pack.groups = ['title'];
      add('title', entries.push(pack) - 1);
      groups['title'].files.unshift(groups['title'].files.pop());
    }
    titleGroup = group('title');
    wasm.size = list['wasm_size'] || 0;
    progress(0);
    // the address's stage starts at once: its files come with the title's
    var first = [ask('title')];
    if (addressStage && groups[addressStage]) first.push(ask(addressStage));
    // then, in the background once the code is in too (a phone's bandwidth goes to what the
    // title needs first): the shown stage (the game says which), howto, the other stages
    Promise.all(first.concat([codeIn])).then(function () {
      ['howto'].concat(stages).forEach(function (n) {
        if (groups[n] && !groups[n].asked) {
          groups[n].asked = true;
          queue = queue.concat(groups[n].files.filter(function (i) { return queue.indexOf(i) < 0; }));
        }
      });
      pump();
    });
    return Promise.all(first);
  });
  titleIn.catch(function (e) { fail(named(e).message, named(e).kwKey); });

  // The game code, fetched by us so that its bytes count in the progress bar too; a damaged one
  // names itself.
  var codeArrived = null;
  var codeIn = new Promise(function (resolve) { codeArrived = resolve; });
  Module['instantiateWasm'] = function (imports, receive) {
    // at once, beside files.json: its size (for the check) comes with the listing
    fetchBytes(addressOf('kelpora.wasm'), 'kelpora.wasm', 0, progress).then(function (bytes) {
      return listing.then(function (list) {
        var size = list['wasm_size'] || 0;
        if (size > 0 && bytes.length !== size)
          throw problem('kelpora.wasm: damaged: ' + bytes.length + ' bytes of ' + size, 'file-damaged');
        return bytes;
      });
    }).then(function (bytes) {
      codeArrived();
      return WebAssembly.instantiate(bytes, imports).catch(function (e) {
        throw problem('kelpora.wasm: damaged: ' + (e && e.message || e), 'file-damaged');
      });
    }).then(function (r) {
      receive(r['instance'], r['module']);
    }, function (e) {
      fail(named(e).message, named(e).kwKey);
    });
    return {};
  };

  // ---- the memory file system and the persistent folder ----
  // /data is IndexedDB's (IDBFS): read back before the game starts and copied there after every
  // write. That copy is asynchronous, and a page that goes first (a reload, a closed tab, a
  // pull-to-refresh, a killed browser) loses it. So each small file the game writes is also
  // copied, before the game's write returns, to localStorage, which keeps it at once; the next
  // start puts the newer readable of the two copies in the folder before the game reads it.
  //
  // A quick copy: localStorage['kelpora-data:<name>'] is the JSON
  //   {"kw": 1, "name": "save01", "size": 1407, "crc32": "1c291ca3", "serial": 7, "time": 1766720000000,
  //    "data": "<the file in base64>"}
  // time is the file's modification time in the folder (ms since 1970, as IndexedDB's copy keeps
  // it); serial counts this browser's copies. A copy whose size, checksum or name does not hold is
  // damaged and never used.
  var COPY_PREFIX = 'kelpora-data:';
  var COPY_MAX_BYTES = 16384;  // the save is 1.4 KB and the settings 0.3 KB; a screenshot is not copied
  var copies = { serial: 0, written: 0, errors: 0, restored: 0, damaged: 0, kept: 0 };

  // localStorage, or null where the browser has none or refuses it (some private windows throw).
  function quickStore() {
    try {
      var ls = window.localStorage;
      return ls && typeof ls.getItem === 'function' ? ls : null;
    } catch (e) {
      return null;
    }
  }

  var CRC_TABLE = null;
  function crc32(bytes) {
    if (!CRC_TABLE) {
      CRC_TABLE = new Uint32Array(256);
      for (var n = 0; n < 256; ++n) {
        var c = n;
        for (var k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        CRC_TABLE[n] = c >>> 0;
      }
    }
    var crc = 0xffffffff;
    for (var i = 0; i < bytes.length; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return ('0000000' + ((crc ^ 0xffffffff) >>> 0).toString(16)).slice(-8);
  }
  function toBase64(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }
  function fromBase64(text) {
    var s = atob(text), out = new Uint8Array(s.length);
    for (var i = 0; i < s.length; ++i) out[i] = s.charCodeAt(i);
    return out;
  }
  // Only plain names of the folder itself: a stored key never reaches outside /data.
  function plainName(name) {
    return typeof name === 'string' && /^[A-Za-z0-9._-]{1,64}$/.test(name) && name !== '.' && name !== '..';
  }

  // The quick copy stored as `text` for `name`, or null when it is damaged.
  function readCopy(text, name) {
    var r;
    try {
      r = JSON.parse(text);
    } catch (e) {
      return null;
    }
    if (!r || r['kw'] !== 1 || r['name'] !== name || typeof r['data'] !== 'string') return null;
    if (typeof r['time'] !== 'number' || !isFinite(r['time']) || typeof r['serial'] !== 'number') return null;
    var bytes;
    try {
      bytes = fromBase64(r['data']);
    } catch (e) {
      return null;
    }
    if (bytes.length !== r['size'] || crc32(bytes) !== r['crc32']) return null;
    return { bytes: bytes, time: r['time'], serial: r['serial'] };
  }

  // The file at path as the folder holds it: {bytes, time}, or null when there is no such file.
  function readFolderFile(path) {
    try {
      var st = FS.stat(path);
      if (!FS.isFile(st.mode)) return null;
      return { bytes: FS.readFile(path), time: st.mtime.getTime(), size: st.size };
    } catch (e) {
      return null;
    }
  }

  // Copies the file at path to its quick copy now, or drops the copy when the file is gone (moved
  // aside, removed) or too large to copy.
  function quickCopy(path) {
    var ls = quickStore();
    if (!ls) return;
    var name = path.substring(path.lastIndexOf('/') + 1);
    if (!plainName(name)) return;
    var key = COPY_PREFIX + name;
    var st = null;
    try {
      st = FS.stat(path);
    } catch (e) { /* gone */ }
    try {
      if (!st || !FS.isFile(st.mode) || st.size > COPY_MAX_BYTES) {
        ls.removeItem(key);
        return;
      }
      var bytes = FS.readFile(path);
      ls.setItem(key, JSON.stringify({
        'kw': 1, 'name': name, 'size': bytes.length, 'crc32': crc32(bytes), 'serial': ++copies.serial,
        'time': st.mtime.getTime(), 'data': toBase64(bytes),
      }));
      copies.written++;
    } catch (e) {
      // full, or refused: IndexedDB's copy still comes
      copies.errors++;
      console.warn('kelpora: no quick copy of ' + name + ': ' + e);
    }
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; ++i)
      if (a[i] !== b[i]) return false;
    return true;
  }

  // Before the game reads its folder: for each quick copy, the copy or the folder's file (read
  // back from IndexedDB) is kept. A damaged copy never wins; between two whole copies the one the
  // game can read wins, and when both or neither can be read, the newer. readable(name, bytes) is
  // the game's own reader. The loser is replaced by the winner.
  Module['kwRestoreData'] = function (folder, readable) {
    var ls = quickStore();
    if (!ls) return;
    var keys = [];
    try {
      for (var i = 0; i < ls.length; ++i) {
        var k = ls.key(i);
        if (k && k.indexOf(COPY_PREFIX) === 0) keys.push(k);
      }
    } catch (e) {
      return;
    }
    var changed = false;
    keys.forEach(function (key) {
      var name = key.substring(COPY_PREFIX.length), path = folder + '/' + name;
      if (!plainName(name)) return;
      var text = null;
      try {
        text = ls.getItem(key);
      } catch (e) {
        return;
      }
      var copy = text === null ? null : readCopy(text, name);
      if (copy) copies.serial = Math.max(copies.serial, copy.serial);
      var file = readFolderFile(path);
      if (!copy) {
        copies.damaged++;
        console.warn('kelpora: the quick copy of ' + name + ' is damaged and is not used');
        quickCopy(path);  // the folder's file in its place, or none
        return;
      }
      if (file && sameBytes(file.bytes, copy.bytes)) return;
      var useCopy = !file;
      if (file) {
        var copyOk = readable(name, copy.bytes), fileOk = readable(name, file.bytes);
        useCopy = copyOk !== fileOk ? copyOk : copy.time > file.time;
      }
      if (useCopy) {
        try {
          FS.writeFile(path, copy.bytes);
          FS.utime(path, copy.time, copy.time);
          copies.restored++;
          changed = true;
          console.log('kelpora: ' + name + ' restored from its quick copy (IndexedDB had ' +
                      (file ? 'an older or unreadable one' : 'none') + ')');
        } catch (e) {
          console.warn('kelpora: ' + name + ' cannot be restored from its quick copy: ' + e);
        }
      } else {
        copies.kept++;
        quickCopy(path);
      }
    });
    if (changed) syncToIndexedDB();
  };
  Module['kwCopies'] = function () {
    return { 'written': copies.written, 'errors': copies.errors, 'restored': copies.restored, 'damaged': copies.damaged,
             'kept': copies.kept, 'serial': copies.serial, 'available': !!quickStore() };
  };

  var idbMounted = false;
  var sync = { busy: false, again: false, done: 0, errors: 0 };
  function syncToIndexedDB() {
    if (sync.busy) {
      sync.again = true;
      return;
    }
    sync.busy = true;
    FS.syncfs(false, function (err) {
      sync.busy = false;
      if (err) {
        sync.errors++;
        console.warn('kelpora: the save could not be copied to IndexedDB: ' + err);
      } else {
        sync.done++;
      }
      if (sync.again) {
        sync.again = false;
        syncToIndexedDB();
      }
    });
  }
  // The file at path of the folder changed: its quick copy now, IndexedDB's when it can.
  Module['kwSyncData'] = function (path) {
    if (path) quickCopy(path);
    if (idbMounted) syncToIndexedDB();
  };
  Module['kwSyncs'] = function () { return { 'done': sync.done, 'errors': sync.errors, 'busy': sync.busy }; };

  Module['preRun'] = Module['preRun'] || [];
  Module['preRun'].push(function () {
    addRunDependency('kelpora-files');
    FS.mkdir('/data');
    try {
      FS.mount(IDBFS, {}, '/data');
      idbMounted = true;
    } catch (e) {
      console.warn('kelpora: no IndexedDB, the save is kept only in its quick copy');
    }
    var restored = new Promise(function (resolve) {
      if (!idbMounted) return resolve();
      FS.syncfs(true, function (err) {
        // no IndexedDB (a private window of some browsers): the game runs on the quick copies
        if (err) console.warn('kelpora: the saved data could not be read from IndexedDB: ' + err);
        resolve();
      });
    });
    // the files that came before the file system are written now; later ones as they arrive
    Promise.all([titleIn, restored]).then(function () {
      fsReady = true;
      stored.splice(0).forEach(store);
      removeRunDependency('kelpora-files');
    }, function () { /* already reported */ });
  });

  // ---- sharing the screenshot ----
  // The browser's share sheet takes the text and the picture where it can share files; elsewhere
  // (desktop browsers, older phones) the picture is downloaded. The game's share comes a second
  // after the tap, and a browser that no longer counts that as the player's gesture refuses the
  // sheet (NotAllowedError): the download is offered then too. A sheet the player closes
  // (AbortError) is an answer, not a failure. Module.kwLastShare tells the test what happened.
  function download(bytes, name) {
    var href = URL.createObjectURL(new Blob([bytes], { 'type': 'image/png' }));
    var a = document.createElement('a');
    a.href = href;
    a.download = name;
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    document.body.removeChild(a);
    setTimeout(function () { URL.revokeObjectURL(href); }, 60000);
    return 'downloaded';
  }
  Module['kwLastShare'] = null;
  Module['kwShareFile'] = function (text, url, bytes, name) {
    function done(how) {
      Module['kwLastShare'] = how;
      return how;
    }
    var file = null;
    try {
      file = new File([bytes], name, { 'type': 'image/png' });
    } catch (e) { /* no File constructor: the download below */ }
    var data = { 'text': text, 'files': file ? [file] : [] };
    if (url) data['url'] = url;
    var can = false;
    try {
      can = !!(file && navigator.share && navigator.canShare && navigator.canShare({ 'files': [file] }));
    } catch (e) { can = false; }
    if (!can) return Promise.resolve(done(download(bytes, name)));
    return navigator.share(data).then(function () { return done('shared'); }, function (e) {
      if (e && e.name === 'AbortError') return done('cancelled');
      return done(download(bytes, name));
    });
  };

  // A replay's link: the page's own address (no query, which would start a run of its own) with
  // the replay in its fragment. The share sheet takes it where there is one; otherwise it is
  // copied. Module.kwLastReplayLink is the link and Module.kwLastReplayShare how it went.
  Module['kwShareReplay'] = function (fragment) {
    var link = location.href.split('#')[0].split('?')[0] + '#' + fragment;
    Module['kwLastReplayLink'] = link;
    function done(how) {
      Module['kwLastReplayShare'] = how;
      return how;
    }
    function copy() {
      try {
        if (navigator.clipboard && navigator.clipboard.writeText)
          return navigator.clipboard.writeText(link).then(function () { return done('copied'); },
                                                          function () { return done('shown'); });
      } catch (e) { /* no clipboard: the link stays in kwLastReplayLink */ }
      return Promise.resolve(done('shown'));
    }
    if (navigator.share) {
      return navigator.share({ 'url': link }).then(function () { return done('shared'); }, function (e) {
        if (e && e.name === 'AbortError') return done('cancelled');
        return copy();
      });
    }
    return copy();
  };

  // ---- sound output: the game's mix played by an AudioWorklet, or a script processor ----
  // With a worklet the mix is still made here, on the page's thread (the game lives here), in
  // blocks of BLOCK frames rendered ahead and handed to the worklet's thread through its port;
  // the worklet plays them and says what it used, and we top it up to AHEAD frames, enough to
  // ride over a long frame; a page whose thread is held up longer than that (the worklet ran dry)
  // keeps more ahead, up to MOST_AHEAD. No SharedArrayBuffer: a static host need not isolate the
  // page. Browsers without AudioWorklet pull the mix through a ScriptProcessorNode instead.
  var BLOCK = 1024, AHEAD = 4096, MOST_AHEAD = 8192;
  var audio = { ctx: null, node: null, kind: 'none', starting: false, ahead: AHEAD,
                sent: 0, played: 0, blocks: 0, underruns: 0, spares: [] };
  var WORKLET = [
    'class KelporaOut extends AudioWorkletProcessor {',
    '  constructor() {',
    '    super();',
    '    this.queue = []; this.at = 0; this.played = 0; this.blocks = 0; this.underruns = 0; this.used = [];',
    '    this.port.onmessage = (e) => { this.queue.push(e.data); };',
    '  }',
    '  process(inputs, outputs) {',
    '    const out = outputs[0], l = out[0], r = out.length > 1 ? out[1] : null, n = l.length;',
    '    let i = 0;',
    '    while (i < n) {',
    '      const b = this.queue[0];',
    '      if (!b) { l.fill(0, i); if (r) r.fill(0, i); if (this.played > 0) this.underruns++; break; }',
    '      const take = Math.min(n - i, b.length / 2 - this.at);',
    '      for (let k = 0; k < take; ++k) {',
    '        l[i + k] = b[2 * (this.at + k)];',
    '        if (r) r[i + k] = b[2 * (this.at + k) + 1];',
    '      }',
    '      i += take; this.at += take; this.played += take;',
    '      if (this.at * 2 >= b.length) { this.queue.shift(); this.at = 0; this.blocks++; this.used.push(b.buffer); }',
    '    }',
    '    if (this.used.length) {',
    '      this.port.postMessage({ played: this.played, blocks: this.blocks, underruns: this.underruns,',
    '                              spares: this.used }, this.used);',
    '      this.used = [];',
    '    }',
    '    return true;',
    '  }',
    '}',
    "registerProcessor('kelpora-out', KelporaOut);",
  ].join('\n');

  function audioState() {
    var running = !!audio.ctx && audio.ctx.state === 'running' && !!audio.node;
    if (Module['calledRun'] && Module['_kw_web_audio_state']) Module['_kw_web_audio_state'](running ? 1 : 0);
    return running;
  }
  // The next n frames of the game's mix (interleaved stereo in the wasm heap), or null.
  function mix(n, rate) {
    var ptr = Module['calledRun'] && Module['_kw_web_audio_mix'] ? Module['_kw_web_audio_mix'](n, rate) : 0;
    return ptr ? HEAPF32.subarray(ptr >> 2, (ptr >> 2) + 2 * n) : null;
  }
  // Blocks for the worklet until AHEAD frames wait there; the buffers it gave back are reused.
  function topUp() {
    if (audio.kind !== 'worklet' || !audio.ctx || audio.ctx.state !== 'running') return;
    while (audio.sent - audio.played < audio.ahead) {
      var m = mix(BLOCK, audio.ctx.sampleRate);
      if (!m) return;
      var spare = audio.spares.pop();
      var b = spare ? new Float32Array(spare) : new Float32Array(2 * BLOCK);
      b.set(m);
      audio.node.port.postMessage(b, [b.buffer]);
      audio.sent += BLOCK;
    }
  }
  function fill(e) {
    var out = e.outputBuffer, n = out.length;
    var l = out.getChannelData(0), r = out.numberOfChannels > 1 ? out.getChannelData(1) : null;
    var m = mix(n, out.sampleRate);
    if (!m) {
      l.fill(0);
      if (r) r.fill(0);
      return;
    }
    for (var i = 0; i < n; ++i) {
      l[i] = m[2 * i];
      if (r) r[i] = m[2 * i + 1];
    }
    audio.played += n;
    audio.blocks++;
  }
  function useProcessor() {
    // one input channel: older Safari never calls a processor that has none
    audio.node = audio.ctx.createScriptProcessor(2048, 1, 2);
    audio.node.onaudioprocess = fill;
    audio.node.connect(audio.ctx.destination);
    audio.kind = 'script';
    audioState();
  }
  function useWorklet() {
    var url = URL.createObjectURL(new Blob([WORKLET], { 'type': 'application/javascript' }));
    audio.starting = true;
    return audio.ctx.audioWorklet.addModule(url).then(function () {
      URL.revokeObjectURL(url);
      var node = new AudioWorkletNode(audio.ctx, 'kelpora-out', { 'numberOfInputs': 0, 'outputChannelCount': [2] });
      node.port.onmessage = function (e) {
        var d = e.data, spares = d['spares'];
        if (d['underruns'] > audio.underruns) audio.ahead = Math.min(MOST_AHEAD, audio.ahead + BLOCK);
        audio.played = d['played'];
        audio.blocks = d['blocks'];
        audio.underruns = d['underruns'];
        for (var i = 0; i < spares.length; ++i) if (audio.spares.length < 8) audio.spares.push(spares[i]);
        topUp();
      };
      node.connect(audio.ctx.destination);
      audio.node = node;
      audio.kind = 'worklet';
      audio.starting = false;
      audioState();
      topUp();
    });
  }
  // Called by the page inside a touch's or a key's handler: browsers (iOS Safari above all) let
  // a page make sound only from there. A silent buffer played then opens the output for good.
  Module['kwUnlockAudio'] = function () {
    var AC = window.AudioContext || window.webkitAudioContext;
    if (!AC || document.hidden) return;
    if (!audio.ctx) {
      try {
        audio.ctx = new AC({ 'latencyHint': 'interactive' });
      } catch (e) {
        try { audio.ctx = new AC(); } catch (e2) { return; }
      }
      audio.ctx.onstatechange = function () {
        audioState();
        topUp();
      };
      var worklet = false;
      try {
        worklet = !!(audio.ctx.audioWorklet && window.AudioWorkletNode && window.Blob && window.URL);
        if (worklet) {
          useWorklet().catch(function (e) {
            console.warn('kelpora: no AudioWorklet (' + (e && e.message || e) + '): the sound goes through a script processor');
            audio.starting = false;
            useProcessor();
          });
        }
      } catch (e) {
        worklet = false;
      }
      if (!worklet) useProcessor();
    }
    if (audio.ctx.state !== 'running') {
      var p = audio.ctx.resume();
      if (p && p.then) p.then(audioState, function () {});
      var silent = audio.ctx.createBuffer(1, 1, audio.ctx.sampleRate);
      var src = audio.ctx.createBufferSource();
      src.buffer = silent;
      src.connect(audio.ctx.destination);
      src.start(0);
    }
    audioState();
  };
  Module['kwAudio'] = function () { return audio.ctx ? audio.ctx.state : 'none'; };
  // What the output did: its kind (worklet, script, none), frames played, blocks used, blocks
  // that ran dry, frames waiting.
  Module['kwAudioOutput'] = function () {
    return { 'kind': audio.kind, 'played': audio.played, 'blocks': audio.blocks, 'underruns': audio.underruns,
             'ahead': audio.kind === 'worklet' ? audio.sent - audio.played : 0, 'most': audio.ahead };
  };

  // ---- the page's calls ----
  var hidden = false;
  Module['kwSetHidden'] = function (h) {
    h = !!h;
    if (h === hidden) return;
    hidden = h;
    if (Module['calledRun'] && Module['_kw_web_background']) Module['_kw_web_background'](h ? 1 : 0);
    if (audio.ctx) {
      if (h) audio.ctx.suspend().then(audioState, function () {});
      else audio.ctx.resume().then(audioState, function () {});
    }
  };
  Module['kwPointer'] = function (phase, id, x, y) {
    if (Module['calledRun']) Module['_kw_web_pointer'](phase, id, x, y);
  };
  Module['kwState'] = function () {
    if (!Module['calledRun']) return null;
    return JSON.parse(UTF8ToString(Module['_kw_web_hook']()));
  };
  Module['kwSample'] = function () {
    if (Module['calledRun']) Module['_kw_web_sample']();
  };
  // The files of the persistent folder, for the test of the save's way to IndexedDB.
  Module['kwDataFiles'] = function () {
    try {
      return FS.readdir('/data').filter(function (n) { return n !== '.' && n !== '..'; });
    } catch (e) {
      return [];
    }
  };
  // main() started the game (kw_js_ready): it hears the page's present state.
  Module['kwGameStarted'] = function (w, h) {
    audioState();
    if (hidden) Module['_kw_web_background'](1);
    if (Module['kwStarted']) Module['kwStarted'](w, h);
  };
})();
