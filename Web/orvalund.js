// Orvalund VR for today's browsers: the page side of the plug-in. Every <embed> and <object>
// of the page whose type is one of the plug-in's MIME types, or whose file has one of its
// extensions, becomes a pane (a canvas) run by the plug-in inside this module. This script plays
// the browser: it creates the instances with the element's attributes, streams the file as it
// arrives, sends idle events at every animation frame and forwards pointer and keys.
// Calls into the module are made one at a time: the plug-in's long calls (a load, a drag, the
// preferences dialog) yield to the browser at every frame they draw and resume later.
(function () {
  'use strict';
  const kMaxPanes = 20;
  const NPRES_DONE = 0, NPRES_NETWORK_ERR = 1, NPRES_USER_BREAK = 2;
  const mouseDown = 1, keyDown = 3, kF1KeyMessage = 0x7A10;
  const script = document.currentScript;

  Module.noInitialRun = true;
  Module.print = function (text) { console.log(text); };
  Module.printErr = function (text) { console.warn(text); };
  Module.locateFile = extensionFile() || function (path, prefix) {
    return script && script.src ? new URL(path, script.src).href : prefix + path;
  };
  Module.orvalundInput = {x: 0, y: 0, button: false, shift: false, control: false};

  const panes = [];          // by canvas number
  let types = [];            // [{mime, exts}]
  let queue = Promise.resolve();
  let pending = 0;           // calls queued or running
  let quietFrames = 0;       // animation frames in a row in which no pane drew and nothing waited

  // One call into the module at a time, in order. Resolves with the call's result.
  function call(name, ret, argTypes, args) {
    pending++;
    const run = () => Promise.resolve(Module.ccall(name, ret, argTypes, args, {async: true}))
      .finally(function () { Module.orvalundResumedAt = undefined; });   // a frame's work ends with its call
    const p = queue.then(run, run);
    queue = p.catch(function (e) { console.error('orvalund: ' + name + ' failed: ' + (e && e.stack || e)); })
             .then(function () { pending--; });
    return p;
  }

  function readTypes() {
    const text = new TextDecoder().decode(Module.FS.readFile('/OrvalundVR.plugin/Info.ini'));
    let section = '';
    const list = [];
    for (let line of text.split('\n')) {
      line = line.trim();
      if (!line || line[0] === '#' || line[0] === ';') continue;
      if (line[0] === '[') { section = line.replace(/^\[|\].*$/g, '').trim(); continue; }
      const eq = line.indexOf('=');
      if (section !== 'mime' || eq < 0) continue;
      const exts = line.slice(eq + 1).split(',').map(e => e.trim().replace(/^\./, '').toLowerCase()).filter(Boolean);
      list.push({mime: line.slice(0, eq).trim().toLowerCase(), exts: exts});
    }
    return list;
  }

  function sourceOf(el) {
    return el.tagName === 'OBJECT' ? (el.getAttribute('data') || paramOf(el, 'src') || '') : (el.getAttribute('src') || '');
  }

  function paramOf(el, name) {
    for (const p of el.children)
      if (p.tagName === 'PARAM' && (p.getAttribute('name') || '').toLowerCase() === name) return p.getAttribute('value');
    return null;
  }

  // The MIME type the plug-in opens the element as, or null.
  function typeOf(el) {
    const declared = (el.getAttribute('type') || '').trim().toLowerCase();
    for (const t of types) if (t.mime === declared) return t.mime;
    const src = sourceOf(el).split(/[?#]/)[0];
    const dot = src.lastIndexOf('.');
    if (dot < 0) return null;
    const ext = src.slice(dot + 1).toLowerCase();
    for (const t of types) if (t.exts.indexOf(ext) >= 0) return t.mime;
    return null;
  }

  // src, width, height, type first, then the other attributes as written, then the params.
  function attributesOf(el, mime) {
    const names = [], values = [];
    const put = (n, v) => { names.push(n); values.push(v == null ? '' : String(v)); };
    put('src', sourceOf(el));
    put('width', el.getAttribute('width') || '');
    put('height', el.getAttribute('height') || '');
    put('type', el.getAttribute('type') || mime);
    const first = ['src', 'width', 'height', 'type'];
    for (const a of el.attributes) if (first.indexOf(a.name.toLowerCase()) < 0) put(a.name, a.value);
    if (el.tagName === 'OBJECT')
      for (const p of el.children)
        if (p.tagName === 'PARAM' && p.getAttribute('name')) put(p.getAttribute('name'), p.getAttribute('value'));
    return {names: names, values: values};
  }

  function cssSize(el, name, fallback) {
    const v = parseInt(el.getAttribute(name), 10);
    return v > 0 ? v : fallback;
  }

  function allocStrings(list) {
    const ptrs = list.map(s => Module.allocateUTF8(s));
    const array = Module._malloc(4 * Math.max(1, ptrs.length));
    ptrs.forEach((p, i) => { Module.HEAP32[(array >> 2) + i] = p; });
    return {array: array, free: () => { ptrs.forEach(p => Module._free(p)); Module._free(array); }};
  }

  function candidates(root) {
    const found = [];
    const all = root.querySelectorAll ? root.querySelectorAll('embed, object') : [];
    const list = (root.matches && root.matches('embed, object')) ? [root].concat(Array.from(all)) : Array.from(all);
    for (const el of list) {
      if (el.orvalundPane !== undefined || el.closest('.orvalund-pane')) continue;
      if (!typeOf(el)) continue;
      // An embed inside an object the plug-in takes is that object's fallback: one pane.
      let outer = el.parentElement, nested = false;
      while (outer) {
        if (outer.tagName === 'OBJECT' && (outer.orvalundPane !== undefined || typeOf(outer))) nested = true;
        outer = outer.parentElement;
      }
      if (!nested) found.push(el);
    }
    return found;
  }

  function makePane(el) {
    const number = panes.length;
    const mime = typeOf(el);
    // Taken before the element is hidden: its style is the page's, not ours.
    const attrs = attributesOf(el, mime);
    const width = cssSize(el, 'width', 320), height = cssSize(el, 'height', 240);
    const dpr = window.devicePixelRatio || 1;
    const box = document.createElement('span');
    box.className = 'orvalund-pane';
    box.style.cssText = 'display:inline-block;position:relative;vertical-align:bottom;width:' + width + 'px;height:' + height + 'px';
    const canvas = document.createElement('canvas');
    canvas.id = 'orvalund-pane-' + number;
    canvas.width = Math.round(width * dpr);
    canvas.height = Math.round(height * dpr);
    canvas.tabIndex = 0;
    canvas.style.cssText = 'width:' + width + 'px;height:' + height + 'px;display:block;outline:none;touch-action:none';
    box.appendChild(canvas);
    el.parentNode.insertBefore(box, el);
    el.style.display = 'none';
    const pane = {number: number, element: el, box: box, canvas: canvas, mime: mime, alive: false, gone: false,
                  src: sourceOf(el), abort: new AbortController(), path: null};
    el.orvalundPane = number;
    panes.push(pane);
    hookInput(pane);
    const n = allocStrings(attrs.names), v = allocStrings(attrs.values);
    const type = Module.allocateUTF8(mime);
    call('orvalund_pane_new', 'number', ['number', 'number', 'number', 'number', 'number', 'number', 'number'],
         [number, type, attrs.names.length, n.array, v.array, canvas.width, canvas.height]).then(function (err) {
      n.free(); v.free(); Module._free(type);
      if (err !== 0) {
        const note = document.createElement('span');
        note.className = 'orvalund-refused';
        note.style.cssText = 'position:absolute;left:0;top:0;right:0;bottom:0;display:flex;align-items:center;justify-content:center;font:13px sans-serif;background:#eee;color:#333;text-align:center';
        note.textContent = 'Orvalund VR could not show this panorama (error ' + err + ')' +
          (number >= kMaxPanes ? ': a page shows at most ' + kMaxPanes + ' panoramas.' : '.');
        box.appendChild(note);
        console.error('orvalund: the plug-in refused the pane of ' + pane.src + ' (NPP_New error ' + err + ')');
        call('orvalund_pane_destroy', 'number', ['number'], [number]);
        pane.gone = true;
        return;
      }
      pane.alive = true;
      if (pane.src) stream(pane);
    });
  }

  // The file, read as it arrives: NPP_NewStream once the answer comes, NPP_Write as the bytes
  // do, the whole file in the module's file system for NPP_StreamAsFile, NPP_DestroyStream.
  async function stream(pane) {
    const url = new URL(pane.src, document.baseURI).href;
    let response = null, failure = null;
    try { response = await fetch(url, {signal: pane.abort.signal}); } catch (e) { failure = String(e); }
    if (pane.gone) return;
    // The length as a browser gives it: 0 when the server sends none, or when it counts the
    // bytes of an encoding (gzip) that fetch takes off.
    const encoded = response && (response.headers.get('Content-Encoding') || 'identity') !== 'identity';
    const length = response && !encoded ? Number(response.headers.get('Content-Length') || 0) : 0;
    const urlPtr = Module.allocateUTF8(url);
    const err = await call('orvalund_stream_new', 'number', ['number', 'number', 'number'], [pane.number, urlPtr, length]);
    Module._free(urlPtr);
    if (err !== 0) { console.error('orvalund: the plug-in refused the stream of ' + url + ' (error ' + err + ')'); return; }
    pane.stream = 'open';
    if (response && !response.ok) failure = 'HTTP ' + response.status + ' ' + response.statusText;
    if (failure) {
      console.error('orvalund: cannot load ' + url + ': ' + failure);
      pane.stream = 'failed';
      await call('orvalund_stream_destroy', 'number', ['number', 'number'], [pane.number, NPRES_NETWORK_ERR]);
      return;
    }
    const dir = '/tmp/orvalund-pane-' + pane.number;
    try { Module.FS.mkdir(dir); } catch (e) {}
    const name = decodeURIComponent(new URL(url).pathname.split('/').pop() || 'stream') .replace(/[^\w.\-]/g, '_');
    pane.path = dir + '/' + name;
    const file = Module.FS.open(pane.path, 'w');
    const reader = response.body.getReader();
    let offset = 0, broken = false;
    for (;;) {
      let step;
      try { step = await reader.read(); } catch (e) { failure = String(e); break; }
      if (step.done || pane.gone) break;
      const bytes = step.value;
      Module.FS.write(file, bytes, 0, bytes.length);
      // As much as NPP_WriteReady allows at a time; what the plug-in does not take is offered again.
      let at = 0;
      while (at < bytes.length && !pane.gone) {
        const ready = await call('orvalund_stream_write_ready', 'number', ['number'], [pane.number]);
        if (ready < 0) { broken = true; break; }
        const n = Math.min(bytes.length - at, Math.max(ready, 0) || 0);
        if (n === 0) { await new Promise(r => requestAnimationFrame(r)); continue; }
        const buf = Module._malloc(n);
        Module.HEAPU8.set(bytes.subarray(at, at + n), buf);
        const taken = await call('orvalund_stream_write', 'number', ['number', 'number', 'number', 'number'],
                                 [pane.number, offset, n, buf]);
        Module._free(buf);
        if (taken < 0) { broken = true; break; }
        at += Math.min(taken, n);
        offset += Math.min(taken, n);
      }
      if (broken) break;
    }
    Module.FS.close(file);
    if (pane.gone) return;
    if (broken) {
      reader.cancel();
      console.error('orvalund: the plug-in broke off the stream of ' + url);
      pane.stream = 'broken';
      await call('orvalund_stream_destroy', 'number', ['number', 'number'], [pane.number, NPRES_USER_BREAK]);
      return;
    }
    if (failure) {
      console.error('orvalund: the download of ' + url + ' failed: ' + failure);
      pane.stream = 'failed';
      await call('orvalund_stream_destroy', 'number', ['number', 'number'], [pane.number, NPRES_NETWORK_ERR]);
      return;
    }
    const pathPtr = Module.allocateUTF8(pane.path);
    await call('orvalund_stream_as_file', null, ['number', 'number'], [pane.number, pathPtr]);
    Module._free(pathPtr);
    await call('orvalund_stream_destroy', 'number', ['number', 'number'], [pane.number, NPRES_DONE]);
    pane.stream = 'done';
  }

  function destroyPane(pane) {
    if (pane.gone) return;
    pane.gone = true;
    pane.abort.abort();
    if (pane.box.parentNode) pane.box.remove();
    call('orvalund_pane_destroy', 'number', ['number'], [pane.number]).then(function () {
      if (pane.path) { try { Module.FS.unlink(pane.path); } catch (e) {} }
      console.log('orvalund: pane ' + pane.number + ' (' + pane.src + ') destroyed');
    });
  }

  // shiftKey and controlKey of the event records.
  function modifiersOf(shift, control) { return (shift ? 0x0200 : 0) | (control ? 0x1000 : 0); }

  // The pointer in the platform's global coordinates: the pane's origin as the port sees it
  // (its box in viewport device pixels) plus the point in the pane's own canvas pixels, found
  // through any CSS transform, page zoom or device pixel ratio. Outside any pane, the pane
  // pressed or focused last is the reference, so a drag that leaves it goes on.
  let pointerPane = null;
  function notePointer(e) {
    const s = Module.orvalundInput;
    const over = panes.find(p => p.canvas === e.target);
    const pane = over || pointerPane;
    const dpr = window.devicePixelRatio || 1;
    if (pane && pane.canvas.isConnected) {
      const c = pane.canvas, r = c.getBoundingClientRect();
      let x, y;
      if (over && typeof e.offsetX === 'number') { x = e.offsetX; y = e.offsetY; }
      else { x = (e.clientX - r.left) * c.clientWidth / (r.width || 1); y = (e.clientY - r.top) * c.clientHeight / (r.height || 1); }
      s.x = Math.round(r.left * dpr) + Math.round(x * c.width / (c.clientWidth || 1));
      s.y = Math.round(r.top * dpr) + Math.round(y * c.height / (c.clientHeight || 1));
    } else {
      s.x = Math.round(e.clientX * dpr);
      s.y = Math.round(e.clientY * dpr);
    }
    s.shift = e.shiftKey;
    s.control = e.ctrlKey;
  }

  function hookInput(pane) {
    const c = pane.canvas;
    c.addEventListener('pointerdown', function (e) {
      // Touch and pen press as the mouse does; only the main button of a mouse.
      if (e.button !== 0 || !e.isPrimary) return;
      pointerPane = pane;
      notePointer(e);
      Module.orvalundInput.button = true;
      c.setPointerCapture(e.pointerId);
      c.focus();
      e.preventDefault();
      const s = Module.orvalundInput;
      if (pane.alive) call('orvalund_pane_event', 'number', ['number', 'number', 'number', 'number', 'number', 'number'],
                           [pane.number, mouseDown, 0, s.x, s.y, modifiersOf(e.shiftKey, e.ctrlKey)]).then(keepPreferences);
    });
    c.addEventListener('focus', function () { pointerPane = pane; });
    c.addEventListener('keydown', function (e) {
      let message = 0;
      if (e.key === 'F1') message = kF1KeyMessage;
      else if (e.key.length === 1 && e.key.charCodeAt(0) < 256) message = e.key.charCodeAt(0);
      if (!message || !pane.alive) return;
      e.preventDefault();
      const s = Module.orvalundInput;
      call('orvalund_pane_event', 'number', ['number', 'number', 'number', 'number', 'number', 'number'],
           [pane.number, keyDown, message, s.x, s.y, modifiersOf(e.shiftKey, e.ctrlKey)]).then(keepPreferences);
    });
  }

  window.addEventListener('pointermove', notePointer, true);
  window.addEventListener('pointerup', function (e) { notePointer(e); if (e.button === 0) Module.orvalundInput.button = false; }, true);
  window.addEventListener('pointercancel', function () { Module.orvalundInput.button = false; }, true);
  window.addEventListener('keydown', function (e) { Module.orvalundInput.shift = e.shiftKey; Module.orvalundInput.control = e.ctrlKey; }, true);
  window.addEventListener('keyup', function (e) { Module.orvalundInput.shift = e.shiftKey; Module.orvalundInput.control = e.ctrlKey; }, true);

  let idleBusy = false, idleRounds = 0;
  function tick() {
    requestAnimationFrame(tick);
    if (idleBusy || pending > 0) { quietFrames = 0; return; }
    const live = panes.filter(pane => pane.alive && !pane.gone);
    if (live.length === 0) return;
    // Idle events: every live pane gets one in every animation frame, as a browser sends one
    // to each plug-in, so that twenty auto-panning panes all move smoothly (each pane keeps its
    // own frame timer); a still pane's costs next to nothing.
    idleBusy = true;
    const s = Module.orvalundInput;
    const modifiers = modifiersOf(s.shift, s.control);
    let drewAny = false;
    Promise.all(live.map(pane =>
      call('orvalund_pane_idle', 'number', ['number', 'number', 'number', 'number'], [pane.number, s.x, s.y, modifiers])
        .then(function (drew) {
          if (drew) { pane.drawn = (pane.drawn || 0) + 1; drewAny = true; }
        }))).then(function () {
      quietFrames = drewAny ? 0 : quietFrames + 1;
      idleRounds++;
      idleBusy = false;
    }, function () { idleBusy = false; });
  }

  function scan(root) { for (const el of candidates(root)) makePane(el); }

  function watch() {
    new MutationObserver(function (records) {
      for (const r of records) {
        for (const node of r.addedNodes) if (node.nodeType === 1) scan(node);
      }
      for (const pane of panes)
        if (!pane.gone && (!pane.element.isConnected || !pane.box.isConnected)) destroyPane(pane);
    }).observe(document.documentElement, {childList: true, subtree: true});
  }

  // The preferences folder (FindFolder's, under the module's home) is kept in the browser's
  // IndexedDB, so that what the preferences dialog saves outlives the visit.
  const kPrefsRoot = '/home/web_user/.config';
  let prefsKept = false;
  async function mountPreferences() {
    if (Module.orvalundExtension) { extensionPreferences(); return; }
    try {
      try { Module.FS.mkdir(kPrefsRoot); } catch (e) {}
      Module.FS.mount(IDBFS, {}, kPrefsRoot);
      await new Promise((resolve, reject) => Module.FS.syncfs(true, e => (e ? reject(e) : resolve())));
      prefsKept = true;
    } catch (e) {
      console.warn('orvalund: preferences are kept for this visit only: ' + e);
    }
  }
  Module.orvalundPrefsWrites = 0;   // write-backs finished (tests wait for one)
  function keepPreferences() {
    if (Module.orvalundExtension) { keepExtensionPreferences(); return; }
    if (!prefsKept) return;
    Module.FS.syncfs(false, e => {
      if (e) console.warn('orvalund: the preferences were not kept: ' + e);
      else Module.orvalundPrefsWrites++;
    });
  }

  // The browser extension's copy (its page-world script, its viewer page) runs with
  // Module.orvalundExtension = {base, preferences, save}: the module's files are the
  // extension's, and the preferences file lives in the extension's storage, shared by every
  // site, instead of each site's IndexedDB.
  function extensionFile() {
    const extension = Module.orvalundExtension;
    return extension ? function (path) { return extension.base + path; } : null;
  }
  const kPrefsFile = kPrefsRoot + '/Orvalund/Preferences';
  let extensionPrefsSent = null;   // the file as last handed to the extension (base64)
  function extensionPreferences() {
    extensionPrefsSent = Module.orvalundExtension.preferences || null;
    if (!extensionPrefsSent) return;
    try {
      const text = atob(extensionPrefsSent), bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      Module.FS.mkdirTree(kPrefsRoot + '/Orvalund');
      Module.FS.writeFile(kPrefsFile, bytes);
    } catch (e) {
      console.warn('orvalund: the extension\'s preferences could not be read: ' + e);
    }
  }
  function keepExtensionPreferences() {
    let bytes;
    try { bytes = Module.FS.readFile(kPrefsFile); } catch (e) { return; }
    const text = btoa(String.fromCharCode.apply(null, bytes));
    if (text === extensionPrefsSent) return;
    extensionPrefsSent = text;
    Module.orvalundExtension.save(text);
    Module.orvalundPrefsWrites++;
  }

  async function start() {
    types = readTypes();
    await mountPreferences();
    const err = await call('orvalund_host_start', 'number', [], []);
    if (err !== 0) { console.error('orvalund: the plug-in did not start (error ' + err + ')'); return; }
    scan(document);
    watch();
    requestAnimationFrame(tick);
  }

  Module.onRuntimeInitialized = function () {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  };
  // For tests and pages: each pane's state, and how many animation frames the page has been still.
  Module.orvalundPanes = function () {
    return panes.map(p => ({number: p.number, src: p.src, alive: p.alive && !p.gone, gone: p.gone, stream: p.stream || null,
                           drawn: p.drawn || 0}));
  };
  Module.orvalundQuietFrames = function () { return quietFrames; };
  // Animation frames whose idle events have all been answered.
  Module.orvalundIdleRounds = function () { return idleRounds; };
})();
