// The page around the game (run before the game's own script): the canvas sized to the screen, the
// text field that brings up the phone's keyboard, the promotion frames, and the figures the page's
// benchmark and tests read (Module.boxvaultPage).
(function () {
  'use strict';
  var canvas = document.getElementById('canvas');
  var field = document.getElementById('textfield');
  var status = document.getElementById('status');

  // The game's 2:3 area, as large as the window allows, centred (black bars around it).
  function fitCanvas() {
    var vv = window.visualViewport;
    var w = vv ? vv.width : window.innerWidth;
    var h = vv ? vv.height : window.innerHeight;
    var cw = Math.floor(Math.min(w, h * 2 / 3));
    var ch = Math.floor(cw * 3 / 2);
    canvas.style.width = cw + 'px';
    canvas.style.height = ch + 'px';
    canvas.style.left = Math.floor((w - cw) / 2) + 'px';
    canvas.style.top = Math.floor((h - ch) / 2) + 'px';
    page.placeTextField();
    for (var id in page.views) page.placeView(+id);
  }

  // CSS pixels of the page per pixel of the canvas's picture.
  function cssPerPixel() {
    return canvas.width > 0 ? canvas.getBoundingClientRect().width / canvas.width : 1;
  }

  // The page's address asks for a seed, a level, another server or a stop: ?seed=7&start-level=99
  function argumentsFromQuery() {
    var args = [];
    var names = { 'seed': '--seed', 'start-level': '--start-level', 'server': '--server', 'stop-after': '--stop-after' };
    var query = new URLSearchParams(location.search);
    query.forEach(function (value, name) {
      if (names[name]) args.push(names[name], value);
    });
    return args;
  }

  // Straight calls, not ccall: while the game sleeps in a blocking call ccall takes any call for one
  // that went to sleep too and hands back a promise.
  function callText(name, text) {
    var ptr = Module.allocateUTF8(text);
    Module['_' + name](ptr);
    Module._free(ptr);
  }

  var page = {
    loadStart: performance.now(),
    scene: '',
    sceneFrame: -1,
    scenes: [],
    firstTitleMs: -1,
    firstTitleAt: -1,
    frames: 0,
    frameWork: [],
    frameGaps: [],
    lastFrameAt: -1,
    recordFrames: false,
    fieldWanted: false,
    fieldRect: null,
    views: {},
    nextView: 1,

    // Memory of the page: the script heap (where the browser tells it) and the program's memory.
    memory: function () {
      var js = performance.memory ? performance.memory.usedJSHeapSize : 0;
      return { jsHeap: js, wasm: Module.HEAP8 ? Module.HEAP8.length : 0 };
    },
    // The game's own account of itself (the scene, its texts, the records): JSON from the program.
    state: function () {
      return JSON.parse(Module.UTF8ToString(Module._boxvault_page_state()));
    },
    sceneShown: function (name, frame) {
      page.scene = name;
      page.sceneFrame = frame;
      page.scenes.push({ scene: name, frame: frame, ms: performance.now() - page.loadStart });
      if (name === 'TitleScene' && page.firstTitleMs < 0) {
        // Drawn in this same animation frame, once the step is over.
        page.firstTitleAt = performance.now(); // from the navigation's start
        page.firstTitleMs = page.firstTitleAt - page.loadStart;
      }
    },
    frameDone: function (workMs, frame) {
      var now = performance.now();
      page.frames = frame;
      if (page.recordFrames) {
        page.frameWork.push(workMs);
        if (page.lastFrameAt >= 0) page.frameGaps.push(now - page.lastFrameAt);
      }
      page.lastFrameAt = now;
    },

    // --- the text field over the edit box being edited ---------------------------------------
    showTextField: function (x, y, w, h, mode) {
      page.fieldWanted = true;
      page.fieldRect = [x, y, w, h];
      field.setAttribute('inputmode', mode === 1 ? 'email' : mode === 2 ? 'numeric' : 'text');
      field.type = mode === 1 ? 'email' : 'text';
      field.value = '';
      field.style.display = 'block';
      page.placeTextField();
      // Works where the browser lets a page focus by itself; otherwise the next touch does (below).
      field.focus({ preventScroll: true });
    },
    hideTextField: function () {
      page.fieldWanted = false;
      field.value = '';
      field.style.display = 'none';
      if (document.activeElement === field) field.blur();
    },
    placeTextField: function () {
      if (!page.fieldRect) return;
      var r = canvas.getBoundingClientRect();
      // The rectangle comes in window points, which are the canvas's CSS pixels.
      field.style.left = (r.left + page.fieldRect[0]) + 'px';
      field.style.top = (r.top + page.fieldRect[1]) + 'px';
      field.style.width = Math.max(1, page.fieldRect[2]) + 'px';
      field.style.height = Math.max(1, page.fieldRect[3]) + 'px';
    },

    // --- the promotion web view: a frame over the canvas ---------------------------------------
    createView: function () {
      var id = page.nextView++;
      var frame = document.createElement('iframe');
      frame.className = 'webview';
      frame.setAttribute('sandbox', 'allow-scripts allow-same-origin allow-popups allow-popups-to-escape-sandbox');
      frame.setAttribute('referrerpolicy', 'no-referrer');
      document.body.appendChild(frame);
      page.views[id] = { frame: frame, state: 0, url: '', rect: [0, 0, 0, 0], visible: false, generation: 0 };
      return id;
    },
    destroyView: function (id) {
      var v = page.views[id];
      if (!v) return;
      v.generation++;
      v.frame.remove();
      delete page.views[id];
    },
    // Asked for without reading it: an answer is a load, a network failure or a time-out is none.
    loadView: function (id, url, timeoutMs) {
      var v = page.views[id];
      if (!v) return;
      var generation = ++v.generation;
      v.url = url;
      v.state = 0;
      if (!url) { v.state = 2; return; }
      var abort = typeof AbortController !== 'undefined' ? new AbortController() : null;
      var timer = setTimeout(function () { if (abort) abort.abort(); }, timeoutMs);
      fetch(url, { mode: 'no-cors', cache: 'no-store', credentials: 'omit', signal: abort ? abort.signal : undefined })
        .then(function () {
          clearTimeout(timer);
          if (v.generation !== generation) return;
          v.frame.src = url;
          v.state = 1;
        }, function () {
          clearTimeout(timer);
          if (v.generation !== generation) return;
          v.state = 2;
        });
    },
    // 0 loading, 1 loaded, 2 failed.
    viewState: function (id) {
      var v = page.views[id];
      return v ? v.state : 2;
    },
    placeView: function (id, x, y, w, h) {
      var v = page.views[id];
      if (!v) return;
      if (x !== undefined) v.rect = [x, y, w, h];
      var r = canvas.getBoundingClientRect();
      var k = cssPerPixel();
      v.frame.style.left = (r.left + v.rect[0] * k) + 'px';
      v.frame.style.top = (r.top + v.rect[1] * k) + 'px';
      v.frame.style.width = Math.max(0, v.rect[2] * k) + 'px';
      v.frame.style.height = Math.max(0, v.rect[3] * k) + 'px';
    },
    showView: function (id, visible) {
      var v = page.views[id];
      if (!v) return;
      v.visible = !!visible;
      v.frame.style.display = visible ? 'block' : 'none';
    },
  };

  // Typed and composed text goes to the game; the field itself stays empty.
  field.addEventListener('compositionupdate', function (e) {
    callText('boxvault_text_composition', e.data || '');
  });
  field.addEventListener('compositionend', function (e) {
    callText('boxvault_text_composition', '');
    if (e.data) callText('boxvault_text_input', e.data);
    field.value = '';
  });
  field.addEventListener('input', function (e) {
    if (e.isComposing) return;
    if (field.value) callText('boxvault_text_input', field.value);
    field.value = '';
  });
  field.addEventListener('beforeinput', function (e) {
    if (e.inputType === 'deleteContentBackward' && !field.value) {
      Module._boxvault_text_key(1);
      e.preventDefault();
    }
  });
  field.addEventListener('keydown', function (e) {
    // The game's own keys (SDL's, on the window) do not see what is typed here.
    e.stopPropagation();
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === 'Backspace' && !field.value) {
      Module._boxvault_text_key(1);
      e.preventDefault();
    } else if (e.key === 'Enter') {
      Module._boxvault_text_key(2);
      e.preventDefault();
    } else if (e.key === 'Escape') {
      Module._boxvault_text_key(3);
      e.preventDefault();
    }
  });
  field.addEventListener('keyup', function (e) { e.stopPropagation(); });
  field.addEventListener('keypress', function (e) { e.stopPropagation(); });
  // A touch lets the page focus the field, which brings up the phone's keyboard.
  function focusOnTouch() {
    if (page.fieldWanted && document.activeElement !== field) field.focus({ preventScroll: true });
  }
  canvas.addEventListener('touchend', focusOnTouch, { passive: true });
  canvas.addEventListener('mouseup', focusOnTouch);

  window.addEventListener('resize', fitCanvas);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', fitCanvas);

  Module.canvas = canvas;
  Module.arguments = argumentsFromQuery();
  Module.boxvaultPage = page;
  Module.print = function (text) { console.log(text); };
  Module.printErr = function (text) { console.warn(text); };
  Module.setStatus = function (text) {
    if (status) status.textContent = text ? text.replace(/\(.*\)/, '') : '';
    if (!text && status) status.style.display = 'none';
  };
  Module.onAbort = function (what) {
    if (status) { status.style.display = 'block'; status.textContent = 'The game stopped: ' + what; }
  };
  fitCanvas();
})();
