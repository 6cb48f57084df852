// The OpenGL window binding: contexts bound to ports, buffer rectangles, swaps and bitmap
// fonts, plus the window and device calls the draw context relies on.
#pragma once
#include "MacTypes.h"
#include <GL/gl.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueGDevice** GDHandle;
typedef struct OpaqueAGLPixelFormat* AGLPixelFormat;
typedef struct OpaqueAGLContext* AGLContext;
typedef CGrafPtr AGLDrawable;
typedef struct OpaqueAGLDevice* AGLDevice;

enum {
    AGL_NONE = 0,
    AGL_ALL_RENDERERS = 1,
    AGL_RGBA = 4,
    AGL_DOUBLEBUFFER = 5,
    AGL_ACCELERATED = 73,
    AGL_BUFFER_RECT = 202
};

enum {
    AGL_NO_ERROR = 0,
    AGL_BAD_ATTRIBUTE = 10000,
    AGL_BAD_PROPERTY = 10001,
    AGL_BAD_PIXELFMT = 10002,
    AGL_BAD_RENDINFO = 10003,
    AGL_BAD_CONTEXT = 10004,
    AGL_BAD_DRAWABLE = 10005,
    AGL_BAD_GDEV = 10006,
    AGL_BAD_STATE = 10007,
    AGL_BAD_VALUE = 10008,
    AGL_BAD_MATCH = 10009,
    AGL_BAD_ENUM = 10010,
    AGL_BAD_OFFSCREEN = 10011,
    AGL_BAD_FULLSCREEN = 10012,
    AGL_BAD_WINDOW = 10013,
    AGL_BAD_POINTER = 10014,
    AGL_BAD_MODULE = 10015,
    AGL_BAD_ALLOC = 10016,
    AGL_BAD_CONNECTION = 10017
};

enum { bold = 1 };
enum { kWindowContentRgn = 33, kWindowStructureRgn = 32 };

AGLPixelFormat aglChoosePixelFormat(const GDHandle* gdevs, GLint ndev, const GLint* attribs);
void aglDestroyPixelFormat(AGLPixelFormat pix);
AGLContext aglCreateContext(AGLPixelFormat pix, AGLContext share);
Boolean aglDestroyContext(AGLContext ctx);
Boolean aglSetDrawable(AGLContext ctx, AGLDrawable draw);   // null detaches
Boolean aglSetCurrentContext(AGLContext ctx);              // null: no context current
AGLContext aglGetCurrentContext(void);
Boolean aglUpdateContext(AGLContext ctx);
Boolean aglSetInteger(AGLContext ctx, GLenum pname, const GLint* params);
Boolean aglEnable(AGLContext ctx, GLenum pname);
void aglSwapBuffers(AGLContext ctx);
GLenum aglGetError(void);   // the last error, then cleared
// 256 (count) glBitmap display lists of the face (21 = Helvetica, nearest match through
// fontconfig) at size points, list number = base + code - first.
Boolean aglUseFont(AGLContext ctx, GLint fontID, Style face, GLint size, GLint first, GLint count, GLint base);

// Devices and windows.
GDHandle GetMainDevice(void);
Rect GetDeviceBounds(GDHandle device);   // the gdRect of the device: the screen's bounds
WindowRef GetWindowFromPort(CGrafPtr port);
Boolean IsValidWindowPtr(WindowRef window);
OSStatus GetWindowBounds(WindowRef window, UInt16 regionCode, Rect* globalBounds);

#ifdef __cplusplus
}
#endif
