// The OpenGL window binding. A context bound to an offscreen port renders with EGL (surfaceless)
// into a framebuffer object that stands for the back buffer; its swap keeps the frame in a second
// buffer, copied into the port's frame memory only when that memory is read. A context bound to a window port renders with GLX into a child window of
// the port's top-level window, placed at the buffer rectangle, so several panes share a window.
// Both kinds go through the same libGL entry points (glvnd dispatches to the bound API).
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <vector>
#include "AGL.h"
#include "Internal.h"

struct OpaqueAGLPixelFormat {
    bool doubleBuffer;
};

namespace {

enum Api { kApiNone = 0, kApiEGL, kApiGLX };

}  // namespace

struct OpaqueAGLContext {
    Api api;                  // fixed by the first drawable the context is bound to
    AGLContext share;
    CGrafPtr port;            // the drawable, or null
    GLint bufferRect[4];      // x, y, width, height; origin at the content's bottom-left
    bool bufferRectEnabled;
    // the drawing area in effect (content coordinates, bottom-left origin)
    long areaX, areaY, areaW, areaH;
    // EGL
    EGLContext egl;
    GLuint fbo, colorBuffer;
    int storageW, storageH;
    // The last swapped frame, not yet copied into the port's memory: a swap only trades the two
    // buffers, and the copy is made when someone reads the port (most frames are never read).
    GLuint shownFbo, shownBuffer;
    bool pending;
    unsigned long pendingOrder;   // swaps of several contexts into one port are copied in order
    bool viewportInitialised;
    std::vector<unsigned char> readBack;
    // GLX
    GLXContext glx;
    GLXFBConfig config;
    Window child;
    Colormap colormap;
    bool childMapped;
    // The last frame shown in the child, rows top first as the visual's 32-bit pixels: the
    // window server keeps no picture of a covered window, so an uncovered pane is put back
    // from here without the plug-in drawing.
    std::vector<unsigned char> shown;
    int shownW, shownH;
    Visual* visual;
    int depth;
    GC gc;
};

namespace {

std::vector<AGLContext> gContexts;
AGLContext gCurrent = nullptr;   // what aglGetCurrentContext answers
AGLContext gBound = nullptr;     // whose GL context is bound to the thread right now
Api gBoundApi = kApiNone;
GLenum gLastError = AGL_NO_ERROR;
unsigned long gSwapCount = 0;

EGLDisplay gEglDisplay = EGL_NO_DISPLAY;
EGLConfig gEglConfig = nullptr;
bool gEglTried = false;

void SetError(GLenum error) { gLastError = error; }

bool IsContext(AGLContext ctx) {
    if (!ctx) return false;
    for (AGLContext c : gContexts)
        if (c == ctx) return true;
    return false;
}

bool EnsureEglDisplay() {
    if (gEglDisplay != EGL_NO_DISPLAY) return true;
    if (gEglTried) return false;
    gEglTried = true;
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!getPlatformDisplay) return false;
    EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor)) return false;
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0,
                              EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    EGLConfig config = nullptr;
    if (!eglChooseConfig(dpy, attribs, &config, 1, &count) || count < 1) {
        eglTerminate(dpy);
        return false;
    }
    gEglDisplay = dpy;
    gEglConfig = config;
    return true;
}

void ReleaseBound() {
    if (gBoundApi == kApiEGL) {
        eglMakeCurrent(gEglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } else if (gBoundApi == kApiGLX) {
        Display* dpy = PlatformDisplayOrNull();
        if (dpy) glXMakeCurrent(dpy, None, nullptr);
    }
    gBound = nullptr;
    gBoundApi = kApiNone;
}

// Binds ctx's GL context to the thread (null: nothing). A context without GL context yet, or a
// window context without its child window, leaves nothing bound.
bool Bind(AGLContext ctx) {
    if (ctx == gBound && (ctx == nullptr || gBoundApi != kApiNone)) return true;
    ReleaseBound();
    if (!ctx) return true;
    if (ctx->api == kApiEGL && ctx->egl) {
        eglBindAPI(EGL_OPENGL_API);
        if (!eglMakeCurrent(gEglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx->egl)) return false;
        gBound = ctx;
        gBoundApi = kApiEGL;
    } else if (ctx->api == kApiGLX && ctx->glx && ctx->child) {
        Display* dpy = PlatformDisplayOrNull();
        if (!dpy || !glXMakeCurrent(dpy, ctx->child, ctx->glx)) return false;
        gBound = ctx;
        gBoundApi = kApiGLX;
    }
    return true;
}

// Binds ctx for the life of the object and puts back what was bound before.
struct TemporaryBinding {
    AGLContext previous;
    bool ok;
    explicit TemporaryBinding(AGLContext ctx) : previous(gBound) { ok = Bind(ctx) && gBound == ctx; }
    ~TemporaryBinding() {
        if (gBound != previous) Bind(previous);
    }
};

// ---- EGL: the framebuffer object that stands for the back buffer ----------------------

bool CreateEglContext(AGLContext ctx) {
    if (!EnsureEglDisplay()) {
        SetError(AGL_BAD_CONNECTION);
        return false;
    }
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                              EGL_NONE};
    EGLContext share = EGL_NO_CONTEXT;
    if (IsContext(ctx->share) && ctx->share->api == kApiEGL && ctx->share->egl) share = ctx->share->egl;
    ctx->egl = eglCreateContext(gEglDisplay, gEglConfig, share, attribs);
    if (ctx->egl == EGL_NO_CONTEXT) {
        ctx->egl = nullptr;
        SetError(AGL_BAD_ALLOC);
        return false;
    }
    ctx->api = kApiEGL;
    return true;
}

void CopyPendingFrame(AGLContext ctx);

// Needs ctx bound.
void FreeShownBuffer(AGLContext ctx) {
    if (ctx->shownFbo) glDeleteFramebuffers(1, &ctx->shownFbo);
    if (ctx->shownBuffer) glDeleteRenderbuffers(1, &ctx->shownBuffer);
    ctx->shownFbo = ctx->shownBuffer = 0;
    ctx->pending = false;
}

// Gives the framebuffer object storage of w x h (at least 1 x 1, so that it stays complete).
// Needs ctx bound.
bool EnsureStorage(AGLContext ctx, long w, long h) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (w > maxSize || h > maxSize) {
        SetError(AGL_BAD_ALLOC);
        return false;
    }
    int sw = w < 1 ? 1 : (int)w, sh = h < 1 ? 1 : (int)h;
    if (ctx->fbo && ctx->storageW == sw && ctx->storageH == sh) return true;
    CopyPendingFrame(ctx);
    FreeShownBuffer(ctx);

    GLint oldRenderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRenderbuffer);
    GLuint color = 0;
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, sw, sh);
    GLint gotW = 0, gotH = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &gotW);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &gotH);
    glBindRenderbuffer(GL_RENDERBUFFER, (GLuint)oldRenderbuffer);
    if (gotW != sw || gotH != sh) {
        glDeleteRenderbuffers(1, &color);
        while (glGetError() == GL_OUT_OF_MEMORY) {
        }
        SetError(AGL_BAD_ALLOC);
        return false;
    }
    if (!ctx->fbo) glGenFramebuffers(1, &ctx->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, ctx->fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
        glDeleteRenderbuffers(1, &color);
        if (ctx->colorBuffer)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ctx->colorBuffer);
        SetError(AGL_BAD_ALLOC);
        return false;
    }
    if (ctx->colorBuffer) glDeleteRenderbuffers(1, &ctx->colorBuffer);
    ctx->colorBuffer = color;
    ctx->storageW = sw;
    ctx->storageH = sh;
    if (!ctx->viewportInitialised) {
        // As with a window system drawable: the first drawable sets viewport and scissor.
        glViewport(0, 0, sw, sh);
        glScissor(0, 0, sw, sh);
        ctx->viewportInitialised = true;
    }
    return true;
}

void FreeStorage(AGLContext ctx) {
    if (!ctx->fbo && !ctx->colorBuffer) return;
    TemporaryBinding bind(ctx);
    if (bind.ok) {
        CopyPendingFrame(ctx);
        FreeShownBuffer(ctx);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (ctx->fbo) glDeleteFramebuffers(1, &ctx->fbo);
        if (ctx->colorBuffer) glDeleteRenderbuffers(1, &ctx->colorBuffer);
    }
    ctx->fbo = 0;
    ctx->colorBuffer = 0;
    ctx->storageW = ctx->storageH = 0;
}

// ---- GLX: a child window at the buffer rectangle ---------------------------------------

int gXError = 0;
int CatchXError(Display*, XErrorEvent* e) {
    gXError = e->error_code;
    return 0;
}

bool HasExtension(const char* list, const char* name) {
    if (!list) return false;
    size_t n = strlen(name);
    for (const char* p = list; (p = strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

bool CreateGlxContext(AGLContext ctx) {
    Display* dpy = PlatformDisplayOrNull();
    if (!dpy) {
        SetError(AGL_BAD_CONNECTION);
        return false;
    }
    int screen = DefaultScreen(dpy);
    const int attribs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                           GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True,
                           GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(dpy, screen, attribs, &count);
    if (!configs || count < 1) {
        if (configs) XFree(configs);
        SetError(AGL_BAD_PIXELFMT);
        return false;
    }
    // No depth or stencil buffer; prefer an opaque 24-bit visual.
    int best = -1, bestScore = -1;
    for (int i = 0; i < count; i++) {
        int depth = 0, stencil = 0, visualId = 0;
        glXGetFBConfigAttrib(dpy, configs[i], GLX_DEPTH_SIZE, &depth);
        glXGetFBConfigAttrib(dpy, configs[i], GLX_STENCIL_SIZE, &stencil);
        glXGetFBConfigAttrib(dpy, configs[i], GLX_VISUAL_ID, &visualId);
        if (!visualId) continue;
        int score = (depth == 0 ? 4 : 0) + (stencil == 0 ? 2 : 0);
        XVisualInfo* vi = glXGetVisualFromFBConfig(dpy, configs[i]);
        if (vi) {
            if (vi->depth == 24) score += 1;
            XFree(vi);
        }
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (best < 0) {
        XFree(configs);
        SetError(AGL_BAD_PIXELFMT);
        return false;
    }
    ctx->config = configs[best];
    XFree(configs);

    GLXContext share = nullptr;
    if (IsContext(ctx->share) && ctx->share->api == kApiGLX) share = ctx->share->glx;
    PFNGLXCREATECONTEXTATTRIBSARBPROC createAttribs =
        (PFNGLXCREATECONTEXTATTRIBSARBPROC)glXGetProcAddressARB((const GLubyte*)"glXCreateContextAttribsARB");
    if (createAttribs && HasExtension(glXQueryExtensionsString(dpy, screen), "GLX_ARB_create_context_profile")) {
        const int ctxAttribs[] = {GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, None};
        XErrorHandler old = XSetErrorHandler(CatchXError);
        gXError = 0;
        ctx->glx = createAttribs(dpy, ctx->config, share, True, ctxAttribs);
        XSync(dpy, False);
        XSetErrorHandler(old);
        if (gXError) ctx->glx = nullptr;
    }
    if (!ctx->glx) ctx->glx = glXCreateNewContext(dpy, ctx->config, GLX_RGBA_TYPE, share, True);
    if (!ctx->glx) {
        SetError(AGL_BAD_ALLOC);
        return false;
    }
    ctx->api = kApiGLX;
    return true;
}

bool CreateChildWindow(AGLContext ctx) {
    Display* dpy = PlatformDisplayOrNull();
    XVisualInfo* vi = glXGetVisualFromFBConfig(dpy, ctx->config);
    if (!vi) {
        SetError(AGL_BAD_PIXELFMT);
        return false;
    }
    Window parent = (Window)PlatformPortXWindow(ctx->port);
    XErrorHandler old = XSetErrorHandler(CatchXError);
    gXError = 0;
    ctx->colormap = XCreateColormap(dpy, parent, vi->visual, AllocNone);
    XSetWindowAttributes attrs;
    memset(&attrs, 0, sizeof attrs);
    attrs.colormap = ctx->colormap;
    attrs.border_pixel = 0;
    attrs.background_pixmap = None;
    // Exposure only: presses and keys go on to the host's top-level window. No background, so
    // nothing flashes before the first frame or a repaint.
    attrs.event_mask = ExposureMask;
    ctx->child = XCreateWindow(dpy, parent, 0, 0, 1, 1, 0, vi->depth, InputOutput, vi->visual,
                               CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attrs);
    if (ctx->child) ctx->gc = XCreateGC(dpy, ctx->child, 0, nullptr);
    XSync(dpy, False);
    XSetErrorHandler(old);
    ctx->visual = vi->visual;
    ctx->depth = vi->depth;
    XFree(vi);
    if (gXError || !ctx->child) {
        if (ctx->gc) XFreeGC(dpy, ctx->gc);
        ctx->gc = nullptr;
        if (ctx->child) XDestroyWindow(dpy, ctx->child);
        if (ctx->colormap) XFreeColormap(dpy, ctx->colormap);
        ctx->child = 0;
        ctx->colormap = 0;
        SetError(gXError == BadAlloc ? AGL_BAD_ALLOC : AGL_BAD_WINDOW);
        return false;
    }
    ctx->childMapped = false;
    return true;
}

void DestroyChildWindow(AGLContext ctx) {
    Display* dpy = PlatformDisplayOrNull();
    if (gBound == ctx) ReleaseBound();
    if (dpy && ctx->gc) XFreeGC(dpy, ctx->gc);
    ctx->gc = nullptr;
    ctx->shown.clear();
    ctx->shownW = ctx->shownH = 0;
    if (dpy && ctx->child) XDestroyWindow(dpy, ctx->child);
    if (dpy && ctx->colormap) XFreeColormap(dpy, ctx->colormap);
    if (dpy) XFlush(dpy);
    ctx->child = 0;
    ctx->colormap = 0;
    ctx->childMapped = false;
}

bool PlaceChildWindow(AGLContext ctx, long x, long y, long w, long h, int contentH) {
    Display* dpy = PlatformDisplayOrNull();
    const long kMaxX = 32767;
    if (w > kMaxX || h > kMaxX) {
        SetError(AGL_BAD_ALLOC);
        return false;
    }
    long top = contentH - y - h;
    if (x < -kMaxX || x > kMaxX || top < -kMaxX || top > kMaxX) {
        SetError(AGL_BAD_VALUE);
        return false;
    }
    XErrorHandler old = XSetErrorHandler(CatchXError);
    gXError = 0;
    if (w < 1 || h < 1) {
        if (ctx->childMapped) XUnmapWindow(dpy, ctx->child);
        ctx->childMapped = false;
    } else {
        XMoveResizeWindow(dpy, ctx->child, (int)x, (int)top, (unsigned)w, (unsigned)h);
        if (!ctx->childMapped) XMapWindow(dpy, ctx->child);
        ctx->childMapped = true;
    }
    XSync(dpy, False);
    XSetErrorHandler(old);
    if (gXError) {
        SetError(gXError == BadAlloc ? AGL_BAD_ALLOC : AGL_BAD_WINDOW);
        return false;
    }
    return true;
}

// Keeps the back buffer about to be shown, as the child's pixels, top row first. Needs ctx bound.
void KeepShownFrame(AGLContext ctx) {
    long w = ctx->areaW, h = ctx->areaH;
    if (w < 1 || h < 1 || ctx->depth < 24) return;
    std::vector<unsigned char>& rows = ctx->readBack;
    rows.resize((size_t)w * (size_t)h * 4);
    GLint oldRead = 0, oldReadBuffer = 0, oldPack = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &oldRead);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &oldPack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glGetIntegerv(GL_READ_BUFFER, &oldReadBuffer);
    glReadBuffer(GL_BACK);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    // B, G, R, A bytes are the 32-bit pixels 0xAARRGGBB of a little-endian TrueColor visual.
    glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    glPopClientAttrib();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)oldPack);
    glReadBuffer((GLenum)oldReadBuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)oldRead);
    ctx->shown.resize(rows.size());
    size_t rowBytes = (size_t)w * 4;
    for (long r = 0; r < h; r++)
        memcpy(ctx->shown.data() + (size_t)r * rowBytes, rows.data() + (size_t)(h - 1 - r) * rowBytes, rowBytes);
    ctx->shownW = (int)w;
    ctx->shownH = (int)h;
}

// Puts the last shown frame back into the child; what it does not cover is black.
void RepaintChild(AGLContext ctx) {
    Display* dpy = PlatformDisplayOrNull();
    if (!dpy || !ctx->child || !ctx->gc || !ctx->childMapped) return;
    int w = ctx->shownW < ctx->areaW ? ctx->shownW : (int)ctx->areaW;
    int h = ctx->shownH < ctx->areaH ? ctx->shownH : (int)ctx->areaH;
    bool fits = ctx->visual && ctx->visual->red_mask == 0xFF0000 && ctx->visual->green_mask == 0xFF00 &&
                ctx->visual->blue_mask == 0xFF;
    XSetForeground(dpy, ctx->gc, 0);
    if (!fits || w < 1 || h < 1) {
        XFillRectangle(dpy, ctx->child, ctx->gc, 0, 0, (unsigned)ctx->areaW, (unsigned)ctx->areaH);
        XFlush(dpy);
        return;
    }
    if (ctx->areaW > w) XFillRectangle(dpy, ctx->child, ctx->gc, w, 0, (unsigned)(ctx->areaW - w), (unsigned)ctx->areaH);
    if (ctx->areaH > h) XFillRectangle(dpy, ctx->child, ctx->gc, 0, h, (unsigned)w, (unsigned)(ctx->areaH - h));
    XImage* image = XCreateImage(dpy, ctx->visual, (unsigned)ctx->depth, ZPixmap, 0, (char*)ctx->shown.data(),
                                 (unsigned)ctx->shownW, (unsigned)ctx->shownH, 32, ctx->shownW * 4);
    if (image) {
        image->byte_order = LSBFirst;   // the bytes as read back; Xlib converts for the server
        XPutImage(dpy, ctx->child, ctx->gc, image, 0, 0, 0, 0, (unsigned)w, (unsigned)h);
        image->data = nullptr;          // ours, not Xlib's
        XDestroyImage(image);
    }
    XFlush(dpy);
}

AGLContext ContextOfChild(unsigned long window) {
    for (AGLContext c : gContexts)
        if (c->api == kApiGLX && c->child && c->child == window) return c;
    return nullptr;
}

Bool IsPaneExpose(Display*, XEvent* ev, XPointer) {
    return ev->type == Expose && ContextOfChild(ev->xexpose.window) != nullptr;
}

// ---- Drawing area ----------------------------------------------------------------------

// Re-reads the port's size and puts the drawing buffers where the buffer rectangle (or the whole
// content) says. On failure the previous area stays in effect.
bool ApplyDrawable(AGLContext ctx) {
    if (!ctx->port) return true;
    CopyPendingFrame(ctx);   // with the area it was drawn for
    int portW = 0, portH = 0;
    PlatformGetPortSize(ctx->port, &portW, &portH);
    long x = 0, y = 0, w = portW, h = portH;
    if (ctx->bufferRectEnabled) {
        x = ctx->bufferRect[0];
        y = ctx->bufferRect[1];
        w = ctx->bufferRect[2];
        h = ctx->bufferRect[3];
    }
    if (ctx->api == kApiEGL) {
        TemporaryBinding bind(ctx);
        if (!bind.ok) {
            SetError(AGL_BAD_CONTEXT);
            return false;
        }
        if (!EnsureStorage(ctx, w, h)) return false;
    } else if (ctx->api == kApiGLX) {
        if (!PlaceChildWindow(ctx, x, y, w, h, portH)) return false;
    }
    ctx->areaX = x;
    ctx->areaY = y;
    ctx->areaW = w;
    ctx->areaH = h;
    return true;
}

void Detach(AGLContext ctx) {
    if (!ctx->port) return;
    CopyPendingFrame(ctx);
    if (ctx->api == kApiEGL) {
        // Keep a 1 x 1 buffer: drawing without a drawable is discarded, not a GL error.
        TemporaryBinding bind(ctx);
        if (!bind.ok || !EnsureStorage(ctx, 1, 1)) FreeStorage(ctx);
    }
    if (ctx->api == kApiGLX) DestroyChildWindow(ctx);
    ctx->port = nullptr;
    ctx->areaX = ctx->areaY = ctx->areaW = ctx->areaH = 0;
    if (gCurrent == ctx) Bind(ctx);   // EGL stays bound surfaceless; GLX has nothing to bind to
}

// Copies the back buffer into the port's frame at the drawing area, top row first, clipped.
// The alpha byte (the last of R, G, B, A in memory) of a pixel read as a native 32-bit word.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const uint32_t kOpaqueAlphaBits = 0xFF000000u;
#else
const uint32_t kOpaqueAlphaBits = 0x000000FFu;
#endif

void CopyToFrame(AGLContext ctx, GLuint fromFbo) {
    int frameW = 0, frameH = 0;
    unsigned char* frame = PlatformPortFrameMemory(ctx->port, &frameW, &frameH);
    long w = ctx->areaW, h = ctx->areaH;
    if (!frame || w < 1 || h < 1 || w > ctx->storageW || h > ctx->storageH) return;
    ctx->readBack.resize((size_t)w * (size_t)h * 4);

    GLint oldRead = 0, oldReadBuffer = 0, oldPack = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &oldRead);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &oldPack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fromFbo);
    glGetIntegerv(GL_READ_BUFFER, &oldReadBuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_RGBA, GL_UNSIGNED_BYTE, ctx->readBack.data());
    glPopClientAttrib();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)oldPack);
    glReadBuffer((GLenum)oldReadBuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)oldRead);

    // The area's rows count up from the content's bottom edge; the frame's rows go down.
    long x0 = ctx->areaX < 0 ? 0 : ctx->areaX;
    long x1 = ctx->areaX + w > frameW ? frameW : ctx->areaX + w;
    if (x0 >= x1) return;
    for (long r = 0; r < h; r++) {
        long row = (long)frameH - 1 - (ctx->areaY + r);
        if (row < 0 || row >= frameH) continue;
        // A window shows no alpha: what blending leaves in the alpha channel is not picture. The
        // row is copied with its alpha bytes set on the way, one pass over the memory.
        uint32_t* __restrict dst = (uint32_t*)(frame + ((size_t)row * (size_t)frameW + (size_t)x0) * 4);
        const uint32_t* __restrict src =
            (const uint32_t*)(ctx->readBack.data() + ((size_t)r * (size_t)w + (size_t)(x0 - ctx->areaX)) * 4);
        for (long x = 0; x < x1 - x0; x++) dst[x] = src[x] | kOpaqueAlphaBits;
    }
}

void CopyPendingFrame(AGLContext ctx) {
    if (!ctx->pending) return;
    ctx->pending = false;
    TemporaryBinding bind(ctx);
    if (bind.ok) CopyToFrame(ctx, ctx->shownFbo);
}

// The swap of an offscreen context: the drawn buffer becomes the shown one and the old shown
// buffer is drawn into next, as a window system's back buffer (its contents are not kept).
// Needs ctx bound.
void PresentOffscreen(AGLContext ctx) {
    if (!ctx->fbo || !ctx->colorBuffer) return;
    if (!ctx->shownBuffer) {
        GLint oldRenderbuffer = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRenderbuffer);
        GLuint spare = 0;
        glGenRenderbuffers(1, &spare);
        glBindRenderbuffer(GL_RENDERBUFFER, spare);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, ctx->storageW, ctx->storageH);
        GLint gotW = 0, gotH = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &gotW);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &gotH);
        glBindRenderbuffer(GL_RENDERBUFFER, (GLuint)oldRenderbuffer);
        if (gotW != ctx->storageW || gotH != ctx->storageH) {
            // No room for a second buffer: copy at once, as a single buffer must.
            glDeleteRenderbuffers(1, &spare);
            while (glGetError() == GL_OUT_OF_MEMORY) {
            }
            CopyToFrame(ctx, ctx->fbo);
            return;
        }
        ctx->shownBuffer = spare;
        glGenFramebuffers(1, &ctx->shownFbo);
    }
    GLint oldDraw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &oldDraw);
    GLuint drawn = ctx->colorBuffer;
    ctx->colorBuffer = ctx->shownBuffer;
    ctx->shownBuffer = drawn;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx->shownFbo);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ctx->shownBuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx->fbo);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ctx->colorBuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)oldDraw);
    ctx->pending = true;
    ctx->pendingOrder = ++gSwapCount;
}

}  // namespace

void PlatformAGLSetError(unsigned int error) { SetError((GLenum)error); }

void PlatformRepaintExposedPanes(void) {
    Display* dpy = PlatformDisplayOrNull();
    if (!dpy) return;
    XEvent ev;
    while (XCheckIfEvent(dpy, &ev, IsPaneExpose, nullptr))
        if (ev.xexpose.count == 0) RepaintChild(ContextOfChild(ev.xexpose.window));
}

bool PlatformAGLCurrentPane(unsigned long* topLevel, int* x, int* y, int* width, int* height) {
    Display* dpy = PlatformDisplayOrNull();
    AGLContext ctx = gCurrent;
    if (!dpy || !IsContext(ctx) || ctx->api != kApiGLX || !ctx->port || !ctx->child) return false;
    *topLevel = PlatformPortXWindow(ctx->port);
    Window child;
    if (!XTranslateCoordinates(dpy, ctx->child, DefaultRootWindow(dpy), 0, 0, x, y, &child)) return false;
    *width = (int)ctx->areaW;
    *height = (int)ctx->areaH;
    return *topLevel != 0;
}

bool PlatformAGLBindTemporarily(OpaqueAGLContext* ctx, OpaqueAGLContext** previous) {
    *previous = gBound;
    if (!IsContext(ctx)) return false;
    if (!Bind(ctx) || gBound != ctx) {
        Bind(*previous);
        return false;
    }
    return true;
}

void PlatformAGLRestoreBinding(OpaqueAGLContext* previous) {
    if (gBound != previous) Bind(previous);
}

void PlatformAGLCopyPendingFrames(CGrafPtr port) {
    std::vector<AGLContext> waiting;
    for (AGLContext ctx : gContexts)
        if (ctx->port == port && ctx->pending) waiting.push_back(ctx);
    std::sort(waiting.begin(), waiting.end(),
              [](AGLContext a, AGLContext b) { return a->pendingOrder < b->pendingOrder; });
    for (AGLContext ctx : waiting) CopyPendingFrame(ctx);
}

void PlatformAGLPortGone(CGrafPtr port) {
    for (AGLContext ctx : gContexts)
        if (ctx->port == port) Detach(ctx);
}

bool PlatformOffscreenRendererName(char* name, size_t size) {
    if (!name || size == 0) return false;
    name[0] = '\0';
    if (gBoundApi == kApiEGL) {
        const char* r = (const char*)glGetString(GL_RENDERER);
        if (!r) return false;
        snprintf(name, size, "%s", r);
        return true;
    }
    if (!EnsureEglDisplay()) return false;
    AGLContext previous = gBound;
    ReleaseBound();
    bool ok = false;
    eglBindAPI(EGL_OPENGL_API);
    EGLContext probe = eglCreateContext(gEglDisplay, gEglConfig, EGL_NO_CONTEXT, nullptr);
    if (probe != EGL_NO_CONTEXT) {
        if (eglMakeCurrent(gEglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, probe)) {
            const char* r = (const char*)glGetString(GL_RENDERER);
            if (r) {
                snprintf(name, size, "%s", r);
                ok = true;
            }
            eglMakeCurrent(gEglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(gEglDisplay, probe);
    }
    Bind(previous);
    return ok;
}

extern "C" {

Boolean PlatformHandleXEvent(void* xevent) {
    XEvent* ev = (XEvent*)xevent;
    if (!ev || ev->type != Expose) return false;
    AGLContext ctx = ContextOfChild(ev->xexpose.window);
    if (!ctx) return false;
    if (ev->xexpose.count == 0) RepaintChild(ctx);
    return true;
}

AGLPixelFormat aglChoosePixelFormat(const GDHandle* gdevs, GLint ndev, const GLint* attribs) {
    if (ndev < 0 || (ndev > 0 && !gdevs)) {
        SetError(AGL_BAD_GDEV);
        return nullptr;
    }
    for (GLint i = 0; i < ndev; i++)
        if (gdevs[i] != GetMainDevice()) {
            SetError(AGL_BAD_GDEV);
            return nullptr;
        }
    bool doubleBuffer = false;
    for (const GLint* a = attribs; a && *a != AGL_NONE; a++) {
        switch (*a) {
        case AGL_RGBA:
        case AGL_ALL_RENDERERS:
        case AGL_ACCELERATED:
            break;
        case AGL_DOUBLEBUFFER:
            doubleBuffer = true;
            break;
        default:
            SetError(AGL_BAD_ATTRIBUTE);
            return nullptr;
        }
    }
    AGLPixelFormat pix = (AGLPixelFormat)calloc(1, sizeof(OpaqueAGLPixelFormat));
    if (!pix) {
        SetError(AGL_BAD_ALLOC);
        return nullptr;
    }
    pix->doubleBuffer = doubleBuffer;
    return pix;
}

void aglDestroyPixelFormat(AGLPixelFormat pix) { free(pix); }

AGLContext aglCreateContext(AGLPixelFormat pix, AGLContext share) {
    if (!pix) {
        SetError(AGL_BAD_PIXELFMT);
        return nullptr;
    }
    if (share && !IsContext(share)) {
        SetError(AGL_BAD_CONTEXT);
        return nullptr;
    }
    AGLContext ctx = new OpaqueAGLContext();
    ctx->share = share;
    gContexts.push_back(ctx);
    return ctx;
}

Boolean aglDestroyContext(AGLContext ctx) {
    if (!IsContext(ctx)) {
        SetError(AGL_BAD_CONTEXT);
        return false;
    }
    if (gCurrent == ctx) gCurrent = nullptr;
    Detach(ctx);
    if (gBound == ctx) ReleaseBound();
    if (ctx->egl) eglDestroyContext(gEglDisplay, ctx->egl);
    if (ctx->glx) {
        Display* dpy = PlatformDisplayOrNull();
        if (dpy) glXDestroyContext(dpy, ctx->glx);
    }
    for (AGLContext c : gContexts)
        if (c->share == ctx) c->share = nullptr;
    for (size_t i = 0; i < gContexts.size(); i++)
        if (gContexts[i] == ctx) {
            gContexts.erase(gContexts.begin() + (long)i);
            break;
        }
    delete ctx;
    return true;
}

Boolean aglSetDrawable(AGLContext ctx, AGLDrawable draw) {
    if (!IsContext(ctx)) {
        SetError(AGL_BAD_CONTEXT);
        return false;
    }
    if (!draw) {
        Detach(ctx);
        return true;
    }
    if (!PlatformPortIsLive(draw)) {
        SetError(AGL_BAD_DRAWABLE);
        return false;
    }
    Api wanted = PlatformPortIsOffscreen(draw) ? kApiEGL : kApiGLX;
    if (ctx->api != kApiNone && ctx->api != wanted) {
        // A context keeps the kind of its first drawable: its objects live in that API.
        SetError(AGL_BAD_DRAWABLE);
        return false;
    }
    if (ctx->port == draw) return aglUpdateContext(ctx);
    Detach(ctx);
    if (ctx->api == kApiNone && !(wanted == kApiEGL ? CreateEglContext(ctx) : CreateGlxContext(ctx)))
        return false;
    ctx->port = draw;
    if (wanted == kApiGLX && !CreateChildWindow(ctx)) {
        ctx->port = nullptr;
        return false;
    }
    if (!ApplyDrawable(ctx)) {
        Detach(ctx);
        return false;
    }
    if (gCurrent == ctx && !Bind(ctx)) {
        SetError(AGL_BAD_CONTEXT);
        return false;
    }
    return true;
}

Boolean aglSetCurrentContext(AGLContext ctx) {
    if (ctx && !IsContext(ctx)) {
        SetError(AGL_BAD_CONTEXT);
        return false;
    }
    if (!Bind(ctx)) {
        SetError(AGL_BAD_CONTEXT);
        return false;
    }
    gCurrent = ctx;
    return true;
}

AGLContext aglGetCurrentContext(void) { return gCurrent; }

Boolean aglUpdateContext(AGLContext ctx) {
    if (!IsContext(ctx)) {
        SetError(AGL_BAD_CONTEXT);
        return false;
    }
    return ApplyDrawable(ctx);
}

Boolean aglSetInteger(AGLContext ctx, GLenum pname, const GLint* params) {
    if (!IsContext(ctx)) {
        SetError(AGL_BAD_CONTEXT);
        return false;
    }
    if (pname != AGL_BUFFER_RECT) {
        SetError(AGL_BAD_ENUM);
        return false;
    }
    if (!params) {
        SetError(AGL_BAD_POINTER);
        return false;
    }
    if (params[2] < 0 || params[3] < 0) {
        SetError(AGL_BAD_VALUE);
        return false;
    }
    GLint old[4];
    memcpy(old, ctx->bufferRect, sizeof old);
    memcpy(ctx->bufferRect, params, sizeof ctx->bufferRect);
    if (ctx->bufferRectEnabled && !ApplyDrawable(ctx)) {
        memcpy(ctx->bufferRect, old, sizeof old);
        return false;
    }
    return true;
}

Boolean aglEnable(AGLContext ctx, GLenum pname) {
    if (!IsContext(ctx)) {
        SetError(AGL_BAD_CONTEXT);
        return false;
    }
    if (pname != AGL_BUFFER_RECT) {
        SetError(AGL_BAD_ENUM);
        return false;
    }
    if (ctx->bufferRectEnabled) return true;
    ctx->bufferRectEnabled = true;
    if (!ApplyDrawable(ctx)) {
        ctx->bufferRectEnabled = false;
        return false;
    }
    return true;
}

void aglSwapBuffers(AGLContext ctx) {
    if (!IsContext(ctx)) {
        SetError(AGL_BAD_CONTEXT);
        return;
    }
    PlatformNoteSwap();
    if (!ctx->port) return;
    TemporaryBinding bind(ctx);
    if (!bind.ok) return;
    if (ctx->api == kApiEGL) {
        PresentOffscreen(ctx);
    } else if (ctx->api == kApiGLX && ctx->childMapped) {
        KeepShownFrame(ctx);
        glXSwapBuffers(PlatformDisplayOrNull(), ctx->child);
        XFlush(PlatformDisplayOrNull());
    }
}

GLenum aglGetError(void) {
    GLenum e = gLastError;
    gLastError = AGL_NO_ERROR;
    return e;
}

}  // extern "C"
