// The pointer, the button and the modifier keys on Linux. With a window port current the answers
// come from the X server, so modal loops see the real mouse; otherwise from the scripted user.
// The host may stand in for the user where the plug-in has no input of its own: modifiers held
// for it (the wheel's zoom) and a drag held at an offset while a key stays down (arrow keys).
#include <X11/Xlib.h>
#include "Events.h"
#include "Internal.h"
#include "PlatformHost.h"

namespace {

UInt32 gVirtualModifiers = 0;

struct VirtualDrag {
    bool on = false;
    unsigned keycode = 0;
    int pressX = 0, pressY = 0, heldX = 0, heldY = 0;
    unsigned long swapsAtPress = 0;
} gDrag;

bool KeyDown(Display* dpy, unsigned keycode) {
    char keys[32];
    if (!dpy || keycode > 255 || !XQueryKeymap(dpy, keys)) return false;
    return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

}  // namespace

extern "C" void PlatformSetVirtualModifiers(UInt32 modifiers) { gVirtualModifiers = modifiers & (shiftKey | controlKey); }

extern "C" void PlatformStartVirtualDrag(unsigned keycode, int pressX, int pressY, int offsetX, int offsetY) {
    gDrag.on = true;
    gDrag.keycode = keycode;
    gDrag.pressX = pressX;
    gDrag.pressY = pressY;
    gDrag.heldX = pressX + offsetX;
    gDrag.heldY = pressY + offsetY;
    gDrag.swapsAtPress = PlatformSwapCount();
}

extern "C" void PlatformEndVirtualDrag(void) { gDrag.on = false; }

// The pointer in global coordinates, the button and the modifier keys.
void PlatformInputState(CGrafPtr port, int* x, int* y, Boolean* button, UInt32* modifiers) {
    Display* dpy = PlatformDisplayOrNull();
    bool answered = false;
    if (dpy && PlatformPortIsLive(port) && port->kind == kWindowPortKind && port->xwindow) {
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (XQueryPointer(dpy, port->xwindow, &root, &child, &rx, &ry, &wx, &wy, &mask)) {
            *x = rx;
            *y = ry;
            *button = (mask & Button1Mask) != 0;
            *modifiers = ((mask & ShiftMask) ? shiftKey : 0) | ((mask & ControlMask) ? controlKey : 0);
            answered = true;
        }
    }
    if (!answered) PlatformScriptGlobalState(x, y, button, modifiers);
    *modifiers |= gVirtualModifiers;
    if (gDrag.on) {
        // At the press point until the drag's first frame, at the offset after it, for as long
        // as the key is held.
        bool first = PlatformSwapCount() == gDrag.swapsAtPress;
        *x = first ? gDrag.pressX : gDrag.heldX;
        *y = first ? gDrag.pressY : gDrag.heldY;
        *button = KeyDown(dpy, gDrag.keycode);
    }
}
