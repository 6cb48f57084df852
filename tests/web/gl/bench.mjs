// Medians of the layer's costs in headless Chromium (SwiftShader): a 1024 x 1024 face uploaded
// plain and compressed to DXT3, beside the same plain upload made straight through WebGL from
// script, and one 640 x 480 frame of six such faces and a line of forty glyphs.
// Usage: node bench.mjs BENCH-JS OUT-DIR
import { writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Browser, openPage } from './cdp.mjs';

const [benchJs, outDir] = process.argv.slice(2).map((p) => p && resolve(p));
if (!outDir) {
  console.error('usage: node bench.mjs BENCH-JS OUT-DIR');
  process.exit(2);
}
const page = join(outDir, 'bench.html');
writeFileSync(page, `<!doctype html><meta charset="utf-8"><body>
<canvas id="bench" width="640" height="480"></canvas><canvas id="raw" width="16" height="16"></canvas>
<script>var Module = { onRuntimeInitialized() { window.moduleReady = true; } };</script>
<script src="${pathToFileURL(benchJs)}"></script>`);

const browser = new Browser();
// Only a guard against a browser that hangs; no result depends on time.
setTimeout(() => {
  console.log('FAIL the browser did not answer within five minutes');
  browser.proc.kill('SIGKILL');
  process.exit(1);
}, 300000).unref();
let status = 0;
try {
  const { evaluate } = await openPage(browser, pathToFileURL(page).href);
  const r = await evaluate(`(() => {
    const median = (a) => { a.sort((x, y) => x - y); return a[a.length >> 1]; };
    const time = (f, n) => { f(); const t = []; for (let i = 0; i < n; i++) {
      const t0 = performance.now(); f(); t.push(performance.now() - t0); } return median(t); };
    const setUp = Module._BenchSetUp();
    if (!setUp) return null;
    const gl = document.getElementById('raw').getContext('webgl2');
    const pixels = new Uint8Array(1024 * 1024 * 4);
    const raw = time(() => { const t = gl.createTexture(); gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1024, 1024, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      gl.finish(); gl.deleteTexture(t); }, 15);
    return { raw, plain: time(() => Module._BenchUpload(0), 15),
             dxt3: setUp === 2 ? time(() => Module._BenchUpload(1), 9) : null,
             frame: time(() => Module._BenchFrame(), 101) };
  })()`);
  if (!r) throw new Error('no WebGL 2 context for the benchmark');
  const ms = (v) => `${v.toFixed(2)} ms`;
  console.log(`face upload 1024 x 1024, straight WebGL from script: ${ms(r.raw)}`);
  console.log(`face upload 1024 x 1024 through the layer (A,R,G,B swizzled): ${ms(r.plain)}  (x${(r.plain / r.raw).toFixed(2)})`);
  if (r.dxt3 !== null)
    console.log(`face upload 1024 x 1024 compressed to DXT3 by the layer: ${ms(r.dxt3)}  (x${(r.dxt3 / r.raw).toFixed(2)})`);
  console.log(`frame of six faces and forty glyphs, 640 x 480, to glFinish: ${ms(r.frame)}`);
} catch (e) {
  console.error(`benchmark: ${e.message}`);
  status = 1;
} finally {
  await browser.close();
}
process.exit(status);
