// Synchronous downloads on the web: fetch, awaited through Asyncify, into memory handles.
// The page's origin rules apply; http and https URLs (and relative ones) only, within the same
// size and time limits as on the desktop.
#include <emscripten.h>
#include <stdlib.h>
#include "Internal.h"
#include "PlatformHost.h"
#include "URLAccess.h"

namespace {
double gTimeLimitSeconds = PLATFORM_DOWNLOAD_TIME_LIMIT_SECONDS;
}

extern "C" void PlatformSetDownloadTimeLimit(double seconds) {
    gTimeLimitSeconds = (seconds > 0.0 && seconds < 1e9) ? seconds : PLATFORM_DOWNLOAD_TIME_LIMIT_SECONDS;
}

// Fills *out (malloc'd) and *size; returns the status.
EM_ASYNC_JS(int, orvalund_fetch, (const char* urlPtr, int limit, double seconds, char** out, int* size), {
    const text = UTF8ToString(urlPtr);
    let url;
    try { url = new URL(text, document.baseURI); } catch (e) { return -30770; }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') {
        console.error('orvalund: download of ' + url.href + ' refused: only http and https');
        return -30774;
    }
    // The whole transfer, answer and body, within the time limit.
    const abort = new AbortController();
    let late = false;
    const timer = setTimeout(function() { late = true; abort.abort(); }, seconds * 1000);
    try {
    let response;
    // The page script may have fetched it already (a pane's thumbnail, beside its file).
    const early = Module.orvalundEarlyFetch && Module.orvalundEarlyFetch(url.href);
    try { response = await (early || fetch(url.href, {redirect: 'follow', signal: abort.signal})); } catch (e) {
        if (e && e.name === 'TimeoutError') late = true;
        // A cross-origin answer without the server's leave (CORS) ends here too.
        console.error('orvalund: download of ' + url.href + ' failed: ' +
                      (late ? 'took longer than ' + seconds + ' s' : e + ' (network error, or refused by the browser cross-origin rules, CORS)'));
        return late ? -30790 : -30788;
    }
    if (!response.ok) {
        console.error('orvalund: download of ' + url.href + ' failed: HTTP ' + response.status);
        return -30782;
    }
    const declared = Number(response.headers.get('Content-Length') || 0);
    if (declared > limit) { abort.abort(); console.error('orvalund: download of ' + url.href + ' is too large'); return -30779; }
    const reader = response.body.getReader();
    const parts = [];
    let total = 0;
    for (;;) {
        let step;
        try { step = await reader.read(); } catch (e) {
            console.error('orvalund: download of ' + url.href + ' failed: ' + (late ? 'took longer than ' + seconds + ' s' : e));
            return late ? -30790 : -30788;
        }
        if (step.done) break;
        total += step.value.length;
        if (total > limit) { reader.cancel(); console.error('orvalund: download of ' + url.href + ' is too large'); return -30779; }
        parts.push(step.value);
    }
    const ptr = _malloc(total || 1);
    if (!ptr) return -108;
    let at = ptr;
    for (const p of parts) { HEAPU8.set(p, at); at += p.length; }
    HEAP32[out >> 2] = ptr;
    HEAP32[size >> 2] = total;
    return 0;
    } finally { clearTimeout(timer); }
});

extern "C" OSStatus URLSimpleDownload(const char* url, FSSpec* destination, Handle destinationHandle,
                                      URLOpenFlags openFlags, URLSystemEventUPP eventProc, void* userContext) {
    (void)openFlags;
    (void)eventProc;
    (void)userContext;
    if (!url || !url[0]) return kURLInvalidURLError;
    if (destination || !PlatformIsHandle(destinationHandle)) return paramErr;
    char* data = nullptr;
    int size = 0;
    OSStatus status = orvalund_fetch(url, kURLDownloadLimitBytes, gTimeLimitSeconds, &data, &size);
    if (status != noErr) return status;   // the handle keeps what it held
    if (!data) return memFullErr;
    PlatformHandleAdopt(destinationHandle, data, (Size)size);
    return noErr;
}
