// What site owners and readers get: the npm package installed from its packed file, and the
// browser extension in Chromium (unpacked, --load-extension) and in Firefox (a temporary add-on
// through WebDriver BiDi), on legacy pages, a page on the off list, a movie opened directly,
// preferences shared between sites and a page as a web archive serves it. Run by
// scripts/setup.sh test after the web build; exits non-zero on any failure.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {PNG} from 'pngjs';
import puppeteer from 'puppeteer-core';
import {want, check, results, kChannelTolerance, kMaxOffPixels, privateDisplay} from './checks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const buildWeb = path.join(root, 'build-web');
const examples = path.join(root, 'examples');
const view = path.join(root, 'build/orvalund-view');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvalund-dist-'));
const version = /project\(OrvalundVR VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8'))[1];

const kTypes = {'.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html', '.json': 'application/json',
                '.jpg': 'image/jpeg', '.mov': 'video/quicktime', '.data': 'application/octet-stream'};

// A server on 127.0.0.1: pages made by the checks (path -> html), then files from a folder.
// route(pathname) may answer a path itself with {file}, {redirect} or {status}.
async function startServer(folder, {pages = new Map(), route = () => null} = {}) {
  const requested = [];
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    requested.push(name);
    if (pages.has(name)) {
      res.writeHead(200, {'Content-Type': 'text/html'});
      res.end(pages.get(name));
      return;
    }
    const routed = route(name);
    if (routed && routed.redirect) {
      res.writeHead(302, {'Location': routed.redirect});
      res.end();
      return;
    }
    const file = routed && routed.file ? routed.file : path.join(folder, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
    const inside = (routed && routed.file) || file.startsWith(folder + path.sep);
    if ((routed && routed.status) || !inside || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead((routed && routed.status) || 404, {'Content-Type': 'text/plain'});
      res.end('not found');
      return;
    }
    const body = fs.readFileSync(file);
    res.writeHead(200, {'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream', 'Content-Length': body.length});
    res.end(body);
  });
  await new Promise(r => server.listen(0, '127.0.0.1', r));
  return {server, requested, base: 'http://127.0.0.1:' + server.address().port};
}

function snapshot(file, size, params = []) {
  const out = path.join(work, path.basename(file) + '-' + size + '.png');
  const args = ['--snapshot', out, '--size', size, ...params.flatMap(p => ['--param', p]), path.resolve(examples, file)];
  const r = spawnSync(view, args, {encoding: 'utf8'});
  if (r.status !== 0) throw new Error('orvalund-view failed: ' + r.stderr);
  return PNG.sync.read(fs.readFileSync(out));
}

// The share of pixels beyond the tolerance, or 1 when the sizes differ.
function offShare(a, b) {
  if (a.width !== b.width || a.height !== b.height) return 1;
  let off = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    let worst = 0;
    for (let c = 0; c < 3; c++) worst = Math.max(worst, Math.abs(a.data[i + c] - b.data[i + c]));
    if (worst > kChannelTolerance) off++;
  }
  return off / (a.width * a.height);
}

// The pane's canvas once it shows what orvalund-view shows for the same file and size, or the
// last picture when the deadline passes first (a picture of a loading screen never matches).
async function paneMatches(page, selector, expected, what, timeout = 90000) {
  const end = Date.now() + timeout;
  let share = 1, picture = null;
  while (Date.now() < end) {
    const data = await page.evaluate(s => {
      const c = document.querySelector(s);
      return c ? c.toDataURL('image/png') : null;
    }, selector).catch(() => null);
    if (data) {
      picture = PNG.sync.read(Buffer.from(data.split(',')[1], 'base64'));
      share = offShare(picture, expected);
      if (share <= kMaxOffPixels) break;
    }
    await new Promise(r => setTimeout(r, 250));
  }
  if (share > kMaxOffPixels && picture) fs.writeFileSync(path.join(work, what.replace(/\W+/g, '-') + '.png'), PNG.sync.write(picture));
  return share;
}

const chromiumArgs = ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
                      '--force-device-scale-factor=1'];

async function newPage(browser, viewport = {width: 900, height: 700}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const log = [];
  page.on('console', m => log.push({type: m.type(), text: m.text()}));
  page.on('pageerror', e => log.push({type: 'pageerror', text: String(e)}));
  return {page, log};
}

// ---- The npm package: installed offline from the packed file, served, and shown -----------
if (want('package')) {
  const tgz = path.join(buildWeb, `orvalund-vr-${version}.tgz`);
  check(fs.existsSync(tgz), `package: ${path.basename(tgz)} is built with the project's version`);
  const site = path.join(work, 'site');
  fs.mkdirSync(site);
  fs.writeFileSync(path.join(site, 'package.json'), JSON.stringify({name: 'a-site', private: true}));
  // An empty cache of its own and --offline: the install can only come from the file.
  const npm = spawnSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--cache', path.join(work, 'npm-cache'), tgz],
                        {cwd: site, encoding: 'utf8'});
  check(npm.status === 0, 'package: npm installs the packed file offline ' + (npm.status === 0 ? '' : npm.stderr.slice(-400)));
  const installed = path.join(site, 'node_modules/orvalund-vr');
  const manifest = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
  const listed = ['orvalund.js', 'orvalund.wasm', 'orvalund.data', 'orvalund.single.js', 'README.md', 'LICENSE'];
  check(manifest.version === version && manifest.license === 'MIT' && manifest.main === 'orvalund.js' &&
        Array.isArray(manifest.browserslist) && manifest.browserslist.length > 0 &&
        listed.every(f => manifest.files.includes(f) && fs.existsSync(path.join(installed, f))),
        'package: package.json names its version, licence, entry, browsers and files, and each file is installed ' +
        JSON.stringify(manifest.files));
  const readme = fs.readFileSync(path.join(installed, 'README.md'), 'utf8');
  check(['<script src=', 'publicPath', 'application/wasm', 'Access-Control-Allow-Origin', 'twenty'].every(s => readme.includes(s)),
        'package: the README gives the tag, the setting, what the server sends and the limits');

  // The site's page in a folder of its own, the script from the installed package.
  fs.mkdirSync(path.join(site, 'tours'));
  fs.copyFileSync(path.join(examples, 'sample.mov'), path.join(site, 'tours/sample.mov'));
  fs.writeFileSync(path.join(site, 'tours/index.html'), '<!DOCTYPE html><html><head>' +
                   '<script src="/node_modules/orvalund-vr/orvalund.js"></script></head><body style="margin:0">' +
                   '<embed src="sample.mov" width="320" height="240"></body></html>');
  const {server, base} = await startServer(site);
  const browser = await puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: chromiumArgs});
  const {page, log} = await newPage(browser);
  await page.goto(base + '/tours/index.html');
  const share = await paneMatches(page, '#orvalund-pane-0', snapshot('sample.mov', '320x240'), 'package page');
  check(share <= kMaxOffPixels, `package: a page using the installed files shows its panorama as orvalund-view does ` +
        `(${(100 * share).toFixed(2)}% of pixels off) ${JSON.stringify(log.filter(m => m.type !== 'log').slice(0, 5))}`);
  await browser.close();
  server.close();
}


// ---- The extension --------------------------------------------------------------------------
// Until fn() gives something true, or null when the deadline passes (an evaluate in a page
// that is being navigated away fails: that counts as not yet).
async function until(fn, timeout = 60000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const v = await fn().catch(() => null);
    if (v) return v;
    await new Promise(r => setTimeout(r, 200));
  }
  return null;
}
const whereIs = page => page.evaluate(() => location.href);

// Chromium: the unpacked folder, in the new headless mode (which loads extensions).
async function chromiumWithExtension() {
  const dir = path.join(buildWeb, 'extension/chromium');
  const browser = await puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
                                          pipe: true, enableExtensions: [dir], args: chromiumArgs});
  const worker = await browser.waitForTarget(t => t.type() === 'service_worker' && t.url().endsWith('/background.js'));
  const origin = 'chrome-extension://' + new URL(worker.url()).host;
  return {browser, origin, close: () => browser.close(),
          open: (page, file) => page.goto(origin + '/' + file)};
}

// Firefox ESR with a window, the extension installed as a temporary add-on (WebDriver BiDi
// webExtension.install). Its pages get a fixed internal address, so that the test can reach
// them; navigation there is only allowed from a page, and the viewer is the one page a web
// page may open.
const kGeckoId = 'orvalund-vr@orvalund.example';
const kGeckoUuid = '6d1f3f2e-4a1b-4c55-9e0f-0b7d2c1a9e11';
async function firefoxWithExtension(site) {
  const x = await privateDisplay();
  const browser = await puppeteer.launch({browser: 'firefox', executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: false, env: {...process.env, DISPLAY: x.display},
    extraPrefsFirefox: {'extensions.webextensions.uuids': JSON.stringify({[kGeckoId]: kGeckoUuid})}});
  // The zip a user installs, not the folder it was made from.
  const id = await browser.installExtension(path.join(buildWeb, `orvalund-vr-${version}-firefox.zip`));
  const origin = 'moz-extension://' + kGeckoUuid;
  const open = async (page, file) => {
    if (!String(await whereIs(page).catch(() => '')).startsWith(origin)) {
      await page.goto(site + '/blank.html');
      await page.evaluate(u => { location.href = u; }, origin + '/viewer.html');
      await until(async () => (await whereIs(page)).startsWith(origin + '/viewer.html'));
    }
    await page.evaluate(u => { location.href = u; }, origin + '/' + file);
    await until(async () => (await whereIs(page)).startsWith(origin + '/' + file) && (await page.evaluate(() => document.readyState)) === 'complete');
  };
  return {browser, origin, id, open, close: async () => { await browser.close(); x.stop(); }};
}

// Opens the pane's preferences dialog (the pane has the focus, F1) and gives its choices.
async function openDialog(page) {
  const box = await page.evaluate(() => { const r = document.getElementById('orvalund-pane-0').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
  await page.mouse.click(box[0] + box[2] / 2, box[1] + box[3] / 2);
  await page.keyboard.press('F1');
  return until(() => page.evaluate(() => {
    const d = document.querySelector('dialog.orvalund-dialog');
    return d && d.open ? {Tcom: d.querySelector('select[name=Tcom]').value, Dfri: d.querySelector('select[name=Dfri]').value} : null;
  }), 30000);
}

// A tour as such pages were written: it looks for the plug-in before it writes its embed, and
// says what to get otherwise; and a page that shows it in a frame.
const legacyPage = `<html><head><title>Harbour tour</title>
<script language="JavaScript">
function hasPanoramaPlugin() {
  var m = navigator.mimeTypes && navigator.mimeTypes["video/quicktime"];
  return !!(m && m.enabledPlugin);
}
</script></head>
<body bgcolor="#000000" text="#ffffff" style="margin:0">
<script language="JavaScript">
if (hasPanoramaPlugin())
  document.write('<embed src="sample.mov" width="320" height="240" pluginspage="http://old.example/get-the-plugin.html">');
else
  document.write('<p id="need">You need the panorama plug-in to see this tour.</p>');
</script>
</body></html>`;
const framedPage = '<html><body style="margin:0"><iframe src="tour.html" width="340" height="260" frameborder="0"></iframe></body></html>';

// A page as a web archive serves it: under /web/TIMESTAMP/ with the original address, its media
// rewritten to the archive's raw copies (/web/TIMESTAMPid_/...), one of them at a nearby
// timestamp through a redirect, one never archived; the archive's own banner script on top.
const kStamp = '20040312101500';
const archived = (stamp, file) => `/web/${stamp}id_/http://old.example/${file}`;
const archivePage = `<html><head><script src="/_static/banner.js"></script><title>Harbour tour</title></head>
<body bgcolor="#ffffff" style="margin:0">
<table border="0" cellpadding="0" cellspacing="0"><tr>
<td><embed src="${archived(kStamp, 'harbour.mov')}" width="320" height="240"></td>
<td><object classid="clsid:00000000-0000-0000-0000-0000000a0b0c" codebase="http://old.example/plugin/setup.cab" width="320" height="160">
<param name="src" value="${archived(kStamp, 'harbour.jpg')}">
<embed src="${archived(kStamp, 'harbour.jpg')}" type="image/jpeg" width="320" height="160"></object></td>
</tr><tr><td><embed src="${archived(kStamp, 'night.mov')}" width="320" height="240"></td></tr></table>
</body></html>`;
function siteRoute(name) {
  // The site's own copy of the script and module, for a page that carries it.
  if (['/orvalund.js', '/orvalund.wasm', '/orvalund.data'].includes(name)) return {file: path.join(buildWeb, name)};
  if (name === '/_static/banner.js') return {file: path.join(work, 'banner.js')};
  if (name === archived(kStamp, 'harbour.mov')) return {file: path.join(examples, 'sample.mov')};
  if (name === archived(kStamp, 'harbour.jpg')) return {redirect: archived('20040315000000', 'harbour.jpg')};
  if (name === archived('20040315000000', 'harbour.jpg')) return {file: path.join(examples, 'sample_equirect.jpg')};
  if (name.startsWith('/web/')) return {status: 404};   // not archived
  return null;
}
fs.writeFileSync(path.join(work, 'banner.js'), `document.addEventListener('DOMContentLoaded', function () {
  var bar = document.createElement('div');
  bar.textContent = 'An archived copy of http://old.example/tour.html, as it was on 12 March 2004.';
  document.body.insertBefore(bar, document.body.firstChild);
});`);

async function archiveChecks(name, page, site) {
  await page.goto(`${site}/web/${kStamp}/http://old.example/tour.html`);
  const movie = await paneMatches(page, '#orvalund-pane-0', snapshot('sample.mov', '320x240'), name + ' archived movie');
  const picture = await paneMatches(page, '#orvalund-pane-1', snapshot('sample_equirect.jpg', '320x160'), name + ' archived picture');
  // The pane of the movie never archived names what failed and its address in its place.
  const missing = site + archived(kStamp, 'night.mov');
  const panel = await until(() => page.evaluate(address => {
    const canvas = document.getElementById('orvalund-pane-2');
    const shown = canvas && canvas.parentElement.querySelector('[role=alert]');
    const box = shown && shown.getBoundingClientRect();
    return box && box.width >= 300 && box.height >= 200 && shown.innerText.includes(address) && /404/.test(shown.innerText) ? shown.innerText : null;
  }, missing), 60000);
  await page.screenshot({path: path.join(work, `archive-${name}.png`)});
  check(movie <= kMaxOffPixels && picture <= kMaxOffPixels && panel,
        `${name} extension: an archived page shows its archived movie and picture (${(100 * movie).toFixed(2)}%, ` +
        `${(100 * picture).toFixed(2)}% of pixels off) and a failure panel for the one not archived (${JSON.stringify(panel)})`);
}

async function extensionChecks(name, launch) {
  const pages = new Map([['/blank.html', '<!DOCTYPE html><title>blank</title>'], ['/tour.html', legacyPage], ['/frames.html', framedPage],
                         ['/own-late.html', '<html><body style="margin:0"><embed src="sample.mov" width="320" height="240">' +
                                            '<script src="/orvalund.js"></script></body></html>'],
                         [`/web/${kStamp}/http://old.example/tour.html`, archivePage],
                         ['/own.html', '<html><head><script src="/orvalund.js"></script></head><body style="margin:0">' +
                                       '<embed src="sample.mov" width="320" height="240"></body></html>']]);
  const {server, base} = await startServer(examples, {pages, route: siteRoute});
  const port = new URL(base).port;
  // Three sites on this machine's loopback: two that show panoramas, one the options turn off.
  const siteA = base, siteB = 'http://127.0.0.2:' + port, offSite = 'http://localhost:' + port;
  const second = http.createServer(server.listeners('request')[0]);
  await new Promise(r => second.listen(port, '127.0.0.2', r));
  const ext = await launch(siteA);
  const {page, log} = await newPage(ext.browser, {width: 800, height: 600});
  try {
    // The options page: the off list, and a preference set there.
    await ext.open(page, 'options.html');
    await page.waitForSelector('textarea[name=offSites]');
    await page.evaluate(() => { document.querySelector('textarea[name=offSites]').value = 'not a site!\nlocalhost'; });
    await page.click('button[type=submit]');
    const refused = await until(() => page.evaluate(() => /Not a site: not a site!/.test(document.getElementById('status').textContent)), 10000);
    await page.evaluate(() => {
      document.querySelector('textarea[name=offSites]').value = 'localhost';
      document.querySelector('select[name=textures]').value = '1';
    });
    await page.click('button[type=submit]');
    const saved = await until(() => page.evaluate(() => document.getElementById('status').textContent === 'Saved.'), 10000);
    await page.screenshot({path: path.join(work, `options-${name}.png`), fullPage: true});
    check(refused && saved, `${name} extension: the options page refuses a line that names no site and saves the off list`);

    // A legacy page with no script of its own, which tests for the plug-in and writes its embed
    // as it is parsed; the same page in a frame.
    const tourPicture = snapshot('sample.mov', '320x240');
    await page.goto(siteA + '/frames.html');
    const frame = await until(async () => page.frames().find(f => f.url().endsWith('/tour.html')), 30000);
    const framed = frame ? await paneMatches(frame, '#orvalund-pane-0', tourPicture, name + ' framed page') : 1;
    await page.goto(siteA + '/tour.html');
    const share = await paneMatches(page, '#orvalund-pane-0', tourPicture, name + ' legacy page');
    check(share <= kMaxOffPixels && framed <= kMaxOffPixels,
          `${name} extension: a legacy page with no script tag finds the plug-in, writes its embed and shows its panorama as ` +
          `orvalund-view does, alone and in a frame (${(100 * share).toFixed(2)}%, ${(100 * framed).toFixed(2)}% of pixels off)`);

    // Preferences: the options page's choice shows in site A's dialog; what A's dialog saves
    // shows in site B's dialog (another origin: another IndexedDB) and on the options page.
    const inA = await openDialog(page);
    const writes = await page.evaluate(() => OrvalundVRExtension.module.orvalundPrefsWrites);
    await page.evaluate(() => {
      const d = document.querySelector('dialog.orvalund-dialog');
      d.querySelector('select[name=Dfri]').value = '2';
      d.querySelector('button[value=ok]').click();
    });
    const kept = await until(() => page.evaluate(w => OrvalundVRExtension.module.orvalundPrefsWrites > w, writes), 30000);
    await page.goto(siteB + '/tour.html');
    await paneMatches(page, '#orvalund-pane-0', snapshot('sample.mov', '320x240'), name + ' site B');
    const inB = await openDialog(page);
    await ext.open(page, 'options.html');
    const shown = await until(() => page.evaluate(() => document.querySelector('select[name=friction]').value === '2' &&
                                                       document.querySelector('select[name=textures]').value), 10000);
    check(inA && inA.Tcom === '1' && kept && inB && inB.Tcom === '1' && inB.Dfri === '2' && shown === '1',
          `${name} extension: preferences set on the options page and saved in one site's pane are seen in another site's and ` +
          `on the options page (${JSON.stringify({inA, inB, shown})})`);

    // The off list: no copy at all, the page's element left to the browser.
    await page.goto(offSite + '/tour.html');
    await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    const off = await page.evaluate(() => ({copy: typeof window.OrvalundVRExtension, panes: document.querySelectorAll('canvas').length,
                                            said: (document.getElementById('need') || {}).textContent}));
    check(off.copy === 'undefined' && off.panes === 0 && /You need the panorama plug-in/.test(off.said),
          `${name} extension: a page on the off list is left as it is ${JSON.stringify(off)}`);

    // A page with its own copy of the script: that copy shows the pane, the extension's stays
    // idle, and gives back what it had taken when the page's copy comes after an element; a
    // page with no element: the module is not even fetched.
    for (const c of [{page: '/own.html', panes: 1}, {page: '/own-late.html', panes: 1}, {page: '/blank.html', panes: 0}]) {
      await page.goto(siteA + c.page);
      if (c.panes) await paneMatches(page, '#orvalund-pane-0', snapshot('sample.mov', '320x240'), name + ' own copy');
      else await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
      const seen = await page.evaluate(() => ({extension: OrvalundVRExtension.started(), canvases: document.querySelectorAll('canvas[id^=orvalund-pane-]').length,
        own: !!(window.OrvalundVR && OrvalundVR.module && typeof OrvalundVR.module.orvalundPanes === 'function'),
        wasm: performance.getEntriesByType('resource').filter(e => /orvalund\.wasm$/.test(e.name)).length}));
      // Before it gives back, the extension's copy may have asked for its own module too.
      check(!seen.extension && seen.canvases === c.panes && seen.own === (c.panes > 0) &&
            (c.page === '/own-late.html' ? seen.wasm >= 1 && log.some(m => /the extension's stands down/.test(m.text)) : seen.wasm === c.panes),
            `${name} extension: on ${c.panes ? 'a page with its own script' + (c.page === '/own-late.html' ? ' after its embed' : '') + ', that copy wins'
                                              : 'a page without a panorama, it does nothing'} ` +
            JSON.stringify(seen));
    }

    // A movie and a panorama JPEG opened directly (a link followed, a file dropped on the
    // browser) show in the viewer page, in a pane of the whole window. Firefox runs no
    // extension script and no redirect for a file opened from disk: there the toolbar button's
    // viewer page takes the file (its chooser, below).
    const opened = [{address: siteA + '/sample.mov', file: 'sample.mov'}, {address: siteA + '/sample_equirect.jpg', file: 'sample_equirect.jpg'}];
    if (name === 'chromium') opened.push({address: 'file://' + path.join(examples, 'sample.mov'), file: 'sample.mov'});
    for (const c of opened) {
      await page.goto(siteA + '/blank.html');
      if (c.address.startsWith('file:')) await page.goto(c.address).catch(() => {});   // pages may not link to files
      else await page.evaluate(u => { location.href = u; }, c.address);
      const at = await until(async () => { const u = await whereIs(page); return u.startsWith(ext.origin + '/viewer.html') && u; });
      const played = at ? await paneMatches(page, '#orvalund-pane-0', snapshot(c.file, '800x600', ['controller=true']), name + ' viewer ' + c.address) : 1;
      if (at) await page.screenshot({path: path.join(work, `viewer-${name}-${c.file}${c.address.startsWith('file:') ? '-disk' : ''}.png`)});
      check(at === ext.origin + '/viewer.html#' + c.address && played <= kMaxOffPixels,
            `${name} extension: ${c.address.startsWith('file:') ? 'a movie on disk' : c.file} opened directly shows in the viewer page ` +
            `(${at}, ${(100 * played).toFixed(2)}% of pixels off)`);
    }

    // A page cannot hold the viewer in a frame of its own to show what only the extension reads.
    pages.set('/holds-viewer.html', `<html><body><iframe src="${ext.origin}/viewer.html#${siteB}/sample.mov" width="400" height="300"></iframe></body></html>`);
    await page.goto(siteA + '/holds-viewer.html');
    // (Firefox's driver names a frame's first address, not the one it went on to.)
    const held = await until(async () => {
      const f = page.mainFrame().childFrames()[0];
      return f && f.evaluate(o => location.href.startsWith(o) && document.readyState === 'complete' &&
                                  ({panes: document.querySelectorAll('canvas').length, said: document.getElementById('reason').textContent}), ext.origin);
    }, 30000);
    check(held && held.panes === 0 && /only in a tab of its own/.test(held.said),
          `${name} extension: the viewer page in another page's frame shows nothing ${JSON.stringify(held)}`);

    // A file on disk that is not there: the viewer says why and offers its chooser (and the
    // chosen file plays), in every browser.
    await ext.open(page, 'viewer.html#file://' + path.join(work, 'gone.mov'));
    const offered = await until(() => page.evaluate(() => !document.getElementById('chooser').hidden && document.getElementById('reason').textContent), 30000);
    await page.screenshot({path: path.join(work, `chooser-${name}.png`)});
    if (offered) await (await page.$('#file')).uploadFile(path.join(examples, 'sample.mov'));
    const chosen = offered ? await paneMatches(page, '#orvalund-pane-0', snapshot('sample.mov', '800x600', ['controller=true']), name + ' chosen file') : 1;
    check(/cannot read gone\.mov from disk/.test(offered) && chosen <= kMaxOffPixels,
          `${name} extension: a file the viewer cannot read gets a file chooser, and the chosen file plays ` +
          `(${JSON.stringify(offered)}, ${(100 * chosen).toFixed(2)}% of pixels off)`);

    await archiveChecks(name, page, siteA);

    // The list of the only sites it runs on: site B alone, then site A has no copy, nor does a
    // movie opened there go to the viewer.
    await ext.open(page, 'options.html');
    await page.waitForSelector('textarea[name=onlySites]');
    await page.evaluate(() => { document.querySelector('textarea[name=onlySites]').value = '127.0.0.2'; });
    await page.click('button[type=submit]');
    await until(() => page.evaluate(() => document.getElementById('status').textContent === 'Saved.'), 10000);
    const runs = {};
    for (const [site, key] of [[siteA, 'A'], [siteB, 'B']]) {
      await page.goto(site + '/tour.html');
      runs[key] = await until(() => page.evaluate(() => document.readyState === 'complete' && {copy: typeof window.OrvalundVRExtension,
        said: (document.getElementById('need') || {}).textContent || null}), 10000);
    }
    await page.goto(siteA + '/blank.html');
    await page.evaluate(u => { location.href = u; }, siteA + '/sample.mov');
    const movie = await until(async () => { const u = await whereIs(page); return !u.endsWith('/blank.html') && u; }, 15000);
    check(runs.A && runs.A.copy === 'undefined' && /You need/.test(runs.A.said) && runs.B && runs.B.copy === 'object' && !runs.B.said &&
          !String(movie).startsWith(ext.origin),
          `${name} extension: where it runs on listed sites only, the others are left as they are ${JSON.stringify({runs, movie})}`);
    const problems = log.filter(m => m.type === 'pageerror');
    check(problems.length === 0, `${name} extension: no uncaught exception ${JSON.stringify(problems)}`);
  } finally {
    await ext.close();
    server.close();
    second.close();
  }
}

if (want('chromium')) await extensionChecks('chromium', chromiumWithExtension);
if (want('firefox')) await extensionChecks('firefox', firefoxWithExtension);

// KEEP=1 keeps the pictures (the options page, the viewer) to look at.
if (results.failures === 0 && !process.env.KEEP) fs.rmSync(work, {recursive: true, force: true});
if (results.failures !== 0 || process.env.KEEP) console.log('pictures kept in ' + work);
console.log(results.failures === 0 ? 'dist tests: all passed' : `dist tests: ${results.failures} failed`);
process.exit(results.failures === 0 ? 0 : 1);
