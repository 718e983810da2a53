// The browser frontend's side of the module (put in front of kelpora.js): fetches the game code
// and its files with progress, mounts the persistent folder from IndexedDB, runs the sound output
// and offers the page its few calls. The page (web/page.js) sets Module up before this runs.
//
// Module['kwProgress'](done, total)   bytes arrived of all there is to fetch
// Module['kwFail'](line)              start-up failed: the file and the problem
// Module['kwStarted'](w, h)           the game runs
(function () {
  'use strict';
  var build = Module['kwBuild'] || '';
  var query = build ? '?v=' + encodeURIComponent(build) : '';
  var failed = false;

  function fail(line) {
    if (failed) return;
    failed = true;
    if (Module['kwFail']) Module['kwFail'](line);
    else console.error(line);
  }
  Module['kwFailed'] = function () { return failed; };

  // ---- fetching with progress ----
  var progress = { done: 0, total: 0 };
  function report() {
    if (Module['kwProgress']) Module['kwProgress'](progress.done, progress.total);
  }

  // The whole body of url; every chunk that arrives counts towards the progress.
  function fetchBytes(url, name) {
    return fetch(url, { cache: 'no-cache' }).then(function (res) {
      if (!res.ok) throw new Error(name + ': the server answered ' + res.status + (res.statusText ? ' ' + res.statusText : ''));
      if (!res.body || !res.body.getReader) {
        return res.arrayBuffer().then(function (buf) {
          progress.done += buf.byteLength;
          report();
          return new Uint8Array(buf);
        });
      }
      var reader = res.body.getReader(), parts = [], length = 0;
      function pump() {
        return reader.read().then(function (r) {
          if (r.done) {
            var out = new Uint8Array(length), at = 0;
            for (var i = 0; i < parts.length; ++i) {
              out.set(parts[i], at);
              at += parts[i].length;
            }
            return out;
          }
          parts.push(r.value);
          length += r.value.length;
          progress.done += r.value.length;
          report();
          return pump();
        });
      }
      return pump();
    }, function () {
      throw new Error(name + ': cannot be fetched (the network or the server is not answering)');
    });
  }

  // files.json lists every file of the game's memory file system with its size.
  var listing = fetch('files.json' + query, { cache: 'no-cache' }).then(function (res) {
    if (!res.ok) throw new Error('files.json: the server answered ' + res.status);
    return res.json();
  }, function () {
    throw new Error('files.json: cannot be fetched (the network or the server is not answering)');
  });

  // At most six downloads at a time; resolves to [{path, bytes}] in the listing's order.
  var files = listing.then(function (list) {
    var entries = list['files'] || [];
    progress.total += (list['wasm_size'] || 0) + entries.reduce(function (n, f) { return n + (f['size'] || 0); }, 0);
    report();
    var out = new Array(entries.length), next = 0;
    function worker() {
      if (next >= entries.length) return Promise.resolve();
      var i = next++, path = entries[i]['path'];
      return fetchBytes(path + query, path).then(function (bytes) {
        out[i] = { path: path, bytes: bytes };
        return worker();
      });
    }
    var workers = [];
    for (var k = 0; k < 6; ++k) workers.push(worker());
    return Promise.all(workers).then(function () { return out; });
  });
  files.catch(function (e) { fail(e.message); });

  // The game code, fetched by us so that its bytes count in the progress bar too.
  Module['instantiateWasm'] = function (imports, receive) {
    fetchBytes('kelpora.wasm' + query, 'kelpora.wasm').then(function (bytes) {
      return WebAssembly.instantiate(bytes, imports);
    }).then(function (r) {
      receive(r['instance'], r['module']);
    }, function (e) {
      fail(e.message && e.message.indexOf('kelpora.wasm') === 0 ? e.message : 'kelpora.wasm: ' + (e.message || e));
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
        kw: 1, name: name, size: bytes.length, crc32: crc32(bytes), serial: ++copies.serial,
        time: st.mtime.getTime(), data: toBase64(bytes),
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
    return { written: copies.written, errors: copies.errors, restored: copies.restored, damaged: copies.damaged,
             kept: copies.kept, serial: copies.serial, available: !!quickStore() };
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
  Module['kwSyncs'] = function () { return { done: sync.done, errors: sync.errors, busy: sync.busy }; };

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
    Promise.all([files, restored]).then(function (r) {
      r[0].forEach(function (f) {
        var slash = f.path.lastIndexOf('/');
        if (slash > 0) FS.mkdirTree('/' + f.path.substring(0, slash));
        FS.writeFile('/' + f.path, f.bytes);
      });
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
    var href = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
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
      file = new File([bytes], name, { type: 'image/png' });
    } catch (e) { /* no File constructor: the download below */ }
    var data = { text: text, files: file ? [file] : [] };
    if (url) data.url = url;
    var can = false;
    try {
      can = !!(file && navigator.share && navigator.canShare && navigator.canShare({ files: [file] }));
    } catch (e) { can = false; }
    if (!can) return Promise.resolve(done(download(bytes, name)));
    return navigator.share(data).then(function () { return done('shared'); }, function (e) {
      if (e && e.name === 'AbortError') return done('cancelled');
      return done(download(bytes, name));
    });
  };

  // ---- sound output: the game's mix through a script processor of Web Audio ----
  var audio = { ctx: null, node: null };
  function audioState() {
    var running = !!audio.ctx && audio.ctx.state === 'running';
    if (Module['calledRun'] && Module['_kw_web_audio_state']) Module['_kw_web_audio_state'](running ? 1 : 0);
    return running;
  }
  function fill(e) {
    var out = e.outputBuffer, n = out.length;
    var l = out.getChannelData(0), r = out.numberOfChannels > 1 ? out.getChannelData(1) : null;
    var ptr = Module['calledRun'] && Module['_kw_web_audio_mix'] ? Module['_kw_web_audio_mix'](n, out.sampleRate) : 0;
    if (!ptr) {
      l.fill(0);
      if (r) r.fill(0);
      return;
    }
    var h = HEAPF32, base = ptr >> 2;
    for (var i = 0; i < n; ++i) {
      l[i] = h[base + 2 * i];
      if (r) r[i] = h[base + 2 * i + 1];
    }
  }
  // Called by the page inside a touch's or a key's handler: browsers (iOS Safari above all) let
  // a page make sound only from there. A silent buffer played then opens the output for good.
  Module['kwUnlockAudio'] = function () {
    var AC = window.AudioContext || window.webkitAudioContext;
    if (!AC || document.hidden) return;
    if (!audio.ctx) {
      try {
        audio.ctx = new AC({ latencyHint: 'interactive' });
      } catch (e) {
        try { audio.ctx = new AC(); } catch (e2) { return; }
      }
      // one input channel: older Safari never calls a processor that has none
      audio.node = audio.ctx.createScriptProcessor(2048, 1, 2);
      audio.node.onaudioprocess = fill;
      audio.node.connect(audio.ctx.destination);
      audio.ctx.onstatechange = audioState;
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
