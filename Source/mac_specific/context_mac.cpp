// The draw context's platform half: creating the context and binding it to the pane's port,
// keeping its drawing rectangle in step with the pane, the bitmap font, and disposal.
#include <stdio.h>
#include <GL/gl.h>
#include "AGL.h"
#include "ogl.h"
#include "mac_specific.h"

GDHandle gGDevice;

// No depth buffer is asked for: nothing the plug-in draws needs depth testing.
static const GLint attribWindow[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_ALL_RENDERERS, AGL_ACCELERATED, AGL_NONE};

OSErr OGL_CreateDrawContext_Mac(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];

    if (inst->aglContext != NULL) {
        // The window may have moved or changed size since the last call.
        aglUpdateContext(inst->aglContext);
        SetPaneClipRect_Mac(instanceNum);
        OGL_DrawScene(instanceNum);
        return 1;
    }

    gGDevice = GetMainDevice();
    AGLPixelFormat fmt = aglChoosePixelFormat(&gGDevice, 1, attribWindow);
    // The error is always read, so that a failure here is not left over for the next caller.
    GLenum err = aglGetError();
    if (fmt == NULL || err != AGL_NO_ERROR) {
        puts("OGL_InitDrawContext: aglChoosePixelFormat failed!");
        return 1;
    }

    inst->aglContext = aglCreateContext(fmt, NULL);
    err = aglGetError();
    // The context keeps what it needs of the format; released here, it goes on every path.
    aglDestroyPixelFormat(fmt);
    if (inst->aglContext == NULL || err != AGL_NO_ERROR) {
        puts("OGL_InitDrawContext: aglCreateContext failed!");
        return 1;
    }

    if (!aglSetDrawable(inst->aglContext, inst->port) || aglGetError() != AGL_NO_ERROR) {
        if (aglGetError() == AGL_BAD_ALLOC)
            puts("Not enough VRAM to initialize the draw context.");
        else
            puts("OGL_InitDrawContext: aglSetDrawable failed!");
        return 1;
    }

    Boolean current = aglSetCurrentContext(inst->aglContext);
    err = aglGetError();
    if (!current || err != AGL_NO_ERROR) {
        puts("OGL_InitDrawContext: aglSetCurrentContext failed!");
        return 1;
    }

    return 0;
}

void SetPaneClipRect_Mac(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    if (inst->aglContext == NULL) return;
    aglSetCurrentContext(inst->aglContext);

    Rect content = {0, 0, 0, 0};
    GetWindowBounds(inst->window, kWindowContentRgn, &content);
    GLint contentHeight = content.bottom - content.top;

    GLint x = inst->npWindow ? inst->npWindow->x : 0;
    GLint y = inst->npWindow ? inst->npWindow->y : 0;
    // The browser's clip rectangle arrives unsigned; its values are window coordinates that
    // may lie left of or above the window, hence signed 16-bit.
    GLint clipTop = (SInt16)inst->clipRect.top;
    GLint clipBottom = (SInt16)inst->clipRect.bottom;
    GLint clipRight = (SInt16)inst->clipRect.right;

    // AGL counts from the bottom-left of the content area. The left edge stays the pane's own.
    GLint bufferRect[4];
    bufferRect[0] = x;
    bufferRect[1] = contentHeight - clipBottom;
    bufferRect[2] = clipRight - x;
    bufferRect[3] = clipBottom - clipTop;
    aglSetInteger(inst->aglContext, AGL_BUFFER_RECT, bufferRect);
    aglEnable(inst->aglContext, AGL_BUFFER_RECT);

    // Full pane size, placed so that a clipped pane is cut off rather than squeezed.
    glViewport(0, clipBottom - y - inst->paneHeight, inst->paneWidth, inst->paneHeight);

    // A pane of no height has no proportions: keep the last aspect (1.0 until one is known).
    if (inst->paneHeight != 0) inst->paneAspect = (float)inst->paneWidth / (float)inst->paneHeight;
}

void OGL_InitFont_Mac(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    aglSetCurrentContext(inst->aglContext);
    inst->fontListBase = glGenLists(256);
    if (!aglUseFont(inst->aglContext, 21, bold, inst->fontSize, 0, 256, (GLint)inst->fontListBase)) {
        fputs("OGL_InitFont: aglUseFont failed. OpenGL could not locate the font 'Helvetica' which is one of "
              "the default MacOS system fonts.  You should reinstall OS X to get this font back since it is "
              "needed by the operating system.",
              stdout);
        return;
    }
    inst->fontLoaded = 1;
}

void OGL_FreeFont_Mac(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    if (!inst->fontLoaded) return;
    aglSetCurrentContext(inst->aglContext);
    glDeleteLists(inst->fontListBase, 256);
    inst->fontLoaded = 0;
}

void OGL_DisposeDrawContext_Mac(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    aglSetCurrentContext(NULL);
    aglSetDrawable(inst->aglContext, NULL);
    aglDestroyContext(inst->aglContext);
}
