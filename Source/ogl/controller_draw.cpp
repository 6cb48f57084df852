// The controller bar's slide and its drawing, once per frame inside the 2D overlay state.
// The bar accelerates towards its rest position, bounces back damped when it overshoots,
// and stops once a bounce starts slow.
#include <math.h>

#include "ogl.h"

static const double kAcceleration = 1500.0;   // pixels per second squared
static const double kBounce = -0.3;           // speed kept (and reversed) by a bounce
static const float kStopSpeed = 10.0f;        // a bounce starting slower than this stops
static const float kMaxSlideStep = 0.02f;     // seconds

// One step of the slide over dt seconds; true when the bar moved.
static Boolean SlideStep(MyInstanceType* me, float dt) {
    Boolean moved = false;
    float v = me->controllerVelocity;
    float x = me->controllerX;
    float w = me->controllerScale;
    float newV;

    if (me->controllerMinimized) {
        float rest = (float)(-1.32 * w);
        if (x < rest) {
            x = rest;
            me->controllerX = x;
        }
        if (v == 0.0f) {
            newV = 0.0f;
        } else {
            newV = (float)(v - kAcceleration * dt);
            if (x > rest) {
                x = x + dt * newV;
                if (x < rest) {
                    newV = (float)(kBounce * newV);
                    if (v < kStopSpeed && v > -kStopSpeed) {
                        x = rest;
                        newV = 0.0f;
                    } else {
                        x = (float)(rest + 0.001);
                    }
                }
                moved = true;
                me->controllerX = x;
            }
        }
    } else {
        if (v == 0.0f) {
            newV = 0.0f;
        } else {
            newV = (float)(v + kAcceleration * dt);
            if (x < 0.0f) {
                x = x + dt * newV;
                if (x > 0.0f) {
                    newV = (float)(kBounce * newV);
                    if (v < kStopSpeed && v > -kStopSpeed) {
                        x = 0.0f;
                        newV = 0.0f;
                    } else {
                        x = -0.001f;
                    }
                }
                moved = true;
                me->controllerX = x;
            }
        }
    }
    me->controllerVelocity = newV;
    return moved;
}

void DrawControllerBar(int instanceNum) {
    MyInstanceType* me = &gMyInstances[instanceNum];
    me->controllerAnimating = 0;

    // A long frame is slid in steps of at most 20 ms: the speed a bounce keeps settles near
    // 346 times the step, so with steps above 29 ms (below 35 frames a second) no bounce ever
    // started below the stop speed and the bar bounced, and drew frames, for ever.
    float dt = me->frameTime;
    int steps = dt > kMaxSlideStep ? (int)ceil(dt / kMaxSlideStep) : 1;
    for (int k = 0; k < steps; k++)
        if (SlideStep(me, steps == 1 ? dt : dt / (float)steps)) me->controllerAnimating = 1;
    float x = me->controllerX;
    float w = me->controllerScale;

    float bottom = (float)me->paneHeight;
    float buttonBottom = (float)(bottom - 0.027 * w);
    float buttonWidth = (float)(0.19 * w);
    float x1 = (float)(x + 0.031 * w);
    float x2 = (float)(x1 + 0.21 * w);
    float x3 = (float)(x2 + 0.85 * w);
    float x4 = (float)(x3 + 0.26 * w);

    DrawASprite(&me->sprites[kSpriteBar], x, bottom, (float)(2.0 * w), true);
    DrawASprite(&me->sprites[me->zoomInHilite ? kSpriteZoomInOn : kSpriteZoomInOff], x1, buttonBottom, buttonWidth,
                true);
    DrawASprite(&me->sprites[me->zoomOutHilite ? kSpriteZoomOutOn : kSpriteZoomOutOff], x2, buttonBottom,
                buttonWidth, true);
    DrawASprite(&me->sprites[me->prefsHilite ? kSpritePrefsOn : kSpritePrefsOff], x3, buttonBottom, buttonWidth,
                true);
    DrawASprite(&me->sprites[me->controllerMinimized ? kSpriteMaximize : kSpriteMinimize], x4, buttonBottom,
                buttonWidth, true);
}
