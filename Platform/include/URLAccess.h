// Memory handles and synchronous URL download (libcurl: http, https and file URLs only).
#pragma once
#include "MacTypes.h"
#include "Files.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 URLOpenFlags;
typedef void* URLSystemEventUPP;
enum { kURLDownloadLimitBytes = 64 * 1024 * 1024 };   // most bytes held in memory
enum {
    kURLInvalidURLError = -30770,
    kURLUnsupportedSchemeError = -30774,
    kURLServerBusyError = -30775,
    kURLAuthenticationError = -30776,
    kURLPropertyNotYetKnownError = -30777,
    kURLTooLargeError = -30779,   // the resource exceeds kURLDownloadLimitBytes
    kURLAccessNotAvailableError = -30781,
    kURLHTTPError = -30782,       // the server answered with an error status
    kURLNetworkError = -30788,
    kURLTimeLimitError = -30790,  // ours: the whole transfer took longer than its time limit
    userCanceledErr = -128        // the program was asked to end (SIGINT, SIGTERM) meanwhile
};

Handle NewHandle(Size byteCount);
Size GetHandleSize(Handle h);
void SetHandleSize(Handle h, Size newSize);
void DisposeHandle(Handle h);
OSErr MemError(void);

// Downloads the whole resource into destinationHandle (resized to fit); destination must be
// null. Returns 0, or a non-zero status for any failure. Gives up after the time limit
// (PlatformSetDownloadTimeLimit) and as soon as the program is asked to end.
OSStatus URLSimpleDownload(const char* url, FSSpec* destination, Handle destinationHandle, URLOpenFlags openFlags,
                           URLSystemEventUPP eventProc, void* userContext);

#ifdef __cplusplus
}
#endif
