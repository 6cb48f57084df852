// The extension's side of each page, in the content scripts' own world. The page script and
// module run in the page's world (orvalund-page.js), which cannot reach the extension: this
// script tells it where the module's files are, hands it the preferences file shared by every
// site and keeps what the page's preferences dialog saves. Messages are events on the document
// with strings for details (both worlds see the document; objects do not cross).
// It also sends a panorama opened as a page of its own to the viewer page.
'use strict';
(function () {
  const api = globalThis.browser || globalThis.chrome;
  const kPrefsSize = 103;   // the preferences record's file
  const viewer = api.runtime.getURL('viewer.html');

  function send(type, detail) { document.dispatchEvent(new CustomEvent(type, {detail: detail})); }

  // The page-world copy asks once it has a panorama to show (and again if it asked before this
  // script listened): the answer is read from storage only then.
  document.addEventListener('orvalund-extension-hello', function () {
    api.storage.local.get('preferences').then(function (stored) {
      const prefs = typeof stored.preferences === 'string' ? stored.preferences : null;
      send('orvalund-extension', JSON.stringify({base: api.runtime.getURL(''), preferences: prefs}));
    });
  });
  // What the dialog saved: the record's file, nothing else. A page can send this event too; it
  // can only ever set the three choices the dialog offers.
  document.addEventListener('orvalund-extension-save', function (e) {
    let bytes;
    try { bytes = atob(String(e.detail)); } catch (err) { return; }
    if (bytes.length !== kPrefsSize) return;
    api.storage.local.set({preferences: btoa(bytes)});
  });
  send('orvalund-extension-ready', '');

  // A movie or panorama JPEG opened as a page of its own: the browser shows it as a video it
  // cannot play or as a plain picture. A JPEG counts as a panorama when it is equirectangular:
  // twice as wide as high, and large.
  if (window.top !== window) return;
  const here = location.href;
  const toViewer = () => location.replace(viewer + '#' + here);
  if (document.contentType === 'video/quicktime') toViewer();
  else if (document.contentType === 'image/jpeg') {
    window.addEventListener('load', function () {
      const img = document.images[0];
      if (img && img.naturalWidth >= 1024 && img.naturalWidth === 2 * img.naturalHeight) toViewer();
    });
  }
})();
