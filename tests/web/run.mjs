// The web build in a real browser: headless Chromium (the system's, SwiftShader WebGL) opens
// pages served from build-web/site and this folder's generated pages, and checks what a user
// sees. Run by scripts/setup.sh test after the web build; exits non-zero on any failure.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {PNG} from 'pngjs';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const site = path.join(root, 'build-web/site');
const view = path.join(root, 'build/orvalund-view');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvalund-web-'));
// Colour channels may differ this much where the two renderers rasterise an edge differently.
const kChannelTolerance = 48;
const kMaxOffPixels = 0.02;   // share of pixels beyond the tolerance

let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures++;
}

// ---- A server for the site, with pages made here and a throttle for chosen files --------
const pages = new Map();   // path -> html
const throttled = new Map();   // path -> bytes per 50 ms
function serve(req, res) {
  const url = new URL(req.url, 'http://x');
  const name = decodeURIComponent(url.pathname);
  if (pages.has(name)) {
    res.writeHead(200, {'Content-Type': 'text/html'});
    res.end(pages.get(name));
    return;
  }
  const file = path.join(site, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
  if (!file.startsWith(site) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    res.writeHead(404, {'Content-Type': 'text/plain'});
    res.end('not found');
    return;
  }
  const body = fs.readFileSync(file);
  const type = {'.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html',
                '.jpg': 'image/jpeg', '.mov': 'video/quicktime'}[path.extname(file)] || 'application/octet-stream';
  res.writeHead(200, {'Content-Type': type, 'Content-Length': body.length});
  const step = throttled.get(name);
  if (!step) { res.end(body); return; }
  let at = 0;
  const timer = setInterval(() => {
    if (at >= body.length || res.destroyed) { clearInterval(timer); res.end(); return; }
    res.write(body.subarray(at, at + step));
    at += step;
  }, 50);
}
const server = http.createServer(serve);
await new Promise(r => server.listen(0, '127.0.0.1', r));
const base = 'http://127.0.0.1:' + server.address().port;

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
         '--force-device-scale-factor=1'],
});

// Opens a page and keeps what it logs.
async function open(url) {
  const page = await browser.newPage();
  await page.setViewport({width: 1400, height: 1000});
  const log = [];
  page.on('console', m => log.push({type: m.type(), text: m.text()}));
  page.on('pageerror', e => log.push({type: 'pageerror', text: String(e)}));
  await page.goto(url);
  await page.waitForFunction('typeof Module !== "undefined" && Module.orvalundPanes && Module.orvalundPanes().length > 0',
                             {timeout: 60000});
  return {page, log};
}

// Until every pane's stream has ended and nothing has drawn for a second of frames.
async function settle(page, quiet = 60) {
  await page.waitForFunction(q => Module.orvalundPanes().every(p => !p.alive || p.stream === 'done' || p.stream === 'failed') &&
                                  Module.orvalundQuietFrames() >= q, {timeout: 120000, polling: 100}, quiet);
}

async function canvasPixels(page, number) {
  const data = await page.evaluate(n => document.getElementById('orvalund-pane-' + n).toDataURL('image/png'), number);
  return PNG.sync.read(Buffer.from(data.split(',')[1], 'base64'));
}

function snapshot(file, size, params) {
  const out = path.join(work, path.basename(file) + '.png');
  const args = ['--snapshot', out, '--size', size, ...params.flatMap(p => ['--param', p]), path.join(root, 'examples', file)];
  const r = spawnSync(view, args, {encoding: 'utf8'});
  if (r.status !== 0) throw new Error('orvalund-view failed: ' + r.stderr);
  return PNG.sync.read(fs.readFileSync(out));
}

function compare(a, b) {
  if (a.width !== b.width || a.height !== b.height) return {sameSize: false};
  let off = 0, sum = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    let worst = 0;
    for (let c = 0; c < 3; c++) {
      const d = Math.abs(a.data[i + c] - b.data[i + c]);
      sum += d;
      worst = Math.max(worst, d);
    }
    if (worst > kChannelTolerance) off++;
  }
  const n = a.width * a.height;
  return {sameSize: true, offShare: off / n, meanDiff: sum / (3 * n)};
}

function problems(log) {
  return log.filter(m => m.type === 'pageerror' || /WebGL|GL_INVALID|GL ERROR/i.test(m.text));
}

// ---- The example page matches orvalund-view's snapshots of the same files ----------------
{
  const {page, log} = await open(base + '/index.html');
  await settle(page);
  // The object and the embed inside it are one pane; each gets its attributes, then the params.
  const counts = log.filter(m => /^# input parameters = /.test(m.text)).map(m => Number(m.text.split('= ')[1]));
  check((await page.evaluate(() => Module.orvalundPanes().length)) === 2 && counts.join() === '5,8',
        'example page: two panes, with 5 and 8 parameters (' + counts.join() + ')');
  const cases = [
    {pane: 0, file: 'sample.mov', size: '640x480', params: ['controller=true']},
    {pane: 1, file: 'sample_equirect.jpg', size: '640x320',
     params: ['controller=true', 'pan=90', 'text=Café Orvalund: a hotel room, all the way round']},
  ];
  for (const c of cases) {
    const web = await canvasPixels(page, c.pane);
    const native = snapshot(c.file, c.size, c.params);
    const r = compare(web, native);
    check(r.sameSize && r.offShare <= kMaxOffPixels,
          `example page: ${c.file} matches orvalund-view (${r.sameSize ? (100 * r.offShare).toFixed(2) +
          '% of pixels beyond ' + kChannelTolerance + ', mean difference ' + r.meanDiff.toFixed(2) : 'sizes differ'})`);
    if (!(r.sameSize && r.offShare <= kMaxOffPixels)) fs.writeFileSync(path.join(work, 'web-' + c.file + '.png'), PNG.sync.write(web));
  }
  check(problems(log).length === 0, 'example page: no WebGL error, no uncaught exception ' +
        JSON.stringify(problems(log)));
  await page.close();
}

// ---- Preferences: F1 opens the dialog from the interface file; what OK saves is there after a reload
{
  const {page, log} = await open(base + '/index.html');
  await settle(page);
  const openDialog = async () => {
    // Keys count over the pane, as natively: the pointer rests on it.
    const box = await page.evaluate(() => { const r = document.getElementById('orvalund-pane-0').getBoundingClientRect(); return [r.left, r.top]; });
    await page.mouse.move(box[0] + 300, box[1] + 200);
    await page.evaluate(() => document.getElementById('orvalund-pane-0').focus());
    await page.keyboard.press('F1');
    await page.waitForFunction(() => { const d = document.querySelector('dialog.orvalund-dialog'); return d && d.open; },
                               {timeout: 30000});
    return page.evaluate(() => {
      const d = document.querySelector('dialog.orvalund-dialog');
      return {title: d.querySelector('h3').textContent,
              lists: Array.from(d.querySelectorAll('select')).map(s => [s.name, s.options.length, s.value]),
              boxes: Array.from(d.querySelectorAll('input[type=checkbox]')).map(b => [b.name, b.checked])};
    });
  };
  const first = await openDialog();
  check(first.title === 'Orvalund VR Preferences' && first.lists.map(l => l[0] + l[1]).join() === 'Tcom3,Dfri3' &&
        first.boxes.map(b => b[0]).join() === 'hiql', 'preferences: F1 shows the dialog of the interface file ' + JSON.stringify(first));
  const wanted = first.lists[1][2] === '2' ? '1' : '2';
  const writes = await page.evaluate(() => Module.orvalundPrefsWrites);
  await page.evaluate(v => {
    const d = document.querySelector('dialog.orvalund-dialog');
    d.querySelector('select[name=Dfri]').value = v;
    d.querySelector('input[name=hiql]').click();
    d.querySelector('button[value=ok]').click();
  }, wanted);
  await page.waitForFunction(() => !document.querySelector('dialog.orvalund-dialog'), {timeout: 30000});
  // The write-back to IndexedDB that follows the event which ran the dialog.
  await page.waitForFunction(w => Module.orvalundPrefsWrites > w, {timeout: 30000}, writes);
  await page.reload();
  await page.waitForFunction('typeof Module !== "undefined" && Module.orvalundPanes && Module.orvalundPanes().length > 0', {timeout: 60000});
  await settle(page);
  const second = await openDialog();
  check(second.lists[1][2] === wanted && second.boxes[0][1] === !first.boxes[0][1],
        'preferences: what OK saved is there after a reload ' + JSON.stringify(second));
  await page.evaluate(() => document.querySelector('dialog.orvalund-dialog button[value=cancel]').click());
  await page.waitForFunction(() => !document.querySelector('dialog.orvalund-dialog'), {timeout: 30000});
  check(problems(log).length === 0, 'preferences: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// ---- A slow download: the red bar grows with the bytes, then the green one ---------------
{
  throttled.set('/sample.mov', 6000);   // 120 kB/s: about a second and a half
  pages.set('/slow.html', '<!DOCTYPE html><script src="orvalund.js"></script><embed src="sample.mov" width="400" height="300">');
  const page = await browser.newPage();
  await page.setViewport({width: 800, height: 600});
  // Every animation frame, the bar colours of the pane's canvas are counted.
  await page.evaluateOnNewDocument(() => {
    window.barCounts = [];
    const scratch = document.createElement('canvas');
    function look() {
      const c = document.getElementById('orvalund-pane-0');
      if (c) {
        scratch.width = c.width; scratch.height = c.height;
        const g = scratch.getContext('2d', {willReadFrequently: true});
        g.drawImage(c, 0, 0);
        const px = g.getImageData(0, 0, c.width, c.height).data;
        let red = 0, green = 0;
        for (let i = 0; i < px.length; i += 4) {
          if (px[i] > 180 && px[i + 1] < 80 && px[i + 2] < 80) red++;
          if (px[i + 1] > 150 && px[i] < 100 && px[i + 2] < 100) green++;
        }
        const last = window.barCounts[window.barCounts.length - 1];
        if (!last || last.red !== red || last.green !== green) window.barCounts.push({red, green});
      }
      requestAnimationFrame(look);
    }
    requestAnimationFrame(look);
  });
  await page.goto(base + '/slow.html');
  await page.waitForFunction('typeof Module !== "undefined" && Module.orvalundPanes && Module.orvalundPanes().length > 0', {timeout: 60000});
  await settle(page, 30);
  const counts = await page.evaluate(() => window.barCounts);
  const reds = counts.map(c => c.red).filter(v => v > 0);
  const greens = counts.map(c => c.green).filter(v => v > 0);
  // Sizes the bar reaches, each larger than every one before.
  const steps = v => v.filter((x, i) => v.slice(0, i).every(y => x > y)).length;
  check(steps(reds) >= 4, `slow download: the red bar grows in steps with the bytes (${steps(reds)} sizes up to ${Math.max(0, ...reds)} pixels)`);
  check(steps(greens) >= 3, `slow download: the green bar grows while the textures are made (${steps(greens)} sizes)`);
  throttled.clear();
  await page.close();
}

// ---- Twenty panes draw, the 21st is refused, a 404 is named, a removed pane is freed -----
{
  let body = '<!DOCTYPE html><script src="orvalund.js"></script>';
  for (let i = 0; i < 19; i++) body += '<embed src="sample_equirect.jpg" width="160" height="100">';
  body += '<embed id="missing" src="missing.mov" width="160" height="100">';
  body += '<embed id="extra" src="sample_equirect.jpg" width="160" height="100">';
  pages.set('/many.html', body);
  const {page, log} = await open(base + '/many.html');
  await settle(page, 0);
  const state = await page.evaluate(() => Module.orvalundPanes());
  check(state.length === 21 && state.slice(0, 20).every(p => p.alive), 'twenty panes: all twenty are live');
  const drawn = [];
  for (let i = 0; i < 19; i++) {
    const px = await canvasPixels(page, i);
    const first = px.data.readUInt32BE(0);
    let varied = false;
    for (let k = 0; k < px.data.length; k += 4) if (px.data.readUInt32BE(k) !== first) { varied = true; break; }
    drawn.push(varied);
  }
  check(drawn.every(Boolean), `twenty panes: every loaded pane shows a picture (${drawn.filter(Boolean).length} of 19)`);
  const refused = await page.evaluate(() => {
    const box = document.getElementById('orvalund-pane-20').parentElement;
    return box.querySelector('.orvalund-refused') ? box.textContent : '';
  });
  check(/at most 20/.test(refused), 'twenty panes: the 21st says it is refused: "' + refused + '"');
  check(log.some(m => m.type === 'error' && /refused the pane of sample_equirect\.jpg/.test(m.text)),
        'twenty panes: the console names the refused pane');
  check(state[19].stream === 'failed' && log.some(m => m.type === 'error' && /missing\.mov: HTTP 404/.test(m.text)),
        'a missing file: its stream ends in failure and the console names it');
  const loadingScreen = await canvasPixels(page, 19);
  const first = loadingScreen.data.readUInt32BE(0);
  let varied = false;
  for (let k = 0; k < loadingScreen.data.length; k += 4) if (loadingScreen.data.readUInt32BE(k) !== first) varied = true;
  check(varied, 'a missing file: its pane keeps its loading screen');

  // Removing a pane frees its instance: a new element then gets the place the 21st could not.
  await page.evaluate(() => document.querySelectorAll('embed')[3].remove());
  await page.waitForFunction(() => Module.orvalundPanes()[3].gone, {timeout: 30000});
  await page.evaluate(() => {
    const e = document.createElement('embed');
    e.setAttribute('src', 'sample_equirect.jpg'); e.width = 160; e.height = 100;
    document.body.appendChild(e);
  });
  await page.waitForFunction(() => Module.orvalundPanes().length === 22, {timeout: 30000});
  await settle(page, 0);
  const after = await page.evaluate(() => Module.orvalundPanes());
  check(after[3].gone && log.some(m => /pane 3 \(sample_equirect\.jpg\) destroyed/.test(m.text)),
        'removal: the removed element\'s instance is destroyed');
  check(after[21].alive && after[21].stream === 'done', 'removal: its instance is free again: a pane added later is live');
  check(problems(log).length === 0, 'twenty panes: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

await browser.close();
server.close();
if (failures === 0) fs.rmSync(work, {recursive: true, force: true});
else console.log('pictures kept in ' + work);
console.log(failures === 0 ? 'web tests: all passed' : `web tests: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
