// Measures the web build in headless Chromium: from navigation start to the first full frame
// (the first frame after the panorama's stream ended and its fade-in began), for the six-face
// sample, a cube of six 2048 x 2048 faces and an 8192 x 4096 equirectangular JPEG; beside it the
// time the same page takes to decode the same JPEG bytes alone with the browser's decoder.
// Also the sizes of orvalund.js and orvalund.wasm, gzip'd. Medians of a few runs. Then the time
// between frames during a scripted drag in a 1024 x 768 pane (median, 99th percentile) over the
// six-face sample and the 8192 x 4096 equirectangular, beside orvalund-view --timing's.
//   node tests/web/bench.mjs [RUNS]      (after scripts/setup.sh web and a native build)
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
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvalund-bench-'));

function run(cmd, args) {
  const r = spawnSync(cmd, args, {encoding: 'utf8'});
  if (r.status !== 0) throw new Error(cmd + ' failed: ' + r.stderr);
}
// Fixtures from the sample picture, scaled up with ffmpeg.
const src = path.join(root, 'examples/sample_equirect.jpg');
run('ffmpeg', ['-loglevel', 'error', '-y', '-i', src, '-vf', 'scale=8192:4096:flags=bicubic', '-q:v', '3', path.join(work, 'big_equirect.jpg')]);
const faces = [];
for (let f = 0; f < 6; f++) {
  const out = path.join(work, `face${f}.jpg`);
  run('ffmpeg', ['-loglevel', 'error', '-y', '-i', src, '-vf', `crop=256:256:${f * 128}:128,scale=2048:2048:flags=bicubic`, '-q:v', '3', out]);
  faces.push(out);
}
run(path.join(root, 'build/tools/make_cubic_movie'), ['-o', path.join(work, 'big_cube.mov'), ...faces]);

const files = {'/sample.mov': path.join(site, 'sample.mov'), '/big_cube.mov': path.join(work, 'big_cube.mov'),
               '/big_equirect.jpg': path.join(work, 'big_equirect.jpg'), '/face0.jpg': faces[0]};
const server = http.createServer((req, res) => {
  const name = new URL(req.url, 'http://x').pathname;
  const file = files[name] || path.join(site, path.normalize(name));
  if (name.startsWith('/page-')) {
    const [, kind, target] = name.match(/^\/page-(embed|decode)-(.+)\.html$/);
    res.writeHead(200, {'Content-Type': 'text/html'});
    const size = name.includes('-big-') ? 'width="1024" height="768"' : 'width="640" height="480"';
    res.end(kind === 'embed'
      ? `<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script><embed src="${target.replace(/^big-/, '')}" ${size}>`
      : `<!DOCTYPE html><script>(async () => { for (const f of '${target}'.split(',')) ` +
        `await createImageBitmap(await (await fetch('/' + f)).blob()); window.decoded = performance.now(); })();</script>`);
    return;
  }
  if (!fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
  const type = {'.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html'}[path.extname(file)] || 'application/octet-stream';
  res.writeHead(200, {'Content-Type': type});
  res.end(fs.readFileSync(file));
});
await new Promise(r => server.listen(0, '127.0.0.1', r));
const base = 'http://127.0.0.1:' + server.address().port;
const browser = await puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist']});
// The page script keeps its module to itself (OrvalundVR.module); the pages measured here call it Module.
const newPage = browser.newPage.bind(browser);
browser.newPage = async () => {
  const page = await newPage();
  await page.evaluateOnNewDocument(() => Object.defineProperty(window, 'Module', {get: () => window.OrvalundVR && window.OrvalundVR.module}));
  return page;
};

// The first frame drawn after the stream's end: the panorama's first full frame.
async function firstFrame(target) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    window.firstFull = 0;
    const watch = () => {
      if (typeof Module !== 'undefined' && Module.orvalundPanes) {
        const p = Module.orvalundPanes()[0];
        if (p && p.stream === 'done' && !window.doneAt) { window.doneAt = performance.now(); window.swapsAtDone = Module.orvalundSwaps || 0; }
        if (window.doneAt && !window.firstFull && (Module.orvalundSwaps || 0) > window.swapsAtDone) window.firstFull = performance.now();
      }
      requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  });
  await page.goto(`${base}/page-embed-${target.slice(1)}.html`);
  await page.waitForFunction('window.firstFull > 0', {timeout: 300000, polling: 50});
  const t = await page.evaluate('window.firstFull');
  await page.close();
  return t;
}

async function decodeAlone(target) {
  const page = await browser.newPage();
  await page.goto(`${base}/page-decode-${target.map(t => t.slice(1)).join(',')}.html`);
  await page.waitForFunction('window.decoded > 0', {timeout: 300000, polling: 20});
  const t = await page.evaluate('window.decoded');
  await page.close();
  return t;
}

const median = v => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
faces.forEach((f, i) => { files[`/face${i}.jpg`] = f; });
// The sample movie's own face bytes, cut out of it: its six JPEG streams, start to end marker.
const movie = fs.readFileSync(files['/sample.mov']);
const sampleFaces = [];
for (let at = movie.indexOf(Buffer.from([0xFF, 0xD8, 0xFF])); at >= 0 && sampleFaces.length < 6;
     at = movie.indexOf(Buffer.from([0xFF, 0xD8, 0xFF]), at + 1)) {
  const end = movie.indexOf(Buffer.from([0xFF, 0xD9]), at);
  const name = `/sample_face${sampleFaces.length}.jpg`;
  files[name] = path.join(work, name.slice(1));
  fs.writeFileSync(files[name], movie.subarray(at, end + 2));
  sampleFaces.push(name);
  at = end;
}
const bigFaces = faces.map((f, i) => `/face${i}.jpg`);
const cases = [['six-face sample', '/sample.mov', sampleFaces], ['cube of six 2048 x 2048 faces', '/big_cube.mov', bigFaces],
               ['8192 x 4096 equirectangular JPEG', '/big_equirect.jpg', ['/big_equirect.jpg']]];
for (const [name, target, jpeg] of cases) {
  const frames = [], decodes = [];
  for (let i = 0; i < runs; i++) frames.push(await firstFrame(target));
  for (let i = 0; i < runs; i++) decodes.push(await decodeAlone(jpeg));
  const f = median(frames), d = median(decodes);
  console.log(`${name}: first full frame ${f.toFixed(0)} ms after navigation start (median of ${runs}); ` +
              `the same page decoding its ${jpeg.length} JPEG stream(s) alone ${d.toFixed(0)} ms; ratio ${(f / d).toFixed(2)}`);
}
// Frame times during a drag: the page notes the time of every animation frame in which a swap
// happened; the drag turns right and back for about three seconds.
const percentile = (v, q) => { const s = [...v].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };
async function dragFrames(target) {
  const page = await browser.newPage();
  await page.setViewport({width: 1100, height: 800});
  await page.goto(`${base}/page-embed-big-${target.slice(1)}.html`);
  await page.waitForFunction('typeof Module !== "undefined" && Module.orvalundPanes && Module.orvalundPanes()[0] && Module.orvalundPanes()[0].stream === "done" && Module.orvalundQuietFrames() > 30',
                           {timeout: 300000, polling: 100});
  await page.evaluate(() => {
    Module.orvalundFrameWork = [];
    window.swapTimes = [];
    let last = Module.orvalundSwaps || 0;
    const watch = now => { if ((Module.orvalundSwaps || 0) !== last) { last = Module.orvalundSwaps; window.swapTimes.push(now); } requestAnimationFrame(watch); };
    requestAnimationFrame(watch);
  });
  await page.mouse.move(512, 384);
  await page.mouse.down();
  for (let i = 0; i < 180; i++) {
    await page.mouse.move(512 + 200 * Math.sin(i / 30), 384);
    await page.evaluate(() => new Promise(r => requestAnimationFrame(r)));
  }
  await page.mouse.up();
  const times = await page.evaluate(() => window.swapTimes);
  const work = await page.evaluate(() => Module.orvalundFrameWork);
  await page.close();
  const gaps = times.slice(1).map((t, i) => t - times[i]);
  return {median: percentile(gaps, 0.5), p99: percentile(gaps, 0.99), frames: gaps.length,
          workMedian: percentile(work, 0.5), workP99: percentile(work, 0.99), workFrames: work.length};
}
const view = path.join(root, 'build/orvalund-view');
for (const [name, target, file] of [['six-face sample', '/sample.mov', files['/sample.mov']],
                                    ['8192 x 4096 equirectangular', '/big_equirect.jpg', files['/big_equirect.jpg']]]) {
  const web = await dragFrames(target);
  const script = path.join(work, 'drag.txt');
  const lines = ['1.0 move 512 384', '1.5 press'];
  for (let i = 1; i <= 180; i++) lines.push(`${(1.5 + i / 60).toFixed(4)} move ${Math.round(512 + 200 * Math.sin(i / 30))} 384`);
  lines.push('4.6 release');
  fs.writeFileSync(script, lines.join('\n') + '\n');
  const r = spawnSync(view, ['--headless', '--timing', '--size', '1024x768', '--script', script, '--snapshot', path.join(work, 'drag.png'), file], {encoding: 'utf8'});
  const native = (r.stderr.match(/frame time: [^\n]*/) || ['(no timing: ' + r.status + ')'])[0];
  console.log(`drag over the ${name}, 1024 x 768: browser frame time median ${web.median.toFixed(1)} ms, ` +
              `99th percentile ${web.p99.toFixed(1)} ms (${web.frames} frames), of which the plug-in's own work ` +
              `(from the resumption after a paint to the next swap) median ${web.workMedian.toFixed(2)} ms, ` +
              `99th percentile ${web.workP99.toFixed(2)} ms (${web.workFrames} frames); orvalund-view ${native}`);
}
// What twenty still panes cost: the page's script time per second of idle frames (DevTools'
// ScriptDuration), beside a page that only runs an empty animation-frame loop.
async function scriptTimePerSecond(url) {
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
  await page.close();
  return 1000 * (b.script - a.script) / (b.at - a.at);
}
files['/still20.html'] = path.join(work, 'still20.html');
fs.writeFileSync(files['/still20.html'], '<!DOCTYPE html><script src="orvalund.js"></script>' +
                 '<embed src="sample_equirect.jpg" width="160" height="100">'.repeat(20));
files['/empty.html'] = path.join(work, 'empty.html');
fs.writeFileSync(files['/empty.html'], '<!DOCTYPE html><script>const f = () => requestAnimationFrame(f); f();</script>');
{
  const still = [], empty = [];
  for (let i = 0; i < runs; i++) still.push(await scriptTimePerSecond(base + '/still20.html'));
  for (let i = 0; i < runs; i++) empty.push(await scriptTimePerSecond(base + '/empty.html'));
  console.log(`twenty still panes: ${median(still).toFixed(1)} ms of script per second of idle frames (median of ${runs}); ` +
              `a page with only an animation-frame loop ${median(empty).toFixed(1)} ms`);
}
for (const f of ['orvalund.js', 'orvalund.wasm']) {
  const bytes = fs.readFileSync(path.join(root, 'build-web', f));
  console.log(`${f}: ${bytes.length} bytes, ${zlib.gzipSync(bytes, {level: 9}).length} gzip'd`);
}
await browser.close();
server.close();
fs.rmSync(work, {recursive: true, force: true});
