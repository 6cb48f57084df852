// Event records, mouse and keyboard polling, and port coordinates.
#pragma once
#include "MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt16 EventKind;
typedef UInt16 EventMask;
typedef UInt16 EventModifiers;

enum {
    nullEvent = 0,
    mouseDown = 1,
    mouseUp = 2,
    keyDown = 3,
    keyUp = 4,
    autoKey = 5,
    updateEvt = 6,
    activateEvt = 8
};

enum {
    mDownMask = 0x0002,
    mUpMask = 0x0004,
    keyDownMask = 0x0008,
    keyUpMask = 0x0010,
    autoKeyMask = 0x0020,
    everyEvent = 0xFFFF
};

// Modifier bits as GetCurrentEventKeyModifiers reports them.
enum {
    cmdKey = 0x0100,
    shiftKey = 0x0200,
    alphaLock = 0x0400,
    optionKey = 0x0800,
    controlKey = 0x1000
};

enum { kF1KeyMessage = 0x7A10 };   // key code 0x7A, character 0x10

typedef struct EventRecord {
    EventKind what;
    UInt32 message;
    UInt32 when;
    Point where;          // global coordinates
    EventModifiers modifiers;
} EventRecord;

// Live for window ports (the X server), scripted for offscreen ports.
Boolean Button(void);
void GetMouse(Point* mouseLoc);                   // local coordinates of the current port
UInt32 GetCurrentEventKeyModifiers(void);
Boolean GetNextEvent(EventMask eventMask, EventRecord* theEvent);

// The current port and its coordinates.
void SetPort(GrafPtr port);
void GetPort(GrafPtr* port);
void SetOrigin(SInt16 h, SInt16 v);               // local coordinate of the port's top-left
void GlobalToLocal(Point* pt);
void LocalToGlobal(Point* pt);

#ifdef __cplusplus
}
#endif
