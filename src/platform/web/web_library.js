// The calls the browser frontend makes into the page (declared in web_page.h). Each hands its
// news to a function the page put on Module; a page without it simply does not hear.
mergeInto(LibraryManager.library, {
  // Start-up failed: one line naming the file and the problem.
  kw_js_fail: function (message) {
    var text = UTF8ToString(message);
    if (Module['kwFail']) Module['kwFail'](text);
  },
  // The first frame is about to run; the game's screen is w x h pixels.
  kw_js_ready: function (w, h) {
    if (Module['kwGameStarted']) Module['kwGameStarted'](w, h);
  },
  // The game entered another mode (TITLE, PLAY1): the page keeps the screen awake during a run.
  kw_js_mode: function (mode) {
    if (Module['kwMode']) Module['kwMode'](UTF8ToString(mode));
  },
  // What the player can do now ("title", "play", "result"): the page shows it on its root element.
  kw_js_screen: function (screen) {
    if (Module['kwScreen']) Module['kwScreen'](UTF8ToString(screen));
  },
  // The file at `path` of the persistent folder was written, moved or removed: its quick copy is
  // made before this returns, then the folder is copied to IndexedDB (Module.kwSyncData).
  kw_js_sync_data: function (path) {
    if (Module['kwSyncData']) Module['kwSyncData'](UTF8ToString(path));
  },
  // Before the game reads the persistent folder: the quick copies and IndexedDB's are reconciled
  // (Module.kwRestoreData), asking the game whether it can read a copy.
  kw_js_restore_data__deps: ['malloc', 'free'],
  kw_js_restore_data: function (folder) {
    if (!Module['kwRestoreData']) return;
    Module['kwRestoreData'](UTF8ToString(folder), function (name, bytes) {
      var n = lengthBytesUTF8(name) + 1;
      var np = _malloc(n), bp = _malloc(Math.max(bytes.length, 1));
      if (!np || !bp) {
        if (np) _free(np);
        if (bp) _free(bp);
        return true;  // no memory to ask with: the copies are compared by age alone
      }
      stringToUTF8(name, np, n);
      HEAPU8.set(bytes, bp);
      var ok = Module['_kw_web_data_readable'](np, bp, bytes.length) !== 0;
      _free(np);
      _free(bp);
      return ok;
    });
  },
  // A phone started sideways: the upright shape of its screen in CSS pixels, to choose the layout
  // for. Answers 0 on a device without a touch screen (a desktop browser), whose window is wide.
  kw_js_portrait_hint: function (wp, hp) {
    if (!window.matchMedia || !window.matchMedia('(pointer: coarse)').matches || !window.screen) return 0;
    var a = Math.min(screen.width, screen.height), b = Math.max(screen.width, screen.height);
    if (!(a > 0 && b > 0)) return 0;
    HEAP32[wp >> 2] = a;
    HEAP32[hp >> 2] = b;
    return 1;
  },
  // The groups of files the page fetches (web_glue.js): how many there are; then group i's name
  // into buf (size bytes), its bytes arrived and in all into HEAP32 at donep and totalp.
  // Answers 1 when all of its files are in the memory file system, 0 while they are coming,
  // -1 for no such group.
  // (The count takes the list that the states then read.)
  kw_js_group_count: function () {
    Module['kwGroupList'] = Module['kwGroups'] ? Module['kwGroups']() : [];
    return Module['kwGroupList'].length;
  },
  kw_js_group_state: function (i, buf, size, donep, totalp) {
    var g = (Module['kwGroupList'] || [])[i];
    if (!g) return -1;
    stringToUTF8(g['name'], buf, size);
    HEAP32[donep >> 2] = Math.min(g['done'], 0x7fffffff);
    HEAP32[totalp >> 2] = Math.min(g['total'], 0x7fffffff);
    return g['in'] ? 1 : 0;
  },
  // A picture the browser decoded (web_glue.js) as a texture of the game's WebGL context, with the
  // parameters the renderer gives its own: `format` RGBA (an atlas page, mipmapped where its sides
  // are powers of two: gl_renderer::upload) or ALPHA (a glyph page, whose alpha is the distance
  // field: gl_renderer::set_font_page). The picture's values go in as they are: no
  // premultiplication and no colour conversion on the way. Answers the texture's GL name, or 0.
  $kwBitmapTexture__deps: ['$GL'],
  $kwBitmapTexture: function (b, format) {
    var gl = GLctx, max = gl.getParameter(gl.MAX_TEXTURE_SIZE);
    if (!(b.width > 0 && b.height > 0 && b.width <= max && b.height <= max)) {
      b.close();
      return 0;
    }
    var t = gl.createTexture(), id = GL.getNewId(GL.textures);
    t.name = id;
    GL.textures[id] = t;
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.texImage2D(gl.TEXTURE_2D, 0, format, format, gl.UNSIGNED_BYTE, b);
    var pot = (b.width & (b.width - 1)) === 0 && (b.height & (b.height - 1)) === 0;
    var mips = format === gl.RGBA && pot && b.width > 1;
    if (mips) gl.generateMipmap(gl.TEXTURE_2D);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, mips ? gl.LINEAR_MIPMAP_LINEAR : gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    b.close();
    return id;
  },
  // The atlas page at `path` of the memory file system as a texture, made from the picture the
  // browser decoded. Answers the texture's GL name, or 0: the game decodes the file itself.
  kw_js_page_texture__deps: ['$GL', '$kwBitmapTexture'],
  kw_js_page_texture: function (path) {
    var b = Module['kwTakeBitmap'] ? Module['kwTakeBitmap'](UTF8ToString(path)) : null;
    return b ? kwBitmapTexture(b, GLctx.RGBA) : 0;
  },
  // The glyph page at `path` likewise, as the alpha texture the text renderer samples. 0: there
  // is no decoded picture of it.
  kw_js_font_texture__deps: ['$GL', '$kwBitmapTexture'],
  kw_js_font_texture: function (path) {
    var b = Module['kwTakeBitmap'] ? Module['kwTakeBitmap'](UTF8ToString(path)) : null;
    return b ? kwBitmapTexture(b, GLctx.ALPHA) : 0;
  },
  // The game wants this group before the others (the stage card shown, a language chosen).
  kw_js_want_group: function (name) {
    if (Module['kwWant']) Module['kwWant'](UTF8ToString(name));
  },
  // The game asked to quit; it draws no more frames.
  kw_js_stopped: function () {
    if (Module['kwStopped']) Module['kwStopped']();
  },
  // The share sheet: the PNG at `path` of the memory file system with `text` (and `url` when it
  // is not empty), through the Web Share API or, where files cannot be shared, as a download
  // (Module.kwShareFile in web_glue.js). Answers 0 when the picture cannot be read.
  kw_js_share__deps: ['$FS'],
  kw_js_share: function (text, url, path) {
    var p = UTF8ToString(path), bytes;
    try {
      bytes = FS.readFile(p);
    } catch (e) {
      console.error('kelpora: ' + p + ' cannot be read for sharing');
      return 0;
    }
    if (!Module['kwShareFile']) return 0;
    Module['kwShareFile'](UTF8ToString(text), UTF8ToString(url), bytes, p.substring(p.lastIndexOf('/') + 1));
    return 1;
  },
  // A replay's link: this page's address with the fragment ("replay=..."), offered to the share
  // sheet or copied (Module.kwShareReplay in web_glue.js). Answers 0 when the page cannot.
  kw_js_share_replay: function (fragment) {
    if (!Module['kwShareReplay']) return 0;
    Module['kwShareReplay'](UTF8ToString(fragment));
    return 1;
  },
  // Opens an address the game has checked (http, https or mailto): a web page in a new tab that
  // cannot reach back into ours, a mail link by the system's mail handler without leaving the page.
  kw_js_open_url: function (url) {
    var u = UTF8ToString(url);
    if (!/^(https?:\/\/|mailto:)/i.test(u)) return 0;
    if (/^mailto:/i.test(u)) {
      var a = document.createElement('a');
      a.href = u;
      a.style.display = 'none';
      document.body.appendChild(a);
      a.click();
      document.body.removeChild(a);
      return 1;
    }
    // with noopener the browser answers null even when the tab opened
    window.open(u, '_blank', 'noopener,noreferrer');
    return 1;
  },
  // The screen shown (what 0) or the focused button's label (what 1), for the live region
  // (web/controls.js).
  kw_js_announce: function (what, text) {
    if (Module['kwAnnounce']) Module['kwAnnounce'](what, UTF8ToString(text));
  },
  // A landing's or a hit's short pulse (web/controls.js: navigator.vibrate and the pad's actuator).
  kw_js_vibrate: function (ms, strength) {
    if (Module['kwVibrate']) Module['kwVibrate'](ms, strength);
  },
});
