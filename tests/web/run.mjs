// The web build in real browsers: headless Chromium (the system's, SwiftShader WebGL) and
// Firefox (Debian's firefox-esr with a window on a private Xvfb display: headless, it has no
// WebGL here) open pages served from build-web/site and this folder's generated pages, and check
// what a user sees. Run by scripts/setup.sh test after the web build; exits non-zero on any
// failure. ENGINES=chromium,firefox (the default) runs each engine in a process of its own.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import zlib from 'node:zlib';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {PNG} from 'pngjs';
import puppeteer from 'puppeteer-core';
import {want, kChannelTolerance, kMaxOffPixels, privateDisplay, root, site, compare, samePicture, bestShift, nativeViews,
        panesMade, panesSettled, dialogOpen, dialogShown, isPrefsDialog, exampleCases, dragCase, legacyFile as sharedLegacyFile, legacyCases} from './checks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const view = path.join(root, 'build/orvalund-view');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvalund-web-'));
const {snapshot, scripted} = nativeViews(work);

const kEngines = ['chromium', 'firefox'];
const engine = process.env.ENGINE;
if (!engine) {
  let status = 0;
  for (const e of (process.env.ENGINES || kEngines.join(',')).split(',').filter(Boolean)) {
    if (!kEngines.includes(e)) { console.error('unknown engine ' + e + ' (' + kEngines.join(', ') + ')'); process.exit(2); }
    const child = spawn(process.execPath, [fileURLToPath(import.meta.url)], {env: {...process.env, ENGINE: e}, stdio: 'inherit'});
    const code = await new Promise(r => child.on('exit', (c, sig) => r(sig ? 1 : c)));
    if (code !== 0) status = 1;
  }
  console.log(status === 0 ? 'web tests: all passed in every engine' : 'web tests: failures (see above)');
  process.exit(status);
}

let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + '[' + engine + '] ' + what);
  if (!ok) failures++;
}

// ---- A server for the site, with pages made here and a throttle for chosen files --------
const pages = new Map();   // path -> html
const throttled = new Map();   // path -> bytes per 50 ms
// Under /unsized/ the site's files without a length (sent in chunks), or gzip'd (?gzip).
const kUnsized = '/unsized';
// Under /PREFIX/ the site with one text of the module's bundle replaced by another of its length.
const variants = new Map();   // prefix -> {from, to}
const requested = [];   // every path asked for
// Requests the browser made for an embed or object itself (not the page script's fetches): sent
// slowly, so that one the browser gives up shows as cancelled.
const ownLoads = [];   // {name, cancelled}
const made = new Map();   // path -> a file the checks made, served beside the site's
const handlers = new Map();   // path -> (req, res): answers of a server that misbehaves
const legacyFile = name => sharedLegacyFile(name, made);
function serve(req, res) {
  const url = new URL(req.url, 'http://x');
  let name = decodeURIComponent(url.pathname);
  requested.push(name);
  if (handlers.has(name)) { handlers.get(name)(req, res); return; }
  const unsized = name.startsWith(kUnsized + '/') && !pages.has(name);
  if (unsized) name = name.slice(kUnsized.length);
  const prefix = name.split('/')[1];
  const variant = pages.has(name) ? null : variants.get(prefix);
  if (variant) name = name.slice(prefix.length + 1);
  if (pages.has(name)) {
    res.writeHead(200, {'Content-Type': 'text/html'});
    res.end(pages.get(name));
    return;
  }
  const legacy = legacyFile(name);
  const file = made.get(name) || legacy || path.join(site, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
  if ((!made.has(name) && !legacy && !file.startsWith(site)) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    res.writeHead(404, {'Content-Type': 'text/plain'});
    res.end('not found');
    return;
  }
  let body = fs.readFileSync(file);
  if (variant && path.basename(file) === 'orvalund.data') {
    const at = body.indexOf(variant.from);
    if (at < 0 || variant.from.length !== variant.to.length) throw new Error('cannot patch the bundle: ' + variant.from);
    body = Buffer.from(body);
    variant.to.copy(body, at);
  }
  const type = {'.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html',
                '.jpg': 'image/jpeg', '.mov': 'video/quicktime'}[path.extname(file)] || 'application/octet-stream';
  if (unsized) {
    const gzip = /gzip/.test(req.headers['accept-encoding'] || '') && url.searchParams.has('gzip');
    // A gzip'd body comes with the length of its encoded bytes, as static servers send it.
    const out = gzip ? zlib.gzipSync(body) : body;
    res.writeHead(200, gzip ? {'Content-Type': type, 'Content-Encoding': 'gzip', 'Content-Length': out.length} : {'Content-Type': type});
    for (let at = 0; at < out.length; at += 65536) res.write(out.subarray(at, at + 65536));
    res.end();
    return;
  }
  res.writeHead(200, {'Content-Type': type, 'Content-Length': body.length});
  const dest = req.headers['sec-fetch-dest'];
  const own = dest === 'embed' || dest === 'object';
  if (own) {
    const load = {name, cancelled: false};
    ownLoads.push(load);
    res.on('close', () => { if (!res.writableFinished) load.cancelled = true; });
  }
  const step = throttled.get(name) || (own ? 8192 : 0);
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
// A second origin, as a CDN: the site's files under /cdn/ with the CORS header that lets other
// origins read them; under /nocors/ without it.
const otherRequested = [];
const other = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  otherRequested.push(name);
  const [, where, file] = name.match(/^\/(cdn|nocors)\/([\w.\-]+)$/) || [];
  const full = file && path.join(site, file);
  if (!full || !fs.existsSync(full)) { res.writeHead(404); res.end(); return; }
  const body = fs.readFileSync(full);
  res.writeHead(200, {'Content-Type': {'.js': 'text/javascript', '.wasm': 'application/wasm'}[path.extname(file)] || 'application/octet-stream',
                      'Content-Length': body.length, ...(where === 'cdn' ? {'Access-Control-Allow-Origin': '*'} : {})});
  res.end(body);
});
await new Promise(r => other.listen(0, '127.0.0.1', r));
const otherBase = 'http://127.0.0.1:' + other.address().port;

const xserver = engine === 'firefox' ? await privateDisplay() : null;
// However the run ends (a check that throws too), the display goes with it.
process.on('exit', () => { if (xserver) xserver.stop(); });
const browser = engine === 'chromium' ? await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
         '--force-device-scale-factor=1'],
}) : await puppeteer.launch({
  browser: 'firefox',
  executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
  headless: false,
  env: {...process.env, DISPLAY: xserver.display},
  args: ['--width=1600', '--height=1200'],
  extraPrefsFirefox: {'layout.css.devPixelsPerPx': '1.0', 'browser.tabs.warnOnClose': false},
});

// Opens a page and keeps what it logs.
async function open(url, context = browser, viewport = {width: 1400, height: 1000}) {
  const page = await context.newPage();
  await page.setViewport(viewport);
  const log = [];
  page.on('console', m => log.push({type: m.type(), text: m.text()}));
  page.on('pageerror', e => log.push({type: 'pageerror', text: String(e)}));
  await page.goto(url);
  await page.waitForFunction(panesMade, {timeout: 60000});
  return {page, log};
}

// Until every pane's stream has ended and nothing has drawn for a second of frames.
async function settle(page, quiet = 60) {
  await page.waitForFunction(panesSettled, {timeout: 120000, polling: 100}, quiet);
}

async function canvasPixels(page, number) {
  const data = await page.evaluate(n => document.getElementById('orvalund-pane-' + n).toDataURL('image/png'), number);
  return PNG.sync.read(Buffer.from(data.split(',')[1], 'base64'));
}


// The magnification that best lays b over a about the middle: above 1 when b is zoomed in.
function bestScale(a, b) {
  let best = {scale: 1, diff: Infinity};
  const w = a.width, h = a.height, cx = w / 2, cy = h / 2;
  for (let k = 50; k <= 200; k++) {
    const z = k / 100;
    let sum = 0, n = 0;
    for (let y = Math.floor(h * 0.25); y < h * 0.75; y += 4)
      for (let x = Math.floor(w * 0.25); x < w * 0.75; x += 4) {
        const ax = Math.round(cx + (x - cx) / z), ay = Math.round(cy + (y - cy) / z);
        const i = 4 * (y * w + x), j = 4 * (ay * w + ax);
        sum += Math.abs(a.data[j] - b.data[i]) + Math.abs(a.data[j + 1] - b.data[i + 1]) + Math.abs(a.data[j + 2] - b.data[i + 2]);
        n++;
      }
    if (sum / n < best.diff) best = {scale: z, diff: sum / n};
  }
  return best;
}

async function paneBox(page, number) {
  return page.evaluate(n => { const r = document.getElementById('orvalund-pane-' + n).getBoundingClientRect(); return {x: r.left, y: r.top, w: r.width, h: r.height}; }, number);
}

// Two animation frames of the page: the plug-in's loop has made a pass and seen the pointer.
const frames = page => page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));

// A drag with the DevTools mouse: press at from, glide to to in steps, let go. As a hand
// would, it waits for the drag to begin before moving, and for the last move to count.
async function drag(page, from, to, steps = 12) {
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  await frames(page);
  await page.mouse.move(to[0], to[1], {steps});
  await frames(page);
  await page.mouse.up();
}

function problems(log) {
  return log.filter(m => m.type === 'pageerror' || /WebGL|GL_INVALID|GL ERROR/i.test(m.text));
}

// ---- The example page matches orvalund-view's snapshots of the same files ----------------
if (want('example')) {
  const {page, log} = await open(base + '/index.html');
  await settle(page);
  // The object and the embed inside it are one pane; each gets its attributes, then the params.
  const counts = log.filter(m => /^# input parameters = /.test(m.text)).map(m => Number(m.text.split('= ')[1]));
  check((await page.evaluate(() => OrvalundVR.module.orvalundPanes().length)) === 2 && counts.join() === '5,8',
        'example page: two panes, with 5 and 8 parameters (' + counts.join() + ')');
  for (const c of exampleCases) {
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

// ---- Files from a server that sends no length, or a gzip'd body with the encoded length -----
if (want('unsized')) {
  pages.set('/unsized.html', '<!DOCTYPE html><script src="orvalund.js"></script>' +
            '<embed src="/unsized/sample_equirect.jpg" width="320" height="160">' +
            '<embed src="/unsized/sample.mov?gzip" width="320" height="240">' +
            '<embed src="/unsized/sample_equirect.jpg?gzip" width="320" height="160">');
  const {page, log} = await open(base + '/unsized.html');
  await settle(page);
  const states = (await page.evaluate(() => OrvalundVR.module.orvalundPanes())).map(p => p.stream);
  const lengths = log.filter(m => /^Stream length = /.test(m.text)).map(m => m.text.split('= ')[1]);
  const natives = [snapshot('sample_equirect.jpg', '320x160', []), snapshot('sample.mov', '320x240', []), null];
  natives[2] = natives[0];
  const results = [];
  for (let i = 0; i < 3; i++) results.push(compare(await canvasPixels(page, i), natives[i]));
  check(states.join() === 'done,done,done' && lengths.join() === '0,0,0' &&
        results.every(r => r.sameSize && r.offShare <= kMaxOffPixels) && !log.some(m => /JPEG.*failed/.test(m.text)),
        `unknown length: a file sent without a length, and gzip'd ones, load whole and match orvalund-view (${results.map(r => r.sameSize ? (100 * r.offShare).toFixed(2) + '%' : 'size').join(', ')})`);
  check(problems(log).length === 0, 'unknown length: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// ---- Preferences: F1 opens the dialog from the interface file; what OK saves is there after a reload
if (want('prefs')) {
  const {page, log} = await open(base + '/index.html');
  await settle(page);
  const openDialog = async () => {
    // Keys count over the pane, as natively: the pointer rests on it. (After a reload it moves
    // there: a browser need not report a pointer that has not moved since.)
    const box = await page.evaluate(() => { const r = document.getElementById('orvalund-pane-0').getBoundingClientRect(); return [r.left, r.top]; });
    await page.mouse.move(box[0] + 290, box[1] + 190);
    await page.mouse.move(box[0] + 300, box[1] + 200);
    await page.evaluate(() => document.getElementById('orvalund-pane-0').focus());
    await page.keyboard.press('F1');
    await page.waitForFunction(dialogOpen, {timeout: 30000});
    return page.evaluate(dialogShown);
  };
  const first = await openDialog();
  check(isPrefsDialog(first), 'preferences: F1 shows the dialog of the interface file ' + JSON.stringify(first));
  const wanted = first.lists[1][2] === '2' ? '1' : '2';
  const writes = await page.evaluate(() => OrvalundVR.module.orvalundPrefsWrites);
  await page.evaluate(v => {
    const d = document.querySelector('dialog.orvalund-dialog');
    d.querySelector('select[name=Dfri]').value = v;
    d.querySelector('input[name=hiql]').click();
    d.querySelector('button[value=ok]').click();
  }, wanted);
  await page.waitForFunction(() => !document.querySelector('dialog.orvalund-dialog'), {timeout: 30000});
  // The write-back to IndexedDB that follows the event which ran the dialog.
  await page.waitForFunction(w => OrvalundVR.module.orvalundPrefsWrites > w, {timeout: 30000}, writes);
  await page.reload();
  await page.waitForFunction(panesMade, {timeout: 60000});
  await settle(page);
  const second = await openDialog();
  check(second.lists[1][2] === wanted && second.boxes[0][1] === !first.boxes[0][1],
        'preferences: what OK saved is there after a reload ' + JSON.stringify(second));
  await page.evaluate(() => document.querySelector('dialog.orvalund-dialog button[value=cancel]').click());
  await page.waitForFunction(() => !document.querySelector('dialog.orvalund-dialog'), {timeout: 30000});
  check(problems(log).length === 0, 'preferences: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// ---- The preferences file: the bytes orvalund-view writes for the same choice; Enter is OK,
// ---- Cancel and Escape keep what was saved
if (want('prefs-file')) {
  const kFile = '/home/web_user/.config/Orvalund/Preferences';
  // A browser context of its own: storage that no other group of checks has written.
  const context = await browser.createBrowserContext();
  pages.set('/prefs-file.html', '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script>' +
            '<embed src="sample.mov" width="640" height="480">');
  let {page, log} = await open(base + '/prefs-file.html', context);
  await settle(page);
  const openDialog = async () => {
    const box = await paneBox(page, 0);
    await page.mouse.click(box.x + 320, box.y + 240);   // the pane takes the focus
    await settle(page);
    await page.keyboard.press('F1');
    await page.waitForFunction(() => { const d = document.querySelector('dialog.orvalund-dialog'); return d && d.open; }, {timeout: 30000});
    return page.evaluate(() => {
      const d = document.querySelector('dialog.orvalund-dialog');
      return {inside: d.contains(document.activeElement), Tcom: d.querySelector('select[name=Tcom]').value};
    });
  };
  const closed = () => page.waitForFunction(() => !document.querySelector('dialog.orvalund-dialog'), {timeout: 30000});
  const saved = () => page.evaluate(f => { try { return Array.from(OrvalundVR.module.FS.readFile(f)); } catch (e) { return null; } }, kFile);
  const first = await openDialog();
  check(first.inside, 'preferences file: the open dialog has the focus');
  const writes = await page.evaluate(() => OrvalundVR.module.orvalundPrefsWrites);
  await page.evaluate(() => { const s = document.querySelector('dialog.orvalund-dialog select[name=Tcom]'); s.value = '1'; s.focus(); });
  await page.keyboard.press('Enter');
  await closed();
  await page.waitForFunction(w => OrvalundVR.module.orvalundPrefsWrites > w, {timeout: 30000}, writes);
  const web = await saved();
  const home = fs.mkdtempSync(path.join(work, 'home-'));
  const script = path.join(home, 'prefs.txt');
  fs.writeFileSync(script, '0.5 move 320 240\n1.0 down F1\n1.1 up F1\n1.5 set Tcom 1\n2.0 command ok\n');
  const r = spawnSync(view, ['--size', '640x480', '--script', script, '--snapshot', path.join(home, 'out.png'), path.join(root, 'examples/sample.mov')],
                      {encoding: 'utf8', env: {...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config')}});
  const native = r.status === 0 ? Array.from(fs.readFileSync(path.join(home, 'config/Orvalund/Preferences'))) : null;
  check(web && native && web.length === 103 && web.join() === native.join(),
        `preferences file: Textures 1 and Enter (OK) save the ${web ? web.length : 0} bytes orvalund-view saves for the same choice`);

  // A reload reads them back; Cancel and Escape after a change leave file and dialog as they were.
  await page.reload();
  await page.waitForFunction(panesMade, {timeout: 60000});
  await settle(page);
  for (const how of ['Cancel', 'Escape']) {
    const shown = await openDialog();
    check(shown.Tcom === '1', `preferences file: after a reload the dialog shows Textures ${shown.Tcom}`);
    await page.evaluate(() => { document.querySelector('dialog.orvalund-dialog select[name=Tcom]').value = '2'; });
    if (how === 'Cancel') await page.evaluate(() => document.querySelector('dialog.orvalund-dialog button[value=cancel]').click());
    else await page.keyboard.press('Escape');
    await closed();
    await settle(page);
    const after = await saved();
    check(after && after.join() === web.join(), `preferences file: ${how} changes nothing`);
  }
  const again = await openDialog();
  check(again.Tcom === '1', 'preferences file: the dialog still shows the saved choice');
  await page.keyboard.press('Escape');
  await closed();
  check(problems(log).length === 0, 'preferences file: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await context.close();
}

// ---- Dragging: right turns right and coasts to a stop, down looks down, as in orvalund-view ----
if (want('drag')) {
  pages.set('/drag.html', '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script>' + dragCase.html);
  // The same pane in a scrolled page, inside an element drawn at half size.
  pages.set('/drag-moved.html', '<!DOCTYPE html><body style="margin:0;height:4000px"><script src="orvalund.js"></script>' +
            '<div style="height:1500px"></div><div style="transform:scale(0.5) translate(100px,40px);transform-origin:0 0">' + dragCase.html + '</div>');
  // Storage of its own: the preferences saved by other checks (the friction among them) stay out.
  const context = await browser.createBrowserContext();
  const {page, log} = await open(base + '/drag.html', context);
  await settle(page);
  const start = await canvasPixels(page, 0);
  const box = await paneBox(page, 0);
  await drag(page, [box.x + dragCase.from[0], box.y + dragCase.from[1]], [box.x + dragCase.to[0], box.y + dragCase.to[1]]);
  const moving = await canvasPixels(page, 0);
  await settle(page);
  const right = await canvasPixels(page, 0);
  const turned = bestShift(start, right, 'x', 250);
  check(turned.shift > 20, `drag: to the right turns the view right (the picture moved ${turned.shift} pixels left)`);
  check(!samePicture(moving, right), 'drag: the view goes on turning after the release, and comes to a stop');
  const native = scripted(dragCase.file, dragCase.size, dragCase.params, dragCase.script);
  const r = compare(right, native);
  check(r.sameSize && r.offShare <= kMaxOffPixels, `drag: ends on orvalund-view's view after the same drag (${(100 * r.offShare).toFixed(2)}% of pixels beyond ${kChannelTolerance})`);
  if (!(r.sameSize && r.offShare <= kMaxOffPixels)) { fs.writeFileSync(path.join(work, 'drag-web.png'), PNG.sync.write(right)); fs.writeFileSync(path.join(work, 'drag-native.png'), PNG.sync.write(native)); }

  await drag(page, [box.x + 320, box.y + 200], [box.x + 320, box.y + 260]);
  await settle(page);
  const down = await canvasPixels(page, 0);
  const looked = bestShift(right, down, 'y', 200);
  check(looked.shift > 15, `drag: down looks down (the picture moved ${looked.shift} pixels up)`);
  check(problems(log).length === 0, 'drag: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();

  // Pane coordinates through scrolling and a transform: half the distance on the screen is the same drag.
  const moved = await open(base + '/drag-moved.html', context);
  await moved.page.evaluate(() => window.scrollTo(0, 1400));
  await settle(moved.page);
  const mb = await paneBox(moved.page, 0);
  await drag(moved.page, [mb.x + 160, mb.y + 120], [mb.x + 200, mb.y + 120]);
  await settle(moved.page);
  const m = compare(await canvasPixels(moved.page, 0), native);
  check(m.sameSize && m.offShare <= kMaxOffPixels, `drag: in a scrolled page, inside a scaled element, the same drag ends on the same view (${(100 * m.offShare).toFixed(2)}%)`);

  // At two device pixels to the CSS pixel (a high-density screen, or a page zoomed to 200 %)
  // the pane has twice the pixels each way, and the same drag in CSS pixels is twice as long in
  // pane pixels: orvalund-view's picture at that size after that drag.
  const {page: dense, log: denseLog} = await open(base + '/drag.html', context, {width: 1400, height: 1000, deviceScaleFactor: 2});
  await settle(dense);
  const db = await paneBox(dense, 0);
  await drag(dense, [db.x + 320, db.y + 240], [db.x + 400, db.y + 240]);
  await settle(dense);
  const denseNative = scripted('sample.mov', '1280x960', ['dragfriction=true'],
                               ['0.5 move 640 480', '1.0 press', '1.4 move 800 480', '1.4 release']);
  const d = compare(await canvasPixels(dense, 0), denseNative);
  check(d.sameSize && d.offShare <= kMaxOffPixels && problems(denseLog).length === 0,
        `drag: at a device pixel ratio of 2 the pane has 1280 x 960 pixels and the drag ends on orvalund-view's view (${d.sameSize ? (100 * d.offShare).toFixed(2) + '%' : 'size differs'})`);
  await context.close();
}

// ---- Zoom: shift in, control out, the controller's buttons; minimize and maximize the bar ----
if (want('zoom')) {
  pages.set('/zoom.html', '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script>' +
            '<embed src="sample.mov" width="640" height="480" controller="true">');
  const {page, log} = await open(base + '/zoom.html');
  await settle(page);
  const box = await paneBox(page, 0);
  await page.mouse.move(box.x + 320, box.y + 240);
  const hold = async key => { await page.keyboard.down(key); for (let i = 0; i < 8; i++) await frames(page); await page.keyboard.up(key); await settle(page); };
  // The controller at 640 x 480: 140 pixels a unit, its buttons along the bottom edge.
  const press = async x => { await page.mouse.move(box.x + x, box.y + 465); await page.mouse.down(); for (let i = 0; i < 8; i++) await frames(page); await page.mouse.up(); await settle(page); };
  const start = await canvasPixels(page, 0);
  const steps = [
    {what: 'shift held over the pane zooms in', act: () => hold('Shift'), zoomIn: true},
    {what: 'control held over the pane zooms out', act: () => hold('Control'), zoomIn: false},
    {what: 'the zoom-in button held zooms in', act: () => press(17), zoomIn: true},
    {what: 'the zoom-out button held zooms out', act: () => press(50), zoomIn: false},
  ];
  let before = start;
  for (const step of steps) {
    await step.act();
    const after = await canvasPixels(page, 0);
    const z = bestScale(before, after);
    check(step.zoomIn ? z.scale >= 1.05 : z.scale <= 0.95, `zoom: ${step.what} (magnified ${z.scale.toFixed(2)} times)`);
    before = after;
  }
  // The bar slides away and comes back; the view stays as it was.
  const bar = px => { let sum = 0; for (let y = 450; y < 480; y++) for (let x = 0; x < 220; x++) sum += px.data[4 * (y * 640 + x)]; return sum; };
  await press(200);
  const minimized = await canvasPixels(page, 0);
  check(bar(minimized) !== bar(before), 'controller: minimize hides the bar');
  await press(14);
  const back = compare(await canvasPixels(page, 0), before);
  check(back.sameSize && back.offShare === 0, `controller: maximize brings it back as it was (${(100 * back.offShare).toFixed(2)}% of pixels differ)`);
  check(problems(log).length === 0, 'zoom: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// ---- The wheel and the keys: zoom and turn the way the user means, the wheel only with focus ----
if (want('wheel-keys')) {
  pages.set('/wheel.html', '<!DOCTYPE html><body style="margin:0;height:3000px"><script src="orvalund.js"></script>' +
            '<embed src="sample.mov" width="640" height="480">');
  const {page, log} = await open(base + '/wheel.html');
  await settle(page);
  const box = await paneBox(page, 0);
  await page.mouse.move(box.x + 320, box.y + 240);
  // Before the pane has the focus the wheel scrolls the page and leaves the view alone.
  const unfocused = await canvasPixels(page, 0);
  await page.mouse.wheel({deltaY: -100});
  await settle(page);
  check(samePicture(unfocused, await canvasPixels(page, 0)), 'wheel-keys: without the focus the wheel does not zoom');
  // The page scrolls as long as the wheel is not taken: the script leaves it uncancelled.
  const taken = () => page.evaluate(() => {
    const e = new WheelEvent('wheel', {deltaY: 100, bubbles: true, cancelable: true});
    document.getElementById('orvalund-pane-0').dispatchEvent(e);
    return e.defaultPrevented;
  });
  check(!(await taken()), 'wheel-keys: without the focus the wheel is left to the page, which scrolls');
  await page.focus('#orvalund-pane-0');
  await page.mouse.move(box.x + 320, box.y + 240);
  check(await taken(), 'wheel-keys: with the focus the pane takes the wheel');
  await settle(page);
  const notches = async (deltaY, n) => { for (let i = 0; i < n; i++) { await page.mouse.wheel({deltaY}); await frames(page); } await settle(page); };
  // Frames first: the page is still quiet from before, and settle would not wait for the zoom.
  const key = async (name, n) => { for (let i = 0; i < n; i++) await page.keyboard.press(name); await frames(page); await settle(page); };
  const hold = async name => { await page.keyboard.down(name); for (let i = 0; i < 12; i++) await frames(page); await page.keyboard.up(name); await settle(page); };
  const steps = [
    {what: 'a wheel notch away from the user zooms in', act: () => notches(-100, 4), zoomIn: true},
    {what: 'a wheel notch towards the user zooms out', act: () => notches(100, 4), zoomIn: false},
    {what: '+ zooms in', act: () => key('+', 4), zoomIn: true},
    {what: '- zooms out', act: () => key('-', 4), zoomIn: false},
    {what: 'the right arrow held turns the view right', act: () => hold('ArrowRight'), axis: 'x', sign: 1},
    {what: 'the left arrow held turns the view left', act: () => hold('ArrowLeft'), axis: 'x', sign: -1},
    {what: 'the down arrow held looks down', act: () => hold('ArrowDown'), axis: 'y', sign: 1},
  ];
  let before = await canvasPixels(page, 0);
  for (const step of steps) {
    await step.act();
    const after = await canvasPixels(page, 0);
    if (step.axis) {
      const m = bestShift(before, after, step.axis, 250);
      check(m.shift * step.sign > 10, `wheel-keys: ${step.what} (the picture moved ${m.shift} pixels ${step.axis === 'x' ? 'left' : 'up'})`);
    } else {
      const z = bestScale(before, after);
      check(step.zoomIn ? z.scale >= 1.05 : z.scale <= 0.95, `wheel-keys: ${step.what} (magnified ${z.scale.toFixed(2)} times)`);
    }
    before = after;
  }
  check(problems(log).length === 0, 'wheel-keys: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// ---- The controller's logo opens the home page in a new tab; no other kind of address ----
if (want('links')) {
  const from = 'homepage=https://orvalund.example/';
  const length = from.length - 'homepage='.length;
  const home = (base + '/home?from-the-logo').slice(0, length);
  const cases = [
    {prefix: 'web-home', url: home, opens: true},
    {prefix: 'script-home', url: 'javascript:opener.x=1//'.padEnd(length, 'x'), opens: false},
    {prefix: 'file-home', url: 'file:///etc/passwd#'.padEnd(length, 'x'), opens: false},
  ];
  pages.set(new URL(home).pathname, '<!DOCTYPE html><title>home</title>');
  for (const c of cases) {
    variants.set(c.prefix, {from: Buffer.from(from), to: Buffer.from('homepage=' + c.url)});
    pages.set('/' + c.prefix + '/links.html', '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script>' +
              '<embed src="sample.mov" width="640" height="480" controller="true">');
    const {page, log} = await open(base + '/' + c.prefix + '/links.html');
    await settle(page);
    const opened = [];
    const onTarget = t => opened.push(t);
    browser.on('targetcreated', onTarget);
    const box = await paneBox(page, 0);
    const asked = requested.length;
    await page.mouse.click(box.x + 90, box.y + 465);   // the logo, 140 pixels a unit
    // Until a tab opens or the console names the refusal; a new tab hides this one, which
    // then gets no animation frames: back to it.
    for (let i = 0; i < 300 && opened.length === 0 && !log.some(m => m.text.includes('only http and https')); i++)
      await new Promise(r => setTimeout(r, 100));
    await page.bringToFront();
    await settle(page);
    for (let i = 0; i < 10; i++) await frames(page);
    browser.off('targetcreated', onTarget);
    if (c.opens) {
      const tab = opened.length === 1 ? await opened[0].page() : null;
      if (tab) await tab.waitForFunction(() => document.title === 'home', {timeout: 30000});
      const facts = tab ? await tab.evaluate(() => ({url: location.href, opener: window.opener === null})) : {};
      check(opened.length === 1 && facts.url === home && facts.opener,
            `links: a press on the logo opens the home page in a new tab, without a handle back (${opened.length} opened, ${JSON.stringify(facts)})`);
      if (tab) await tab.close();
    } else {
      const scheme = c.url.split(':')[0];
      check(opened.length === 0 && !requested.slice(asked).some(p => /passwd|home/.test(p)) &&
            log.some(m => m.type === 'error' && m.text.includes('only http and https')),
            `links: a ${scheme}: home page from the settings is never opened, and the console says so (${opened.length} opened)`);
    }
    check(problems(log).length === 0, 'links: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
    await page.close();
  }
}

// ---- A slow download: the red bar grows with the bytes, then the green one ---------------
if (want('slow')) {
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
  await page.waitForFunction(panesMade, {timeout: 60000});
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

// ---- A thumbnail shows while the panorama loads, then swings away ----------------------
if (want('thumbnail')) {
  throttled.set('/sample.mov', 6000);
  // Each animation frame: how many colours the middle of the pane shows, and the stream's state.
  const sampler = () => {
    window.looks = [];
    const scratch = document.createElement('canvas');
    function look() {
      const c = document.getElementById('orvalund-pane-0');
      // Until its instance is made the pane's canvas is one pixel.
      if (c && c.width > 4 && window.OrvalundVR && OrvalundVR.module.orvalundPanes) {
        scratch.width = c.width; scratch.height = c.height;
        const g = scratch.getContext('2d', {willReadFrequently: true});
        g.drawImage(c, 0, 0);
        const px = g.getImageData(c.width / 4, c.height / 4, c.width / 2, c.height / 2).data;
        const seen = new Set();
        for (let i = 0; i < px.length; i += 16) seen.add((px[i] >> 4) << 8 | (px[i + 1] >> 4) << 4 | px[i + 2] >> 4);
        window.looks.push({colours: seen.size, loading: OrvalundVR.module.orvalundPanes()[0].stream !== 'done'});
      }
      requestAnimationFrame(look);
    }
    requestAnimationFrame(look);
  };
  const run = async (name, extra) => {
    pages.set('/' + name + '.html', '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script>' +
              '<embed src="sample.mov" width="400" height="300" ' + extra + '>');
    const page = await browser.newPage();
    await page.setViewport({width: 800, height: 600});
    const log = [];
    page.on('console', m => log.push({type: m.type(), text: m.text()}));
    await page.evaluateOnNewDocument(sampler);
    await page.goto(base + '/' + name + '.html');
    await page.waitForFunction(panesMade, {timeout: 60000});
    await settle(page, 30);
    const looks = await page.evaluate(() => window.looks);
    const last = await canvasPixels(page, 0);
    await page.close();
    return {looks, last, log};
  };
  const plain = await run('plain-load', '');
  const asked = requested.length;
  const thumb = await run('thumb-load', 'thumbnail="sample_thumb.jpg"');
  // The plug-in shows a thumbnail only to a browser whose user agent names Safari.
  if (!(await browser.userAgent()).includes('Safari')) {
    const r = compare(thumb.last, plain.last);
    check(!requested.slice(asked).includes('/sample_thumb.jpg') && r.sameSize && r.offShare <= kMaxOffPixels,
          'thumbnail: none for a browser the plug-in does not take for WebKit (not even fetched); the panorama shows');
  } else {
  const most = r => Math.max(0, ...r.looks.filter(l => l.loading).map(l => l.colours));
  check(most(thumb) > 2 * Math.max(1, most(plain)),
        `thumbnail: shows while the panorama loads (${most(thumb)} colours in the middle, ${most(plain)} without it)`);
  const afterLoad = thumb.looks.filter(l => !l.loading).map(l => l.colours);
  check(new Set(afterLoad).size >= 3, `thumbnail: then moves away over several frames (${new Set(afterLoad).size} different frames)`);
  const r = compare(thumb.last, plain.last);
  check(r.sameSize && r.offShare <= kMaxOffPixels, `thumbnail: gone once the panorama is up (${(100 * r.offShare).toFixed(2)}% of pixels differ)`);
  throttled.clear();

  // Refused downloads are failed thumbnails, named in the console: another origin without CORS, a scheme.
  for (const [what, url] of [['another origin', 'http://localhost:' + server.address().port + '/sample_thumb.jpg'],
                             ['a file: URL', 'file:///etc/passwd']]) {
    const failed = await run('thumb-refused', `thumbnail="${url}"`);
    check(failed.log.some(m => m.type === 'error' && /download of .* (failed|refused)/.test(m.text)) &&
          compare(failed.last, plain.last).offShare <= kMaxOffPixels,
          `thumbnail: from ${what}, a failed thumbnail named in the console; the panorama shows`);
  }
  }
  throttled.clear();
}

// ---- Twenty still panes draw nothing --------------------------------------------------
if (want('idle')) {
  let body = '<!DOCTYPE html><script src="orvalund.js"></script>';
  for (let i = 0; i < 20; i++) body += '<embed src="sample_equirect.jpg" width="160" height="100">';
  pages.set('/still.html', body);
  const {page, log} = await open(base + '/still.html');
  // Once every fade is over: a second of animation frames and not one swap.
  await settle(page, 60);
  const swapsBefore = await page.evaluate(() => OrvalundVR.module._orvalund_swap_count());
  await page.evaluate(() => new Promise(r => { let n = 0; const f = () => (++n >= 60 ? r() : requestAnimationFrame(f)); requestAnimationFrame(f); }));
  const swapsAfter = await page.evaluate(() => OrvalundVR.module._orvalund_swap_count());
  check(swapsAfter === swapsBefore, `twenty still panes: a second of idle frames draws no frame in any pane (${swapsAfter - swapsBefore} drawn)`);
  check(problems(log).length === 0, 'twenty still panes: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// ---- Twenty auto-panning panes all move, in every frame; a hidden tab draws nothing -------
if (want('autopan')) {
  let body = '<!DOCTYPE html><script src="orvalund.js"></script>';
  for (let i = 0; i < 20; i++) body += '<embed src="sample_equirect.jpg" width="160" height="100" autopan="30">';
  pages.set('/autopan.html', body);
  const {page, log} = await open(base + '/autopan.html');
  await page.waitForFunction(() => OrvalundVR.module.orvalundPanes().every(p => p.stream === 'done'), {timeout: 120000, polling: 100});
  const state = () => page.evaluate(() => ({rounds: OrvalundVR.module.orvalundIdleRounds(), swaps: OrvalundVR.module._orvalund_swap_count(),
                                            drawn: OrvalundVR.module.orvalundPanes().map(p => p.drawn)}));
  const before = await state();
  const firstPictures = [await canvasPixels(page, 0), await canvasPixels(page, 19)];
  await page.waitForFunction(r => OrvalundVR.module.orvalundIdleRounds() >= r + 30, {timeout: 120000, polling: 50}, before.rounds);
  const after = await state();
  const rounds = after.rounds - before.rounds;
  const least = Math.min(...after.drawn.map((d, i) => d - before.drawn[i]));
  // A round may be under way as the counts are read.
  check(least >= rounds - 1, `auto-pan: every one of twenty panes draws in every animation frame (${least} frames of ${rounds} at least)`);
  const moved = [compare(firstPictures[0], await canvasPixels(page, 0)), compare(firstPictures[1], await canvasPixels(page, 19))];
  check(moved.every(r => r.offShare > 0.05), `auto-pan: the first and the last pane turn (${moved.map(r => (100 * r.offShare).toFixed(0) + '%').join(', ')} of pixels changed)`);

  // Another tab in front hides this one: no animation frame, so no idle event and no frame drawn.
  const other = await browser.newPage();
  await other.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'hidden', {timeout: 30000});
  const hidden = await state();
  // Twenty turns of the hidden page's own timers (throttled as the browser throttles them).
  await page.evaluate(() => new Promise(r => { let n = 0; const f = () => (++n >= 20 ? r() : setTimeout(f, 50)); setTimeout(f, 50); }));
  const stillHidden = await state();
  check(stillHidden.swaps === hidden.swaps && stillHidden.rounds === hidden.rounds,
        `hidden tab: no idle event and no frame while another tab is in front (${stillHidden.swaps - hidden.swaps} drawn)`);
  await page.bringToFront();
  await other.close();
  const resumed = await page.waitForFunction(s => OrvalundVR.module._orvalund_swap_count() > s + 20, {timeout: 60000, polling: 50}, stillHidden.swaps)
    .then(() => true, () => false);
  check(resumed, 'hidden tab: shown again, the panes go on turning');
  check(problems(log).length === 0, 'auto-pan: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// ---- Twenty panes draw, the 21st is refused, a removed pane is freed ---------------------
if (want('many')) {
  let body = '<!DOCTYPE html><script src="orvalund.js"></script>';
  for (let i = 0; i < 20; i++) body += '<embed src="sample_equirect.jpg" width="160" height="100">';
  body += '<embed id="extra" src="sample_equirect.jpg" width="160" height="100">';
  pages.set('/many.html', body);
  const {page, log} = await open(base + '/many.html');
  await settle(page, 0);
  const state = await page.evaluate(() => OrvalundVR.module.orvalundPanes());
  check(state.length === 21 && state.slice(0, 20).every(p => p.alive), 'twenty panes: all twenty are live');
  const drawn = [];
  for (let i = 0; i < 20; i++) {
    const px = await canvasPixels(page, i);
    const first = px.data.readUInt32BE(0);
    let varied = false;
    for (let k = 0; k < px.data.length; k += 4) if (px.data.readUInt32BE(k) !== first) { varied = true; break; }
    drawn.push(varied);
  }
  check(drawn.every(Boolean), `twenty panes: every loaded pane shows a picture (${drawn.filter(Boolean).length} of 20)`);
  const refused = await page.evaluate(() => {
    const box = document.getElementById('orvalund-pane-20').parentElement;
    return box.querySelector('.orvalund-refused') ? box.textContent : '';
  });
  check(/at most 20/.test(refused), 'twenty panes: the 21st says it is refused: "' + refused + '"');
  check(log.some(m => m.type === 'error' && /refused the pane of sample_equirect\.jpg/.test(m.text)),
        'twenty panes: the console names the refused pane');

  // Removing a pane frees its instance: a new element then gets the place the 21st could not.
  await page.evaluate(() => document.querySelectorAll('embed')[3].remove());
  await page.waitForFunction(() => OrvalundVR.module.orvalundPanes()[3].gone, {timeout: 30000});
  await page.evaluate(() => {
    const e = document.createElement('embed');
    e.setAttribute('src', 'sample_equirect.jpg'); e.width = 160; e.height = 100;
    document.body.appendChild(e);
  });
  await page.waitForFunction(() => OrvalundVR.module.orvalundPanes().length === 22, {timeout: 30000});
  await settle(page, 0);
  const after = await page.evaluate(() => OrvalundVR.module.orvalundPanes());
  check(after[3].gone && log.some(m => /pane 3 \(sample_equirect\.jpg\) destroyed/.test(m.text)),
        'removal: the removed element\'s instance is destroyed');
  check(after[21].alive && after[21].stream === 'done', 'removal: its instance is free again: a pane added later is live');
  check(problems(log).length === 0, 'twenty panes: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// An example JPEG scaled with ffmpeg to width x height, served as /name.
function scaledJPEG(example, width, height, name) {
  const out = path.join(work, name);
  const ffmpeg = spawnSync('ffmpeg', ['-loglevel', 'error', '-y', '-i', path.join(root, 'examples', example),
                                    '-vf', `scale=${width}:${height}:flags=bicubic`, '-q:v', '3', out], {encoding: 'utf8'});
  if (ffmpeg.status !== 0) throw new Error('ffmpeg failed: ' + ffmpeg.stderr);
  made.set('/' + name, out);
  return out;
}

// The example JPEG carrying an ICC profile of linear (gamma 1) sRGB primaries, which a browser
// that applied it would show far brighter: the plug-in shows the file's own colours.
function profiledJPEG(example, name) {
  const tags = [['rXYZ', [0.4361, 0.2225, 0.0139]], ['gXYZ', [0.3851, 0.7169, 0.0971]], ['bXYZ', [0.1431, 0.0606, 0.7141]],
                ['wtpt', [0.9642, 1.0, 0.8249]], ['rTRC'], ['gTRC'], ['bTRC']];
  const bodies = tags.map(([, xyz]) => {
    const b = Buffer.alloc(xyz ? 20 : 14);
    if (xyz) { b.write('XYZ ', 0); xyz.forEach((v, i) => b.writeInt32BE(Math.round(v * 65536), 8 + 4 * i)); }
    else { b.write('curv', 0); b.writeUInt32BE(1, 8); b.writeUInt16BE(0x0100, 12); }   // gamma 1.0
    return b;
  });
  const table = Buffer.alloc(4 + 12 * tags.length);
  table.writeUInt32BE(tags.length, 0);
  let at = 128 + table.length;
  const padded = bodies.map(b => Buffer.concat([b, Buffer.alloc((4 - b.length % 4) % 4)]));
  tags.forEach(([sig], i) => { table.write(sig, 4 + 12 * i); table.writeUInt32BE(at, 8 + 12 * i); table.writeUInt32BE(bodies[i].length, 12 + 12 * i); at += padded[i].length; });
  const header = Buffer.alloc(128);
  header.writeUInt32BE(at, 0);
  header.writeUInt32BE(0x02100000, 8);
  header.write('mntrRGB XYZ ', 12);
  header.write('acsp', 36);
  [0.9642, 1.0, 0.8249].forEach((v, i) => header.writeInt32BE(Math.round(v * 65536), 68 + 4 * i));
  const icc = Buffer.concat([header, table, ...padded]);
  const app2 = Buffer.concat([Buffer.from([0xFF, 0xE2, (icc.length + 16) >> 8, (icc.length + 16) & 255]),
                              Buffer.from('ICC_PROFILE\0', 'latin1'), Buffer.from([1, 1]), icc]);
  const jpeg = fs.readFileSync(path.join(root, 'examples', example));
  const out = path.join(work, name);
  fs.writeFileSync(out, Buffer.concat([jpeg.subarray(0, 2), app2, jpeg.subarray(2)]));
  made.set('/' + name, out);
  return out;
}

// ---- A large equirectangular JPEG in a 1024 x 768 pane, sent without a length ------------
// As the benchmark's server sends it: chunked. At 4096 x 2048 each section goes into its
// texture straight from the browser's decoded picture.
if (want('big-equirect')) {
  const big = scaledJPEG('sample_equirect.jpg', 4096, 2048, 'equirect_4096.jpg');
  pages.set('/eq-big.html', '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script>' +
            '<embed src="unsized/equirect_4096.jpg" width="1024" height="768">');
  const {page, log} = await open(base + '/eq-big.html');
  await page.waitForFunction(() => ['done', 'failed'].includes(OrvalundVR.module.orvalundPanes()[0].stream), {timeout: 120000, polling: 100});
  const stream = await page.evaluate(() => OrvalundVR.module.orvalundPanes()[0].stream);
  // A failed load keeps drawing its loading screen and never settles.
  let settled = true;
  try { await settle(page); } catch (e) { settled = false; }
  const failed = log.filter(m => /failed|could not|cannot/.test(m.text)).map(m => m.text);
  const web = await canvasPixels(page, 0);
  const r = compare(web, snapshot(big, '1024x768', []));
  const same = settled && r.sameSize && r.offShare <= kMaxOffPixels;
  check(stream === 'done' && failed.length === 0 && same,
        `large equirectangular: 4096 x 2048, sent without a length, loads in a 1024 x 768 pane and shows what orvalund-view shows ` +
        `(stream ${stream}, ${r.sameSize ? (100 * r.offShare).toFixed(2) + '% of pixels beyond ' + kChannelTolerance : 'sizes differ'}) ${JSON.stringify(failed)}`);
  if (!same) fs.writeFileSync(path.join(work, 'eq-big-web.png'), PNG.sync.write(web));
  check(problems(log).length === 0, 'large equirectangular: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// ---- The module's files come from where the script came from, or from where the page says ----
if (want('files')) {
  const sample = '<embed src="/sample.mov" width="320" height="240">';
  const cases = [
    {what: 'a page two folders down with the script and its files on another origin (a CDN, with CORS)',
     page: '/deep/tour/cdn.html', head: `<script src="${otherBase}/cdn/orvalund.js"></script>`,
     from: () => otherRequested, files: ['/cdn/orvalund.wasm', '/cdn/orvalund.data']},
    {what: 'a site that moved the module\'s files and says where (OrvalundVR.publicPath)',
     page: '/moved.html', head: '<script>window.OrvalundVR = {publicPath: "/static/vr"};</script><script src="/orvalund.js"></script>',
     from: () => requested, files: ['/static/vr/orvalund.wasm', '/static/vr/orvalund.data']},
    {what: 'a page that includes the script twice',
     page: '/twice.html', head: '<script src="/orvalund.js"></script><script src="/orvalund.js"></script>',
     from: () => requested, files: ['/orvalund.wasm', '/orvalund.data']},
  ];
  for (const f of ['orvalund.wasm', 'orvalund.data']) made.set('/static/vr/' + f, path.join(site, f));
  const native = snapshot('sample.mov', '320x240', []);
  for (const c of cases) {
    pages.set(c.page, '<!DOCTYPE html><html><head>' + c.head + '</head><body style="margin:0">' + sample + '</body></html>');
    const mark = [requested.length, otherRequested.length];
    const {page, log} = await open(base + c.page);
    await settle(page);
    const r = compare(await canvasPixels(page, 0), native);
    const asked = c.from().slice(c.from() === requested ? mark[0] : mark[1]).filter(n => /orvalund\.(wasm|data)$/.test(n));
    const panes = await page.evaluate(() => OrvalundVR.module.orvalundPanes().length);
    check(r.sameSize && r.offShare <= kMaxOffPixels && panes === 1 && asked.join() === c.files.join(),
          `files: ${c.what}: one pane as orvalund-view draws it (${panes} panes, ${(100 * r.offShare).toFixed(2)}%), files asked for: ${asked.join(' ')}`);
    if (c.page === '/twice.html')
      check(log.some(m => /second time; this copy stands down/.test(m.text)), 'files: the second copy says in the console that it stands down');
    check(problems(log).length === 0, `files: ${c.page}: no WebGL error, no uncaught exception ` + JSON.stringify(problems(log)));
    await page.close();
  }
}

// ---- Failures are shown where the panorama would be: in words, with the address ------------
// The element's own fallback content where the page gave one, else a panel of the script's.
if (want('failures')) {
  const dir = fs.mkdtempSync(path.join(work, 'bad-'));
  const jpeg = fs.readFileSync(path.join(site, 'sample_equirect.jpg'));
  const sos = jpeg.indexOf(Buffer.from([0xFF, 0xDA]));
  const put = (name, bytes) => { fs.writeFileSync(path.join(dir, name), bytes); made.set('/bad/' + name, path.join(dir, name)); };
  put('garbage.jpg', Buffer.concat([Buffer.from([0xFF, 0xD8, 0xFF, 0xE0]), Buffer.alloc(4000, 0x5A)]));
  put('orvalund.wasm', Buffer.from('\0asm not a module at all'));
  made.set('/bad/orvalund.data', path.join(site, 'orvalund.data'));
  // A download that breaks off half way, a length over the limit, and answers that never end
  // (plain, and gzip'd zeros: a bomb), each stopped when the browser lets go.
  handlers.set('/bad/broken.mov', (req, res) => {
    const body = fs.readFileSync(path.join(site, 'sample.mov'));
    res.writeHead(200, {'Content-Type': 'video/quicktime', 'Content-Length': body.length});
    res.write(body.subarray(0, 60000), () => setTimeout(() => res.destroy(), 100));
  });
  handlers.set('/bad/huge.jpg', (req, res) => {
    res.writeHead(200, {'Content-Type': 'image/jpeg', 'Content-Length': String(10 * 1024 ** 3)});
    res.write(jpeg.subarray(0, 1000));
  });
  const endless = (gzip) => (req, res) => {
    res.writeHead(200, gzip ? {'Content-Type': 'image/jpeg', 'Content-Encoding': 'gzip'} : {'Content-Type': 'image/jpeg'});
    const out = gzip ? zlib.createGzip() : null;
    if (out) out.pipe(res);
    const sink = out || res;
    const chunk = Buffer.alloc(65536);
    const timer = setInterval(() => { if (res.destroyed) { clearInterval(timer); return; } sink.write(chunk); }, 5);
    res.on('close', () => clearInterval(timer));
  };
  handlers.set('/bad/endless.jpg', endless(false));
  handlers.set('/bad/bomb.jpg', endless(true));
  handlers.set('/bad/csp.html', (req, res) => {
    res.writeHead(200, {'Content-Type': 'text/html', 'Content-Security-Policy': "script-src 'self'"});
    res.end('<!DOCTYPE html><body style="margin:0"><script src="/orvalund.js"></script><embed src="/sample.mov" width="400" height="300">');
  });
  const closed = http.createServer();
  await new Promise(r => closed.listen(0, '127.0.0.1', r));
  const refusedURL = 'http://127.0.0.1:' + closed.address().port + '/tour.mov';
  await new Promise(r => closed.close(r));
  const embed = src => `<embed src="${src}" width="400" height="300">`;
  const cases = [
    {what: 'a missing movie (404)', body: embed('/bad/missing.mov'), panel: /no file at this address \(HTTP 404/, url: '/bad/missing.mov',
     console: /missing\.mov: HTTP 404/},
    {what: 'a refused connection', body: embed(refusedURL), panel: /could not be downloaded.*(could not be reached|refused)/, url: refusedURL},
    {what: 'a movie on another site that does not allow it (CORS)', body: embed(otherBase + '/nocors/sample.mov'),
     panel: /another site.*CORS.*Access-Control-Allow-Origin/, url: otherBase + '/nocors/sample.mov'},
    {what: 'a download that breaks off', body: embed('/bad/broken.mov'), panel: /broke off/, url: '/bad/broken.mov'},
    {what: 'a length of 10 GiB, over the limit', body: embed('/bad/huge.jpg'), panel: /is 10\.0 GiB, more than the 2\.0 GiB/, url: '/bad/huge.jpg'},
    {what: 'an answer without a length that grows past the page\'s limit', head: '<script>OrvalundVR = {maxStreamSize: 3000000};</script>',
     body: embed('/bad/endless.jpg'), panel: /grew past the 2\.9 MiB/, url: '/bad/endless.jpg'},
    {what: 'a gzip\'d answer that inflates past the page\'s limit', head: '<script>OrvalundVR = {maxStreamSize: 3000000};</script>',
     body: embed('/bad/bomb.jpg'), panel: /grew past the 2\.9 MiB/, url: '/bad/bomb.jpg'},
    {what: 'a picture the browser cannot decode', body: embed('/bad/garbage.jpg'), panel: /picture could not be decoded/, url: '/bad/garbage.jpg'},
    {what: 'a module the browser cannot compile', head: '<script>OrvalundVR = {publicPath: "/bad/"};</script>',
     body: embed('/sample.mov'), panel: /could not start.*could not compile/, url: '/bad/orvalund.wasm'},
    {what: 'the module\'s files missing', head: '<script>OrvalundVR = {publicPath: "/nowhere/"};</script>',
     body: embed('/sample.mov'), panel: /could not load its own files.*HTTP 404.*publicPath/, url: '/nowhere/orvalund.'},
    {what: 'a security policy without \'wasm-unsafe-eval\'', page: '/bad/csp.html', panel: /security policy.*'wasm-unsafe-eval'/},
  ];
  for (const c of cases) {
    const name = c.page || '/bad/page-' + cases.indexOf(c) + '.html';
    if (!c.page) pages.set(name, '<!DOCTYPE html><html><head>' + (c.head || '') + '<script src="/orvalund.js"></script></head>' +
                                 '<body style="margin:0">' + c.body + '</body></html>');
    const {page, log} = await open(base + name);
    const shown = await page.waitForFunction(() => {
      const p = document.querySelector('.orvalund-pane .orvalund-failure');
      return p && p.textContent;
    }, {timeout: 60000, polling: 100}).then(h => h.jsonValue(), () => '');
    const full = c.url && new URL(c.url, base).href;
    const box = await page.evaluate(() => { const r = document.querySelector('.orvalund-failure').getBoundingClientRect(); return r.width + 'x' + r.height; }).catch(() => '');
    check(c.panel.test(shown) && (!full || shown.includes(full)) && box === '400x300' &&
          (!c.console || log.some(m => m.type === 'error' && c.console.test(m.text))),
          `failure shown: ${c.what}: "${shown.replace(/\s+/g, ' ').slice(0, 240)}" (${box})`);
    if (c === cases[0]) fs.writeFileSync(path.join(work, 'failure-panel-' + engine + '.png'), await page.screenshot());
    await page.close();
  }

  // The page's own fallback: a noembed after an embed, an object's content; a panel for the rest.
  const {page} = await open(base + '/legacy/fallback.html');
  await page.waitForFunction(() => OrvalundVR.module.orvalundPanes().every(p => p.failure), {timeout: 60000, polling: 100});
  const seen = await page.evaluate(() => {
    const visible = sel => { const e = document.querySelector(sel); return !!e && e.getClientRects().length > 0 && e.getBoundingClientRect().height > 0; };
    return {noembed: visible('.orvalund-noembed #noembed') && document.querySelector('.orvalund-noembed').textContent.includes('no longer online'),
            object: visible('#object-fallback'), panels: document.querySelectorAll('.orvalund-failure').length};
  });
  check(seen.noembed && seen.object && seen.panels === 1,
        `failure shown: the page's noembed and object fallback content where it gave some, a panel for the embed without (${JSON.stringify(seen)})`);
  fs.writeFileSync(path.join(work, 'fallback-' + engine + '.png'), await page.screenshot());
  await page.close();
}

// ---- A video beside the tours is the browser's: a <video> of the element's size, or the
// ---- page's fallback content when the browser cannot play it either
if (want('video')) {
  const ffmpeg = (out, args) => {
    const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, out], {encoding: 'utf8'});
    if (r.status !== 0) throw new Error('ffmpeg failed: ' + r.stderr);
    made.set('/' + path.basename(out), out);
  };
  ffmpeg(path.join(work, 'trailer.mov'), ['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=10', '-t', '2', '-c:v', 'libx264',
                                          '-pix_fmt', 'yuv420p', '-movflags', '+faststart']);
  ffmpeg(path.join(work, 'oldcodec.mov'), ['-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=5', '-t', '1', '-c:v', 'qtrle']);
  const {page, log} = await open(base + '/legacy/video/trailer.html');
  await page.waitForFunction(() => OrvalundVR.module.orvalundPanes().length === 3, {timeout: 60000});
  await page.waitForFunction(() => { const v = document.querySelector('.orvalund-pane video'); return v && v.readyState >= 1; },
                             {timeout: 60000, polling: 100}).catch(() => {});
  await settle(page).catch(async e => { console.log(JSON.stringify(await page.evaluate(() => OrvalundVR.module.orvalundPanes()))); throw e; });
  const seen = await page.evaluate(() => {
    const v = document.querySelector('.orvalund-pane video');
    const d = document.getElementById('download');
    return {panes: OrvalundVR.module.orvalundPanes().map(p => p.fallback ? 'fallback' : p.video ? 'video' : p.stream),
            video: v ? {size: v.getBoundingClientRect().width + 'x' + v.getBoundingClientRect().height, ready: v.readyState, controls: v.controls,
                        width: v.videoWidth} : null,
            download: !!d && d.getClientRects().length > 0 && d.getBoundingClientRect().height > 0};
  });
  const r = compare(await canvasPixels(page, 0), snapshot('sample.mov', '320x240', []));
  const streams = log.filter(m => /^NPP_NewStream was called/.test(m.text)).length;
  check(r.sameSize && r.offShare <= kMaxOffPixels && seen.panes.join() === 'done,video,fallback' && streams === 1,
        `video: the tour is a pane, the trailer goes to the browser, the old codec's clip to the page's own text (${seen.panes}; ` +
        `${streams} stream(s) for the plug-in)`);
  check(seen.video && seen.video.size === '320x240' && seen.video.controls && seen.video.ready >= 1 && seen.video.width === 320,
        `video: the trailer plays in a <video controls> of the element's size (${JSON.stringify(seen.video)})`);
  check(seen.download, 'video: "download the trailer" stays on the page where the browser cannot play the clip');
  fs.writeFileSync(path.join(work, 'video-' + engine + '.png'), await page.screenshot());
  check(problems(log).length === 0, 'video: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// ---- A browser without WebGL: the pane says so ------------------------------------------
// Firefox without its window has none here; Chromium is started without it.
if (want('no-webgl')) {
  const bare = engine === 'chromium'
    ? await puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
                              args: ['--no-sandbox', '--disable-gpu', '--disable-software-rasterizer', '--disable-webgl', '--disable-3d-apis']})
    : await puppeteer.launch({browser: 'firefox', executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr', headless: true});
  const {page} = await open(base + '/index.html', bare);
  const shown = await page.waitForFunction(() => {
    const p = document.querySelectorAll('.orvalund-pane .orvalund-failure');
    return p.length === 2 && Array.from(p).map(e => e.textContent).join('|');
  }, {timeout: 60000, polling: 100}).then(h => h.jsonValue(), () => '');
  check(/no WebGL.*hardware acceleration/.test(shown), `no WebGL: both panes of the example page say so ("${shown.split('|')[0]}")`);
  await bare.close();
}

// ---- Streams never hold the other panes: an auto-panning pane turns in every frame beside an
// ---- endless fast download and beside a thumbnail from a slow server
if (want('streams')) {
  // Sent as fast as the browser takes it, for ever (until the browser lets go).
  handlers.set('/endless/pano.jpg', (req, res) => {
    res.writeHead(200, {'Content-Type': 'image/jpeg'});
    const chunk = Buffer.alloc(256 * 1024, 0x11);
    const more = () => { while (!res.destroyed && res.write(chunk)); };
    res.on('drain', more);
    more();
  });
  // A thumbnail that takes 8 s.
  handlers.set('/slow/thumb.jpg', (req, res) => {
    const body = fs.readFileSync(path.join(site, 'sample_thumb.jpg'));
    res.writeHead(200, {'Content-Type': 'image/jpeg', 'Content-Length': body.length});
    let at = 0;
    const step = Math.ceil(body.length / 80);
    const timer = setInterval(() => {
      if (res.destroyed || at >= body.length) { clearInterval(timer); res.end(); return; }
      res.write(body.subarray(at, at + step));
      at += step;
    }, 100);
  });
  const cases = [{what: 'an endless fast download', other: '<embed src="/endless/pano.jpg" width="320" height="160">', state: 'open'}];
  // (The plug-in fetches a thumbnail only for a browser whose user agent names Safari.)
  if ((await browser.userAgent()).includes('Safari'))
    cases.push({what: 'a thumbnail from a slow server', other: '<embed src="/sample.mov" thumbnail="slow/thumb.jpg" width="320" height="240">',
                state: 'opening'});
  for (const c of cases) {
    pages.set('/streams.html', '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script>' +
              '<embed src="sample_equirect.jpg" width="320" height="160" autopan="30">' + c.other);
    const {page, log} = await open(base + '/streams.html');
    await page.waitForFunction(s => { const p = OrvalundVR.module.orvalundPanes(); return p[0].stream === 'done' && p[1].stream === s; },
                               {timeout: 60000, polling: 50}, c.state)
      .catch(async e => { console.log(JSON.stringify(await page.evaluate(() => OrvalundVR.module.orvalundPanes()))); throw e; });
    // Over 120 animation frames: the auto-panning pane's idle events, and the pictures it shows.
    const seen = await page.evaluate(() => new Promise(resolve => {
      const M = OrvalundVR.module, c = document.getElementById('orvalund-pane-0');
      const scratch = new OffscreenCanvas(c.width, c.height), g = scratch.getContext('2d', {willReadFrequently: true});
      const start = {rounds: M.orvalundIdleRounds(), drawn: M.orvalundPanes()[0].drawn};
      const pictures = new Set();
      let frames = 0;
      const look = () => {
        g.drawImage(c, 0, 0);
        const px = g.getImageData(0, c.height / 2, c.width, 1).data;
        let sum = 0;
        for (let i = 0; i < px.length; i += 4) sum = (sum * 31 + px[i] + 3 * px[i + 1] + 7 * px[i + 2]) >>> 0;
        pictures.add(sum);
        if (++frames < 120) { requestAnimationFrame(look); return; }
        const p = M.orvalundPanes();
        resolve({rounds: M.orvalundIdleRounds() - start.rounds, drawn: p[0].drawn - start.drawn, pictures: pictures.size, frames,
                 other: p[1].stream});
      };
      requestAnimationFrame(look);
    }));
    console.log(`streams: beside ${c.what}: ${seen.drawn} frames drawn by the auto-panning pane in ${seen.rounds} idle rounds ` +
                `of ${seen.frames} animation frames, ${seen.pictures} different pictures`);
    check(seen.drawn >= seen.rounds - 1 && seen.rounds >= seen.frames * 0.9 && seen.pictures >= seen.frames * 0.8 && seen.other === c.state,
          `streams: beside ${c.what} the auto-panning pane turns in every frame (${seen.drawn} drawn in ${seen.rounds} idle rounds, ` +
          `${seen.pictures} pictures in ${seen.frames} frames; the other still ${seen.other})`);
    check(problems(log).length === 0, `streams: beside ${c.what}: no WebGL error, no uncaught exception ` + JSON.stringify(problems(log)));
    await page.close();
  }
}

// ---- A page opened from disk: Chromium reads no file beside it, Firefox does ---------------
// With orvalund.js the module's files cannot be read in Chromium: the pane says so and names the
// single-file build; with orvalund.single.js the module starts, and the pane offers to open the
// movie (a file chooser, or a file dropped on it).
if (want('disk')) {
  const dir = fs.mkdtempSync(path.join(work, 'disk-'));
  for (const f of ['orvalund.js', 'orvalund.wasm', 'orvalund.data', 'orvalund.single.js'])
    fs.copyFileSync(path.join(root, 'build-web', f), path.join(dir, f));
  fs.copyFileSync(path.join(site, 'sample.mov'), path.join(dir, 'pano.mov'));
  for (const script of ['orvalund.js', 'orvalund.single.js'])
    fs.writeFileSync(path.join(dir, script.replace(/\.js$/, '.html')),
                     `<HTML><BODY STYLE="margin:0"><SCRIPT SRC="${script}"></SCRIPT><EMBED SRC="pano.mov" WIDTH=400 HEIGHT=300></BODY></HTML>`);
  const native = snapshot('sample.mov', '400x300', []);
  const url = f => 'file://' + path.join(dir, f);
  const panel = page => page.waitForFunction(() => { const p = document.querySelector('.orvalund-failure'); return p && p.textContent; },
                                             {timeout: 60000, polling: 100}).then(h => h.jsonValue(), () => '');
  if (engine === 'chromium') {
    let {page} = await open(url('orvalund.html'));
    const said = await panel(page);
    check(/opened from disk.*orvalund\.single\.js/.test(said), `disk: with orvalund.js the pane says why and names the single-file build ("${said}")`);
    await page.close();
    for (const how of ['chooser', 'drop']) {
      ({page} = await open(url('orvalund.single.html')));
      const offer = await panel(page);
      if (how === 'chooser') {
        const [chooser] = await Promise.all([page.waitForFileChooser({timeout: 30000}), page.click('.orvalund-failure button')]);
        await chooser.accept([path.join(dir, 'pano.mov')]);
      } else {
        const bytes = fs.readFileSync(path.join(dir, 'pano.mov')).toString('base64');
        await page.evaluate(b64 => {
          const bin = atob(b64), data = new Uint8Array(bin.length);
          for (let i = 0; i < bin.length; i++) data[i] = bin.charCodeAt(i);
          const drop = new DataTransfer();
          drop.items.add(new File([data], 'pano.mov', {type: 'video/quicktime'}));
          document.querySelector('.orvalund-failure').dispatchEvent(new DragEvent('drop', {dataTransfer: drop, bubbles: true, cancelable: true}));
        }, bytes);
      }
      await page.waitForFunction(() => OrvalundVR.module.orvalundPanes()[0].stream === 'done', {timeout: 60000, polling: 100}).catch(() => {});
      await settle(page).catch(() => {});
      const r = compare(await canvasPixels(page, 0), native);
      check(/opened from disk.*Choose the panorama file/.test(offer) && r.sameSize && r.offShare <= kMaxOffPixels,
            `disk: with orvalund.single.js the module starts; the movie ${how === 'chooser' ? 'chosen in the file chooser' : 'dropped on the pane'} ` +
            `plays (${r.sameSize ? (100 * r.offShare).toFixed(2) + '%' : 'not drawn'})`);
      await page.close();
    }
  } else {
    for (const f of ['orvalund.html', 'orvalund.single.html']) {
      const {page} = await open(url(f));
      await settle(page).catch(() => {});
      const r = compare(await canvasPixels(page, 0), native);
      check(r.sameSize && r.offShare <= kMaxOffPixels, `disk: ${f} opened from disk draws its panorama (${r.sameSize ? (100 * r.offShare).toFixed(2) + '%' : 'not drawn'})`);
      await page.close();
    }
  }
}

// ---- The preferences where the browser refuses to store them: said once in the console, and
// ---- in the dialog
if (want('prefs-refused')) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({width: 1000, height: 700});
  const log = [];
  page.on('console', m => log.push({type: m.type(), text: m.text()}));
  await page.evaluateOnNewDocument(() => {
    IDBObjectStore.prototype.put = function () { throw new DOMException('this test refuses every write', 'QuotaExceededError'); };
  });
  pages.set('/prefs-refused.html', '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script><embed src="sample.mov" width="640" height="480">');
  await page.goto(base + '/prefs-refused.html');
  await page.waitForFunction('typeof OrvalundVR !== "undefined" && OrvalundVR.module.orvalundPanes().length > 0', {timeout: 60000});
  await settle(page);
  const box = await paneBox(page, 0);
  for (let i = 0; i < 3; i++) { await page.mouse.click(box.x + 300 + i * 10, box.y + 200); await settle(page); }
  await page.keyboard.press('F1');
  const note = await page.waitForFunction(() => { const d = document.querySelector('dialog.orvalund-dialog'); return d && d.open && d.textContent; },
                                          {timeout: 30000}).then(h => h.jsonValue(), () => '');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('dialog.orvalund-dialog'), {timeout: 30000});
  await page.mouse.click(box.x + 350, box.y + 250);
  await settle(page);
  const said = log.filter(m => /does not store the preferences/.test(m.text)).length;
  check(said === 1 && /hold for this visit only/.test(note),
        `preferences refused: said once in the console (${said} times after five events) and in the dialog ("${note.replace(/\s+/g, ' ').slice(-110)}")`);
  await context.close();
}

// ---- Damaged pictures: what decodes shows, as in orvalund-view; what cannot, says so --------
// A JPEG cut short: natively libjpeg decodes the rows that are there, and so does the pane (the
// missing rows are grey natively and may be another colour in a browser: the rows that arrived
// are compared). A JPEG with its header and no picture data the plug-in refuses (natively too):
// the pane says so.
if (want('pictures')) {
  const dir = fs.mkdtempSync(path.join(work, 'pictures-'));
  const jpeg = fs.readFileSync(path.join(site, 'sample_equirect.jpg'));
  const sos = jpeg.indexOf(Buffer.from([0xFF, 0xDA]));
  const files = {'header.jpg': Buffer.concat([jpeg.subarray(0, sos + 2 + jpeg.readUInt16BE(sos + 2)), Buffer.from([0xFF, 0xD9])]),
                 'truncated.jpg': jpeg.subarray(0, Math.floor(jpeg.length * 0.6))};
  let body = '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script>';
  for (const [name, bytes] of Object.entries(files)) {
    fs.writeFileSync(path.join(dir, name), bytes);
    made.set('/pictures/' + name, path.join(dir, name));
    body += `<embed src="/pictures/${name}" width="320" height="240">`;
  }
  pages.set('/pictures.html', body);
  const {page, log} = await open(base + '/pictures.html');
  await settle(page).catch(async e => { console.log(JSON.stringify(await page.evaluate(() => OrvalundVR.module.orvalundPanes())), JSON.stringify(log.filter(m => /JPEG|orvalund/.test(m.text)))); throw e; });
  const states = await page.evaluate(() => OrvalundVR.module.orvalundPanes().map(p => p.failure || p.stream));
  // The upper half of the view: rows of the picture above its middle, which the cut file still has.
  const upper = (a, b) => {
    let off = 0, n = 0;
    for (let y = 0; y < a.height * 0.45; y++)
      for (let x = 0; x < a.width; x++) {
        const i = 4 * (y * a.width + x);
        if (Math.max(Math.abs(a.data[i] - b.data[i]), Math.abs(a.data[i + 1] - b.data[i + 1]), Math.abs(a.data[i + 2] - b.data[i + 2])) > kChannelTolerance) off++;
        n++;
      }
    return off / n;
  };
  const results = [];
  for (const [i, name] of Object.keys(files).entries())
    if (name !== 'header.jpg') results[i] = upper(await canvasPixels(page, i), snapshot(path.join(dir, name), '320x240', []));
  const said = await page.evaluate(() => { const p = document.querySelector('.orvalund-failure'); return p ? p.textContent : ''; });
  check(states.join() === 'no-panorama,done' && /could not be decoded/.test(said) && results[1] <= kMaxOffPixels,
        `damaged pictures: a header-only JPEG says so in its pane ("${said}"), one cut short shows the rows orvalund-view shows ` +
        `(${states}; ${(100 * results[1]).toFixed(2)}% of pixels beyond ${kChannelTolerance})`);
  check(problems(log).length === 0, 'damaged pictures: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// ---- The plug-in in the page's plug-in lists, as browsers listed plug-ins -------------------
if (want('plugins')) {
  const probe = () => {
    const P = navigator.plugins, M = navigator.mimeTypes;
    const ours = P.namedItem('Orvalund VR');
    const qt = M['video/quicktime'], jpeg = M.namedItem('image/jpeg');
    let loop = false;
    for (let i = 0; i < P.length; i++) for (let j = 0; j < P[i].length; j++) if (P[i][j].type === 'video/quicktime') loop = true;
    return {names: Array.from(P).map(p => p.name), tag: String(P) + ' ' + String(M),
            ours: !!ours && P[P.length - 1] === ours && P.item(P.length - 1) === ours && P['Orvalund VR'] === ours,
            types: ours ? [ours.length, ours[0].type, ours.item(1).type, !!ours.namedItem('image/jpeg')] : [],
            qt: qt ? [qt.suffixes, qt.enabledPlugin === ours, qt.description] : null, jpeg: jpeg ? jpeg.suffixes : null,
            loop, refreshed: (P.refresh(false), navigator.plugins.namedItem('Orvalund VR') !== null)};
  };
  pages.set('/plugins-bare.html', '<!DOCTYPE html><p>no script');
  pages.set('/plugins.html', '<!DOCTYPE html><script src="orvalund.js"></script><script>window.seen = (' + probe + ')();</script>');
  const bare = await browser.newPage();
  await bare.goto(base + '/plugins-bare.html');
  const theirs = await bare.evaluate(() => Array.from(navigator.plugins).map(p => p.name));
  await bare.close();
  const page = await browser.newPage();
  await page.goto(base + '/plugins.html');
  const seen = await page.evaluate(() => window.seen);
  check(seen.ours && seen.types.join() === '2,video/quicktime,image/jpeg,true' && seen.qt && seen.qt[0] === 'mov' && seen.qt[1] &&
        seen.jpeg === 'jpg,jpeg' && seen.loop && seen.refreshed && seen.tag === '[object PluginArray] [object MimeTypeArray]' &&
        theirs.every(n => seen.names.includes(n)),
        `plug-in lists: the next script sees our entry in navigator.plugins and navigator.mimeTypes, shaped as browsers shaped them, ` +
        `beside the browser's own (${JSON.stringify(seen)}; the browser's: ${theirs.join(', ') || 'none'})`);
  await page.close();
}

// ---- Old pages as they were written: each pane shows what orvalund-view shows at its size ----
// The pages of tests/web/legacy and what each shows: legacyCases in checks.mjs.
if (want('legacy')) {
  const cases = legacyCases;
  let drawn = 0;
  let ownTotal = 0;
  for (const c of cases) {
    const asked = requested.length, loadsBefore = ownLoads.length;
    const {page, log} = await open(base + '/legacy/' + c.page, browser, c.viewport || {width: 1400, height: 1000});
    await page.waitForFunction(n => OrvalundVR.module.orvalundPanes().length >= n, {timeout: 60000}, c.panes.length);
    await settle(page);
    const results = [];
    const look = async (pane, i, size) => {
      const web = await canvasPixels(page, i);
      const r = compare(web, snapshot(pane.file, size, pane.params));
      if (!(r.sameSize && r.offShare <= kMaxOffPixels)) fs.writeFileSync(path.join(work, 'legacy-' + c.page.replace(/\//g, '_') + '-' + i + '.png'), PNG.sync.write(web));
      return {ok: r.sameSize && r.offShare <= kMaxOffPixels,
              text: `${web.width}x${web.height}` + (r.sameSize ? ` ${(100 * r.offShare).toFixed(2)}%` : ` not ${size}`)};
    };
    for (const [i, pane] of c.panes.entries()) results.push(await look(pane, i, pane.size));
    const states = await page.evaluate(() => OrvalundVR.module.orvalundPanes());
    const ok = results.every(r => r.ok) && states.length === c.panes.length;
    if (ok) drawn++;
    // One request per pane, none for a poster that qtsrc replaces; the browser's own request for
    // the element does not go out (Firefox may start one as the element is parsed: it is
    // cancelled as the pane takes over).
    const files = requested.slice(asked).filter(n => /\.(mov|jpg)$/.test(n));
    const own = ownLoads.slice(loadsBefore);
    const ours = files.length - own.length;
    check(ok && ours === c.panes.length && own.every(l => l.cancelled) && (engine !== 'chromium' || own.length === 0),
          `old pages: ${c.what}: ${states.length} pane(s) as orvalund-view draws them ` +
          `(${results.map(r => r.text).join(', ')}), one request each (${files.join(' ')}; the browser's own: ${own.length}, ` +
          `${own.filter(l => l.cancelled).length} cancelled)`);
    ownTotal += own.length;
    if (c.then) {
      if (c.then.click) await page.click(c.then.click);
      else await page.setViewport({width: 1400, height: 1000, ...c.then.viewport, ...(c.then.deviceScaleFactor ? {deviceScaleFactor: c.then.deviceScaleFactor} : {})});
      await page.waitForFunction(s => { const c = document.getElementById('orvalund-pane-0'); return c.width + 'x' + c.height === s; },
                                 {timeout: 30000, polling: 100}, c.then.size).catch(() => {});
      await settle(page);
      const r = await look(c.panes[0], 0, c.then.size);
      check(r.ok, `old pages: ${c.what}, then ${c.then.what}: the pane follows (${r.text})`);
    }
    check(problems(log).length === 0, `old pages: ${c.page}: no WebGL error, no uncaught exception ` + JSON.stringify(problems(log)));
    await page.close();
  }
  console.log(`old pages: ${drawn} of ${cases.length} draw every panorama in ${engine}; the browser's own requests: ${ownTotal}`);
}

// ---- JPEG sizes come from the header: the browser decodes only what passed, once ---------
// Every createImageBitmap the page makes is noted with the size of its blob; the plug-in's load
// messages for each file are orvalund-view's for the same file.
if (want('jpeg-header')) {
  const good = fs.readFileSync(path.join(root, 'examples/sample_equirect.jpg'));
  const marker = m => { for (let p = 2; p + 4 <= good.length;) { if (good[p + 1] === m) return p; p += 2 + good.readUInt16BE(p + 2); } return -1; };
  const sos = marker(0xDA), sof = marker(0xC0);
  const claimed = Buffer.from(good.subarray(0, sos + 40));
  claimed.writeUInt16BE(8192, sof + 5);
  claimed.writeUInt16BE(16384, sof + 7);
  // 16384 x 16384 mid-grey: every 8 x 8 block a one-bit zero DC difference and a one-bit end of block.
  const seg = (m, body) => Buffer.concat([Buffer.from([0xFF, m, (body.length + 2) >> 8, (body.length + 2) & 255]), body]);
  const table = cls => Buffer.concat([Buffer.from([cls << 4, 1]), Buffer.alloc(15), Buffer.from([0])]);
  const grey = Buffer.concat([Buffer.from([0xFF, 0xD8]), seg(0xDB, Buffer.concat([Buffer.from([0]), Buffer.alloc(64, 1)])),
    seg(0xC0, Buffer.from([8, 0x40, 0, 0x40, 0, 1, 1, 0x11, 0])), seg(0xC4, Buffer.concat([table(0), table(1)])),
    seg(0xDA, Buffer.from([1, 1, 0, 0, 63, 0])), Buffer.alloc(2048 * 2048 / 4), Buffer.from([0xFF, 0xD9])]);
  const cases = [
    {name: 'header_only.jpg', bytes: good.subarray(0, sos), what: 'a header without its scan'},
    {name: 'stray_bytes.jpg', bytes: Buffer.concat([good.subarray(0, sos), Buffer.from('xx'), good.subarray(sos)]), what: 'stray bytes before a marker'},
    {name: 'claims_16384.jpg', bytes: claimed, what: 'a few bytes claiming 16384 x 8192'},
    {name: 'valid.jpg', bytes: good, what: 'a valid one', decodes: 1},
  ];
  const loadLines = t => t.split('\n').filter(l => /^(JPEG data|DrawJPEGFromRAMIntoBuffer|LoadEquirectangularImage)/.test(l));
  const noteDecodes = () => {
    window.decodedSizes = [];
    const create = window.createImageBitmap;
    window.createImageBitmap = function (source) {
      if (source instanceof Blob) window.decodedSizes.push(source.size);
      return create.apply(this, arguments);
    };
  };
  async function load(html) {
    const page = await browser.newPage();
    const log = [];
    page.on('console', m => log.push({type: m.type(), text: m.text()}));
    await page.evaluateOnNewDocument(noteDecodes);
    pages.set('/jpeg-header.html', '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script>' + html);
    await page.goto(base + '/jpeg-header.html');
    await page.waitForFunction(() => typeof OrvalundVR !== 'undefined' && OrvalundVR.module.orvalundPanes && OrvalundVR.module.orvalundPanes().length > 0 &&
                                     OrvalundVR.module.orvalundPanes().every(p => p.stream === 'done' || p.failure), {timeout: 60000, polling: 100});
    await page.waitForFunction(() => OrvalundVR.module.orvalundIdleRounds() > 30, {timeout: 60000, polling: 100});
    const sizes = await page.evaluate(() => window.decodedSizes);
    await page.close();
    return {log, sizes};
  }
  for (const c of cases) {
    const file = path.join(work, c.name);
    fs.writeFileSync(file, c.bytes);
    made.set('/' + c.name, file);
    const web = await load(`<embed src="${c.name}" width="320" height="160">`);
    const r = spawnSync(view, ['--snapshot', path.join(work, c.name + '.png'), '--size', '320x160', file], {encoding: 'utf8'});
    const webLines = loadLines(web.log.filter(m => m.type === 'log').map(m => m.text).join('\n'));
    const nativeLines = loadLines(r.stdout);
    const decodes = web.sizes.filter(s => s === c.bytes.length).length;
    check(nativeLines.length > 0 && webLines.join('|') === nativeLines.join('|') && decodes === (c.decodes || 0),
          `JPEG header: ${c.what}: the load says what orvalund-view says (${JSON.stringify(webLines)}), ` +
          `and the browser decoded it ${decodes} time(s)`);
  }
  // A thumbnail of a size that is not offered is refused from its header: never decoded. One of
  // the right size is decoded once, though its size is asked before it is drawn. (The plug-in
  // takes a thumbnail only from a browser whose user agent names Safari.)
  if ((await browser.userAgent()).includes('Safari')) {
  made.set('/grey_16384.jpg', path.join(work, 'grey_16384.jpg'));
  fs.writeFileSync(path.join(work, 'grey_16384.jpg'), grey);
  const big = await load('<embed src="sample.mov" width="320" height="240" thumbnail="grey_16384.jpg">');
  check(big.log.some(m => /^Thumbnail image is not 512x512/.test(m.text)) && !big.sizes.includes(grey.length),
        `JPEG header: a 16384 x 16384 thumbnail is refused from its header, never decoded (${big.sizes.filter(s => s === grey.length).length} decodes)`);
  const thumb = fs.readFileSync(path.join(root, 'examples/sample_thumb.jpg'));
  const fits = await load('<embed src="sample.mov" width="320" height="240" thumbnail="sample_thumb.jpg">');
  check(fits.log.some(m => m.text === 'Thumbnail loaded.') && fits.sizes.filter(s => s === thumb.length).length === 1,
        `JPEG header: a thumbnail of an offered size is decoded once (${fits.sizes.filter(s => s === thumb.length).length} decodes)`);
  }
}

// ---- A page in another folder than the script: the module's files come from the script's --------
if (want('script-folder')) {
  pages.set('/deep/folder/page.html', '<!DOCTYPE html><body style="margin:0"><script src="/orvalund.js"></script>' +
            '<embed src="/sample.mov" width="320" height="240">');
  const from = requested.length;
  const {page, log} = await open(base + '/deep/folder/page.html');
  await settle(page);
  const asked = requested.slice(from);
  const state = await page.evaluate(() => OrvalundVR.module.orvalundPanes()[0]);
  check(state.alive && state.stream === 'done' && asked.includes('/orvalund.data') && asked.includes('/orvalund.wasm') &&
        !asked.some(p => p.startsWith('/deep/folder/orvalund')),
        `script folder: a page in /deep/folder/ with the script at / loads the module and data beside the script (${asked.filter(p => /orvalund/.test(p)).join(', ')})`);
  check(problems(log).length === 0, 'script folder: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

// ---- Decoded pixels left in the browser reach the textures as orvalund-view's do --------------
// Faces of 2048 x 2048 go up from the browser's bitmap; compressed, they come into memory in the
// order the compression reads; a 6000 x 3000 panorama in power-of-two textures (compression
// asked for) is rescaled to 8192 x 4096 by nearest pixel from the bitmap, then cut and compressed.
// A colour profile in the file changes nothing.
if (want('kept-pixels')) {
  const wide = scaledJPEG('room_equirect.jpg', 6000, 3000, 'equirect_6000.jpg');
  const profiled = profiledJPEG('room_equirect.jpg', 'equirect_profiled.jpg');
  const cases = [
    {what: 'a cube of 2048 x 2048 faces', src: 'room.mov', file: path.join(root, 'examples/room.mov'), params: []},
    {what: 'the same cube compressed', src: 'room.mov', file: path.join(root, 'examples/room.mov'), params: ['compression=TRUE']},
    {what: 'a 6000 x 3000 panorama rescaled by nearest pixel and compressed', src: 'equirect_6000.jpg', file: wide,
     params: ['compression=TRUE']},
    {what: 'a panorama with a colour profile', src: 'equirect_profiled.jpg', file: profiled, params: []},
  ];
  for (const c of cases) {
    const attrs = c.params.map(p => p.replace('=', '="') + '"').join(' ');
    pages.set('/kept.html', '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script>' +
              `<embed src="${c.src}" width="512" height="384" ${attrs}>`);
    const {page, log} = await open(base + '/kept.html');
    await settle(page);
    const web = await canvasPixels(page, 0);
    const native = snapshot(c.file, '512x384', c.params);
    const r = compare(web, native);
    const ok = r.sameSize && r.offShare <= kMaxOffPixels;
    check(ok && problems(log).length === 0, `kept pixels: ${c.what} shows what orvalund-view shows ` +
          `(${r.sameSize ? (100 * r.offShare).toFixed(2) + '% of pixels beyond ' + kChannelTolerance : 'sizes differ'}) ${JSON.stringify(problems(log))}`);
    if (!ok) fs.writeFileSync(path.join(work, 'kept-' + c.src + c.params.length + '.png'), PNG.sync.write(web));
    await page.close();
  }
}

// ---- Hostile and unusual movies: sample tables the file cannot hold, the movie kind --------
// A 486-byte tiled movie whose tables claim 24 samples of about 2 GB: each is refused before it
// is allocated, so the module's memory does not grow for them.
if (want('movies')) {
  made.set('/tiled24_stsz_2g.mov', path.join(root, 'fuzz/reproducers/fuzz_movie_load/tiled24_stsz_2g.mov'));
  pages.set('/hostile-movie.html', '<!DOCTYPE html><script src="orvalund.js"></script>' +
            '<embed src="tiled24_stsz_2g.mov" width="160" height="120">');
  const {page, log} = await open(base + '/hostile-movie.html');
  const before = await page.evaluate(() => OrvalundVR.module.HEAP8.length);
  await page.waitForFunction(() => ['done', 'failed'].includes(OrvalundVR.module.orvalundPanes()[0].stream), {timeout: 60000, polling: 100});
  await settle(page, 30);
  const after = await page.evaluate(() => OrvalundVR.module.HEAP8.length);
  const refusals = log.filter(m => /claims .* past the end of the file/.test(m.text)).length;
  check(refusals >= 20 && after <= Math.max(before, 256 << 20),
        `hostile movie: its 2 GB samples are refused (${refusals} refusals) and the heap stays at ${(after / 1048576).toFixed(0)} MB ` +
        `(${(before / 1048576).toFixed(0)} MB before)`);
  // The kind the page script asks about a movie: from bytes in the module's memory.
  const kinds = await page.evaluate(async () => {
    const kind = async (bytes, complete) => {
      const at = OrvalundVR.module._malloc(bytes.length || 1);
      OrvalundVR.module.HEAPU8.set(bytes, at);
      const k = OrvalundVR.module._orvalund_movie_kind(at, bytes.length, complete ? 1 : 0);
      OrvalundVR.module._free(at);
      return k;
    };
    const room = new Uint8Array(await (await fetch('room.mov')).arrayBuffer());
    return [await kind(room, true), await kind(room.subarray(0, 100), false),
            await kind(new TextEncoder().encode('<!DOCTYPE html><p>not found</p>'), true)];
  });
  check(JSON.stringify(kinds) === '[1,0,3]', `movie kind: the room is a panorama, its first bytes undecided, a page no movie (${kinds})`);
  check(problems(log).length === 0, 'hostile movie: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
  await page.close();
}

await browser.close();
if (xserver) xserver.stop();
server.close();
other.close();
// KEEP=1 keeps the pictures of a run that passed, to look at.
if (failures === 0 && !process.env.KEEP) fs.rmSync(work, {recursive: true, force: true});
else console.log('pictures kept in ' + work);
console.log(failures === 0 ? `web tests: all passed in ${engine}` : `web tests: ${failures} failed in ${engine}`);
process.exit(failures === 0 ? 0 : 1);
