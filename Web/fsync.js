// fsync returns at once on the web: the files live in memory, and the page script writes the
// preferences folder back to IndexedDB after every call that may have saved (keepPreferences in
// orvalund.js). The library's own fsync would wait for that write-back inside the call, and the
// preferences are saved from the dialog's handler, reached through a pointer, where no wait may be.
mergeInto(LibraryManager.library, {
  fd_sync__sig: 'ii',
  fd_sync: function(fd) {
    return 0;
  },
});
