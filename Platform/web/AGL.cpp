// The OpenGL window binding on the web. Browsers keep only a few WebGL contexts alive per page
// (16 in Chromium) and a page may hold twenty panes, so every pane draws through one shared
// WebGL context, each with a layer context of its own (matrices, textures, lists, enables). The
// shared context draws into an OffscreenCanvas sized to the pane that draws; the swap hands its
// picture over to the pane's canvas (a bitmap renderer) without copying a pixel, and the browser
// shows it at its next paint. Where OffscreenCanvas is missing, a hidden canvas stands in and
// the swap copies the pane's corner of it onto the pane's canvas.
//
// The swap waits for nothing unless the call it is in needs the browser meanwhile: a load's
// progress frames and the modal loops of an event (a drag, a held zoom button) go on after the
// next paint, so that each progress frame is seen and a loop sees fresh input and draws one frame
// for each the screen shows (the web host says which call is running).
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
int gCanvasWidth = 0, gCanvasHeight = 0;   // the shared context's canvas, as last sized
int gSwapMode = kPlatformSwapNoWait;

bool IsContext(AGLContext ctx) {
    for (AGLContext c : gContexts)
        if (c == ctx) return true;
    return false;
}

AGLContext ContextOf(FFContext* ff) {
    for (AGLContext c : gContexts)
        if (c->ff == ff) return c;
    return nullptr;
}

}  // namespace

// The shared context: on an OffscreenCanvas where the browser has one that gives WebGL (its
// pictures can be handed over whole), else on a hidden canvas of the page (some browsers have
// OffscreenCanvas without WebGL on it); 0 when WebGL is missing.
EM_JS(int, orvalund_gl_create, (int majorVersion), {
    // A browser with WebGL turned off may not even have its interfaces, which the context's
    // creation tests against.
    if (typeof WebGLRenderingContext === 'undefined') return 0;
    const offscreen = c => typeof OffscreenCanvas !== 'undefined' && c instanceof OffscreenCanvas;
    const hidden = () => {
        const c = document.createElement('canvas');
        c.id = 'orvalund-gl';
        c.style.display = 'none';
        document.body.appendChild(c);
        return c;
    };
    // The layer enables the one extension it uses itself.
    const make = (c, major) => GL.createContext(c, {alpha: false, depth: false, stencil: false, antialias: false,
                                                    premultipliedAlpha: true, preserveDrawingBuffer: !offscreen(c),
                                                    majorVersion: major, minorVersion: 0, enableExtensionsByDefault: false});
    let canvas = Module.orvalundGLCanvas;
    if (!canvas) {
        canvas = typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(1, 1) : hidden();
        canvas.width = canvas.height = 1;
        Module.orvalundGLCanvas = canvas;
    }
    const context = make(canvas, majorVersion);
    // Asked last (version 1) and neither version on the OffscreenCanvas: the page's own canvas
    // may still have WebGL, 2 before 1.
    if (context > 0 || !offscreen(canvas) || majorVersion !== 1) return context;
    canvas = hidden();
    canvas.width = canvas.height = 1;
    Module.orvalundGLCanvas = canvas;
    return make(canvas, 2) || make(canvas, 1);
});

// The shared canvas made width x height. Handed-over pictures take its size, so it has the size
// of the pane that draws; the hidden stand-in only ever grows (the panes take their corners).
EM_JS(void, orvalund_gl_canvas_size, (int width, int height), {
    const c = Module.orvalundGLCanvas;
    if (!c) return;
    if (typeof OffscreenCanvas !== 'undefined' && c instanceof OffscreenCanvas) {
        if (c.width !== width) c.width = width;
        if (c.height !== height) c.height = height;
    } else {
        if (c.width < width) c.width = width;
        if (c.height < height) c.height = height;
    }
});

// The pane's frame to its canvas. Where the page asks for it (Module.orvalundTrace, an array),
// each present is noted with its canvas and its start and end, as are the waits for the browser
// (benchmarks read them).
EM_JS(void, orvalund_present_pane, (int canvas), {
    const t0 = performance.now();
    const src = Module.orvalundGLCanvas;
    const dst = document.getElementById('orvalund-pane-' + canvas);
    Module.orvalundSwaps = (Module.orvalundSwaps || 0) + 1;
    if (!src || !dst) return;
    if (typeof OffscreenCanvas !== 'undefined' && src instanceof OffscreenCanvas) {
        const bitmap = src.transferToImageBitmap();
        const g = dst.getContext('bitmaprenderer');
        if (g) g.transferFromImageBitmap(bitmap); else bitmap.close();
    } else {
        // The pane's viewport is the bottom-left corner of the hidden canvas.
        const g = dst.getContext('2d', {alpha: false});
        if (g) g.drawImage(src, 0, src.height - dst.height, dst.width, dst.height, 0, 0, dst.width, dst.height);
    }
    if (Module.orvalundTrace) Module.orvalundTrace.push(['present', canvas, t0, performance.now()]);
});

// Until the browser has painted: the animation frame comes, and the call resumes only after
// that frame's paint (a task queued from inside it).
EM_ASYNC_JS(void, orvalund_after_paint, (), {
    const t0 = performance.now();
    await new Promise(function(resolve) {
        requestAnimationFrame(function() { setTimeout(resolve, 0); });
    });
    if (Module.orvalundTrace) Module.orvalundTrace.push(['wait', t0, performance.now()]);
});

namespace {

// The shared canvas at the size of ctx's pane (nothing to do while it has it).
void SizeCanvasFor(AGLContext ctx) {
    if (!ctx || !ctx->port || (ctx->port->width == gCanvasWidth && ctx->port->height == gCanvasHeight)) return;
    orvalund_gl_canvas_size(ctx->port->width, ctx->port->height);
    gCanvasWidth = ctx->port->width;
    gCanvasHeight = ctx->port->height;
}

// Makes ff current; when another layer context drew last on the shared WebGL context, ff's own
// enables, blending, viewport, scissor and pixel storage go back into it (a push and pop of
// every attribute sets each of them again).
bool Bind(FFContext* ff) {
    if (!FFMakeCurrent(ff)) return false;
    if (ff) SizeCanvasFor(ContextOf(ff));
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

void PlatformWebSwapMode(int mode) { gSwapMode = mode; }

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
    if (gShared <= 0) {
        gShared = orvalund_gl_create(2);
        if (gShared <= 0) gShared = orvalund_gl_create(1);
        // Decoded JPEGs kept in the browser go into textures from there.
        FFSetClientPixelsHook(PlatformWebClientPixels);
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
    // The pane's size, for the layer's first viewport and whatever it draws next.
    SizeCanvasFor(ctx);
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
    if (gSwapMode == kPlatformSwapAfterPaint) orvalund_after_paint();
}

GLenum aglGetError(void) {
    GLenum e = gError;
    gError = AGL_NO_ERROR;
    return e;
}

}  // extern "C"
