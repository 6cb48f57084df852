// Ports and windows: top-level X11 windows or frame memory, the browser window each port owns,
// and the main device (the X screen, or a configured screen size for offscreen runs).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "AGL.h"
#include "Internal.h"

namespace {

// Creates, tracks, resizes and disposes of drawing ports, which are either X11 windows or blocks
// of four-byte pixels in memory. NewPort enters each new port in gPorts, and the functions that
// are handed a port look it up there before using it, so a null or unlisted pointer is turned away
// without being dereferenced. gDisplay stays null until PlatformOpenDisplay succeeds; window ports
// need it, while offscreen ports do without and take their screen size from the two configured
// numbers.
Display* gDisplay = nullptr;
int gOffscreenScreenW = 1024, gOffscreenScreenH = 768;
std::vector<CGrafPtr> gPorts;

// The caller owns the result and releases it with free. A 100 by 50 frame takes 20000 bytes; a
// zero-sized one still gets 4, so that null can only mean that memory ran out.
unsigned char* NewFrame(int width, int height, unsigned char fill) {
    size_t bytes = (size_t)width * (size_t)height * 4;
    unsigned char* frame = (unsigned char*)malloc(bytes ? bytes : 4);
    if (!frame) return nullptr;
    memset(frame, fill, bytes);
    // The fourth byte of each pixel is alpha, at offsets 3, 7, 11 and so on. A fill of 0xFF has
    // set it already.
    if (fill != 0xFF)   // opaque whatever the colour
        for (size_t i = 3; i < bytes; i += 4) frame[i] = 0xFF;
    return frame;
}

// The record is listed before its window or frame is attached; the caller must fill that in next.
CGrafPtr NewPort(int kind, int width, int height) {
    CGrafPtr port = PlatformNewPortRecord(kind, width, height);
    if (port) gPorts.push_back(port);
    return port;
}

// The title for window managers that read UTF-8 (_NET_WM_NAME) and, in Latin-1, for those that
// read only the old name.
void SetTitle(Window win, const char* utf8) {
    std::string latin1;
    const unsigned char* s = (const unsigned char*)utf8;
    size_t n = strlen(utf8);
    // PlatformNextCodePoint moves i past the bytes it reads, which is why the loop has no step of
    // its own. U+00E9 becomes the single byte 0xE9, and U+4E2D becomes a question mark.
    for (size_t i = 0; i < n;) {
        UInt32 cp = PlatformNextCodePoint(s, n, &i);
        latin1 += cp <= 0xFF ? (char)cp : '?';
    }
    XStoreName(gDisplay, win, latin1.c_str());
    Atom utf8String = XInternAtom(gDisplay, "UTF8_STRING", False);
    const char* names[] = {"_NET_WM_NAME", "_NET_WM_ICON_NAME"};
    for (const char* name : names)
        XChangeProperty(gDisplay, win, XInternAtom(gDisplay, name, False), utf8String, 8, PropModeReplace,
                        (const unsigned char*)utf8, (int)strlen(utf8));
}

}  // namespace

Display* PlatformDisplayOrNull(void) { return gDisplay; }

// Compares addresses only, so it can be asked about a pointer whose record has been freed.
bool PlatformPortIsLive(CGrafPtr port) {
    if (!port) return false;
    for (CGrafPtr p : gPorts)
        if (p == port) return true;
    return false;
}

// The X screen's size, or the one configured for offscreen runs.
void PlatformScreenSize(int* width, int* height) {
    int w = gOffscreenScreenW, h = gOffscreenScreenH;
    if (gDisplay) {
        int screen = DefaultScreen(gDisplay);
        w = DisplayWidth(gDisplay, screen);
        h = DisplayHeight(gDisplay, screen);
    }
    *width = w;
    *height = h;
}

extern "C" {

Boolean PlatformOpenDisplay(const char* displayName) {
    // A second call keeps the first connection, whatever name it passes.
    if (gDisplay) return true;
    gDisplay = XOpenDisplay(displayName);
    return gDisplay != nullptr;
}

void* PlatformXDisplay(void) { return gDisplay; }

CGrafPtr PlatformNewHiddenWindowPort(int width, int height, const char* title) {
    if (!gDisplay || width <= 0 || height <= 0) return nullptr;
    int screen = DefaultScreen(gDisplay);
    XSetWindowAttributes attrs;
    memset(&attrs, 0, sizeof attrs);
    // Black like an empty pane: margins, cells without a pane and the moment before the first
    // frame never flash white.
    attrs.background_pixel = BlackPixel(gDisplay, screen);
    attrs.border_pixel = 0;
    attrs.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask;
    Window win = XCreateWindow(gDisplay, RootWindow(gDisplay, screen), 0, 0, (unsigned)width,
                               (unsigned)height, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    if (!win) return nullptr;
    if (title) SetTitle(win, title);
    CGrafPtr port = NewPort(kWindowPortKind, width, height);
    if (!port) {
        // No port will own the window, so it has to go here.
        XDestroyWindow(gDisplay, win);
        return nullptr;
    }
    port->xwindow = win;
    return port;
}

CGrafPtr PlatformNewWindowPort(int width, int height, const char* title) {
    CGrafPtr port = PlatformNewHiddenWindowPort(width, height, title);
    if (!port) return nullptr;
    XMapWindow(gDisplay, port->xwindow);
    // Xlib buffers requests; without the flush the window might not appear until some later call
    // sends them.
    XFlush(gDisplay);
    return port;
}

unsigned long PlatformPortXWindow(CGrafPtr port) {
    if (!PlatformPortIsLive(port) || port->kind != kWindowPortKind) return 0;
    return port->xwindow;
}

CGrafPtr PlatformNewOffscreenPort(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    unsigned char* frame = NewFrame(width, height, 0xFF);   // a page background: opaque white
    if (!frame) return nullptr;
    CGrafPtr port = NewPort(kOffscreenPortKind, width, height);
    if (!port) {
        free(frame);
        return nullptr;
    }
    port->frame = frame;
    return port;
}

void PlatformDisposePort(CGrafPtr port) {
    if (!PlatformPortIsLive(port)) return;
    // The other modules are told while the port is still listed and its record and window still
    // exist. Freeing the record comes last because the steps before it read the port.
    PlatformAGLPortGone(port);
    PlatformEventsPortGone(port);
    PlatformScriptPortGone(port);
    for (size_t i = 0; i < gPorts.size(); i++)
        if (gPorts[i] == port) {
            gPorts.erase(gPorts.begin() + (long)i);
            break;
        }
    if (port->kind == kWindowPortKind && gDisplay && port->xwindow) {
        XDestroyWindow(gDisplay, port->xwindow);
        XFlush(gDisplay);
    }
    PlatformFreePortRecord(port);
}

Boolean PlatformPortIsOffscreen(CGrafPtr port) {
    return PlatformPortIsLive(port) && port->kind == kOffscreenPortKind;
}

void PlatformResizePort(CGrafPtr port, int width, int height) {
    if (!PlatformPortIsLive(port) || width <= 0 || height <= 0) return;
    if (port->kind == kOffscreenPortKind) {
        PlatformAGLCopyPendingFrames(port);   // drawn for the old size, into the old memory
        // Zero fill with alpha forced gives opaque black, unlike the white of a new port; the old
        // picture is not carried over.
        unsigned char* frame = NewFrame(width, height, 0x00);
        if (!frame) return;   // keep the old frame and size
        free(port->frame);
        port->frame = frame;
    }
    // For a window port this only records the size; no request goes to the X server.
    port->width = width;
    port->height = height;
}

void PlatformGetPortGlobalOrigin(CGrafPtr port, int* x, int* y) {
    int gx = 0, gy = 0;
    if (PlatformPortIsLive(port)) {
        gx = port->globalX;
        gy = port->globalY;
        // An origin that was set explicitly wins; otherwise the X server is asked where the
        // window's top left corner lies on the root window.
        if (port->kind == kWindowPortKind && !port->globalSet && gDisplay && port->xwindow) {
            Window child;
            XTranslateCoordinates(gDisplay, port->xwindow, DefaultRootWindow(gDisplay), 0, 0, &gx, &gy,
                                  &child);
        }
    }
    if (x) *x = gx;
    if (y) *y = gy;
}

unsigned char* PlatformPortFrameMemory(CGrafPtr port, int* width, int* height) {
    // The sizes are zeroed together with the null result, so a caller never sees stale ones.
    if (!PlatformPortIsOffscreen(port)) {
        if (width) *width = 0;
        if (height) *height = 0;
        return nullptr;
    }
    if (width) *width = port->width;
    if (height) *height = port->height;
    return port->frame;
}

const unsigned char* PlatformPortPixels(CGrafPtr port, int* width, int* height) {
    // Frames still pending are copied in first, which PlatformPortFrameMemory alone does not do.
    // The pointer lasts only until the port is resized, since that frees the frame.
    if (PlatformPortIsOffscreen(port)) PlatformAGLCopyPendingFrames(port);
    return PlatformPortFrameMemory(port, width, height);
}

void PlatformSetOffscreenScreenSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    gOffscreenScreenW = width;
    gOffscreenScreenH = height;
}

}  // extern "C"
