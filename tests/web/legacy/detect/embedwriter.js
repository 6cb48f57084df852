// Writes a panorama's embed tag where the script is called, if the browser has a plug-in for
// the movie's type; otherwise sends the visitor to the page that says what to install.
function PanoPluginPresent(mimeType) {
  if (!navigator.plugins) return false;
  for (var i = 0; i < navigator.plugins.length; i++) {
    var plugin = navigator.plugins[i];
    for (var j = 0; j < plugin.length; j++) {
      if (plugin[j].type == mimeType) return true;
    }
  }
  return false;
}

function WritePano(src, width, height, extra) {
  if (!PanoPluginPresent("video/quicktime")) {
    window.location.href = "noplugin.html";
    return;
  }
  var tag = '<embed src="' + src + '" width="' + width + '" height="' + height + '"';
  for (var name in extra) tag += ' ' + name + '="' + extra[name] + '"';
  document.write(tag + ' type="video/quicktime">');
}
