// Immediate mode and drawing: glBegin/glEnd, vertices, colours and texture coordinates, and
// the one draw call everything on screen goes through.
#include "Context.h"

using namespace ff;

namespace ff {

// Collects immediate-mode vertices and turns them into WebGL triangles. glBegin opens a primitive,
// each glVertex call stores a position with the colour and texture coordinates current at that
// moment, and glEnd cuts the collected vertices into triangles and passes them to Draw. Draw
// uploads them to the context's one vertex buffer and issues a single glDrawArrays. The inBegin
// flag ties the calls together: vertices count only while it is set, and glEnd without it is an
// error.
void Draw(FFContext* c, const std::vector<Vertex>& v, const Matrix& mvp, Texture* tex, GLuint mask) {
    if (v.empty()) return;
    emscripten_glUseProgram(c->program);
    // Must be bound before the pointer calls below, since glVertexAttribPointer records whichever
    // buffer is bound at that time.
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, c->vbo);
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
        // Rectangle textures are addressed in texels, WebGL textures from 0 to 1. With a width of
        // 256 the scale is 1/256, so s = 128 becomes 0.5.
        if (tex->target == GL_TEXTURE_RECTANGLE_EXT)
            emscripten_glUniform2f(c->uTexScale, 1.0f / (float)tex->width, 1.0f / (float)tex->height);
        else
            emscripten_glUniform2f(c->uTexScale, 1.0f, 1.0f);
    }
    if (!tex) {
        emscripten_glActiveTexture(GL_TEXTURE0);
        emscripten_glBindTexture(GL_TEXTURE_2D, c->white);
    }
    // Unit 1 gets the mask or the white texel. Unit 0 is made active again afterwards, so the
    // function ends with it selected.
    emscripten_glActiveTexture(GL_TEXTURE1);
    emscripten_glBindTexture(GL_TEXTURE_2D, mask ? mask : c->white);
    emscripten_glActiveTexture(GL_TEXTURE0);
    emscripten_glDrawArrays(GL_TRIANGLES, 0, (GLsizei)v.size());
}

}  // namespace ff

// Only opens the primitive: it drops the vertices of the previous one and remembers the mode,
// which glEnd interprets. A refused call leaves inBegin unset, so the vertices that follow are
// ignored.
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
    // Cleared before the mode is looked at, so the primitive is closed even when glEnd then
    // reports an error.
    c->inBegin = false;
    const std::vector<Vertex>& v = c->vertices;
    // Kept in the context so that its memory is reused from one primitive to the next.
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
            // Vertices 0 to 3 give triangles 0,1,2 and 0,2,3. Leftovers are dropped: 10 vertices
            // make two quads. The bound is written i + 3 < n because n - 3 would wrap around for
            // small unsigned n.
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
            // Vertices come in pairs, so the outline of the first quad is 0,1,3,2 and not 0,1,2,3.
            // Each further pair adds a quad sharing the previous edge.
            for (size_t i = 0; i + 3 < n; i += 2) {
                tri(i, i + 1, i + 3);
                tri(i, i + 3, i + 2);
            }
            break;
        case GL_TRIANGLE_FAN:
        case GL_POLYGON:
            // Every triangle shares vertex 0: five vertices give 0,1,2, then 0,2,3, then 0,3,4.
            // For GL_POLYGON this fills the right area when the polygon is convex, which GL
            // requires.
            for (size_t i = 1; i + 1 < n; i++) tri(0, i, i + 1);
            break;
        default:
            // Points and lines end up here. An empty glBegin/glEnd pair asked for nothing and is
            // no error.
            if (n > 0) SetError(c, GL_INVALID_OPERATION);
            return;
    }
    // Projection on the left, so a vertex goes through the modelview matrix first.
    Matrix mvp = Multiply(c->projection.back(), c->modelview.back());
    Draw(c, t, mvp, ActiveTexture(c), 0);
}

namespace {

void AddVertex(float x, float y, float z) {
    FFContext* c = gCurrent;
    if (!c || !c->inBegin) return;   // a vertex outside glBegin/glEnd is ignored, as GL leaves it undefined
    Vertex v;
    v.pos[0] = x, v.pos[1] = y, v.pos[2] = z, v.pos[3] = 1.0f;
    // Copied per vertex, so a colour or texture coordinate set between two vertices affects only
    // the later ones.
    memcpy(v.color, c->color, sizeof v.color);
    memcpy(v.tex, c->tex, sizeof v.tex);
    v.mask[0] = v.mask[1] = 0.0f;
    c->vertices.push_back(v);
}

// Packs the colour as a ListOp because a display list can keep colours. It does not check inBegin,
// since GL allows a colour per vertex.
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

// Stored unclamped: coordinates may exceed 1 to repeat a texture, and for rectangle textures they
// count texels.
extern "C" void glTexCoord2f(GLfloat s, GLfloat t) {
    FFContext* c = gCurrent;
    if (!c) return;
    FF_NOT_COMPILED(c);
    c->tex[0] = s, c->tex[1] = t;
}

extern "C" void glColor3f(GLfloat r, GLfloat g, GLfloat b) { SetColor(r, g, b, 1.0f); }
extern "C" void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { SetColor(r, g, b, a); }
