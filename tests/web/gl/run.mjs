// Draws the scenes in headless Chromium (SwiftShader WebGL, driven over the DevTools protocol
// on a pipe) with WebGL 2 and WebGL 1, and compares each read-back with Mesa's picture of the
// same scene. Usage: node run.mjs NATIVE-DIR WEB-JS OUT-DIR
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Browser, openPage } from './cdp.mjs';

// Largest difference of one colour channel at one pixel that still counts as the same picture:
// the two rasterisers filter textures and blend with a few units of difference.
const kTolerance = 8;
// The compressed scene is made of colours and alphas that DXT3 keeps exactly (one alpha
// aside, which it must lose), drawn unfiltered, so it leaves only blending's rounding.
const kSceneTolerance = { compressed: 2 };
// Scenes whose polygon edges cross pixels at slants: there a pixel on an edge may fall to
// either side, so it also matches when it matches one of Mesa's pixels next to it. Everywhere
// else (the 2D scenes, the glyphs) a pixel must match the very same pixel.
const kSlantedEdges = new Set(['cube', 'sphere']);

const [nativeDir, webJs, outDir] = process.argv.slice(2).map((p) => p && resolve(p));
if (!outDir) {
  console.error('usage: node run.mjs NATIVE-DIR WEB-JS OUT-DIR');
  process.exit(2);
}

const W = 96, H = 64;
// The largest colour-channel difference between web pixel p and native pixel q (the canvas
// has no alpha channel, so colour only).
function channelDifference(web, native, p, q) {
  let d = 0;
  for (let k = 0; k < 3; k++) d = Math.max(d, Math.abs(web[p * 4 + k] - native[q * 4 + k]));
  return d;
}

function compare(name, web, native) {
  const tolerance = kSceneTolerance[name] ?? kTolerance;
  let worst = 0, over = 0, sum = 0, edgeMoved = 0;
  for (let y = 0; y < H; y++)
    for (let x = 0; x < W; x++) {
      const p = y * W + x;
      const d = channelDifference(web, native, p, p);
      for (let k = 0; k < 3; k++) sum += Math.abs(web[p * 4 + k] - native[p * 4 + k]);
      worst = Math.max(worst, d);
      if (d <= tolerance) continue;
      let nearby = false;
      if (kSlantedEdges.has(name))
        for (let dy = -1; dy <= 1 && !nearby; dy++)
          for (let dx = -1; dx <= 1 && !nearby; dx++) {
            const nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < W && ny < H)
              nearby = channelDifference(web, native, p, ny * W + nx) <= tolerance;
          }
      nearby ? edgeMoved++ : over++;
    }
  return { name, worst, over, edgeMoved, tolerance, mean: sum / (W * H * 3) };
}

const page = join(outDir, 'scenes.html');
writeFileSync(page, `<!doctype html><meta charset="utf-8"><body>
${[1, 2].map((v) => [0, 1, 2, 3, 4, 5, 6, 7].map((i) => `<canvas id="scene${v}_${i}" width="96" height="64"></canvas>`).join('') +
  `<canvas id="probe${v}" width="16" height="16"></canvas>`).join('\n')}
<script>var Module = { onRuntimeInitialized() { window.moduleReady = true; } };</script>
<script src="${pathToFileURL(webJs)}"></script>`);

const browser = new Browser();
// Only a guard against a browser that hangs; no result depends on time.
setTimeout(() => {
  console.log('FAIL the browser did not answer within five minutes');
  browser.proc.kill('SIGKILL');
  process.exit(1);
}, 300000).unref();
let passed = 0, failed = 0;
const report = (ok, what) => {
  ok ? passed++ : failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
};
try {
  const { evaluate, logged } = await openPage(browser, pathToFileURL(page).href);

  const nativeProbes = readFileSync(join(nativeDir, 'probes.txt'), 'utf8');
  const nativeLimits = readFileSync(join(nativeDir, 'limits.txt'), 'utf8');
  for (const version of [2, 1]) {
    const probe = (await evaluate(`UTF8ToString(Module._RunProbes(${version}))`)).split('--\n');
    report(probe[0] === nativeProbes, `WebGL ${version}: errors and state as Mesa gives them`);
    if (probe[0] !== nativeProbes) {
      const a = probe[0].split('\n'), b = nativeProbes.split('\n');
      a.forEach((l, i) => { if (l !== b[i]) console.log(`     web: ${l}\n  native: ${b[i]}`); });
    }
    const limits = (probe[1] || '').trim().split('\n');
    const offersDxt3 = limits[0] === 'dxt3 yes';
    report(limits.length === 1, `WebGL ${version}: limits and extensions consistent, lists and enables refuse what the layer lacks${limits.slice(1).map((l) => '\n     ' + l).join('')}`);
    console.log(`     extensions: ${(probe[2] || '').trim().split('\n').join('\n     renderer: ')}`);

    const ran = await evaluate(`Module._RunScenes(${version})`);
    report(ran === 1, `WebGL ${version}: every scene drew in a context of its own`);
    if (ran !== 1) continue;
    const scenes = await evaluate(`(() => { const out = [];
      for (let i = 0; i < Module._SceneCount(); i++) {
        const p = Module._ScenePixels(i);
        out.push({ name: UTF8ToString(Module._SceneName(i)),
                   pixels: btoa(String.fromCharCode.apply(null, HEAPU8.subarray(p, p + 96 * 64 * 4))) });
      }
      return out; })()`);
    for (const s of scenes) {
      const web = Buffer.from(s.pixels, 'base64');
      writeFileSync(join(outDir, `${s.name}-webgl${version}.rgba`), web);
      if (s.name === 'compressed' && !offersDxt3) {
        console.log(`skip WebGL ${version}: ${s.name}: the browser offers no S3TC compression`);
        continue;
      }
      const native = readFileSync(join(nativeDir, `${s.name}.rgba`));
      const r = compare(s.name, web, native);
      report(r.over === 0, `WebGL ${version}: ${s.name}: largest channel difference ${r.worst}, ` +
        `mean ${r.mean.toFixed(3)}, ${r.edgeMoved} edge pixels matching a neighbour, ${r.over} pixels over ${r.tolerance}`);
    }
  }
  report(logged.length === 0, `no console output or exception${logged.map((l) => '\n     ' + l).join('')}`);
} catch (e) {
  report(false, `browser run: ${e.message}`);
} finally {
  await browser.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
