// Bundle services: a loaded plug-in bundle found by its identifier, its Resources folder,
// values of its Info.ini, and the interface-definition files inside it.
#pragma once
#include "MacTypes.h"
#include "Files.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueCFBundle* CFBundleRef;
typedef struct OpaqueCFURL* CFURLRef;
typedef struct OpaqueIBNibRef* IBNibRef;

// Finds a loaded bundle (a folder holding Info.ini beside a loaded shared object, or one
// registered with PlatformRegisterBundle) whose Info.ini says identifier=<bundleID>.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);
// The bundle's Resources folder as a URL (null when the bundle has none); release with CFRelease.
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef);
void CFRelease(const void* object);
// The value of the first key of that name in any section of the bundle's Info.ini, or null.
CFStringRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
// The bundle's folder as a POSIX path (platform extra).
const char* CFBundleGetPOSIXPath(CFBundleRef bundle);

// Interface-definition (nib) files: Resources/<name>.ui of the bundle.
OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName, IBNibRef* outNibRef);
void DisposeNibReference(IBNibRef nibRef);

#ifdef __cplusplus
}
#endif
