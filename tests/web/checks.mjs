// What the browser test files share: the groups of checks to run, the record of each check
// with the count of failures, how far a browser's picture may stray from orvalund-view's and the
// comparisons, orvalund-view's pictures, the old pages and what they show, and a private X
// display for the browsers that need a window.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {PNG} from 'pngjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const site = path.join(root, 'build-web/site');
const view = path.join(root, 'build/orvalund-view');

// ONLY=name,name runs just those groups of checks (while working on one).
const only = (process.env.ONLY || '').split(',').filter(Boolean);
export const want = name => only.length === 0 || only.includes(name);

export const results = {failures: 0};
export function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) results.failures++;
}

// Colour channels may differ this much where the two renderers rasterise an edge differently.
export const kChannelTolerance = 48;
export const kMaxOffPixels = 0.02;   // share of pixels beyond the tolerance

// A private X display for a browser's window: Xvfb picks a free number and writes it to a pipe.
export async function privateDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'],
                     {stdio: ['ignore', 'ignore', 'ignore', 'pipe']});
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', d => { text += d; if (text.includes('\n')) resolve(text.trim()); });
    xvfb.on('exit', () => reject(new Error('Xvfb ended before it named its display')));
  });
  return {display: ':' + number, stop: () => xvfb.kill()};
}

export function compare(a, b) {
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

// Close enough to orvalund-view's picture, and how far off, in words.
export function matches(r) {
  return {ok: r.sameSize && r.offShare <= kMaxOffPixels,
          text: r.sameSize ? (100 * r.offShare).toFixed(2) + '% of pixels beyond ' + kChannelTolerance +
                ', mean difference ' + r.meanDiff.toFixed(2) : 'sizes differ'};
}

export function samePicture(a, b) {
  const r = compare(a, b);
  return r.sameSize && r.offShare === 0 && r.meanDiff === 0;
}

// The shift (dx, dy) that best lays picture b over picture a in the middle of the pane: b at
// (x, y) shows what a showed at (x + dx, y + dy). A turn to the right moves the content left.
export function bestShift(a, b, axis, range) {
  let best = {shift: 0, diff: Infinity};
  const w = a.width, h = a.height;
  for (let s = -range; s <= range; s++) {
    let sum = 0, n = 0;
    for (let y = Math.floor(h * 0.3); y < h * 0.7; y += 3)
      for (let x = Math.floor(w * 0.3); x < w * 0.7; x += 3) {
        const ax = axis === 'x' ? x + s : x, ay = axis === 'y' ? y + s : y;
        if (ax < 0 || ay < 0 || ax >= w || ay >= h) continue;
        const i = 4 * (y * w + x), j = 4 * (ay * w + ax);
        sum += Math.abs(a.data[j] - b.data[i]) + Math.abs(a.data[j + 1] - b.data[i + 1]) + Math.abs(a.data[j + 2] - b.data[i + 2]);
        n++;
      }
    if (n && sum / n < best.diff) best = {shift: s, diff: sum / n};
  }
  return best;
}

// orvalund-view's pictures, headless, written into the folder work: a file as it opens, and
// after a script of input on its virtual clock.
export function nativeViews(work) {
  const run = (out, args) => {
    const r = spawnSync(view, ['--snapshot', out, ...args], {encoding: 'utf8'});
    if (r.status !== 0) throw new Error('orvalund-view failed: ' + r.stderr);
    return PNG.sync.read(fs.readFileSync(out));
  };
  const params = list => list.flatMap(p => ['--param', p]);
  return {
    snapshot: (file, size, list) => run(path.join(work, path.basename(file) + '.png'),
                                        ['--size', size, ...params(list), path.resolve(root, 'examples', file)]),
    scripted: (file, size, list, lines) => {
      const script = path.join(work, 'script-' + Math.random().toString(36).slice(2) + '.txt');
      fs.writeFileSync(script, lines.join('\n') + '\n');
      return run(script.replace(/\.txt$/, '.png'), ['--size', size, '--script', script, ...params(list), path.join(root, 'examples', file)]);
    },
  };
}

// In the page: the test hooks are there and the panes made.
export const panesMade = () => typeof OrvalundVR !== 'undefined' && OrvalundVR.module.orvalundPanes &&
  OrvalundVR.module.orvalundPanes().length > 0;
// In the page: every pane's stream has ended and nothing has drawn for quiet frames.
export const panesSettled = quiet => OrvalundVR.module.orvalundPanes().every(p => p.gone || p.failure || p.video ||
                                                                             (p.alive && (p.stream === 'done' || !p.src))) &&
  OrvalundVR.module.orvalundQuietFrames() >= quiet;

// In the page: the preferences dialog is open; what it shows.
export const dialogOpen = () => { const d = document.querySelector('dialog.orvalund-dialog'); return d && d.open; };
export const dialogShown = () => {
  const d = document.querySelector('dialog.orvalund-dialog');
  return {title: d.querySelector('h3').textContent,
          lists: Array.from(d.querySelectorAll('select')).map(s => [s.name, s.options.length, s.value]),
          boxes: Array.from(d.querySelectorAll('input[type=checkbox]')).map(b => [b.name, b.checked])};
};
// The dialog of the interface file: its title, two lists of three choices and one box.
export const isPrefsDialog = shown => shown.title === 'Orvalund VR Preferences' &&
  shown.lists.map(l => l[0] + l[1]).join() === 'Tcom3,Dfri3' && shown.boxes.map(b => b[0]).join() === 'hiql';

// The example page's panes as orvalund-view opens the same files with the same parameters.
export const exampleCases = [
  {pane: 0, file: 'sample.mov', size: '640x480', params: ['controller=true']},
  {pane: 1, file: 'sample_equirect.jpg', size: '640x320',
   params: ['controller=true', 'pan=90', 'text=Café Orvalund: a hotel room, all the way round']},
];

// A drag to the right on a 640 x 480 pane with friction while the button is held (so that how
// far it turns does not depend on the frame rate), and orvalund-view's script of the same drag.
export const dragCase = {
  html: '<embed src="sample.mov" width="640" height="480" dragfriction="true">',
  file: 'sample.mov', size: '640x480', params: ['dragfriction=true'], from: [320, 240], to: [400, 240],
  script: ['0.5 move 320 240', '1.0 press', '1.4 move 400 240', '1.4 release'],
};

// Under /legacy/ the old pages of tests/web/legacy; their movies and pictures by name (or the
// files a check made, by name in made).
const legacyDir = path.join(here, 'legacy');
const legacyMedia = new Map([['pano.mov', 'sample.mov'], ['pano.jpg', 'sample_equirect.jpg'], ['poster.jpg', 'sample_thumb.jpg']]);
export function legacyFile(name, made = new Map()) {
  if (!name.startsWith('/legacy/')) return null;
  const own = path.join(legacyDir, path.normalize(name.slice('/legacy/'.length)).replace(/^(\.\.[/\\])+/, ''));
  if (own.startsWith(legacyDir + path.sep) && fs.existsSync(own)) return own;
  const base = path.basename(name);
  return made.get('/' + base) || (legacyMedia.has(base) ? path.join(site, legacyMedia.get(base)) : null);
}

// Pages of tests/web/legacy in the markup of their time: a tour two folders down, detection
// through navigator.mimeTypes and through a helper that walks navigator.plugins before it
// writes its embed, an object with classid and codebase around an embed, qtsrc over a poster
// and over a placeholder, sizes by percentage, CSS and a later change (then: a new device pixel
// ratio, a new window size, or a click on an element).
export const legacyCases = [
  {page: 'tours/p01/tour.html', what: 'a tour two folders down, the script at the site\'s root',
   panes: [{file: 'sample.mov', size: '480x360', params: ['controller=true']}],
   then: {what: 'the device pixel ratio turned to 2', deviceScaleFactor: 2, size: '960x720'}},
  {page: 'detect/mimetypes.html', what: 'a test of navigator.mimeTypes, then document.write of the embed',
   panes: [{file: 'sample.mov', size: '400x300', params: ['controller=false']}]},
  {page: 'detect/plugins.html', what: 'a helper script that walks navigator.plugins and writes the embed, the script two folders up',
   panes: [{file: 'sample.mov', size: '320x240', params: ['controller=true', 'pan=90']}]},
  {page: 'object.html', what: 'an object with classid and codebase around its embed; an object with a src param',
   panes: [{file: 'sample.mov', size: '400x300', params: ['controller=true', 'pan=90']}, {file: 'sample_equirect.jpg', size: '320x160', params: []}]},
  {page: 'qtsrc.html', what: 'qtsrc over a poster picture and over a placeholder file, and as an object\'s param',
   panes: [{file: 'sample.mov', size: '320x240', params: ['controller=false']}, {file: 'sample.mov', size: '320x240', params: ['pan=180']},
           {file: 'sample.mov', size: '320x240', params: ['pan=90']}]},
  {page: 'table.html', what: 'a table cell at 50 %, and a CSS size over the attributes',
   panes: [{file: 'sample.mov', size: '200x150', params: []}, {file: 'sample_equirect.jpg', size: '300x150', params: []}]},
  {page: 'fullwindow.html', what: 'a full-window tour at 100 %, at 1000 x 700', viewport: {width: 1000, height: 700},
   panes: [{file: 'sample.mov', size: '1000x700', params: ['controller=false']}],
   then: {what: 'the window resized to 1200 x 800', viewport: {width: 1200, height: 800}, size: '1200x800'}},
  {page: 'larger.html', what: 'a small pane, 320 x 200', panes: [{file: 'sample.mov', size: '320x200', params: []}],
   then: {what: 'its "Larger view" link pressed', click: '#larger', size: '640x400'}},
];
