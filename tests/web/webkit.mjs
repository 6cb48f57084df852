// The web build in WebKitGTK: Debian's MiniBrowser, driven by WebKitWebDriver (classic WebDriver,
// plain HTTP requests) with a window on a private Xvfb display under a window manager. The
// example page against orvalund-view's snapshots, a drag against orvalund-view --script's, the
// preferences dialog and its OK across a reload, the old pages of tests/web/legacy, and the
// no-WebGL panel with WebGL turned off (where the engine has none, that panel is the only
// check). Run by scripts/setup.sh test where WebKitWebDriver is installed; exits non-zero on
// any failure. ONLY=group,... as run.mjs (example, drag, prefs, legacy, no-webgl).
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {PNG} from 'pngjs';
import {want, check, results, privateDisplay, site, compare, matches, samePicture, bestShift, nativeViews,
        panesMade, panesSettled, dialogOpen, dialogShown, isPrefsDialog, exampleCases, dragCase, legacyFile, legacyCases} from './checks.mjs';

const kDriver = process.env.WEBKIT_DRIVER || 'WebKitWebDriver';
const kBrowser = process.env.WEBKIT_BROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
if (spawnSync(kDriver, ['--help']).error || !fs.existsSync(kBrowser)) {
  console.log(`webkit: ${kDriver} or ${kBrowser} is not installed (Debian's webkit2gtk-driver): not run`);
  process.exit(0);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvalund-webkit-'));
const {snapshot, scripted} = nativeViews(work);
const started = process.hrtime.bigint();

// ---- The site, and the old pages under /legacy/ --------------------------------------------
// WebDriver gives no console: every page served gets a first script that keeps what the page
// logs, and its uncaught errors, in window.orvalundTestLog.
const kLogHook = '<script>(() => { const log = window.orvalundTestLog = [];' +
  ' for (const t of ["log", "info", "warn", "error"]) { const f = console[t];' +
  ' console[t] = function (...a) { log.push({type: t, text: a.map(String).join(" ")}); return f.apply(this, a); }; }' +
  ' addEventListener("error", e => log.push({type: "pageerror", text: String(e.message)}));' +
  ' addEventListener("unhandledrejection", e => log.push({type: "pageerror", text: String(e.reason)})); })();</script>';
const withHook = html => { const m = html.match(/^\s*<!DOCTYPE[^>]*>/i); return m ? m[0] + kLogHook + html.slice(m[0].length) : kLogHook + html; };
const pages = new Map();   // path -> html made here
const requested = [];
const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  requested.push(name);
  const legacy = legacyFile(name);
  const file = legacy || path.join(site, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
  if (!pages.has(name) && ((!legacy && !file.startsWith(site)) || !fs.existsSync(file) || fs.statSync(file).isDirectory())) {
    res.writeHead(404, {'Content-Type': 'text/plain'});
    res.end('not found');
    return;
  }
  const ext = pages.has(name) ? '.html' : path.extname(file);
  let body = pages.has(name) ? Buffer.from(pages.get(name)) : fs.readFileSync(file);
  if (ext === '.html') body = Buffer.from(withHook(body.toString()));
  res.writeHead(200, {'Content-Type': {'.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html',
                                       '.jpg': 'image/jpeg', '.mov': 'video/quicktime'}[ext] || 'application/octet-stream',
                      'Content-Length': body.length});
  res.end(body);
});
await new Promise(r => server.listen(0, '127.0.0.1', r));
const base = 'http://127.0.0.1:' + server.address().port;

// ---- The browser: a display, a window manager, the driver, one session ----------------------
const xserver = await privateDisplay();
const children = [];
process.on('exit', () => { for (const c of children) c.kill(); xserver.stop(); });
const xenv = {...process.env, DISPLAY: xserver.display};
children.push(spawn('openbox', [], {env: xenv, stdio: 'ignore'}));
const port = await new Promise(r => { const s = net.createServer(); s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => r(p)); }); });
const driverLog = [];
const driver = spawn(kDriver, ['--port=' + port], {env: xenv, stdio: ['ignore', 'pipe', 'pipe']});
children.push(driver);
for (const s of [driver.stdout, driver.stderr]) s.on('data', d => driverLog.push(String(d)));
const driverUrl = 'http://127.0.0.1:' + port;

// One WebDriver command: its value, or an Error with the driver's message.
async function command(method, where, body) {
  const r = await fetch(driverUrl + where, {method, headers: {'Content-Type': 'application/json'},
                                            body: body === undefined ? undefined : JSON.stringify(body)});
  const answer = await r.json();
  if (!r.ok || (answer.value && answer.value.error)) throw new Error(`${method} ${where}: ${JSON.stringify(answer.value).slice(0, 400)}`);
  return answer.value;
}
// The driver listens a moment after it starts: ask until it answers (or has ended).
for (let tries = 0; ; tries++) {
  try { if ((await command('GET', '/status')).ready !== undefined) break; } catch (e) {
    if (driver.exitCode !== null || tries > 300) throw new Error('WebKitWebDriver did not answer: ' + driverLog.join(''));
    await new Promise(r => setTimeout(r, 100));
  }
}
// A browser of its own (the driver keeps one at a time), with more of its options.
let at = null;
async function startBrowser(args = []) {
  if (at) await command('DELETE', at);
  const session = await command('POST', '/session', {capabilities: {alwaysMatch: {
    'webkitgtk:browserOptions': {binary: kBrowser, args: ['--automation', ...args]}}}});
  at = '/session/' + session.sessionId;
  return session.capabilities;
}
const caps = await startBrowser();
console.log(`webkit: ${caps.browserName} ${caps.browserVersion} on ${xserver.display}`);

// A function run in the page with arguments (a function's source, as puppeteer's evaluate).
const evaluate = (fn, ...args) => command('POST', at + '/execute/sync', {script: `return (${fn}).apply(null, arguments);`, args});
// Until fn is true in the page, asked every 100 ms; a timeout is a failure with what it waited for.
async function waitFor(fn, args = [], timeout = 60000) {
  const end = Date.now() + timeout;
  for (;;) {
    try { if (await evaluate(fn, ...args)) return; } catch (e) { if (!/JavaScript|undefined|null/.test(e.message)) throw e; }
    if (Date.now() > end) throw new Error('timed out waiting for ' + String(fn).slice(0, 200));
    await new Promise(r => setTimeout(r, 100));
  }
}
// Two animation frames of the page: the plug-in's loop has made a pass and seen the input.
const frames = () => command('POST', at + '/execute/async', {script: 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));', args: []});
const settle = (quiet = 60) => waitFor(panesSettled, [quiet], 120000);
async function canvasPixels(number) {
  const data = await evaluate(n => document.getElementById('orvalund-pane-' + n).toDataURL('image/png'), number);
  return PNG.sync.read(Buffer.from(data.split(',')[1], 'base64'));
}
const paneBox = n => evaluate(n => { const r = document.getElementById('orvalund-pane-' + n).getBoundingClientRect(); return {x: r.left, y: r.top, w: r.width, h: r.height}; }, n);
const pageLog = () => evaluate(() => window.orvalundTestLog || []);
const problems = log => log.filter(m => m.type === 'pageerror' || /WebGL|GL_INVALID|GL ERROR/i.test(m.text));

// The page's own size (the window's less its tool bar and frame) set to width x height.
async function setViewport({width, height}) {
  for (let tries = 0; tries < 5; tries++) {
    const inner = await evaluate(() => [innerWidth, innerHeight]);
    if (inner[0] === width && inner[1] === height) return;
    const rect = await command('GET', at + '/window/rect');
    await command('POST', at + '/window/rect', {width: rect.width + width - inner[0], height: rect.height + height - inner[1]});
    await waitFor((w, h) => innerWidth === w && innerHeight === h, [width, height], 10000).catch(() => {});
  }
  throw new Error(`the page cannot be made ${width} x ${height}`);
}
async function open(url, viewport = {width: 1400, height: 1000}) {
  await command('POST', at + '/url', {url});
  await setViewport(viewport);
  await waitFor(panesMade);
}

// The mouse as WebDriver actions, in the page's CSS pixels; the button's state lasts from one
// call to the next until it is released.
const mouse = list => command('POST', at + '/actions', {actions: [{type: 'pointer', id: 'mouse', parameters: {pointerType: 'mouse'}, actions: list}]});
const move = ([x, y]) => ({type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport', duration: 0});
// As a hand would: press, wait for the drag to begin, glide in steps, wait for the last move to
// count, let go.
async function drag(from, to, steps = 12) {
  await mouse([move(from), {type: 'pointerDown', button: 0}]);
  await frames();
  await mouse(Array.from({length: steps}, (_, i) => move([from[0] + (to[0] - from[0]) * (i + 1) / steps, from[1] + (to[1] - from[1]) * (i + 1) / steps])));
  await frames();
  await mouse([{type: 'pointerUp', button: 0}]);
  await command('DELETE', at + '/actions');
}
const key = k => command('POST', at + '/actions', {actions: [{type: 'key', id: 'keyboard', actions: [{type: 'keyDown', value: k}, {type: 'keyUp', value: k}]}]});
const kF1 = '\uE031';

// ---- WebGL: is there any? Without it, the page's no-WebGL panel is what the user sees ------
await command('POST', at + '/url', {url: 'about:blank'});
const gl = await evaluate(() => {
  const c = document.createElement('canvas');
  const g = c.getContext('webgl2') || c.getContext('webgl');
  return g ? {version: g.getParameter(g.VERSION), renderer: g.getParameter(g.RENDERER)} : null;
});
console.log('webkit: WebGL ' + (gl ? `${gl.version} (${gl.renderer})` : 'not available: only the no-WebGL panel is checked'));
// The example page's panes where the browser gives no WebGL: each says so where it would be.
async function noWebGL(how) {
  await open(base + '/index.html');
  await waitFor(() => document.querySelectorAll('.orvalund-pane .orvalund-failure').length === 2);
  const shown = await evaluate(() => Array.from(document.querySelectorAll('.orvalund-pane .orvalund-failure')).map(e => e.textContent));
  const thrown = (await pageLog()).filter(m => m.type === 'pageerror');
  check(shown.length === 2 && shown.every(t => /no WebGL.*hardware acceleration/.test(t)) && thrown.length === 0,
        `no WebGL (${how}): both panes of the example page say so ("${shown[0]}"), nothing uncaught ${JSON.stringify(thrown)}`);
}
if (!gl) await noWebGL('none in this browser');

// ---- The example page matches orvalund-view's snapshots of the same files ----------------
if (gl && want('example')) {
  await open(base + '/index.html');
  await settle();
  const log = await pageLog();
  const counts = log.filter(m => /^# input parameters = /.test(m.text)).map(m => Number(m.text.split('= ')[1]));
  check((await evaluate(() => OrvalundVR.module.orvalundPanes().length)) === 2 && counts.join() === '5,8',
        'example page: two panes, with 5 and 8 parameters (' + counts.join() + ')');
  for (const c of exampleCases) {
    const web = await canvasPixels(c.pane);
    const r = matches(compare(web, snapshot(c.file, c.size, c.params)));
    check(r.ok, `example page: ${c.file} matches orvalund-view (${r.text})`);
    if (!r.ok) fs.writeFileSync(path.join(work, 'web-' + c.file + '.png'), PNG.sync.write(web));
  }
  check(problems(log).length === 0, 'example page: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
}

// ---- A drag to the right turns right, coasts to a stop, and ends on orvalund-view's view ----
if (gl && want('drag')) {
  // Friction while dragging is on in the page; saved preferences of this browser's profile
  // could override it, so the preferences checks come after this one.
  pages.set('/drag.html', '<!DOCTYPE html><body style="margin:0"><script src="orvalund.js"></script>' + dragCase.html);
  await open(base + '/drag.html');
  await settle();
  const start = await canvasPixels(0);
  const box = await paneBox(0);
  await drag([box.x + dragCase.from[0], box.y + dragCase.from[1]], [box.x + dragCase.to[0], box.y + dragCase.to[1]]);
  const moving = await canvasPixels(0);
  await settle();
  const right = await canvasPixels(0);
  const turned = bestShift(start, right, 'x', 250);
  check(turned.shift > 20, `drag: to the right turns the view right (the picture moved ${turned.shift} pixels left)`);
  check(!samePicture(moving, right), 'drag: the view goes on turning after the release, and comes to a stop');
  const r = matches(compare(right, scripted(dragCase.file, dragCase.size, dragCase.params, dragCase.script)));
  check(r.ok, `drag: ends on orvalund-view's view after the same drag (${r.text})`);
  if (!r.ok) fs.writeFileSync(path.join(work, 'drag-web.png'), PNG.sync.write(right));
  const log = await pageLog();
  check(problems(log).length === 0, 'drag: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
}

// ---- Preferences: F1 over the pane opens the dialog; what OK saves is there after a reload ----
if (gl && want('prefs')) {
  await open(base + '/index.html');
  await settle();
  const openDialog = async () => {
    const box = await paneBox(0);
    await mouse([move([box.x + 290, box.y + 190]), move([box.x + 300, box.y + 200])]);
    await evaluate(() => document.getElementById('orvalund-pane-0').focus());
    await key(kF1);
    await waitFor(dialogOpen, [], 30000);
    return evaluate(dialogShown);
  };
  const first = await openDialog();
  check(isPrefsDialog(first), 'preferences: F1 shows the dialog of the interface file ' + JSON.stringify(first));
  const wanted = first.lists[1][2] === '2' ? '1' : '2';
  const writes = await evaluate(() => OrvalundVR.module.orvalundPrefsWrites);
  await evaluate(v => {
    const d = document.querySelector('dialog.orvalund-dialog');
    d.querySelector('select[name=Dfri]').value = v;
    d.querySelector('input[name=hiql]').click();
  }, wanted);
  // OK pressed as a user presses it: a click of the button where it is on the screen.
  const ok = await evaluate(() => { const r = document.querySelector('dialog.orvalund-dialog button[value=ok]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; });
  await mouse([move(ok), {type: 'pointerDown', button: 0}, {type: 'pointerUp', button: 0}]);
  await waitFor(() => !document.querySelector('dialog.orvalund-dialog'), [], 30000);
  await waitFor(w => OrvalundVR.module.orvalundPrefsWrites > w, [writes], 30000);
  await command('POST', at + '/refresh', {});
  await waitFor(panesMade);
  await settle();
  const second = await openDialog();
  check(second.lists[1][2] === wanted && second.boxes[0][1] === !first.boxes[0][1],
        'preferences: what OK saved is there after a reload ' + JSON.stringify(second));
  await evaluate(() => document.querySelector('dialog.orvalund-dialog button[value=cancel]').click());
  await waitFor(() => !document.querySelector('dialog.orvalund-dialog'), [], 30000);
  const log = await pageLog();
  check(problems(log).length === 0, 'preferences: no WebGL error, no uncaught exception ' + JSON.stringify(problems(log)));
}

// ---- The old pages: each pane shows what orvalund-view shows at its size, one request each ----
if (gl && want('legacy')) {
  let drawn = 0;
  for (const c of legacyCases) {
    const asked = requested.length;
    await open(base + '/legacy/' + c.page, c.viewport);
    await waitFor(n => OrvalundVR.module.orvalundPanes().length >= n, [c.panes.length]);
    await settle();
    const look = async (pane, i, size) => {
      const web = await canvasPixels(i);
      const r = compare(web, snapshot(pane.file, size, pane.params));
      const {ok} = matches(r);
      if (!ok) fs.writeFileSync(path.join(work, 'legacy-' + c.page.replace(/\//g, '_') + '-' + i + '.png'), PNG.sync.write(web));
      return {ok, text: `${web.width}x${web.height}` + (r.sameSize ? ` ${(100 * r.offShare).toFixed(2)}%` : ` not ${size}`)};
    };
    const seen = [];
    for (const [i, pane] of c.panes.entries()) seen.push(await look(pane, i, pane.size));
    const count = await evaluate(() => OrvalundVR.module.orvalundPanes().length);
    const files = requested.slice(asked).filter(n => /\.(mov|jpg)$/.test(n));
    const ok = seen.every(r => r.ok) && count === c.panes.length;
    if (ok) drawn++;
    check(ok && files.length === c.panes.length,
          `old pages: ${c.what}: ${count} pane(s) as orvalund-view draws them (${seen.map(r => r.text).join(', ')}), ` +
          `one request each (${files.join(' ')})`);
    if (c.then && c.then.deviceScaleFactor) {
      // WebDriver has no device pixel ratio to set, and GDK_SCALE holds for a whole browser.
      console.log(`skip [webkit] old pages: ${c.what}, then ${c.then.what}: not possible through WebDriver`);
    } else if (c.then) {
      if (c.then.click) await command('POST', `${at}/element/${Object.values(await command('POST', at + '/element', {using: 'css selector', value: c.then.click}))[0]}/click`, {});
      else await setViewport(c.then.viewport);
      await waitFor(s => { const c = document.getElementById('orvalund-pane-0'); return c.width + 'x' + c.height === s; }, [c.then.size], 30000).catch(() => {});
      await settle();
      const r = await look(c.panes[0], 0, c.then.size);
      check(r.ok, `old pages: ${c.what}, then ${c.then.what}: the pane follows (${r.text})`);
    }
    const log = await pageLog();
    check(problems(log).length === 0, `old pages: ${c.page}: no WebGL error, no uncaught exception ` + JSON.stringify(problems(log)));
  }
  console.log(`old pages: ${drawn} of ${legacyCases.length} draw every panorama in webkit`);
}

// ---- A browser with WebGL turned off: the panel, not a blank pane ------------------------
if (gl && want('no-webgl')) {
  await startBrowser(['--enable-webgl=false']);
  await noWebGL('turned off');
}

await command('DELETE', at).catch(() => {});
server.close();
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
if (results.failures === 0 && !process.env.KEEP) fs.rmSync(work, {recursive: true, force: true});
else console.log('pictures kept in ' + work);
console.log(results.failures === 0 ? `web tests: all passed in webkit (${seconds.toFixed(0)} s)` : `web tests: ${results.failures} failed in webkit`);
process.exit(results.failures === 0 ? 0 : 1);
