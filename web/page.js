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

  // What index.html's first script found and started (WebGL, the player's language, the title's
  // downloads). Without it (an index.html of an older build) WebGL is checked here, the language
  // is the address's or the browser's, and the module fetches every file itself.
  var early = window.kwEarly || {};

  // ---- the address's options are the simulator's (?stage=kanagawa&character=2&lang=ja&seed=7):
  // the game reads the query itself, with the browser's language for want of ?lang ----
  var params = new URLSearchParams(location.search);
  var browserLang = early.browserLang || (navigator.languages && navigator.languages[0]) || navigator.language || 'en';
  // the game's reduced-motion preference starts on where the browser asks for less motion
  var reducedMotion = !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
  // a replay's link carries the replay in its fragment ("#replay=..."): read once, then taken off
  // the address so that a reload shows the title rather than the same run again
  var args = [location.search, browserLang, reducedMotion ? '1' : '0', location.hash];
  if (/^#replay=/.test(location.hash) && history.replaceState) {
    try { history.replaceState(null, '', location.href.split('#')[0]); } catch (e) { /* kept: harmless */ }
  }
  // The page's own few words follow the game's language, as the game will choose it (index.html
  // chose it: the player's preference, else the device's).
  var lang = early.lang || params.get('lang') || browserLang;
  if (!/^[A-Za-z0-9_-]{1,35}$/.test(lang)) lang = 'en';

  // the page's own few words, in the game's languages. {file} is the file a failure names.
  var WORDS = {
    ja: {
      loading: '読み込み中…',
      turn: 'スマホを縦にして遊んでください',
      closed: 'ケルポラウェーブは終了しました。ページを読み込み直すと、また遊べます。',
      graphics: '画面の描画がリセットされました。ページを読み込み直してください。',
      'file-missing': 'ゲームのファイル「{file}」を読み込めませんでした。',
      'file-damaged': 'ゲームのファイル「{file}」が壊れています。',
      network: '「{file}」をダウンロードできませんでした。通信環境を確認して、もう一度お試しください。',
      'slow-network': '通信が遅くなっています。読み込みを続けています…',
      'no-webgl': 'このブラウザではゲームを表示できません（WebGLが無効か、使えません）。別のブラウザを使うか、設定でハードウェアアクセラレーションを有効にしてください。',
      'no-wasm': 'このブラウザは古いため、ゲームを動かせません。ブラウザを更新するか、別のブラウザでお試しください。',
      stopped: 'エラーが起きたため、ゲームが止まりました。',
      failed: 'ゲームを始められませんでした。',
      retry: 'もう一度試す',
    },
    'zh-Hant': {
      loading: '載入中…',
      turn: '請將手機直立來遊玩',
      closed: 'Kelpora Wave 已結束。重新載入頁面即可再玩。',
      graphics: '畫面繪製已重設，請重新載入頁面。',
      'file-missing': '無法載入遊戲檔案「{file}」。',
      'file-damaged': '遊戲檔案「{file}」已損毀。',
      network: '無法下載「{file}」。請檢查網路連線後再試一次。',
      'slow-network': '網路速度較慢，仍在繼續下載…',
      'no-webgl': '這個瀏覽器無法顯示遊戲（WebGL 已停用或無法使用）。請改用其他瀏覽器，或在設定中開啟硬體加速。',
      'no-wasm': '這個瀏覽器版本過舊，無法執行遊戲。請更新瀏覽器，或改用其他瀏覽器。',
      stopped: '發生錯誤，遊戲已停止。',
      failed: '無法啟動遊戲。',
      retry: '再試一次',
    },
    'zh-Hans': {
      loading: '加载中…',
      turn: '请将手机竖直来游玩',
      closed: 'Kelpora Wave 已结束。重新加载页面即可再玩。',
      graphics: '画面绘制已重置，请重新加载页面。',
      'file-missing': '无法加载游戏文件“{file}”。',
      'file-damaged': '游戏文件“{file}”已损坏。',
      network: '无法下载“{file}”。请检查网络连接后重试。',
      'slow-network': '网络较慢，正在继续下载…',
      'no-webgl': '此浏览器无法显示游戏（WebGL 已关闭或不可用）。请换用其他浏览器，或在设置中开启硬件加速。',
      'no-wasm': '此浏览器版本过旧，无法运行游戏。请更新浏览器，或换用其他浏览器。',
      stopped: '发生错误，游戏已停止。',
      failed: '无法启动游戏。',
      retry: '重试',
    },
    ko: {
      loading: '불러오는 중…',
      turn: '휴대폰을 세로로 들고 플레이하세요',
      closed: 'Kelpora Wave가 종료되었습니다. 페이지를 새로 고치면 다시 플레이할 수 있습니다.',
      graphics: '화면 그리기가 초기화되었습니다. 페이지를 새로 고쳐 주세요.',
      'file-missing': '{file} 파일을 불러오지 못했습니다.',
      'file-damaged': '{file} 파일이 손상되었습니다.',
      network: '{file} 파일을 내려받지 못했습니다. 인터넷 연결을 확인한 뒤 다시 시도해 주세요.',
      'slow-network': '네트워크가 느립니다. 계속 내려받는 중입니다…',
      'no-webgl': '이 브라우저에서는 게임을 표시할 수 없습니다(WebGL이 꺼져 있거나 지원되지 않습니다). 다른 브라우저를 사용하거나 설정에서 하드웨어 가속을 켜 주세요.',
      'no-wasm': '이 브라우저는 너무 오래되어 게임을 실행할 수 없습니다. 브라우저를 업데이트하거나 다른 브라우저를 사용해 주세요.',
      stopped: '오류가 발생하여 게임이 중지되었습니다.',
      failed: '게임을 시작하지 못했습니다.',
      retry: '다시 시도',
    },
    fr: {
      loading: 'Chargement…',
      turn: 'Tenez votre téléphone à la verticale pour jouer',
      closed: 'Kelpora Wave est fermé. Rechargez la page pour rejouer.',
      graphics: 'L’affichage a été réinitialisé. Rechargez la page.',
      'file-missing': 'Impossible de charger le fichier du jeu «\u00a0{file}\u00a0».',
      'file-damaged': 'Le fichier du jeu «\u00a0{file}\u00a0» est endommagé.',
      network: 'Impossible de télécharger «\u00a0{file}\u00a0». Vérifiez votre connexion, puis réessayez.',
      'slow-network': 'La connexion est lente. Le téléchargement continue…',
      'no-webgl': 'Ce navigateur ne peut pas afficher le jeu\u00a0: WebGL est désactivé ou indisponible. Essayez un autre navigateur, ou activez l’accélération matérielle dans ses réglages.',
      'no-wasm': 'Ce navigateur est trop ancien pour faire tourner le jeu. Mettez-le à jour ou essayez-en un autre.',
      stopped: 'Le jeu s’est arrêté à cause d’une erreur.',
      failed: 'Le jeu n’a pas pu démarrer.',
      retry: 'Réessayer',
    },
    en: {
      loading: 'Loading…',
      turn: 'Turn your phone upright to play',
      closed: 'Kelpora Wave has closed. Reload the page to play again.',
      graphics: 'The graphics were reset. Please reload the page.',
      'file-missing': 'A file of the game could not be loaded: {file}',
      'file-damaged': 'A file of the game is damaged: {file}',
      network: 'Could not download {file}. Check your connection and try again.',
      'slow-network': 'The network is slow. Still downloading…',
      'no-webgl': 'This browser cannot draw the game: WebGL is turned off or not available. Try another browser, or turn on hardware acceleration in its settings.',
      'no-wasm': 'This browser is too old to run the game. Please update it or try another browser.',
      stopped: 'The game stopped because of an error.',
      failed: 'The game could not start.',
      retry: 'Try again',
    },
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
  statusLine.textContent = words.loading;
  $('turn-text').textContent = words.turn;
  // ---- where each file of the site is: index.html's table (tools/web/stage.py); a published
  // folder names its files by their contents ----
  var urls = early.urls;
  if (!urls) {
    try { urls = JSON.parse($('urls').textContent); } catch (e) { urls = {}; }
  }
  function addressOf(name) { return urls[name] || name + (build ? '?v=' + build : ''); }

  // The tab's icon once the game shows its first screen: before that the line is the title's
  // (index.html's empty icon keeps the browser from asking for a favicon.ico of its own).
  var iconShown = false;
  function tabIcon() {
    if (iconShown) return;
    iconShown = true;
    var icon = document.querySelector('link[rel="icon"]');
    if (!icon) {
      icon = document.createElement('link');
      icon.rel = 'icon';
      document.head.appendChild(icon);
    }
    icon.type = 'image/png';
    icon.setAttribute('sizes', '192x192');
    icon.href = addressOf('icon-192.png');
  }
  // The logo stands in for the title's picture only where that is missing (no WebGL, a picture
  // that fails or is late): a first visit with the picture never fetches it.
  var LOGO_MS = 1200;
  function showLogo() {
    var logo = $('logo');
    if (!logo.getAttribute('src')) logo.src = addressOf(lang.toLowerCase().indexOf('ja') === 0 ? 'logo_jp.svg' : 'logo_en.svg');
  }

  // ---- loading screen and failures ----
  // The title's own picture, baked from the game's art (tools/web/web_bake.py), lies under the
  // loading bar from the first paint: the base picture (#shot: without words, or one language's)
  // and, for a language whose words are not the base's, a picture of its words alone laid over it
  // (#words, transparent but where its words are). Both show together, once both are in, so that
  // no other language's words are ever seen; words that do not come (missing, cut short, a web page,
  // not the base's size) leave the base alone.
  // before anything is fetched: the picture too waits for the answer
  var webgl = typeof early.webgl === 'boolean' ? early.webgl : hasWebGL();
  var shot = $('shot'), overlay = $('words');
  if (shot && webgl) {
    var pictures = early.pictures || ['title_' + pictureLang(lang) + '.webp'];
    // overlaid: null until the words are in and checked, then whether they can be shown
    var baseIn = false, overlaid = pictures.length > 1 && overlay ? null : false, pictureShown = false;
    var shown = function () {
      if (pictureShown || !baseIn || overlaid === null) return;
      pictureShown = true;
      if (overlaid && (overlay.naturalWidth !== shot.naturalWidth || overlay.naturalHeight !== shot.naturalHeight)) {
        overlaid = false;
      }
      if (!overlaid && overlay) overlay.hidden = true;
      loading.classList.add('pictured');
      // painted with the next frame: the measuring scripts' "title picture"
      requestAnimationFrame(function () {
        if (self.performance && performance.mark) performance.mark('kelpora-title-picture');
      });
    };
    shot.onload = function () {
      baseIn = shot.naturalWidth > 0;
      shown();
    };
    shot.onerror = function () {
      shot.hidden = true;
      if (overlay) overlay.hidden = true;
      showLogo();
    };
    if (overlaid === null) {
      overlay.hidden = false;
      overlay.onload = function () {
        // a file cut short shows as far as it goes; only a whole one decodes into a bitmap
        var whole = typeof createImageBitmap === 'function' ? createImageBitmap(overlay) : Promise.resolve(null);
        whole.then(function (b) {
          if (b && b.close) b.close();
          overlaid = true;
        }, function () {
          overlaid = false;
        }).then(shown);
      };
      overlay.onerror = function () {
        overlaid = false;
        shown();
      };
      overlay.src = addressOf(pictures[1]);
    }
    shot.src = addressOf(pictures[0]);
    setTimeout(function () { if (!loading.classList.contains('pictured')) showLogo(); }, LOGO_MS);
  } else {
    showLogo();
  }
  // A failure says in the player's words what went wrong, naming the file, with the English line
  // (file and problem) under it for a report, and a way out where there is one: "try again"
  // loads the page again, and what the browser has cached stays.
  // key: 'file-missing', 'file-damaged', 'network' (a file that cannot be fetched), 'no-webgl',
  // 'no-wasm', 'stopped' (the game stopped running), 'failed' (anything else: a start-up line
  // naming a file counts as that file damaged); detail: the English line.
  var RETRY = { 'file-missing': true, 'file-damaged': true, network: true, stopped: true, failed: true };
  function fileOf(detail) {
    var m = /^\/?([\w.\-]+(?:\/[\w.\-]+)*\.[A-Za-z0-9]+)(?::|\s)/.exec(detail || '');
    return m ? m[1] : null;
  }
  function problemKey(key, detail) {
    if (!WORDS.en[key] || key === 'retry') key = 'failed';
    var file = fileOf(detail);
    if (key === 'failed' && file) {
      if (/cannot be fetched|not answering/.test(detail)) return 'network';
      return /answered [45]\d\d/.test(detail) ? 'file-missing' : 'file-damaged';
    }
    if ((key === 'file-missing' || key === 'file-damaged' || key === 'network') && !file) return 'failed';
    return key;
  }
  // Once the game runs its language is the one to follow (the settings panel may have changed it).
  function followGame() {
    if (!started || !window.Module || !Module.kwState) return;
    try {
      var code = Module.kwState().language;
      if (typeof code === 'string' && code) words = wordsFor(code);
    } catch (e) { /* a game that stopped answers nothing: the words stay */ }
  }
  // The player's line for a failure or a notice.
  function problemText(key, detail) {
    followGame();
    key = problemKey(key, detail);
    return words[key].replace('{file}', fileOf(detail) || '');
  }
  var started = false, stopped = false, failedLine = null, failedKey = null;
  var retry = null;
  function showProblem(key, detail) {
    if (failedLine !== null) return;
    if (typeof detail === 'undefined' && !WORDS.en[key]) {
      detail = key;  // an old caller's one line
      key = 'failed';
    }
    failedKey = problemKey(key, detail);
    failedLine = problemText(key, detail);
    loading.classList.remove('done');
    loading.classList.remove('slow');
    loading.classList.add('failed');
    problem.textContent = '';
    var what = document.createElement('span');
    what.className = 'what';
    what.textContent = failedLine;
    problem.appendChild(what);
    if (detail && detail !== failedLine) {
      var why = document.createElement('span');
      why.className = 'detail';
      why.lang = 'en';
      why.textContent = detail;
      problem.appendChild(why);
    }
    problem.hidden = false;
    if (RETRY[failedKey]) {
      if (!retry) {
        retry = document.createElement('button');
        retry.id = 'retry';
        retry.type = 'button';
        retry.addEventListener('click', function () { location.reload(); });
        problem.parentNode.insertBefore(retry, problem.nextSibling);
      }
      retry.textContent = words.retry;
      retry.hidden = false;
    }
    if (window.Module && Module.kwSetHidden) Module.kwSetHidden(true);
  }
  function showNotice(key) {
    followGame();
    var line = words[key];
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
    statusLine.textContent = slowNote ? problemText('slow-network') : words.loading;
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
  function keep(e) { return e.target && e.target.closest && e.target.closest('#problem, #retry'); }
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
    showNotice('graphics');
  });
  canvas.addEventListener('webglcontextrestored', function () { location.reload(); });

  // ---- the module ----
  window.Module = {
    arguments: args,
    canvas: canvas,
    kwLanguage: lang,  // the glyphs of this language's script come with the title
    kwBuild: build,
    kwUrls: urls,
    kwListing: early.listing || null,  // files.json as index.html carries it
    // the response index.html started for the file at path, once (the module's first try)
    kwTakeEarly: function (path) {
      var e = early.started && early.started[path];
      if (!e) return null;
      delete early.started[path];
      return e;
    },
    print: function (t) { console.log(t); },
    printErr: function (t) { console.warn(t); },
    kwProgress: function (done, total) {
      var f = total > 0 ? Math.min(1, done / total) : 0;
      fill.style.width = (f * 100).toFixed(1) + '%';
    },
    // the module's failure: key as the loader knows it, or the line alone (named files, no WebGL)
    kwFail: function (line, key) {
      if (!key && /^no WebGL/.test(line)) key = 'no-webgl';
      showProblem(key || 'failed', line);
    },
    kwSlow: showSlow,
    onAbort: function (what) { showProblem('stopped', 'the game stopped: ' + (what || 'an error')); },
    kwStarted: function () {
      started = true;
      fill.style.width = '100%';
      loading.classList.add('done');
      update();
      workerStarted();
    },
    kwScreen: function (screen) {
      if (/^(title|play|result)$/.test(screen)) document.documentElement.dataset.kelpora = screen;
      tabIcon();
    },
    kwMode: function (mode) {
      inRun = mode === 'PLAY1';
      keepAwake();
      workerMode(mode);
    },
    kwStopped: function () {
      stopped = true;
      keepAwake();
      showNotice('closed');
    },
  };

  // ---- offline play and updates: the service worker (web/sw.js) keeps every file of this build.
  // A new build found on a start or on the way to or back from the background installs behind the game
  // and waits; it takes over at the title, never during a run: the page reloads into it while it
  // is hidden at the title, when a run ends at the title (the screen is white from the run's
  // fade), or at the next visit. ----
  var worker = { reg: null, mode: '', fresh: false, reloading: false, before: null, asked: null, askedAt: 0,
                 quietTimer: null };
  var hasWorker = 'serviceWorker' in navigator && window.isSecureContext;
  // at the title, or before the game has started (or when it could not): no run can be lost
  function atTitle() { return worker.mode === 'TITLE' || !started; }
  function reloadWhenSaved(tries) {
    // a save on its way to IndexedDB finishes first (5 s at most)
    var s = window.Module && Module.kwSyncs ? Module.kwSyncs() : null;
    if (s && s.busy && tries < 50) {
      setTimeout(function () { reloadWhenSaved(tries + 1); }, 100);
      return;
    }
    location.reload();
  }
  // Chromium hands the page to a new worker only while the old one has nothing to answer: a
  // request of the page that reaches the old worker in the instant of the switch restarts it, and
  // the new one then stays waiting for good (seen in headless Chromium: still waiting minutes
  // later, and a second message changed nothing, its first skipWaiting() never having returned).
  // So the page asks only when none of its own downloads is on its way: before the game starts,
  // once index.html's early requests have their answers; after, when the module fetches nothing.
  var earlyAnswered = !early.afterPicture;
  if (early.afterPicture) {
    early.afterPicture(function () {
      var asked = Object.keys(early.started || {}).map(function (k) {
        return early.started[k].res.then(function () {}, function () {});
      });
      Promise.all(asked).then(function () { earlyAnswered = true; });
    });
  }
  function quiet() {
    var fetching = window.Module && Module.kwFetching ? Module.kwFetching() : 0;
    return (started || earlyAnswered) && fetching === 0;
  }
  var QUIET_POLL_MS = 200;
  function takeOver(why) {
    var reg = worker.reg;
    if (!reg || worker.reloading || !atTitle() || !navigator.serviceWorker.controller) return;
    if (reg.waiting) {
      // one message to each waiting worker: a second is not answered where the first was not
      if (worker.asked === reg.waiting) return;
      if (!quiet()) {
        if (!worker.quietTimer) {
          worker.quietTimer = setTimeout(function () {
            worker.quietTimer = null;
            takeOver(why);
          }, QUIET_POLL_MS);
        }
        return;
      }
      worker.asked = reg.waiting;
      worker.askedAt = Date.now();
      console.log('kelpora: the new build is asked to take over (' + why + ')');
      reg.waiting.postMessage({ kelpora: 'take-over' });
    } else if (worker.fresh) {
      // the new worker is in control: the reload loads its build from its cache
      worker.reloading = true;
      console.log('kelpora: a new build takes over (' + why + ')');
      reloadWhenSaved(0);
    }
  }
  function watch(reg) {
    worker.reg = reg;
    function installed(w) {
      if (!w) return;
      w.addEventListener('statechange', function () {
        if (w.state === 'installed' && document.visibilityState === 'hidden') takeOver('installed while away');
      });
    }
    installed(reg.installing);
    reg.addEventListener('updatefound', function () { installed(reg.installing); });
  }
  if (hasWorker) {
    var hadController = !!navigator.serviceWorker.controller;
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      // the first visit's worker taking the page in hand changes nothing; a new build does
      if (!hadController) {
        hadController = true;
        return;
      }
      worker.fresh = true;
      takeOver('now in control');
    });
    // A build that finished installing during an earlier visit takes over now, before the game
    // starts: the game waits for it (TAKE_OVER_MS at most), and the page reloads into the new
    // build once it is in control.
    var TAKE_OVER_MS = 2500;
    worker.before = navigator.serviceWorker.getRegistration().then(function (reg) {
      if (!reg) return;
      watch(reg);
      if (!navigator.serviceWorker.controller) return;
      if (!reg.waiting) return stale(reg);
      takeOver('waiting since an earlier visit');
      // the wait counts from the message, which waits for index.html's requests to be answered
      return new Promise(function (resolve) {
        var from = Date.now();
        (function wait() {
          if (worker.reloading) return resolve();
          var since = worker.asked ? worker.askedAt : from;
          if (Date.now() - since >= TAKE_OVER_MS) {
            console.warn('kelpora: the new build did not take over: the game starts in this one');
            return resolve();
          }
          setTimeout(wait, 100);
        })();
      });
    }, function () {});
  }
  // A page of an older build whose registration has a newer worker (the new build took over while
  // this page was on its way, as the last page of the old one closed) reloads into the new build
  // before the game starts, once a session. The worker says its build (a message and its answer).
  function stale(reg) {
    if (!build || !reg.active || typeof MessageChannel !== 'function') return null;
    return new Promise(function (resolve) {
      var ch = new MessageChannel();
      var timer = setTimeout(resolve, 1000);
      ch.port1.onmessage = function (e) {
        clearTimeout(timer);
        var theirs = e.data && e.data.build;
        var key = 'kelpora-reloaded-from', again = true;
        try { again = sessionStorage.getItem(key) === build; } catch (err) { /* no second try */ }
        if (typeof theirs !== 'string' || theirs === build || again) return resolve();
        try { sessionStorage.setItem(key, build); } catch (err) { return resolve(); }
        worker.reloading = true;
        console.log('kelpora: build ' + theirs + ' is in control: the page reloads into it');
        location.reload();
      };
      reg.active.postMessage({ kelpora: 'build' }, [ch.port2]);
    });
  }
  function checkForUpdate() {
    if (worker.reg) {
      worker.reg.update().catch(function (e) { console.warn('kelpora: no new build looked for: ' + e); });
    }
  }
  function workerStarted() {
    if (!hasWorker) return;
    // registered once the game runs: its install does not compete with the first download
    navigator.serviceWorker.register('sw.js').then(function (reg) {
      if (worker.reg !== reg) watch(reg);
    }, function (e) {
      console.warn('kelpora: no offline copy: ' + e);
    });
    navigator.serviceWorker.ready.then(function (reg) {
      // the files of the first visit the worker has not seen pass
      if (reg.active) reg.active.postMessage({ kelpora: 'complete' });
      checkForUpdate();
    });
  }
  function workerMode(mode) {
    var fromRun = worker.mode !== '' && worker.mode !== 'TITLE' && mode === 'TITLE';
    worker.mode = mode;
    if (fromRun) takeOver('a run ended');
  }
  // Looked for on the way to the background too: the new build then installs while the player is
  // away (in headless Chromium a registration's update does not even start while the game draws).
  document.addEventListener('visibilitychange', function () {
    if (started) checkForUpdate();
    if (document.visibilityState === 'hidden') takeOver('the page is hidden');
  });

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
    showProblem: showProblem,
    audioOutput: function () { return window.Module && Module.kwAudioOutput ? Module.kwAudioOutput() : null; },
    syncs: function () { return window.Module && Module.kwSyncs ? Module.kwSyncs() : null; },
    copies: function () { return window.Module && Module.kwCopies ? Module.kwCopies() : null; },
    dataFiles: function () { return window.Module && Module.kwDataFiles ? Module.kwDataFiles() : []; },
    audio: function () { return window.Module && Module.kwAudio ? Module.kwAudio() : 'none'; },
    awake: function () { return lock !== null; },
    worker: function () {
      return { controlled: hasWorker && !!navigator.serviceWorker.controller, waiting: !!(worker.reg && worker.reg.waiting),
               mode: worker.mode };
    },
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
    function addGame() {
      var script = document.createElement('script');
      script.src = addressOf('kelpora.js');
      script.async = true;
      script.onerror = function () { showProblem('network', 'kelpora.js: cannot be fetched (the network or the server is not answering)'); };
      document.body.appendChild(script);
    }
    // after the title's picture, with the game's other downloads index.html starts; a new build
    // waiting to take over goes first
    function afterWorker() {
      if (worker.reloading) return;  // the new build's page comes instead
      if (early.afterPicture) early.afterPicture(addGame);
      else addGame();
    }
    if (worker.before) worker.before.then(afterWorker, afterWorker);
    else afterWorker();
  }

  load();
})();
