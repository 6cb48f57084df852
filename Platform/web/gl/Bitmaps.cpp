// Bitmaps and display lists: glBitmap, glRasterPos*, and the lists the plug-in keeps its glyphs
// in (glNewList ... glCallLists).
#include "Context.h"

using namespace ff;

namespace {

// Takes the object position through the modelview and projection tops to clip space and keeps it
// only if inside the clip volume. With identity matrices and a viewport of 0, 0, 200, 100, the
// point (0.5, 0) lands at x = 1.5 * 0.5 * 200 = 150 and y = 50. Outside the volume, x and y keep
// their former values and valid turns false.
bool ValidRasterPos(FFContext* c, float x, float y, float z, float w) {
    float obj[4] = {x, y, z, w}, eye[4], clip[4];
    Transform(c->modelview.back(), obj, eye);
    Transform(c->projection.back(), eye, clip);
    float cw = clip[3];
    // The test cw > 0 also guards the divisions below.
    c->raster.valid = cw > 0.0f && fabsf(clip[0]) <= cw && fabsf(clip[1]) <= cw && fabsf(clip[2]) <= cw;
    if (c->raster.valid) {
        c->raster.x = (float)c->viewport[0] + (clip[0] / cw + 1.0f) * 0.5f * (float)c->viewport[2];
        c->raster.y = (float)c->viewport[1] + (clip[1] / cw + 1.0f) * 0.5f * (float)c->viewport[3];
    }
    // Colour and texture coordinates are latched here, valid or not, so a later colour change does
    // not affect bitmaps drawn from this position.
    memcpy(c->raster.color, c->color, sizeof c->color);
    memcpy(c->raster.tex, c->tex, sizeof c->tex);
    return c->raster.valid;
}

// Uploads the bits into the texture at *slot, making it when the slot is 0. Each call uploads
// again, so DrawBitmap skips it for a bitmap that already has its texture.
GLuint MaskTexture(FFContext* c, Bitmap* b, GLuint* slot) {
    if (!*slot) emscripten_glGenTextures(1, slot);
    emscripten_glActiveTexture(GL_TEXTURE1);
    emscripten_glBindTexture(GL_TEXTURE_2D, *slot);
    // WebGL 1 samples a texture whose sides are not powers of two only without mipmaps and with
    // clamped edges, and glyphs come in any size.
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The rows in bits are packed without padding; under the default alignment of 4, a 5 pixel row
    // would be read as 8 bytes.
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    emscripten_glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, b->width, b->height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                            b->bits.data());
    // Unit 0 is made active again because the layer's other textures are bound there.
    emscripten_glActiveTexture(GL_TEXTURE0);
    (void)c;
    return *slot;
}

// keepTexture is for bitmaps held by a list: their mask is made once and reused. Others share
// scratchMask, overwritten each time. An invalid raster position draws nothing and is not moved
// either.
void DrawBitmap(FFContext* c, Bitmap* b, bool keepTexture) {
    if (!c->raster.valid) return;
    if (b->width > 0 && b->height > 0 && c->viewport[2] > 0 && c->viewport[3] > 0) {
        GLuint mask = keepTexture ? (b->webgl ? b->webgl : MaskTexture(c, b, &b->webgl)) : MaskTexture(c, b, &c->scratchMask);
        // Snapped to whole pixels so that each mask texel covers exactly one: raster x 10.6 with
        // xorig 1 gives 9, and a width of 8 ends at 17.
        float x0 = floorf(c->raster.x - b->xorig), y0 = floorf(c->raster.y - b->yorig);
        float x1 = x0 + (float)b->width, y1 = y0 + (float)b->height;
        // Window coordinates to clip space of the current viewport.
        auto nx = [&](float x) { return (x - (float)c->viewport[0]) / (float)c->viewport[2] * 2.0f - 1.0f; };
        auto ny = [&](float y) { return (y - (float)c->viewport[1]) / (float)c->viewport[3] * 2.0f - 1.0f; };
        Vertex corner[4];
        const float px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
        // Row 0 of the bits is the bottom one, so v = 0 goes with y0.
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
        std::vector<Vertex> tri = {corner[0], corner[1], corner[2], corner[0], corner[2], corner[3]};
        // Bitmap fragments are textured too, with the raster position's texture coordinates.
        Draw(c, tri, Identity(), ActiveTexture(c), mask);
    }
    // The move is added to the unrounded position, so fractional advances add up along a line of
    // text: 10.6 plus 7.25 is 17.85. An empty bitmap still moves it.
    c->raster.x += b->xmove;
    c->raster.y += b->ymove;
}

void ExecuteList(FFContext* c, GLuint list);

}  // namespace

namespace ff {

// While a list is open the op is stored, sharing its bitmap; GL_COMPILE stops there and
// GL_COMPILE_AND_EXECUTE goes on to run it. With no list open it just runs.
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
            // The base is read when the op runs, not when it was compiled. The sum wraps as
            // unsigned, so an offset of -1 on base 100 calls list 99.
            ExecuteList(c, c->listBase + op.list);
            break;
    }
}

}  // namespace ff

namespace {

// Replays a list through CompileOrRun, which comes back here for nested calls. An unknown name
// does nothing, and the nesting limit ends a list that calls itself.
void ExecuteList(FFContext* c, GLuint list) {
    auto it = c->lists.find(list);
    if (it == c->lists.end() || c->nesting >= kListNesting) return;
    // A copy: the list may be deleted or replaced while it runs.
    std::vector<ListOp> ops = it->second;
    // What a called list does is done, not compiled again into a list being made.
    GLuint compiling = c->compiling;
    c->compiling = 0;
    c->nesting++;
    for (const ListOp& op : ops) CompileOrRun(c, op);
    c->nesting--;
    c->compiling = compiling;
}

}  // namespace

namespace ff {

// Must run before the ops are dropped: a Bitmap does not delete its texture when it dies. A use
// count of 1 means these ops are its last holder; otherwise the texture stays for the others.
void FreeListTextures(std::vector<ListOp>& ops) {
    for (ListOp& op : ops)
        if (op.kind == ListOp::kBitmap && op.bitmap && op.bitmap->webgl && op.bitmap.use_count() == 1) {
            emscripten_glDeleteTextures(1, &op.bitmap->webgl);
            op.bitmap->webgl = 0;
        }
}

}  // namespace ff

extern "C" GLuint glGenLists(GLsizei range) {
    FF_CONTEXT_OUTSIDE_BEGIN_R(c, 0);
    if (range < 0) {
        SetError(c, GL_INVALID_VALUE);
        return 0;
    }
    if (range == 0) return 0;
    // The lowest run of free names.
    GLuint first = 1;
    // Each taken name inside the candidate run moves the start just past it. With 1, 2 and 5
    // taken, a range of 2 gives 3, while a range of 3 meets 5 and gives 6.
    for (auto it = c->lists.lower_bound(first); it != c->lists.end() && it->first < first + (GLuint)range;
         it = c->lists.lower_bound(first))
        first = it->first + 1;
    // Indexing the map creates empty lists, which reserves the names: glIsList reports them and
    // the next glGenLists passes over them.
    for (GLsizei i = 0; i < range; i++) c->lists[first + (GLuint)i];
    return first;
}

extern "C" void glDeleteLists(GLuint list, GLsizei range) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    if (range < 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    // lower_bound keeps it->first at or above list, so the difference cannot go below zero, and no
    // end name is computed that could overflow.
    for (auto it = c->lists.lower_bound(list); it != c->lists.end() && it->first - list < (GLuint)range;) {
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
    // Name 0 cannot be a list, as compiling == 0 means that none is open.
    if (list == 0) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) {
        SetError(c, GL_INVALID_ENUM);
        return;
    }
    if (c->compiling) {
        SetError(c, GL_INVALID_OPERATION);
        return;
    }
    // Ops gather in compiled, so an existing list of this name stays callable until glEndList
    // replaces it.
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
    std::vector<ListOp>& slot = c->lists[c->compiling];
    // The old ops give up their textures before the swap; the clear after it destroys those ops.
    FreeListTextures(slot);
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
    // Types are checked before anything runs, so the default case in the loop below stands for the
    // two 4-byte types only.
    switch (type) {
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
            // Signed types are sign-extended: byte 0xFF becomes -1, calling the list just below
            // the base, while as GL_UNSIGNED_BYTE it is 255.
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
    auto b = std::make_shared<Bitmap>();
    b->width = width, b->height = height;
    b->xorig = xorig, b->yorig = yorig, b->xmove = xmove, b->ymove = ymove;
    if (bitmap && width > 0 && height > 0) {
        // Unpacked now, with the pixel storage in force at the call, as GL does for lists too.
        b->bits.assign((size_t)width * (size_t)height, 0);
        const PixelStore& ps = c->unpack;
        size_t rowPixels = ps.rowLength > 0 ? (size_t)ps.rowLength : (size_t)width;
        // One bit per pixel, rounded up to bytes and then to the alignment: 10 pixels take 2
        // bytes, and an alignment of 4 makes the stride 4.
        size_t rowBytes = (rowPixels + 7) / 8;
        size_t a = (size_t)ps.alignment;
        size_t stride = (rowBytes + a - 1) / a * a;
        for (GLsizei y = 0; y < height; y++) {
            const GLubyte* row = bitmap + ((size_t)ps.skipRows + (size_t)y) * stride;
            for (GLsizei x = 0; x < width; x++) {
                size_t bit = (size_t)ps.skipPixels + (size_t)x;
                // With skipPixels 3 and x 7, bit is 10: byte 1, shifted by 5 when the high bit
                // comes first, or by 2 with lsbFirst.
                int shift = ps.lsbFirst ? (int)(bit & 7) : 7 - (int)(bit & 7);
                if ((row[bit >> 3] >> shift) & 1) b->bits[(size_t)y * (size_t)width + (size_t)x] = 255;
            }
        }
    } else {
        // Without an image the size becomes 0, so DrawBitmap draws nothing but still moves the
        // raster position.
        b->width = b->height = 0;
    }
    if (c->compiling) {
        ListOp op;
        op.kind = ListOp::kBitmap;
        op.bitmap = b;
        op.list = 0;
        // Stored here and not through CompileOrRun, which would draw with a kept texture; the
        // listed bitmap gets its own at its first replay.
        c->compiled.push_back(op);
        if (c->compileMode == GL_COMPILE) return;
    }
    // Drawn with the scratch mask, since outside a list b dies on return and would leave a texture
    // of its own behind.
    DrawBitmap(c, b.get(), false);
}

namespace {

// The op holds untransformed coordinates, so a listed position goes through the matrices and
// viewport in force at replay.
void RasterPos(float x, float y, float z) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    ListOp op;
    op.kind = ListOp::kRasterPos;
    op.v[0] = x, op.v[1] = y, op.v[2] = z, op.v[3] = 1.0f;
    op.list = 0;
    CompileOrRun(c, op);
}

}  // namespace

extern "C" void glRasterPos2i(GLint x, GLint y) { RasterPos((float)x, (float)y, 0.0f); }
extern "C" void glRasterPos2f(GLfloat x, GLfloat y) { RasterPos(x, y, 0.0f); }
extern "C" void glRasterPos3f(GLfloat x, GLfloat y, GLfloat z) { RasterPos(x, y, z); }
