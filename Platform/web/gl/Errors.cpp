// Errors, strings and limits: glGetError, glGetString, glGetIntegerv.
#include "Context.h"

using namespace ff;

namespace ff {

// WebGL's pending error, if any, as a GL error; a lost context counts as out of memory, the
// nearest GL has. Bounded, since a lost context may keep answering.
GLenum TakeWebGLError(FFContext* c) {
    (void)c;
    // The earliest error is the one returned. Later ones are still read, which clears them in
    // WebGL, so that they are not blamed on a later call.
    GLenum first = GL_NO_ERROR;
    for (int i = 0; i < 4; i++) {
        GLenum e = emscripten_glGetError();
        if (e == GL_NO_ERROR) break;
        if (first == GL_NO_ERROR) first = e == 0x9242 /* CONTEXT_LOST_WEBGL */ ? GL_OUT_OF_MEMORY : e;
    }
    return first;
}

}  // namespace ff

// Reports the layer's own recorded error and clears it, so a second call returns GL_NO_ERROR
// unless something failed in between. With no context there is nowhere to record an error, so each
// call answers GL_INVALID_OPERATION.
extern "C" GLenum glGetError(void) {
    FFContext* c = gCurrent;
    if (!c) return GL_INVALID_OPERATION;
    if (c->inBegin) {
        // Asking between glBegin and glEnd is itself an error. It is recorded, while the call
        // returns GL_NO_ERROR.
        SetError(c, GL_INVALID_OPERATION);
        return GL_NO_ERROR;
    }
    // WebGL's own refusals are taken in where they can happen (uploads), not here: asking
    // WebGL for its error is a round trip to the GPU process, and the plug-in asks every frame.
    GLenum e = c->error;
    c->error = GL_NO_ERROR;
    return e;
}

// The renderer, version and extension texts live in the context, where FFCreateContext built them.
// The pointers must not be freed and are invalid once the context is destroyed. An unknown name
// gives null and GL_INVALID_ENUM.
extern "C" const GLubyte* glGetString(GLenum name) {
    FF_CONTEXT_OUTSIDE_BEGIN_R(c, nullptr);
    switch (name) {
        case GL_VENDOR:
            return (const GLubyte*)"Orvalund";
        case GL_RENDERER:
            return (const GLubyte*)c->renderer.c_str();
        case GL_VERSION:
            return (const GLubyte*)c->version_string.c_str();
        case GL_EXTENSIONS:
            return (const GLubyte*)c->extensions.c_str();
        case GL_PROGRAM_ERROR_STRING_ARB:
            // No programs here, so never an error in one.
            return (const GLubyte*)"";
        default:
            SetError(c, GL_INVALID_ENUM);
            return nullptr;
    }
}

// Most answers come from the copies the layer keeps, which saves asking WebGL. The caller must
// provide enough room: four integers for the viewport and scissor box, two for the viewport
// limits, one for the rest. A null params is ignored without an error.
extern "C" void glGetIntegerv(GLenum pname, GLint* params) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (!params) return;
    switch (pname) {
        case GL_MAX_TEXTURE_SIZE:
        // Same limit for both targets, because rectangle textures are held as ordinary WebGL 2D
        // textures.
        case GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT:
            params[0] = c->maxTextureSize;
            break;
        case GL_NUM_COMPRESSED_TEXTURE_FORMATS:
            // Must agree with the next case, which writes exactly this many formats.
            params[0] = c->dxt ? 1 : 0;
            break;
        case GL_COMPRESSED_TEXTURE_FORMATS:
            // Without the extension the count above is 0, so params is left as it was.
            if (c->dxt) params[0] = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
            break;
        case GL_VIEWPORT:
            memcpy(params, c->viewport, sizeof c->viewport);
            break;
        case GL_SCISSOR_BOX:
            memcpy(params, c->scissor, sizeof c->scissor);
            break;
        case GL_MAX_VIEWPORT_DIMS:
            // Writes two values, the largest width and the largest height.
            emscripten_glGetIntegerv(GL_MAX_VIEWPORT_DIMS, params);
            break;
        case GL_MATRIX_MODE:
            params[0] = (GLint)c->matrixMode;
            break;
        case GL_MODELVIEW_STACK_DEPTH:
            // The size includes the matrix in use, so a stack nobody has pushed onto reads 1, as
            // in GL.
            params[0] = (GLint)c->modelview.size();
            break;
        case GL_PROJECTION_STACK_DEPTH:
            params[0] = (GLint)c->projection.size();
            break;
        case GL_MAX_MODELVIEW_STACK_DEPTH:
        case GL_MAX_PROJECTION_STACK_DEPTH:
            // The very limit glPushMatrix checks: a caller that stays below it gets no
            // GL_STACK_OVERFLOW.
            params[0] = kMatrixStackDepth;
            break;
        case GL_ATTRIB_STACK_DEPTH:
            // Unlike the matrix stacks, this one holds only saved entries, so it reads 0 when
            // nothing has been pushed.
            params[0] = (GLint)c->attribStack.size();
            break;
        case GL_MAX_ATTRIB_STACK_DEPTH:
            params[0] = kAttribStackDepth;
            break;
        case GL_CLIENT_ATTRIB_STACK_DEPTH:
            params[0] = (GLint)c->clientStack.size();
            break;
        case GL_MAX_CLIENT_ATTRIB_STACK_DEPTH:
            params[0] = kAttribStackDepth;
            break;
        case GL_MAX_LIST_NESTING:
            params[0] = kListNesting;
            break;
        case GL_LIST_BASE:
            params[0] = (GLint)c->listBase;
            break;
        case GL_LIST_INDEX:
            // The name of the list being compiled, or 0 when none is open; glBegin tests the same
            // field to refuse drawing inside a list.
            params[0] = (GLint)c->compiling;
            break;
        case GL_LIST_MODE:
            // compileMode means something only while a list is open, so 0 is given otherwise.
            params[0] = c->compiling ? (GLint)c->compileMode : 0;
            break;
        case GL_TEXTURE_BINDING_2D:
            // The name the caller bound, not the WebGL texture behind it, which the layer keeps
            // separately.
            params[0] = (GLint)c->bound2D;
            break;
        case GL_TEXTURE_BINDING_RECTANGLE_EXT:
            params[0] = (GLint)c->boundRect;
            break;
        case GL_BLEND_SRC:
            params[0] = (GLint)c->blendSrc;
            break;
        case GL_BLEND_DST:
            params[0] = (GLint)c->blendDst;
            break;
        case GL_UNPACK_ALIGNMENT:
            params[0] = c->unpack.alignment;
            break;
        case GL_UNPACK_ROW_LENGTH:
            params[0] = c->unpack.rowLength;
            break;
        case GL_UNPACK_SKIP_ROWS:
            params[0] = c->unpack.skipRows;
            break;
        case GL_UNPACK_SKIP_PIXELS:
            params[0] = c->unpack.skipPixels;
            break;
        case GL_UNPACK_LSB_FIRST:
            params[0] = c->unpack.lsbFirst;
            break;
        case GL_UNPACK_SWAP_BYTES:
            params[0] = c->unpack.swapBytes;
            break;
        case GL_RED_BITS:
        case GL_GREEN_BITS:
        case GL_BLUE_BITS:
        case GL_ALPHA_BITS:
        case GL_DEPTH_BITS:
        case GL_STENCIL_BITS:
            // These depend on how the caller created the WebGL context, so WebGL itself is asked.
            emscripten_glGetIntegerv(pname, params);
            break;
        default:
            // An unknown name leaves params unwritten, so a caller should not read it without
            // checking glGetError.
            SetError(c, GL_INVALID_ENUM);
            break;
    }
}
