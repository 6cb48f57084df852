// The fixed-function layer's own header: GL state kept on the CPU in one context record, drawn
// through one WebGL program. WebGL is reached only through the emscripten_gl* names, so that the
// gl* names of the layer's files are ours. Here are the record, the types it holds and the
// helpers more than one file calls; nothing outside Platform/web/gl includes it.
#pragma once

#include "FixedFunction.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <emscripten/html5.h>
#include <webgl/webgl1.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef GL_TEXTURE_RECTANGLE_EXT
#define GL_TEXTURE_RECTANGLE_EXT 0x84F5
#endif
#ifndef GL_TEXTURE_BINDING_RECTANGLE_EXT
#define GL_TEXTURE_BINDING_RECTANGLE_EXT 0x84F6
#endif
#ifndef GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT
#define GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT 0x84F8
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#endif
#ifndef GL_PROGRAM_ERROR_STRING_ARB
#define GL_PROGRAM_ERROR_STRING_ARB 0x8874
#endif

namespace ff {

// Depths as Mesa has them, so that overflow comes at the same push as natively.
const int kMatrixStackDepth = 32;
const int kAttribStackDepth = 16;
const int kListNesting = 64;

struct Matrix {
    float m[16];   // column-major, as GL keeps it
};

inline Matrix Identity() {
    Matrix r;
    memset(r.m, 0, sizeof r.m);
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

inline Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++) s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

inline void Transform(const Matrix& a, const float in[4], float out[4]) {
    for (int row = 0; row < 4; row++)
        out[row] = a.m[row] * in[0] + a.m[4 + row] * in[1] + a.m[8 + row] * in[2] + a.m[12 + row] * in[3];
}

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

struct Vertex {
    float pos[4];
    float color[4];
    float tex[2];
    float mask[2];
};

struct Texture {
    GLuint webgl = 0;
    GLenum target = 0;   // fixed at the first bind
    GLsizei width = 0, height = 0;
    unsigned levels = 0;   // bit n: level n has an image
    bool compressed = false;
    GLenum minFilter = GL_NEAREST_MIPMAP_LINEAR, magFilter = GL_LINEAR;
    GLenum wrapS = GL_REPEAT, wrapT = GL_REPEAT;
};

// One glyph, or any bitmap: one byte per pixel (0 or 255), rows from the bottom up.
struct Bitmap {
    GLsizei width = 0, height = 0;
    GLfloat xorig = 0, yorig = 0, xmove = 0, ymove = 0;
    std::vector<uint8_t> bits;
    GLuint webgl = 0;   // its mask texture, made on first use
};

struct ListOp {
    enum Kind { kBitmap, kColor, kRasterPos, kCallList, kCallListOffset } kind;
    std::shared_ptr<Bitmap> bitmap;
    float v[4];
    GLuint list;
};

struct Enables {
    bool texture2D = false, textureRect = false, blend = false, colorMaterial = false, normalize = false;
    bool cullFace = false, depthTest = false, scissorTest = false;
};

struct Raster {
    float x = 0, y = 0;
    bool valid = true;
    float color[4] = {1, 1, 1, 1};
    float tex[2] = {0, 0};
};

struct PixelStore {
    GLint alignment = 4, rowLength = 0, skipRows = 0, skipPixels = 0;
    bool lsbFirst = false, swapBytes = false;
};

struct Attrib {
    GLbitfield mask;
    Enables enables;
    float color[4];
    float tex[2];
    Raster raster;
    GLenum blendSrc, blendDst;
    float clearColor[4];
    GLint viewport[4];
    GLint scissor[4];
    GLuint bound2D, boundRect;
    GLuint listBase;
};

}  // namespace ff

struct FFContext {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = 0;
    int version = 1;
    bool dxt = false;
    bool highp = false;
    GLint maxTextureSize = 0;
    std::string extensions, renderer, version_string;

    GLuint program = 0, vbo = 0;
    GLint uMvp = -1, uTexScale = -1, uUseTex = -1, uUseMask = -1, uTex = -1, uMask = -1;

    GLenum error = GL_NO_ERROR;

    ff::Enables enables;
    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO;
    float clearColor[4] = {0, 0, 0, 0};
    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissor[4] = {0, 0, 0, 0};
    GLenum colorMaterialFace = GL_FRONT_AND_BACK, colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;

    GLenum matrixMode = GL_MODELVIEW;
    std::vector<ff::Matrix> modelview{ff::Identity()}, projection{ff::Identity()};

    float color[4] = {1, 1, 1, 1};
    float tex[2] = {0, 0};
    bool inBegin = false;
    GLenum primitive = 0;
    std::vector<ff::Vertex> vertices;
    std::vector<ff::Vertex> drawn;   // triangles of the current draw

    std::map<GLuint, ff::Texture> textures;   // named ones
    ff::Texture default2D, defaultRect;
    GLuint bound2D = 0, boundRect = 0;
    GLuint nextTexture = 1;

    std::map<GLuint, std::vector<ff::ListOp>> lists;
    GLuint listBase = 0;
    GLuint compiling = 0;
    GLenum compileMode = 0;
    std::vector<ff::ListOp> compiled;
    int nesting = 0;

    ff::Raster raster;
    ff::PixelStore unpack;
    std::vector<ff::PixelStore> clientStack;
    std::vector<ff::Attrib> attribStack;
    GLuint scratchMask = 0;
    GLuint white = 0;   // bound to the units a draw does not sample, so WebGL never sees them empty
};

namespace ff {

// The layer context the gl* calls work on; null when none is current.
extern FFContext* gCurrent;

// GL keeps the first error until glGetError takes it.
inline void SetError(FFContext* c, GLenum e) {
    if (c->error == GL_NO_ERROR) c->error = e;
}

// Display lists keep only bitmaps, colours, raster positions and list calls. Any other call
// that GL would compile is refused while a list is open, rather than run at the wrong time.
#define FF_NOT_COMPILED(c)                             \
    if (c->compiling) {                                \
        ff::SetError(c, GL_INVALID_OPERATION);         \
        return;                                        \
    }

// Most calls are not allowed between glBegin and glEnd; ..._R returns r from a function with
// a result.
#define FF_CONTEXT_OUTSIDE_BEGIN_R(c, r)               \
    FFContext* c = ff::gCurrent;                       \
    if (!c) return r;                                  \
    if (c->inBegin) {                                  \
        ff::SetError(c, GL_INVALID_OPERATION);         \
        return r;                                      \
    }
#define FF_CONTEXT_OUTSIDE_BEGIN(c) FF_CONTEXT_OUTSIDE_BEGIN_R(c, )

// Textures.cpp: WebGL's texture unit 0 bound to t (made on first use); the texture the
// fragments take under the enabled targets, null when none can be sampled.
void BindForWebGL(FFContext* c, Texture* t);
Texture* ActiveTexture(FFContext* c);

// Drawing.cpp: triangles v through the layer's program, with mvp, textured by tex when not
// null and cut out by the mask texture when not 0.
void Draw(FFContext* c, const std::vector<Vertex>& v, const Matrix& mvp, Texture* tex, GLuint mask);

// Bitmaps.cpp: one list-compilable call, kept in the list being made and/or run; the glyph
// textures of ops that no other list shares, freed.
void CompileOrRun(FFContext* c, const ListOp& op);
void FreeListTextures(std::vector<ListOp>& ops);

// PixelTransfer.cpp: the accepted upload formats, their conversion to packed R, G, B, A bytes
// under the unpack state ps, and DXT3 compression of such bytes.
bool AcceptedUpload(GLenum format, GLenum type);
void ConvertToRGBA(const PixelStore& ps, GLsizei w, GLsizei h, GLenum format, GLenum type, const void* pixels,
                   bool opaque, std::vector<uint8_t>* out);
void CompressDXT3(const std::vector<uint8_t>& rgba, GLsizei w, GLsizei h, std::vector<uint8_t>* out);

// Errors.cpp: WebGL's pending error as a GL error.
GLenum TakeWebGLError(FFContext* c);

}  // namespace ff
