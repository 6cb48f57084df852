// A run in an X11 window: every pane in one resizable window, null events at the display's
// rate, presses and keys from the X server as event records.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <set>
#include "Host.h"

namespace host {

namespace {

const double kTickSeconds = 1.0 / 60.0;

struct WindowState {
    Display* display = nullptr;
    ::Window window = 0;
    CGrafPtr port = nullptr;
    int width = 0, height = 0;       // content size the panes are laid out in
    int pendingWidth = 0, pendingHeight = 0;
    bool shown = false;
    bool configured = false;         // a ConfigureNotify came since the last layout
    bool exposed = false;
    bool gone = false;               // destroyed from outside
    bool quit = false;
    Atom wmDelete = 0, wmProtocols = 0;
    std::set<unsigned> keysDown;
    Instance* focus = nullptr;       // the pane clicked last
};

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

std::vector<PaneSize> Sizes(const Run& run) {
    std::vector<PaneSize> sizes;
    for (size_t i = 0; i < run.instances.size(); i++) sizes.push_back(PaneSizeFor(run.options, i));
    return sizes;
}

// Gives every pane its place in the current content size and tells the instances.
void LayOut(Run& run, WindowState& w) {
    std::vector<PaneRect> rects;
    if (run.instances.size() == 1) {
        PaneRect r;
        r.width = w.width;
        r.height = w.height;
        rects.push_back(r);
    } else {
        rects = FlowPanes(Sizes(run), w.width);
    }
    for (size_t i = 0; i < run.instances.size(); i++) {
        Instance& inst = *run.instances[i];
        PlaceInstance(inst, w.port, rects[i], w.width, w.height);
        if (inst.alive) CallSetWindow(inst);
    }
}

EventModifiers ModifiersFromX(unsigned state) {
    EventModifiers m = 0;
    if (state & ShiftMask) m |= shiftKey;
    if (state & ControlMask) m |= controlKey;
    if (state & LockMask) m |= alphaLock;
    if (state & Mod1Mask) m |= optionKey;
    if (state & Mod4Mask) m |= cmdKey;
    return m;
}


// Character code in the low byte, key code in the next; false for keys that make no event.
bool KeyMessage(XKeyEvent* ev, UInt32* message) {
    char text[8];
    KeySym sym = 0;
    int n = XLookupString(ev, text, sizeof text, &sym, nullptr);
    if (IsModifierKey(sym)) return false;
    if (sym == XK_F1) {
        *message = kF1KeyMessage;
        return true;
    }
    UInt32 ch = 0;
    switch (sym) {
        case XK_Return: ch = 0x0D; break;
        case XK_KP_Enter: ch = 0x03; break;
        case XK_Tab: ch = 0x09; break;
        case XK_BackSpace: ch = 0x08; break;
        case XK_Escape: ch = 0x1B; break;
        case XK_Delete: ch = 0x7F; break;
        case XK_Left: ch = 0x1C; break;
        case XK_Right: ch = 0x1D; break;
        case XK_Up: ch = 0x1E; break;
        case XK_Down: ch = 0x1F; break;
        case XK_Home: ch = 0x01; break;
        case XK_End: ch = 0x04; break;
        case XK_Page_Up: ch = 0x0B; break;
        case XK_Page_Down: ch = 0x0C; break;
        default:
            if (sym >= XK_F2 && sym <= XK_F35)
                ch = 0x10;
            else if (n == 1)
                ch = (unsigned char)text[0];
            else if (sym >= 0x20 && sym <= 0xFF)
                ch = (UInt32)sym;   // Latin-1 keysyms are their characters
            break;
    }
    UInt32 code = (ev->keycode - 8) & 0xFF;
    UInt32 m = ch | code << 8;
    if (m == kF1KeyMessage) m = ch | ((code ^ 0x80) << 8);   // only F1 itself opens the preferences
    *message = m;
    return true;
}

void Show(Run& run, WindowState& w) {
    w.shown = true;
    XWindowAttributes a;
    if (XGetWindowAttributes(w.display, w.window, &a) && a.width > 0 && a.height > 0 &&
        (a.width != w.width || a.height != w.height)) {
        w.width = a.width;
        w.height = a.height;
        PlatformResizePort(w.port, w.width, w.height);
    }
    w.configured = false;
    LayOut(run, w);
    for (auto& inst : run.instances)
        if (inst->alive) StreamStart(*inst);
}

Instance* KeyTarget(Run& run, WindowState& w, int x, int y) {
    Instance* t = InstanceAt(run.instances, x, y);
    if (!t && w.focus && w.focus->alive) t = w.focus;
    if (!t && run.instances.size() == 1 && run.instances[0]->alive) t = run.instances[0].get();
    return t;
}

void HandleKeyPress(Run& run, WindowState& w, XKeyEvent* ev) {
    KeySym sym = XLookupKeysym(ev, 0);
    if ((ev->state & ControlMask) && (sym == XK_q || sym == XK_w)) {
        w.quit = true;
        return;
    }
    UInt32 message = 0;
    if (!KeyMessage(ev, &message)) return;
    int gx = 0, gy = 0;
    PlatformGetPortGlobalOrigin(w.port, &gx, &gy);
    bool repeat = w.keysDown.count(ev->keycode) != 0;
    w.keysDown.insert(ev->keycode);
    if (repeat) {
        EventRecord e = MakeEvent(autoKey, message, ev->x_root, ev->y_root, ModifiersFromX(ev->state));
        PlatformPostEvent(&e);
        return;
    }
    Instance* t = KeyTarget(run, w, ev->x_root - gx, ev->y_root - gy);
    if (!t) return;
    EventRecord e = MakeEvent(keyDown, message, ev->x_root, ev->y_root, ModifiersFromX(ev->state));
    CallEvent(*t, &e);
}

void HandleKeyRelease(WindowState& w, XKeyEvent* ev) {
    // Without detectable auto-repeat the server sends release and press at the same time.
    if (XEventsQueued(w.display, QueuedAfterReading)) {
        XEvent next;
        XPeekEvent(w.display, &next);
        if (next.type == KeyPress && next.xkey.keycode == ev->keycode && next.xkey.time == ev->time) return;
    }
    w.keysDown.erase(ev->keycode);
}

void HandleEvent(Run& run, WindowState& w, XEvent& ev) {
    switch (ev.type) {
        case MapNotify:
            if (ev.xmap.window == w.window && !w.shown) Show(run, w);
            break;
        case ConfigureNotify:
            if (ev.xconfigure.window == w.window) {
                w.pendingWidth = ev.xconfigure.width;
                w.pendingHeight = ev.xconfigure.height;
                w.configured = true;
            }
            break;
        case Expose:
            if (ev.xexpose.window == w.window && ev.xexpose.count == 0) w.exposed = true;
            break;
        case DestroyNotify:
            if (ev.xdestroywindow.window == w.window) {
                w.gone = true;
                w.quit = true;
            }
            break;
        case ClientMessage:
            if (ev.xclient.message_type == w.wmProtocols && (Atom)ev.xclient.data.l[0] == w.wmDelete) w.quit = true;
            break;
        case ButtonPress: {
            if (ev.xbutton.button != Button1 || !w.shown) break;
            int gx = 0, gy = 0;
            PlatformGetPortGlobalOrigin(w.port, &gx, &gy);
            Instance* t = InstanceAt(run.instances, ev.xbutton.x_root - gx, ev.xbutton.y_root - gy);
            if (!t) break;
            w.focus = t;
            EventRecord e = MakeEvent(mouseDown, 0, ev.xbutton.x_root, ev.xbutton.y_root, ModifiersFromX(ev.xbutton.state));
            CallEvent(*t, &e);
            break;
        }
        case KeyPress:
            if (w.shown) HandleKeyPress(run, w, &ev.xkey);
            break;
        case KeyRelease:
            HandleKeyRelease(w, &ev.xkey);
            break;
        case FocusOut:
            w.keysDown.clear();
            break;
        default:
            break;
    }
}

// One slot of the display's frame: streams move at the first slot, and each instance gets its
// null event in a slot of its own. The plug-in times every motion from the previous frame of any
// instance, so null events sent back to back would give all but the first a step of almost
// nothing; spread over the frame, every instance moves at the same pace.
void IdleSlot(Run& run, WindowState& w, size_t slot) {
    if (slot == 0) {
        if (w.exposed) {
            // Uncovered panes are drawn again; the plug-in draws on demand only.
            w.exposed = false;
            for (auto& inst : run.instances)
                if (inst->alive) CallSetWindow(*inst);
        }
        StreamsPoll(false);
        for (auto& inst : run.instances) StreamStep(*inst, run.options.rate);
    }
    Instance& inst = *run.instances[slot];
    if (!inst.alive) return;
    ::Window root, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(w.display, DefaultRootWindow(w.display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    EventRecord e = MakeEvent(nullEvent, 0, rx, ry, ModifiersFromX(mask));
    CallEvent(inst, &e);
}

}  // namespace

int RunWindowed(Run& run) {
    WindowState w;
    w.display = (Display*)PlatformXDisplay();
    if (!w.display) {
        Note("no X display");
        EndInstances(run);
        return 1;
    }
    int screen = DefaultScreen(w.display);
    int screenWidth = DisplayWidth(w.display, screen), screenHeight = DisplayHeight(w.display, screen);
    std::vector<PaneSize> sizes = Sizes(run);
    if (sizes.size() == 1) {
        w.width = sizes[0].width;
        w.height = sizes[0].height;
    } else {
        std::vector<PaneRect> rects = FlowPanes(sizes, DefaultWindowWidth(sizes, screenWidth));
        LayoutExtent(rects, &w.width, &w.height);
        w.height = std::min(w.height, screenHeight);
    }
    std::string title = "Orvalund VR - " + (run.instances.size() == 1 ? run.instances[0]->file
                                                                    : std::to_string(run.instances.size()) +
                                                                          " panoramas");
    w.port = PlatformNewWindowPort(w.width, w.height, title.c_str());
    if (!w.port) {
        Note("cannot open a window of " + std::to_string(w.width) + "x" + std::to_string(w.height));
        EndInstances(run);
        return 1;
    }
    w.window = (::Window)PlatformPortXWindow(w.port);

    XWindowAttributes attrs;
    long mask = StructureNotifyMask | ExposureMask | ButtonPressMask | KeyPressMask | KeyReleaseMask | FocusChangeMask;
    if (XGetWindowAttributes(w.display, w.window, &attrs)) mask |= attrs.your_event_mask;
    XSelectInput(w.display, w.window, mask);
    w.wmProtocols = XInternAtom(w.display, "WM_PROTOCOLS", False);
    w.wmDelete = XInternAtom(w.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(w.display, w.window, &w.wmDelete, 1);
    long pid = (long)getpid();
    XChangeProperty(w.display, w.window, XInternAtom(w.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, (unsigned char*)&pid, 1);
    XClassHint hint;
    hint.res_name = const_cast<char*>("orvalund-view");
    hint.res_class = const_cast<char*>("Orvalund-view");
    XSetClassHint(w.display, w.window, &hint);
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(w.display, True, &detectable);

    if (XGetWindowAttributes(w.display, w.window, &attrs) && attrs.map_state == IsViewable)
        Show(run, w);
    else
        XMapWindow(w.display, w.window);
    XFlush(w.display);

    const double start = RealSeconds();
    double nextTick = start;
    const double slotSeconds = kTickSeconds / (double)run.instances.size();
    size_t slot = 0;
    int fd = ConnectionNumber(w.display);
    while (!w.quit && !QuitRequested()) {
        while (!w.quit && XPending(w.display)) {
            XEvent ev;
            XNextEvent(w.display, &ev);
            HandleEvent(run, w, ev);
        }
        if (w.quit || QuitRequested()) break;
        if (w.shown && w.configured) {
            w.configured = false;
            if (w.pendingWidth > 0 && w.pendingHeight > 0 &&
                (w.pendingWidth != w.width || w.pendingHeight != w.height)) {
                w.width = w.pendingWidth;
                w.height = w.pendingHeight;
                PlatformResizePort(w.port, w.width, w.height);
            }
            LayOut(run, w);
            w.exposed = false;
        }
        double now = RealSeconds();
        if (run.options.after >= 0.0 && now - start >= run.options.after) break;
        if (w.shown && now >= nextTick) {
            IdleSlot(run, w, slot);
            slot = (slot + 1) % run.instances.size();
            nextTick += slotSeconds;
            if (nextTick < now) nextTick = now + slotSeconds;   // no burst after a long call
        }
        if (XPending(w.display)) continue;
        double wait = w.shown ? nextTick - RealSeconds() : 0.1;
        int timeout = wait <= 0.0 ? 0 : (int)(wait * 1000.0) + 1;
        struct pollfd p[2] = {{fd, POLLIN, 0}, {PlatformQuitFd(), POLLIN, 0}};
        poll(p, p[1].fd >= 0 ? 2 : 1, timeout);
    }
    if (QuitRequested()) Note("interrupted");
    if (w.gone) XSetErrorHandler(IgnoreXErrors);   // what was drawn into is gone already
    EndInstances(run);
    if (!w.gone) PlatformDisposePort(w.port);
    XFlush(w.display);
    return 0;
}

}  // namespace host
