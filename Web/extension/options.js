// The options page: the switch, the two site lists and the preferences record shared by every
// site (the 103-byte file the dialog saves: textures, friction, smooth scaling, then reserved
// bytes kept as they are).
'use strict';
const api = globalThis.browser || globalThis.chrome;
const kPrefsSize = 103;
const form = document.getElementById('options');
const status = document.getElementById('status');

function decodePrefs(text) {
  const record = new Uint8Array(kPrefsSize);
  record.set([3, 3, 0]);   // the plug-in's defaults
  if (typeof text === 'string') {
    try {
      const bytes = atob(text);
      for (let i = 0; i < Math.min(bytes.length, kPrefsSize); i++) record[i] = bytes.charCodeAt(i);
    } catch (e) {}
  }
  return record;
}
const encodePrefs = record => btoa(String.fromCharCode.apply(null, record));
// A mode the dialog does not offer reads as its "automatic" choice, as in the plug-in.
const mode = v => (v === 1 || v === 2 ? v : 3);

let record = decodePrefs(null);
async function load() {
  const stored = await api.storage.local.get(['enabled', 'offSites', 'onlySites', 'preferences']);
  const o = cleanOptions(stored);
  record = decodePrefs(stored.preferences);
  form.enabled.checked = o.enabled;
  form.offSites.value = o.offSites.join('\n');
  form.onlySites.value = o.onlySites.join('\n');
  form.textures.value = String(mode(record[0]));
  form.friction.value = String(mode(record[1]));
  form.smooth.checked = record[2] !== 0;
}

function say(text, bad) {
  status.textContent = text;
  status.className = bad ? 'bad' : '';
}

form.addEventListener('submit', async function (e) {
  e.preventDefault();
  const lines = t => t.split('\n').map(s => s.trim()).filter(Boolean);
  const entries = lines(form.offSites.value).concat(lines(form.onlySites.value));
  const bad = entries.filter(s => !siteHost(s));
  if (bad.length) {
    say('Not a site: ' + bad.join(', ') + '. Write a name such as example.org or an address such as 127.0.0.1.', true);
    return;
  }
  const stored = await api.storage.local.get('preferences');
  record = decodePrefs(stored.preferences);
  record[0] = Number(form.textures.value);
  record[1] = Number(form.friction.value);
  record[2] = form.smooth.checked ? 1 : 0;
  const o = cleanOptions({enabled: form.enabled.checked, offSites: lines(form.offSites.value), onlySites: lines(form.onlySites.value)});
  await api.storage.local.set({enabled: o.enabled, offSites: o.offSites, onlySites: o.onlySites, preferences: encodePrefs(record)});
  await load();
  say('Saved.');
});

// What a pane's dialog saves elsewhere shows here too.
api.storage.onChanged.addListener(function (changes, area) {
  if (area === 'local' && changes.preferences) load();
});
load();
