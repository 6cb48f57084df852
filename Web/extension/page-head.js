// The extension's copy of the page script and module, run in every page's own world at
// document_start. It is the orvalund.js a site serves, wrapped: the module keeps its Module to
// itself (a page's own copy has the global one), and it starts only when the page has an
// <embed> or <object> and no copy of its own by the time the document is parsed.
(function () {
  if (window.OrvalundVRExtension) return;
  function orvalundModule(Module) {
