// Opening a URL on the web: a new browsing context of the browser, without a handle back to
// this page. Only web addresses are opened: a script URL handed over by a page would run in
// the page's own origin.
#include <emscripten.h>
#include <new>
#include <string>
#include "InternetConfig.h"

struct OpaqueICInstance {
    UInt32 magic;
};

namespace {
const UInt32 kMagic = 0x49434931;   // 'ICI1'
const OSStatus kParamErr = -50;

OpaqueICInstance* Valid(ICInstance inst) { return inst && inst->magic == kMagic ? inst : nullptr; }
}  // namespace

EM_JS(int, orvalund_open_url, (const char* urlPtr), {
    let url;
    try { url = new URL(UTF8ToString(urlPtr), document.baseURI); } catch (e) { return -673; }
    if (url.protocol !== 'http:' && url.protocol !== 'https:' && url.protocol !== 'mailto:') return -675;
    const w = window.open(url.href, '_blank', 'noopener,noreferrer');
    // With noopener no window object comes back even when a window opened.
    return 0;
});

extern "C" OSStatus ICStart(ICInstance* inst, OSType signature) {
    (void)signature;
    if (!inst) return kParamErr;
    *inst = new (std::nothrow) OpaqueICInstance{kMagic};
    return *inst ? noErr : -108;
}

extern "C" OSStatus ICLaunchURL(ICInstance inst, ConstStr255Param hint, const void* data, long len, long* selStart,
                                long* selEnd) {
    (void)hint;
    if (!Valid(inst) || !data || len < 0) return kParamErr;
    long from = selStart ? *selStart : 0, to = selEnd ? *selEnd : len;
    if (from < 0 || to > len || from > to) return kParamErr;
    std::string url((const char*)data + from, (size_t)(to - from));
    size_t b = url.find_first_not_of(" \t\r\n"), e = url.find_last_not_of(" \t\r\n");
    url = b == std::string::npos ? std::string() : url.substr(b, e - b + 1);
    if (url.empty() || url.find('\0') != std::string::npos) return icNoURLErr;
    for (char c : url)
        if ((unsigned char)c < 0x20 || c == 0x7F) return icNoURLErr;
    return orvalund_open_url(url.c_str());
}

extern "C" OSStatus ICStop(ICInstance inst) {
    OpaqueICInstance* d = Valid(inst);
    if (!d) return kParamErr;
    d->magic = 0;
    delete d;
    return noErr;
}
