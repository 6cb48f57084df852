// A run in an X11 window: every pane in one resizable window, laid out in a grid that fits the
// screen and reflows on every resize, null events at the display's refresh rate and none while
// the window cannot be seen (unmapped, minimised or fully covered), presses and keys from the X
// server as event records. An uncovered pane is put back by the platform from its last frame,
// so nothing here redraws on Expose.
#include <X11/XKBlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <map>
#include <set>
#include "Host.h"

namespace host {

namespace {

const double kDefaultRefreshHz = 60.0;   // where the display does not say
// The wheel and + / - zoom as shift and control held this long per notch (the plug-in zooms 40
// degrees a second: 4 degrees a notch); an arrow key turns as a drag held this far from its
// press point (about 29 degrees a second at the plug-in's usual drag sensitivity).
const double kNotchSeconds = 0.1;
const int kArrowDragPixels = 80;

struct WindowState {
    Display* display = nullptr;
    ::Window window = 0;
    CGrafPtr port = nullptr;
    int width = 0, height = 0;       // content size the panes are laid out in
    int pendingWidth = 0, pendingHeight = 0;
    bool shown = false;
    bool configured = false;         // a ConfigureNotify came since the last layout
    bool gone = false;               // destroyed from outside
    bool fullScreen = false;         // covered the screen ourselves (no window manager)
    int savedX = 0, savedY = 0, savedWidth = 0, savedHeight = 0;
    bool pointerKnown = false;
    int pointerX = 0, pointerY = 0;
    unsigned pointerMask = 0;
    bool quit = false;
    Atom wmDelete = 0, wmProtocols = 0;
    std::set<unsigned> keysDown;
    Instance* focus = nullptr;       // the pane clicked last
    std::map<Instance*, Notice> notices;   // the messages over failed panes, as drawn
    // What the user can see of the window: idle events go only while all three allow it.
    bool mapped = false, obscured = false, hiddenState = false;
    Atom netWmState = 0, netWmStateHidden = 0;
    double frameSeconds = 1.0 / kDefaultRefreshHz;
    // Zooming for the wheel: the modifier held for the plug-in until then, over that pane.
    double zoomUntil = 0.0;
    UInt32 zoomModifier = 0;
    Instance* zoomPane = nullptr;
    // Device pixels per pixel the user means (2 on a high-resolution screen): sizes given to the
    // host are the user's, the panes and everything the plug-in is told are the display's.
    int scale = 1;
};

bool Visible(const WindowState& w) { return w.shown && w.mapped && !w.obscured && !w.hiddenState; }

// The refresh rate of the monitor that shows most of the window, from XRandR; 0 when it cannot
// tell (no extension, a mode without timings).
double RefreshHz(Display* d, ::Window window) {
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(d, &eventBase, &errorBase)) return 0.0;
    XWindowAttributes a;
    int wx = 0, wy = 0;
    ::Window child;
    if (!XGetWindowAttributes(d, window, &a) ||
        !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &wx, &wy, &child))
        return 0.0;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
    if (!res) return 0.0;
    double best = 0.0;
    long bestArea = -1;
    for (int c = 0; c < res->ncrtc; c++) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, res->crtcs[c]);
        if (!crtc) continue;
        long ox = std::max(0, std::min(wx + a.width, crtc->x + (int)crtc->width) - std::max(wx, crtc->x));
        long oy = std::max(0, std::min(wy + a.height, crtc->y + (int)crtc->height) - std::max(wy, crtc->y));
        for (int m = 0; crtc->mode && m < res->nmode; m++) {
            const XRRModeInfo& mode = res->modes[m];
            if (mode.id != crtc->mode || !mode.hTotal || !mode.vTotal || ox * oy <= bestArea) continue;
            double vTotal = mode.vTotal * ((mode.modeFlags & RR_DoubleScan) ? 2.0 : 1.0) /
                            ((mode.modeFlags & RR_Interlace) ? 2.0 : 1.0);
            best = (double)mode.dotClock / ((double)mode.hTotal * vTotal);
            bestArea = ox * oy;
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(res);
    return best;
}

// One frame of the display the window is on; the rate is believed between 20 and 500 Hz.
double FrameSeconds(Display* d, ::Window window) {
    double hz = RefreshHz(d, window);
    if (!(hz >= 20.0 && hz <= 500.0)) hz = kDefaultRefreshHz;
    return 1.0 / hz;
}

// Whether the window manager has the window hidden (minimised, or on another desktop's shade).
bool StateHidden(WindowState& w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool hidden = false;
    if (XGetWindowProperty(w.display, w.window, w.netWmState, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success && data) {
        for (unsigned long i = 0; i < count; i++) hidden = hidden || ((Atom*)data)[i] == w.netWmStateHidden;
    }
    if (data) XFree(data);
    return hidden;
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

std::vector<PaneSize> Sizes(const Run& run) {
    std::vector<PaneSize> sizes;
    for (size_t i = 0; i < run.instances.size(); i++) sizes.push_back(PaneSizeFor(run.options, i));
    return sizes;
}

// The message window's picture, put into it again whenever it is uncovered.
void PaintNotice(WindowState& w, Instance& inst) {
    auto it = w.notices.find(&inst);
    if (it == w.notices.end() || !inst.noticeWindow) return;
    Notice& n = it->second;
    int screen = DefaultScreen(w.display);
    XImage* image = XCreateImage(w.display, DefaultVisual(w.display, screen), (unsigned)DefaultDepth(w.display, screen),
                                 ZPixmap, 0, (char*)n.pixels.data(), (unsigned)n.width, (unsigned)n.height, 32, 0);
    if (!image) return;
    GC gc = XCreateGC(w.display, (::Window)inst.noticeWindow, 0, nullptr);
    XPutImage(w.display, (::Window)inst.noticeWindow, gc, image, 0, 0, 0, 0, (unsigned)n.width, (unsigned)n.height);
    XFreeGC(w.display, gc);
    image->data = nullptr;   // the notice's own
    XDestroyImage(image);
}

// A failed pane gets its message over it, in a child window above the pane's own, at its
// place in the current layout.
void UpdateNotice(WindowState& w, Instance& inst) {
    Notice n;
    if (!inst.hasWindow || !RenderNotice(inst, w.scale, &n)) return;
    if (!inst.noticeWindow) {
        inst.noticeWindow = XCreateSimpleWindow(w.display, w.window, n.x, n.y, (unsigned)n.width,
                                                (unsigned)n.height, 0, 0, 0);
        XSelectInput(w.display, (::Window)inst.noticeWindow, ExposureMask);
        // Its words, for whoever cannot read the pixels (a screen reader's name, a test).
        std::string text = NoticeText(inst);
        XStoreName(w.display, (::Window)inst.noticeWindow, text.c_str());
        XMapRaised(w.display, (::Window)inst.noticeWindow);
    } else {
        XMoveResizeWindow(w.display, (::Window)inst.noticeWindow, n.x, n.y, (unsigned)n.width, (unsigned)n.height);
        XRaiseWindow(w.display, (::Window)inst.noticeWindow);
    }
    w.notices[&inst] = std::move(n);
    PaintNotice(w, inst);
}

void UpdateNotices(Run& run, WindowState& w, bool all) {
    for (auto& inst : run.instances)
        if ((all || !inst->noticeWindow) && !FailureOf(*inst).empty()) UpdateNotice(w, *inst);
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
        // Laid out in the sizes the user sees, then in the display's own pixels.
        rects = GridPanes(Sizes(run), std::max(1, w.width / w.scale), std::max(1, w.height / w.scale));
        for (PaneRect& r : rects) {
            int right = std::min(w.width, (r.x + r.width) * w.scale), bottom = std::min(w.height, (r.y + r.height) * w.scale);
            r.x *= w.scale;
            r.y *= w.scale;
            r.width = std::max(1, right - r.x);
            r.height = std::max(1, bottom - r.y);
        }
    }
    for (size_t i = 0; i < run.instances.size(); i++) {
        Instance& inst = *run.instances[i];
        PlaceInstance(inst, w.port, rects[i], w.width, w.height);
        if (inst.alive) CallSetWindow(inst);
    }
    UpdateNotices(run, w, true);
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

Atom AtomOf(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Whether a window manager runs that handles the given _NET_WM_STATE.
bool WindowManagerSupports(Display* d, const char* state) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window root = DefaultRootWindow(d);
    if (XGetWindowProperty(d, root, AtomOf(d, "_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != Success || !data || count == 0) {
        if (data) XFree(data);
        return false;
    }
    XFree(data);
    data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, root, AtomOf(d, "_NET_SUPPORTED"), 0, 4096, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success && data) {
        Atom wanted = AtomOf(d, state);
        for (unsigned long i = 0; i < count; i++) found = found || ((Atom*)data)[i] == wanted;
        XFree(data);
    }
    return found;
}

// F11: the window manager's own full screen where there is one, else the window covers the
// screen itself (and F11 again puts it back).
void ToggleFullScreen(WindowState& w) {
    Display* d = w.display;
    if (WindowManagerSupports(d, "_NET_WM_STATE_FULLSCREEN")) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w.window;
        e.xclient.message_type = AtomOf(d, "_NET_WM_STATE");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;   // toggle
        e.xclient.data.l[1] = (long)AtomOf(d, "_NET_WM_STATE_FULLSCREEN");
        e.xclient.data.l[3] = 1;   // from an application
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else if (!w.fullScreen) {
        ::Window child;
        XTranslateCoordinates(d, w.window, DefaultRootWindow(d), 0, 0, &w.savedX, &w.savedY, &child);
        w.savedWidth = w.width;
        w.savedHeight = w.height;
        int screen = DefaultScreen(d);
        XMoveResizeWindow(d, w.window, 0, 0, (unsigned)DisplayWidth(d, screen), (unsigned)DisplayHeight(d, screen));
        XRaiseWindow(d, w.window);
        w.fullScreen = true;
    } else {
        XMoveResizeWindow(d, w.window, w.savedX, w.savedY, (unsigned)w.savedWidth, (unsigned)w.savedHeight);
        w.fullScreen = false;
    }
    XFlush(d);
}

// Input that queued for the window while a modal dialog ran was meant for the dialog.
void CallAndForgetDialogInput(WindowState& w, Instance& inst, EventRecord* e) {
    unsigned long dialogs = PlatformModalDialogsRun();
    CallEvent(inst, e);
    if (PlatformModalDialogsRun() == dialogs) return;
    XEvent ev;
    while (XCheckWindowEvent(w.display, w.window, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask,
                             &ev)) {
    }
    w.keysDown.clear();
}

// One notch of the wheel (or + / -) over a pane: its zoom modifier held a while longer; the
// other way round starts afresh.
void ZoomNotch(WindowState& w, Instance* pane, bool in) {
    UInt32 modifier = in ? shiftKey : controlKey;
    double now = RealSeconds();
    if (modifier != w.zoomModifier || w.zoomPane != pane || w.zoomUntil < now) w.zoomUntil = now;
    w.zoomUntil += kNotchSeconds;
    w.zoomModifier = modifier;
    w.zoomPane = pane;
}

// What the plug-in's polling sees of the wheel now.
void ApplyZoom(WindowState& w) {
    bool zooming = w.zoomPane && RealSeconds() < w.zoomUntil;
    if (!zooming) w.zoomPane = nullptr;
    PlatformSetVirtualModifiers(zooming ? w.zoomModifier : 0);
}

// The turn of a held arrow key: the plug-in's own drag, from the pane's middle, with the pointer
// held at an offset that way until the key is let go.
void ArrowDrag(WindowState& w, Instance& inst, KeySym sym, XKeyEvent* ev) {
    int dx = 0, dy = 0;
    if (sym == XK_Left || sym == XK_KP_Left) dx = -kArrowDragPixels;
    if (sym == XK_Right || sym == XK_KP_Right) dx = kArrowDragPixels;
    if (sym == XK_Up || sym == XK_KP_Up) dy = -kArrowDragPixels;
    if (sym == XK_Down || sym == XK_KP_Down) dy = kArrowDragPixels;
    int gx = 0, gy = 0;
    PlatformGetPortGlobalOrigin(w.port, &gx, &gy);
    int px = gx + inst.rect.x + inst.rect.width / 2, py = gy + inst.rect.y + inst.rect.height / 2;
    PlatformStartVirtualDrag(ev->keycode, px, py, dx, dy);
    EventRecord e = MakeEvent(mouseDown, 0, px, py, ModifiersFromX(ev->state));
    CallAndForgetDialogInput(w, inst, &e);
    PlatformEndVirtualDrag();
}

void HandleKeyPress(Run& run, WindowState& w, XKeyEvent* ev) {
    KeySym sym = XLookupKeysym(ev, 0);
    bool control = ev->state & ControlMask, other = ev->state & (Mod1Mask | Mod4Mask);
    if ((control && (sym == XK_q || sym == XK_w)) ||
        (!control && !other && (sym == XK_q || sym == XK_Escape))) {
        w.quit = true;
        return;
    }
    if (sym == XK_F11) {
        ToggleFullScreen(w);
        return;
    }
    UInt32 message = 0;
    if (!KeyMessage(ev, &message)) return;
    int gx = 0, gy = 0;
    PlatformGetPortGlobalOrigin(w.port, &gx, &gy);
    bool repeat = w.keysDown.count(ev->keycode) != 0;
    w.keysDown.insert(ev->keycode);
    // Keys the plug-in has no use for, translated: + and - as the wheel, arrows as a drag.
    KeySym typed = NoSymbol;
    char text[8];
    XLookupString(ev, text, sizeof text, &typed, nullptr);
    bool plus = typed == XK_plus || typed == XK_KP_Add || typed == XK_equal;
    bool minus = typed == XK_minus || typed == XK_KP_Subtract;
    bool arrow = (sym >= XK_Left && sym <= XK_Down) || (sym >= XK_KP_Left && sym <= XK_KP_Down);
    if (plus || minus || (arrow && !(ev->state & (ControlMask | Mod1Mask | Mod4Mask)))) {
        Instance* t = KeyTarget(run, w, ev->x_root - gx, ev->y_root - gy);
        if (t && (plus || minus)) {
            ZoomNotch(w, t, plus);
            return;
        }
        // A repeat comes after its drag has ended: the key was held through it.
        if (t && arrow) {
            if (!repeat) ArrowDrag(w, *t, sym, ev);
            return;
        }
    }
    if (repeat) {
        EventRecord e = MakeEvent(autoKey, message, ev->x_root, ev->y_root, ModifiersFromX(ev->state));
        PlatformPostEvent(&e);
        return;
    }
    Instance* t = KeyTarget(run, w, ev->x_root - gx, ev->y_root - gy);
    if (!t) return;
    EventRecord e = MakeEvent(keyDown, message, ev->x_root, ev->y_root, ModifiersFromX(ev->state));
    CallAndForgetDialogInput(w, *t, &e);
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
    if (PlatformHandleXEvent(&ev)) return;
    switch (ev.type) {
        case Expose:
            for (auto& inst : run.instances)
                if (inst->noticeWindow && ev.xexpose.window == (::Window)inst->noticeWindow && ev.xexpose.count == 0)
                    PaintNotice(w, *inst);
            break;
        case MapNotify:
            if (ev.xmap.window != w.window) break;
            w.mapped = true;
            if (!w.shown) Show(run, w);
            break;
        case UnmapNotify:
            if (ev.xunmap.window == w.window) w.mapped = false;
            break;
        case VisibilityNotify:
            if (ev.xvisibility.window == w.window) w.obscured = ev.xvisibility.state == VisibilityFullyObscured;
            break;
        case PropertyNotify:
            if (ev.xproperty.window == w.window && ev.xproperty.atom == w.netWmState) w.hiddenState = StateHidden(w);
            break;
        case ConfigureNotify:
            if (ev.xconfigure.window == w.window) {
                w.pendingWidth = ev.xconfigure.width;
                w.pendingHeight = ev.xconfigure.height;
                w.configured = true;
            }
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
            bool wheel = ev.xbutton.button == Button4 || ev.xbutton.button == Button5;
            if ((ev.xbutton.button != Button1 && !wheel) || !w.shown) break;
            int gx = 0, gy = 0;
            PlatformGetPortGlobalOrigin(w.port, &gx, &gy);
            Instance* t = InstanceAt(run.instances, ev.xbutton.x_root - gx, ev.xbutton.y_root - gy);
            if (!t) break;
            if (wheel) {
                ZoomNotch(w, t, ev.xbutton.button == Button4);   // away from the user: closer
                break;
            }
            w.focus = t;
            EventRecord e = MakeEvent(mouseDown, 0, ev.xbutton.x_root, ev.xbutton.y_root, ModifiersFromX(ev.xbutton.state));
            CallAndForgetDialogInput(w, *t, &e);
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
// nothing; spread over the frame, every instance moves at the same pace. Streams go on while
// the window cannot be seen; idle events do not.
void IdleSlot(Run& run, WindowState& w, size_t slot) {
    if (slot == 0) {
        StreamsPoll(false);
        for (auto& inst : run.instances) StreamStep(*inst, run.options.rate);
        UpdateNotices(run, w, false);
    }
    if (!Visible(w)) return;
    // One look at the pointer per frame serves every pane's null event of that frame.
    if (slot == 0 || !w.pointerKnown) {
        ::Window root, child;
        int wx = 0, wy = 0;
        XQueryPointer(w.display, DefaultRootWindow(w.display), &root, &child, &w.pointerX, &w.pointerY, &wx, &wy,
                      &w.pointerMask);
        w.pointerKnown = true;
    }
    Instance& inst = *run.instances[slot];
    ApplyZoom(w);
    // A pane that took data in this frame has drawn its frame already.
    if (inst.stream.wrote) {
        inst.stream.wrote = false;
        return;
    }
    if (!WantsIdle(inst)) return;
    int x = w.pointerX, y = w.pointerY;
    if (&inst == w.zoomPane) {
        // The plug-in zooms a pane only with the pointer over it: + and - zoom the pane they
        // went to wherever the pointer is.
        int gx = 0, gy = 0;
        PlatformGetPortGlobalOrigin(w.port, &gx, &gy);
        if (!PointInClip(inst.npWindow.clipRect, x - gx, y - gy)) {
            x = gx + inst.rect.x + inst.rect.width / 2;
            y = gy + inst.rect.y + inst.rect.height / 2;
        }
    }
    EventRecord e = MakeEvent(nullEvent, 0, x, y, ModifiersFromX(w.pointerMask));
    CallEvent(inst, &e);
}

// Where windows may go: the window manager's work area (without panels), else the screen, less
// room for a frame when a window manager draws one.
void WorkArea(Display* d, int* width, int* height) {
    int screen = DefaultScreen(d);
    *width = DisplayWidth(d, screen);
    *height = DisplayHeight(d, screen);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), AtomOf(d, "_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success && data && format == 32 && count >= 4) {
        long* area = (long*)data;
        if (area[2] > 0 && area[3] > 0) {
            *width = (int)area[2];
            *height = (int)area[3];
        }
    }
    if (data) XFree(data);
    if (WindowManagerSupports(d, "_NET_WM_STATE_FULLSCREEN")) {
        *width -= 8;
        *height -= 32;
    }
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
    int areaWidth = 0, areaHeight = 0;
    WorkArea(w.display, &areaWidth, &areaHeight);
    w.scale = PlatformScaleFactor();
    std::vector<PaneSize> sizes = Sizes(run);
    PaneSize first = GridWindowSize(sizes, areaWidth / w.scale, areaHeight / w.scale);
    first.width *= w.scale;
    first.height *= w.scale;
    w.width = first.width;
    w.height = first.height;
    std::string title = "Orvalund VR - " + (run.instances.size() == 1 ? run.instances[0]->file
                                                                    : std::to_string(run.instances.size()) +
                                                                          " panoramas");
    w.port = PlatformNewHiddenWindowPort(w.width, w.height, title.c_str());
    if (!w.port) {
        Note("cannot open a window of " + std::to_string(w.width) + "x" + std::to_string(w.height));
        EndInstances(run);
        return 1;
    }
    w.window = (::Window)PlatformPortXWindow(w.port);

    XWindowAttributes attrs;
    long mask = StructureNotifyMask | ExposureMask | ButtonPressMask | KeyPressMask | KeyReleaseMask | FocusChangeMask |
                VisibilityChangeMask | PropertyChangeMask;
    if (XGetWindowAttributes(w.display, w.window, &attrs)) mask |= attrs.your_event_mask;
    XSelectInput(w.display, w.window, mask);
    w.wmProtocols = XInternAtom(w.display, "WM_PROTOCOLS", False);
    w.wmDelete = XInternAtom(w.display, "WM_DELETE_WINDOW", False);
    w.netWmState = XInternAtom(w.display, "_NET_WM_STATE", False);
    w.netWmStateHidden = XInternAtom(w.display, "_NET_WM_STATE_HIDDEN", False);
    XSetWMProtocols(w.display, w.window, &w.wmDelete, 1);
    long pid = (long)getpid();
    XChangeProperty(w.display, w.window, XInternAtom(w.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, (unsigned char*)&pid, 1);
    XClassHint hint;
    hint.res_name = const_cast<char*>("orvalund-view");
    hint.res_class = const_cast<char*>("Orvalund-view");
    XSetClassHint(w.display, w.window, &hint);
    // Never smaller than what holds the controller bar, unless the panes were wished smaller.
    PaneSize least = GridMinimumSize(sizes.size());
    least.width *= w.scale;
    least.height *= w.scale;
    XSizeHints* sizeHints = XAllocSizeHints();
    if (sizeHints) {
        sizeHints->flags = PMinSize | PSize;
        sizeHints->min_width = std::min(least.width, w.width);
        sizeHints->min_height = std::min(least.height, w.height);
        sizeHints->width = w.width;
        sizeHints->height = w.height;
        XSetWMNormalHints(w.display, w.window, sizeHints);
        XFree(sizeHints);
    }
    if (!SetWindowIcon(w.display, w.window)) Note("the window has no icon");
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(w.display, True, &detectable);

    if (XGetWindowAttributes(w.display, w.window, &attrs) && attrs.map_state == IsViewable) {
        w.mapped = true;
        Show(run, w);
    } else
        XMapWindow(w.display, w.window);
    XFlush(w.display);

    const double start = RealSeconds();
    double nextTick = start;
    size_t slot = 0;
    bool wasVisible = false;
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
            w.frameSeconds = FrameSeconds(w.display, w.window);   // it may have moved to another monitor
        }
        double now = RealSeconds();
        if (run.options.after >= 0.0 && now - start >= run.options.after) break;
        bool visible = Visible(w);
        if (visible && !wasVisible) {
            // Seen again: every pane's idle event now, from the first slot.
            nextTick = now;
            slot = 0;
        }
        wasVisible = visible;
        // Unseen, the clock only runs for streams still arriving.
        bool ticking = w.shown && (visible || std::any_of(run.instances.begin(), run.instances.end(),
                                                          [](const std::unique_ptr<Instance>& i) { return !StreamEnded(*i); }));
        const double slotSeconds = w.frameSeconds / (double)run.instances.size();
        if (ticking && now >= nextTick) {
            IdleSlot(run, w, slot);
            slot = (slot + 1) % run.instances.size();
            nextTick += slotSeconds;
            if (nextTick < now) nextTick = now + slotSeconds;   // no burst after a long call
        }
        if (XPending(w.display)) continue;
        double wait = ticking ? nextTick - RealSeconds() : 0.25;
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
