// The three user options shared by every panorama, and their 103-byte file
// ":Orvalund:Preferences" in the user's Preferences folder.
#include <stdio.h>
#include <string.h>

#include "prefs.h"
#include "Files.h"
#include "mac_specific.h"

PrefsType gPrefs;
static_assert(sizeof(PrefsType) == 103, "the preferences file is the record's image");

static const OSType kPrefsCreator = 0x20202020;   // four blanks
static const OSType kPrefsFileType = 0x50726566;  // 'Pref'

// A missing file still gives a spec good for creating it; any other failure (no such
// folder, a file where the folder should be) leaves no spec to use at all. `exists` tells
// whether something of that name is there.
static OSErr MakeSpec(const char* relativePath, FSSpec* spec, Boolean* exists) {
    Str255 path;
    c2pstrcpy(path, relativePath);
    memset(spec, 0, sizeof(*spec));
    OSErr err = FSMakeFSSpec(gPrefsFolderVRefNum, gPrefsFolderDirID, path, spec);
    if (exists) *exists = err == noErr;
    return err == fnfErr ? (OSErr)noErr : err;
}

// Something is at the file's place but it has no data to open: a folder, a pipe, a device.
// Reading it could wait for ever and replacing it could destroy what someone keeps there.
static Boolean IsNotAFile(const FSSpec* spec, Boolean exists) {
    if (!exists) return false;
    SInt16 refNum = 0;
    OSErr err = FSpOpenDF(spec, fsRdPerm, &refNum);
    if (err == noErr) FSClose(refNum);
    return err == fnfErr;
}

void InitDefaultPrefs(void) {
    memset(&gPrefs, 0, sizeof(gPrefs));
    gPrefs.textureMode = 3;
    gPrefs.frictionMode = 3;
    gPrefs.smoothLargeTextures = 0;
}

OSErr LoadPrefs(void) {
    FSSpec spec;
    Boolean exists = false;
    OSErr err = MakeSpec(":Orvalund:Preferences", &spec, &exists);
    if (err != noErr) return err;

    SInt16 refNum = 0;
    err = FSpOpenDF(&spec, fsRdPerm, &refNum);
    if (err != noErr) {
        if (err == fnfErr && exists) puts("LoadPrefs: the preferences file is not a file; the defaults stay");
        return err;
    }

    // A short file delivers what it has over the defaults and reports the end of file.
    SInt32 count = (SInt32)sizeof(gPrefs);
    err = FSRead(refNum, &count, &gPrefs);
    FSClose(refNum);
    return err;
}

// The new record goes to a file of its own beside the old one, onto the disk, and only then
// takes the old one's place: at any moment the file is either the old record or the new one,
// whole. A save that fails leaves the old file as it was.
void SavePrefs(void) {
    FSSpec spec, temp;
    Boolean exists = false;
    OSErr err = MakeSpec(":Orvalund:Preferences", &spec, &exists);
    if (err == noErr) err = MakeSpec(":Orvalund:Preferences.saving", &temp, NULL);
    if (err != noErr) {
        printf("SavePrefs: the preferences folder cannot be used, %d\n", err);
        return;
    }
    if (IsNotAFile(&spec, exists)) {
        puts("SavePrefs: the preferences file is not a file; the preferences are not saved");
        return;
    }

    FSpDelete(&temp);   // left by a save that was cut short
    err = FSpCreate(&temp, kPrefsCreator, kPrefsFileType, smSystemScript);
    if (err != noErr) {
        printf("SavePrefs: could not save the preferences, %d; the file is as it was\n", err);
        return;
    }
    SInt16 refNum = 0;
    err = FSpOpenDF(&temp, fsRdWrPerm, &refNum);
    if (err == noErr) {
        SInt32 count = (SInt32)sizeof(gPrefs);
        err = FSWrite(refNum, &count, &gPrefs);
        if (err == noErr && count != (SInt32)sizeof(gPrefs)) err = ioErr;
        if (err == noErr) err = FSFlushFork(refNum);
        OSErr closeErr = FSClose(refNum);
        if (err == noErr) err = closeErr;
    }
    if (err == noErr) err = FSpReplaceFile(&temp, &spec);
    if (err != noErr) {
        FSpDelete(&temp);
        printf("SavePrefs: could not save the preferences, %d; the file is as it was\n", err);
    }
}
