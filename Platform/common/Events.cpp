// Event records, mouse and keyboard polling and port coordinates, on both platforms. Where the
// pointer, the button and the modifier keys stand is each platform's own Events.cpp.
#include <deque>
#include "Events.h"
#include "Internal.h"

namespace {

CGrafPtr gCurrentPort = nullptr;
std::deque<EventRecord> gQueue;
// Like the classic queue: a bounded number of records; the oldest go first when it is full.
const size_t kQueueLimit = 64;

// The point where the current port's content starts on the screen, less its local origin.
bool PortOffset(CGrafPtr port, int* dx, int* dy) {
    if (!PlatformPortIsLive(port)) return false;
    int gx = 0, gy = 0;
    PlatformGetPortGlobalOrigin(port, &gx, &gy);
    *dx = gx - port->originH;
    *dy = gy - port->originV;
    return true;
}

}  // namespace

void PlatformEventsPortGone(CGrafPtr port) {
    if (gCurrentPort == port) gCurrentPort = nullptr;
}

CGrafPtr PlatformCurrentPort(void) { return gCurrentPort; }

extern "C" {

void SetPort(GrafPtr port) { gCurrentPort = port; }

void GetPort(GrafPtr* port) {
    if (port) *port = gCurrentPort;
}

void SetOrigin(SInt16 h, SInt16 v) {
    if (!PlatformPortIsLive(gCurrentPort)) return;
    gCurrentPort->originH = h;
    gCurrentPort->originV = v;
}

void GlobalToLocal(Point* pt) {
    int dx = 0, dy = 0;
    if (!pt || !PortOffset(gCurrentPort, &dx, &dy)) return;
    pt->h = PlatformCoordinate((long)pt->h - dx);
    pt->v = PlatformCoordinate((long)pt->v - dy);
}

void LocalToGlobal(Point* pt) {
    int dx = 0, dy = 0;
    if (!pt || !PortOffset(gCurrentPort, &dx, &dy)) return;
    pt->h = PlatformCoordinate((long)pt->h + dx);
    pt->v = PlatformCoordinate((long)pt->v + dy);
}

Boolean Button(void) {
    int x = 0, y = 0;
    Boolean down = false;
    UInt32 mods = 0;
    PlatformInputState(gCurrentPort, &x, &y, &down, &mods);
    return down;
}

void GetMouse(Point* mouseLoc) {
    if (!mouseLoc) return;
    int x = 0, y = 0;
    Boolean down = false;
    UInt32 mods = 0;
    PlatformInputState(gCurrentPort, &x, &y, &down, &mods);
    mouseLoc->h = PlatformCoordinate(x);
    mouseLoc->v = PlatformCoordinate(y);
    int dx = 0, dy = 0;
    if (PortOffset(gCurrentPort, &dx, &dy)) {
        mouseLoc->h = PlatformCoordinate((long)x - dx);
        mouseLoc->v = PlatformCoordinate((long)y - dy);
    }
}

UInt32 GetCurrentEventKeyModifiers(void) {
    int x = 0, y = 0;
    Boolean down = false;
    UInt32 mods = 0;
    PlatformInputState(gCurrentPort, &x, &y, &down, &mods);
    return mods;
}

Boolean GetNextEvent(EventMask eventMask, EventRecord* theEvent) {
    for (size_t i = 0; i < gQueue.size(); i++) {
        EventKind what = gQueue[i].what;
        if (what < 16 && (eventMask & (1u << what))) {
            if (theEvent) *theEvent = gQueue[i];
            gQueue.erase(gQueue.begin() + (long)i);
            return true;
        }
    }
    if (theEvent) {
        int x = 0, y = 0;
        Boolean down = false;
        UInt32 mods = 0;
        PlatformInputState(gCurrentPort, &x, &y, &down, &mods);
        theEvent->what = nullEvent;
        theEvent->message = 0;
        theEvent->when = (UInt32)(PlatformClockNanoseconds() / PLATFORM_FRAME_NS);   // ticks of 1/60 s
        theEvent->where.h = PlatformCoordinate(x);
        theEvent->where.v = PlatformCoordinate(y);
        theEvent->modifiers = (EventModifiers)mods;
    }
    return false;
}

void PlatformPostEvent(const struct EventRecord* event) {
    if (!event) return;
    if (gQueue.size() >= kQueueLimit) gQueue.pop_front();
    gQueue.push_back(*event);
}

}  // extern "C"
