// Start-up and shut-down of the platform side: the bundle, its interface-definition file,
// the Preferences folder with the preferences, and the Resources folder.
#include <stdio.h>

#include "mac_specific.h"
#include "prefs.h"

CFBundleRef gBundle = NULL;
IBNibRef gNibs = NULL;
SInt16 gPrefsFolderVRefNum = 0;
SInt32 gPrefsFolderDirID = 0;
FSRef gMyResourcesFolderFSRef;
FSSpec gMyResourcesFolderFSSpec;

OSErr DoPlatformSpecificInit_Mac(void) {
    gBundle = CFBundleGetBundleWithIdentifier(CFSTR("com.lormin.vr"));

    // Started again without a shut-down in between: the reference of the last start goes first.
    if (gNibs != NULL) {
        DisposeNibReference(gNibs);
        gNibs = NULL;
    }

    OSStatus status = CreateNibReferenceWithCFBundle(gBundle, CFSTR("OurResources"), &gNibs);
    if (status != noErr) {
        gNibs = NULL;
        printf("NP_Initialize: CreateNibReferenceWithCFBundle failed, %d\n", (int)(SInt16)status);
        return 1;
    }

    if (FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &gPrefsFolderVRefNum,
                   &gPrefsFolderDirID) != noErr)
        puts("Warning: Cannot locate the Preferences folder.");

    // Usually the folder exists already; the status only appears in later messages.
    Str255 folderName;
    c2pstrcpy(folderName, "Orvalund");
    SInt32 createdDirID = 0;
    OSErr iErr = DirCreate(gPrefsFolderVRefNum, gPrefsFolderDirID, folderName, &createdDirID);

    InitDefaultPrefs();
    LoadPrefs();

    CFURLRef url = CFBundleCopyResourcesDirectoryURL(gBundle);
    if (url == NULL) {
        printf("NP_Initialize: CFBundleCopyResourcesDirectoryURL failed, %d\n", (int)iErr);
        return 1;
    }

    if (!CFURLGetFSRef(url, &gMyResourcesFolderFSRef))
        printf("NP_Initialize: CFURLGetFSRef failed, %d\n", (int)iErr);

    OSErr err = FSGetCatalogInfo(&gMyResourcesFolderFSRef, kFSCatInfoNone, NULL, NULL, &gMyResourcesFolderFSSpec,
                                 NULL);
    if (err != noErr) printf("DoPlatformSpecificInit_Mac: FSGetCatalogInfo failed! %d\n", (int)err);

    // Resolving a file inside Resources from the folder above it leaves the spec's parent
    // directory on the Resources folder itself.
    Str255 logoPath;
    c2pstrcpy(logoPath, ":Resources:logo.tif");
    err = FSMakeFSSpec(gMyResourcesFolderFSSpec.vRefNum, gMyResourcesFolderFSSpec.parID, logoPath,
                       &gMyResourcesFolderFSSpec);
    if (err != noErr) printf("DoPlatformSpecificInit_Mac: FSMakeFSSpec failed! %d\n", (int)err);

    gMyResourcesFolderFSSpec.name[0] = 0;

    CFRelease(url);
    return 0;
}

void DoPlatformSpecificShutdown_Mac(void) {
    if (gNibs != NULL) {
        DisposeNibReference(gNibs);
        gNibs = NULL;
    }
}
