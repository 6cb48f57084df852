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
std::vector<WindowRef> gWindows;

OpaqueGDevice gMainDevice = {0};
OpaqueGDevice* gMainDevicePtr = &gMainDevice;

enum { errInvalidWindowRef = -5600, paramErr = -50 };

SInt16 Coordinate(long v) { return (SInt16)(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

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

void PlatformRegisterWindow(WindowRef w) {
    if (!w || IsValidWindowPtr(w)) return;
    gWindows.push_back(w);
}

void PlatformUnregisterWindow(WindowRef w) {
    for (size_t i = 0; i < gWindows.size(); i++)
        if (gWindows[i] == w) {
            gWindows.erase(gWindows.begin() + (long)i);
            return;
        }
}

struct _XDisplay* PlatformDisplayOrNull(void) { return nullptr; }

extern "C" {

CGrafPtr PlatformNewCanvasPort(int canvas, int width, int height) {
    if (canvas < 0 || width <= 0 || height <= 0) return nullptr;
    OpaqueGrafPtr* port = (OpaqueGrafPtr*)calloc(1, sizeof(OpaqueGrafPtr));
    OpaqueWindowPtr* window = (OpaqueWindowPtr*)calloc(1, sizeof(OpaqueWindowPtr));
    if (!port || !window) {
        free(port);
        free(window);
        return nullptr;
    }
    port->kind = kWindowPortKind;
    port->width = width;
    port->height = height;
    port->pixMap.owner = port;
    port->pixMap.cmpCount = 3;
    port->pixMapPtr = &port->pixMap;
    window->kind = kBrowserWindowKind;
    window->port = port;
    port->window = window;
    gPorts.push_back({port, canvas});
    PlatformRegisterWindow(window);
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
    PlatformUnregisterWindow(port->window);
    free(port->window);
    free(port);
}

Boolean PlatformPortIsOffscreen(CGrafPtr) { return false; }

void PlatformResizePort(CGrafPtr port, int width, int height) {
    if (!PlatformPortIsLive(port) || width <= 0 || height <= 0) return;
    port->width = width;
    port->height = height;
}

void PlatformGetPortSize(CGrafPtr port, int* width, int* height) {
    bool live = PlatformPortIsLive(port);
    if (width) *width = live ? port->width : 0;
    if (height) *height = live ? port->height : 0;
}

void PlatformSetPortGlobalOrigin(CGrafPtr port, int x, int y) {
    if (!PlatformPortIsLive(port)) return;
    port->globalX = x;
    port->globalY = y;
    port->globalSet = true;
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

GDHandle GetMainDevice(void) { return &gMainDevicePtr; }

Rect GetDeviceBounds(GDHandle device) {
    Rect r = {0, 0, 0, 0};
    if (device != &gMainDevicePtr) return r;
    int w = 0, h = 0;
    orvalund_screen_size(&w, &h);
    r.bottom = Coordinate(h);
    r.right = Coordinate(w);
    return r;
}

WindowRef GetWindowFromPort(CGrafPtr port) { return PlatformPortIsLive(port) ? port->window : nullptr; }

Boolean IsValidWindowPtr(WindowRef window) {
    if (!window) return false;
    for (WindowRef w : gWindows)
        if (w == window) return true;
    return false;
}

OSStatus GetWindowBounds(WindowRef window, UInt16 regionCode, Rect* globalBounds) {
    if (!IsValidWindowPtr(window) || window->kind != kBrowserWindowKind || !window->port) return errInvalidWindowRef;
    if (!globalBounds || (regionCode != kWindowContentRgn && regionCode != kWindowStructureRgn)) return paramErr;
    CGrafPtr port = window->port;
    int x = 0, y = 0;
    PlatformGetPortGlobalOrigin(port, &x, &y);
    globalBounds->left = Coordinate(x);
    globalBounds->top = Coordinate(y);
    globalBounds->right = Coordinate((long)x + port->width);
    globalBounds->bottom = Coordinate((long)y + port->height);
    return noErr;
}

}  // extern "C"
