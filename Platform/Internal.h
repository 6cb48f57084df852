// Platform internals shared between its service files. Not seen by the plug-in.
#pragma once
#include "MacTypes.h"
#include "PlatformHost.h"

enum PortKind { kWindowPortKind = 1, kOffscreenPortKind = 2, kGWorldKind = 3 };

struct OpaquePixMap {
    CGrafPtr owner;
    SInt16 cmpCount;   // 3 unless set: importers write opaque pixels
};

struct OpaqueGrafPtr {
    int kind;                    // PortKind
    int width, height;           // content size (ports), image size (offscreen images)
    int globalX, globalY;        // where the content's top-left lies on the screen
    bool globalSet;
    SInt16 originH, originV;     // local coordinate of the top-left corner (SetOrigin)
    // offscreen port: the frame as R, G, B, A, rows top first
    unsigned char* frame;
    // window port
    unsigned long xwindow;
    // offscreen image (GWorld) over caller memory
    unsigned char* baseAddr;
    SInt32 rowBytes;
    Rect bounds;
    OpaquePixMap pixMap;
    struct OpaquePixMap* pixMapPtr;   // GetGWorldPixMap hands out &pixMapPtr
    WindowRef window;            // the window that owns a port
};

enum WindowKind { kBrowserWindowKind = 1, kDialogWindowKind = 2 };

struct OpaqueWindowPtr {
    int kind;          // WindowKind
    CGrafPtr port;     // browser windows: their port
    void* dialog;      // dialog windows: the dialog's own state
};

// Events.cpp: the current port (SetPort).
CGrafPtr PlatformCurrentPort(void);
// Timer.cpp: a buffer was swapped (counts it; the virtual clock steps one frame).
void PlatformNoteSwap(void);
// Script.cpp: the next scripted dialog action (set or command) that is due at the current
// clock time and not yet taken; false when none is due.
Boolean PlatformTakeDueDialogAction(PlatformScriptAction* action);
// Script.cpp: true while the script still has actions after the current time.
Boolean PlatformScriptHasFutureActions(void);
// AGL.cpp: register and check browser windows (IsValidWindowPtr).
void PlatformRegisterWindow(WindowRef w);
void PlatformUnregisterWindow(WindowRef w);
