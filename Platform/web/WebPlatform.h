// The web side of the platform: what the web host uses beside PlatformHost.h, and what the web
// service files share. Each pane is a canvas of the page, id "orvalund-pane-N"; a port is
// made for it and contexts bound to that port draw into the canvas.
#pragma once
#include "MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// A port over the canvas #orvalund-pane-<canvas>, of width x height device pixels.
CGrafPtr PlatformNewCanvasPort(int canvas, int width, int height);
// The canvas number of a live canvas port, -1 otherwise.
int PlatformPortCanvas(CGrafPtr port);

// What a swap waits for, set by the web host for the call it makes: nothing (a stream's write,
// an idle event: the browser shows the frame at its next paint), a turn of the browser's task
// queue (a load, whose progress frames are then painted), or the next paint (an event, whose
// modal loops need the browser's input between their frames).
enum { kPlatformSwapNoWait = 0, kPlatformSwapYield = 1, kPlatformSwapAfterPaint = 2 };
void PlatformWebSwapMode(int mode);

#ifdef __cplusplus
}
#endif
