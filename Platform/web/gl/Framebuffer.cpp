// The framebuffer: viewport, scissor, clearing, glFlush and glFinish.
#include "Context.h"

using namespace ff;

// Passes viewport, scissor box, clear colour and clearing on to WebGL. Each setter checks its
// arguments first, then stores them in the context and sends the same values to WebGL, so a
// refused call changes neither. The stored viewport and scissor box are what glGetIntegerv
// reports.
extern "C" void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (width < 0 || height < 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    c->viewport[0] = x, c->viewport[1] = y, c->viewport[2] = width, c->viewport[3] = height;
    emscripten_glViewport(x, y, width, height);
}

// Sets the box only. It limits drawing and clearing once GL_SCISSOR_TEST is enabled, which
// FFCreateContext leaves off.
extern "C" void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (width < 0 || height < 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    c->scissor[0] = x, c->scissor[1] = y, c->scissor[2] = width, c->scissor[3] = height;
    emscripten_glScissor(x, y, width, height);
}

extern "C" void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    // Clamped before storing, so the context and WebGL hold the same values; 1.5 is kept as 1.
    c->clearColor[0] = Clamp01(r), c->clearColor[1] = Clamp01(g), c->clearColor[2] = Clamp01(b);
    c->clearColor[3] = Clamp01(a);
    emscripten_glClearColor(c->clearColor[0], c->clearColor[1], c->clearColor[2], c->clearColor[3]);
}

extern "C" void glClear(GLbitfield mask) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    const GLbitfield known = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT;
    // One unknown bit refuses the whole call, and nothing is cleared.
    if (mask & ~known) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    // No accumulation buffer: clearing one that is not there does nothing.
    GLbitfield webglMask = mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // A mask of 0, or of the accumulation bit alone, needs no WebGL call.
    if (webglMask) emscripten_glClear(webglMask);
}

extern "C" void glFlush(void) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    (void)c;
    emscripten_glFlush();
}

extern "C" void glFinish(void) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    (void)c;
    emscripten_glFinish();
}
