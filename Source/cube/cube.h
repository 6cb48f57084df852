// The cube, and dragging, drift and zoom.
#pragma once
#include <GL/gl.h>
#include "MacTypes.h"

void DrawTheCube(int instanceNum);
// Rotations and fades shared with the sphere; the texture target, or 0 before the textures exist.
GLenum BeginPanorama(int instanceNum);
void UpdateCubeDrift(int instanceNum, Boolean doFriction);
void InteractivelyDragCube(int instanceNum);
// One step of keyboard or button zoom: fov towards minFOV (zoomIn) or maxFOV at 40 degrees per
// second of frameTime.
void ZoomStep(int instanceNum, Boolean zoomIn);
