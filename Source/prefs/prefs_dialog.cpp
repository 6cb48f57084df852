// The modal preferences dialog: the window "Prefs" of the interface-definition file, its
// three controls, and OK / Cancel.
#include <stdio.h>

#include "prefs.h"
#include "ogl.h"
#include "Dialogs.h"
#include "mac_specific.h"

// Shows the options in a modal window and writes them back on OK. DoPrefsDialog fills the controls
// from gPrefs and then waits in a nested event loop; the handler copies the controls back, saves,
// and ends that loop. Both sides reach the window through gPrefsWindow, so it must be set before a
// control is looked up.
WindowRef gPrefsWindow = NULL;
EventHandlerUPP gPrefsWinEvtHandler = NULL;

OSStatus PrefsDialogEventHandler(EventHandlerCallRef handler, EventRef event, void* userData);

static const EventTypeSpec list[4] = {
    {kEventClassWindow, kEventWindowClose},
    {kEventClassWindow, kEventWindowDrawContent},
    {kEventClassControl, kEventControlHit},
    {kEventClassCommand, kEventCommandProcess},
};

// The controls in the order of the preference bytes they show.
static const OSType kControlSignatures[3] = {
    0x54636F6D,   // 'Tcom' textureMode
    0x44667269,   // 'Dfri' frictionMode
    0x6869716C,   // 'hiql' smoothLargeTextures
};

// n runs from 0 to 2 in the order of kControlSignatures; it is not checked.
static UInt8* PrefsByte(int n) {
    UInt8* bytes[3] = {&gPrefs.textureMode, &gPrefs.frictionMode, &gPrefs.smoothLargeTextures};
    return bytes[n];
}

static ControlRef FindControl(int n) {
    ControlID id = {kControlSignatures[n], 0};
    ControlRef control = NULL;
    if (GetControlByID(gPrefsWindow, &id, &control) != noErr) return NULL;
    return control;
}

OSStatus PrefsDialogEventHandler(EventHandlerCallRef handler, EventRef event, void* userData) {
    (void)handler;
    (void)userData;
    if (GetEventKind(event) != kEventCommandProcess) return eventNotHandledErr;

    HICommand command = {};
    // Event kinds are numbered within their class, so the kind alone does not prove a command. An
    // event without an HICommand is turned away here.
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, NULL, sizeof(command), NULL, &command) !=
        noErr)
        return eventNotHandledErr;

    if (command.commandID == kHICommandCancel) {
        // Nothing has been copied yet, so cancelling leaves gPrefs untouched.
        QuitAppModalLoopForWindow(gPrefsWindow);
        return eventNotHandledErr;
    }
    if (command.commandID != kHICommandOK) return eventNotHandledErr;

    // A control the window lacks leaves its option as it was.
    for (int n = 0; n < 3; n++) {
        ControlRef control = FindControl(n);
        if (control != NULL) *PrefsByte(n) = (UInt8)(GetControlValue(control) & 0xFF);
    }
    // SavePrefs writes gPrefs as it stands, so the copying must come first.
    SavePrefs();
    QuitAppModalLoopForWindow(gPrefsWindow);
    return eventNotHandledErr;
}

void DoPrefsDialog(int instanceNum) {
    MyInstanceType* me = &gMyInstances[instanceNum];
    // The flag is up for this single frame, which stays on screen until something redraws it.
    me->prefsHilite = 1;
    OGL_DrawScene(instanceNum);
    me->prefsHilite = 0;

    if (CreateWindowFromNib(gNibs, CFSTR("Prefs"), &gPrefsWindow) != noErr) {
        gPrefsWindow = NULL;
        fputs("DoPrefsDialog: CreateWindowFromNib failed!", stdout);
        return;
    }

    for (int n = 0; n < 3; n++) {
        ControlRef control = FindControl(n);
        if (control != NULL) SetControlValue(control, *PrefsByte(n));
    }

    gPrefsWinEvtHandler = NewEventHandlerUPP(PrefsDialogEventHandler);
    InstallEventHandler(GetWindowEventTarget(gPrefsWindow), gPrefsWinEvtHandler, 4, list, NULL, NULL);

    ShowWindow(gPrefsWindow);
    RunAppModalLoopForWindow(gPrefsWindow);

    // The window goes before the UPP, since its installed handler still refers to it.
    DisposeWindow(gPrefsWindow);
    gPrefsWindow = NULL;
    DisposeEventHandlerUPP(gPrefsWinEvtHandler);
    gPrefsWinEvtHandler = NULL;

    OGL_DrawScene(instanceNum);
}
