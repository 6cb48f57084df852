// Rendering: draw context, scene frame, overlay primitives, controller bar drawing.
#pragma once
#include <GL/gl.h>
#include "Instances.h"

#ifndef GL_TEXTURE_RECTANGLE_EXT
#define GL_TEXTURE_RECTANGLE_EXT 0x84F5
#endif

// Draw context, portable half.
void OGL_InitDrawContext(int instanceNum);
void OGL_DisposeDrawContext(int instanceNum);

// Scene frame.
void OGL_DrawScene(int instanceNum);
GLenum OGL_CheckError(void);

// Overlay primitives.
void OGL_PushState(void);
void OGL_PopState(void);
void Set2DSpriteState(int instanceNum);
void DrawASprite(MySpriteType* sprite, float x, float y, float scale, Boolean yIsBottom);
void OGL_DrawString(int instanceNum, ConstStr255Param s, GLint x, GLint y);
void OGL_DrawInt(int instanceNum, int f, GLint x, GLint y);
void OGL_DrawFloat(int instanceNum, float f, GLint x, GLint y);
// The strings OGL_DrawInt and OGL_DrawFloat draw (Pascal strings).
void NumToString(SInt32 theNum, Str255 theString);
void FloatToDrawString(float f, Str255 out);

// Controller bar: slide and draw, inside the 2D overlay state.
void DrawControllerBar(int instanceNum);
