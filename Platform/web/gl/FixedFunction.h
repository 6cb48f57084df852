// A small fixed-function OpenGL layer over WebGL (2 where the context is one, 1 otherwise).
// It defines the gl* and glu* calls the plug-in makes, with the prototypes of <GL/gl.h> and
// <GL/glu.h>: immediate-mode quads and strips, matrix stacks on the CPU, 2D and rectangle
// textures (non-power-of-two 2D textures stand in; texel coordinates as the rectangle target
// takes them), GL_MODULATE colour, blending, glyph bitmap display lists, glPushAttrib of the
// enable bits, and glGetString/glGetIntegerv telling what the layer really offers.
//
// Each layer context owns its matrix stacks, textures, display lists and enable state, and
// draws into the WebGL context it was made for. A gl* call with no layer context current does
// nothing (glGetError then reports GL_INVALID_OPERATION, glGetString returns null).
//
// Calls offered: glBegin glEnd glVertex2f glVertex3f glVertex3fv glTexCoord2f glColor3f
// glColor4f glMatrixMode glLoadIdentity glPushMatrix glPopMatrix glRotatef glTranslatef
// glScalef glOrtho gluPerspective gluLookAt glViewport glScissor glClear glClearColor glEnable
// glDisable glIsEnabled glBlendFunc glColorMaterial glMaterialfv glGenTextures glDeleteTextures
// glBindTexture glTexParameterf glTexParameteri glTexImage2D glTexSubImage2D glPixelStorei
// glPushClientAttrib glPopClientAttrib (GL_CLIENT_PIXEL_STORE_BIT)
// glGenLists glDeleteLists glIsList glNewList glEndList glCallList glCallLists glListBase
// glBitmap glRasterPos2i glRasterPos2f glRasterPos3f glPushAttrib glPopAttrib glGetError
// glGetString glGetIntegerv glFlush glFinish.
//
// Display lists keep glBitmap, glColor*, glRasterPos* and glCallList(s); the other calls that
// GL would compile into a list are refused with GL_INVALID_OPERATION while one is open. Calls
// GL never compiles (glPixelStorei, glGen*, glGet*, ...) run at once, as in GL.
//
// Uploads: GL_BGRA or GL_RGBA with GL_UNSIGNED_INT_8_8_8_8, GL_UNSIGNED_INT_8_8_8_8_REV or
// GL_UNSIGNED_BYTE; internal format GL_COMPRESSED_RGBA_S3TC_DXT3_EXT (the layer compresses)
// only where the browser offers WEBGL_compressed_texture_s3tc.
//
// Create the WebGL context with alpha = false (blended text would otherwise leave see-through
// pixels in the canvas), depth = false, stencil = false, antialias = false.
#pragma once

#include <emscripten/html5_webgl.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FFContext FFContext;

// A layer context over webgl, which the caller made (emscripten_webgl_create_context) and keeps
// owning. The layer contexts of one WebGL context share what the layer asks WebGL once and its
// program. Leaves the new context current. Null when webgl cannot be made current or the
// layer's program does not build; FFLastError says why.
FFContext* FFCreateContext(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl);

// Frees what the layer made in ctx's WebGL context (textures, buffers, program); the WebGL
// context itself stays the caller's. If ctx was current, no context is current afterwards.
// Null is ignored.
void FFDestroyContext(FFContext* ctx);

// Makes ctx and its WebGL context current for the gl* calls; null makes none current. What the
// current context's batch still holds is handed to WebGL first (so a read-back after it sees
// every draw). Returns 1 on success, 0 when the WebGL context could not be made current (ctx is
// then not current either).
int FFMakeCurrent(FFContext* ctx);
FFContext* FFGetCurrentContext(void);

// The WebGL context ctx draws into.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE FFGetWebGLContext(const FFContext* ctx);

// 2 for a WebGL 2 context, 1 for WebGL 1.
int FFGetWebGLVersion(const FFContext* ctx);

// Ends a frame for presenting: every drawing call made so far is handed to WebGL (what waits in
// the layer's batch first, then a glFlush), and the next frame's draws take the vertex buffers
// from the first again. The browser shows the canvas once control returns to it.
void FFFlush(FFContext* ctx);

// The reason the last FFCreateContext failed, "" when it did not.
const char* FFLastError(void);

// Client memory an upload reads may stand for pixels kept elsewhere for now (the web platform
// leaves a decoded JPEG in the browser until something reads it). Before glTexImage2D or
// glTexSubImage2D reads client memory, the layer hands the installed hook the rows it would
// read: the first byte, the stride between rows in bytes, the width and height in pixels and
// the byte order the upload reads (FF_BYTES_ARGB: A, R, G, B; FF_BYTES_RGBA: R, G, B, A). At
// x, y of the texture bound to WebGL's TEXTURE_2D on unit 0 (level 0, made when whole is 1) the
// hook may put those pixels itself as RGBA, leaving WebGL's state as it found it, and return 1
// (never when may_place is 0: the layer must read them itself); otherwise it returns 0 once the
// memory holds them in that order. Without a hook, client memory is read as it is.
enum { FF_BYTES_ARGB = 0, FF_BYTES_RGBA = 1 };
typedef int (*FFClientPixelsHook)(const void* first, unsigned long stride, int width, int height, int byte_order,
                                  int may_place, int x, int y, int whole);
void FFSetClientPixelsHook(FFClientPixelsHook hook);

#ifdef __cplusplus
}
#endif
