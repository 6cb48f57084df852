// Opening a URL on the web: a new browsing context of the browser, without a handle back to
// this page. Only web addresses are opened: a script URL handed over by a page would run in
// the page's own origin.
#include <emscripten.h>
#include <new>
#include <string>
#include "Files.h"
#include "Internal.h"
#include "InternetConfig.h"

struct OpaqueICInstance {
    UInt32 magic;
};

namespace {
const UInt32 kMagic = 0x49434931;   // 'ICI1'

OpaqueICInstance* Valid(ICInstance inst) { return inst && inst->magic == kMagic ? inst : nullptr; }
}  // namespace

EM_JS(int, orvalund_open_url, (const char* urlPtr), {
    let url;
    try { url = new URL(UTF8ToString(urlPtr), document.baseURI); } catch (e) { return -673; }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') {
        console.error('orvalund: not opened, only http and https addresses are: ' + url.href);
        return -675;
    }
    // Called while the press that asked for it is still the page's user activation, so no
    // popup blocker stops it; with noopener no window object comes back even when one opened.
    window.open(url.href, '_blank', 'noopener,noreferrer');
    return 0;
});

extern "C" OSStatus ICStart(ICInstance* inst, OSType signature) {
    (void)signature;
    if (!inst) return paramErr;
    *inst = new (std::nothrow) OpaqueICInstance{kMagic};
    return *inst ? noErr : memFullErr;
}

extern "C" OSStatus ICLaunchURL(ICInstance inst, ConstStr255Param hint, const void* data, long len, long* selStart,
                                long* selEnd) {
    (void)hint;
    if (!Valid(inst)) return paramErr;
    std::string url;
    if (OSStatus err = PlatformURLFromSelection(data, len, selStart, selEnd, &url)) return err;
    if (url.empty() || url.find('\0') != std::string::npos) return icNoURLErr;
    for (char c : url)
        if ((unsigned char)c < 0x20 || c == 0x7F) return icNoURLErr;
    return orvalund_open_url(url.c_str());
}

extern "C" OSStatus ICStop(ICInstance inst) {
    OpaqueICInstance* d = Valid(inst);
    if (!d) return paramErr;
    d->magic = 0;
    delete d;
    return noErr;
}
