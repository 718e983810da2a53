// Kelpora Wave's page: sets the game module up (address options, loading screen, failures), keeps
// the canvas on the visual viewport at the screen's pixel ratio, turns pointers into the game's
// touches, unlocks the sound on the first touch, sends the game to the background when the page
// is hidden or the phone lies sideways, keeps the screen awake during a run and registers the
// service worker that lets the game play offline. window.kelpora is the browser test's view.
(function () {
  'use strict';

  var $ = function (id) { return document.getElementById(id); };
  // What the player can do, for tests and measuring scripts: "loading", then "title" once the
  // title takes taps, "play" during a run, "result" on the result board (Module.kwScreen).
  document.documentElement.dataset.kelpora = 'loading';
  var build = document.documentElement.getAttribute('data-build') || '';
  var canvas = $('canvas'), stage = $('stage'), loading = $('loading'), fill = $('fill');
  var statusLine = $('status'), problem = $('problem');

  // ---- the address's options are the simulator's (?stage=kanagawa&character=2&lang=ja&seed=7):
  // the game reads the query itself, with the browser's language for want of ?lang ----
  var params = new URLSearchParams(location.search);
  var browserLang = (navigator.languages && navigator.languages[0]) || navigator.language || 'en';
  // the game's reduced-motion preference starts on where the browser asks for less motion
  var reducedMotion = !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
  var args = [location.search, browserLang, reducedMotion ? '1' : '0'];
  // the page's own few words follow the game's language
  var lang = params.get('lang');
  if (lang === null) {
    lang = browserLang;
    if (!/^[A-Za-z0-9_-]{1,35}$/.test(lang)) lang = 'en';
  }

  // the page's own few words, in the game's languages
  var WORDS = {
    ja: ['読み込み中…', 'スマホを縦にして遊んでください', 'ケルポラウェーブは終了しました。ページを読み込み直すと、また遊べます。', '画面の描画がリセットされました。ページを読み込み直してください。'],
    'zh-Hant': ['載入中…', '請將手機直立來遊玩', 'Kelpora Wave 已結束。重新載入頁面即可再玩。', '畫面繪製已重設，請重新載入頁面。'],
    'zh-Hans': ['加载中…', '请将手机竖直来游玩', 'Kelpora Wave 已结束。重新加载页面即可再玩。', '画面绘制已重置，请重新加载页面。'],
    ko: ['불러오는 중…', '휴대폰을 세로로 들고 플레이하세요', 'Kelpora Wave가 종료되었습니다. 페이지를 새로 고치면 다시 플레이할 수 있습니다.', '화면 그리기가 초기화되었습니다. 페이지를 새로 고쳐 주세요.'],
    fr: ['Chargement…', 'Tenez votre téléphone à la verticale pour jouer', 'Kelpora Wave est fermé. Rechargez la page pour rejouer.', 'L’affichage a été réinitialisé. Rechargez la page.'],
    en: ['Loading…', 'Turn your phone upright to play', 'Kelpora Wave has closed. Reload the page to play again.', 'The graphics were reset. Please reload the page.'],
  };
  function pictureLang(code) {
    var c = code.toLowerCase();
    if (c.indexOf('ja') === 0) return 'ja';
    if (c.indexOf('ko') === 0) return 'ko';
    if (c.indexOf('fr') === 0) return 'fr';
    if (c.indexOf('zh') === 0) return /hant|-tw|-hk|-mo/.test(c) ? 'zh-Hant' : 'zh-Hans';
    return 'en';
  }
  function wordsFor(code) {
    var c = code.toLowerCase();
    if (c.indexOf('ja') === 0) return WORDS.ja;
    if (c.indexOf('ko') === 0) return WORDS.ko;
    if (c.indexOf('fr') === 0) return WORDS.fr;
    if (c.indexOf('zh') === 0) {
      return /hant|-tw|-hk|-mo/.test(c) ? WORDS['zh-Hant'] : WORDS['zh-Hans'];
    }
    return WORDS.en;
  }
  var words = wordsFor(lang);
  document.documentElement.lang = lang;
  statusLine.textContent = words[0];
  $('turn-text').textContent = words[1];
  // ---- where each file of the site is: index.html's table (tools/web/stage.py); a published
  // folder names its files by their contents ----
  var urls = {};
  try { urls = JSON.parse($('urls').textContent); } catch (e) { urls = {}; }
  function addressOf(name) { return urls[name] || name + (build ? '?v=' + build : ''); }

  $('logo').src = lang.toLowerCase().indexOf('ja') === 0 ? 'logo_jp.svg' : 'logo_en.svg';

  // ---- loading screen and failures ----
  // The title's own picture, baked from the game's art in the player's language (title_ja.png,
  // title_en.png, ...: tools/web/web_bake.py), lies under the loading bar from the first paint.
  var webgl = hasWebGL();  // before anything is fetched: the picture too waits for the answer
  var shot = $('shot');
  if (shot && webgl) {
    shot.onload = function () {
      if (shot.naturalWidth > 0) loading.classList.add('pictured');
    };
    shot.onerror = function () { shot.hidden = true; };
    shot.src = addressOf('title_' + pictureLang(lang) + '.png');
  }
  // problemText(key, detail): the line the loading screen shows for a failure or a notice.
  // key: 'no-webgl', 'no-wasm', 'file-missing', 'file-damaged', 'network', 'slow-network',
  // 'failed' (anything else); detail: the English line naming the file and the problem.
  function problemText(key, detail) {
    if (key === 'no-webgl') return detail || 'This browser cannot draw the game (it has no WebGL).';
    if (key === 'slow-network') return 'The network is slow; still loading…';
    return detail || key;
  }
  var started = false, stopped = false, failedLine = null, failedKey = null;
  function showProblem(key, detail) {
    if (failedLine !== null) return;
    failedKey = key;
    failedLine = problemText(key, detail);
    loading.classList.remove('done');
    loading.classList.remove('slow');
    loading.classList.add('failed');
    problem.textContent = failedLine;
    problem.hidden = false;
    if (window.Module && Module.kwSetHidden) Module.kwSetHidden(true);
  }
  function showNotice(line) {
    loading.classList.remove('done');
    loading.classList.add('failed');
    problem.textContent = line;
    problem.hidden = false;
  }
  // A download with no byte for 15 s: said under the bar while the page keeps asking.
  var slowNote = false;
  function showSlow(on) {
    slowNote = !!on;
    if (failedLine !== null) return;
    loading.classList.toggle('slow', slowNote);
    statusLine.textContent = slowNote ? problemText('slow-network') : words[0];
  }

  // ---- WebGL before anything else is fetched: without it nothing can be drawn ----
  function hasWebGL() {
    try {
      var c = document.createElement('canvas');
      var gl = c.getContext('webgl') || c.getContext('experimental-webgl');
      if (!gl) return false;
      var lose = gl.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();  // the test context gives its slot back at once
      return true;
    } catch (e) {
      return false;
    }
  }

  // ---- the canvas follows the visual viewport, at the screen's pixel ratio ----
  function fit() {
    var vv = window.visualViewport;
    var w = vv ? vv.width : window.innerWidth, h = vv ? vv.height : window.innerHeight;
    var x = vv ? vv.offsetLeft : 0, y = vv ? vv.offsetTop : 0;
    var dpr = Math.min(window.devicePixelRatio || 1, 3);
    stage.style.width = w + 'px';
    stage.style.height = h + 'px';
    stage.style.transform = 'translate(' + x + 'px,' + y + 'px)';
    var pw = Math.max(1, Math.round(w * dpr)), ph = Math.max(1, Math.round(h * dpr));
    if (canvas.width !== pw) canvas.width = pw;
    if (canvas.height !== ph) canvas.height = ph;
  }
  fit();
  window.addEventListener('resize', fit);
  window.addEventListener('orientationchange', fit);
  if (window.visualViewport) {
    visualViewport.addEventListener('resize', fit);
    visualViewport.addEventListener('scroll', fit);
  }

  // ---- touches: every pointer on the canvas is a finger, the mouse's left button too ----
  var down = Object.create(null);
  function send(phase, e) {
    var r = canvas.getBoundingClientRect();
    var x = (e.clientX - r.left) * canvas.width / Math.max(r.width, 1);
    var y = (e.clientY - r.top) * canvas.height / Math.max(r.height, 1);
    if (window.Module && Module.kwPointer) Module.kwPointer(phase, e.pointerId, x, y);
  }
  canvas.addEventListener('pointerdown', function (e) {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    down[e.pointerId] = true;
    try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* a finger already gone */ }
    send(0, e);
    e.preventDefault();
  });
  canvas.addEventListener('pointermove', function (e) {
    if (down[e.pointerId]) send(1, e);
  });
  function lift(e) {
    if (!down[e.pointerId]) return;
    delete down[e.pointerId];
    send(2, e);
  }
  canvas.addEventListener('pointerup', lift);
  canvas.addEventListener('lostpointercapture', lift);
  canvas.addEventListener('pointercancel', function (e) {
    // the game cancels every finger: none of them may end as a tap
    down = Object.create(null);
    send(3, e);
  });

  // no scrolling, zooming, bouncing, selecting or long-press menu; the failure line stays selectable
  function keep(e) { return e.target && e.target.closest && e.target.closest('#problem'); }
  function stop(e) { if (!keep(e) && e.cancelable) e.preventDefault(); }
  ['touchstart', 'touchmove', 'gesturestart', 'gesturechange', 'gestureend', 'dblclick', 'selectstart', 'dragstart']
    .forEach(function (t) { document.addEventListener(t, stop, { passive: false }); });
  document.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  document.addEventListener('wheel', function (e) { if (e.ctrlKey) e.preventDefault(); }, { passive: false });

  // ---- sound may start only inside a touch's or a key's handler (iOS Safari above all) ----
  function unlock() { if (window.Module && Module.kwUnlockAudio) Module.kwUnlockAudio(); }
  ['pointerup', 'touchend', 'mouseup', 'keydown'].forEach(function (t) {
    document.addEventListener(t, unlock, true);
  });

  // ---- background: the page hidden, or the phone lying sideways behind the card ----
  var sideways = window.matchMedia('(orientation: landscape) and (pointer: coarse)');
  var graphicsLost = false;
  function away() {
    return document.visibilityState === 'hidden' || sideways.matches || failedLine !== null || graphicsLost;
  }
  function update() {
    if (window.Module && Module.kwSetHidden) Module.kwSetHidden(away());
    keepAwake();
  }
  document.addEventListener('visibilitychange', update);
  if (sideways.addEventListener) sideways.addEventListener('change', update);
  else if (sideways.addListener) sideways.addListener(update);
  window.addEventListener('pagehide', function () { if (window.Module && Module.kwSetHidden) Module.kwSetHidden(true); });
  window.addEventListener('pageshow', update);

  // ---- the screen stays awake during a run ----
  var inRun = false, lock = null, asking = false;
  function keepAwake() {
    if (!('wakeLock' in navigator)) return;
    var want = inRun && !away() && !stopped;
    if (want && !lock && !asking) {
      asking = true;
      navigator.wakeLock.request('screen').then(function (l) {
        asking = false;
        lock = l;
        l.addEventListener('release', function () { if (lock === l) lock = null; });
        if (!(inRun && !away())) keepAwake();
      }, function () { asking = false; });
    } else if (!want && lock) {
      var l = lock;
      lock = null;
      l.release().catch(function () {});
    }
  }

  // ---- the graphics lost: nothing can be drawn until the page is loaded again ----
  canvas.addEventListener('webglcontextlost', function (e) {
    e.preventDefault();
    graphicsLost = true;
    update();
    showNotice(words[3]);
  });
  canvas.addEventListener('webglcontextrestored', function () { location.reload(); });

  // ---- the module ----
  window.Module = {
    arguments: args,
    canvas: canvas,
    kwBuild: build,
    print: function (t) { console.log(t); },
    printErr: function (t) { console.warn(t); },
    kwProgress: function (done, total) {
      var f = total > 0 ? Math.min(1, done / total) : 0;
      fill.style.width = (f * 100).toFixed(1) + '%';
    },
    kwFail: function (line, key) {
      if (!key && /^no WebGL/.test(line)) key = 'no-webgl';
      showProblem(key || 'failed', line);
    },
    kwSlow: showSlow,
    onAbort: function (what) { showProblem('failed', 'the game stopped: ' + (what || 'an error')); },
    kwStarted: function () {
      started = true;
      fill.style.width = '100%';
      loading.classList.add('done');
      update();
      registerWorker();
    },
    kwScreen: function (screen) {
      if (/^(title|play|result)$/.test(screen)) document.documentElement.dataset.kelpora = screen;
    },
    kwMode: function (mode) {
      inRun = mode === 'PLAY1';
      keepAwake();
    },
    kwStopped: function () {
      stopped = true;
      keepAwake();
      showNotice(words[2]);
    },
  };

  // ---- offline play: the service worker keeps every file of this build ----
  function registerWorker() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js').catch(function (e) {
      console.warn('kelpora: no offline copy: ' + e);
    });
  }

  // ---- the browser test's view of the game ----
  function state() { return window.Module && Module.kwState ? Module.kwState() : null; }
  window.kelpora = {
    build: build,
    state: state,
    ticks: function () { var s = state(); return s ? s.ticks : 0; },
    touches: function () { var s = state(); return s ? s.touches : []; },
    lastTap: function () { var s = state(); return s ? s.last_touch : null; },
    sample: function () { if (window.Module && Module.kwSample) Module.kwSample(); },
    started: function () { return started; },
    problem: function () { return problem.hidden ? null : problem.textContent; },
    problemKey: function () { return failedKey; },
    slow: function () { return slowNote; },
    groups: function () { return window.Module && Module.kwGroups ? Module.kwGroups() : []; },
    syncs: function () { return window.Module && Module.kwSyncs ? Module.kwSyncs() : null; },
    copies: function () { return window.Module && Module.kwCopies ? Module.kwCopies() : null; },
    dataFiles: function () { return window.Module && Module.kwDataFiles ? Module.kwDataFiles() : []; },
    audio: function () { return window.Module && Module.kwAudio ? Module.kwAudio() : 'none'; },
    awake: function () { return lock !== null; },
  };
  // ---- the game: WebAssembly and WebGL checked before anything else is fetched ----
  function load() {
    if (typeof WebAssembly !== 'object' || !window.fetch) {
      showProblem('no-wasm', 'this browser cannot run the game (it has no WebAssembly or fetch)');
      return;
    }
    if (!webgl) {
      showProblem('no-webgl', 'this browser cannot draw the game (it has no WebGL)');
      return;
    }
    var script = document.createElement('script');
    script.src = 'kelpora.js' + (build ? '?v=' + build : '');
    script.async = true;
    script.onerror = function () { showProblem('network', 'kelpora.js: cannot be fetched (the network or the server is not answering)'); };
    document.body.appendChild(script);
  }

  load();
})();
