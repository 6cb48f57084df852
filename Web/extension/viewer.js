// The viewer page: a movie or panorama opened as a page of its own comes here with its address
// after the '#', and shows in a pane of the whole window. A file on disk the browser does not
// let the extension read, or no address at all, gets a file chooser (and takes a dropped file).
'use strict';
(function () {
  const stage = document.getElementById('stage');
  const chooser = document.getElementById('chooser');
  const reason = document.getElementById('reason');
  const kTypes = {mov: 'video/quicktime', jpg: 'image/jpeg', jpeg: 'image/jpeg'};

  const typeOfName = name => kTypes[(String(name).split(/[?#]/)[0].split('.').pop() || '').toLowerCase()] || null;

  function show(src, name, type) {
    chooser.hidden = true;
    document.title = name + ' - Orvalund VR';
    stage.textContent = '';
    const embed = document.createElement('embed');
    embed.setAttribute('src', src);
    embed.setAttribute('type', type || typeOfName(name) || 'video/quicktime');
    embed.setAttribute('width', '100%');
    embed.setAttribute('height', '100%');
    embed.setAttribute('controller', 'true');
    stage.appendChild(embed);
  }

  function choose(why, bad) {
    reason.textContent = why;
    reason.className = bad ? 'bad' : '';
    chooser.hidden = false;
  }

  function openFile(file) {
    const type = typeOfName(file.name) || (Object.values(kTypes).includes(file.type) ? file.type : null);
    if (!type) { choose(file.name + ' is neither a cubic movie (.mov) nor a JPEG. Choose another file.', true); return; }
    // The plug-in tells a picture from a movie by its address: a picture's says so after the '#'.
    show(URL.createObjectURL(file) + (type === 'image/jpeg' ? '#panorama.jpg' : ''), file.name, type);
  }

  // A reload must not bring back the last choice: choosing it again would change nothing.
  document.getElementById('file').value = '';
  document.getElementById('file').addEventListener('change', e => { if (e.target.files[0]) openFile(e.target.files[0]); });
  chooser.addEventListener('dragover', e => { e.preventDefault(); chooser.classList.add('dropping'); });
  chooser.addEventListener('dragleave', () => chooser.classList.remove('dropping'));
  chooser.addEventListener('drop', e => {
    e.preventDefault();
    chooser.classList.remove('dropping');
    if (e.dataTransfer.files[0]) openFile(e.dataTransfer.files[0]);
  });

  // Another address after the '#' is another file: the page starts again for it.
  window.addEventListener('hashchange', () => location.reload());

  // Pages may open the viewer (it is how a movie opened as a page gets here), but not hold it
  // in a frame of theirs: it reads with the extension's access, for the user alone.
  if (window.top !== window) {
    choose('Orvalund VR shows files only in a tab of its own.', true);
    document.getElementById('file').hidden = true;
    return;
  }

  let address = location.hash.slice(1), url = null;
  try { address = decodeURI(address); } catch (e) {}
  try { url = address ? new URL(address) : null; } catch (e) {}
  const name = url ? decodeURIComponent(url.pathname.split('/').pop() || url.host) : '';
  if (!url) {
    choose(address ? 'Not an address: ' + address : 'Choose a cubic movie (.mov) or a panorama JPEG, or drop one here.', !!address);
  } else if (!/^(https?|file):$/.test(url.protocol)) {
    choose('Only web addresses and files can be shown here, not ' + url.protocol + ' ones. Choose a file instead.', true);
  } else if (url.protocol === 'file:') {
    // Files on disk can be read where the user lets the extension (its "file URLs" setting).
    fetch(url.href).then(r => r.blob()).then(function () { show(url.href, name); },
      function () { choose('Orvalund VR cannot read ' + name + ' from disk: the file is not there, or the browser does not let ' +
                           'extensions read files (Chromium does where the extension\'s details allow access to file URLs). ' +
                           'Choose the file here, or drop it.', true); });
  } else {
    show(url.href, name);
  }
})();
