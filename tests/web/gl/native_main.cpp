// The scenes drawn by Mesa (llvmpipe, no display needed) into OUT-DIR: NAME.rgba (rows from the
// bottom up), probes.txt and limits.txt.
#include <EGL/egl.h>
#include <EGL/eglext.h>
// Has to stand before the GL headers: glext.h declares the framebuffer functions used below only
// when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "scenes.h"

namespace {

EGLDisplay gDisplay;
EGLConfig gConfig;

// Finds a display that needs no window system and one configuration with desktop GL. The call that
// opens such a display belongs to an extension, so it is looked up at run time and may be absent.
bool InitEgl() {
    auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!getPlatformDisplay) return false;
    gDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major, minor, count = 0;
    if (!gDisplay || !eglInitialize(gDisplay, &major, &minor)) return false;
    // A surface type of 0 asks for no kind of surface. Left out, it would default to window
    // support, which a surfaceless display need not have.
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    // eglCreateContext makes contexts for the API bound last, and OpenGL ES is the default, so
    // desktop GL must be bound before MakeContext runs.
    return eglChooseConfig(gDisplay, attribs, &gConfig, 1, &count) && count == 1 && eglBindAPI(EGL_OPENGL_API);
}

// A fresh compatibility context with a colour-only framebuffer of the scene size.
EGLContext MakeContext() {
    // The compatibility profile is needed because the scenes use glBegin, display lists and the
    // matrix stacks, which the core profile lacks.
    const EGLint attribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                              EGL_NONE};
    EGLContext ctx = eglCreateContext(gDisplay, gConfig, EGL_NO_CONTEXT, attribs);
    // Current without any surface, the context has no default framebuffer to draw to; the one made
    // below takes its place and stays bound for the scene and for reading it back.
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(gDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) return EGL_NO_CONTEXT;
    GLuint fbo = 0, color = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSceneWidth, kSceneHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glViewport(0, 0, kSceneWidth, kSceneHeight);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return EGL_NO_CONTEXT;
    return ctx;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    for (const std::string& l : lines) fprintf(f, "%s\n", l.c_str());
    // Text may still be in the buffer until fclose writes it out, so a full disk can show up only
    // here.
    return fclose(f) == 0;
}

}  // namespace

// Exits with 2 for wrong usage, 1 for any failure and 0 when everything was written. A scene that
// raised a GL error still gets its file, but the run ends with 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT-DIR\n", argv[0]);
        return 2;
    }
    std::string out = argv[1];
    if (!InitEgl()) {
        fprintf(stderr, "no surfaceless EGL display with desktop GL\n");
        return 1;
    }
    bool failed = false;
    for (const Scene& s : Scenes()) {
        // Each scene gets its own context, so no state, texture number or list passes from one to
        // the next, and each setup can count on GL's initial values.
        if (MakeContext() == EGL_NO_CONTEXT) {
            fprintf(stderr, "no GL context for %s\n", s.name);
            return 1;
        }
        s.setup();
        s.draw();
        std::vector<unsigned char> pixels((size_t)kSceneWidth * kSceneHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSceneWidth, kSceneHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // A scene Mesa refuses must not become a reference picture.
        if (glGetError() != GL_NO_ERROR) {
            fprintf(stderr, "%s: GL error while drawing\n", s.name);
            // Remembered rather than returned at once, so the remaining scenes are still drawn and
            // their errors reported.
            failed = true;
        }
        FILE* f = fopen((out + "/" + s.name + ".rgba").c_str(), "wb");
        if (!f || fwrite(pixels.data(), 1, pixels.size(), f) != pixels.size() || fclose(f) != 0) return 1;
    }
    if (MakeContext() == EGL_NO_CONTEXT) return 1;
    // Runs before Probes, which shares this context and leaves changed state behind. The errors
    // provoked here are read off again inside CheckLimits, so the first probe still sees a fresh
    // error flag.
    std::vector<std::string> limits = CheckLimits();
    limits.insert(limits.begin(), std::string("dxt3 ") + (OffersDXT3() ? "yes" : "no"));
    if (!WriteLines(out + "/probes.txt", Probes()) || !WriteLines(out + "/limits.txt", limits)) return 1;
    return failed ? 1 : 0;
}
