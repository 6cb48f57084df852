// The OpenGL window binding on the web. Browsers keep only a few WebGL contexts alive per page
// (16 in Chromium) and a page may hold twenty panes, so every pane draws through one shared
// WebGL context on a hidden canvas, each with a layer context of its own (matrices, textures,
// lists, enables); the swap copies the pane's part of that canvas onto the pane's own canvas.
// The swap then hands the frame to the browser and waits for it to be shown, so that the frames
// the plug-in draws inside one long call (the load's progress, the drag loop) all reach the
// screen.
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
    FFContext* ff;
};

namespace {

std::vector<AGLContext> gContexts;
AGLContext gCurrent = nullptr;
GLenum gError = AGL_NO_ERROR;
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE gShared = 0;
FFContext* gLastBound = nullptr;   // the layer context whose state the shared context holds

bool IsContext(AGLContext ctx) {
    for (AGLContext c : gContexts)
        if (c == ctx) return true;
    return false;
}

// Makes ff current; when another layer context drew last on the shared WebGL context, ff's own
// enables, blending, viewport, scissor and pixel storage go back into it (a push and pop of
// every attribute sets each of them again).
bool Bind(FFContext* ff) {
    if (!FFMakeCurrent(ff)) return false;
    if (ff && ff != gLastBound) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPopAttrib();
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        glPopClientAttrib();
        gLastBound = ff;
    }
    return true;
}

void Detach(AGLContext ctx) {
    if (ctx->ff) {
        if (gLastBound == ctx->ff) gLastBound = nullptr;
        FFDestroyContext(ctx->ff);
        ctx->ff = nullptr;
        Bind(IsContext(gCurrent) && gCurrent != ctx ? gCurrent->ff : nullptr);
    }
    ctx->port = nullptr;
}

}  // namespace

// The hidden canvas of the shared context, made at least width x height.
EM_JS(void, orvalund_gl_canvas, (int width, int height), {
    let c = document.getElementById('orvalund-gl');
    if (!c) {
        c = document.createElement('canvas');
        c.id = 'orvalund-gl';
        c.width = 1;
        c.height = 1;
        c.style.display = 'none';
        document.body.appendChild(c);
    }
    if (c.width < width) c.width = width;
    if (c.height < height) c.height = height;
});

// The pane's frame: the bottom-left corner of the shared canvas, where its viewport lies.
EM_JS(void, orvalund_present_pane, (int canvas), {
    const src = document.getElementById('orvalund-gl');
    const dst = document.getElementById('orvalund-pane-' + canvas);
    Module.orvalundSwaps = (Module.orvalundSwaps || 0) + 1;
    if (!src || !dst) return;
    const g = dst.getContext('2d', {alpha: false});
    g.drawImage(src, 0, src.height - dst.height, dst.width, dst.height, 0, 0, dst.width, dst.height);
});

void PlatformAGLSetError(unsigned int error) { gError = error; }

void PlatformAGLPortGone(CGrafPtr port) {
    for (AGLContext c : gContexts)
        if (c->port == port) Detach(c);
}

bool PlatformAGLBindTemporarily(struct OpaqueAGLContext* ctx, struct OpaqueAGLContext** previous) {
    if (!IsContext(ctx) || !ctx->ff) return false;
    *previous = gCurrent;
    return Bind(ctx->ff);
}

void PlatformAGLRestoreBinding(struct OpaqueAGLContext* previous) {
    Bind(IsContext(previous) ? previous->ff : nullptr);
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
// the call resumes only after that frame's paint (a task queued from inside it). Where the page
// asks for it (Module.orvalundFrameWork, an array), the time from resuming to the next such swap
// in the same call is noted: the plug-in's own work for a frame, without the wait for the screen.
EM_ASYNC_JS(void, orvalund_after_paint, (), {
    const work = Module.orvalundFrameWork;
    if (Array.isArray(work) && Module.orvalundResumedAt !== undefined) work.push(performance.now() - Module.orvalundResumedAt);
    await new Promise(function(resolve) {
        requestAnimationFrame(function() { setTimeout(resolve, 0); });
    });
    Module.orvalundResumedAt = performance.now();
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
    orvalund_gl_canvas(draw->width, draw->height);
    if (gShared <= 0) {
        EmscriptenWebGLContextAttributes attrs;
        emscripten_webgl_init_context_attributes(&attrs);
        attrs.alpha = false;
        attrs.depth = false;
        attrs.stencil = false;
        attrs.antialias = false;
        attrs.preserveDrawingBuffer = true;   // the panes' frames are copied out of it after drawing
        attrs.majorVersion = 2;
        gShared = emscripten_webgl_create_context("#orvalund-gl", &attrs);
        if (gShared <= 0) {
            attrs.majorVersion = 1;
            gShared = emscripten_webgl_create_context("#orvalund-gl", &attrs);
        }
        if (gShared <= 0) {
            puts("orvalund: this browser offers no WebGL context");
            gShared = 0;
            gError = AGL_BAD_ALLOC;
            return false;
        }
    }
    FFContext* ff = FFCreateContext(gShared);
    gLastBound = ff;
    if (!ff) {
        printf("orvalund: the GL layer cannot start: %s\n", FFLastError());
        gError = AGL_BAD_ALLOC;
        Bind(IsContext(gCurrent) ? gCurrent->ff : nullptr);
        return false;
    }
    ctx->port = draw;
    ctx->ff = ff;
    // Binding a drawable does not change which context is current.
    Bind(IsContext(gCurrent) ? gCurrent->ff : nullptr);
    return true;
}

Boolean aglSetCurrentContext(AGLContext ctx) {
    if (ctx && !IsContext(ctx)) {
        gError = AGL_BAD_CONTEXT;
        return false;
    }
    gCurrent = ctx;
    if (!Bind(ctx ? ctx->ff : nullptr)) {
        gError = AGL_BAD_CONTEXT;
        return false;
    }
    return true;
}

AGLContext aglGetCurrentContext(void) { return gCurrent; }

Boolean aglUpdateContext(AGLContext ctx) {
    if (!IsContext(ctx)) {
        gError = AGL_BAD_CONTEXT;
        return false;
    }
    // A pane that grew needs as much of the shared canvas.
    if (ctx->port && ctx->ff) orvalund_gl_canvas(ctx->port->width, ctx->port->height);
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
    // Each pane has a canvas of its own, as large as the pane: the canvas is the whole of the
    // rectangle, so there is nothing to keep.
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
    // Nothing to switch: the canvas is always the pane's whole rectangle.
    return true;
}

void aglSwapBuffers(AGLContext ctx) {
    if (!IsContext(ctx)) {
        gError = AGL_BAD_CONTEXT;
        return;
    }
    if (!ctx->ff) return;
    FFFlush(ctx->ff);
    orvalund_present_pane(PlatformPortCanvas(ctx->port));
    PlatformNoteSwap();
    PlatformWebPresent();
}

GLenum aglGetError(void) {
    GLenum e = gError;
    gError = AGL_NO_ERROR;
    return e;
}

}  // extern "C"
