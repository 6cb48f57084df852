    return Module;
  }

  const state = {base: null, preferences: null, wanted: false, started: null};
  Object.defineProperty(window, 'OrvalundVRExtension', {value: Object.freeze({
    // For tests and curious pages: whether this copy runs, and its panes.
    running: () => state.started !== null,
    panes: () => (state.started && state.started.orvalundPanes ? state.started.orvalundPanes() : []),
    quietFrames: () => (state.started && state.started.orvalundQuietFrames ? state.started.orvalundQuietFrames() : 0),
    prefsWrites: () => (state.started ? state.started.orvalundPrefsWrites || 0 : 0),
  })});

  // The page's own copy (a script tag of the site's) has run: it wins.
  const pageHasCopy = () => typeof window.Module === 'object' && window.Module !== null &&
                            typeof window.Module.orvalundPanes === 'function';

  function start() {
    if (state.started || !state.wanted || state.base === null) return;
    if (pageHasCopy()) { state.wanted = false; return; }
    const base = state.base;
    state.started = orvalundModule({
      locateFile: path => base + path,   // the data package is looked up before the page script runs
      orvalundExtension: {
        base: state.base,
        preferences: state.preferences,
        save: bytes => document.dispatchEvent(new CustomEvent('orvalund-extension-save', {detail: bytes})),
      },
    });
  }

  // The extension's side (bridge.js) answers with where the files are and the shared
  // preferences; it may start listening after this script asked, so it says when it does.
  document.addEventListener('orvalund-extension', function (e) {
    if (state.base !== null) return;
    try {
      const answer = JSON.parse(e.detail);
      state.base = String(answer.base);
      state.preferences = typeof answer.preferences === 'string' ? answer.preferences : null;
    } catch (err) { return; }
    start();
  });
  const ask = () => document.dispatchEvent(new CustomEvent('orvalund-extension-hello'));
  document.addEventListener('orvalund-extension-ready', function () { if (state.wanted) ask(); });

  // Wanted once the parsed document (or anything added later) has an element a plug-in could
  // take; the page script decides which of them are panoramas.
  function want() {
    if (state.wanted || state.started || pageHasCopy()) return;
    if (!document.querySelector('embed, object')) return;
    state.wanted = true;
    ask();
  }
  function parsed() {
    want();
    if (state.started || pageHasCopy()) return;
    new MutationObserver(function (records, observer) {
      want();
      if (state.wanted || pageHasCopy()) observer.disconnect();
    }).observe(document.documentElement, {childList: true, subtree: true});
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', parsed);
  else parsed();
})();
