// Immediate mode and drawing: glBegin/glEnd, vertices, colours and texture coordinates, and
// the one draw call everything on screen goes through.
#include "Context.h"

using namespace ff;

namespace {

// Whether the box lies wholly outside one plane of the clip volume of mvp: then no pixel of what
// it holds is drawn, and WebGL need not be asked to find that out.
bool OutsideView(const Matrix& mvp, const Batch::Range& r) {
    const float* m = mvp.m;
    for (int axis = 0; axis < 3; axis++)
        for (int sign = -1; sign <= 1; sign += 2) {
            // The plane w + sign * (row axis) >= 0, at the box's corner furthest along it.
            float a = m[3] + sign * m[axis], b = m[7] + sign * m[4 + axis], cc = m[11] + sign * m[8 + axis];
            float d = m[15] + sign * m[12 + axis];
            float x = a > 0 ? r.hi[0] : r.lo[0], y = b > 0 ? r.hi[1] : r.lo[1], z = cc > 0 ? r.hi[2] : r.lo[2];
            if (a * x + b * y + cc * z + d < 0.0f) return true;
        }
    return false;
}

// Draws v, or of a batch the runs of its ranges that can be seen.
void Submit(FFContext* c, const std::vector<Vertex>& v, const Matrix& mvp, Texture* tex, GLuint mask,
            const std::vector<Batch::Range>* ranges = nullptr) {
    if (c->nextSlot >= c->slots.size()) c->slots.emplace_back();
    VertexSlot& slot = c->slots[c->nextSlot++];
    if (!slot.buffer) emscripten_glGenBuffers(1, &slot.buffer);
    emscripten_glUseProgram(c->program);
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, slot.buffer);
    size_t bytes = v.size() * sizeof(Vertex);
    bool same = slot.held.size() == v.size() && memcmp(slot.held.data(), v.data(), bytes) == 0;
    if (!same) {
        if (slot.held.size() == v.size())
            emscripten_glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)bytes, v.data());
        else
            emscripten_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, v.data(), GL_DYNAMIC_DRAW);
        slot.held = v;
    }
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
        if (tex->target == GL_TEXTURE_RECTANGLE_EXT)
            emscripten_glUniform2f(c->uTexScale, 1.0f / (float)tex->width, 1.0f / (float)tex->height);
        else
            emscripten_glUniform2f(c->uTexScale, 1.0f, 1.0f);
    }
    if (!tex) {
        emscripten_glActiveTexture(GL_TEXTURE0);
        emscripten_glBindTexture(GL_TEXTURE_2D, c->white);
    }
    emscripten_glActiveTexture(GL_TEXTURE1);
    emscripten_glBindTexture(GL_TEXTURE_2D, mask ? mask : c->white);
    emscripten_glActiveTexture(GL_TEXTURE0);
    if (!ranges) {
        emscripten_glDrawArrays(GL_TRIANGLES, 0, (GLsizei)v.size());
        return;
    }
    uint32_t first = 0, count = 0;
    for (const Batch::Range& r : *ranges) {
        if (OutsideView(mvp, r)) continue;
        if (count > 0 && first + count == r.first) {
            count += r.count;
            continue;
        }
        if (count > 0) emscripten_glDrawArrays(GL_TRIANGLES, (GLint)first, (GLsizei)count);
        first = r.first;
        count = r.count;
    }
    if (count > 0) emscripten_glDrawArrays(GL_TRIANGLES, (GLint)first, (GLsizei)count);
}

}  // namespace

namespace ff {

void Draw(FFContext* c, const std::vector<Vertex>& v, const Matrix& mvp, Texture* tex, GLuint mask) {
    if (v.empty()) return;
    Batch& b = c->batch;
    if (mask) {
        FlushDraws(c);
        Submit(c, v, mvp, tex, mask);
        return;
    }
    if (!b.active || b.tex != tex || memcmp(b.mvp.m, mvp.m, sizeof mvp.m) != 0) {
        FlushDraws(c);
        b.active = true;
        b.tex = tex;
        b.mvp = mvp;
        b.v.clear();
        b.ranges.clear();
    }
    // A few triangles a range, so that what lies beyond the edges of the view is left out closely
    // (SwiftShader's time goes by the triangle). Vertices are given with w = 1.
    const size_t kRange = 24;
    uint32_t base = (uint32_t)b.v.size();
    for (size_t first = 0; first < v.size(); first += kRange) {
        size_t end = first + kRange < v.size() ? first + kRange : v.size();
        Batch::Range r;
        r.first = base + (uint32_t)first;
        r.count = (uint32_t)(end - first);
        for (int k = 0; k < 3; k++) r.lo[k] = r.hi[k] = v[first].pos[k];
        for (size_t i = first + 1; i < end; i++)
            for (int k = 0; k < 3; k++) {
                if (v[i].pos[k] < r.lo[k]) r.lo[k] = v[i].pos[k];
                if (v[i].pos[k] > r.hi[k]) r.hi[k] = v[i].pos[k];
            }
        b.ranges.push_back(r);
    }
    b.v.insert(b.v.end(), v.begin(), v.end());
}

void FlushDraws(FFContext* c) {
    if (!c || !c->batch.active) return;
    c->batch.active = false;
    Submit(c, c->batch.v, c->batch.mvp, c->batch.tex, 0, &c->batch.ranges);
}

void EndFrame(FFContext* c) {
    FlushDraws(c);
    c->nextSlot = 0;
}

}  // namespace ff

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
    c->inBegin = false;
    const std::vector<Vertex>& v = c->vertices;
    std::vector<Vertex>& t = c->drawn;
    t.clear();
    size_t n = v.size();
    auto tri = [&](size_t a, size_t b, size_t d) {
        t.push_back(v[a]);
        t.push_back(v[b]);
        t.push_back(v[d]);
    };
    switch (c->primitive) {
        case GL_QUADS:
            for (size_t i = 0; i + 3 < n; i += 4) {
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
                tri(i, i + 1, i + 3);
                tri(i, i + 3, i + 2);
            }
            break;
        case GL_TRIANGLE_FAN:
        case GL_POLYGON:
            for (size_t i = 1; i + 1 < n; i++) tri(0, i, i + 1);
            break;
        default:
            if (n > 0) SetError(c, GL_INVALID_OPERATION);
            return;
    }
    Matrix mvp = Multiply(c->projection.back(), c->modelview.back());
    Draw(c, t, mvp, ActiveTexture(c), 0);
}

namespace {

void AddVertex(float x, float y, float z) {
    FFContext* c = gCurrent;
    if (!c || !c->inBegin) return;   // a vertex outside glBegin/glEnd is ignored, as GL leaves it undefined
    Vertex v;
    v.pos[0] = x, v.pos[1] = y, v.pos[2] = z, v.pos[3] = 1.0f;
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
    FF_NOT_COMPILED(c);
    c->tex[0] = s, c->tex[1] = t;
}

extern "C" void glColor3f(GLfloat r, GLfloat g, GLfloat b) { SetColor(r, g, b, 1.0f); }
extern "C" void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { SetColor(r, g, b, a); }
