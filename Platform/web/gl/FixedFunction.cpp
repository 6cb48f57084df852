// The fixed-function layer: GL state kept on the CPU, drawn through one WebGL program.
// WebGL is reached only through the emscripten_gl* names, so that the gl* names here are ours.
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

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#include <stb_dxt.h>
#pragma clang diagnostic pop

#ifndef GL_TEXTURE_RECTANGLE_EXT
// WebGL has no rectangle target, so this value is compared and stored by the layer but not passed
// down: BindForWebGL puts such textures on GL_TEXTURE_2D, and ActiveTexture and Draw treat them by
// this name.
#define GL_TEXTURE_RECTANGLE_EXT 0x84F5
#endif
#ifndef GL_TEXTURE_BINDING_RECTANGLE_EXT
#define GL_TEXTURE_BINDING_RECTANGLE_EXT 0x84F6
#endif
#ifndef GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT
#define GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT 0x84F8
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
// Unlike the rectangle names above, this one does go down to WebGL, as the format of the
// compressed upload in glTexImage2D, so it has to keep the value WebGL knows.
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#endif
#ifndef GL_PROGRAM_ERROR_STRING_ARB
#define GL_PROGRAM_ERROR_STRING_ARB 0x8874
#endif

namespace {

// Depths as Mesa has them, so that overflow comes at the same push as natively.
const int kMatrixStackDepth = 32;
// One limit for two stacks, glPushAttrib's and glPushClientAttrib's. With 16 entries held, the
// next push sets GL_STACK_OVERFLOW and saves nothing, so the pop meant for it takes the entry of
// an outer push.
const int kAttribStackDepth = 16;
// At this depth ExecuteList returns without an error, which is also what ends a list that calls
// itself.
const int kListNesting = 64;

// Element (row, column) is m[column * 4 + row], which puts a translation in m[12], m[13] and
// m[14]. Draw hands the array to WebGL untransposed, so the shader depends on this layout too.
struct Matrix {
    float m[16];   // column-major, as GL keeps it
};

Matrix Identity() {
    Matrix r;
    memset(r.m, 0, sizeof r.m);
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// Gives a * b, in which b acts on a vector first. MultiplyCurrent puts the new matrix on the
// right, so the transform given last reaches the vertex first: glTranslatef(10, 0, 0) and then
// glScalef(2, 2, 2) take x = 3 to 2 * 3 + 10 = 16.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float s = 0.0f;
            // Row of a against column of b; in column-major order a step along a row is 4
            // elements. The sum goes to a separate matrix, so a caller may assign the result to
            // one of the operands, as MultiplyCurrent does.
            for (int k = 0; k < 4; k++) s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

// in and out have to be different arrays: out[0] is written before in[0] is read for the later
// rows.
void Transform(const Matrix& a, const float in[4], float out[4]) {
    for (int row = 0; row < 4; row++)
        out[row] = a.m[row] * in[0] + a.m[4 + row] * in[1] + a.m[8 + row] * in[2] + a.m[12 + row] * in[3];
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Goes to the GPU as it lies in memory: Draw describes the fields by their offsets, with
// sizeof(Vertex), 12 floats or 48 bytes, as the stride. A field that changes size needs its
// component count in Draw and its attribute in the vertex shader changed along with it.
struct Vertex {
    float pos[4];
    float color[4];
    // In the caller's units: 0 to 1 across a 2D texture, whole texels across a rectangle one. The
    // vertex shader brings both to 0 to 1 through uTexScale.
    float tex[2];
    // Place within a glyph's mask texture, 0 to 1. Vertices from glVertex carry zeros, as they are
    // drawn with the mask off.
    float mask[2];
};

// The layer's own record of a texture. Filters and wraps repeat what WebGL was told, so that
// IsComplete can judge the texture without asking WebGL; whoever changes one here has to send it
// down as well.
struct Texture {
    // 0 until BindForWebGL first needs it, so a name that is generated but not bound costs no
    // WebGL object.
    GLuint webgl = 0;
    GLenum target = 0;   // fixed at the first bind
    GLsizei width = 0, height = 0;
    unsigned levels = 0;   // bit n: level n has an image
    // Whether level 0 really went up as DXT3 blocks, not whether that was asked for.
    // glTexSubImage2D looks at it, because it has plain pixels to send and a compressed image
    // cannot take them.
    bool compressed = false;
    // The starting minifying filter is GL's own and needs a full set of mipmaps. A 2D texture
    // larger than 1 x 1 that gets level 0 alone therefore stays unused until the caller sets
    // GL_NEAREST or GL_LINEAR.
    GLenum minFilter = GL_NEAREST_MIPMAP_LINEAR, magFilter = GL_LINEAR;
    GLenum wrapS = GL_REPEAT, wrapT = GL_REPEAT;
};

// One glyph, or any bitmap: one byte per pixel (0 or 255), rows from the bottom up.
struct Bitmap {
    GLsizei width = 0, height = 0;
    // In pixels: DrawBitmap subtracts the origin from the raster position to find the lower left
    // corner, and adds the move to the raster position afterwards.
    GLfloat xorig = 0, yorig = 0, xmove = 0, ymove = 0;
    std::vector<uint8_t> bits;
    GLuint webgl = 0;   // its mask texture, made on first use
};

// One recorded call. bitmap is filled for kBitmap, v for kColor and kRasterPos, list for the two
// kinds of call; kCallListOffset holds the caller's number without the list base, which is added
// when the list runs.
struct ListOp {
    enum Kind { kBitmap, kColor, kRasterPos, kCallList, kCallListOffset } kind;
    // Shared, so that the copy of the operations ExecuteList makes copies a pointer and not the
    // pixels, and so that a mask texture made while running the copy is remembered by the stored
    // list.
    std::shared_ptr<Bitmap> bitmap;
    float v[4];
    GLuint list;
};

// All start off, and FFCreateContext switches the matching WebGL capabilities off too, so that
// both sides begin alike.
struct Enables {
    bool texture2D = false, textureRect = false, blend = false, colorMaterial = false, normalize = false;
    bool cullFace = false, depthTest = false, scissorTest = false;
};

// The raster position in window pixels, with the colour and texture coordinates copied when it was
// set. A glColor call after glRasterPos thus leaves the colour of the following bitmaps alone
// until the raster position is set again.
struct Raster {
    float x = 0, y = 0;
    bool valid = true;
    float color[4] = {1, 1, 1, 1};
    float tex[2] = {0, 0};
};

// How the caller's memory is laid out. ConvertToRGBA reads swapBytes and glBitmap reads lsbFirst;
// the rest serves both. WebGL is not told of these settings, as it receives rows that are already
// packed.
struct PixelStore {
    GLint alignment = 4, rowLength = 0, skipRows = 0, skipPixels = 0;
    bool lsbFirst = false, swapBytes = false;
};

// A snapshot for glPushAttrib. The fields are all filled whatever the mask says; glPopAttrib uses
// the mask to choose what to put back.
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
    // Names rather than pointers, since a texture may be deleted between the push and the pop.
    GLuint bound2D, boundRect;
    GLuint listBase;
};

}  // namespace

// All the GL state of one WebGL context; textures and lists are not shared with another. Blending,
// viewport, scissor, clear colour and some of the enables exist both here and in WebGL, so code
// that changes one of them has to change both, or glGet and glPopAttrib will disagree with what is
// drawn.
struct FFContext {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = 0;
    // 1 or 2. IsComplete needs it, because WebGL 1 limits how textures with sides that are not
    // powers of two may be sampled.
    int version = 1;
    bool dxt = false;
    bool highp = false;
    GLint maxTextureSize = 0;
    std::string extensions, renderer, version_string;

    GLuint program = 0, vbo = 0;
    GLint uMvp = -1, uTexScale = -1, uUseTex = -1, uUseMask = -1, uTex = -1, uMask = -1;

    // The first error since glGetError last read it; SetError drops later ones.
    GLenum error = GL_NO_ERROR;

    Enables enables;
    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO;
    float clearColor[4] = {0, 0, 0, 0};
    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissor[4] = {0, 0, 0, 0};
    GLenum colorMaterialFace = GL_FRONT_AND_BACK, colorMaterialMode = GL_AMBIENT_AND_DIFFUSE;

    GLenum matrixMode = GL_MODELVIEW;
    // Each stack starts with one matrix and glPopMatrix refuses to take the last, so back() can be
    // used on them without a check.
    std::vector<Matrix> modelview{Identity()}, projection{Identity()};

    float color[4] = {1, 1, 1, 1};
    float tex[2] = {0, 0};
    bool inBegin = false;
    GLenum primitive = 0;
    // Filled between glBegin and glEnd. Clearing this vector and the next, rather than making new
    // ones, keeps their memory from one primitive to the next.
    std::vector<Vertex> vertices;
    std::vector<Vertex> drawn;   // triangles of the current draw

    // A std::map keeps its elements in place while others are added or erased, so a Texture
    // pointer stays good until that very texture is deleted.
    std::map<GLuint, Texture> textures;   // named ones
    // Texture name 0 of each target. They lie outside the map, so name 0 is not found there and
    // glDeleteTextures cannot remove them.
    Texture default2D, defaultRect;
    GLuint bound2D = 0, boundRect = 0;
    // Where glGenTextures starts looking for a free name. A caller may also bind names of its own
    // making, so the number found here can be taken already.
    GLuint nextTexture = 1;

    // Ordered by name, which glGenLists and glDeleteLists rely on when they walk ranges with
    // lower_bound.
    std::map<GLuint, std::vector<ListOp>> lists;
    GLuint listBase = 0;
    // Name of the list being made, 0 when none is open. ExecuteList sets it to 0 for as long as a
    // called list runs.
    GLuint compiling = 0;
    GLenum compileMode = 0;
    // Operations gather here and reach the map at glEndList, so an older list of the same name can
    // still be called while its replacement is being made.
    std::vector<ListOp> compiled;
    int nesting = 0;

    Raster raster;
    PixelStore unpack;
    std::vector<PixelStore> clientStack;
    std::vector<Attrib> attribStack;
    // One texture, filled anew for each bitmap drawn straight from glBitmap; bitmaps run from a
    // list have textures of their own.
    GLuint scratchMask = 0;
    GLuint white = 0;   // bound to the units a draw does not sample, so WebGL never sees them empty
};

namespace {

// The context the gl functions act on; while it is null they return without effect. It has to name
// the same context that WebGL has current, which FFMakeCurrent sees to.
FFContext* gCurrent = nullptr;
std::string gLastError;

// Keeps the earliest error, as GL does: if GL_INVALID_ENUM is followed by GL_INVALID_VALUE before
// glGetError is called, the caller hears of GL_INVALID_ENUM.
void SetError(FFContext* c, GLenum e) {
    if (c->error == GL_NO_ERROR) c->error = e;
}


// Display lists keep only bitmaps, colours, raster positions and list calls. Any other call
// that GL would compile is refused while a list is open, rather than run at the wrong time.
#define FF_NOT_COMPILED(c)                                 \
    if (c->compiling) {                                    \
        SetError(c, GL_INVALID_OPERATION);                 \
        return;                                            \
    }

// Most calls are not allowed between glBegin and glEnd; ..._R returns r from a function with
// a result.
#define FF_CONTEXT_OUTSIDE_BEGIN_R(c, r)                   \
    FFContext* c = gCurrent;                               \
    if (!c) return r;                                      \
    if (c->inBegin) {                                      \
        SetError(c, GL_INVALID_OPERATION);                 \
        return r;                                          \
    }
// The empty second argument turns "return r;" into a plain "return;" for functions without a
// result.
#define FF_CONTEXT_OUTSIDE_BEGIN(c) FF_CONTEXT_OUTSIDE_BEGIN_R(c, )

// The attribute names are tied to locations 0 to 3 in BuildProgram, and Draw feeds those numbers;
// renaming an attribute here means renaming it there.
const char* kVertexShader =
    "attribute vec4 aPos;\n"
    "attribute vec4 aColor;\n"
    "attribute vec2 aTex;\n"
    "attribute vec2 aMask;\n"
    "uniform mat4 uMvp;\n"
    "uniform vec2 uTexScale;\n"
    "varying vec4 vColor;\n"
    "varying vec2 vTex;\n"
    "varying vec2 vMask;\n"
    "void main() {\n"
    "  gl_Position = uMvp * aPos;\n"
    "  vColor = aColor;\n"
    // Rectangle textures take texel coordinates; scaling here keeps the full float precision.
    "  vTex = aTex * uTexScale;\n"
    "  vMask = aMask;\n"
    "}\n";

// BuildProgram puts the precision line in front. Pixels outside a glyph are discarded rather than
// made transparent, since with blending off a transparent fragment would still overwrite the
// framebuffer. Mask bytes are 0 or 255, so 0.5 parts them cleanly.
const char* kFragmentShaderBody =
    "uniform sampler2D uTex;\n"
    "uniform sampler2D uMask;\n"
    "uniform bool uUseTex;\n"
    "uniform bool uUseMask;\n"
    "varying vec4 vColor;\n"
    "varying vec2 vTex;\n"
    "varying vec2 vMask;\n"
    "void main() {\n"
    "  if (uUseMask && texture2D(uMask, vMask).a < 0.5) discard;\n"
    "  vec4 c = vColor;\n"
    "  if (uUseTex) c *= texture2D(uTex, vTex);\n"   // GL_MODULATE
    "  gl_FragColor = c;\n"
    "}\n";

// Returns 0 when the source does not compile, with the compiler's message in *log and the shader
// object already deleted, so the caller has nothing to clean up for it.
GLuint CompileShader(GLenum type, const std::string& source, std::string* log) {
    GLuint s = emscripten_glCreateShader(type);
    const char* text = source.c_str();
    emscripten_glShaderSource(s, 1, &text, nullptr);
    emscripten_glCompileShader(s);
    GLint ok = 0;
    emscripten_glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buffer[1024] = "";
        emscripten_glGetShaderInfoLog(s, sizeof buffer, nullptr, buffer);
        *log = buffer;
        emscripten_glDeleteShader(s);
        return 0;
    }
    return s;
}

// Fills in the context's program and locations after a successful link; a failure deletes what was
// made, leaves the context as it was and the reason in *log. c->highp must be settled before the
// call, as it picks the precision of the fragment shader.
bool BuildProgram(FFContext* c, std::string* log) {
    std::string fragment = std::string(c->highp ? "precision highp float;\n" : "precision mediump float;\n") +
                           kFragmentShaderBody;
    GLuint vs = CompileShader(GL_VERTEX_SHADER, kVertexShader, log);
    if (!vs) return false;
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragment, log);
    if (!fs) {
        emscripten_glDeleteShader(vs);
        return false;
    }
    GLuint p = emscripten_glCreateProgram();
    emscripten_glAttachShader(p, vs);
    emscripten_glAttachShader(p, fs);
    // Locations take effect at the next link, so they are bound before it. FFCreateContext enables
    // the arrays 0 to 3 and Draw describes them by the same numbers.
    emscripten_glBindAttribLocation(p, 0, "aPos");
    emscripten_glBindAttribLocation(p, 1, "aColor");
    emscripten_glBindAttribLocation(p, 2, "aTex");
    emscripten_glBindAttribLocation(p, 3, "aMask");
    emscripten_glLinkProgram(p);
    // Deleting an attached shader merely marks it; it goes when the program does. Doing so here
    // covers both outcomes of the link.
    emscripten_glDeleteShader(vs);
    emscripten_glDeleteShader(fs);
    GLint ok = 0;
    emscripten_glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buffer[1024] = "";
        emscripten_glGetProgramInfoLog(p, sizeof buffer, nullptr, buffer);
        *log = buffer;
        emscripten_glDeleteProgram(p);
        return false;
    }
    c->program = p;
    c->uMvp = emscripten_glGetUniformLocation(p, "uMvp");
    c->uTexScale = emscripten_glGetUniformLocation(p, "uTexScale");
    c->uUseTex = emscripten_glGetUniformLocation(p, "uUseTex");
    c->uUseMask = emscripten_glGetUniformLocation(p, "uUseMask");
    c->uTex = emscripten_glGetUniformLocation(p, "uTex");
    c->uMask = emscripten_glGetUniformLocation(p, "uMask");
    // glUniform acts on the program in use, so this comes first. The samplers keep these units
    // from here on: 0 for the picture, 1 for the mask.
    emscripten_glUseProgram(p);
    emscripten_glUniform1i(c->uTex, 0);
    emscripten_glUniform1i(c->uMask, 1);
    return true;
}

std::vector<Matrix>& CurrentStack(FFContext* c) {
    return c->matrixMode == GL_PROJECTION ? c->projection : c->modelview;
}

// The new matrix goes on the right of the top one, as GL defines its matrix calls; the rotate,
// scale, translate and projection functions below all end here.
void MultiplyCurrent(FFContext* c, const Matrix& m) {
    Matrix& top = CurrentStack(c).back();
    top = Multiply(top, m);
}

// Null for a nonzero name that is not in the map. BoundTexture's callers use its result unchecked,
// which holds because glDeleteTextures and glPopAttrib set a binding to 0 when its texture is
// gone.
Texture* TextureNamed(FFContext* c, GLenum target, GLuint name) {
    if (name == 0) return target == GL_TEXTURE_RECTANGLE_EXT ? &c->defaultRect : &c->default2D;
    auto it = c->textures.find(name);
    return it == c->textures.end() ? nullptr : &it->second;
}

bool IsTextureTarget(GLenum target) { return target == GL_TEXTURE_2D || target == GL_TEXTURE_RECTANGLE_EXT; }

Texture* BoundTexture(FFContext* c, GLenum target) {
    return TextureNamed(c, target, target == GL_TEXTURE_RECTANGLE_EXT ? c->boundRect : c->bound2D);
}

// WebGL's one 2D binding on unit 0 serves both of our targets.
void BindForWebGL(FFContext* c, Texture* t) {
    (void)c;
    // Unit 0 is left active on return, and the texture calls that follow in the callers act on it.
    // The WebGL binding is not kept in step with bound2D and boundRect, so each function that
    // touches a texture has to come through here first.
    if (!t->webgl) emscripten_glGenTextures(1, &t->webgl);
    emscripten_glActiveTexture(GL_TEXTURE0);
    emscripten_glBindTexture(GL_TEXTURE_2D, t->webgl);
}

// Runs once for a texture, when its target is still 0. All four parameters are sent down because a
// rectangle texture's defaults differ from those of the WebGL 2D texture that stands behind it.
void SetUpNewTarget(FFContext* c, Texture* t, GLenum target) {
    t->target = target;
    if (target == GL_TEXTURE_RECTANGLE_EXT) {
        // The rectangle target's defaults; they are also what WebGL needs for any size.
        t->minFilter = GL_LINEAR;
        t->wrapS = t->wrapT = GL_CLAMP_TO_EDGE;
    }
    BindForWebGL(c, t);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)t->minFilter);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)t->magFilter);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)t->wrapS);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)t->wrapT);
}

// A power of two has a single bit set, which v - 1 clears: 64 & 63 is 0, while 6 & 5 is 4. Zero
// and negative sizes answer false.
bool IsPowerOfTwo(GLsizei v) { return v > 0 && (v & (v - 1)) == 0; }

// TexParameter lets through the two plain filters and the four mipmap ones, so what is neither of
// the plain two uses mipmaps.
bool UsesMipmaps(GLenum filter) { return filter != GL_NEAREST && filter != GL_LINEAR; }

// A texture that cannot be sampled leaves fragments untextured, as fixed-function GL does.
bool IsComplete(const FFContext* c, const Texture* t) {
    // Bit 0 stands for the base image; without it, or with an empty one, there is nothing to
    // sample.
    if (!(t->levels & 1u) || t->width == 0 || t->height == 0) return false;
    if (UsesMipmaps(t->minFilter)) {
        int top = 0;
        // Counts the halvings of the longer side down to 1. For 256 x 64 top is 8 and all is
        // 0x1ff, bits 0 to 8: each of the nine levels has to be there. The test for 31 keeps the
        // shift below the width of the integer.
        for (GLsizei s = t->width > t->height ? t->width : t->height; s > 1; s >>= 1) top++;
        unsigned all = (top >= 31) ? 0xffffffffu : ((1u << (top + 1)) - 1u);
        if ((t->levels & all) != all) return false;
    }
    if (c->version < 2 && !(IsPowerOfTwo(t->width) && IsPowerOfTwo(t->height))) {
        // WebGL 1 samples such a texture only clamped and without mipmaps.
        if (UsesMipmaps(t->minFilter) || t->wrapS != GL_CLAMP_TO_EDGE || t->wrapT != GL_CLAMP_TO_EDGE) return false;
    }
    return true;
}

// The texture the fragments take: rectangle before 2D, as fixed-function GL ranks the targets.
Texture* ActiveTexture(FFContext* c) {
    // An enabled rectangle texture hides the 2D one even when it is incomplete: the fragments then
    // go untextured instead of falling back to 2D.
    Texture* t = nullptr;
    if (c->enables.textureRect)
        t = BoundTexture(c, GL_TEXTURE_RECTANGLE_EXT);
    else if (c->enables.texture2D)
        t = BoundTexture(c, GL_TEXTURE_2D);
    return t && IsComplete(c, t) ? t : nullptr;
}

// The one place that issues a draw call. It takes plain triangles, a null tex for untextured
// fragments and 0 for no mask, and sets the buffer, attributes, uniforms and both texture units
// afresh, so its callers need not leave any of these in a given state.
void Draw(FFContext* c, const std::vector<Vertex>& v, const Matrix& mvp, Texture* tex, GLuint mask) {
    if (v.empty()) return;
    emscripten_glUseProgram(c->program);
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, c->vbo);
    // The buffer is given new storage with each draw, so the driver need not wait for an earlier
    // draw that still reads the old contents.
    emscripten_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(v.size() * sizeof(Vertex)), v.data(), GL_STREAM_DRAW);
    const GLsizei stride = sizeof(Vertex);
    emscripten_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, (const void*)offsetof(Vertex, pos));
    emscripten_glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, (const void*)offsetof(Vertex, color));
    emscripten_glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, (const void*)offsetof(Vertex, tex));
    emscripten_glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, (const void*)offsetof(Vertex, mask));
    emscripten_glUniformMatrix4fv(c->uMvp, 1, GL_FALSE, mvp.m);
    emscripten_glUniform1i(c->uUseTex, tex ? 1 : 0);
    emscripten_glUniform1i(c->uUseMask, mask ? 1 : 0);
    if (tex) {
        BindForWebGL(c, tex);
        // A rectangle texture is addressed in texels, WebGL's 2D target from 0 to 1: on a texture
        // 512 wide, coordinate 256 times 1/512 becomes 0.5. The scale is not set without a
        // texture, since the shader then does not sample one.
        if (tex->target == GL_TEXTURE_RECTANGLE_EXT)
            emscripten_glUniform2f(c->uTexScale, 1.0f / (float)tex->width, 1.0f / (float)tex->height);
        else
            emscripten_glUniform2f(c->uTexScale, 1.0f, 1.0f);
    }
    if (!tex) {
        emscripten_glActiveTexture(GL_TEXTURE0);
        emscripten_glBindTexture(GL_TEXTURE_2D, c->white);
    }
    // Unit 1 holds the mask, or the white texel when there is none. Unit 0 is made active again
    // afterwards, as MaskTexture also leaves it.
    emscripten_glActiveTexture(GL_TEXTURE1);
    emscripten_glBindTexture(GL_TEXTURE_2D, mask ? mask : c->white);
    emscripten_glActiveTexture(GL_TEXTURE0);
    emscripten_glDrawArrays(GL_TRIANGLES, 0, (GLsizei)v.size());
}

// --- bitmaps and display lists ---

bool ValidRasterPos(FFContext* c, float x, float y, float z, float w) {
    // Takes the point through both matrices to clip space and on to window pixels. With the
    // viewport at 0, 200 wide, clip x = 0 and w = 1 give (0 + 1) * 0.5 * 200 = 100. The matrices
    // and viewport of this moment count; changing them later does not move the raster position.
    float obj[4] = {x, y, z, w}, eye[4], clip[4];
    Transform(c->modelview.back(), obj, eye);
    Transform(c->projection.back(), eye, clip);
    float cw = clip[3];
    // The point must lie inside the clip volume, edges included, or bitmaps are dropped altogether
    // until a valid position is set. Asking for w above 0 also keeps the divisions below from
    // dividing by zero.
    c->raster.valid = cw > 0.0f && fabsf(clip[0]) <= cw && fabsf(clip[1]) <= cw && fabsf(clip[2]) <= cw;
    if (c->raster.valid) {
        c->raster.x = (float)c->viewport[0] + (clip[0] / cw + 1.0f) * 0.5f * (float)c->viewport[2];
        c->raster.y = (float)c->viewport[1] + (clip[1] / cw + 1.0f) * 0.5f * (float)c->viewport[3];
    }
    // Copied even for an invalid position, after which x and y still hold their old values;
    // DrawBitmap looks at valid before using them.
    memcpy(c->raster.color, c->color, sizeof c->color);
    memcpy(c->raster.tex, c->tex, sizeof c->tex);
    return c->raster.valid;
}

// Uploads the bitmap's bytes to the texture in *slot, making it if needed, and returns its name.
// The slot is either the bitmap's own or the context's scratch one; whether a bitmap already
// uploaded can skip this is for the caller to decide.
GLuint MaskTexture(FFContext* c, Bitmap* b, GLuint* slot) {
    if (!*slot) emscripten_glGenTextures(1, slot);
    emscripten_glActiveTexture(GL_TEXTURE1);
    emscripten_glBindTexture(GL_TEXTURE_2D, *slot);
    // One texel covers one pixel, so nearest sampling gives back the exact bits. Clamping to the
    // edge is what lets WebGL 1 sample a glyph whose sides are not powers of two.
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The rows have one byte per pixel and no padding. With WebGL's default alignment of 4, a
    // glyph 5 pixels wide would be read in steps of 8 bytes and come out slanted.
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    emscripten_glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, b->width, b->height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                            b->bits.data());
    emscripten_glActiveTexture(GL_TEXTURE0);
    (void)c;
    return *slot;
}

void DrawBitmap(FFContext* c, Bitmap* b, bool keepTexture) {
    // An invalid raster position suppresses both the drawing and the move, as in GL, so the rest
    // of a string stays hidden too.
    if (!c->raster.valid) return;
    // The mappings below divide by the viewport's width and height, so an empty viewport skips the
    // drawing but not the move at the end.
    if (b->width > 0 && b->height > 0 && c->viewport[2] > 0 && c->viewport[3] > 0) {
        // A bitmap from a list is uploaded at its first drawing and keeps its texture; one drawn
        // directly is used once and overwrites the scratch texture.
        GLuint mask = keepTexture ? (b->webgl ? b->webgl : MaskTexture(c, b, &b->webgl)) : MaskTexture(c, b, &c->scratchMask);
        // The corner snaps down to a whole pixel, as GL asks: a raster x of 10.5 less an origin of
        // 0.25 is 10.25, so the bitmap starts at column 10. Unsnapped quads would sample the mask
        // between texels.
        float x0 = floorf(c->raster.x - b->xorig), y0 = floorf(c->raster.y - b->yorig);
        float x1 = x0 + (float)b->width, y1 = y0 + (float)b->height;
        // Window coordinates to clip space of the current viewport.
        auto nx = [&](float x) { return (x - (float)c->viewport[0]) / (float)c->viewport[2] * 2.0f - 1.0f; };
        // Undoes the viewport transform WebGL will apply. In a viewport that starts at 0 and is
        // 100 high, y = 25 becomes 25 / 100 * 2 - 1 = -0.5.
        auto ny = [&](float y) { return (y - (float)c->viewport[1]) / (float)c->viewport[3] * 2.0f - 1.0f; };
        Vertex corner[4];
        const float px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
        // The mask's v is 0 at the lower edge, because the bytes hold the bottom row first and
        // WebGL takes the first uploaded row as v = 0.
        const float mu[4] = {0, 1, 1, 0}, mv[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; i++) {
            Vertex& v = corner[i];
            v.pos[0] = nx(px[i]);
            v.pos[1] = ny(py[i]);
            v.pos[2] = 0.0f;
            v.pos[3] = 1.0f;
            memcpy(v.color, c->raster.color, sizeof v.color);
            memcpy(v.tex, c->raster.tex, sizeof v.tex);
            v.mask[0] = mu[i];
            v.mask[1] = mv[i];
        }
        // Two triangles that share the diagonal from corner 0 to corner 2, both counterclockwise.
        // Their positions are in clip space already, hence the identity matrix in the draw below.
        std::vector<Vertex> tri = {corner[0], corner[1], corner[2], corner[0], corner[2], corner[3]};
        // Bitmap fragments are textured too, with the raster position's texture coordinates.
        Draw(c, tri, Identity(), ActiveTexture(c), mask);
    }
    // The unrounded position moves on, so fractional advances add up correctly over a string. This
    // runs for empty bitmaps too, which is how a space moves the pen.
    c->raster.x += b->xmove;
    c->raster.y += b->ymove;
}

// Declared ahead because CompileOrRun and ExecuteList call each other.
void ExecuteList(FFContext* c, GLuint list);

// The common way in for calls that a list may hold. With a list open the operation is recorded,
// and in GL_COMPILE mode that is all; with GL_COMPILE_AND_EXECUTE, or with no list open, it takes
// effect at once.
void CompileOrRun(FFContext* c, const ListOp& op) {
    if (c->compiling) {
        c->compiled.push_back(op);
        if (c->compileMode == GL_COMPILE) return;
    }
    switch (op.kind) {
        case ListOp::kBitmap:
            DrawBitmap(c, op.bitmap.get(), true);
            break;
        case ListOp::kColor:
            for (int i = 0; i < 4; i++) c->color[i] = op.v[i];
            break;
        case ListOp::kRasterPos:
            ValidRasterPos(c, op.v[0], op.v[1], op.v[2], op.v[3]);
            break;
        case ListOp::kCallList:
            ExecuteList(c, op.list);
            break;
        case ListOp::kCallListOffset:
            // The base is read as the list runs, not as it was recorded, so one compiled string
            // can be drawn with different fonts by changing glListBase. The unsigned sum wraps,
            // which makes negative offsets work.
            ExecuteList(c, c->listBase + op.list);
            break;
    }
}

void ExecuteList(FFContext* c, GLuint list) {
    auto it = c->lists.find(list);
    // A name without a list is passed over without an error, as GL specifies; so is a call nested
    // too deep.
    if (it == c->lists.end() || c->nesting >= kListNesting) return;
    // A copy: the list may be deleted or replaced while it runs.
    std::vector<ListOp> ops = it->second;
    // What a called list does is done, not compiled again into a list being made.
    GLuint compiling = c->compiling;
    // With compiling at 0, CompileOrRun carries the operations out. Otherwise, in
    // GL_COMPILE_AND_EXECUTE mode, the contents of the called list would be added to the open list
    // beside the call already recorded there.
    c->compiling = 0;
    c->nesting++;
    for (const ListOp& op : ops) CompileOrRun(c, op);
    c->nesting--;
    c->compiling = compiling;
}

// Deletes the mask textures of operations about to be dropped, which destroying a Bitmap does not
// do by itself. The WebGL context they belong to must be current. A bitmap that another copy still
// holds keeps its texture.
void FreeListTextures(std::vector<ListOp>& ops) {
    for (ListOp& op : ops)
        if (op.kind == ListOp::kBitmap && op.bitmap && op.bitmap->webgl && op.bitmap.use_count() == 1) {
            emscripten_glDeleteTextures(1, &op.bitmap->webgl);
            op.bitmap->webgl = 0;
        }
}

// --- pixel transfer ---

size_t RowStride(const PixelStore& ps, GLsizei width, size_t bytesPerPixel) {
    // Bytes from one row to the next: the row length if set, else the width, rounded up to the
    // alignment. Three pixels of 4 bytes at alignment 8 are 12 bytes, so the rows lie 16 apart.
    size_t pixels = ps.rowLength > 0 ? (size_t)ps.rowLength : (size_t)width;
    size_t bytes = pixels * bytesPerPixel;
    size_t a = (size_t)ps.alignment;
    return (bytes + a - 1) / a * a;
}

// Pixels of the accepted formats to tightly packed R, G, B, A bytes.
void ConvertToRGBA(const PixelStore& ps, GLsizei w, GLsizei h, GLenum format, GLenum type, const void* pixels,
                   bool opaque, std::vector<uint8_t>* out) {
    if (!pixels) {
        // Without pixels the caller wants room for an image to be filled later; it starts as zero
        // bytes.
        out->assign((size_t)w * (size_t)h * 4, 0);
        return;
    }
    bool packed = type == GL_UNSIGNED_INT_8_8_8_8 || type == GL_UNSIGNED_INT_8_8_8_8_REV;
    bool reversed = type == GL_UNSIGNED_INT_8_8_8_8_REV;
    // Swapping the bytes of a packed pixel turns one packed type into the other. GL_UNSIGNED_BYTE
    // has components of a single byte, so the setting does not touch it.
    if (packed && ps.swapBytes) reversed = !reversed;
    // A packed 32-bit pixel lists its components from the most significant byte down
    // (or up, for _REV); this little-endian machine stores the least significant first.
    // Where red lies in memory tells the layout: R,G,B,A; A,R,G,B; B,G,R,A; A,B,G,R.
    bool lsbFirst = type == GL_UNSIGNED_BYTE || (packed && reversed);
    // red is the byte offset of the red component in memory. GL_BGRA with GL_UNSIGNED_INT_8_8_8_8
    // has blue in the top byte and so alpha first in memory, then red at 1; the same format with
    // _REV is stored B, G, R, A, with red at 2.
    int red = format == GL_BGRA ? (lsbFirst ? 2 : 1) : (lsbFirst ? 0 : 3);
    out->resize((size_t)w * (size_t)h * 4);
    size_t stride = RowStride(ps, w, 4);
    // The skips choose a part of a larger picture: whole rows first, then pixels within the row,
    // at 4 bytes each.
    const uint8_t* base = (const uint8_t*)pixels + (size_t)ps.skipRows * stride + (size_t)ps.skipPixels * 4;
    // Whole 32-bit pixels moved at once, one loop per layout: a face of the plug-in is
    // millions of them.
    const uint32_t alphaOr = opaque ? 0xff000000u : 0u;
    // A generic lambda, so each conversion below gets a loop of its own with the conversion built
    // in, rather than a choice or a call for each pixel.
    auto rows = [&](auto move) {
        uint32_t* dst = (uint32_t*)out->data();
        for (GLsizei y = 0; y < h; y++) {
            const uint8_t* src = base + (size_t)y * stride;
            for (GLsizei x = 0; x < w; x++, src += 4) {
                uint32_t v;
                // The caller's pixels may start at any address, so the word is copied instead of
                // read through a uint32_t pointer.
                memcpy(&v, src, 4);
                *dst++ = move(v) | alphaOr;
            }
        }
    };
    if (red == 0)
        rows([](uint32_t v) { return v; });
    else if (red == 1)
        rows([](uint32_t v) { return (v >> 8) | (v << 24); });   // A,R,G,B
    else if (red == 2)
        rows([](uint32_t v) { return (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16); });
    else
        rows([](uint32_t v) { return __builtin_bswap32(v); });   // A,B,G,R
}

// DXT3: four bits of alpha per texel, then the colour block.
void CompressDXT3(const std::vector<uint8_t>& rgba, GLsizei w, GLsizei h, std::vector<uint8_t>* out) {
    // Sizes round up to whole blocks of 4 x 4 texels: a width of 5 takes two blocks. A block is 16
    // bytes, 8 of alpha and then 8 of colour.
    GLsizei bw = (w + 3) / 4, bh = (h + 3) / 4;
    out->assign((size_t)bw * (size_t)bh * 16, 0);
    uint8_t block[64];
    uint8_t* dst = out->data();
    for (GLsizei by = 0; by < bh; by++)
        for (GLsizei bx = 0; bx < bw; bx++, dst += 16) {
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    // Edge blocks repeat their last row and column.
                    GLsizei sx = bx * 4 + x < w ? bx * 4 + x : w - 1;
                    // In a picture 5 rows high the second block wants rows 4 to 7 and gets row 4
                    // four times, which avoids reading past the end and keeps foreign colours out
                    // of the block.
                    GLsizei sy = by * 4 + y < h ? by * 4 + y : h - 1;
                    memcpy(block + (y * 4 + x) * 4, &rgba[((size_t)sy * (size_t)w + (size_t)sx) * 4], 4);
                }
            for (int i = 0; i < 16; i += 2) {
                // Scales 0 to 255 down to 0 to 15, rounding to the nearest: 128 gives (1920 + 127)
                // / 255 = 8, and 255 gives 15.
                uint8_t a0 = (uint8_t)((block[i * 4 + 3] * 15 + 127) / 255);
                uint8_t a1 = (uint8_t)((block[(i + 1) * 4 + 3] * 15 + 127) / 255);
                // Two texels share a byte, the earlier one in the low half, as the DXT3 format
                // lays them out.
                dst[i / 2] = (uint8_t)(a0 | (a1 << 4));
            }
            // The plain mode: the refinement steps of the other would double the load time for little gain.
            stb_compress_dxt_block(dst + 8, block, 0, STB_DXT_NORMAL);
        }
}

// Both formats have four components and the three types take 4 bytes a pixel, which ConvertToRGBA
// counts on for its stride and its 32-bit moves. Admitting another size here means changing that
// function.
bool AcceptedUpload(GLenum format, GLenum type) {
    if (format != GL_BGRA && format != GL_RGBA) return false;
    return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_INT_8_8_8_8 || type == GL_UNSIGNED_INT_8_8_8_8_REV;
}

// WebGL's pending error, if any, as a GL error; a lost context counts as out of memory, the
// nearest GL has. Bounded, since a lost context may keep answering.
GLenum TakeWebGLError(FFContext* c) {
    (void)c;
    // Reads until WebGL has no more to report, four times at most, and returns the earliest.
    // glTexImage2D also calls this before a compressed upload to clear out old errors, so that
    // what it reads afterwards belongs to the upload.
    GLenum first = GL_NO_ERROR;
    for (int i = 0; i < 4; i++) {
        GLenum e = emscripten_glGetError();
        if (e == GL_NO_ERROR) break;
        if (first == GL_NO_ERROR) first = e == 0x9242 /* CONTEXT_LOST_WEBGL */ ? GL_OUT_OF_MEMORY : e;
    }
    return first;
}

void CopyAttribs(Attrib* a, const FFContext* c) {
    a->enables = c->enables;
    memcpy(a->color, c->color, sizeof a->color);
    memcpy(a->tex, c->tex, sizeof a->tex);
    a->raster = c->raster;
    a->blendSrc = c->blendSrc;
    a->blendDst = c->blendDst;
    memcpy(a->clearColor, c->clearColor, sizeof a->clearColor);
    memcpy(a->viewport, c->viewport, sizeof a->viewport);
    memcpy(a->scissor, c->scissor, sizeof a->scissor);
    a->bound2D = c->bound2D;
    a->boundRect = c->boundRect;
    a->listBase = c->listBase;
}

void SetCapability(FFContext* c, GLenum cap, bool on);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Contexts

extern "C" FFContext* FFCreateContext(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl) {
    // Takes over a WebGL context the caller has made, builds the program and helper objects in it,
    // brings WebGL's state in line with the defaults of FFContext and leaves the new context
    // current. On failure it returns null and FFLastError tells why; the WebGL context itself is
    // not destroyed in either case.
    gLastError.clear();
    if (webgl <= 0 || emscripten_webgl_make_context_current(webgl) != EMSCRIPTEN_RESULT_SUCCESS) {
        gLastError = "the WebGL context cannot be made current";
        return nullptr;
    }
    std::unique_ptr<FFContext> c(new FFContext);
    c->webgl = webgl;
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    if (emscripten_webgl_get_context_attributes(webgl, &attrs) == EMSCRIPTEN_RESULT_SUCCESS)
        c->version = attrs.majorVersion >= 2 ? 2 : 1;
    c->dxt = emscripten_webgl_enable_extension(webgl, "WEBGL_compressed_texture_s3tc");
    // WebGL answers with a precision of 0 when fragment shaders have no highp; the shader then
    // uses mediump. This must be known before BuildProgram runs.
    GLint range[2] = {0, 0}, precision = 0;
    emscripten_glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
    c->highp = precision > 0;
    emscripten_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &c->maxTextureSize);

    std::string log;
    if (!BuildProgram(c.get(), &log)) {
        gLastError = "the layer's WebGL program does not build: " + log;
        // Gives WebGL back the context that was current before, since gCurrent has not been
        // changed yet and the two have to agree.
        emscripten_webgl_make_context_current(gCurrent ? gCurrent->webgl : 0);
        return nullptr;
    }
    emscripten_glGenTextures(1, &c->white);
    emscripten_glBindTexture(GL_TEXTURE_2D, c->white);
    // Its single white texel is complete under any wrap once the minifying filter below needs no
    // mipmaps.
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    emscripten_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    emscripten_glGenBuffers(1, &c->vbo);
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, c->vbo);
    // These stay enabled for the life of the context; Draw renews their pointers but not the
    // enabling.
    for (GLuint i = 0; i < 4; i++) emscripten_glEnableVertexAttribArray(i);

    // GL starts with viewport and scissor box covering the whole drawing surface. Later changes of
    // the canvas size do not reach them: the caller sets them through glViewport and glScissor.
    int w = 0, h = 0;
    emscripten_webgl_get_drawing_buffer_size(webgl, &w, &h);
    c->viewport[2] = c->scissor[2] = w;
    c->viewport[3] = c->scissor[3] = h;
    emscripten_glViewport(0, 0, w, h);
    emscripten_glScissor(0, 0, w, h);
    // The context may have been used before it came here, so WebGL is set to what Enables,
    // blendSrc, blendDst and clearColor start with rather than trusted to be there.
    emscripten_glDisable(GL_BLEND);
    emscripten_glDisable(GL_CULL_FACE);
    emscripten_glDisable(GL_DEPTH_TEST);
    emscripten_glDisable(GL_SCISSOR_TEST);
    emscripten_glBlendFunc(GL_ONE, GL_ZERO);
    emscripten_glClearColor(0, 0, 0, 0);

    c->extensions = "GL_EXT_texture_rectangle GL_ARB_texture_rectangle GL_EXT_bgra GL_EXT_packed_pixels "
                    "GL_SGIS_texture_edge_clamp";
    // Compression is offered when WebGL can take DXT3, and sizes that are not powers of two with
    // WebGL 2, where IsComplete does not restrict them.
    if (c->dxt) c->extensions += " GL_ARB_texture_compression";
    if (c->version >= 2) c->extensions += " GL_ARB_texture_non_power_of_two";
    const char* under = (const char*)emscripten_glGetString(GL_RENDERER);
    c->renderer = std::string("Orvalund fixed-function layer on ") + (under ? under : "WebGL");
    c->version_string = c->version >= 2 ? "1.3 (over WebGL 2.0)" : "1.3 (over WebGL 1.0)";

    FFContext* made = c.release();
    gCurrent = made;
    return made;
}

extern "C" void FFDestroyContext(FFContext* ctx) {
    if (!ctx) return;
    // WebGL deletes objects of the current context, so this one is made current first. If that
    // fails, the objects are left to go with the WebGL context and just the layer's own memory is
    // freed.
    if (emscripten_webgl_make_context_current(ctx->webgl) == EMSCRIPTEN_RESULT_SUCCESS) {
        for (auto& entry : ctx->textures)
            if (entry.second.webgl) emscripten_glDeleteTextures(1, &entry.second.webgl);
        if (ctx->default2D.webgl) emscripten_glDeleteTextures(1, &ctx->default2D.webgl);
        if (ctx->defaultRect.webgl) emscripten_glDeleteTextures(1, &ctx->defaultRect.webgl);
        for (auto& entry : ctx->lists) FreeListTextures(entry.second);
        FreeListTextures(ctx->compiled);
        if (ctx->scratchMask) emscripten_glDeleteTextures(1, &ctx->scratchMask);
        if (ctx->white) emscripten_glDeleteTextures(1, &ctx->white);
        if (ctx->vbo) emscripten_glDeleteBuffers(1, &ctx->vbo);
        if (ctx->program) emscripten_glDeleteProgram(ctx->program);
    }
    // Destroying the current context leaves none current; destroying another puts the current one
    // back, since the deletion above switched away from it.
    if (gCurrent == ctx) {
        gCurrent = nullptr;
        emscripten_webgl_make_context_current(0);
    } else if (gCurrent) {
        emscripten_webgl_make_context_current(gCurrent->webgl);
    }
    delete ctx;
}

extern "C" int FFMakeCurrent(FFContext* ctx) {
    // Null releases the current context and counts as success.
    if (!ctx) {
        gCurrent = nullptr;
        emscripten_webgl_make_context_current(0);
        return 1;
    }
    // The plug-in makes its context current before nearly every piece of drawing.
    if (gCurrent == ctx && emscripten_webgl_get_current_context() == ctx->webgl) return 1;
    // On failure no context is current for the layer, so later gl calls do nothing instead of
    // drawing into the context that was current before.
    if (emscripten_webgl_make_context_current(ctx->webgl) != EMSCRIPTEN_RESULT_SUCCESS) {
        gCurrent = nullptr;
        return 0;
    }
    gCurrent = ctx;
    return 1;
}

extern "C" FFContext* FFGetCurrentContext(void) { return gCurrent; }

extern "C" EMSCRIPTEN_WEBGL_CONTEXT_HANDLE FFGetWebGLContext(const FFContext* ctx) { return ctx ? ctx->webgl : 0; }

extern "C" int FFGetWebGLVersion(const FFContext* ctx) { return ctx ? ctx->version : 0; }

extern "C" void FFFlush(FFContext* ctx) {
    if (!ctx) return;
    // Works on any context by making it current for the moment and then returning to the former
    // one, which may be none.
    FFContext* was = gCurrent;
    if (was != ctx) FFMakeCurrent(ctx);
    emscripten_glFlush();
    if (was != ctx) FFMakeCurrent(was);
}

// Points into a string that the next FFCreateContext clears or rewrites, so a caller that wants to
// keep the text copies it. It is empty after a successful creation.
extern "C" const char* FFLastError(void) { return gLastError.c_str(); }

// ---------------------------------------------------------------------------------------------
// Errors, strings and limits

extern "C" GLenum glGetError(void) {
    FFContext* c = gCurrent;
    if (!c) return GL_INVALID_OPERATION;
    // Asking between glBegin and glEnd is itself an error. It is recorded and can be read after
    // glEnd, while this call answers that there is none.
    if (c->inBegin) {
        SetError(c, GL_INVALID_OPERATION);
        return GL_NO_ERROR;
    }
    // WebGL's own refusals are taken in where they can happen (uploads), not here: asking
    // WebGL for its error is a round trip to the GPU process, and the plug-in asks every frame.
    GLenum e = c->error;
    c->error = GL_NO_ERROR;
    return e;
}

extern "C" const GLubyte* glGetString(GLenum name) {
    // The renderer, version and extension strings belong to the context, so those pointers are
    // good until it is destroyed.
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

extern "C" void glGetIntegerv(GLenum pname, GLint* params) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    // The caller's array has to be long enough for the value asked: four integers for the viewport
    // and scissor box, two for the largest viewport, one for the rest.
    if (!params) return;
    switch (pname) {
        case GL_MAX_TEXTURE_SIZE:
        case GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT:
            params[0] = c->maxTextureSize;
            break;
        case GL_NUM_COMPRESSED_TEXTURE_FORMATS:
            params[0] = c->dxt ? 1 : 0;
            break;
        case GL_COMPRESSED_TEXTURE_FORMATS:
            // Nothing is written without the extension, in keeping with the count of 0 given
            // above.
            if (c->dxt) params[0] = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
            break;
        case GL_VIEWPORT:
            memcpy(params, c->viewport, sizeof c->viewport);
            break;
        case GL_SCISSOR_BOX:
            memcpy(params, c->scissor, sizeof c->scissor);
            break;
        case GL_MAX_VIEWPORT_DIMS:
            emscripten_glGetIntegerv(GL_MAX_VIEWPORT_DIMS, params);
            break;
        case GL_MATRIX_MODE:
            params[0] = (GLint)c->matrixMode;
            break;
        case GL_MODELVIEW_STACK_DEPTH:
            params[0] = (GLint)c->modelview.size();
            break;
        case GL_PROJECTION_STACK_DEPTH:
            params[0] = (GLint)c->projection.size();
            break;
        case GL_MAX_MODELVIEW_STACK_DEPTH:
        case GL_MAX_PROJECTION_STACK_DEPTH:
            params[0] = kMatrixStackDepth;
            break;
        case GL_ATTRIB_STACK_DEPTH:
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
            params[0] = (GLint)c->compiling;
            break;
        case GL_LIST_MODE:
            params[0] = c->compiling ? (GLint)c->compileMode : 0;
            break;
        case GL_TEXTURE_BINDING_2D:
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
            emscripten_glGetIntegerv(pname, params);
            break;
        default:
            SetError(c, GL_INVALID_ENUM);
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Enables, attributes

namespace {

// The capabilities offered, where each is kept, and whether WebGL itself has it (the others
// the layer applies as it draws).
struct Capability {
    GLenum cap;
    // A pointer to a member: together with an Enables, here the context's or a saved one, it names
    // the flag. Setting, asking and restoring can thus all work from one table.
    bool Enables::*flag;
    bool webgl;
};
const Capability kCapabilities[] = {
    {GL_TEXTURE_2D, &Enables::texture2D, false},
    {GL_TEXTURE_RECTANGLE_EXT, &Enables::textureRect, false},
    {GL_COLOR_MATERIAL, &Enables::colorMaterial, false},
    // No lighting here, so neither has a visible effect; kept for glIsEnabled and glPopAttrib.
    {GL_NORMALIZE, &Enables::normalize, false},
    {GL_BLEND, &Enables::blend, true},
    {GL_CULL_FACE, &Enables::cullFace, true},
    {GL_DEPTH_TEST, &Enables::depthTest, true},
    {GL_SCISSOR_TEST, &Enables::scissorTest, true},
};

const Capability* FindCapability(GLenum cap) {
    for (const Capability& k : kCapabilities)
        if (k.cap == cap) return &k;
    return nullptr;
}

void SetCapability(FFContext* c, GLenum cap, bool on) {
    const Capability* k = FindCapability(cap);
    if (!k) {
        // Lighting, fog and the rest are not offered; saying so beats drawing wrongly.
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    c->enables.*k->flag = on;
    // WebGL would answer GL_INVALID_ENUM for the texture, colour material and normalize names, so
    // just the entries marked for it are passed on.
    if (k->webgl) on ? emscripten_glEnable(cap) : emscripten_glDisable(cap);
}

void ApplyEnables(FFContext* c, const Enables& e) {
    // Goes through SetCapability so that WebGL follows along with the flags. The names come from
    // the table itself, so none of them can raise an error.
    for (const Capability& k : kCapabilities) SetCapability(c, k.cap, e.*k.flag);
}

}  // namespace

extern "C" void glEnable(GLenum cap) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    SetCapability(c, cap, true);
}

extern "C" void glDisable(GLenum cap) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    SetCapability(c, cap, false);
}

extern "C" GLboolean glIsEnabled(GLenum cap) {
    FF_CONTEXT_OUTSIDE_BEGIN_R(c, GL_FALSE);
    const Capability* k = FindCapability(cap);
    if (!k) {
        SetError(c, GL_INVALID_ENUM);
        return GL_FALSE;
    }
    return c->enables.*k->flag;
}

extern "C" void glPushAttrib(GLbitfield mask) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    // Refused before anything is copied, so the stack stays as it was.
    if ((int)c->attribStack.size() >= kAttribStackDepth) {
        SetError(c, GL_STACK_OVERFLOW);
        return;
    }
    Attrib a;
    a.mask = mask;
    CopyAttribs(&a, c);
    c->attribStack.push_back(a);
}

extern "C" void glPopAttrib(void) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (c->attribStack.empty()) {
        SetError(c, GL_STACK_UNDERFLOW);
        return;
    }
    // Taken off the stack first, then restored group by group as the saved mask says. Groups that
    // WebGL also holds are sent down again; the others need just the copy here.
    Attrib a = c->attribStack.back();
    c->attribStack.pop_back();
    if (a.mask & GL_ENABLE_BIT) ApplyEnables(c, a.enables);
    if (a.mask & GL_CURRENT_BIT) {
        memcpy(c->color, a.color, sizeof c->color);
        memcpy(c->tex, a.tex, sizeof c->tex);
        c->raster = a.raster;
    }
    if (a.mask & GL_COLOR_BUFFER_BIT) {
        // In GL the blend flag belongs to this group as well as to GL_ENABLE_BIT, so either bit
        // brings it back. The scissor and texture flags below are handled the same way.
        SetCapability(c, GL_BLEND, a.enables.blend);
        c->blendSrc = a.blendSrc;
        c->blendDst = a.blendDst;
        emscripten_glBlendFunc(c->blendSrc, c->blendDst);
        memcpy(c->clearColor, a.clearColor, sizeof c->clearColor);
        emscripten_glClearColor(c->clearColor[0], c->clearColor[1], c->clearColor[2], c->clearColor[3]);
    }
    if (a.mask & GL_VIEWPORT_BIT) {
        memcpy(c->viewport, a.viewport, sizeof c->viewport);
        emscripten_glViewport(c->viewport[0], c->viewport[1], c->viewport[2], c->viewport[3]);
    }
    if (a.mask & GL_SCISSOR_BIT) {
        SetCapability(c, GL_SCISSOR_TEST, a.enables.scissorTest);
        memcpy(c->scissor, a.scissor, sizeof c->scissor);
        emscripten_glScissor(c->scissor[0], c->scissor[1], c->scissor[2], c->scissor[3]);
    }
    if (a.mask & GL_TEXTURE_BIT) {
        // Name 0 is not in the map, so a saved binding of 0 also comes out as 0 here. WebGL's own
        // binding is not touched, as BindForWebGL sets it before use.
        SetCapability(c, GL_TEXTURE_2D, a.enables.texture2D);
        SetCapability(c, GL_TEXTURE_RECTANGLE_EXT, a.enables.textureRect);
        // A texture deleted meanwhile leaves the binding at 0.
        c->bound2D = c->textures.count(a.bound2D) ? a.bound2D : 0;
        c->boundRect = c->textures.count(a.boundRect) ? a.boundRect : 0;
    }
    if (a.mask & GL_LIST_BIT) c->listBase = a.listBase;
}

extern "C" void glPushClientAttrib(GLbitfield mask) {
    // No check for an open list: client state is not compiled in GL, so this and glPopClientAttrib
    // act at once even then, as does glPixelStorei.
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if ((int)c->clientStack.size() >= kAttribStackDepth) {
        SetError(c, GL_STACK_OVERFLOW);
        return;
    }
    // Pixel storage is the only client state here; other bits have nothing to save.
    (void)mask;
    c->clientStack.push_back(c->unpack);
}

extern "C" void glPopClientAttrib(void) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (c->clientStack.empty()) {
        SetError(c, GL_STACK_UNDERFLOW);
        return;
    }
    c->unpack = c->clientStack.back();
    c->clientStack.pop_back();
}

extern "C" void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    auto valid = [](GLenum f) {
        switch (f) {
            case GL_ZERO: case GL_ONE: case GL_SRC_COLOR: case GL_ONE_MINUS_SRC_COLOR: case GL_DST_COLOR:
            case GL_ONE_MINUS_DST_COLOR: case GL_SRC_ALPHA: case GL_ONE_MINUS_SRC_ALPHA: case GL_DST_ALPHA:
            case GL_ONE_MINUS_DST_ALPHA: case GL_SRC_ALPHA_SATURATE:
                return true;
            default:
                return false;
        }
    };
    // Checked here because the call to WebGL is not followed by a look at its errors; an invalid
    // factor would otherwise be kept in the state and not be reported.
    if (!valid(sfactor) || !valid(dfactor)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    c->blendSrc = sfactor;
    c->blendDst = dfactor;
    emscripten_glBlendFunc(sfactor, dfactor);
}

extern "C" void glColorMaterial(GLenum face, GLenum mode) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if ((face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) ||
        (mode != GL_EMISSION && mode != GL_AMBIENT && mode != GL_DIFFUSE && mode != GL_SPECULAR &&
         mode != GL_AMBIENT_AND_DIFFUSE)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    c->colorMaterialFace = face;
    c->colorMaterialMode = mode;
}

extern "C" void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    // Materials only matter under lighting, which is not offered; the arguments are still checked.
    FFContext* c = gCurrent;
    // Not the usual macro, because GL allows material changes between glBegin and glEnd.
    if (!c) return;
    FF_NOT_COMPILED(c);
    if ((face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) || !params) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    switch (pname) {
        case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_EMISSION: case GL_SHININESS:
        case GL_AMBIENT_AND_DIFFUSE: case GL_COLOR_INDEXES:
            break;
        default:
            SetError(c, GL_INVALID_ENUM);
    }
}

// ---------------------------------------------------------------------------------------------
// Framebuffer

extern "C" void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (width < 0 || height < 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    // Kept beside WebGL's copy because ValidRasterPos and DrawBitmap compute with it on the CPU.
    c->viewport[0] = x, c->viewport[1] = y, c->viewport[2] = width, c->viewport[3] = height;
    emscripten_glViewport(x, y, width, height);
}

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
    c->clearColor[0] = Clamp01(r), c->clearColor[1] = Clamp01(g), c->clearColor[2] = Clamp01(b);
    c->clearColor[3] = Clamp01(a);
    emscripten_glClearColor(c->clearColor[0], c->clearColor[1], c->clearColor[2], c->clearColor[3]);
}

extern "C" void glClear(GLbitfield mask) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    const GLbitfield known = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT;
    // One unknown bit refuses the whole call, so nothing is cleared.
    if (mask & ~known) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    // No accumulation buffer: clearing one that is not there does nothing.
    GLbitfield webglMask = mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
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

// ---------------------------------------------------------------------------------------------
// Matrices

extern "C" void glMatrixMode(GLenum mode) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (mode != GL_MODELVIEW && mode != GL_PROJECTION) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    c->matrixMode = mode;
}

extern "C" void glLoadIdentity(void) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    CurrentStack(c).back() = Identity();
}

extern "C" void glPushMatrix(void) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    std::vector<Matrix>& s = CurrentStack(c);
    // The projection stack has the same depth as the modelview stack here, and glGetIntegerv
    // reports this limit for both.
    if ((int)s.size() >= kMatrixStackDepth) {
        SetError(c, GL_STACK_OVERFLOW);
        return;
    }
    s.push_back(s.back());
}

extern "C" void glPopMatrix(void) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    std::vector<Matrix>& s = CurrentStack(c);
    // The last matrix stays, since GL stacks are not allowed to become empty and the code above
    // uses back() unchecked.
    if (s.size() <= 1) {
        SetError(c, GL_STACK_UNDERFLOW);
        return;
    }
    s.pop_back();
}

extern "C" void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    float len = sqrtf(x * x + y * y + z * z);
    // A zero axis has no direction; returning here avoids the division by zero and leaves the
    // matrix as it was.
    if (len == 0.0f) return;
    x /= len, y /= len, z /= len;
    double rad = (double)angle * M_PI / 180.0;
    float s = (float)sin(rad), co = (float)cos(rad), t = 1.0f - co;
    Matrix r = Identity();
    // The axis is of unit length by now, as these terms require. For 90 degrees about z, s is 1
    // and co is 0, so m[0] = 0, m[1] = 1 and m[4] = -1: the x axis turns onto y, counterclockwise
    // when seen from the tip of the axis.
    r.m[0] = x * x * t + co;
    r.m[1] = y * x * t + z * s;
    r.m[2] = x * z * t - y * s;
    r.m[4] = x * y * t - z * s;
    r.m[5] = y * y * t + co;
    r.m[6] = y * z * t + x * s;
    r.m[8] = x * z * t + y * s;
    r.m[9] = y * z * t - x * s;
    r.m[10] = z * z * t + co;
    MultiplyCurrent(c, r);
}

extern "C" void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    Matrix t = Identity();
    t.m[12] = x, t.m[13] = y, t.m[14] = z;
    MultiplyCurrent(c, t);
}

extern "C" void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    Matrix s = Identity();
    s.m[0] = x, s.m[5] = y, s.m[10] = z;
    MultiplyCurrent(c, s);
}

extern "C" void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
                        GLdouble zFar) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    // Equal planes would divide by zero below. Swapped ones are allowed and mirror the picture, so
    // top may lie below bottom.
    if (left == right || bottom == top || zNear == zFar) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    Matrix o = Identity();
    // Maps the box to -1 to 1 on each axis. For glOrtho(0, 640, 0, 480, -1, 1) m[0] is 2 / 640 and
    // m[12] is -1, so x = 320 lands at 0, the middle of the viewport.
    o.m[0] = (float)(2.0 / (right - left));
    o.m[5] = (float)(2.0 / (top - bottom));
    o.m[10] = (float)(-2.0 / (zFar - zNear));
    o.m[12] = (float)(-(right + left) / (right - left));
    o.m[13] = (float)(-(top + bottom) / (top - bottom));
    o.m[14] = (float)(-(zFar + zNear) / (zFar - zNear));
    MultiplyCurrent(c, o);
}

extern "C" void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    // Half the vertical angle in radians; its cotangent is the scale for y, and aspect, width over
    // height, reduces the scale for x.
    double radians = fovy / 2.0 * M_PI / 180.0;
    double deltaZ = zFar - zNear;
    double sine = sin(radians);
    // Degenerate frusta leave the matrix alone, as GLU does.
    if (deltaZ == 0.0 || sine == 0.0 || aspect == 0.0) return;
    double cotangent = cos(radians) / sine;
    Matrix p = Identity();
    p.m[0] = (float)(cotangent / aspect);
    p.m[5] = (float)cotangent;
    // With near 1 and far 3 this is -2 and m[14] is -3. A point at z = -1 gets clip z = 2 - 3 = -1
    // with w = 1, the near plane; one at z = -3 gets 6 - 3 = 3 with w = 3, which divides to 1, the
    // far plane.
    p.m[10] = (float)(-(zFar + zNear) / deltaZ);
    // Copies -z into w, so the later division by w shrinks things with distance. For this m[15]
    // has to be 0 instead of the identity's 1.
    p.m[11] = -1.0f;
    p.m[14] = (float)(-2.0 * zNear * zFar / deltaZ);
    p.m[15] = 0.0f;
    MultiplyCurrent(c, p);
}

extern "C" void gluLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY,
                          GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    float f[3] = {(float)(centerX - eyeX), (float)(centerY - eyeY), (float)(centerZ - eyeZ)};
    float up[3] = {(float)upX, (float)upY, (float)upZ};
    auto normalize = [](float v[3]) {
        float l = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A vector of zero length stays as it is instead of being divided by zero.
        if (l == 0.0f) return;
        v[0] /= l, v[1] /= l, v[2] /= l;
    };
    auto cross = [](const float a[3], const float b[3], float r[3]) {
        r[0] = a[1] * b[2] - a[2] * b[1];
        r[1] = a[2] * b[0] - a[0] * b[2];
        r[2] = a[0] * b[1] - a[1] * b[0];
    };
    normalize(f);
    float s[3], u[3];
    // Side is forward x up, so up need not be at a right angle to the view or of unit length. The
    // true up below is the product of two perpendicular unit vectors and needs no normalizing.
    cross(f, up, s);
    normalize(s);
    cross(s, f, u);
    Matrix m = Identity();
    // The axes fill the rows, which is the inverse of a rotation. Forward is negated because the
    // eye looks down its negative z axis.
    m.m[0] = s[0], m.m[4] = s[1], m.m[8] = s[2];
    m.m[1] = u[0], m.m[5] = u[1], m.m[9] = u[2];
    m.m[2] = -f[0], m.m[6] = -f[1], m.m[10] = -f[2];
    MultiplyCurrent(c, m);
    Matrix t = Identity();
    t.m[12] = (float)-eyeX, t.m[13] = (float)-eyeY, t.m[14] = (float)-eyeZ;
    // Applied after the rotation on the stack and so first to a vertex: the eye moves to the
    // origin, then the world turns about it.
    MultiplyCurrent(c, t);
}

// ---------------------------------------------------------------------------------------------
// Immediate mode

extern "C" void glBegin(GLenum mode) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (c->compiling) {
        // Only bitmaps, colours and raster positions are kept in lists here.
        SetError(c, GL_INVALID_OPERATION);
        return;
    }
    switch (mode) {
        case GL_QUADS: case GL_TRIANGLE_STRIP: case GL_TRIANGLES: case GL_TRIANGLE_FAN: case GL_QUAD_STRIP:
        case GL_POLYGON:
            break;
        case GL_POINTS: case GL_LINES: case GL_LINE_STRIP: case GL_LINE_LOOP:
            // Accepted, but points and lines are not drawn by this layer: glEnd reports it.
            break;
        default:
            SetError(c, GL_INVALID_ENUM);
            return;
    }
    // From here to glEnd the functions that use FF_CONTEXT_OUTSIDE_BEGIN refuse to run, so
    // viewport, matrices and bindings cannot change under the gathered vertices.
    c->inBegin = true;
    c->primitive = mode;
    c->vertices.clear();
}

extern "C" void glEnd(void) {
    FFContext* c = gCurrent;
    if (!c) return;
    if (!c->inBegin) {
        SetError(c, GL_INVALID_OPERATION);
        return;
    }
    // Cleared before any way out below, so that a primitive that is not drawn does not leave the
    // context stuck inside glBegin.
    c->inBegin = false;
    const std::vector<Vertex>& v = c->vertices;
    std::vector<Vertex>& t = c->drawn;
    t.clear();
    // The loops below stop when too few vertices remain for a whole primitive: seven vertices of
    // GL_QUADS make one quad and the last three are dropped, as in GL.
    size_t n = v.size();
    auto tri = [&](size_t a, size_t b, size_t d) {
        t.push_back(v[a]);
        t.push_back(v[b]);
        t.push_back(v[d]);
    };
    switch (c->primitive) {
        case GL_QUADS:
            for (size_t i = 0; i + 3 < n; i += 4) {
                // The quad 0, 1, 2, 3 becomes 0, 1, 2 and 0, 2, 3, which keeps its winding for
                // face culling.
                tri(i, i + 1, i + 2);
                tri(i, i + 2, i + 3);
            }
            break;
        case GL_TRIANGLES:
            for (size_t i = 0; i + 2 < n; i += 3) tri(i, i + 1, i + 2);
            break;
        case GL_TRIANGLE_STRIP:
            // Every other triangle swapped, so all keep the strip's winding.
            for (size_t i = 0; i + 2 < n; i++) (i & 1) ? tri(i + 1, i, i + 2) : tri(i, i + 1, i + 2);
            break;
        case GL_QUAD_STRIP:
            for (size_t i = 0; i + 3 < n; i += 2) {
                // In a quad strip the vertices come in pairs, so the outline of the first quad
                // runs 0, 1, 3, 2. Split into 0, 1, 3 and 0, 3, 2, both halves have the same
                // winding.
                tri(i, i + 1, i + 3);
                tri(i, i + 3, i + 2);
            }
            break;
        case GL_TRIANGLE_FAN:
        case GL_POLYGON:
            // Each triangle starts from the first vertex. This fills a polygon correctly when it
            // is convex, which GL requires of it.
            for (size_t i = 1; i + 1 < n; i++) tri(0, i, i + 1);
            break;
        default:
            // An empty pair of glBegin and glEnd for points or lines raises no error, since
            // nothing was left undrawn.
            if (n > 0) SetError(c, GL_INVALID_OPERATION);
            return;
    }
    // Modelview acts first, then projection. The matrices cannot change inside glBegin, so one
    // product serves all the vertices and the GPU does the transforming.
    Matrix mvp = Multiply(c->projection.back(), c->modelview.back());
    Draw(c, t, mvp, ActiveTexture(c), 0);
}

namespace {

void AddVertex(float x, float y, float z) {
    FFContext* c = gCurrent;
    if (!c || !c->inBegin) return;   // a vertex outside glBegin/glEnd is ignored, as GL leaves it undefined
    Vertex v;
    v.pos[0] = x, v.pos[1] = y, v.pos[2] = z, v.pos[3] = 1.0f;
    // The colour and texture coordinates current now are copied, so changing them between two
    // vertices affects the later one. They have to be set before glVertex, not after.
    memcpy(v.color, c->color, sizeof v.color);
    memcpy(v.tex, c->tex, sizeof v.tex);
    v.mask[0] = v.mask[1] = 0.0f;
    c->vertices.push_back(v);
}

void SetColor(float r, float g, float b, float a) {
    FFContext* c = gCurrent;
    if (!c) return;
    ListOp op;
    op.kind = ListOp::kColor;
    // Fixed-function colours are clamped as they are given.
    op.v[0] = Clamp01(r), op.v[1] = Clamp01(g), op.v[2] = Clamp01(b), op.v[3] = Clamp01(a);
    op.list = 0;
    // Allowed inside glBegin as well as in a list. The two cannot meet, since glBegin is refused
    // while a list is open and glNewList inside glBegin.
    CompileOrRun(c, op);
}

}  // namespace

extern "C" void glVertex2f(GLfloat x, GLfloat y) { AddVertex(x, y, 0.0f); }
extern "C" void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { AddVertex(x, y, z); }
extern "C" void glVertex3fv(const GLfloat* v) {
    if (v) AddVertex(v[0], v[1], v[2]);
}

extern "C" void glTexCoord2f(GLfloat s, GLfloat t) {
    FFContext* c = gCurrent;
    if (!c) return;
    // Works between glBegin and glEnd, where it is mostly needed, so the macro that forbids this
    // is not used.
    FF_NOT_COMPILED(c);
    c->tex[0] = s, c->tex[1] = t;
}

extern "C" void glColor3f(GLfloat r, GLfloat g, GLfloat b) { SetColor(r, g, b, 1.0f); }
extern "C" void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { SetColor(r, g, b, a); }

// ---------------------------------------------------------------------------------------------
// Textures

extern "C" void glGenTextures(GLsizei n, GLuint* textures) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (n < 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    for (GLsizei i = 0; i < n; i++) {
        while (c->nextTexture == 0 || c->textures.count(c->nextTexture)) c->nextTexture++;
        // The counter is moved past the name, and wraps past 0 in the loop above, as 0 means the
        // default texture.
        GLuint name = c->nextTexture++;
        // Entering the record reserves the name. Its target stays 0 and no WebGL texture is made
        // until the first bind.
        c->textures[name] = Texture();
        textures[i] = name;
    }
}

extern "C" void glDeleteTextures(GLsizei n, const GLuint* textures) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (n < 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    for (GLsizei i = 0; i < n; i++) {
        GLuint name = textures[i];
        auto it = c->textures.find(name);
        // GL ignores 0 and names that do not exist, so the same array can be deleted twice without
        // an error.
        if (name == 0 || it == c->textures.end()) continue;
        if (it->second.webgl) emscripten_glDeleteTextures(1, &it->second.webgl);
        c->textures.erase(it);
        // The target goes back to its default texture, which keeps BoundTexture from looking up a
        // name that is gone.
        if (c->bound2D == name) c->bound2D = 0;
        if (c->boundRect == name) c->boundRect = 0;
    }
}

extern "C" void glBindTexture(GLenum target, GLuint texture) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (!IsTextureTarget(target)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    if (texture != 0) {
        // A name never generated is made by its first bind, as in GL.
        Texture& t = c->textures[texture];
        // A texture belongs to the target of its first bind for good. The old binding stays in
        // force after this error.
        if (t.target != 0 && t.target != target) {
            SetError(c, GL_INVALID_OPERATION);
            return;
        }
        if (t.target == 0) SetUpNewTarget(c, &t, target);
    } else {
        Texture* t = TextureNamed(c, target, 0);
        if (t->target == 0) SetUpNewTarget(c, t, target);
    }
    (target == GL_TEXTURE_RECTANGLE_EXT ? c->boundRect : c->bound2D) = texture;
}

namespace {

void TexParameter(GLenum target, GLenum pname, GLint value) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (!IsTextureTarget(target)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    // Filters and wraps are kept in the bound texture, not in the target, so binding another
    // texture changes which ones apply.
    Texture* t = BoundTexture(c, target);
    if (t->target == 0) SetUpNewTarget(c, t, target);
    GLenum v = (GLenum)value;
    bool rect = target == GL_TEXTURE_RECTANGLE_EXT;
    switch (pname) {
        case GL_TEXTURE_MIN_FILTER:
            // A rectangle texture has a single level, so the mipmap filters are an error for it.
            if (v != GL_NEAREST && v != GL_LINEAR &&
                (rect || (v != GL_NEAREST_MIPMAP_NEAREST && v != GL_LINEAR_MIPMAP_NEAREST &&
                          v != GL_NEAREST_MIPMAP_LINEAR && v != GL_LINEAR_MIPMAP_LINEAR))) {
                SetError(c, GL_INVALID_ENUM);
                return;
            }
            t->minFilter = v;
            break;
        case GL_TEXTURE_MAG_FILTER:
            if (v != GL_NEAREST && v != GL_LINEAR) {
                SetError(c, GL_INVALID_ENUM);
                return;
            }
            t->magFilter = v;
            break;
        case GL_TEXTURE_WRAP_S:
        case GL_TEXTURE_WRAP_T: {
            // GL_CLAMP would blend in a border colour this layer does not keep; the edge is the nearest.
            if (v == GL_CLAMP) v = GL_CLAMP_TO_EDGE;
            // Repeating needs coordinates from 0 to 1, and a rectangle texture is addressed in
            // texels, so it can only be clamped.
            bool ok = v == GL_CLAMP_TO_EDGE || (!rect && v == GL_REPEAT);
            if (!ok) {
                SetError(c, GL_INVALID_ENUM);
                return;
            }
            (pname == GL_TEXTURE_WRAP_S ? t->wrapS : t->wrapT) = v;
            break;
        }
        default:
            SetError(c, GL_INVALID_ENUM);
            return;
    }
    // Reached with an accepted value that has already been stored, so record and WebGL change
    // together; the error paths return before either is changed.
    BindForWebGL(c, t);
    emscripten_glTexParameteri(GL_TEXTURE_2D, pname, (GLint)v);
}

}  // namespace

extern "C" void glTexParameteri(GLenum target, GLenum pname, GLint param) { TexParameter(target, pname, param); }
extern "C" void glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
    TexParameter(target, pname, (GLint)param);
}

extern "C" void glPixelStorei(GLenum pname, GLint param) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    switch (pname) {
        case GL_UNPACK_ALIGNMENT:
            // RowStride and glBitmap divide by the alignment, so it must not become 0.
            if (param != 1 && param != 2 && param != 4 && param != 8) {
                SetError(c, GL_INVALID_VALUE);
                return;
            }
            c->unpack.alignment = param;
            break;
        case GL_UNPACK_ROW_LENGTH:
        case GL_UNPACK_SKIP_ROWS:
        case GL_UNPACK_SKIP_PIXELS:
            if (param < 0) {
                SetError(c, GL_INVALID_VALUE);
                return;
            }
            (pname == GL_UNPACK_ROW_LENGTH ? c->unpack.rowLength
                                           : pname == GL_UNPACK_SKIP_ROWS ? c->unpack.skipRows : c->unpack.skipPixels) =
                param;
            break;
        case GL_UNPACK_LSB_FIRST:
            c->unpack.lsbFirst = param != 0;
            break;
        case GL_UNPACK_SWAP_BYTES:
            c->unpack.swapBytes = param != 0;
            break;
        default:
            // Packing (read-back) is not offered, nor client storage.
            SetError(c, GL_INVALID_ENUM);
            break;
    }
}

extern "C" void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (!IsTextureTarget(target)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    bool rect = target == GL_TEXTURE_RECTANGLE_EXT;
    // opaque forces alpha to 255 for the formats without alpha, since the image goes up as RGBA
    // all the same; compress asks for DXT3 and is a wish that WebGL may still refuse.
    bool opaque = false, compress = false;
    switch (internalformat) {
        case 4: case GL_RGBA: case GL_RGBA8:
            break;
        case 3: case GL_RGB: case GL_RGB8:
            opaque = true;
            break;
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
            if (!c->dxt) {
                SetError(c, GL_INVALID_ENUM);
                return;
            }
            compress = true;
            break;
        default:
            SetError(c, GL_INVALID_VALUE);
            return;
    }
    if (!AcceptedUpload(format, type)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    GLint maxLevel = 0;
    // The number of halvings from the largest size down to 1: 4096 gives 12, so the levels 0 to 12
    // are allowed. At level n the size limit is shifted down by n as well. The range of level is
    // tested first, since it is the shift count.
    for (GLint s = c->maxTextureSize; s > 1; s >>= 1) maxLevel++;
    if (level < 0 || level > maxLevel || (rect && level != 0) || border != 0 || width < 0 || height < 0 ||
        width > (c->maxTextureSize >> level) || height > (c->maxTextureSize >> level)) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    Texture* t = BoundTexture(c, target);
    if (t->target == 0) SetUpNewTarget(c, t, target);
    std::vector<uint8_t> rgba;
    // All formats come to R, G, B, A bytes here, using the pixel storage in force now. The
    // caller's memory is not needed after this call returns.
    ConvertToRGBA(c->unpack, width, height, format, type, pixels, opaque, &rgba);
    BindForWebGL(c, t);
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // WebGL may refuse a compressed size (some want whole blocks); the picture then goes up plain.
    bool compressed = false;
    if (compress && width > 0 && height > 0) {
        std::vector<uint8_t> blocks;
        CompressDXT3(rgba, width, height, &blocks);
        // Clears errors from earlier calls; one left over would make the successful upload below
        // look refused and the picture would go up a second time, uncompressed.
        TakeWebGLError(c);
        emscripten_glCompressedTexImage2D(GL_TEXTURE_2D, level, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, width, height, 0,
                                          (GLsizei)blocks.size(), blocks.data());
        compressed = TakeWebGLError(c) == GL_NO_ERROR;
    }
    if (!compressed) {
        emscripten_glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                width > 0 && height > 0 ? rgba.data() : nullptr);
        GLenum refused = TakeWebGLError(c);
        if (refused != GL_NO_ERROR) {
            // Out of memory above all: the texture keeps no image, and the caller hears of it.
            SetError(c, refused);
            // Without a level 0 IsComplete answers false, so drawing goes on untextured instead of
            // sampling an image that is not there. A refused smaller level leaves the bits of the
            // others alone.
            if (level == 0) t->levels = 0;
            return;
        }
    }
    if (level == 0) {
        t->width = width;
        t->height = height;
        t->compressed = compressed;
        // A new level 0 starts the set over: bits of smaller levels are dropped, so mipmaps have
        // to be uploaded after the base image to be counted.
        t->levels = (width > 0 && height > 0) ? 1u : 0u;
    } else if (width > 0 && height > 0) {
        t->levels |= 1u << level;
    }
}

extern "C" void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    if (!IsTextureTarget(target)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    if (!AcceptedUpload(format, type)) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    Texture* t = BoundTexture(c, target);
    // The part has to lie within level 0, which must have been given an image by glTexImage2D
    // first.
    if (level != 0 || !(t->levels & 1u) || xoffset < 0 || yoffset < 0 || width < 0 || height < 0 ||
        xoffset + width > t->width || yoffset + height > t->height) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    if (t->compressed) {
        SetError(c, GL_INVALID_OPERATION);
        return;
    }
    // Nothing to copy; this comes after the checks, so wrong arguments are reported even for an
    // empty part.
    if (width == 0 || height == 0 || !pixels) return;
    std::vector<uint8_t> rgba;
    ConvertToRGBA(c->unpack, width, height, format, type, pixels, false, &rgba);
    // The converted part is tightly packed, hence the alignment of 1. The skips and the row length
    // were used up in the conversion, so WebGL gets the offsets within the texture and nothing
    // else.
    BindForWebGL(c, t);
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    emscripten_glTexSubImage2D(GL_TEXTURE_2D, 0, xoffset, yoffset, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                               rgba.data());
    GLenum refused = TakeWebGLError(c);
    if (refused != GL_NO_ERROR) SetError(c, refused);
}

// ---------------------------------------------------------------------------------------------
// Display lists and bitmaps

extern "C" GLuint glGenLists(GLsizei range) {
    FF_CONTEXT_OUTSIDE_BEGIN_R(c, 0);
    if (range < 0) {
        SetError(c, GL_INVALID_VALUE);
        return 0;
    }
    if (range == 0) return 0;
    // The lowest run of free names.
    GLuint first = 1;
    for (auto it = c->lists.lower_bound(first); it != c->lists.end() && it->first < first + (GLuint)range;
         it = c->lists.lower_bound(first))
        first = it->first + 1;
    // Empty lists take the names, so the next glGenLists passes over them and glIsList knows them.
    // With lists 1, 2 and 5 in use, a range of 2 starts at 3, while a range of 3 would run into 5
    // and so starts at 6.
    for (GLsizei i = 0; i < range; i++) c->lists[first + (GLuint)i];
    return first;
}

extern "C" void glDeleteLists(GLuint list, GLsizei range) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (range < 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    // The names are not below list, so the unsigned difference cannot go negative, and comparing
    // it with range avoids a sum that could overflow near the largest name. Gaps in the range are
    // simply passed over.
    for (auto it = c->lists.lower_bound(list); it != c->lists.end() && it->first - list < (GLuint)range;) {
        // Must come before the erase: once the operations are gone, so are the names of their mask
        // textures.
        FreeListTextures(it->second);
        it = c->lists.erase(it);
    }
}

extern "C" GLboolean glIsList(GLuint list) {
    FF_CONTEXT_OUTSIDE_BEGIN_R(c, GL_FALSE);
    return c->lists.count(list) ? GL_TRUE : GL_FALSE;
}

extern "C" void glNewList(GLuint list, GLenum mode) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (list == 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    // Lists cannot be nested while being made; the one already open stays open.
    if (c->compiling) {
        SetError(c, GL_INVALID_OPERATION);
        return;
    }
    c->compiling = list;
    c->compileMode = mode;
    c->compiled.clear();
}

extern "C" void glEndList(void) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (!c->compiling) {
        SetError(c, GL_INVALID_OPERATION);
        return;
    }
    // Makes the entry if the name was not generated by glGenLists, so any nonzero name can be used
    // for a list.
    std::vector<ListOp>& slot = c->lists[c->compiling];
    FreeListTextures(slot);
    // The new operations move in without copying; the old ones end up in compiled and are dropped
    // by the clear that follows.
    slot.swap(c->compiled);
    c->compiled.clear();
    c->compiling = 0;
}

extern "C" void glListBase(GLuint base) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    c->listBase = base;
}

extern "C" void glCallList(GLuint list) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    ListOp op;
    // The call is recorded by name, so the list it runs is the one that has this name at the time
    // of running, even if it is made or replaced later.
    op.kind = ListOp::kCallList;
    op.list = list;
    CompileOrRun(c, op);
}

extern "C" void glCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (n < 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    size_t size;
    switch (type) {
        // size is the step through the caller's array; signed and unsigned types differ just in
        // how the value is widened below.
        case GL_BYTE: case GL_UNSIGNED_BYTE: size = 1; break;
        case GL_SHORT: case GL_UNSIGNED_SHORT: size = 2; break;
        case GL_INT: case GL_UNSIGNED_INT: size = 4; break;
        default:
            SetError(c, GL_INVALID_ENUM);
            return;
    }
    if (!lists) return;
    for (GLsizei i = 0; i < n; i++) {
        const uint8_t* p = (const uint8_t*)lists + (size_t)i * size;
        // The caller's array need not be aligned for its type.
        GLuint offset;
        GLshort s16;
        GLushort u16;
        GLint s32;
        switch (type) {
            // Signed values are widened with their sign before becoming unsigned: a byte of -1
            // gives 0xffffffff, which added to a list base of 100 wraps to 99.
            case GL_BYTE: offset = (GLuint)(GLint)(GLbyte)*p; break;
            case GL_UNSIGNED_BYTE: offset = *p; break;
            case GL_SHORT: memcpy(&s16, p, 2), offset = (GLuint)(GLint)s16; break;
            case GL_UNSIGNED_SHORT: memcpy(&u16, p, 2), offset = u16; break;
            default: memcpy(&s32, p, 4), offset = (GLuint)s32; break;
        }
        ListOp op;
        op.kind = ListOp::kCallListOffset;
        op.list = offset;
        CompileOrRun(c, op);
    }
}

extern "C" void glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                         GLfloat ymove, const GLubyte* bitmap) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (width < 0 || height < 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    // Shared from the start, because a list may keep it after this function returns.
    auto b = std::make_shared<Bitmap>();
    b->width = width, b->height = height;
    b->xorig = xorig, b->yorig = yorig, b->xmove = xmove, b->ymove = ymove;
    if (bitmap && width > 0 && height > 0) {
        // Unpacked now, with the pixel storage in force at the call, as GL does for lists too.
        b->bits.assign((size_t)width * (size_t)height, 0);
        const PixelStore& ps = c->unpack;
        // Rows are counted in bits here, then rounded up to bytes and to the alignment: 9 pixels
        // take 2 bytes, and at alignment 4 the rows lie 4 bytes apart.
        size_t rowPixels = ps.rowLength > 0 ? (size_t)ps.rowLength : (size_t)width;
        size_t rowBytes = (rowPixels + 7) / 8;
        size_t a = (size_t)ps.alignment;
        size_t stride = (rowBytes + a - 1) / a * a;
        for (GLsizei y = 0; y < height; y++) {
            const GLubyte* row = bitmap + ((size_t)ps.skipRows + (size_t)y) * stride;
            for (GLsizei x = 0; x < width; x++) {
                size_t bit = (size_t)ps.skipPixels + (size_t)x;
                // By default the leftmost pixel is the top bit of its byte: pixel 0 is shifted
                // down by 7, pixel 7 by 0. With lsbFirst the order within the byte is reversed.
                int shift = ps.lsbFirst ? (int)(bit & 7) : 7 - (int)(bit & 7);
                if ((row[bit >> 3] >> shift) & 1) b->bits[(size_t)y * (size_t)width + (size_t)x] = 255;
            }
        }
    } else {
        // An empty or missing bitmap still moves the raster position, so it is kept, with no size,
        // instead of being turned away.
        b->width = b->height = 0;
    }
    // Recorded by hand rather than through CompileOrRun, which would draw with a texture kept for
    // the bitmap. When the list is also executed, this first drawing uses the scratch texture and
    // the bitmap gets its own when the list is called.
    if (c->compiling) {
        ListOp op;
        op.kind = ListOp::kBitmap;
        op.bitmap = b;
        op.list = 0;
        c->compiled.push_back(op);
        if (c->compileMode == GL_COMPILE) return;
    }
    DrawBitmap(c, b.get(), false);
}

namespace {

void RasterPos(float x, float y, float z) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    ListOp op;
    op.kind = ListOp::kRasterPos;
    // w is 1, so the point is an ordinary position. It is stored as given and transformed when the
    // operation runs, with the matrices and viewport of that time.
    op.v[0] = x, op.v[1] = y, op.v[2] = z, op.v[3] = 1.0f;
    op.list = 0;
    CompileOrRun(c, op);
}

}  // namespace

extern "C" void glRasterPos2i(GLint x, GLint y) { RasterPos((float)x, (float)y, 0.0f); }
extern "C" void glRasterPos2f(GLfloat x, GLfloat y) { RasterPos(x, y, 0.0f); }
extern "C" void glRasterPos3f(GLfloat x, GLfloat y, GLfloat z) { RasterPos(x, y, z); }
