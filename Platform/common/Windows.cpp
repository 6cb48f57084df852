// What every platform's ports share: the record of a port and of the browser window that owns
// it, the registry that tells a live window from a stale pointer, sizes and origins as set, and
// the main device. Each platform keeps its own kinds of port, their list and the screen's size.
#include <stdlib.h>
#include <vector>
#include "AGL.h"
#include "Internal.h"

namespace {

std::vector<WindowRef> gWindows;

OpaqueGDevice gMainDevice = {0};
OpaqueGDevice* gMainDevicePtr = &gMainDevice;

enum { errInvalidWindowRef = -5600, paramErr = -50 };

}  // namespace

CGrafPtr PlatformNewPortRecord(int kind, int width, int height) {
    OpaqueGrafPtr* port = (OpaqueGrafPtr*)calloc(1, sizeof(OpaqueGrafPtr));
    OpaqueWindowPtr* window = (OpaqueWindowPtr*)calloc(1, sizeof(OpaqueWindowPtr));
    if (!port || !window) {
        free(port);
        free(window);
        return nullptr;
    }
    port->kind = kind;
    port->width = width;
    port->height = height;
    port->pixMap.owner = port;
    port->pixMap.cmpCount = 3;
    port->pixMapPtr = &port->pixMap;
    window->kind = kBrowserWindowKind;
    window->port = port;
    port->window = window;
    PlatformRegisterWindow(window);
    return port;
}

void PlatformFreePortRecord(CGrafPtr port) {
    PlatformUnregisterWindow(port->window);
    free(port->window);
    free(port->frame);
    free(port);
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

extern "C" {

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

GDHandle GetMainDevice(void) { return &gMainDevicePtr; }

Rect GetDeviceBounds(GDHandle device) {
    Rect r = {0, 0, 0, 0};
    if (device != &gMainDevicePtr) return r;
    int w = 0, h = 0;
    PlatformScreenSize(&w, &h);
    r.bottom = PlatformCoordinate(h);
    r.right = PlatformCoordinate(w);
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
    // The host draws no frame of its own: structure and content coincide.
    CGrafPtr port = window->port;
    int x = 0, y = 0;
    PlatformGetPortGlobalOrigin(port, &x, &y);
    globalBounds->left = PlatformCoordinate(x);
    globalBounds->top = PlatformCoordinate(y);
    globalBounds->right = PlatformCoordinate((long)x + port->width);
    globalBounds->bottom = PlatformCoordinate((long)y + port->height);
    return noErr;
}

}  // extern "C"
