// Synchronous downloads over libcurl into memory handles.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <curl/curl.h>
#include <mutex>

#include "Internal.h"
#include "URLAccess.h"

namespace {

// Fetches an http, https or file URL into a memory handle, blocking the caller until the transfer
// ends. libcurl passes each piece of the body to Receive, which grows a malloc'd buffer held in a
// Download on the stack; StatusOf then turns libcurl's result into the error codes callers know.
// The handle is touched last and only on success, when it takes over the buffer; on failure the
// buffer is freed.
const OSErr kMemFullErr = -108;
const long kConnectTimeoutSeconds = 15;
const long kLowSpeedBytesPerSecond = 1;   // slower than this ...
const long kLowSpeedSeconds = 30;         // ... for this long aborts the transfer
const long kMaxRedirects = 10;

// State of one transfer; size never exceeds capacity or kURLDownloadLimitBytes. The flags record
// why Receive stopped, since libcurl reports both cases as the same write error.
struct Download {
    char* data;
    size_t size;
    size_t capacity;
    bool tooLarge;
    bool outOfMemory;
};

size_t Receive(char* bytes, size_t one, size_t n, void* user) {
    Download* d = (Download*)user;
    size_t len = one * n;
    // Subtracting from the limit cannot wrap, because size never passes it.
    if (len > (size_t)kURLDownloadLimitBytes - d->size) {
        d->tooLarge = true;
        return 0;   // aborts the transfer
    }
    if (d->size + len > d->capacity) {
        // Doubling keeps reallocations few: with 65536 bytes full, a piece of 16384 needs 81920,
        // so cap becomes 131072. Cutting cap back to the limit still leaves room, as the total was
        // checked above.
        size_t cap = d->capacity ? d->capacity : 65536;
        while (cap < d->size + len) cap *= 2;
        if (cap > (size_t)kURLDownloadLimitBytes) cap = (size_t)kURLDownloadLimitBytes;
        char* grown = (char*)realloc(d->data, cap);
        // A failed realloc leaves the old block in d->data, which the caller still frees.
        if (!grown) {
            d->outOfMemory = true;
            return 0;
        }
        d->data = grown;
        d->capacity = cap;
    }
    memcpy(d->data + d->size, bytes, len);
    d->size += len;
    return len;
}

OSStatus StatusOf(CURLcode code) {
    switch (code) {
    case CURLE_OK: return noErr;
    case CURLE_URL_MALFORMAT: return kURLInvalidURLError;
    case CURLE_UNSUPPORTED_PROTOCOL: return kURLUnsupportedSchemeError;
    case CURLE_HTTP_RETURNED_ERROR: return kURLHTTPError;
    case CURLE_FILESIZE_EXCEEDED: return kURLTooLargeError;
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED: return kURLAuthenticationError;
    case CURLE_OUT_OF_MEMORY: return kMemFullErr;
    case CURLE_FILE_COULDNT_READ_FILE: return fnfErr;
    // Timeouts, unresolved hosts and running past kMaxRedirects land here, as does a stop by
    // Receive until its flags are looked at.
    default: return kURLNetworkError;
    }
}

}  // namespace

extern "C" OSStatus URLSimpleDownload(const char* url, FSSpec* destination, Handle destinationHandle,
                                      URLOpenFlags openFlags, URLSystemEventUPP eventProc, void* userContext) {
    (void)openFlags;    // no progress display, no dialogs: there is nothing to switch off
    (void)eventProc;
    (void)userContext;
    if (!url || !url[0]) return kURLInvalidURLError;
    if (destination || !PlatformIsHandle(destinationHandle)) return paramErr;   // only downloads into memory are offered

    static std::once_flag once;
    static CURLcode initResult = CURLE_FAILED_INIT;
    // libcurl's global setup runs once even with several threads calling; a failure is remembered,
    // so later calls fail too.
    std::call_once(once, [] { initResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (initResult != CURLE_OK) return kURLAccessNotAvailableError;
    CURL* curl = curl_easy_init();
    if (!curl) return kURLAccessNotAvailableError;

    Download d = {nullptr, 0, 0, false, false};
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // A web server may send us on to another web page, never to a local file.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Codes of 400 and above fail the transfer, so an error page's text never reaches the handle.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    // There is no limit on total time: a slow download may go on as long as it keeps above the
    // low-speed floor.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    // Refuses early when the size is announced; Receive enforces the same limit when it is not.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)kURLDownloadLimitBytes);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "OrvalundVR/1.0");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    CURLcode code = curl_easy_perform(curl);
    OSStatus status = StatusOf(code);
    // These replace the general network error that StatusOf gives for an aborted write.
    if (d.tooLarge) status = kURLTooLargeError;
    if (d.outOfMemory) status = kMemFullErr;
    if (status == noErr) {
        long httpCode = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpCode);
        char* scheme = nullptr;
        curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
        // A file URL has no response code (httpCode stays 0), so only web schemes are held to
        // 200-299.
        bool http = scheme && (strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0);
        // A redirect that was not followed is not the resource.
        if (http && (httpCode < 200 || httpCode > 299)) status = kURLHTTPError;
    }
    curl_easy_cleanup(curl);

    if (status != noErr) {
        free(d.data);
        return status;   // the handle keeps what it held
    }
    // Receive allocates nothing when no bytes arrive, yet the handle needs a real malloc'd block;
    // its size is still given as 0.
    if (!d.data) d.data = (char*)malloc(1);   // an empty resource
    if (!d.data) return kMemFullErr;
    // The handle owns the buffer from here on, so it must not be freed in this function.
    PlatformHandleAdopt(destinationHandle, d.data, (Size)d.size);
    return noErr;
}
