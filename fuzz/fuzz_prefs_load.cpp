// A preferences file of any bytes: loading never reads past the record, and what was loaded
// saves and loads back the same.
#include <stdlib.h>
#include <string.h>

#include "FuzzSupport.h"
#include "Files.h"
#include "mac_specific.h"
#include "prefs.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    orvalund_fuzz::Initialize(*argc, *argv);
    orvalund_fuzz::QuietStdout();
    // The input is written under WorkDir() too, so the preferences folder must be there before
    // FindFolder is asked for it.
    setenv("XDG_CONFIG_HOME", orvalund_fuzz::WorkDir().c_str(), 1);
    if (FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &gPrefsFolderVRefNum,
                   &gPrefsFolderDirID) != noErr)
        abort();
    Str255 name;
    c2pstrcpy(name, "Orvalund");
    SInt32 dirID = 0;
    // WriteInput puts its file inside this folder, at Orvalund/Preferences, so it has to exist
    // before the first input.
    DirCreate(gPrefsFolderVRefNum, gPrefsFolderDirID, name, &dirID);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvalund_fuzz::InputWatch watch(data, size);
    orvalund_fuzz::WriteInput("Orvalund/Preferences", data, size);
    InitDefaultPrefs();
    LoadPrefs();
    PrefsType loaded = gPrefs;
    // Only bytes that the input really has are compared: 10 bytes of input check the first 10 of
    // the record, and a longer input is checked up to the record's size.
    size_t kept = size < sizeof(loaded) ? size : sizeof(loaded);
    if (memcmp(&loaded, data, kept) != 0) __builtin_trap();
    SavePrefs();
    // Going back to the defaults keeps a second load that changes nothing from passing on the
    // values of the first.
    InitDefaultPrefs();
    if (LoadPrefs() != noErr || memcmp(&gPrefs, &loaded, sizeof(loaded)) != 0) __builtin_trap();
    return 0;
}
