// The extension's side of its copy of the page script (the template's EXTENSION, put in by
// assemble.mjs --extension). That copy runs in the page's own world, which cannot reach the
// extension: bridge.js, in the extension's world, answers it through events on the document
// (only strings cross between the worlds) with where the module's files are and the
// preferences file shared by every site, and keeps what the page's dialog saves.
(function () {
  let answer = null, asked = false;
  const waiting = [];
  const ask = () => document.dispatchEvent(new CustomEvent('orvalund-extension-hello'));
  document.addEventListener('orvalund-extension', function (e) {
    if (answer) return;
    try {
      const given = JSON.parse(e.detail);
      answer = {base: String(given.base), preferences: typeof given.preferences === 'string' ? given.preferences : null};
    } catch (err) { return; }
    waiting.splice(0).forEach(resolve => resolve(answer));
  });
  // bridge.js may start listening after the copy asked: it says so, and the copy asks again.
  document.addEventListener('orvalund-extension-ready', function () { if (asked && !answer) ask(); });
  return {
    // {base, preferences} once the extension answers; asked only when a pane needs it.
    settings: function () {
      if (answer) return Promise.resolve(answer);
      if (!asked) { asked = true; ask(); }
      return new Promise(resolve => waiting.push(resolve));
    },
    savePreferences: text => document.dispatchEvent(new CustomEvent('orvalund-extension-save', {detail: text})),
  };
})()
