// What the browser test files share: the groups of checks to run, the record of each check
// with the count of failures, and how far a browser's picture may stray from orvalund-view's.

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
