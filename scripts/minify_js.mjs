// Minifies one of the web build's scripts in place with terser (Debian's node-terser): local names
// are shortened and dead code dropped; property and global names stay, so the page script, the
// module's runtime and the extension's side keep meeting. The page downloads this script before
// its first frame; Emscripten without Closure only takes out the white space.
//   node scripts/minify_js.mjs build-web/orvalund.js
import fs from 'node:fs';
import {createRequire} from 'node:module';

const require = createRequire(import.meta.url);
const {minify} = require('/usr/share/nodejs/terser');

const file = process.argv[2];
const result = await minify(fs.readFileSync(file, 'utf8'), {compress: {passes: 2}, mangle: true});
fs.writeFileSync(file, result.code);
