// Windows made from interface-definition files, their controls, command events and the
// application-modal loop (GTK 3 with a display; a scripted user in headless runs).
#pragma once
#include "MacTypes.h"
#include "Bundle.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares how a dialog is built and run: a window is created from a nib reference, its controls
// are looked up by ControlID, and a handler is installed on the window's event target before the
// modal loop starts. The handler receives each event as an EventRef and reads its class, kind and
// parameters through the calls below. Windows, controls and events are opaque pointers, so callers
// can reach their contents only through these functions.
typedef struct OpaqueControlRef* ControlRef;
typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;
typedef OSType EventParamName;
typedef OSType EventParamType;

typedef struct ControlID {
    OSType signature;
    SInt32 id;
} ControlID;

// A kind has meaning only together with its class, so a handler for several classes must compare
// both.
typedef struct EventTypeSpec {
    UInt32 eventClass;
    UInt32 eventKind;
} EventTypeSpec;

typedef struct HICommand {
    UInt32 attributes;
    UInt32 commandID;
    struct {
        void* menuRef;
        UInt16 menuItemIndex;
    } menu;
} HICommand;

// Four-character codes are packed with the first character in the highest byte, so 'w' (0x77)
// leads 'wind'.
enum {
    kEventClassWindow = 0x77696E64,   // 'wind'
    kEventClassControl = 0x636E746C,  // 'cntl'
    kEventClassCommand = 0x636D6473   // 'cmds'
};
enum {
    kEventWindowDrawContent = 2,
    kEventWindowClose = 72,
    kEventControlHit = 13,
    kEventCommandProcess = 1
};
enum {
    kEventParamDirectObject = 0x2D2D2D2D,  // '----'
    typeHICommand = 0x68636D64             // 'hcmd'
};
enum {
    eventNotHandledErr = -9874,
    errUnknownControl = -30584,
    eventParameterNotFoundErr = -9870
};
// The two trailing spaces (0x20) are part of the OK code.
enum {
    kHICommandOK = 0x6F6B2020,      // 'ok  '
    kHICommandCancel = 0x6E6F7421   // 'not!'
};

OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow);
OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl);
void SetControlValue(ControlRef theControl, SInt16 newValue);
SInt16 GetControlValue(ControlRef theControl);
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine);
void DisposeEventHandlerUPP(EventHandlerUPP userUPP);
EventTargetRef GetWindowEventTarget(WindowRef inWindow);
// inList must hold at least inNumTypes entries.
OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef);
void ShowWindow(WindowRef window);
// Runs until QuitAppModalLoopForWindow is called for the same window, typically from a command
// handler.
OSStatus RunAppModalLoopForWindow(WindowRef inWindow);
OSStatus QuitAppModalLoopForWindow(WindowRef inWindow);
void DisposeWindow(WindowRef window);   // also removes the handlers installed on it
UInt32 GetEventKind(EventRef inEvent);
UInt32 GetEventClass(EventRef inEvent);
// inBufferSize is the room at outData in bytes: for typeHICommand, pass sizeof(HICommand).
OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, UInt32 inBufferSize, UInt32* outActualSize,
                           void* outData);

#ifdef __cplusplus
}
#endif
