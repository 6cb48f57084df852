// Orvalund VR for today's browsers: the page side of the plug-in. This script plays the browser
// for the plug-in inside its module: it lists the plug-in in navigator.plugins and mimeTypes,
// takes over every <embed> and <object> of the page whose file is one of the plug-in's types
// before the browser requests it, lays out a pane (a canvas) where the element would be, fetches
// the file once, creates the instance with the element's attributes, streams the file as it
// arrives, sends idle events at every animation frame and forwards pointer and keys. What is not
// the plug-in's (a video, a file that is not there) goes back to the browser or is explained in
// the pane's place.
// Calls into the module are made one at a time: the plug-in's long calls (a load, a drag, the
// preferences dialog) yield to the browser at every frame they draw and resume later.
//
// Settings, read when the script runs (window.OrvalundVR, set by an earlier script):
//   publicPath     the folder of orvalund.wasm and orvalund.data (default: this script's folder)
//   maxStreamSize  most bytes one panorama file may bring (default 2 GiB)
// The build puts the module's factory, the bundle's description and, for orvalund.single.js,
// the module's files into this template (Web/assemble.mjs).
(function (moduleFactory) {
  'use strict';
  // The browser extension's copy (built with the extension's side, Web/extension/page-world.js)
  // runs where the page has no copy of its own, with settings of its own; a page's own copy
  // that starts later takes over from it.
  const EXTENSION = /*@EXTENSION@*/null;
  const settings = EXTENSION ? {} : (window.OrvalundVR && typeof window.OrvalundVR === 'object') ? window.OrvalundVR : {};
  if (EXTENSION ? window.OrvalundVR && window.OrvalundVR.running : settings.running) {
    console.warn('orvalund: the page includes the script a second time; this copy stands down');
    return;
  }
  if (!EXTENSION && window.OrvalundVRExtension) window.OrvalundVRExtension.yieldToPage();
  try { Object.defineProperty(settings, 'running', {value: true}); } catch (e) {}   // (a frozen settings object)
  if (!EXTENSION) window.OrvalundVR = settings;

  const BUNDLE = /*@BUNDLE@*/null;
  const EMBEDDED = /*@EMBEDDED@*/null;

  const kMaxPanes = 20;
  const NPRES_DONE = 0, NPRES_NETWORK_ERR = 1, NPRES_USER_BREAK = 2;
  const mouseDown = 1, keyDown = 3, kF1KeyMessage = 0x7A10;
  const kMaxStreamSize = Number(settings.maxStreamSize) > 0 ? Number(settings.maxStreamSize) : 2 * 1024 * 1024 * 1024;
  // As the desktop's downloads: an answer within 30 s; a thumbnail within 10 s and 64 MiB.
  const kAnswerSeconds = 30;
  const kThumbnailSeconds = 10, kThumbnailLimit = 64 * 1024 * 1024;
  // Bytes of a stream held here before the plug-in takes them; more are read only as it does.
  const kBufferedBytes = 8 * 1024 * 1024;
  // Stream data is handed over in the gaps of a frame: at most this long per frame.
  const kPumpMilliseconds = 10;
  const kDefaultWidth = 320, kDefaultHeight = 240;

  const script = document.currentScript;
  // The module's files: where the page says, else beside this script, else beside the page.
  let filesBase = (function () {
    try {
      if (typeof settings.publicPath === 'string' && settings.publicPath)
        return new URL(settings.publicPath.replace(/\/?$/, '/'), document.baseURI).href;
    } catch (e) {
      console.error('orvalund: OrvalundVR.publicPath is not an address: ' + settings.publicPath);
    }
    return new URL('.', script && script.src ? script.src : document.baseURI).href;
  })();

  // The module's options: an object the page gave as OrvalundVR.module (a test that watches the
  // module's calls), or a new one; it becomes the module.
  const Module = settings.module && typeof settings.module === 'object' ? settings.module : {};
  Module.noInitialRun = true;
  Module.print = function (text) { console.log(text); noteLine(text); };
  Module.printErr = function (text) { console.warn(text); noteLine(text); };
  Module.locateFile = function (path) { return new URL(path, filesBase).href; };
  Module.onRuntimeInitialized = function () {};
  Module.orvalundInput = {x: 0, y: 0, button: false, shift: false, control: false};
  try { settings.module = Module; } catch (e) {}

  const panes = [];          // by canvas number, never reused
  let started = false;       // the plug-in answered NP_Initialize
  let moduleFailure = null;  // why the module cannot run, once known
  let queue = Promise.resolve();
  let pending = 0;           // calls queued or running
  let quietFrames = 0;       // animation frames in a row in which no pane drew and nothing waited
  let frame = 0, frameStart = 0;

  // ---- The plug-in in the page's plug-in lists ------------------------------------------
  // Pages of the plug-in era looked for a plug-in in navigator.plugins or navigator.mimeTypes
  // before they wrote their embed. Both lists get an entry of ours, shaped as browsers shaped
  // them, beside the browser's own.
  function installPluginLists() {
    const nav = window.navigator;
    const proto = Object.getPrototypeOf(nav);
    const nativePlugins = Object.getOwnPropertyDescriptor(proto, 'plugins');
    const nativeMimes = Object.getOwnPropertyDescriptor(proto, 'mimeTypes');
    if (!nativePlugins || !nativeMimes) return;
    const describe = {'video/quicktime': 'Cubic panorama movie', 'image/jpeg': 'Equirectangular panorama picture'};
    const plugin = {name: BUNDLE.name, description: BUNDLE.description, filename: 'orvalund.js'};
    const mimes = BUNDLE.types.map(t => ({type: t.mime, suffixes: t.exts.join(','),
                                          description: describe[t.mime] || BUNDLE.name, enabledPlugin: plugin}));
    fillList(plugin, mimes, m => m.type, 'Plugin');
    for (const m of mimes) Object.defineProperty(m, Symbol.toStringTag, {value: 'MimeType'});
    let plugins, mimeTypes;
    function build() {
      const theirs = Array.from(nativePlugins.get.call(nav) || []);
      const theirMimes = Array.from(nativeMimes.get.call(nav) || []).filter(m => !mimes.some(o => o.type === m.type));
      plugins = fillList({refresh: function (reload) { try { nativePlugins.get.call(nav).refresh(reload); } catch (e) {} build(); }},
                         theirs.concat([plugin]), p => p.name, 'PluginArray');
      mimeTypes = fillList({}, theirMimes.concat(mimes), m => m.type, 'MimeTypeArray');
    }
    build();
    try {
      Object.defineProperty(nav, 'plugins', {get: () => plugins, configurable: true, enumerable: true});
      Object.defineProperty(nav, 'mimeTypes', {get: () => mimeTypes, configurable: true, enumerable: true});
    } catch (e) {
      console.warn('orvalund: cannot list the plug-in in navigator.plugins: ' + e);
    }
  }

  // An array-like list as browsers made them: [i], length, item(i), namedItem(name) and the
  // entries by name.
  function fillList(target, items, nameOf, tag) {
    items.forEach((item, i) => { target[i] = item; });
    Object.defineProperties(target, {
      length: {value: items.length},
      item: {value: i => items[i >>> 0] || null},
      namedItem: {value: name => items.find(it => nameOf(it) === String(name)) || null},
      [Symbol.iterator]: {value: function () { return items[Symbol.iterator](); }},
      [Symbol.toStringTag]: {value: tag},
    });
    for (const it of items) {
      const name = nameOf(it);
      if (name && !(name in target)) Object.defineProperty(target, name, {value: it});
    }
    return target;
  }

  // ---- Which elements are the plug-in's -------------------------------------------------
  const kTaken = Symbol('orvalund');   // on a taken element: {pane, src, data}

  function mimeOfPath(path) {
    const clean = String(path || '').split(/[?#]/)[0];
    const dot = clean.lastIndexOf('.');
    if (dot < 0 || clean.indexOf('/', dot) >= 0) return null;
    const ext = clean.slice(dot + 1).toLowerCase();
    for (const t of BUNDLE.types) if (t.exts.indexOf(ext) >= 0) return t.mime;
    return null;
  }

  function paramOf(el, name) {
    if (el.tagName !== 'OBJECT') return null;
    for (const p of el.children)
      if (p.tagName === 'PARAM' && (p.getAttribute('name') || '').toLowerCase() === name) return p.getAttribute('value');
    return null;
  }

  // An attribute as the page wrote it, also once this script has taken it off the element.
  function written(el, name) {
    const taken = el[kTaken];
    if (taken && name in taken.removed) return taken.removed[name];
    return el.getAttribute(name);
  }

  // The file as written (src or data, a <param name="src"> of an object without data), and the
  // one the pane opens: qtsrc names the movie where src is a poster or a placeholder.
  function sourceOf(el) {
    const src = el.tagName === 'OBJECT' ? (written(el, 'data') || paramOf(el, 'src') || '') : (written(el, 'src') || '');
    const qtsrc = written(el, 'qtsrc') || paramOf(el, 'qtsrc') || '';
    return {written: src, file: qtsrc || src, qtsrc: !!qtsrc};
  }

  // The MIME type the plug-in opens the element as, or null.
  function typeOf(el) {
    const source = sourceOf(el);
    if (source.qtsrc) return mimeOfPath(source.file) || 'video/quicktime';
    const declared = (el.getAttribute('type') || '').trim().toLowerCase();
    for (const t of BUNDLE.types) if (t.mime === declared) return t.mime;
    return mimeOfPath(source.file);
  }

  // src, width, height, type first, then the other attributes as written, then the params.
  function attributesOf(el, mime) {
    const names = [], values = [];
    const put = (n, v) => { names.push(n); values.push(v == null ? '' : String(v)); };
    put('src', sourceOf(el).written);
    put('width', el.getAttribute('width') || '');
    put('height', el.getAttribute('height') || '');
    put('type', el.getAttribute('type') || mime);
    const first = ['src', 'width', 'height', 'type'];
    for (const a of el.attributes)
      if (first.indexOf(a.name.toLowerCase()) < 0 && !/^data-orvalund-/.test(a.name)) put(a.name, a.value);
    if (el.tagName === 'OBJECT')
      for (const p of el.children)
        if (p.tagName === 'PARAM' && p.getAttribute('name')) put(p.getAttribute('name'), p.getAttribute('value'));
    return {names: names, values: values};
  }

  function isOurs(node) { return !!(node.closest && node.closest('.orvalund-pane')); }

  // The outermost element of ours around el (an object whose fallback el is), or el itself.
  function outermost(el) {
    let top = el;
    for (let up = el.parentElement; up; up = up.parentElement)
      if ((up.tagName === 'OBJECT' || up.tagName === 'EMBED') && (up[kTaken] || typeOf(up))) top = up;
    return top;
  }

  function scan(root) {
    if (root.nodeType !== 1 || isOurs(root)) return;
    const list = Array.from(root.querySelectorAll('embed, object'));
    if (root.matches('embed, object')) list.unshift(root);
    // A param or an embed parsed inside an object can make that object ours.
    for (let up = root.parentElement; up; up = up.parentElement) if (up.tagName === 'OBJECT') list.unshift(up);
    for (const el of list) {
      if (el[kTaken] || !el.isConnected || isOurs(el) || !typeOf(el)) continue;
      if (outermost(el) === el) take(el);
    }
  }

  // ---- Taking an element over -----------------------------------------------------------
  // From the moment the script runs, the page's elements of the plug-in's types are hidden as
  // they are parsed: a browser loads no embed that was never laid out, and the pane takes its
  // place a moment later. A taken element stays hidden, unless its fallback content shows.
  function hideRules() {
    const rules = ['[data-orvalund-taken]'];
    for (const tag of ['embed', 'object']) {
      const attr = tag === 'embed' ? 'src' : 'data';
      for (const t of BUNDLE.types) {
        rules.push(tag + '[type="' + t.mime + '" i]');
        for (const e of t.exts)
          rules.push(tag + '[' + attr + '$=".' + e + '" i]', tag + '[' + attr + '*=".' + e + '?" i]', tag + '[' + attr + '*=".' + e + '#" i]');
      }
      rules.push(tag + '[qtsrc]');
    }
    // An object may name its file in a param only.
    const params = ['object:has(> param[name="qtsrc" i])'];
    for (const t of BUNDLE.types)
      for (const e of t.exts) params.push('object:has(> param[name="src" i][value$=".' + e + '" i])');
    return rules.concat(params).map(r => r + ':not([data-orvalund-fallback]){display:none!important}');
  }
  let hideSheet = null;   // the rules' sheet (or style element), for the extension's copy to take back
  function installHideRules() {
    const rules = hideRules();
    try {
      const sheet = new CSSStyleSheet();
      // One by one: a browser that does not know :has() drops only that rule.
      for (const r of rules) { try { sheet.insertRule(r, sheet.cssRules.length); } catch (e) {} }
      document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
      hideSheet = sheet;
    } catch (e) {
      const style = document.createElement('style');
      style.textContent = rules.join('\n');
      (document.head || document.documentElement).appendChild(style);
      hideSheet = style;
    }
  }
  function hide(el) { el.setAttribute('data-orvalund-taken', ''); }

  // The browser never requests what the element names: its src or data goes before the browser
  // acts on it (kept for the pane), as for every embed or object inside it.
  function neutralize(el, pane) {
    const removed = el[kTaken] ? el[kTaken].removed : {};
    for (const name of ['src', 'data']) {
      if (!el.hasAttribute(name)) continue;
      removed[name] = el.getAttribute(name);
      el.removeAttribute(name);
    }
    el[kTaken] = {pane: pane, removed: removed};
    hide(el);
  }

  function take(el) {
    // An inner element taken before its object was known to be ours is that object's fallback.
    for (const inner of el.querySelectorAll('embed, object'))
      if (inner[kTaken] && inner[kTaken].pane && inner[kTaken].pane.element === inner) destroyPane(inner[kTaken].pane);
    const number = panes.length;
    const box = document.createElement('span');
    box.className = 'orvalund-pane';
    const canvas = document.createElement('canvas');
    canvas.id = 'orvalund-pane-' + number;
    canvas.tabIndex = 0;
    canvas.width = 1;
    canvas.height = 1;
    canvas.style.cssText = 'position:absolute;left:0;top:0;width:100%;height:100%;display:block;outline:none;touch-action:none';
    box.appendChild(canvas);
    const pane = {number: number, element: el, box: box, canvas: canvas, mime: null, source: null, url: '',
                  alive: false, gone: false, making: false, stream: null, drawn: 0, size: null, made: null,
                  net: null, decided: false, failure: null, abort: new AbortController(), path: null};
    panes.push(pane);
    pane.source = sourceOf(el);
    pane.mime = typeOf(el);
    pane.attrs = attributesOf(el, pane.mime);
    neutralize(el, pane);
    for (const inner of el.querySelectorAll('embed, object')) neutralize(inner, pane);
    // A load the browser began at once (an embed of no declared type) ends when its element
    // leaves the document; it comes back in the same place.
    const parent = el.parentNode, next = el.nextSibling;
    parent.removeChild(el);
    parent.insertBefore(el, next);
    parent.insertBefore(box, el);
    layOut(pane);
    watchSize(pane);
    hookInput(pane);
    watchLayout();
    if (EXTENSION) startExtensionModule();
    if (moduleFailure) { fail(pane, moduleFailure); return; }
    if (pane.source.file) {
      try { pane.url = new URL(pane.source.file, document.baseURI).href; } catch (e) { pane.url = pane.source.file; }
      startFetch(pane);
    } else {
      pane.decided = true;
    }
    advance(pane);
  }

  // ---- Sizes, as browsers laid plug-ins out --------------------------------------------
  // The pane's box takes the element's own width and height as the page's style gives them
  // (its attributes, its CSS, percentages of the containing block) and the properties that
  // place it; its canvas has the box's size in device pixels.
  const kPlaced = ['float', 'vertical-align', 'position', 'top', 'right', 'bottom', 'left', 'z-index',
                   'margin-top', 'margin-right', 'margin-bottom', 'margin-left'];
  function layOut(pane) {
    const el = pane.element, box = pane.box;
    const cs = getComputedStyle(el);
    const length = (v, fallback) => (!v || v === 'auto') ? fallback : v;
    const width = length(cs.width, kDefaultWidth + 'px'), height = length(cs.height, kDefaultHeight + 'px');
    const style = box.style;
    const own = el.style.display;   // the page hides and shows its element with its own style
    const display = own === 'none' ? 'none' : own === 'block' ? 'block' : 'inline-block';
    const wanted = {display: display, width: width, height: height};
    for (const p of kPlaced) wanted[p] = cs.getPropertyValue(p);
    if (wanted.position === 'static') wanted.position = 'relative';
    const key = JSON.stringify(wanted);
    if (key === pane.layoutKey) return;
    pane.layoutKey = key;
    for (const [p, v] of Object.entries(wanted)) style.setProperty(p, v);
    style.setProperty('box-sizing', 'content-box');
    style.setProperty('overflow', 'hidden');
    // A percentage of a height the containing block does not fix is no height: the default.
    if (/%$/.test(height)) requestAnimationFrame(() => {
      if (!pane.gone && box.getBoundingClientRect().height === 0 && box.getClientRects().length > 0) style.height = kDefaultHeight + 'px';
    });
  }

  // The box's size in CSS pixels times the page's device pixel ratio (which page zoom and
  // emulated screens change too); the observer of device pixels also hears of a new ratio.
  function watchSize(pane) {
    if (typeof ResizeObserver === 'undefined') { notedSize(pane); return; }
    const observer = new ResizeObserver(() => notedSize(pane));
    try { observer.observe(pane.box, {box: 'device-pixel-content-box'}); } catch (e) { observer.observe(pane.box); }
    pane.resizeObserver = observer;
  }

  function notedSize(pane) {
    if (pane.gone) return;
    const dpr = window.devicePixelRatio || 1, box = pane.box;
    const size = {w: Math.round(box.clientWidth * dpr), h: Math.round(box.clientHeight * dpr)};
    // A box that is not shown (display none around it) keeps the size it had.
    if (size.w <= 0 || size.h <= 0) return;
    pane.size = size;
    if (pane.alive) resizePane(pane);
    else advance(pane);
  }

  // NPP_SetWindow with the new size, as a browser resized a plug-in; the canvas is given its new
  // size just before, so that the frame the call draws fills it.
  function resizePane(pane) {
    if (pane.resizing) return;
    pane.resizing = true;
    run(function () {
      pane.resizing = false;
      const s = pane.size;
      if (!pane.alive || pane.gone || (pane.made.w === s.w && pane.made.h === s.h)) return 0;
      pane.canvas.width = s.w;
      pane.canvas.height = s.h;
      pane.made = {w: s.w, h: s.h};
      return Module.ccall('orvalund_pane_resize', 'number', ['number', 'number', 'number'], [pane.number, s.w, s.h], {async: true});
    }, 'orvalund_pane_resize');
  }

  // Attribute and style changes (a "larger view" link), stylesheets, the window's size.
  let layoutDirty = false;
  function relayout() {
    if (!layoutDirty) return;
    layoutDirty = false;
    for (const pane of panes) if (!pane.gone && pane.element.isConnected) layOut(pane);
  }
  window.addEventListener('resize', function () { layoutDirty = true; });
  // A new device pixel ratio (page zoom, another screen) need not come with an event: it is
  // looked at in every frame.
  let ratio = window.devicePixelRatio || 1;
  function checkRatio() {
    const now = window.devicePixelRatio || 1;
    if (now === ratio) return;
    ratio = now;
    for (const pane of panes) notedSize(pane);
  }

  // ---- The page as it is parsed, and as it changes -------------------------------------
  const pageObserver = new MutationObserver(function (records) {
    for (const r of records) {
      if (r.type === 'attributes') {
        const taken = r.target[kTaken];
        layoutDirty = true;
        // The page names another file: the element is taken afresh, as a browser restarts a plug-in.
        if (taken && (r.attributeName === 'src' || r.attributeName === 'data') && r.target.hasAttribute(r.attributeName)) {
          const el = r.target;
          if (taken.pane && taken.pane.element === el) destroyPane(taken.pane);
          delete el[kTaken];
          el.removeAttribute('data-orvalund-taken');
          scan(el);
        } else if (!taken && (r.attributeName === 'src' || r.attributeName === 'data' || r.attributeName === 'type' ||
                              r.attributeName === 'qtsrc') && r.target.matches('embed, object')) {
          scan(r.target);
        }
        continue;
      }
      for (const node of r.addedNodes) {
        if (node.nodeType !== 1) continue;
        if (node.tagName === 'DIALOG' && node.classList.contains('orvalund-dialog')) notePreferences(node);
        scan(node);
      }
      if (r.removedNodes.length) layoutDirty = true;
    }
    for (const pane of panes)
      if (!pane.gone && (!pane.element.isConnected || !pane.box.isConnected)) destroyPane(pane);
  });
  // Until there is a pane, only what can make one is watched: a page without panoramas (every
  // page, for the extension's copy) pays nothing for its style and class changes.
  const kSourceAttributes = ['src', 'data', 'qtsrc', 'type'];
  let watchingLayout = false;
  function observePage() {
    pageObserver.observe(document.documentElement, {childList: true, subtree: true, attributes: true,
      attributeFilter: watchingLayout ? kSourceAttributes.concat(['width', 'height', 'style', 'class', 'id']) : kSourceAttributes});
  }
  function watchLayout() {
    if (watchingLayout) return;
    watchingLayout = true;
    observePage();
  }
  observePage();

  // ---- The file: fetched once, as soon as the element is seen ---------------------------
  function startFetch(pane) {
    const net = pane.net = {response: null, length: 0, chunks: [], buffered: 0, received: 0, done: false,
                            head: [], headBytes: 0, checkedAt: 0, drained: null, thumbnail: null};
    const url = pane.url;
    let answered = false;
    const timer = setTimeout(function () {
      if (!answered) { net.timedOut = true; pane.abort.abort(); }
    }, kAnswerSeconds * 1000);
    fetch(url, {signal: pane.abort.signal, credentials: 'same-origin'}).then(function (response) {
      answered = true;
      clearTimeout(timer);
      if (pane.gone) return;
      if (!response.ok) { fail(pane, {what: 'http', url: url, status: response.status, statusText: response.statusText}); return; }
      // The length as a browser gives it: 0 when the server sends none, or when it counts the
      // bytes of an encoding (gzip) that fetch takes off.
      const encoded = (response.headers.get('Content-Encoding') || 'identity') !== 'identity';
      const declared = Number(response.headers.get('Content-Length') || 0);
      if (!encoded && declared > kMaxStreamSize) {
        pane.abort.abort();
        fail(pane, {what: 'too-large', url: url, bytes: declared});
        return;
      }
      net.length = !encoded && declared <= 0xFFFFFFFF ? declared : 0;
      net.response = response;
      read(pane, response.body.getReader());
      advance(pane);
    }, function (e) {
      answered = true;
      clearTimeout(timer);
      if (pane.gone) return;
      fail(pane, net.timedOut ? {what: 'timeout', url: url} : networkFailure(url, e));
    });
  }

  // Why a fetch that never answered failed, as far as the page can tell.
  function networkFailure(url, e) {
    let target = null;
    try { target = new URL(url); } catch (x) {}
    if (target && target.protocol === 'file:') return {what: 'disk', url: url, detail: String(e)};
    if (target && target.origin !== location.origin) return {what: 'cross-origin', url: url, detail: String(e)};
    return {what: 'network', url: url, detail: String(e)};
  }

  async function read(pane, reader) {
    const net = pane.net;
    for (;;) {
      // Once the plug-in has the pane, it sets the pace, as the module's start does before;
      // while the module looks at the file, what it needs is kept.
      while (net.buffered > kBufferedBytes && (pane.decided || pane.provisional || !started) && !pane.gone)
        await new Promise(r => { net.drained = r; });
      let step;
      try { step = await reader.read(); } catch (e) {
        // (A pane that went, or became a video, stopped its own download.)
        if (!pane.gone && !pane.video) fail(pane, {what: 'broken', url: pane.url, bytes: net.received, detail: String(e)});
        return;
      }
      if (pane.gone || pane.video || pane.failure) { reader.cancel().catch(() => {}); return; }
      if (step.done) break;
      const bytes = step.value;
      net.received += bytes.length;
      if (net.received > kMaxStreamSize) {
        reader.cancel().catch(() => {});
        fail(pane, {what: 'grew', url: pane.url});
        return;
      }
      net.chunks.push(bytes);
      net.buffered += bytes.length;
      if (!pane.decided) { net.head.push(bytes); net.headBytes += bytes.length; }
      advance(pane);
    }
    net.done = true;
    advance(pane);
  }

  // ---- The thumbnail, fetched beside the file -----------------------------------------
  // The plug-in downloads its thumbnail inside NPP_NewStream and waits for it; fetched here
  // first, that wait is over at once and no other pane waits with it.
  // The plug-in takes its THUMBNAIL only from a browser whose user agent names Safari (the one
  // the page gives it), and looks for it beside its file.
  function thumbnailOf(pane) {
    if (!navigator.userAgent.includes('Safari')) return null;
    let value = null;
    pane.attrs.names.forEach((n, i) => { if (n === 'THUMBNAIL' || n === 'thumbnail') value = pane.attrs.values[i]; });
    if (!value || value.length > 254) return null;
    const cut = pane.url.lastIndexOf('/');
    if (cut < 0) return null;
    let url;
    try { url = new URL(pane.url.slice(0, cut + 1) + value, document.baseURI); } catch (e) { return null; }
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  }

  const early = new Map();   // address -> a promise of the thumbnail's answer, taken once
  Module.orvalundEarlyFetch = function (href) {
    const answer = early.get(href);
    if (!answer) return null;
    early.delete(href);
    return answer;
  };

  function startThumbnail(pane) {
    const url = thumbnailOf(pane);
    if (!url) { pane.net.thumbnail = Promise.resolve(); return; }
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(new DOMException('took longer than ' + kThumbnailSeconds + ' s', 'TimeoutError')),
                             kThumbnailSeconds * 1000);
    const answer = (async function () {
      const response = await fetch(url, {redirect: 'follow', signal: abort.signal});
      if (!response.ok) return response;
      const parts = [];
      let total = 0;
      const reader = response.body.getReader();
      for (;;) {
        const step = await reader.read();
        if (step.done) break;
        parts.push(step.value);
        total += step.value.length;
        if (total > kThumbnailLimit) { reader.cancel().catch(() => {}); break; }
      }
      return new Response(new Blob(parts), {status: response.status, statusText: response.statusText});
    })().catch(function (e) {
      throw abort.signal.aborted && abort.signal.reason instanceof DOMException ? abort.signal.reason : e;
    }).finally(() => clearTimeout(timer));
    early.set(url, answer);
    pane.net.thumbnail = answer.then(() => {}, () => {});
  }

  // ---- What the file is ---------------------------------------------------------------
  // A cubic movie opens as a pane; a movie with no JPEG video track is a video for the browser;
  // anything else is not a panorama. The plug-in takes a file whose address names a JPEG as a
  // picture and needs no look. A movie whose header comes after its data (as most cubic movies
  // have it) gets its pane at once, with its loading screen and progress, and is looked at when
  // it has arrived, before the plug-in loads it.
  const kUndecided = 0, kPanorama = 1, kVideo = 2, kNotAMovie = 3;
  const kMaxLookedAt = 64 * 1024 * 1024;   // bytes kept for the look; a longer wait is the plug-in's
  function decide(pane) {
    const net = pane.net;
    if (pane.decided || !net || !started) return;
    if (isPicture(pane.url) || net.headBytes > kMaxLookedAt) { settle(pane); return; }
    // Asked again as the start doubles, at the end, and only at the end once the header is known
    // to come last.
    if (!net.done && (net.headBytes === 0 || net.headBytes < 2 * net.checkedAt || pane.provisional)) return;
    net.checkedAt = net.headBytes;
    const bytes = joined(net.head, net.headBytes);
    net.head = [bytes];
    const ptr = Module._malloc(Math.max(1, bytes.length));
    if (!ptr) return;
    Module.HEAPU8.set(bytes, ptr);
    const kind = Module._orvalund_movie_kind(ptr, bytes.length, net.done ? 1 : 0);
    Module._free(ptr);
    if (kind === kPanorama || (kind === kUndecided && net.done)) settle(pane);
    else if (kind === kVideo) showVideo(pane);
    else if (kind === kNotAMovie) fail(pane, {what: 'not-movie', url: pane.url});
    else if (!headerFirst(bytes)) pane.provisional = true;
  }

  // Whether the movie's header ('moov', or a compressed one) begins before its data: the top
  // atoms up to the bytes at hand.
  function headerFirst(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    for (let at = 0; at + 8 <= bytes.length;) {
      let size = view.getUint32(at);
      const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
      if (type === 'moov' || type === 'cmov') return true;
      if (size === 1) {
        if (at + 16 > bytes.length) return false;
        size = view.getUint32(at + 8) * 4294967296 + view.getUint32(at + 12);
      }
      if (size < 8) return false;
      at += size;
    }
    return false;
  }

  function settle(pane) {
    pane.decided = true;
    if (pane.net) { pane.net.head = []; pane.net.headBytes = 0; }
  }

  function joined(parts, total) {
    if (parts.length === 1) return parts[0];
    const out = new Uint8Array(total);
    let at = 0;
    for (const p of parts) { out.set(p, at); at += p.length; }
    return out;
  }

  // ---- The pane's life ------------------------------------------------------------------
  // Moves a pane on as far as it can: the decision, the instance once the module runs and the
  // box has a size, the stream once the answer and its thumbnail are there.
  function advance(pane) {
    if (pane.gone || pane.failure || pane.video) return;
    decide(pane);
    if (!started || !(pane.decided || pane.provisional) || !pane.size || pane.video || pane.failure) return;
    if (!pane.alive && !pane.making) makeInstance(pane);
  }

  function makeInstance(pane) {
    pane.making = true;
    const s = pane.size;
    run(function () {
      if (pane.gone || pane.failure || pane.video) return null;
      pane.canvas.width = s.w;
      pane.canvas.height = s.h;
      pane.made = {w: s.w, h: s.h};
      const n = allocStrings(pane.attrs.names), v = allocStrings(pane.attrs.values);
      const type = Module.allocateUTF8(pane.mime);
      const lines = capture();
      const free = () => {
        n.free(); v.free(); Module._free(type);
        const said = lines.stop();
        if (said.some(l => /^orvalund: this browser offers no WebGL context/.test(l))) moduleFailed(kNoWebGL);
        else if (said.some(l => /^orvalund: the GL layer cannot start/.test(l)))
          moduleFailed({what: 'module', title: 'Orvalund VR could not start its drawing', url: '',
                        why: 'The browser\'s WebGL did not give it what it needs.', todo: 'The browser\'s console has the detail.',
                        detail: said.find(l => /GL layer/.test(l))});
      };
      return Promise.resolve(Module.ccall('orvalund_pane_new', 'number', ['number', 'number', 'number', 'number', 'number', 'number', 'number'],
                                          [pane.number, type, pane.attrs.names.length, n.array, v.array, s.w, s.h], {async: true}))
        .finally(free);
    }, 'orvalund_pane_new').then(function (err) {
      pane.making = false;
      // (A pane that went meanwhile had its end queued behind this.)
      if (err === null || pane.gone || pane.video || pane.failure) return;
      if (err !== 0) {
        console.error('orvalund: the plug-in refused the pane of ' + pane.source.written + ' (NPP_New error ' + err + ')');
        call('orvalund_pane_destroy', 'number', ['number'], [pane.number]);
        fail(pane, {what: 'refused', error: err, url: pane.url});
        return;
      }
      pane.alive = true;
      if (pane.size.w !== s.w || pane.size.h !== s.h) resizePane(pane);
    });
  }

  // NPP_NewStream once the answer is there (its thumbnail fetched); the writes follow in the pump.
  function openStream(pane) {
    const net = pane.net;
    pane.stream = 'opening';
    if (!net.thumbnail) startThumbnail(pane);
    return net.thumbnail.then(function () {
      if (pane.gone || pane.failure) return;
      const urlPtr = Module.allocateUTF8(pane.url);
      return call('orvalund_stream_new', 'number', ['number', 'number', 'number'], [pane.number, urlPtr, net.length]).then(function (err) {
        Module._free(urlPtr);
        if (pane.gone || pane.failure) return;
        if (err !== 0) {
          console.error('orvalund: the plug-in refused the stream of ' + pane.url + ' (error ' + err + ')');
          pane.stream = 'refused';
          return;
        }
        const dir = '/tmp/orvalund-pane-' + pane.number;
        try { Module.FS.mkdir(dir); } catch (e) {}
        let name = 'stream';
        try { name = decodeURIComponent(new URL(pane.url).pathname.split('/').pop() || 'stream'); } catch (e) {}
        pane.path = dir + '/' + name.replace(/[^\w.\-]/g, '_');
        pane.file = Module.FS.open(pane.path, 'w');
        pane.offset = 0;
        pane.stream = 'open';
      });
    });
  }

  // Hands the bytes that have arrived to the plug-in, as much as NPP_WriteReady allows at a time.
  async function writeSome(pane) {
    const net = pane.net;
    const ready = await call('orvalund_stream_write_ready', 'number', ['number'], [pane.number]);
    if (pane.gone || pane.failure || pane.stream !== 'open') return false;
    if (ready < 0) { breakStream(pane); return false; }
    const head = net.chunks[0];
    const at = head.written || 0;
    const n = Math.min(head.length - at, Math.max(ready, 0));
    if (n === 0) return false;
    if (!head.inFile) { Module.FS.write(pane.file, head, 0, head.length); head.inFile = true; }
    const buf = Module._malloc(n);
    Module.HEAPU8.set(head.subarray(at, at + n), buf);
    const taken = await call('orvalund_stream_write', 'number', ['number', 'number', 'number', 'number'], [pane.number, pane.offset, n, buf]);
    Module._free(buf);
    if (pane.gone || pane.failure) return false;
    if (taken < 0) { breakStream(pane); return false; }
    const used = Math.min(Math.max(taken, 0), n);
    head.written = at + used;
    pane.offset += used;
    if (head.written >= head.length) {
      net.chunks.shift();
      net.buffered -= head.length;
      if (net.drained && net.buffered <= kBufferedBytes) { const r = net.drained; net.drained = null; r(); }
    }
    return used > 0;
  }

  function breakStream(pane) {
    console.error('orvalund: the plug-in broke off the stream of ' + pane.url);
    pane.stream = 'broken';
    pane.abort.abort();
    closeFile(pane);
    call('orvalund_stream_destroy', 'number', ['number', 'number'], [pane.number, NPRES_USER_BREAK]);
  }

  function closeFile(pane) {
    if (pane.file) { try { Module.FS.close(pane.file); } catch (e) {} pane.file = null; }
  }

  // The whole file is there: NPP_StreamAsFile (the load), NPP_DestroyStream. A load that made
  // no panorama is a failure the page shows.
  async function finish(pane) {
    pane.stream = 'finishing';
    closeFile(pane);
    const pathPtr = Module.allocateUTF8(pane.path);
    const lines = capture();
    await call('orvalund_stream_as_file', null, ['number', 'number'], [pane.number, pathPtr]);
    Module._free(pathPtr);
    if (pane.gone) { lines.stop(); return; }
    await call('orvalund_stream_destroy', 'number', ['number', 'number'], [pane.number, NPRES_DONE]);
    const said = lines.stop();
    pane.stream = 'done';
    // A picture the browser's decoder refused, or the plug-in's load of it that gave up (its
    // messages name the step): no panorama. A movie shows the faces it has.
    const refused = said.filter(l => /^orvalund: JPEG (open|decode): |^LoadEquirectangularImage: .*failed/.test(l));
    if (!pane.gone && refused.length && isPicture(pane.url))
      fail(pane, {what: 'no-panorama', url: pane.url, bytes: pane.offset, detail: refused[0]});
  }

  // The plug-in opens a file as an equirectangular picture by the address alone.
  function isPicture(url) { return /\.jpeg|\.JPEG|\.jpg|\.JPG/.test(url); }

  // The lines the module prints while something runs, for the failure panel.
  let listeners = [];
  function noteLine(text) { for (const l of listeners) l.push(String(text)); }
  function capture() {
    const lines = [];
    listeners.push(lines);
    return {stop: () => { listeners = listeners.filter(l => l !== lines); return lines; }};
  }

  function destroyPane(pane) {
    if (pane.gone) return;
    pane.gone = true;
    pane.abort.abort();
    if (pane.resizeObserver) pane.resizeObserver.disconnect();
    if (pane.box.parentNode) pane.box.remove();
    closeFile(pane);
    if (pane.element[kTaken] && pane.element[kTaken].pane === pane) pane.element[kTaken].pane = null;
    const wasAlive = pane.alive || pane.making;
    pane.alive = false;
    if (!wasAlive) return;
    run(function () {
      return Module.ccall('orvalund_pane_destroy', 'number', ['number'], [pane.number], {async: true});
    }, 'orvalund_pane_destroy').then(function () {
      if (pane.path) { try { Module.FS.unlink(pane.path); } catch (e) {} }
      console.log('orvalund: pane ' + pane.number + ' (' + pane.source.written + ') destroyed');
    });
  }

  // ---- Calls into the module ------------------------------------------------------------
  // One at a time, in order. Resolves with the job's result.
  function run(job, name) {
    pending++;
    const go = () => Promise.resolve(job()).finally(function () { Module.orvalundResumedAt = undefined; });   // a frame's work ends with its call
    const p = queue.then(go, go);
    queue = p.catch(function (e) { console.error('orvalund: ' + name + ' failed: ' + (e && e.stack || e)); })
             .then(function () { pending--; });
    return p;
  }

  function call(name, ret, argTypes, args) {
    return run(() => Module.ccall(name, ret, argTypes, args, {async: true}), name);
  }

  function allocStrings(list) {
    const ptrs = list.map(s => Module.allocateUTF8(s));
    const array = Module._malloc(4 * Math.max(1, ptrs.length));
    ptrs.forEach((p, i) => { Module.HEAP32[(array >> 2) + i] = p; });
    return {array: array, free: () => { ptrs.forEach(p => Module._free(p)); Module._free(array); }};
  }

  // ---- Every animation frame: idle events first, then the streams in the gap ------------
  let idleBusy = false, idleRounds = 0, pumping = false, nextStream = 0;
  function tick() {
    requestAnimationFrame(tick);
    frame++;
    frameStart = performance.now();
    relayout();
    checkRatio();
    // A hidden page gets no idle events (a browser may still give it a few frames).
    if (!started || document.hidden) return;
    const busy = pending > 0 || pumping ||
                 panes.some(p => !p.gone && !p.failure && (['opening', 'open', 'finishing'].includes(p.stream) ||
                                                            (p.net && !p.net.done && !p.video)));
    if (busy) quietFrames = 0;
    if (!idleBusy) idleRound(busy);
    pump();
  }

  // Idle events: every live pane gets one in every animation frame, as a browser sends one to
  // each plug-in, so that twenty auto-panning panes all move smoothly (each pane keeps its own
  // frame timer); a still pane's costs next to nothing.
  function idleRound(busy) {
    const live = panes.filter(pane => pane.alive && !pane.gone);
    if (live.length === 0) { if (!busy) quietFrames++; idleRounds++; return; }
    idleBusy = true;
    const s = Module.orvalundInput;
    const modifiers = modifiersOf(s.shift, s.control);
    let drewAny = false;
    Promise.all(live.map(pane =>
      call('orvalund_pane_idle', 'number', ['number', 'number', 'number', 'number'], [pane.number, s.x, s.y, modifiers])
        .then(function (drew) {
          if (drew) { pane.drawn++; drewAny = true; }
        }))).then(function () {
      quietFrames = drewAny || busy ? 0 : quietFrames + 1;
      idleRounds++;
      idleBusy = false;
    }, function () { idleBusy = false; });
  }

  // What arrived is handed over behind this frame's idle events, pane after pane, until the
  // next frame begins or the gap is used up; a finished file is loaded.
  async function pump() {
    if (pumping) return;
    pumping = true;
    const mine = frame;
    // The gap begins once this frame's idle events are answered (they were queued first).
    await run(() => 0, 'gap');
    const gapStart = performance.now();
    const inGap = () => frame === mine && performance.now() - gapStart < kPumpMilliseconds;
    try {
      const order = panes.slice(nextStream).concat(panes.slice(0, nextStream));
      nextStream = panes.length ? (nextStream + 1) % panes.length : 0;
      for (const pane of order) {
        if (!pane.alive || pane.gone || pane.failure || !pane.net || !pane.net.response) continue;
        // Its thumbnail may still be on its way: no other pane waits for it.
        if (pane.stream === null) { openStream(pane); continue; }
        while (pane.stream === 'open' && pane.net.chunks.length && inGap()) if (!(await writeSome(pane))) break;
        if (pane.stream === 'open' && pane.net.done && pane.net.chunks.length === 0 && pane.decided) await finish(pane);
        if (!inGap()) break;
      }
    } finally {
      pumping = false;
    }
  }

  // ---- Failures, shown where the panorama would be --------------------------------------
  function sizeText(n) {
    return n >= 1 << 30 ? (n / (1 << 30)).toFixed(1) + ' GiB' : n >= 1 << 20 ? (n / (1 << 20)).toFixed(1) + ' MiB' : n + ' bytes';
  }

  // What failed, the address, and what to do, in words.
  function describeFailure(f) {
    const url = f.url || '';
    switch (f.what) {
      case 'http':
        return {title: 'The panorama could not be downloaded', url: url,
                why: f.status === 404 ? 'The server has no file at this address (HTTP 404 Not Found).'
                                      : 'The server answered HTTP ' + f.status + (f.statusText ? ' ' + f.statusText : '') + '.',
                todo: 'Check the address in the page, and that the file is on the server.'};
      case 'network':
        return {title: 'The panorama could not be downloaded', url: url,
                why: 'The connection to the server failed or was refused.',
                todo: 'Check that the server is running and can be reached, then reload the page.'};
      case 'cross-origin':
        return {title: 'The panorama could not be downloaded', url: url,
                why: 'It is on another site, and the browser blocked reading it (that server does not allow it, CORS), or the server could not be reached.',
                todo: 'That server must send Access-Control-Allow-Origin for this page, or the file must be served from this page\'s own site.'};
      case 'disk':
        return {title: 'This page was opened from disk', url: url,
                why: 'This browser does not let a page opened from disk read the files beside it.',
                todo: 'Choose the panorama file below (or drop it here), or open the page through a web server.', chooser: true};
      case 'timeout':
        return {title: 'The panorama could not be downloaded', url: url,
                why: 'The server did not answer within ' + kAnswerSeconds + ' s.', todo: 'Try again later, or check the server.'};
      case 'too-large':
        return {title: 'The panorama is too large', url: url,
                why: 'It is ' + sizeText(f.bytes) + ', more than the ' + sizeText(kMaxStreamSize) + ' a panorama may bring.',
                todo: 'A site that needs more sets OrvalundVR.maxStreamSize before the script.'};
      case 'grew':
        return {title: 'The panorama is too large', url: url,
                why: 'Its download grew past the ' + sizeText(kMaxStreamSize) + ' a panorama may bring, and was stopped.',
                todo: 'A site that needs more sets OrvalundVR.maxStreamSize before the script.'};
      case 'broken':
        return {title: 'The download of the panorama broke off', url: url,
                why: 'After ' + sizeText(f.bytes) + ' the connection failed (' + f.detail + ').', todo: 'Reload the page to try again.'};
      case 'not-movie':
        return {title: 'There is no panorama in this file', url: url,
                why: 'It is not a QuickTime movie.', todo: 'Check that the page names the right file.'};
      case 'no-panorama':
        return {title: 'The panorama could not be shown', url: url,
                why: 'The file arrived (' + sizeText(f.bytes) + '), but its picture could not be decoded: ' +
                     'it is damaged, cut short or not a JPEG.',
                todo: 'The browser\'s console has the detail.'};
      case 'refused':
        return {title: 'Orvalund VR could not show this panorama (error ' + f.error + ')' +
                       (f.error === 1 ? ': a page shows at most ' + kMaxPanes + ' panoramas.' : '.'), url: '', why: '', todo: '', refused: true};
      case 'video':
        return {title: 'This browser cannot play this video', url: url, why: '', todo: 'Download it to watch it.'};
      default:
        return {title: f.title, url: url, why: f.why || '', todo: f.todo || '', chooser: false};
    }
  }

  // The element's own fallback content where the page gave one, else a panel of ours.
  function fail(pane, failure) {
    if (pane.gone || pane.failure) return;
    pane.failure = failure;
    const text = describeFailure(failure);
    console.error('orvalund: ' + (failure.url ? 'cannot load ' + failure.url + ': ' : '') +
                  (failure.what === 'http' ? 'HTTP ' + failure.status + ' ' + (failure.statusText || '') : text.title + '. ' + text.why) +
                  (failure.detail ? ' (' + failure.detail + ')' : ''));
    pane.abort.abort();
    if (pane.net) { pane.net.chunks = []; pane.net.buffered = 0; if (pane.net.drained) pane.net.drained(); }
    closeFile(pane);
    if (pane.alive || pane.making) {
      // The plug-in hears of the failed stream, as from a browser; then the panel takes its place.
      if (pane.stream === 'open') call('orvalund_stream_destroy', 'number', ['number', 'number'], [pane.number, NPRES_NETWORK_ERR]);
      pane.alive = false;
      call('orvalund_pane_destroy', 'number', ['number'], [pane.number]);
    }
    pane.stream = 'failed';
    if (!text.chooser && showFallback(pane)) return;
    showPanel(pane, text);
  }

  function showPanel(pane, text) {
    const panel = document.createElement('span');
    panel.className = 'orvalund-failure' + (text.refused ? ' orvalund-refused' : '');
    panel.setAttribute('role', 'alert');
    const s = panel.style;
    s.cssText = 'position:absolute;left:0;top:0;right:0;bottom:0;display:flex;flex-direction:column;align-items:center;' +
                'justify-content:center;gap:6px;box-sizing:border-box;padding:8px;overflow:auto;font:13px/1.35 sans-serif;' +
                'background:#eee;color:#222;text-align:center;border:1px solid #bbb';
    const line = (tag, content, css) => {
      const e = document.createElement(tag);
      e.textContent = content;
      if (css) e.style.cssText = css;
      panel.appendChild(e);
      return e;
    };
    line('strong', text.title);
    if (text.url) line('span', text.url, 'font:12px monospace;word-break:break-all;color:#444');
    if (text.why) line('span', text.why);
    if (text.todo) line('span', text.todo);
    if (text.chooser) offerChooser(pane, panel);
    pane.canvas.style.visibility = 'hidden';
    pane.box.appendChild(panel);
    pane.panel = panel;
  }

  // The fallback the page wrote: an object's own content (the browser shows it once the object
  // is no longer hidden), a <noembed> after an embed or inside the object.
  function showFallback(pane) {
    const el = pane.element;
    const noembeds = [];
    let content = false;
    if (el.tagName === 'OBJECT') {
      for (const node of el.childNodes) {
        if (node.nodeType === 3 && node.textContent.trim()) content = true;
        if (node.nodeType !== 1 || node.tagName === 'PARAM' || node[kTaken]) continue;
        if (node.tagName === 'NOEMBED') noembeds.push(node);
        else content = true;
      }
    } else {
      let next = el.nextSibling;
      while (next && next.nodeType === 3 && !next.textContent.trim()) next = next.nextSibling;
      if (next && next.tagName === 'NOEMBED') noembeds.push(next);
    }
    if (!content && noembeds.every(n => !n.textContent.trim())) return false;
    // A browser that knows embed shows no noembed: its text is the markup to show.
    const shown = noembeds.filter(n => n.textContent.trim()).map(function (n) {
      const e = document.createElement('span');
      e.className = 'orvalund-noembed';
      // (A page that allows no markup from strings, Trusted Types, gets the text.)
      try { e.innerHTML = n.textContent; } catch (x) { e.textContent = n.textContent; }
      return e;
    });
    if (el.tagName === 'OBJECT') {
      shown.forEach((e, i) => noembeds[i].after(e));
      el.setAttribute('data-orvalund-fallback', '');
      pane.box.style.display = 'none';
    } else {
      pane.canvas.remove();
      pane.box.style.overflow = 'visible';
      shown.forEach(e => pane.box.appendChild(e));
      if (pane.box.style.height) pane.box.style.height = 'auto';
    }
    pane.fallback = true;
    return true;
  }

  // ---- A video, not a panorama: the browser plays it ------------------------------------
  function showVideo(pane) {
    settle(pane);
    pane.video = true;
    pane.abort.abort();
    pane.net.chunks = [];
    pane.net.buffered = 0;
    closeFile(pane);
    // Made while the movie's header was still on its way: it goes before the plug-in loads it.
    if (pane.alive || pane.making) {
      if (pane.stream === 'open') call('orvalund_stream_destroy', 'number', ['number', 'number'], [pane.number, NPRES_USER_BREAK]);
      pane.alive = false;
      call('orvalund_pane_destroy', 'number', ['number'], [pane.number]);
    }
    const video = document.createElement('video');
    video.controls = true;
    video.preload = 'metadata';
    video.style.cssText = 'position:absolute;left:0;top:0;width:100%;height:100%;display:block;background:#000';
    video.addEventListener('error', function () {
      console.error('orvalund: ' + pane.url + ' is a video, not a panorama, and this browser cannot play it' +
                    (video.error ? ' (' + (video.error.message || 'error ' + video.error.code) + ')' : ''));
      video.remove();
      pane.failure = {what: 'video', url: pane.url};
      pane.stream = 'failed';
      if (!showFallback(pane)) showPanel(pane, describeFailure(pane.failure));
    });
    video.src = pane.url;
    pane.canvas.remove();
    pane.box.appendChild(video);
    pane.stream = 'video';
    console.log('orvalund: ' + pane.url + ' is a video, not a panorama: the browser plays it');
  }

  // ---- Opened from disk: the user gives the file -----------------------------------------
  function offerChooser(pane, panel) {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = BUNDLE.types.map(t => t.mime).concat(BUNDLE.types.flatMap(t => t.exts.map(e => '.' + e))).join(',');
    input.style.display = 'none';
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Choose the panorama file…';
    button.addEventListener('click', () => input.click());
    input.addEventListener('change', () => { if (input.files && input.files[0]) openChosen(pane, input.files[0]); });
    panel.addEventListener('dragover', e => { e.preventDefault(); });
    panel.addEventListener('drop', function (e) {
      e.preventDefault();
      const f = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
      if (f) openChosen(pane, f);
    });
    panel.appendChild(button);
    panel.appendChild(input);
  }

  // The chosen file plays as if it had been fetched: under the page's own address for it
  // when its name is the one the page gave, else under its own name beside the page.
  function openChosen(pane, file) {
    if (pane.gone || !started) return;
    const own = pane.url.split(/[?#]/)[0].split('/').pop();
    const url = decodeURIComponent(own) === file.name ? pane.url : new URL(encodeURIComponent(file.name), document.baseURI).href;
    if (pane.panel) { pane.panel.remove(); pane.panel = null; }
    pane.canvas.style.visibility = '';
    pane.failure = null;
    pane.stream = null;
    pane.decided = false;
    pane.url = url;
    pane.abort = new AbortController();
    if (mimeOfPath(file.name)) pane.mime = mimeOfPath(file.name);
    pane.net = {response: {ok: true}, length: file.size <= 0xFFFFFFFF ? file.size : 0, chunks: [], buffered: 0,
                received: 0, done: false, head: [], headBytes: 0, checkedAt: 0, drained: null, thumbnail: Promise.resolve()};
    if (file.size > kMaxStreamSize) { fail(pane, {what: 'too-large', url: url, bytes: file.size}); return; }
    read(pane, file.stream().getReader());
    advance(pane);
  }

  // ---- Input --------------------------------------------------------------------------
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
    hookWheelAndKeys(pane);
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

  // The wheel and the keys the plug-in has no use for, translated as a browser did for plug-ins
  // that lacked them. While the pane has the focus (a click or Tab; elsewhere the page scrolls),
  // a wheel notch, + or - holds shift (in) or control (out) for the plug-in's polling for a
  // short time, and a held arrow key turns the view as a drag held beside its press point: the
  // pointer the plug-in polls is held there until the key is let go.
  const kNotchMs = 100, kArrowDragPixels = 80;
  const held = {zoom: null, drag: null, over: false, shift: false, control: false, looping: false};
  // What the plug-in polls: the user's own modifiers and pointer, with what is held for them.
  function applyHeld() {
    const s = Module.orvalundInput;
    if (held.zoom && held.zoom.left <= 0) held.zoom = null;
    s.shift = held.shift || (held.zoom !== null && held.zoom.in);
    s.control = held.control || (held.zoom !== null && !held.zoom.in);
    if (held.drag && held.drag.started) { s.x = held.drag.x; s.y = held.drag.y; }
    else if (held.zoom && held.zoom.at) { s.x = held.zoom.at.x; s.y = held.zoom.at.y; }
    return held.zoom !== null || held.drag !== null;
  }
  function keepHolding() {
    if (held.looping) return;
    held.looping = true;
    requestAnimationFrame(function frame(now) {
      // A notch's time runs in the frames the page shows (a frame counting at most 1/6 s, as
      // the plug-in's own step does), so a page that stalls does not lose it.
      const z = held.zoom;
      if (z) {
        z.left -= Math.min(now - z.last, 1000 / 6);
        z.last = now;
      }
      if (applyHeld()) requestAnimationFrame(frame);
      else held.looping = false;
    });
  }
  function paneMiddle(c) {
    const r = c.getBoundingClientRect(), dpr = window.devicePixelRatio || 1;
    return {x: Math.round(r.left * dpr) + Math.round(c.width / 2), y: Math.round(r.top * dpr) + Math.round(c.height / 2)};
  }
  function hookWheelAndKeys(pane) {
    const c = pane.canvas;
    // One notch: the modifier held a while longer; the other way round starts afresh. The
    // plug-in zooms a pane only with the pointer over it: keys zoom from the pane's middle.
    const notch = (zoomIn, at) => {
      const z = held.zoom, going = z && z.in === zoomIn;
      held.zoom = {in: zoomIn, left: (going ? z.left : 0) + kNotchMs, last: going ? z.last : performance.now(), at};
      applyHeld();
      keepHolding();
    };
    c.addEventListener('wheel', function (e) {
      if (document.activeElement !== c || !pane.alive || e.deltaY === 0) return;
      e.preventDefault();
      notch(e.deltaY < 0, null);   // away from the user: closer
    }, {passive: false});
    c.addEventListener('keydown', function (e) {
      if (!pane.alive || e.ctrlKey || e.altKey || e.metaKey) return;
      if (e.key === '+' || e.key === '-' || e.key === '=') {
        e.preventDefault();
        notch(e.key !== '-', held.over ? null : paneMiddle(c));
        return;
      }
      const way = {ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1]}[e.key];
      if (!way) return;
      e.preventDefault();
      if (e.repeat || held.drag) return;
      const s = Module.orvalundInput, from = paneMiddle(c);
      const drag = {key: e.key, x: from.x + way[0] * kArrowDragPixels, y: from.y + way[1] * kArrowDragPixels, started: false};
      held.drag = drag;
      s.x = from.x;
      s.y = from.y;
      s.button = true;
      // The press goes in once the calls before it are done; from the first animation frame
      // after it began (its first frame drawn) the pointer is held at the offset.
      queue.then(function () { requestAnimationFrame(function () { drag.started = true; applyHeld(); keepHolding(); }); });
      call('orvalund_pane_event', 'number', ['number', 'number', 'number', 'number', 'number', 'number'],
           [pane.number, mouseDown, 0, from.x, from.y, modifiersOf(e.shiftKey, false)]);
    });
    const letGo = function () {
      held.drag = null;
      Module.orvalundInput.button = false;
    };
    c.addEventListener('keyup', function (e) { if (held.drag && e.key === held.drag.key) letGo(); });
    c.addEventListener('blur', function () { if (held.drag) letGo(); });
    c.addEventListener('pointerenter', function () { held.over = true; });
    c.addEventListener('pointerleave', function () { held.over = false; });
  }

  window.addEventListener('pointermove', notePointer, true);
  window.addEventListener('pointerup', function (e) { notePointer(e); if (e.button === 0) Module.orvalundInput.button = false; }, true);
  window.addEventListener('pointercancel', function () { Module.orvalundInput.button = false; }, true);
  window.addEventListener('keydown', function (e) { Module.orvalundInput.shift = e.shiftKey; Module.orvalundInput.control = e.ctrlKey; }, true);
  window.addEventListener('keyup', function (e) { Module.orvalundInput.shift = e.shiftKey; Module.orvalundInput.control = e.ctrlKey; }, true);
  // After the lines above: the user's modifiers kept apart from those held for them.
  for (const type of ['keydown', 'keyup', 'pointermove', 'pointerdown', 'pointerup'])
    window.addEventListener(type, function (e) { held.shift = e.shiftKey; held.control = e.ctrlKey; applyHeld(); }, true);

  // ---- The preferences folder -----------------------------------------------------------
  // FindFolder's folder, under the module's home, is kept in the browser's IndexedDB, so that
  // what the preferences dialog saves outlives the visit. Where the browser refuses, the
  // console says so once and every dialog says the settings hold for this visit.
  const kPrefsRoot = '/home/web_user/.config';
  let prefsKept = false, prefsRefused = false;
  async function mountPreferences() {
    if (EXTENSION) { extensionPreferences(); return; }
    try {
      try { Module.FS.mkdir(kPrefsRoot); } catch (e) {}
      Module.FS.mount(Module.FS.filesystems.IDBFS, {}, kPrefsRoot);
      await new Promise((resolve, reject) => Module.FS.syncfs(true, e => (e ? reject(e) : resolve())));
      prefsKept = true;
    } catch (e) {
      refusePreferences(e);
    }
  }
  function refusePreferences(e) {
    prefsKept = false;
    if (prefsRefused) return;
    prefsRefused = true;
    console.warn('orvalund: the browser does not store the preferences (IndexedDB: ' + (e && e.message || e) +
                 '); they hold for this visit only');
    for (const d of document.querySelectorAll('dialog.orvalund-dialog')) notePreferences(d);
  }
  function notePreferences(dialog) {
    if (!prefsRefused || dialog.querySelector('.orvalund-prefs-note')) return;
    const note = document.createElement('p');
    note.className = 'orvalund-prefs-note';
    note.textContent = 'This browser does not let the page store your choices: they hold for this visit only.';
    note.style.cssText = 'font-size:smaller;color:#733';
    const form = dialog.querySelector('form') || dialog;
    form.insertBefore(note, form.lastElementChild);
  }
  Module.orvalundPrefsWrites = 0;   // write-backs finished (tests wait for one)
  function keepPreferences() {
    if (EXTENSION) { keepExtensionPreferences(); return; }
    if (!prefsKept) return;
    Module.FS.syncfs(false, e => {
      if (e) refusePreferences(e);
      else Module.orvalundPrefsWrites++;
    });
  }

  // ---- Starting the module ----------------------------------------------------------------
  // Its files are fetched from the start, beside the page's panoramas; the module starts once
  // its data is here, and compiles while the .wasm arrives.
  function fetchFile(name) {
    const url = new URL(name, filesBase).href;
    return fetch(url, {credentials: 'same-origin'}).then(function (r) {
      if (!r.ok) throw {url: url, why: 'HTTP ' + r.status + (r.statusText ? ' ' + r.statusText : '')};
      return r;
    }, function (e) { throw {url: url, why: String(e), network: true}; });
  }

  function decoded(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  let cspRefusedWasm = false;
  document.addEventListener('securitypolicyviolation', function (e) {
    if (e.blockedURI === 'wasm-eval' || /wasm/.test(e.blockedURI || '')) cspRefusedWasm = true;
  });

  // A browser without WebGL is known at the first pane's draw context: the platform says so.
  const kNoWebGL = {what: 'module', title: 'This browser gives the page no WebGL', url: '',
                    why: 'Orvalund VR draws its panoramas with WebGL.',
                    todo: 'Turn on hardware acceleration or WebGL in the browser\'s settings, or open the page in another browser.'};

  function moduleFailed(failure) {
    if (moduleFailure) return;
    moduleFailure = failure;
    console.error('orvalund: the plug-in cannot start: ' + failure.title + '. ' + failure.why + (failure.detail ? ' (' + failure.detail + ')' : ''));
    for (const pane of panes) if (!pane.gone) fail(pane, failure);
  }

  function fileFailure(e) {
    const fromDisk = location.protocol === 'file:' || /^file:/.test(e.url || '');
    if (fromDisk)
      return {what: 'module', title: 'This page was opened from disk', url: e.url,
              why: 'This browser does not let a page opened from disk read Orvalund VR\'s own files beside it.',
              todo: 'Open the page through a web server, or include orvalund.single.js, which carries those files inside.'};
    return {what: 'module', title: 'Orvalund VR could not load its own files', url: e.url,
            why: 'The download failed: ' + e.why + '.',
            todo: 'The site must serve orvalund.wasm and orvalund.data beside orvalund.js, or name their folder in OrvalundVR.publicPath' +
                  (e.network && new URL(e.url).origin !== location.origin ? ', from a server that allows this page to read them (CORS).' : '.')};
  }

  // Where the module comes from: its .wasm, or this script for the single-file build.
  function moduleAddress() { return EMBEDDED ? (script && script.src) || '' : new URL('orvalund.wasm', filesBase).href; }

  function instantiate(imports) {
    const compiled = EMBEDDED ? WebAssembly.instantiate(decoded(EMBEDDED.wasm), imports)
      : wasmAnswer.then(function (r) {
        // The server's type for .wasm only decides whether it compiles as it arrives.
        const streaming = (r.headers.get('Content-Type') || '').split(';')[0].trim() === 'application/wasm';
        return streaming && WebAssembly.instantiateStreaming ? WebAssembly.instantiateStreaming(r, imports)
                         : r.arrayBuffer().then(bytes => WebAssembly.instantiate(bytes, imports));
      });
    return compiled.catch(function (e) {
      if (e && e.url) throw e;
      const text = String(e);
      if (cspRefusedWasm || /Content.Security|CSP|unsafe-eval|disallowed/i.test(text))
        throw {what: 'module', title: 'This page\'s security policy does not allow WebAssembly', url: moduleAddress(),
               why: 'Orvalund VR runs as WebAssembly, and the page\'s Content-Security-Policy forbids compiling it.',
               todo: 'The policy\'s script-src needs \'wasm-unsafe-eval\' (for instance script-src \'self\' \'wasm-unsafe-eval\').',
               detail: text};
      throw {what: 'module', title: 'Orvalund VR could not start', url: moduleAddress(),
             why: 'The browser could not compile its module.', todo: 'The browser\'s console has the detail.', detail: text};
    });
  }

  let wasmAnswer = null, dataAnswer = null;
  function startModule() {
    if (!EMBEDDED) {
      wasmAnswer = fetchFile('orvalund.wasm');
      dataAnswer = fetchFile('orvalund.data').then(r => r.arrayBuffer());
      wasmAnswer.catch(() => {});
    }
    const data = EMBEDDED ? Promise.resolve(decoded(EMBEDDED.data).buffer) : dataAnswer;
    data.then(function (buffer) {
      Module.getPreloadedPackage = () => buffer;
      Module.instantiateWasm = function (imports, receive) {
        instantiate(imports).then(r => receive(r.instance, r.module), e => moduleFailed(e && e.what ? e : fileFailure(e)));
        return {};
      };
      Module.onAbort = function (what) {
        moduleFailed({what: 'module', title: 'Orvalund VR stopped', url: '', why: 'Its module ended with an error.',
                      todo: 'The browser\'s console has the detail.', detail: String(what)});
      };
      return moduleFactory()(Module);
    }).then(function () {
      if (moduleFailure) return;
      return mountPreferences().then(() => call('orvalund_host_start', 'number', [], [])).then(function (err) {
        if (err !== 0) {
          moduleFailed({what: 'module', title: 'Orvalund VR could not start', url: '', why: 'The plug-in did not start (error ' + err + ').',
                        todo: 'The browser\'s console has the plug-in\'s messages.'});
          return;
        }
        started = true;
        for (const pane of panes) {
          if (pane.net && pane.net.drained) { const r = pane.net.drained; pane.net.drained = null; r(); }
          advance(pane);
        }
      });
    }).catch(function (e) {
      moduleFailed(e && e.what ? e : e && e.url ? fileFailure(e) :
                   {what: 'module', title: 'Orvalund VR could not start', url: '', why: 'Its module did not start.',
                    todo: 'The browser\'s console has the detail.', detail: String(e && e.stack || e)});
    });
  }

  // ---- For tests and pages: each pane's state, and how many animation frames the page has been still
  Module.orvalundPanes = function () {
    return panes.map(p => ({number: p.number, src: p.source ? p.source.written : '', alive: p.alive && !p.gone, gone: p.gone,
                            stream: p.stream || null, drawn: p.drawn, failure: p.failure ? p.failure.what : null,
                            video: !!p.video, fallback: !!p.fallback}));
  };
  Module.orvalundQuietFrames = function () { return quietFrames; };
  // Animation frames whose idle events have all been answered.
  Module.orvalundIdleRounds = function () { return idleRounds; };

  // ---- The browser extension's copy ------------------------------------------------------
  // It starts its module only once the page has a panorama, with the files and the shared
  // preferences the extension gives; the preferences file lives in the extension's storage
  // instead of each site's IndexedDB.
  let extensionStarting = false, yielded = false;
  function startExtensionModule() {
    if (extensionStarting || yielded) return;
    extensionStarting = true;
    EXTENSION.settings().then(function (given) {
      if (yielded) return;
      filesBase = given.base;
      extensionPrefsSent = given.preferences;
      startModule();
    });
  }
  const kPrefsFile = kPrefsRoot + '/Orvalund/Preferences';
  let extensionPrefsSent = null;   // the file as the extension last had it (base64)
  function extensionPreferences() {
    if (!extensionPrefsSent) return;
    try {
      Module.FS.mkdirTree(kPrefsRoot + '/Orvalund');
      Module.FS.writeFile(kPrefsFile, decoded(extensionPrefsSent));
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
    EXTENSION.savePreferences(text);
    Module.orvalundPrefsWrites++;
  }
  // A page's own copy has started: every element goes back as the page wrote it, for that copy.
  function yieldToPage() {
    if (yielded) return;
    yielded = true;
    pageObserver.disconnect();
    for (const pane of panes) {
      destroyPane(pane);
      for (const el of [pane.element].concat(Array.from(pane.element.querySelectorAll('embed, object')))) {
        const taken = el[kTaken];
        if (!taken) continue;
        for (const [name, value] of Object.entries(taken.removed)) el.setAttribute(name, value);
        el.removeAttribute('data-orvalund-taken');
        delete el[kTaken];
      }
    }
    if (hideSheet instanceof CSSStyleSheet) document.adoptedStyleSheets = document.adoptedStyleSheets.filter(r => r !== hideSheet);
    else if (hideSheet) hideSheet.remove();
    hideSheet = null;
    console.log('orvalund: the page has its own copy of the script; the extension\'s stands down');
  }
  if (EXTENSION) Object.defineProperty(window, 'OrvalundVRExtension', {value: Object.freeze({
    module: Module, yieldToPage: yieldToPage, started: () => extensionStarting && !yielded,
  })});

  installPluginLists();
  installHideRules();
  if (!EXTENSION) startModule();
  scan(document.documentElement);
  requestAnimationFrame(tick);
})(function () {
  // The module's factory, as Emscripten makes it; the page's module loaders (AMD, CommonJS)
  // must not see it.
  var define, exports, module;   // eslint-disable-line no-unused-vars
  /*@MODULE@*/
  return OrvalundModule;
});
