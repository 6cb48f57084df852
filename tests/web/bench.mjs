// Measures the web build in headless Chromium (SwiftShader WebGL). Every measured run starts a
// browser of its own, so that each process's peak memory is that run's. Medians of RUNS runs.
//
//   node tests/web/bench.mjs [RUNS] (after scripts/setup.sh web and a native build)
//   BENCH=load,calls,big-memory,drag,twenty,still,bytes  runs only those groups
//
// load        A 4096 x 2048 equirectangular JPEG (examples/room_equirect.jpg), an 8192 x 4096 one
//             made from it, and a cube of six 2048 x 2048 faces (examples/room.mov), each in a
//             1024 x 768 pane: the first panorama pixels and the full frame (from a screencast of
//             the page), where the time goes (module; pane set-up until the loading screen; the
//             stream, its writes and their own work; the browser's decode, the read-back into
//             the heap, the upload with its frames; the fade-in), and the renderer's and GPU
//             process's peak memory (VmHWM). Beside it the same page decoding the same JPEG
//             bytes alone.
// calls       The synchronous WebGL calls and the canvas contexts made until the loading screen
//             of one pane and of twenty.
// big-memory  A 1 MB 16384 x 16384 grey JPEG as the panorama (peaks, beside orvalund-view's), and
//             as the thumbnail of a small panorama (refused from its header).
// drag        Frame times during a drag with vsync off, the plug-in's own work per frame and the
//             present's share of it, beside orvalund-view --timing.
// twenty      Twenty auto-panning panes of the 4096 x 2048 JPEG: the time until all are loaded,
//             frames per second each, and the peaks.
// still       Twenty still panes' script time per second of idle frames.
// bytes       What the page downloads before its first frame, gzip'd.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const site = path.join(root, 'build-web/site');
const runs = Number(process.argv[2] || 5);
const groups = (process.env.BENCH || '').split(',').filter(Boolean);
const want = g => groups.length === 0 || groups.includes(g);
const verbose = (...a) => { if (process.env.BENCH_VERBOSE) console.error(new Date().toISOString().slice(11, 19), ...a); };
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvalund-bench-'));

function run(cmd, args, encoding = 'utf8') {
  const r = spawnSync(cmd, args, {encoding, maxBuffer: 1 << 30});
  if (r.status !== 0) throw new Error(cmd + ' failed: ' + r.stderr);
  return r;
}
const median = v => { const s = v.filter(x => x !== undefined && !Number.isNaN(x)).sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : NaN; };
const percentile = (v, q) => { const s = [...v].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };
const ms = v => Number.isFinite(v) ? v.toFixed(0) : '-';
const mib = kb => Number.isFinite(kb) ? (kb / 1024).toFixed(0) : '-';

// ---- Fixtures ----------------------------------------------------------------------------
const mid = path.join(root, 'examples/room_equirect.jpg');
const big = path.join(work, 'big_equirect.jpg');
run('ffmpeg', ['-loglevel', 'error', '-y', '-i', mid, '-vf', 'scale=8192:4096:flags=bicubic', '-q:v', '3', big]);

// A baseline greyscale JPEG of side x side mid-grey pixels: every 8 x 8 block codes as a zero
// DC difference and an end of block, one bit each with one-code Huffman tables, so that the
// data is a quarter of a byte per block (1 MB at 16384 x 16384).
function greyJPEG(side) {
  const seg = (marker, body) => Buffer.concat([Buffer.from([0xFF, marker, (body.length + 2) >> 8, (body.length + 2) & 255]), body]);
  const dqt = seg(0xDB, Buffer.concat([Buffer.from([0]), Buffer.alloc(64, 1)]));
  const sof = seg(0xC0, Buffer.from([8, side >> 8, side & 255, side >> 8, side & 255, 1, 1, 0x11, 0]));
  const table = cls => Buffer.concat([Buffer.from([cls << 4, 1]), Buffer.alloc(15), Buffer.from([0])]);
  const dht = seg(0xC4, Buffer.concat([table(0), table(1)]));
  const sos = seg(0xDA, Buffer.from([1, 1, 0x00, 0, 63, 0]));
  const blocks = (side / 8) * (side / 8);
  return Buffer.concat([Buffer.from([0xFF, 0xD8]), dqt, sof, dht, sos, Buffer.alloc(blocks / 4), Buffer.from([0xFF, 0xD9])]);
}
const grey = path.join(work, 'grey16k.jpg');
fs.writeFileSync(grey, greyJPEG(16384));

// The JPEG streams of a movie, start to end marker, for the decode-alone page.
function jpegStreams(file) {
  const movie = fs.readFileSync(file), out = [];
  for (let at = movie.indexOf(Buffer.from([0xFF, 0xD8, 0xFF])); at >= 0 && out.length < 6;
       at = movie.indexOf(Buffer.from([0xFF, 0xD8, 0xFF]), at + 1)) {
    const end = movie.indexOf(Buffer.from([0xFF, 0xD9]), at);
    const name = path.join(work, `${path.basename(file)}-${out.length}.jpg`);
    fs.writeFileSync(name, movie.subarray(at, end + 2));
    out.push(name);
    at = end;
  }
  return out;
}

// ---- The server ----------------------------------------------------------------------------
const files = new Map();   // path -> file
const pages = new Map();   // path -> html
const serve = (name, file) => { files.set(name, file); return name; };
const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  if (pages.has(name)) { res.writeHead(200, {'Content-Type': 'text/html'}); res.end(pages.get(name)); return; }
  // An answer that never ends: the pane stays on its loading screen (a missing file would show
  // the page script's failure panel instead of a frame).
  if (name === '/never-comes.jpg') { res.writeHead(200, {'Content-Type': 'image/jpeg'}); return; }
  const file = files.get(name) || path.join(site, path.normalize(name));
  if (!fs.existsSync(file) || fs.statSync(file).isDirectory()) { verbose("404", name); res.writeHead(404); res.end(); return; }
  const type = {'.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html', '.jpg': 'image/jpeg'}[path.extname(file)] || 'application/octet-stream';
  const body = fs.readFileSync(file);
  res.writeHead(200, {'Content-Type': type, 'Content-Length': body.length});
  res.end(body);
});
await new Promise(r => server.listen(0, '127.0.0.1', r));
const base = 'http://127.0.0.1:' + server.address().port;
const embedPage = (name, embeds) => { pages.set(name, '<!DOCTYPE html><body style="margin:0;overflow:hidden"><script src="/orvalund.js"></script>' + embeds); return base + name; };

// ---- Browsers and their processes --------------------------------------------------------
const kArgs = ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
               '--force-device-scale-factor=1'];
// The page script keeps its module to itself (OrvalundVR.module); the pages measured here call it Module.
const launch = async (extra = []) => {
  const browser = await puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, protocolTimeout: 900000,
                                          args: [...kArgs, ...extra]});
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async () => {
    const page = await newPage();
    await page.evaluateOnNewDocument(() => Object.defineProperty(window, 'Module', {get: () => window.OrvalundVR && window.OrvalundVR.module}));
    return page;
  };
  return browser;
};

// Every process under pid, with its type (browser, renderer, gpu-process, ...) and VmHWM in kB.
function processes(pid) {
  const parent = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try { parent.set(Number(d), Number(fs.readFileSync(`/proc/${d}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1])); } catch (e) {}
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) for (const [p, pp] of parent) if (pp === all[i]) all.push(p);
  const out = [];
  for (const p of all) {
    try {
      // Chromium rewrites its processes' titles: the arguments are one string.
      const type = (fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').match(/--type=([\w-]+)/) || [0, 'browser'])[1];
      const hwm = Number((fs.readFileSync(`/proc/${p}/status`, 'utf8').match(/VmHWM:\s+(\d+)/) || [0, NaN])[1]);
      out.push({pid: p, type, hwm});
    } catch (e) {}
  }
  return out;
}
// The renderers' largest peak and the GPU process's, in kB.
function peaks(browser) {
  const list = processes(browser.process().pid);
  const top = t => Math.max(...list.filter(p => p.type === t).map(p => p.hwm));
  return {renderer: top('renderer'), gpu: top('gpu-process')};
}

// Put into every page before its scripts: the module's trace (the platform notes presents,
// waits for the screen, decodes, read-backs and uploads), every call into the module with
// its time, the runtime's start, the synchronous WebGL calls and the canvas contexts made.
function instrument() {
  const trace = [];
  // The module's options, which the page script takes as its module (OrvalundVR.module).
  window.OrvalundVR = {module: {orvalundTrace: trace}};
  const Module = window.OrvalundVR.module;
  let ccall, started;
  Object.defineProperty(Module, 'ccall', {configurable: true, get() { return wrapped; }, set(f) { ccall = f; }});
  function wrapped(name, ret, types, args, opts) {
    const t0 = performance.now();
    const note = () => trace.push(['call', name, t0, performance.now(), args && args[0]]);
    const r = ccall(name, ret, types, args, opts);
    if (r && typeof r.then === 'function') r.then(note, note); else note();
    return r;
  }
  Object.defineProperty(Module, 'onRuntimeInitialized', {configurable: true, get() { return started; },
    set(f) { started = function () { trace.push(['runtime', performance.now()]); return f.apply(this, arguments); }; }});
  window.benchCalls = {};
  const sync = ['getError', 'getParameter', 'getExtension', 'getSupportedExtensions', 'getShaderParameter', 'getProgramParameter',
                'getShaderInfoLog', 'getProgramInfoLog', 'getUniformLocation', 'getAttribLocation', 'getShaderPrecisionFormat',
                'readPixels', 'checkFramebufferStatus', 'getActiveUniform', 'getActiveAttrib', 'finish', 'getTexParameter',
                'getBufferParameter', 'getFramebufferAttachmentParameter', 'getInternalformatParameter', 'getIndexedParameter'];
  for (const proto of [window.WebGLRenderingContext, window.WebGL2RenderingContext].filter(Boolean).map(c => c.prototype))
    for (const n of sync) {
      const f = Object.getOwnPropertyDescriptor(proto, n);
      if (!f || typeof f.value !== 'function') continue;
      Object.defineProperty(proto, n, {configurable: true, writable: true, value: function () {
        benchCalls[n] = (benchCalls[n] || 0) + 1;
        return f.value.apply(this, arguments);
      }});
    }
  window.benchContexts = {};
  for (const C of [window.HTMLCanvasElement, window.OffscreenCanvas].filter(Boolean)) {
    const get = C.prototype.getContext;
    C.prototype.getContext = function (type, opts) {
      if (!this.benchSeen) this.benchSeen = new Set();
      if (!this.benchSeen.has(type)) { this.benchSeen.add(type); const k = C.name + ' ' + type; benchContexts[k] = (benchContexts[k] || 0) + 1; }
      return get.apply(this, arguments);
    };
  }
  // Animation frames, for counting the frames each pane shows.
  window.benchFrames = [];
  const f = now => { benchFrames.push(now); requestAnimationFrame(f); };
  requestAnimationFrame(f);
}

// Until the first pane's stream has ended and nothing has been drawn for quiet frames (or the
// stream failed).
async function settled(page, quiet = 30, timeout = 600000) {
  await page.waitForFunction(q => Module.orvalundPanes && Module.orvalundPanes()[0] &&
                                  ['done', 'failed', 'broken'].includes(Module.orvalundPanes()[0].stream) &&
                                  Module.orvalundQuietFrames() > q, {timeout, polling: 100}, quiet);
}

// The screencast's frames, each as 64 x 48 grey levels, with their times on the page's clock.
async function screencast(page) {
  const cdp = await page.createCDPSession();
  const shots = [];
  cdp.on('Page.screencastFrame', f => {
    shots.push({ts: f.metadata.timestamp, data: f.data});
    cdp.send('Page.screencastFrameAck', {sessionId: f.sessionId}).catch(() => {});
  });
  await cdp.send('Page.startScreencast', {format: 'jpeg', quality: 80, everyNthFrame: 1});
  return async function stop(origin) {
    await cdp.send('Page.stopScreencast');
    const dir = fs.mkdtempSync(path.join(work, 'shots-'));
    shots.forEach((s, i) => fs.writeFileSync(path.join(dir, `f${String(i).padStart(5, '0')}.jpg`), Buffer.from(s.data, 'base64')));
    const bytes = run('ffmpeg', ['-loglevel', 'error', '-i', path.join(dir, 'f%05d.jpg'), '-vf', 'scale=64:48', '-f', 'rawvideo',
                                 '-pix_fmt', 'gray', 'pipe:'], 'buffer').stdout;
    fs.rmSync(dir, {recursive: true, force: true});
    return shots.map((s, i) => ({t: s.ts * 1000 - origin, px: bytes.subarray(i * 3072, (i + 1) * 3072)}));
  };
}
const diff = (a, b) => { let s = 0; for (let i = 0; i < a.length; i++) s += Math.abs(a[i] - b[i]); return s / a.length; };

// The trace's spans of one kind ({start, end, what}: a present's canvas, a call's first
// argument), and the calls into the module by name.
const spans = (trace, kind) => trace.filter(e => e[0] === kind).map(e => e[0] === 'present' ? {what: e[1], start: e[2], end: e[3]} : {start: e[1], end: e[2]});
const calls = (trace, name) => trace.filter(e => e[0] === 'call' && e[1] === name).map(e => ({what: e[4], start: e[2], end: e[3]}));
// The time of the spans in list that lies inside [from, to).
const inside = (list, from, to) => list.reduce((s, e) => s + Math.max(0, Math.min(e.end, to) - Math.max(e.start, from)), 0);

// One load of a panorama in a fresh browser.
async function measureLoad(url, {cast = true, quiet = 30} = {}) {
  const browser = await launch();
  const page = await browser.newPage();
  await page.setViewport({width: 1024, height: 768});
  await page.evaluateOnNewDocument(instrument);
  if (process.env.BENCH_VERBOSE) page.on('console', m => verbose('page:', m.text().slice(0, 200)));
  const stop = cast ? await screencast(page) : null;
  verbose('load', url);
  await page.goto(url);
  await settled(page, quiet);
  verbose('settled');
  const got = await page.evaluate(() => ({trace: Module.orvalundTrace, origin: performance.timeOrigin, calls: benchCalls,
                                          contexts: benchContexts, panes: Module.orvalundPanes()}));
  const shots = stop ? await stop(got.origin) : [];
  const mem = peaks(browser);
  await browser.close();
  return {...got, shots, mem};
}

function analyseLoad(r) {
  const t = r.trace, out = {};
  out.runtime = (t.find(e => e[0] === 'runtime') || [])[1];
  const presents = spans(t, 'present');
  out.loadingScreen = presents.length ? presents[0].end : NaN;
  const writes = calls(t, 'orvalund_stream_write');
  const waits = spans(t, 'wait');
  out.writes = writes.length;
  if (writes.length) {
    out.streamStart = Math.min(...writes.map(w => w.start));
    out.streamEnd = Math.max(...writes.map(w => w.end));
    out.writeWork = writes.reduce((s, w) => s + (w.end - w.start) - inside(waits, w.start, w.end), 0);
  }
  const asFile = calls(t, 'orvalund_stream_as_file')[0];
  if (asFile) {
    out.loadStart = asFile.start;
    out.loadEnd = asFile.end;
    out.decode = inside(spans(t, 'decode'), asFile.start, asFile.end);
    out.readback = inside(spans(t, 'readback'), asFile.start, asFile.end);
    out.upload = asFile.end - asFile.start - out.decode - out.readback;
  }
  // The screencast: the loading screen, then the fade from it to the final picture.
  const shots = r.shots.filter(s => s.t >= out.loadingScreen);
  verbose(`${r.shots.length} shots from ${r.shots.length ? r.shots[0].t.toFixed(0) : '-'} to ${r.shots.length ? r.shots[r.shots.length - 1].t.toFixed(0) : '-'}; loading screen ${out.loadingScreen}, load ${out.loadStart}-${out.loadEnd}`);
  if (shots.length > 2) {
    const last = shots[shots.length - 1].px;
    const before = shots.filter(s => s.t <= (out.loadEnd || 0));
    const loading = before.length ? before[before.length - 1].px : shots[0].px;
    const far = diff(loading, last);
    const after = shots.filter(s => s.t > (out.loadStart || 0));
    const firstPixels = after.find(s => diff(s.px, last) < 0.95 * far);
    let full = null;
    for (let i = after.length - 1; i >= 0 && diff(after[i].px, last) <= Math.max(1.0, 0.02 * far); i--) full = after[i];
    out.firstPixels = firstPixels ? firstPixels.t : NaN;
    out.fullFrame = full ? full.t : NaN;
  }
  out.rendererKB = r.mem.renderer;
  out.gpuKB = r.mem.gpu;
  return out;
}

// The same page decoding the same JPEG bytes alone.
async function decodeAlone(list) {
  const names = list.map((f, i) => serve(`/alone-${path.basename(f)}`, f));
  pages.set('/decode-alone.html', '<!DOCTYPE html><script>(async () => { for (const f of ' + JSON.stringify(names) + ') ' +
            'await createImageBitmap(await (await fetch(f)).blob()); window.decoded = performance.now(); })();</script>');
  const browser = await launch();
  const page = await browser.newPage();
  await page.goto(base + '/decode-alone.html');
  await page.waitForFunction('window.decoded > 0', {timeout: 300000, polling: 20});
  const t = await page.evaluate('window.decoded');
  await browser.close();
  return t;
}

// Synchronous WebGL calls and canvas contexts until n panes show their loading screens (their
// file is missing, so nothing follows).
async function untilLoadingScreen(n) {
  const url = embedPage(`/loading-${n}.html`, `<embed src="/missing.jpg" width="${n > 1 ? 200 : 1024}" height="${n > 1 ? 150 : 768}">`.repeat(n));
  const browser = await launch();
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(instrument);
  await page.goto(url);
  await page.waitForFunction(k => new Set(Module.orvalundTrace.filter(e => e[0] === 'present').map(e => e[1])).size >= k,
                             {timeout: 120000, polling: 20}, n);
  const got = await page.evaluate(() => ({calls: benchCalls, contexts: benchContexts}));
  await browser.close();
  return got;
}
const sum = o => Object.values(o).reduce((a, b) => a + b, 0);
const describe = o => Object.entries(o).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${v} ${k}`).join(', ');

if (want('load')) {
  const cubeFile = path.join(root, 'examples/room.mov');
  const cases = [['4096 x 2048 equirectangular JPEG', serve('/mid.jpg', mid), [mid]],
                 ['8192 x 4096 equirectangular JPEG', serve('/big.jpg', big), [big]],
                 ['cube of six 2048 x 2048 faces', serve('/cube.mov', cubeFile), jpegStreams(cubeFile)]];
  for (const [name, target, jpegs] of cases) {
    const url = embedPage(`/load-${target.slice(1)}.html`, `<embed src="${target}" width="1024" height="768">`);
    const results = [];
    for (let i = 0; i < runs; i++) results.push(analyseLoad(await measureLoad(url)));
    const alone = [];
    for (let i = 0; i < runs; i++) alone.push(await decodeAlone(jpegs));
    const m = k => median(results.map(r => r[k]));
    const md = f => median(results.map(f));
    console.log(`${name} in a 1024 x 768 pane (medians of ${runs}): first panorama pixels ${ms(m('firstPixels'))} ms, ` +
                `full frame ${ms(m('fullFrame'))} ms after navigation start; the page decoding its ${jpegs.length} JPEG stream(s) alone ` +
                `${ms(median(alone))} ms`);
    console.log(`  module download, compile, runtime ${ms(m('runtime'))} | pane set-up until the loading screen ` +
                `${ms(md(r => r.loadingScreen - r.runtime))} | the stream ${ms(md(r => r.streamEnd - r.streamStart))} ` +
                `(${m('writes')} writes, their own work ${ms(m('writeWork'))}) | the load: decode ${ms(m('decode'))} / read-back ` +
                `${ms(m('readback'))} / upload and its frames ${ms(m('upload'))} | the fade-in ${ms(md(r => r.fullFrame - r.firstPixels))} ms`);
    console.log(`  peak memory: renderer ${mib(m('rendererKB'))} MiB, GPU process ${mib(m('gpuKB'))} MiB`);
  }
}

if (want('calls')) {
  for (const n of [1, 20]) {
    const got = await untilLoadingScreen(n);
    console.log(`until the loading screen of ${n} pane(s): ${sum(got.calls)} synchronous WebGL calls (${describe(got.calls)}); ` +
                `canvas contexts: ${describe(got.contexts)}`);
  }
}

if (want('big-memory')) {
  const url = embedPage('/grey.html', `<embed src="${serve('/grey16k.jpg', grey)}" width="1024" height="768">`);
  const web = [];
  for (let i = 0; i < runs; i++) {
    const r = await measureLoad(url, {cast: false, quiet: 10});
    web.push({...r.mem, shown: r.panes[0].stream});
  }
  const native = [];
  for (let i = 0; i < runs; i++) {
    const r = spawnSync('/usr/bin/time', ['-f', 'maxrss %M', path.join(root, 'build/orvalund-view'), '--snapshot', path.join(work, 'grey.png'),
                                          '--size', '1024x768', grey], {encoding: 'utf8'});
    native.push(Number((r.stderr.match(/maxrss (\d+)/) || [0, NaN])[1]));
  }
  console.log(`16384 x 16384 grey JPEG (${fs.statSync(grey).size} bytes) as the panorama, medians of ${runs}: renderer ` +
              `${mib(median(web.map(w => w.renderer)))} MiB, GPU process ${mib(median(web.map(w => w.gpu)))} MiB; ` +
              `orvalund-view --snapshot ${mib(median(native))} MiB`);
  serve('/small.jpg', path.join(root, 'examples/sample_equirect.jpg'));
  const thumbUrl = embedPage('/grey-thumb.html', '<embed src="/small.jpg" width="1024" height="768" thumbnail="grey16k.jpg">');
  serve('/grey16k.jpg', grey);
  const thumbs = [];
  for (let i = 0; i < runs; i++) thumbs.push((await measureLoad(thumbUrl, {cast: false})).mem);
  console.log(`  the same JPEG as a thumbnail: renderer ${mib(median(thumbs.map(w => w.renderer)))} MiB, ` +
              `GPU process ${mib(median(thumbs.map(w => w.gpu)))} MiB`);
}

if (want('drag')) {
  // The page notes the time of every animation frame in which a swap happened; the drag turns
  // right and back for about three seconds.
  async function dragFrames(url) {
    const browser = await launch(['--disable-gpu-vsync', '--disable-frame-rate-limit']);
    const page = await browser.newPage();
    await page.setViewport({width: 1024, height: 768});
    await page.evaluateOnNewDocument(instrument);
    await page.goto(url);
    await settled(page);
    const from = await page.evaluate(() => {
      window.swapTimes = [];
      let last = Module.orvalundSwaps || 0;
      const watch = now => { if ((Module.orvalundSwaps || 0) !== last) { last = Module.orvalundSwaps; window.swapTimes.push(now); } requestAnimationFrame(watch); };
      requestAnimationFrame(watch);
      return Module.orvalundTrace.length;
    });
    await page.mouse.move(512, 384);
    await page.mouse.down();
    for (let i = 0; i < 180; i++) {
      await page.mouse.move(512 + 200 * Math.sin(i / 30), 384);
      await page.evaluate(() => new Promise(r => requestAnimationFrame(r)));
    }
    await page.mouse.up();
    const {times, trace} = await page.evaluate(n => ({times: window.swapTimes, trace: Module.orvalundTrace.slice(n)}), from);
    await browser.close();
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    // The plug-in's own work for a frame: from the resumption after the screen to the end of the
    // next present; the present (the hand-over to the pane's canvas) is part of it.
    const work = [], present = [];
    let resumed = null;
    for (const e of trace) {
      if (e[0] === 'wait') resumed = e[2];
      if (e[0] === 'present') {
        present.push(e[3] - e[2]);
        if (resumed !== null) work.push(e[3] - resumed);
        resumed = null;
      }
    }
    return {median: percentile(gaps, 0.5), p99: percentile(gaps, 0.99), frames: gaps.length,
            work: work.length ? percentile(work, 0.5) : NaN, present: present.length ? percentile(present, 0.5) : NaN, workFrames: work.length};
  }
  const view = path.join(root, 'build/orvalund-view');
  for (const [name, file] of [['six-face sample', path.join(site, 'sample.mov')], ['8192 x 4096 equirectangular', big]]) {
    const url = embedPage(`/drag-${path.basename(file)}.html`, `<embed src="${serve('/drag-' + path.basename(file), file)}" width="1024" height="768">`);
    const web = [];
    for (let i = 0; i < runs; i++) web.push(await dragFrames(url));
    const script = path.join(work, 'drag.txt');
    const lines = ['1.0 move 512 384', '1.5 press'];
    for (let i = 1; i <= 180; i++) lines.push(`${(1.5 + i / 60).toFixed(4)} move ${Math.round(512 + 200 * Math.sin(i / 30))} 384`);
    lines.push('4.6 release');
    fs.writeFileSync(script, lines.join('\n') + '\n');
    const r = spawnSync(view, ['--headless', '--timing', '--size', '1024x768', '--script', script, '--snapshot', path.join(work, 'drag.png'), file], {encoding: 'utf8'});
    const native = (r.stderr.match(/frame time: [^\n]*/) || ['(no timing: ' + r.status + ')'])[0];
    const m = k => median(web.map(w => w[k]));
    console.log(`drag over the ${name}, 1024 x 768, vsync off (medians of ${runs}): frame interval ${m('median').toFixed(1)} ms, ` +
                `99th percentile ${m('p99').toFixed(1)} ms (${m('frames')} frames); the plug-in's own work per frame ${m('work').toFixed(2)} ms, ` +
                `of which the present ${m('present').toFixed(2)} ms; orvalund-view ${native}`);
  }
}

if (want('twenty')) {
  serve('/mid.jpg', mid);
  const url = embedPage('/twenty.html', '<embed src="/mid.jpg" width="320" height="240" autopan="30">'.repeat(20));
  const results = [];
  for (let i = 0; i < runs; i++) {
    const browser = await launch();
    const page = await browser.newPage();
    await page.setViewport({width: 1700, height: 1000});
    await page.evaluateOnNewDocument(instrument);
    await page.goto(url);
    await page.waitForFunction(() => Module.orvalundPanes && Module.orvalundPanes().length === 20 &&
                                     Module.orvalundPanes().every(p => ['done', 'failed'].includes(p.stream)), {timeout: 600000, polling: 100});
    const loaded = await page.evaluate(() => Math.max(...Module.orvalundTrace.filter(e => e[0] === 'call' && e[1] === 'orvalund_stream_as_file').map(e => e[3])));
    // Past every fade-in, three seconds of turning.
    await page.evaluate(() => new Promise(r => setTimeout(r, 2000)));
    const from = await page.evaluate(() => ({trace: Module.orvalundTrace.length, frames: benchFrames.length}));
    await page.evaluate(() => new Promise(r => setTimeout(r, 3000)));
    const got = await page.evaluate(f => ({trace: Module.orvalundTrace.slice(f.trace), frames: benchFrames.slice(f.frames)}), from);
    const mem = peaks(browser);
    await browser.close();
    // Frames each pane shows: the animation frames in which it presented at least once.
    const seconds = (got.frames[got.frames.length - 1] - got.frames[0]) / 1000;
    const shown = new Map();
    for (const e of got.trace.filter(e => e[0] === 'present')) {
      const k = got.frames.findIndex(t => t >= e[3]);
      if (k <= 0) continue;
      if (!shown.has(e[1])) shown.set(e[1], new Set());
      shown.get(e[1]).add(k);
    }
    const fps = [...Array(20).keys()].map(c => (shown.has(c) ? shown.get(c).size : 0) / seconds);
    results.push({loaded, fps: median(fps), least: Math.min(...fps), raf: (got.frames.length - 1) / seconds, ...mem});
  }
  const m = k => median(results.map(r => r[k]));
  console.log(`twenty auto-panning panes of 320 x 240, the 4096 x 2048 JPEG (medians of ${runs}): all loaded ${ms(m('loaded'))} ms ` +
              `after navigation start; ${m('fps').toFixed(1)} frames per second each (slowest pane ${m('least').toFixed(1)}), ` +
              `the page's animation frames ${m('raf').toFixed(1)} per second; peaks: renderer ${mib(m('renderer'))} MiB, GPU process ${mib(m('gpu'))} MiB`);
}

if (want('still')) {
  // The page's script time per second of idle frames (DevTools' ScriptDuration), beside a page
  // that only runs an empty animation-frame loop.
  async function scriptTimePerSecond(url) {
    const browser = await launch();
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction('typeof Module === "undefined" || (Module.orvalundPanes && Module.orvalundPanes().length === 20 && Module.orvalundQuietFrames() > 60)',
                               {timeout: 300000, polling: 100});
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    const metric = async () => {
      const m = (await cdp.send('Performance.getMetrics')).metrics;
      return {script: m.find(x => x.name === 'ScriptDuration').value, at: m.find(x => x.name === 'Timestamp').value};
    };
    const a = await metric();
    await page.evaluate(() => new Promise(r => { let n = 0; const f = () => (++n >= 120 ? r() : requestAnimationFrame(f)); requestAnimationFrame(f); }));
    const b = await metric();
    await browser.close();
    return 1000 * (b.script - a.script) / (b.at - a.at);
  }
  const stillUrl = embedPage('/still20.html', '<embed src="sample_equirect.jpg" width="160" height="100">'.repeat(20));
  pages.set('/empty.html', '<!DOCTYPE html><script>const f = () => requestAnimationFrame(f); f();</script>');
  const still = [], empty = [];
  for (let i = 0; i < runs; i++) still.push(await scriptTimePerSecond(stillUrl));
  for (let i = 0; i < runs; i++) empty.push(await scriptTimePerSecond(base + '/empty.html'));
  console.log(`twenty still panes: ${median(still).toFixed(1)} ms of script per second of idle frames (median of ${runs}); ` +
              `a page with only an animation-frame loop ${median(empty).toFixed(1)} ms`);
}

if (want('bytes')) {
  // What a page with one pane asks for before the pane's first frame, and each file gzip'd.
  const asked = [];
  const url = embedPage('/bytes.html', '<embed src="/never-comes.jpg" width="640" height="480">');
  const browser = await launch();
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(instrument);
  page.on('request', r => asked.push(new URL(r.url()).pathname));
  await page.goto(url);
  await page.waitForFunction(() => Module.orvalundTrace.some(e => e[0] === 'present'), {timeout: 120000, polling: 20});
  await browser.close();
  let all = 0;
  const parts = [];
  for (const f of ['orvalund.js', 'orvalund.wasm', 'orvalund.data']) {
    if (!asked.includes('/' + f)) continue;
    const bytes = fs.readFileSync(path.join(root, 'build-web', f));
    const gz = zlib.gzipSync(bytes, {level: 9}).length;
    all += gz;
    parts.push(`${f} ${bytes.length} bytes, ${gz} gzip'd`);
  }
  console.log(`before its first frame the page downloads ${(all / 1024).toFixed(0)} KiB gzip'd: ${parts.join('; ')}`);
}

server.close();
fs.rmSync(work, {recursive: true, force: true});
