// Kelpora Wave's keyboard and gamepad in the page: the keys the game reads go to it as presses
// and releases (the browser's own use of them, scrolling and moving the focus, is kept out), the
// first gamepad of the standard mapping is read on every animation frame, and a landing or a hit
// vibrates the phone and the pad where they can. For assistive technology: the canvas is labelled,
// and two live regions say the screen shown and the focused button as the game reports them.
(function () {
  'use strict';

  var M = window.Module;
  if (!M) return;
  var canvas = document.getElementById('canvas');
  var ready = function () { return M.calledRun && M._kw_web_key; };

  // ---- the canvas's label and the live regions, in the page's language ----
  var LABEL = {
    ja: 'ケルポラウェーブ。矢印キーで操作、スペースでジャンプ、Escで一時停止',
    ko: '켈포라 웨이브. 화살표 키로 조작, 스페이스로 점프, Esc로 일시 정지',
    fr: 'Kelpora Wave. Flèches pour diriger, Espace pour sauter, Échap pour la pause',
    'zh-Hant': 'Kelpora Wave。方向鍵操作，空白鍵跳躍，Esc 暫停',
    'zh-Hans': 'Kelpora Wave。方向键操作，空格键跳跃，Esc 暂停',
    en: 'Kelpora Wave. Arrow keys steer, Space jumps, Escape pauses',
  };
  function labelFor(code) {
    var c = (code || 'en').toLowerCase();
    if (c.indexOf('ja') === 0) return LABEL.ja;
    if (c.indexOf('ko') === 0) return LABEL.ko;
    if (c.indexOf('fr') === 0) return LABEL.fr;
    if (c.indexOf('zh') === 0) return /hant|-tw|-hk|-mo/.test(c) ? LABEL['zh-Hant'] : LABEL['zh-Hans'];
    return LABEL.en;
  }
  canvas.setAttribute('role', 'application');
  canvas.setAttribute('aria-label', labelFor(document.documentElement.lang));
  canvas.setAttribute('aria-describedby', 'said-screen');

  function region(id) {
    var d = document.createElement('div');
    d.id = id;
    d.setAttribute('aria-live', 'polite');
    d.setAttribute('aria-atomic', 'true');
    // read, never seen
    d.style.cssText = 'position:absolute;width:1px;height:1px;margin:-1px;padding:0;border:0;overflow:hidden;' +
      'clip:rect(0 0 0 0);clip-path:inset(50%);white-space:nowrap';
    document.body.appendChild(d);
    return d;
  }
  var saidScreen = region('said-screen'), saidFocus = region('said-focus');
  M.kwAnnounce = function (what, text) {
    if (what === 0) saidScreen.textContent = text;
    else if (text) saidFocus.textContent = text;
  };

  // ---- the keyboard ----
  var numbers = null;  // code name -> the game's key number
  function keyNumber(code) {
    if (!numbers) {
      if (!ready()) return 0;
      numbers = Object.create(null);
      UTF8ToStringSafe(M._kw_web_key_names()).split(',').forEach(function (n, i) { numbers[n] = i + 1; });
    }
    return numbers[code] || 0;
  }
  function UTF8ToStringSafe(p) { return M.UTF8ToString ? M.UTF8ToString(p) : ''; }
  var held = Object.create(null);
  function onKey(e, down) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;  // the browser's shortcuts stay the browser's
    var k = keyNumber(e.code);
    if (!k) return;
    // arrows and Space would scroll, Tab would take the focus out of the game
    e.preventDefault();
    if (down && e.repeat) return;
    if (down) held[e.code] = k;
    else if (!held[e.code]) return;
    else delete held[e.code];
    M._kw_web_key(k, down ? 1 : 0);
  }
  window.addEventListener('keydown', function (e) { onKey(e, true); }, true);
  window.addEventListener('keyup', function (e) { onKey(e, false); }, true);
  // the page loses the keyboard: every held key is let go
  function letGo() {
    Object.keys(held).forEach(function (c) { if (ready()) M._kw_web_key(held[c], 0); });
    held = Object.create(null);
  }
  window.addEventListener('blur', letGo);
  document.addEventListener('visibilitychange', function () { if (document.visibilityState === 'hidden') letGo(); });
  // the game's canvas holds the page's focus, so that keys go nowhere else
  canvas.setAttribute('tabindex', '0');
  canvas.addEventListener('pointerdown', function () { canvas.focus({ preventScroll: true }); });
  window.addEventListener('load', function () { canvas.focus({ preventScroll: true }); });

  // ---- the gamepad: the standard mapping's buttons as the game's bits ----
  var BITS = [[0, 1], [1, 2], [2, 4], [3, 8], [9, 16], [8, 32], [4, 64], [5, 128], [12, 256], [13, 512], [14, 1024], [15, 2048]];
  var last = '';
  var padIndex = -1;
  function firstPad() {
    var pads = navigator.getGamepads ? navigator.getGamepads() : [];
    for (var i = 0; i < pads.length; ++i) {
      if (pads[i] && pads[i].connected && (pads[i].mapping === 'standard' || padIndex === i)) return pads[i];
    }
    return null;
  }
  function poll() {
    requestAnimationFrame(poll);
    if (!ready() || !M._kw_web_pad) return;
    var p = firstPad();
    var state;
    if (!p) {
      padIndex = -1;
      state = '0';
      if (state !== last) M._kw_web_pad(0, 0, 0, 0);
    } else {
      padIndex = p.index;
      var bits = 0;
      BITS.forEach(function (b) { if (p.buttons[b[0]] && p.buttons[b[0]].pressed) bits |= b[1]; });
      var lx = p.axes.length > 0 ? p.axes[0] : 0, ly = p.axes.length > 1 ? p.axes[1] : 0;
      state = '1,' + lx.toFixed(3) + ',' + ly.toFixed(3) + ',' + bits;
      if (state !== last) M._kw_web_pad(1, lx, ly, bits);
    }
    last = state;
  }
  requestAnimationFrame(poll);

  // ---- the browser test's view: the live regions' last words and whether a pad is seen ----
  if (window.kelpora) {
    window.kelpora.said = function () {
      return ready() && M._kw_web_said ? JSON.parse(M.UTF8ToString(M._kw_web_said())) : null;
    };
  }

  // ---- vibration on landings and hits (off with the vibration preference: the game asks none) ----
  M.kwVibrate = function (ms, strength) {
    if (navigator.vibrate) {
      try { navigator.vibrate(ms); } catch (e) { /* a page without a gesture yet */ }
    }
    var p = firstPad();
    if (p && p.vibrationActuator && p.vibrationActuator.playEffect) {
      p.vibrationActuator.playEffect('dual-rumble', { duration: ms, strongMagnitude: strength, weakMagnitude: strength / 2 })
        .catch(function () {});
    }
  };
})();
