// The extension's background: it keeps the registered content scripts and the redirect of
// movies opened as pages in step with the options. Registered scripts (rather than the
// manifest's) let the on/off switch and the site lists act before a page's first byte: a site
// that is off gets no script at all.
'use strict';
if (typeof importScripts === 'function') importScripts('sites.js');   // Chromium's service worker
const api = globalThis.browser || globalThis.chrome;
const kMovieRule = 1;

// Hosts of a list as request domains (which cover the hosts below them too).
const domains = hosts => hosts.length ? hosts : undefined;

async function apply() {
  const o = cleanOptions(await api.storage.local.get(['enabled', 'offSites', 'onlySites']));
  const old = await api.scripting.getRegisteredContentScripts();
  if (old.length) await api.scripting.unregisterContentScripts({ids: old.map(s => s.id)});
  await api.declarativeNetRequest.updateDynamicRules({removeRuleIds: [kMovieRule]});
  if (!o.enabled) return;
  const common = {
    matches: o.onlySites.length ? o.onlySites.flatMap(sitePatterns) : ['<all_urls>'],
    excludeMatches: o.offSites.flatMap(sitePatterns),
    runAt: 'document_start', allFrames: true, persistAcrossSessions: true,
  };
  // The page's own world runs the page script and module, as a page's own script tag would;
  // the isolated one knows the extension (its files, its storage) and hands that over.
  await api.scripting.registerContentScripts([
    Object.assign({id: 'orvalund-bridge', js: ['bridge.js']}, common),
    Object.assign({id: 'orvalund-page', js: ['orvalund-page.js'], world: 'MAIN'}, common),
  ]);
  // A cubic movie opened as a page of its own (a link clicked, an address typed, a file dropped
  // on the browser) would be downloaded or shown as a broken video: it goes to the viewer page,
  // with its address after the '#'.
  await api.declarativeNetRequest.updateDynamicRules({addRules: [{
    id: kMovieRule, priority: 1,
    condition: {regexFilter: '^(https?|file)://[^?#]*\\.mov(\\?[^#]*)?$', isUrlFilterCaseSensitive: false, resourceTypes: ['main_frame'],
                requestDomains: domains(o.onlySites), excludedRequestDomains: domains(o.offSites)},
    action: {type: 'redirect', redirect: {regexSubstitution: api.runtime.getURL('viewer.html') + '#\\0'}},
  }]});
}

// One pass at a time: a change of the options while a pass runs is applied after it.
let applying = Promise.resolve();
function reapply() {
  applying = applying.then(apply).catch(e => console.error('Orvalund VR: the options could not be applied: ' + e));
  return applying;
}
api.runtime.onInstalled.addListener(reapply);
api.runtime.onStartup.addListener(reapply);
api.storage.onChanged.addListener((changes, area) => {
  if (area === 'local' && ('enabled' in changes || 'offSites' in changes || 'onlySites' in changes)) reapply();
});
// The toolbar button opens the viewer page, which offers a file chooser.
api.action.onClicked.addListener(() => api.tabs.create({url: api.runtime.getURL('viewer.html')}));
