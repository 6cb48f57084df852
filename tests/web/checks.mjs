// What the browser test files share: the groups of checks to run, the record of each check
// with the count of failures, how far a browser's picture may stray from orvalund-view's, and
// a private X display for Firefox.
import {spawn} from 'node:child_process';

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

// A private X display for Firefox's window: Xvfb picks a free number and writes it to a pipe.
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
