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

// Yields to the browser until it has shown the frame (the next animation frame).
void PlatformWebPresent(void);

#ifdef __cplusplus
}
#endif
