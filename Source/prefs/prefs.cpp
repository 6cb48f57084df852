// The three user options shared by every panorama, and their 103-byte file
// ":Orvalund:Preferences" in the user's Preferences folder.
#include <string.h>

#include "prefs.h"
#include "Files.h"
#include "mac_specific.h"

PrefsType gPrefs;
static_assert(sizeof(PrefsType) == 103, "the preferences file is the record's image");

static const OSType kPrefsCreator = 0x20202020;   // four blanks
static const OSType kPrefsFileType = 0x50726566;  // 'Pref'

// A missing file still gives a spec good for creating it; any other failure (no such
// folder, a file where the folder should be) leaves no spec to use at all.
static OSErr MakePrefsSpec(FSSpec* spec) {
    Str255 path;
    c2pstrcpy(path, ":Orvalund:Preferences");
    memset(spec, 0, sizeof(*spec));
    OSErr err = FSMakeFSSpec(gPrefsFolderVRefNum, gPrefsFolderDirID, path, spec);
    return err == fnfErr ? (OSErr)noErr : err;
}

void InitDefaultPrefs(void) {
    memset(&gPrefs, 0, sizeof(gPrefs));
    gPrefs.textureMode = 3;
    gPrefs.frictionMode = 3;
    gPrefs.smoothLargeTextures = 0;
}

OSErr LoadPrefs(void) {
    FSSpec spec;
    OSErr err = MakePrefsSpec(&spec);
    if (err != noErr) return err;

    SInt16 refNum = 0;
    err = FSpOpenDF(&spec, fsRdPerm, &refNum);
    if (err != noErr) return err;

    // A short file delivers what it has over the defaults and reports the end of file.
    SInt32 count = (SInt32)sizeof(gPrefs);
    err = FSRead(refNum, &count, &gPrefs);
    FSClose(refNum);
    return err;
}

void SavePrefs(void) {
    FSSpec spec;
    if (MakePrefsSpec(&spec) != noErr) return;

    FSpDelete(&spec);
    if (FSpCreate(&spec, kPrefsCreator, kPrefsFileType, smSystemScript) != noErr) return;

    SInt16 refNum = 0;
    if (FSpOpenDF(&spec, fsRdWrPerm, &refNum) != noErr) {
        FSpDelete(&spec);
        return;
    }
    SInt32 count = (SInt32)sizeof(gPrefs);
    FSWrite(refNum, &count, &gPrefs);
    FSClose(refNum);
}
