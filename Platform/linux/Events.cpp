// The pointer, the button and the modifier keys on Linux. With a window port current the answers
// come from the X server, so modal loops see the real mouse; otherwise from the scripted user.
#include <X11/Xlib.h>
#include "Events.h"
#include "Internal.h"

// The pointer in global coordinates, the button and the modifier keys.
void PlatformInputState(CGrafPtr port, int* x, int* y, Boolean* button, UInt32* modifiers) {
    Display* dpy = PlatformDisplayOrNull();
    if (dpy && PlatformPortIsLive(port) && port->kind == kWindowPortKind && port->xwindow) {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (XQueryPointer(dpy, port->xwindow, &root, &child, &rx, &ry, &wx, &wy, &mask)) {
            *x = rx;
            *y = ry;
            *button = (mask & Button1Mask) != 0;
            *modifiers = ((mask & ShiftMask) ? shiftKey : 0) | ((mask & ControlMask) ? controlKey : 0);
            return;
        }
    }
    PlatformScriptGlobalState(x, y, button, modifiers);
}

