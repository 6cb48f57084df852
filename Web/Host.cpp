// The web host: the browser's side of NPAPI inside the module. The page script (orvalund.js)
// finds the panes, fetches their files and forwards input; it calls these exported functions,
// one at a time, and this file calls the plug-in only through NP_Initialize,
// NP_GetEntryPoints and the NPP_* functions it hands back, as orvalund-view does.
#include <emscripten.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "BrowserFuncs.h"
#include "Events.h"
#include "MovieKind.h"
#include "PlatformHost.h"
#include "WebPlatform.h"
#include "npapi.h"

EM_JS(char*, orvalund_user_agent, (), { return allocateUTF8(navigator.userAgent); });

namespace {

struct Pane {
    bool alive = false;
    std::string mimeType;
    std::string url;
    NPP_t npp{};
    NP_Port npPort{};
    NPWindow npWindow{};
    NPStream stream{};
    bool streamOpen = false;
    uint16_t stype = NP_NORMAL;
};

// Canvas numbers index panes; the page script never reuses a number.
std::vector<Pane*> gPanes;
NPPluginFuncs gPlugin;
NPNetscapeFuncs gBrowser;
bool gStarted = false;

Pane* PaneOf(int pane) {
    if (pane < 0 || (size_t)pane >= gPanes.size()) return nullptr;
    return gPanes[(size_t)pane];
}

void Enter(Pane* p) {
    SetPort((GrafPtr)p->npPort.port);
    SetOrigin(0, 0);
}

// The page's own user agent: the plug-in tells browsers apart by it.
const char* UserAgent(NPP) {
    static std::string ua;
    if (ua.empty()) {
        char* s = orvalund_user_agent();
        ua = s ? s : "Mozilla/5.0";
        free(s);
    }
    return ua.c_str();
}

void Status(NPP, const char* message) {
    if (message) EM_ASM({ window.status = UTF8ToString($0); }, message);
}

// The table's other entries answer with an error or do nothing, as in orvalund-view.
void FillBrowserFuncs(NPNetscapeFuncs* f) {
    FillDefaultBrowserFuncs(f);
    f->status = Status;
    f->uagent = UserAgent;
}

void PlaceWindow(Pane* p, int width, int height) {
    p->npPort.portx = 0;
    p->npPort.porty = 0;
    p->npWindow.window = &p->npPort;
    p->npWindow.x = 0;
    p->npWindow.y = 0;
    p->npWindow.width = (uint32_t)width;
    p->npWindow.height = (uint32_t)height;
    p->npWindow.clipRect.top = 0;
    p->npWindow.clipRect.left = 0;
    p->npWindow.clipRect.bottom = (uint16_t)height;
    p->npWindow.clipRect.right = (uint16_t)width;
    p->npWindow.type = NPWindowTypeDrawable;
}

}  // namespace

extern "C" {

// NP_Initialize and NP_GetEntryPoints; 0 when the plug-in is ready.
EMSCRIPTEN_KEEPALIVE int orvalund_host_start(void) {
    if (gStarted) return NPERR_NO_ERROR;
    FillBrowserFuncs(&gBrowser);
    NPError err = NP_Initialize(&gBrowser);
    if (err != NPERR_NO_ERROR) return err;
    memset(&gPlugin, 0, sizeof gPlugin);
    gPlugin.size = sizeof gPlugin;
    err = NP_GetEntryPoints(&gPlugin);
    if (err != NPERR_NO_ERROR) return err;
    if (!gPlugin.newp || !gPlugin.destroy || !gPlugin.setwindow || !gPlugin.newstream || !gPlugin.destroystream ||
        !gPlugin.asfile || !gPlugin.writeready || !gPlugin.write || !gPlugin.event)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    gStarted = true;
    return NPERR_NO_ERROR;
}

// NPP_New with the element's attributes, then the pane's window. Returns NPP_New's answer.
EMSCRIPTEN_KEEPALIVE int orvalund_pane_new(int pane, const char* mimeType, int argc, char** argn, char** argv,
                                           int width, int height) {
    if (!gStarted || pane < 0 || width <= 0 || height <= 0) return NPERR_GENERIC_ERROR;
    if ((size_t)pane >= gPanes.size()) gPanes.resize((size_t)pane + 1, nullptr);
    if (gPanes[(size_t)pane]) return NPERR_GENERIC_ERROR;
    Pane* p = new Pane;
    gPanes[(size_t)pane] = p;
    p->mimeType = mimeType ? mimeType : "";
    p->npp.ndata = p;
    CGrafPtr port = PlatformNewCanvasPort(pane, width, height);
    p->npPort.port = port;
    PlaceWindow(p, width, height);
    // The page's text is Unicode; the plug-in reads its parameters in its own 8-bit encoding.
    std::vector<std::string> values((size_t)(argc > 0 ? argc : 0));
    std::vector<char*> converted;
    for (int i = 0; i < argc; i++) {
        std::string& v = values[(size_t)i];
        v.assign(PlatformMacRomanFromUTF8(argv[i], nullptr, 0) + 1, '\0');
        v.resize(PlatformMacRomanFromUTF8(argv[i], &v[0], v.size()));
        converted.push_back(&v[0]);
    }
    Enter(p);
    NPError err = gPlugin.newp(const_cast<char*>(p->mimeType.c_str()), &p->npp, NP_EMBED, (int16_t)argc, argn,
                               converted.data(), nullptr);
    if (err != NPERR_NO_ERROR) return err;
    p->alive = true;
    Enter(p);
    gPlugin.setwindow(&p->npp, &p->npWindow);
    return NPERR_NO_ERROR;
}

// The pane's element was laid out at a new size (device pixels): NPP_SetWindow with it, as a
// browser resizes a plug-in. Returns NPP_SetWindow's answer.
EMSCRIPTEN_KEEPALIVE int orvalund_pane_resize(int pane, int width, int height) {
    Pane* p = PaneOf(pane);
    if (!p || !p->alive || width <= 0 || height <= 0) return NPERR_GENERIC_ERROR;
    PlatformResizePort(p->npPort.port, width, height);
    PlaceWindow(p, width, height);
    Enter(p);
    return gPlugin.setwindow(&p->npp, &p->npWindow);
}

// NPP_NewStream for the pane's file; returns the NPError.
EMSCRIPTEN_KEEPALIVE int orvalund_stream_new(int pane, const char* url, uint32_t length) {
    Pane* p = PaneOf(pane);
    if (!p || !p->alive || p->streamOpen) return NPERR_GENERIC_ERROR;
    p->url = url ? url : "";
    memset(&p->stream, 0, sizeof p->stream);
    p->stream.url = p->url.c_str();
    p->stream.end = length;
    p->stream.ndata = p;
    p->stype = NP_NORMAL;
    Enter(p);
    NPError err = gPlugin.newstream(&p->npp, const_cast<char*>(p->mimeType.c_str()), &p->stream, 0, &p->stype);
    p->streamOpen = err == NPERR_NO_ERROR;
    return err;
}

EMSCRIPTEN_KEEPALIVE int orvalund_stream_write_ready(int pane) {
    Pane* p = PaneOf(pane);
    if (!p || !p->alive || !p->streamOpen) return -1;
    Enter(p);
    return gPlugin.writeready(&p->npp, &p->stream);
}

EMSCRIPTEN_KEEPALIVE int orvalund_stream_write(int pane, int offset, int len, void* buffer) {
    Pane* p = PaneOf(pane);
    if (!p || !p->alive || !p->streamOpen) return -1;
    Enter(p);
    return gPlugin.write(&p->npp, &p->stream, offset, len, buffer);
}

EMSCRIPTEN_KEEPALIVE void orvalund_stream_as_file(int pane, const char* path) {
    Pane* p = PaneOf(pane);
    if (!p || !p->alive || !p->streamOpen) return;
    Enter(p);
    gPlugin.asfile(&p->npp, &p->stream, path);
}

EMSCRIPTEN_KEEPALIVE int orvalund_stream_destroy(int pane, int reason) {
    Pane* p = PaneOf(pane);
    if (!p || !p->alive || !p->streamOpen) return NPERR_GENERIC_ERROR;
    p->streamOpen = false;
    Enter(p);
    return gPlugin.destroystream(&p->npp, &p->stream, (NPReason)reason);
}

// An event record for the pane: where in global (viewport device pixel) coordinates.
EMSCRIPTEN_KEEPALIVE int orvalund_pane_event(int pane, int what, unsigned message, int x, int y, unsigned modifiers) {
    Pane* p = PaneOf(pane);
    if (!p || !p->alive) return 0;
    EventRecord e{};
    e.what = (EventKind)what;
    e.message = message;
    e.when = (UInt32)(PlatformClockNanoseconds() / PLATFORM_FRAME_NS);
    e.where.h = (SInt16)x;
    e.where.v = (SInt16)y;
    e.modifiers = (EventModifiers)modifiers;
    Enter(p);
    return gPlugin.event(&p->npp, &e);
}

// The idle (null) event of an animation frame: the frame it draws is shown when the call
// returns, so its first swap need not wait.
EMSCRIPTEN_KEEPALIVE int orvalund_pane_idle(int pane, int x, int y, unsigned modifiers) {
    EM_ASM({ Module.orvalundFreeSwap = true; });
    unsigned long before = PlatformSwapCount();
    orvalund_pane_event(pane, nullEvent, 0, x, y, modifiers);
    EM_ASM({ Module.orvalundFreeSwap = false; });
    return PlatformSwapCount() != before;
}

// NPP_Destroy; the pane's port and GL context go with it.
EMSCRIPTEN_KEEPALIVE int orvalund_pane_destroy(int pane) {
    Pane* p = PaneOf(pane);
    if (!p) return NPERR_GENERIC_ERROR;
    NPError err = NPERR_NO_ERROR;
    if (p->alive) {
        Enter(p);
        NPSavedData* saved = nullptr;
        err = gPlugin.destroy(&p->npp, &saved);
        if (saved) {
            free(saved->buf);
            free(saved);
        }
        p->alive = false;
    }
    PlatformDisposePort(p->npPort.port);
    gPanes[(size_t)pane] = nullptr;
    delete p;
    return err;
}

EMSCRIPTEN_KEEPALIVE unsigned long orvalund_swap_count(void) { return PlatformSwapCount(); }

// The kind of a movie (MovieKind) from its first `length` bytes, all of it when `complete`: the
// page script gives a video to the browser's own player. It never waits.
EMSCRIPTEN_KEEPALIVE int orvalund_movie_kind(const unsigned char* bytes, int length, int complete) {
    return ClassifyMovie(bytes, length > 0 ? (size_t)length : 0, complete != 0);
}

}  // extern "C"
