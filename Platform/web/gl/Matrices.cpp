// Matrices: the modelview and projection stacks, kept on the CPU, and gluPerspective/gluLookAt.
#include "Context.h"

using namespace ff;

namespace {

// Keeps the modelview and projection stacks and applies the GL and GLU matrix calls to the top of
// the one glMatrixMode selected. Each transform builds a matrix m and hands it to MultiplyCurrent,
// which replaces the top with top times m. Matrices are column-major as in GL: elements 12 to 14
// hold the translation. Nothing is sent to WebGL here; glEnd reads both tops when it draws. A
// stack must keep at least one matrix, because its top is used without a check.
std::vector<Matrix>& CurrentStack(FFContext* c) {
    return c->matrixMode == GL_PROJECTION ? c->projection : c->modelview;
}

// The new matrix goes on the right, so the transform given last reaches a vertex first: after
// glTranslatef then glScalef, vertices are scaled and then moved.
void MultiplyCurrent(FFContext* c, const Matrix& m) {
    Matrix& top = CurrentStack(c).back();
    top = Multiply(top, m);
}

}  // namespace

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
    if ((int)s.size() >= kMatrixStackDepth) {
        SetError(c, GL_STACK_OVERFLOW);
        return;
    }
    // The copy becomes the working matrix; the original below it waits untouched for glPopMatrix.
    s.push_back(s.back());
}

extern "C" void glPopMatrix(void) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    FF_NOT_COMPILED(c);
    std::vector<Matrix>& s = CurrentStack(c);
    // The last matrix may not go: the transforms and glEnd use the top without testing for an
    // empty stack.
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
    // An axis of length zero has no direction, and dividing by its length would fill the matrix
    // with NaN.
    if (len == 0.0f) return;
    x /= len, y /= len, z /= len;
    double rad = (double)angle * M_PI / 180.0;
    float s = (float)sin(rad), co = (float)cos(rad), t = 1.0f - co;
    Matrix r = Identity();
    // The usual axis-angle matrix, by columns. For 90 degrees about z, s is 1 and co is 0, giving
    // m[1] = 1 and m[4] = -1, so the point (1, 0) turns to (0, 1), counterclockwise.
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
    // Each pair is subtracted and divided by below, so equal values are refused.
    if (left == right || bottom == top || zNear == zFar) {
        SetError(c, GL_INVALID_VALUE);
        return;
    }
    Matrix o = Identity();
    // With left 0, right 640, bottom 480 and top 0, m[0] is 2/640, m[5] is -2/480, m[12] is -1 and
    // m[13] is 1. Pixel (0, 0) then lands at (-1, 1), the upper left corner, and (320, 240) at the
    // centre.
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
    double radians = fovy / 2.0 * M_PI / 180.0;
    double deltaZ = zFar - zNear;
    double sine = sin(radians);
    // Degenerate frusta leave the matrix alone, as GLU does.
    if (deltaZ == 0.0 || sine == 0.0 || aspect == 0.0) return;
    // The cotangent of half the vertical angle: 90 degrees gives 1, and with an aspect of 2, m[0]
    // is 0.5.
    double cotangent = cos(radians) / sine;
    Matrix p = Identity();
    p.m[0] = (float)(cotangent / aspect);
    p.m[5] = (float)cotangent;
    p.m[10] = (float)(-(zFar + zNear) / deltaZ);
    // Makes w equal to -z, so the later division by w shrinks distant things. With zNear 1 and
    // zFar 3, m[10] is -2 and m[14] is -3: z = -1 gives -1/1 = -1, and z = -3 gives 3/3 = 1.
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
        // A zero vector stays zero instead of becoming NaN.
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
    cross(f, up, s);
    // Needed because f and up are rarely at right angles, which makes their cross product shorter
    // than 1. u needs no such step, being the product of two perpendicular unit vectors.
    normalize(s);
    cross(s, f, u);
    Matrix m = Identity();
    // The rows are side, up and backwards, since the GL camera looks along negative z.
    m.m[0] = s[0], m.m[4] = s[1], m.m[8] = s[2];
    m.m[1] = u[0], m.m[5] = u[1], m.m[9] = u[2];
    m.m[2] = -f[0], m.m[6] = -f[1], m.m[10] = -f[2];
    MultiplyCurrent(c, m);
    Matrix t = Identity();
    // Multiplied last, so it reaches vertices first: the eye moves to the origin before the
    // rotation turns the view.
    t.m[12] = (float)-eyeX, t.m[13] = (float)-eyeY, t.m[14] = (float)-eyeZ;
    MultiplyCurrent(c, t);
}
