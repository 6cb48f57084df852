// Ports and windows on the web: every port is a pane's canvas, its global origin the canvas's
// place in the browser's viewport (device pixels), asked of the page each time as the page
// scrolls; the main device is the browser's screen.
#include <emscripten.h>
#include <stdlib.h>
#include <vector>
#include "AGL.h"
#include "Internal.h"
#include "WebPlatform.h"

namespace {

struct CanvasPort {
    CGrafPtr port;
    int canvas;
};

std::vector<CanvasPort> gPorts;

}  // namespace

// The canvas's top-left in viewport device pixels; (0, 0) once it has left the page.
EM_JS(void, orvalund_canvas_origin, (int canvas, int* x, int* y), {
    const el = document.getElementById('orvalund-pane-' + canvas);
    const r = el ? el.getBoundingClientRect() : {left: 0, top: 0};
    const dpr = window.devicePixelRatio || 1;
    HEAP32[x >> 2] = Math.round(r.left * dpr);
    HEAP32[y >> 2] = Math.round(r.top * dpr);
});

EM_JS(void, orvalund_screen_size, (int* w, int* h), {
    const dpr = window.devicePixelRatio || 1;
    HEAP32[w >> 2] = Math.round((screen.width || 1024) * dpr);
    HEAP32[h >> 2] = Math.round((screen.height || 768) * dpr);
});

bool PlatformPortIsLive(CGrafPtr port) {
    if (!port) return false;
    for (const CanvasPort& p : gPorts)
        if (p.port == port) return true;
    return false;
}

struct _XDisplay* PlatformDisplayOrNull(void) { return nullptr; }

void PlatformScreenSize(int* width, int* height) { orvalund_screen_size(width, height); }

extern "C" {

CGrafPtr PlatformNewCanvasPort(int canvas, int width, int height) {
    if (canvas < 0 || width <= 0 || height <= 0) return nullptr;
    CGrafPtr port = PlatformNewPortRecord(kWindowPortKind, width, height);
    if (!port) return nullptr;
    gPorts.push_back({port, canvas});
    return port;
}

int PlatformPortCanvas(CGrafPtr port) {
    for (const CanvasPort& p : gPorts)
        if (p.port == port) return p.canvas;
    return -1;
}

void PlatformDisposePort(CGrafPtr port) {
    if (!PlatformPortIsLive(port)) return;
    PlatformAGLPortGone(port);
    PlatformEventsPortGone(port);
    PlatformScriptPortGone(port);
    for (size_t i = 0; i < gPorts.size(); i++)
        if (gPorts[i].port == port) {
            gPorts.erase(gPorts.begin() + (long)i);
            break;
        }
    PlatformFreePortRecord(port);
}

Boolean PlatformPortIsOffscreen(CGrafPtr) { return false; }

void PlatformResizePort(CGrafPtr port, int width, int height) {
    if (!PlatformPortIsLive(port) || width <= 0 || height <= 0) return;
    port->width = width;
    port->height = height;
}

void PlatformGetPortGlobalOrigin(CGrafPtr port, int* x, int* y) {
    int gx = 0, gy = 0;
    if (PlatformPortIsLive(port)) {
        gx = port->globalX;
        gy = port->globalY;
        if (!port->globalSet) orvalund_canvas_origin(PlatformPortCanvas(port), &gx, &gy);
    }
    if (x) *x = gx;
    if (y) *y = gy;
}

}  // extern "C"
