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
// an idle event: the browser shows the frame at its next paint), or the next paint (a load,
// whose every progress frame is then seen, and an event, whose modal loops need the browser's
// input between their frames).
enum { kPlatformSwapNoWait = 0, kPlatformSwapAfterPaint = 1 };
void PlatformWebSwapMode(int mode);

#ifdef __cplusplus
}

// JPEG.cpp: a decoded image kept in the browser (an ImageBitmap, by its key): read back into rows
// of rowBytes at dst in a byte order of the GL layer (FF_BYTES_ARGB or FF_BYTES_RGBA), let go,
// or put, its part (x, y, width, height), into the texture bound on unit 0 at (tx, ty) (a new
// level 0 of the part when whole). False when that cannot be done.
bool PlatformWebReadBitmap(int bitmap, unsigned char* dst, size_t rowBytes, int byteOrder);
void PlatformWebCloseBitmap(int bitmap);
bool PlatformWebPlaceBitmap(int bitmap, int x, int y, int width, int height, int tx, int ty, bool whole);
// ... or drawn whole by nearest pixel into (left, top, width, height) of the rows at dst, only
// [x0, x1) x [y0, y1) written, opaque.
bool PlatformWebScaleBitmap(int bitmap, unsigned char* dst, size_t stride, double left, double top, double width,
                            double height, int x0, int y0, int x1, int y1);

// Memory.cpp: the width x height pixels of rows stride bytes apart at first are the bitmap's for
// now, which belongs to the memory from then on; false (and the bitmap still the caller's) when
// no more can be kept. The GL layer's hook for client pixels (FFClientPixelsHook) over them.
bool PlatformWebKeepPixels(unsigned char* first, size_t stride, int width, int height, int bitmap);
int PlatformWebClientPixels(const void* first, unsigned long stride, int width, int height, int byteOrder, int mayPlace,
                            int x, int y, int whole);
#endif
