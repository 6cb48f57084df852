// Navigation: the mouse feeds pan and tilt speeds, the speeds are integrated over the frame
// time and drained by friction, and shift or control change the field of view.
#include "Events.h"
#include "Instances.h"
#include "ogl.h"
#include "prefs.h"
#include "cube.h"

void UpdateCubeDrift(int instanceNum, Boolean doFriction) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    float dt = inst->frameTime;

    inst->tilt = inst->tilt + dt * inst->tiltVelocity;
    inst->pan = inst->pan + dt * inst->panVelocity;

    // The speed is kept at a limit, so the view leaves it again only when the speed turns.
    if (inst->tilt < inst->tiltMin)
        inst->tilt = inst->tiltMin;
    else if (inst->tilt > inst->tiltMax)
        inst->tilt = inst->tiltMax;

    if (!doFriction || inst->autoPan) return;

    float decay = 1.0f - 8.0f * dt;
    if (decay < 0.0f) decay = 0.0f;
    inst->tiltVelocity *= decay;
    inst->panVelocity *= decay;
}

void ZoomStep(int instanceNum, Boolean zoomIn) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    if (zoomIn) {
        inst->fov = inst->fov - 40.0 * inst->frameTime;
        if (inst->fov < inst->minFOV) inst->fov = inst->minFOV;
    } else {
        inst->fov = inst->fov + 40.0 * inst->frameTime;
        if (inst->fov > inst->maxFOV) inst->fov = inst->maxFOV;
    }
}

void InteractivelyDragCube(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    Point mousePt;
    GetMouse(&mousePt);

    // A press always ends the auto-pan; the pan keeps part of its speed and coasts to rest.
    if (inst->autoPan) {
        inst->autoPan = 0;
        inst->panVelocity = inst->panVelocity * 0.4;
    }

    UInt8 frictionMode = gPrefs.frictionMode;
    while (Button()) {
        OGL_DrawScene(instanceNum);

        if (frictionMode == 1)
            UpdateCubeDrift(instanceNum, true);
        else if (frictionMode == 2)
            UpdateCubeDrift(instanceNum, false);
        else
            UpdateCubeDrift(instanceNum, inst->dragFriction);

        Point newMousePt;
        GetMouse(&newMousePt);
        float dx = (float)(newMousePt.h - mousePt.h);
        float dy = (float)(newMousePt.v - mousePt.v);

        // Narrow views turn more slowly under the same mouse movement.
        float zoomCoeff = 1.0f;
        if (inst->fov < 80.0f) {
            zoomCoeff = 1.0 - 0.011 * (80.0 - inst->fov);
            if (zoomCoeff < 0.01f) zoomCoeff = 0.01f;
        }
        if (frictionMode == 2 || (frictionMode == 3 && inst->dragFriction == 0)) zoomCoeff = zoomCoeff * 0.2;

        inst->tiltVelocity += zoomCoeff * dy * 1.8f;
        inst->panVelocity += zoomCoeff * dx * 1.8f;
        mousePt = newMousePt;

        inst->zoomInHilite = 0;
        inst->zoomOutHilite = 0;
        UInt32 modifiers = GetCurrentEventKeyModifiers();
        if (modifiers & shiftKey) {
            ZoomStep(instanceNum, true);
            inst->zoomInHilite = 1;
        } else if (modifiers & controlKey) {
            ZoomStep(instanceNum, false);
            inst->zoomOutHilite = 1;
        }

        // Key repeats queued while the button is held would otherwise replay afterwards.
        EventRecord discarded;
        GetNextEvent(autoKeyMask, &discarded);
    }

    inst->zoomInHilite = 0;
    inst->zoomOutHilite = 0;
}
