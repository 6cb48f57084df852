// Sites as the options page takes them and the background turns them into match patterns.
// A user writes a site as they see it ("example.org", "https://old.example.org/tours/",
// "*.example.org", "127.0.0.1:8080"); a site stands for its host and every host below it.
'use strict';

// The host of what the user wrote, in lower case, or null when it names none.
function siteHost(text) {
  let t = String(text || '').trim().toLowerCase();
  if (!t) return null;
  t = t.replace(/^\*\./, '');
  if (!/^[a-z][a-z0-9+.-]*:\/\//.test(t)) t = 'http://' + t;
  let host;
  try { host = new URL(t).hostname; } catch (e) { return null; }
  // Names and IPv4 addresses only: a match pattern cannot hold anything else.
  if (!/^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$/.test(host)) return null;
  return host;
}

function isAddress(host) { return /^[0-9.]+$/.test(host); }

// Match patterns for the pages of a host (any port, any scheme the patterns allow).
function sitePatterns(host) {
  return isAddress(host) ? ['*://' + host + '/*'] : ['*://' + host + '/*', '*://*.' + host + '/*'];
}

// The options as stored, with the defaults filled in and the lists cleaned.
const kDefaultOptions = {enabled: true, offSites: [], onlySites: []};
function cleanOptions(stored) {
  const o = Object.assign({}, kDefaultOptions, stored || {});
  const list = l => Array.from(new Set((Array.isArray(l) ? l : []).map(siteHost).filter(Boolean)));
  return {enabled: o.enabled !== false, offSites: list(o.offSites), onlySites: list(o.onlySites)};
}
