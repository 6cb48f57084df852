// The OpenGL window binding on the web: a context bound to a pane's port gets a WebGL context
// on the pane's canvas and a layer context of the fixed-function layer over it. The swap hands
// the frame to the browser and waits for it to be shown, so that the frames the plug-in draws
// inside one long call (the load's progress, the drag loop) all reach the screen.
#include <emscripten.h>
#include <emscripten/html5_webgl.h>
#include <stdio.h>
#include <stdlib.h>
#include <vector>
#include "AGL.h"
#include "Internal.h"
#include "WebPlatform.h"
#include "gl/FixedFunction.h"

struct OpaqueAGLPixelFormat {
    int unused;
};

struct OpaqueAGLContext {
    CGrafPtr port;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl;
    FFContext* ff;
    GLint bufferRect[4];
    bool bufferRectOn;
};

namespace {

std::vector<AGLContext> gContexts;
AGLContext gCurrent = nullptr;
GLenum gError = AGL_NO_ERROR;

bool IsContext(AGLContext ctx) {
    for (AGLContext c : gContexts)
        if (c == ctx) return true;
    return false;
}

void Detach(AGLContext ctx) {
    if (ctx->ff) {
        if (gCurrent == ctx) FFMakeCurrent(nullptr);
        FFDestroyContext(ctx->ff);
        ctx->ff = nullptr;
    }
    if (ctx->webgl > 0) emscripten_webgl_destroy_context(ctx->webgl);
    ctx->webgl = 0;
    ctx->port = nullptr;
}

}  // namespace

void PlatformAGLSetError(unsigned int error) { gError = error; }

void PlatformAGLPortGone(CGrafPtr port) {
    for (AGLContext c : gContexts)
        if (c->port == port) Detach(c);
}

bool PlatformAGLBindTemporarily(struct OpaqueAGLContext* ctx, struct OpaqueAGLContext** previous) {
    if (!IsContext(ctx) || !ctx->ff) return false;
    *previous = gCurrent;
    if (!FFMakeCurrent(ctx->ff)) return false;
    return true;
}

void PlatformAGLRestoreBinding(struct OpaqueAGLContext* previous) {
    FFMakeCurrent(IsContext(previous) ? previous->ff : nullptr);
}

bool PlatformOffscreenRendererName(char*, size_t) { return false; }

// A swap inside the idle call that an animation frame made is shown when that call returns;
// the first one of such a call goes straight on (the web host sets the flag).
EM_JS(int, orvalund_take_free_swap, (), {
    const free = Module.orvalundFreeSwap === true;
    Module.orvalundFreeSwap = false;
    return free ? 1 : 0;
});

// Any other swap waits until the browser has painted the frame: the animation frame comes, and
// the call resumes only after that frame's paint (a task queued from inside it).
EM_ASYNC_JS(void, orvalund_after_paint, (), {
    await new Promise(function(resolve) {
        requestAnimationFrame(function() { setTimeout(resolve, 0); });
    });
});

void PlatformWebPresent(void) {
    if (!orvalund_take_free_swap()) orvalund_after_paint();
}

extern "C" {

AGLPixelFormat aglChoosePixelFormat(const GDHandle* gdevs, GLint ndev, const GLint* attribs) {
    (void)gdevs;
    (void)ndev;
    for (const GLint* a = attribs; a && *a != AGL_NONE; a++)
        if (*a != AGL_RGBA && *a != AGL_DOUBLEBUFFER && *a != AGL_ALL_RENDERERS && *a != AGL_ACCELERATED) {
            gError = AGL_BAD_ATTRIBUTE;
            return nullptr;
        }
    return (AGLPixelFormat)calloc(1, sizeof(OpaqueAGLPixelFormat));
}

void aglDestroyPixelFormat(AGLPixelFormat pix) { free(pix); }

AGLContext aglCreateContext(AGLPixelFormat pix, AGLContext share) {
    (void)share;
    if (!pix) {
        gError = AGL_BAD_PIXELFMT;
        return nullptr;
    }
    AGLContext ctx = (AGLContext)calloc(1, sizeof(OpaqueAGLContext));
    if (!ctx) {
        gError = AGL_BAD_ALLOC;
        return nullptr;
    }
    gContexts.push_back(ctx);
    return ctx;
}

Boolean aglDestroyContext(AGLContext ctx) {
    if (!IsContext(ctx)) {
        gError = AGL_BAD_CONTEXT;
        return false;
    }
    Detach(ctx);
    if (gCurrent == ctx) gCurrent = nullptr;
    for (size_t i = 0; i < gContexts.size(); i++)
        if (gContexts[i] == ctx) gContexts.erase(gContexts.begin() + (long)i);
    free(ctx);
    return true;
}

Boolean aglSetDrawable(AGLContext ctx, AGLDrawable draw) {
    if (!IsContext(ctx)) {
        gError = AGL_BAD_CONTEXT;
        return false;
    }
    if (!draw) {
        Detach(ctx);
        return true;
    }
    int canvas = PlatformPortCanvas(draw);
    if (canvas < 0) {
        gError = AGL_BAD_DRAWABLE;
        return false;
    }
    if (ctx->port == draw) return true;
    Detach(ctx);
    char selector[48];
    snprintf(selector, sizeof selector, "#orvalund-pane-%d", canvas);
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.alpha = false;
    attrs.depth = false;
    attrs.stencil = false;
    attrs.antialias = false;
    attrs.preserveDrawingBuffer = true;   // the plug-in redraws only what changed: keep the last frame
    attrs.majorVersion = 2;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = emscripten_webgl_create_context(selector, &attrs);
    if (webgl <= 0) {
        attrs.majorVersion = 1;
        webgl = emscripten_webgl_create_context(selector, &attrs);
    }
    if (webgl <= 0) {
        printf("orvalund: no WebGL context for the pane %s\n", selector);
        gError = AGL_BAD_ALLOC;
        return false;
    }
    FFContext* ff = FFCreateContext(webgl);
    if (!ff) {
        printf("orvalund: the GL layer cannot start on the pane %s: %s\n", selector, FFLastError());
        emscripten_webgl_destroy_context(webgl);
        gError = AGL_BAD_ALLOC;
        FFMakeCurrent(IsContext(gCurrent) ? gCurrent->ff : nullptr);
        return false;
    }
    ctx->port = draw;
    ctx->webgl = webgl;
    ctx->ff = ff;
    // Binding a drawable does not change which context is current.
    FFMakeCurrent(IsContext(gCurrent) ? gCurrent->ff : nullptr);
    return true;
}

Boolean aglSetCurrentContext(AGLContext ctx) {
    if (ctx && !IsContext(ctx)) {
        gError = AGL_BAD_CONTEXT;
        return false;
    }
    gCurrent = ctx;
    if (ctx && ctx->ff && !FFMakeCurrent(ctx->ff)) {
        gError = AGL_BAD_CONTEXT;
        return false;
    }
    if (!ctx || !ctx->ff) FFMakeCurrent(nullptr);
    return true;
}

AGLContext aglGetCurrentContext(void) { return gCurrent; }

Boolean aglUpdateContext(AGLContext ctx) {
    if (!IsContext(ctx)) {
        gError = AGL_BAD_CONTEXT;
        return false;
    }
    return true;
}

Boolean aglSetInteger(AGLContext ctx, GLenum pname, const GLint* params) {
    if (!IsContext(ctx)) {
        gError = AGL_BAD_CONTEXT;
        return false;
    }
    if (pname != AGL_BUFFER_RECT || !params) {
        gError = AGL_BAD_ENUM;
        return false;
    }
    // Each pane has a canvas of its own, as large as the pane: the rectangle is kept for
    // asking back, and the canvas is the whole of it.
    for (int i = 0; i < 4; i++) ctx->bufferRect[i] = params[i];
    return true;
}

Boolean aglEnable(AGLContext ctx, GLenum pname) {
    if (!IsContext(ctx)) {
        gError = AGL_BAD_CONTEXT;
        return false;
    }
    if (pname != AGL_BUFFER_RECT) {
        gError = AGL_BAD_ENUM;
        return false;
    }
    ctx->bufferRectOn = true;
    return true;
}

void aglSwapBuffers(AGLContext ctx) {
    if (!IsContext(ctx)) {
        gError = AGL_BAD_CONTEXT;
        return;
    }
    if (!ctx->ff) return;
    FFFlush(ctx->ff);
    PlatformNoteSwap();
    PlatformWebPresent();
    // Another pane may have drawn while the browser ran: this context is current again.
    FFMakeCurrent(IsContext(gCurrent) ? gCurrent->ff : nullptr);
}

GLenum aglGetError(void) {
    GLenum e = gError;
    gError = AGL_NO_ERROR;
    return e;
}

}  // extern "C"
