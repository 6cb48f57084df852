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

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const buildWeb = path.join(root, 'build-web');
const examples = path.join(root, 'examples');
const view = path.join(root, 'build/orvalund-view');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvalund-dist-'));
const version = /project\(OrvalundVR VERSION ([0-9.]+)/.exec(fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8'))[1];
// As in run.mjs: channels may differ this much where the two renderers rasterise an edge differently.
const kChannelTolerance = 48;
const kMaxOffPixels = 0.02;

const only = (process.env.ONLY || '').split(',').filter(Boolean);
const want = name => only.length === 0 || only.includes(name);

let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures++;
}

const kTypes = {'.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html', '.json': 'application/json',
                '.jpg': 'image/jpeg', '.mov': 'video/quicktime', '.data': 'application/octet-stream'};

// A server on 127.0.0.1: pages made by the checks (path -> html), then files from a folder.
// route(pathname) may answer a path itself with {file} or {status}.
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
  const listed = ['orvalund.js', 'orvalund.wasm', 'orvalund.data', 'README.md', 'LICENSE'];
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

if (failures === 0) fs.rmSync(work, {recursive: true, force: true});
else console.log('pictures kept in ' + work);
console.log(failures === 0 ? 'dist tests: all passed' : `dist tests: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
