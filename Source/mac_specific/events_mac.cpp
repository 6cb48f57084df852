// One browser event for one instance: idle steps drive drift, keyboard zoom and fades and
// decide whether a frame is drawn; presses go to the controller bar or start a drag; F1
// opens the preferences.
#include <math.h>

#include "mac_specific.h"
#include "main.h"
#include "ogl.h"
#include "cube.h"
#include "prefs.h"

Boolean IsMouseInPluginPane(int i, int x, int y) {
    MyInstanceType* me = &gMyInstances[i];
    if (x < 0 || y < 0) return false;
    if (me->npWindow == NULL) return false;
    if (x > (SInt32)me->npWindow->width) return false;
    return y <= (SInt32)me->npWindow->height;
}

static void IdleStep(int i, Point mouse) {
    MyInstanceType* me = &gMyInstances[i];
    Boolean redraw = false;

    // Compared in double: a float speed of 0.001f lies just above 0.001 and still drifts.
    if (fabs((double)me->tiltVelocity) > 0.001 || fabs((double)me->panVelocity) > 0.001) {
        redraw = true;
        UpdateCubeDrift(i, true);
    }

    if (IsMouseInPluginPane(i, mouse.h, mouse.v)) {
        UInt32 modifiers = GetCurrentEventKeyModifiers();
        if (modifiers & shiftKey) {
            ZoomStep(i, true);
            me->zoomInHilite = 1;
            redraw = true;
        } else if (modifiers & controlKey) {
            ZoomStep(i, false);
            me->zoomOutHilite = 1;
            redraw = true;
        }
    }

    if (me->fadeLevel < 1.0f) redraw = true;
    if (me->splashAlpha > 0.0f) redraw = true;

    if (me->controllerAnimating || redraw) {
        OGL_DrawScene(i);
        return;
    }
    if (me->zoomInHilite || me->zoomOutHilite) {
        // One more frame draws the zoom buttons released.
        me->zoomInHilite = 0;
        me->zoomOutHilite = 0;
        OGL_DrawScene(i);
        return;
    }
    // Nothing to draw, but the timer moves on, so the next moving frame gets a short step
    // rather than the whole quiet period.
    CalcFramesPerSecond_Mac(i);
}

void HandleBrowserEvent_Mac(int i, EventRecord* event) {
    MyInstanceType* me = &gMyInstances[i];

    // Safari leaves the port's origin on the pane; the others need it set from the port offset.
    if (me->browserType != 0) SetOrigin((SInt16)me->portX, (SInt16)me->portY);
    Point mouseCoordInPane = event->where;
    GlobalToLocal(&mouseCoordInPane);

    switch (event->what) {
        case nullEvent:
            IdleStep(i, mouseCoordInPane);
            break;
        case mouseDown:
            if (!CheckClickOnControllerIcon(i, (float)mouseCoordInPane.h, (float)mouseCoordInPane.v))
                InteractivelyDragCube(i);
            break;
        case keyDown:
            if (IsMouseInPluginPane(i, mouseCoordInPane.h, mouseCoordInPane.v) && event->message == kF1KeyMessage)
                DoPrefsDialog(i);
            break;
        default:
            break;
    }
}
