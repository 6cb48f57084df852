// Costs of the layer in the browser, for the page script to time: a face upload plain and
// compressed to DXT3, and one frame of six textured faces with a line of text over them.
#include <GL/gl.h>
#include <GL/glu.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <webgl/webgl1.h>

#include <vector>

#include "FixedFunction.h"

#ifndef GL_TEXTURE_RECTANGLE_EXT
#define GL_TEXTURE_RECTANGLE_EXT 0x84F5
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#endif

namespace {

FFContext* gCtx;
// One picture shared by every upload. BenchSetUp sizes and fills it, so UploadFace has nothing
// valid to read before that.
std::vector<unsigned char> gFace;
GLuint gFaces[6];
GLuint gFont;
const int kSide = 1024;

// Uploads the shared 1024 x 1024 picture, 4 MiB of pixels, into a new texture, which stays bound
// and which the caller has to delete. Both ways send the same bytes but read them in different
// channel orders, so the colours differ; that is of no matter for measuring the cost.
GLuint UploadFace(bool compress) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLfloat)GL_CLAMP_TO_EDGE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLfloat)GL_CLAMP_TO_EDGE);
    if (compress)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     gFace.data());
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, gFace.data());
    return name;
}

}  // namespace

extern "C" {

// 1 when ready; 2 when DXT3 is offered too.
EMSCRIPTEN_KEEPALIVE int BenchSetUp() {
    // Has to run first and return something other than 0: the other two functions use the context,
    // the picture, the faces and the lists made here.
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.alpha = attrs.depth = attrs.stencil = attrs.antialias = false;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = emscripten_webgl_create_context("#bench", &attrs);
    // A usable handle is positive; errors come back as zero or below, and then no layer is made on
    // top.
    gCtx = webgl > 0 ? FFCreateContext(webgl) : nullptr;
    if (!gCtx) return 0;
    gFace.resize((size_t)kSide * kSide * 4);
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            unsigned char* p = &gFace[((size_t)y * kSide + (size_t)x) * 4];
            // The casts keep the low eight bits, so the products wrap round: x = 3, y = 1 gives
            // 255, 2, 9, 5. The plain upload reads the first byte as alpha, so its faces are
            // opaque.
            p[0] = 255, p[1] = (unsigned char)(x ^ y), p[2] = (unsigned char)(x * 3), p[3] = (unsigned char)(y * 5);
        }
    for (GLuint& f : gFaces) f = UploadFace(false);
    static const unsigned char kGlyph[8] = {0xff, 0x81, 0xbd, 0xa5, 0xa5, 0xbd, 0x81, 0xff};
    gFont = glGenLists(256);
    // All 256 lists hold the same glyph, so any byte of a string finds one to draw. Each glyph
    // moves the raster position 9 pixels to the right.
    for (int i = 0; i < 256; i++) {
        glNewList(gFont + (GLuint)i, GL_COMPILE);
        glBitmap(8, 8, 0, 0, 9, 0, kGlyph);
        glEndList();
    }
    GLint n = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &n);
    return n > 0 ? 2 : 1;
}

EMSCRIPTEN_KEEPALIVE void BenchUpload(int compress) {
    GLuint name = UploadFace(compress != 0);
    // Asks for the upload to be completed before returning, so that its cost falls inside the call
    // being timed. Deleting the texture afterwards keeps repeated runs from piling up 4 MiB each.
    glFinish();
    glDeleteTextures(1, &name);
}

// The eye sits in the middle of a cube reaching 100 units each way, between the near plane at 10
// and the far plane at 2000. Seen from inside, its faces don't hide one another, so the context
// needs no depth buffer.
EMSCRIPTEN_KEEPALIVE void BenchFrame() {
    glViewport(0, 0, 640, 480);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(80.0, 640.0 / 480.0, 10.0, 2000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, 0, 0, 0, -1, 0, 1, 0);
    glRotatef(10, 1, 0, 0);
    glRotatef(30, 0, 1, 0);
    glEnable(GL_TEXTURE_2D);
    // Corners go top left, bottom left, bottom right, top right as seen from the centre on the
    // four sides, the same order as uv, whose second coordinate is 0 at the top.
    const float c[6][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}, {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},     {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},     {{-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1}}};
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int f = 0; f < 6; f++) {
        glBindTexture(GL_TEXTURE_2D, gFaces[f]);
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; k++) {
            glTexCoord2f(uv[k][0], uv[k][1]);
            glVertex3f(c[f][k][0] * 100, c[f][k][1] * 100, c[f][k][2] * 100);
        }
        glEnd();
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 640, 0, 480, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 0.8f);
    // The raster position takes the current colour with it, so the colour with alpha 0.8 has to be
    // set before this line.
    glRasterPos2i(20, 20);
    // Saves the enables so that the pop brings texturing back after the glyphs are drawn
    // untextured.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_2D);
    glListBase(gFont);
    static const char kLine[] = "A line of forty characters over the view";
    // Each byte is added to the list base to pick its glyph. Leaving out the terminating zero
    // gives 40 glyphs of 9 pixels each, so the line runs from x = 20 to 380, inside the 640 of the
    // view.
    glCallLists((GLsizei)(sizeof kLine - 1), GL_UNSIGNED_BYTE, kLine);
    glPopAttrib();
    // Blending off and white again, so that each frame begins in the same state and the next one's
    // faces are not tinted.
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    glFinish();
}

}  // extern "C"
