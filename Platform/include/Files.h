// File services: FSSpec names, references and exact-count reads over POSIX files.
#pragma once
#include "MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// An FSSpec names a file that may or may not exist: a volume, the ID of its
// parent directory, and its name (at most 63 characters).
typedef struct FSSpec {
    SInt16 vRefNum;
    SInt32 parID;
    Str63 name;
} FSSpec;

// A reference to an existing file or folder.
typedef struct FSRef {
    UInt8 hidden[80];
} FSRef;

typedef UInt32 FSCatalogInfoBitmap;
enum { kFSCatInfoNone = 0 };

enum {
    fsCurPerm = 0,
    fsRdPerm = 1,
    fsWrPerm = 2,
    fsRdWrPerm = 3
};

enum {
    fsAtMark = 0,
    fsFromStart = 1,
    fsFromLEOF = 2,
    fsFromMark = 3
};

// Status codes.
enum {
    dirFulErr = -33,
    dskFulErr = -34,
    nsvErr = -35,
    ioErr = -36,
    bdNamErr = -37,
    fnOpnErr = -38,
    eofErr = -39,
    posErr = -40,
    tmfoErr = -42,
    fnfErr = -43,
    wPrErr = -44,
    fLckdErr = -45,
    dupFNErr = -48,
    opWrErr = -49,
    paramErr = -50,
    rfNumErr = -51,
    permErr = -54,
    dirNFErr = -120,
    notAFileErr = -1302,
    afpAccessDenied = -5000
};

enum {
    kOnSystemDisk = -32768,
    kPreferencesFolderType = 0x70726566, // 'pref'
    kDontCreateFolder = 0,
    kCreateFolder = 1
};

enum { smSystemScript = -1 };

OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec* spec);
OSErr FSpOpenDF(const FSSpec* spec, SInt8 permission, SInt16* refNum);
OSErr FSRead(SInt16 refNum, SInt32* count, void* buffPtr);
OSErr FSWrite(SInt16 refNum, SInt32* count, const void* buffPtr);
OSErr GetFPos(SInt16 refNum, SInt32* filePos);
OSErr SetFPos(SInt16 refNum, SInt16 posMode, SInt32 posOff);
OSErr GetEOF(SInt16 refNum, SInt32* logEOF);
// The 64-bit forms, for files past 2 GB: the mark, moving it (the modes of SetFPos), the size.
OSErr FSGetForkPosition(SInt16 forkRefNum, SInt64* position);
OSErr FSSetForkPosition(SInt16 forkRefNum, UInt16 positionMode, SInt64 positionOffset);
OSErr FSGetForkSize(SInt16 forkRefNum, SInt64* forkSize);
OSErr FSClose(SInt16 refNum);
OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode scriptTag);
OSErr FSpDelete(const FSSpec* spec);
OSErr DirCreate(SInt16 vRefNum, SInt32 parentDirID, ConstStr255Param directoryName, SInt32* createdDirID);
OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16* foundVRefNum, SInt32* foundDirID);
// Writes what the file's buffers hold to its disk before returning.
OSErr FSFlushFork(SInt16 forkRefNum);
// Puts the file `replacement` in the place of `target` (same folder) in one step: afterwards the
// target's name is either the old file, whole, or the replacement. A target that exists and is
// not a file (a folder, a pipe, a device) is left alone and gives notAFileErr.
OSErr FSpReplaceFile(const FSSpec* replacement, const FSSpec* target);
OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory);
OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, void* catalogInfo,
                       void* outName, FSSpec* fsSpec, FSRef* parentRef);

// Platform extras (not classic calls): the POSIX path a spec or reference stands for.
// Return 0 and fill path (NUL-terminated) or a non-zero status.
OSErr FSSpecGetPOSIXPath(const FSSpec* spec, char* path, size_t pathSize);
OSErr FSRefGetPOSIXPath(const FSRef* ref, char* path, size_t pathSize);

#ifdef __cplusplus
}
#endif
