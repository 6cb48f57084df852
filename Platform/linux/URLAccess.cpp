// Synchronous downloads over libcurl into memory handles.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <curl/curl.h>
#include <mutex>

#include "Internal.h"
#include "PlatformHost.h"
#include "URLAccess.h"

namespace {

const long kConnectTimeoutSeconds = 15;
const long kLowSpeedBytesPerSecond = 1;   // slower than this ...
const long kLowSpeedSeconds = 30;         // ... for this long aborts the transfer
const long kMaxRedirects = 10;
const int kPollMilliseconds = 1000;       // libcurl's own timers wake the wait sooner

// Written by the host before it starts the plug-in, read on the browser's thread.
double gTimeLimitSeconds = PLATFORM_DOWNLOAD_TIME_LIMIT_SECONDS;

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
    if (len > (size_t)kURLDownloadLimitBytes - d->size) {
        d->tooLarge = true;
        return 0;   // aborts the transfer
    }
    if (d->size + len > d->capacity) {
        size_t cap = d->capacity ? d->capacity : 65536;
        while (cap < d->size + len) cap *= 2;
        if (cap > (size_t)kURLDownloadLimitBytes) cap = (size_t)kURLDownloadLimitBytes;
        char* grown = (char*)realloc(d->data, cap);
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
    case CURLE_OUT_OF_MEMORY: return memFullErr;
    case CURLE_FILE_COULDNT_READ_FILE: return fnfErr;
    case CURLE_OPERATION_TIMEDOUT: return kURLTimeLimitError;
    default: return kURLNetworkError;
    }
}

// Runs the transfer to its end, waiting on its sockets and on the quit descriptor, so that a
// request to end the program is seen at once however slowly the server sends.
CURLcode Perform(CURL* curl, bool* interrupted) {
    *interrupted = false;
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        if (PlatformQuitRequested()) {
            *interrupted = true;
            break;
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            result = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_RECV_ERROR;
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        curl_waitfd quit = {PlatformQuitFd(), CURL_WAIT_POLLIN, 0};
        curl_multi_poll(multi, quit.fd >= 0 ? &quit : nullptr, quit.fd >= 0 ? 1 : 0, kPollMilliseconds, nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
}

}  // namespace

extern "C" void PlatformSetDownloadTimeLimit(double seconds) {
    gTimeLimitSeconds = (seconds > 0.0 && seconds < 1e9) ? seconds : PLATFORM_DOWNLOAD_TIME_LIMIT_SECONDS;
}

extern "C" OSStatus URLSimpleDownload(const char* url, FSSpec* destination, Handle destinationHandle,
                                      URLOpenFlags openFlags, URLSystemEventUPP eventProc, void* userContext) {
    (void)openFlags;    // no progress display, no dialogs: there is nothing to switch off
    (void)eventProc;
    (void)userContext;
    if (!url || !url[0]) return kURLInvalidURLError;
    if (destination || !PlatformIsHandle(destinationHandle)) return paramErr;   // only downloads into memory are offered

    static std::once_flag once;
    static CURLcode initResult = CURLE_FAILED_INIT;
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
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    // A server that keeps sending just fast enough must not hold the viewer either.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, (long)ceil(gTimeLimitSeconds * 1000.0));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)kURLDownloadLimitBytes);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "OrvalundVR/1.0");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    bool interrupted = false;
    CURLcode code = Perform(curl, &interrupted);
    OSStatus status = StatusOf(code);
    if (d.tooLarge) status = kURLTooLargeError;
    if (d.outOfMemory) status = memFullErr;
    if (interrupted) status = userCanceledErr;
    if (status == noErr) {
        long httpCode = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpCode);
        char* scheme = nullptr;
        curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
        bool http = scheme && (strcasecmp(scheme, "http") == 0 || strcasecmp(scheme, "https") == 0);
        // A redirect that was not followed is not the resource.
        if (http && (httpCode < 200 || httpCode > 299)) status = kURLHTTPError;
    }
    curl_easy_cleanup(curl);

    if (status != noErr) {
        free(d.data);
        return status;   // the handle keeps what it held
    }
    if (!d.data) d.data = (char*)malloc(1);   // an empty resource
    if (!d.data) return memFullErr;
    PlatformHandleAdopt(destinationHandle, d.data, (Size)d.size);
    return noErr;
}
