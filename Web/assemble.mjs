// Puts the page script together: the template (Web/orvalund.js) gets the module's factory, the
// bundle's name, description and types from Info.ini, and, for the single-file build, the
// .wasm and .data inside it; for the browser extension's copy, the extension's side.
//   node assemble.mjs --template T --module M --info I [--embed WASM DATA] [--extension SIDE] --out OUT
import fs from 'node:fs';

const args = {};
for (let i = 2; i < process.argv.length; i++) {
  const name = process.argv[i].replace(/^--/, '');
  args[name] = name === 'embed' ? [process.argv[++i], process.argv[++i]] : process.argv[++i];
}
for (const need of ['template', 'module', 'info', 'out'])
  if (!args[need]) { console.error('assemble.mjs: --' + need + ' is missing'); process.exit(2); }

// [bundle] name and description, and the [mime] types with their extensions.
function bundleOf(text) {
  const bundle = {name: '', description: '', types: []};
  let section = '';
  for (let line of text.split(/\r?\n/)) {
    line = line.trim();
    if (!line || line[0] === '#' || line[0] === ';') continue;
    if (line[0] === '[') { section = line.replace(/^\[|\].*$/g, '').trim(); continue; }
    const eq = line.indexOf('=');
    if (eq < 0) continue;
    const key = line.slice(0, eq).trim(), value = line.slice(eq + 1).trim();
    if (section === 'bundle' && (key === 'name' || key === 'description')) bundle[key] = value;
    if (section === 'mime') {
      const exts = value.split(',').map(e => e.trim().replace(/^\./, '').toLowerCase()).filter(Boolean);
      bundle.types.push({mime: key.toLowerCase(), exts});
    }
  }
  if (!bundle.name || bundle.types.length === 0) throw new Error(args.info + ': no [bundle] name or no [mime] types');
  return bundle;
}

let text = fs.readFileSync(args.template, 'utf8');
const parts = {
  '/*@MODULE@*/': fs.readFileSync(args.module, 'utf8'),
  '/*@BUNDLE@*/null': JSON.stringify(bundleOf(fs.readFileSync(args.info, 'utf8'))),
  '/*@EMBEDDED@*/null': args.embed
    ? JSON.stringify({wasm: fs.readFileSync(args.embed[0]).toString('base64'), data: fs.readFileSync(args.embed[1]).toString('base64')})
    : 'null',
  '/*@EXTENSION@*/null': args.extension ? fs.readFileSync(args.extension, 'utf8').trim() : 'null',
};
for (const [marker, value] of Object.entries(parts)) {
  const at = text.indexOf(marker);
  if (at < 0 || text.indexOf(marker, at + 1) >= 0) throw new Error(args.template + ': ' + marker + ' must appear once');
  text = text.slice(0, at) + value + text.slice(at + marker.length);
}
fs.writeFileSync(args.out, text);
