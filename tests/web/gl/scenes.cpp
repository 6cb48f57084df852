/*
 * Draws small fixed-function OpenGL test scenes and checks how the GL underneath handles errors,
 * stacks and limits. A scene is a setup function, which creates textures or display lists and
 * keeps their names in the globals beside it, and a draw function, which clears the frame and uses
 * those names. Setup must therefore run before its draw, in the same context. Scenes() hands the
 * pairs out as a table. Probes() provokes errors on purpose and returns the answers as text, while
 * CheckLimits() returns a list of problems, empty when its checks pass.
 */
#include "scenes.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#ifndef GL_TEXTURE_RECTANGLE_EXT
// These tokens belong to extensions and may be absent from gl.h, so each one that is missing gets
// its registered value.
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

namespace {

// Alpha, red, green, blue bytes per pixel, as the plug-in's pixel buffers hold them.
struct Argb {
    // Size in pixels. The rows lie one after another with no padding, four bytes to a pixel, so a
    // row's length suits an unpack alignment of 1 and of 4 alike.
    int w, h;
    std::vector<unsigned char> bytes;
    // The vector fills with zeros, so a pixel that is not set stays transparent black. The factors
    // are widened before the product, which keeps it out of int.
    Argb(int width, int height) : w(width), h(height), bytes((size_t)width * (size_t)height * 4) {}
    // Stores one pixel at row y, column x: in an image 12 wide, (3, 2) starts at byte (2 * 12 + 3)
    // * 4 = 108. There is no bounds check, so x and y must lie inside the image, and the casts
    // keep only the low eight bits of a channel.
    void Set(int x, int y, int a, int r, int g, int b) {
        unsigned char* p = &bytes[((size_t)y * (size_t)w + (size_t)x) * 4];
        p[0] = (unsigned char)a, p[1] = (unsigned char)r, p[2] = (unsigned char)g, p[3] = (unsigned char)b;
    }
};

// The plug-in's upload: linear, clamped, A,R,G,B bytes read as GL_BGRA / 8_8_8_8.
GLuint Upload(GLenum target, const Argb& img, GLenum type = GL_UNSIGNED_INT_8_8_8_8, GLint internal = GL_RGBA8) {
    GLuint name = 0;
    glGenTextures(1, &name);
    // The texture is still bound when the function returns, and TargetsSetup counts on that for
    // its sub-image.
    glBindTexture(target, name);
    // The default minifying filter needs mipmaps. Only level 0 is uploaded, so without this line a
    // 2D texture would be incomplete and would not be applied.
    glTexParameterf(target, GL_TEXTURE_MIN_FILTER, (GLfloat)GL_LINEAR);
    glTexParameterf(target, GL_TEXTURE_MAG_FILTER, (GLfloat)GL_LINEAR);
    glTexParameterf(target, GL_TEXTURE_WRAP_S, (GLfloat)GL_CLAMP_TO_EDGE);
    glTexParameterf(target, GL_TEXTURE_WRAP_T, (GLfloat)GL_CLAMP_TO_EDGE);
    glTexImage2D(target, 0, internal, img.w, img.h, 0, GL_BGRA, type, img.bytes.data());
    return name;
}

// What ogl/context.cpp sets once per context.
void PlugInDefaults() {
    // Opaque white, taken as ambient and diffuse material until colour tracking is enabled below.
    GLfloat color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, color);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
}

// Lays out the scene in units of kSceneWidth by kSceneHeight with the origin at the top left and y
// growing downwards, since glOrtho gets the height as its bottom. It overwrites both current
// matrices and leaves GL_MODELVIEW selected, so a caller that still needs its own matrices must
// push them first.
void Ortho2D() {
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, kSceneWidth, kSceneHeight, 0.0, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Emits top left, bottom left, bottom right, top right, with (s0, t0) at the top left. Texture
// coordinates run from 0 to 1 for GL_TEXTURE_2D but count texels for the rectangle target.
// Untextured callers can pass anything for them.
void Quad2D(float l, float t, float r, float b, float s0, float t0, float s1, float t1) {
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(l, t);
    glTexCoord2f(s0, t1);
    glVertex2f(l, b);
    glTexCoord2f(s1, t1);
    glVertex2f(r, b);
    glTexCoord2f(s1, t0);
    glVertex2f(r, t);
    glEnd();
}

// --- a textured cube face and a strip of a sphere, in perspective ---

GLuint gFace, gBand;

// The face has red growing with x and green with y, so a flipped or swapped axis shows. Its blue
// is a checkerboard of 4-texel squares: (4, 0) gives 4 & 4 and so 200, while (4, 4) gives 0 and so
// 40.
void CubeSetup() {
    PlugInDefaults();
    Argb face(16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) face.Set(x, y, 255, x * 16, y * 16, ((x ^ y) & 4) ? 200 : 40);
    gFace = Upload(GL_TEXTURE_2D, face);
    Argb band(8, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) band.Set(x, y, 255, 250 - x * 30, 60 * y, 90);
    gBand = Upload(GL_TEXTURE_2D, band);
}

// A cleared frame and the plug-in's camera at the centre, looking along -Z with this field of view.
void Camera(double fov) {
    glViewport(0, 0, kSceneWidth, kSceneHeight);
    // Clears to whatever clear colour is current, which is the black of PlugInDefaults unless a
    // scene has set another. Only colour is cleared, as no scene turns on the depth test.
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fov, (double)kSceneWidth / kSceneHeight, 10.0, 2000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 1.0, 0.0);
}

// Draws the face first and the band second. With no depth test, the band covers the face wherever
// the two overlap on screen.
void CubeDraw() {
    Camera(80.0);
    glDisable(GL_BLEND);
    // Matrices multiply on the right, so vertices are turned about y first and then tilted about
    // x.
    glRotatef(12.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(-25.0f, 0.0f, 1.0f, 0.0f);
    glEnable(GL_TEXTURE_2D);
    glColor3f(0.9f, 0.8f, 0.7f);   // the fade colour modulates the texture
    glBindTexture(GL_TEXTURE_2D, gFace);
    const GLfloat corners[4][3] = {{-100, 100, -100}, {-100, -100, -100}, {100, -100, -100}, {100, 100, -100}};
    const GLfloat uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
        glTexCoord2f(uv[k][0], uv[k][1]);
        glVertex3fv(corners[k]);
    }
    glEnd();

    glColor3f(1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, gBand);
    // The extra turn of 60 degrees applies to the band alone; the pop gives back the camera's
    // matrix.
    glPushMatrix();
    glRotatef(60.0f, 0.0f, 1.0f, 0.0f);
    glBegin(GL_TRIANGLE_STRIP);
    for (int i = 0; i <= 6; i++) {
        // Seven vertex pairs sweep an arc of one radian at radius 150, from -0.5 at i = 0 through
        // 0 at i = 3 to 0.5 at i = 6, while s goes from 0 to 1.
        float a = -0.5f + i * (1.0f / 6.0f);
        glTexCoord2f(i / 6.0f, 0.0f);
        glVertex3f(150.0f * sinf(a), 40.0f, -150.0f * cosf(a));
        glTexCoord2f(i / 6.0f, 1.0f);
        glVertex3f(150.0f * sinf(a), -20.0f, -150.0f * cosf(a));
    }
    glEnd();
    glPopMatrix();
}

// --- a rectangle-texture sprite, blended and modulated, over a progress bar ---

GLuint gSprite, gLogo;

// Both images have alpha that varies from texel to texel, 10 to 241 in the sprite and 0 to 216 in
// the logo, so blending is tested over a whole range.
void SpriteSetup() {
    PlugInDefaults();
    Argb sprite(12, 6);   // not a power of two: the rectangle target
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 12; x++) sprite.Set(x, y, x * 21 + 10, 255, 200 - y * 30, x * 20);
    gSprite = Upload(GL_TEXTURE_RECTANGLE_EXT, sprite);
    Argb logo(4, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) logo.Set(x, y, (x + y) * 36, 40 + 50 * x, 255, 40 + 50 * y);
    gLogo = Upload(GL_TEXTURE_2D, logo);
}

void SpriteDraw() {
    glViewport(0, 0, kSceneWidth, kSceneHeight);
    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    Ortho2D();
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    // glColor3f sets alpha to 1, so the bar comes out solid although blending is on.
    glColor3f(0.8f, 0.0f, 0.0f);
    Quad2D(4, 44, 60, 54, 0, 0, 0, 0);
    glColor3f(1.0f, 1.0f, 1.0f);

    glEnable(GL_TEXTURE_RECTANGLE_EXT);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, gSprite);
    // The default texture environment multiplies colour and texel, alpha included: the sprite's
    // last column, 241, blends at about 181.
    glColor4f(1.0f, 1.0f, 1.0f, 0.75f);
    Quad2D(10, 8, 70, 50, 0, 0, 12, 6);   // texel coordinates
    glDisable(GL_TEXTURE_RECTANGLE_EXT);

    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, gLogo);
    // Halves the logo's red and leaves its other channels alone.
    glColor4f(0.5f, 1.0f, 1.0f, 1.0f);
    Quad2D(66, 20, 92, 60, 0, 0, 1, 1);
    glColor3f(1.0f, 1.0f, 1.0f);
}

// --- bitmap glyphs through display lists, as the plug-in's text ---

GLuint gFont, gFontTexture;

// 10 x 8, two bytes a row, packed with an alignment of 1.
const unsigned char kWide[16] = {0xff, 0xc0, 0x80, 0x40, 0xbf, 0x40, 0xa1, 0x40,
                                 0xa1, 0x40, 0xbf, 0x40, 0x80, 0x40, 0xff, 0xc0};
// 6 x 9 with a descender, one byte a row padded to 4 (the default alignment).
const unsigned char kTall[36] = {0x30, 0, 0, 0, 0x48, 0, 0, 0, 0x84, 0, 0, 0, 0x84, 0, 0, 0, 0xfc, 0, 0, 0,
                                 0x84, 0, 0, 0, 0x84, 0, 0, 0, 0x84, 0, 0, 0, 0x84, 0, 0, 0};
// Bitmap bits are read from the highest down, so 0x80 sets the single pixel and 0 sets none.
const unsigned char kDot[1] = {0x80};
const unsigned char kNoInk[1] = {0};

// Each glyph becomes a display list numbered gFont plus its character code, which lets DrawString
// pass the string's bytes straight to glCallLists. The bitmaps are unpacked while the lists are
// compiled, so the alignment matters here and not when text is drawn. The lists left undefined
// draw nothing and do not advance.
void TextSetup() {
    PlugInDefaults();
    gFont = glGenLists(256);
    glNewList(gFont + 'W', GL_COMPILE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);   // not compiled: in force for the glBitmap below
    glBitmap(10, 8, 0.0f, 0.0f, 11.0f, 0.0f, kWide);
    glEndList();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glNewList(gFont + 'T', GL_COMPILE);
    // The origin is two rows up the bitmap, so the lowest two rows fall below the baseline. Rows
    // are stored from the bottom up.
    glBitmap(6, 9, 0.0f, 2.0f, 7.0f, 0.0f, kTall);
    glEndList();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glNewList(gFont + '.', GL_COMPILE);
    // The origin of -1 shifts the dot one pixel to the right, and the advance is 3 across and 1
    // up. Text after a dot therefore sits one pixel higher.
    glBitmap(1, 1, -1.0f, 0.0f, 3.0f, 1.0f, kDot);
    glEndList();
    glNewList(gFont + ' ', GL_COMPILE);
    // No pixel is set, so a space only moves the raster position by 5.
    glBitmap(1, 1, 0.0f, 0.0f, 5.0f, 0.0f, kNoInk);
    glEndList();
    Argb tex(2, 2);
    tex.Set(0, 0, 255, 255, 0, 255), tex.Set(1, 0, 255, 0, 255, 0);
    tex.Set(0, 1, 255, 0, 0, 255), tex.Set(1, 1, 255, 255, 255, 0);
    gFontTexture = Upload(GL_TEXTURE_2D, tex);
}

// Draws s with its origin at (x, 400 - y) in a 640 by 480 space whose y points up. Only that start
// point is scaled to the viewport; the glyphs and their advances stay in window pixels. "WT. W"
// advances by 11 + 7 + 3 + 5 + 11 = 37 pixels. Both matrices and the enable flags come back as
// they were, but the current colour stays white and the list base stays at gFont.
void DrawString(const char* s, GLint x, GLint y) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 640.0, 0.0, 480.0, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glRasterPos2i(x, 400 - y);            // takes the caller's colour
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);    // so this one does not tint the glyphs
    // Bitmap fragments are textured like others, so both targets go off for the glyphs. The pop
    // turns back on whichever was enabled.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE_EXT);
    glListBase(gFont);
    glCallLists((GLsizei)strlen(s), GL_UNSIGNED_BYTE, s);
    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void TextDraw() {
    glViewport(0, 0, kSceneWidth, kSceneHeight);
    glClearColor(0.1f, 0.15f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    Ortho2D();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, gFontTexture);
    glEnable(GL_BLEND);
    glColor4f(1.0f, 0.5f, 0.0f, 0.5f);
    DrawString("WT. W", 103, 150);
    glColor4f(0.2f, 1.0f, 0.3f, 1.0f);
    DrawString("TWT..", 31, 310);
    // The text left texturing on and the colour white: this quad shows the texture itself.
    Quad2D(70, 4, 92, 26, 0, 0, 1, 1);
}

// --- a viewport off the framebuffer's corner, as a clipped pane has it ---

void ViewportSetup() { TextSetup(); }

// Uses the glyph lists of TextSetup under a shifted, smaller viewport. The glClear still covers
// the whole framebuffer, because the viewport does not limit it.
void ViewportDraw() {
    glViewport(0, 0, kSceneWidth, kSceneHeight);
    glClearColor(0.0f, 0.0f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The pane reaches below the framebuffer: everything moves with it, glyphs too.
    glViewport(10, -9, 80, 60);
    Ortho2D();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.9f, 0.9f, 0.2f);
    Quad2D(2, 2, 30, 12, 0, 0, 0, 0);
    glColor3f(1.0f, 0.3f, 0.3f);
    DrawString("W.T", 120, 200);
    // Glyphs under an ortho of the whole 640 x 480 text space, one drawn from a raster
    // position outside the view volume: that one is invalid and draws nothing.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 640.0, 0.0, 480.0, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(0.0f, 1.0f, 1.0f);
    // Lands at window x = 10 + 300 * 80 / 640 = 47.5 and y = -9 + 300 * 60 / 480 = 28.5; the
    // second W starts 11 pixels further right.
    glRasterPos2i(300, 300);
    glListBase(gFont);
    glCallLists(2, GL_UNSIGNED_BYTE, "WW");
    glRasterPos2i(-50, 100);
    glCallLists(1, GL_UNSIGNED_BYTE, "W");
    glColor3f(1.0f, 1.0f, 1.0f);
}

// --- both targets on (the rectangle wins), packed-pixel variants, a sub-image and clamping ---

GLuint gRectOverlay, gRev, gOpaque;

// Prepares one texture for each upload variant. The order matters in the middle: the sub-image
// goes into gRev because Upload has just left it bound.
void TargetsSetup() {
    PlugInDefaults();
    Argb rect(6, 10);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 6; x++) rect.Set(x, y, 255, 30 * x, 255 - 25 * y, 128);
    gRectOverlay = Upload(GL_TEXTURE_RECTANGLE_EXT, rect);
    // B,G,R,A bytes: what GL_UNSIGNED_INT_8_8_8_8_REV reads on a little-endian machine.
    Argb rev(4, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) rev.Set(x, y, 60 * x, 255 - 60 * y, 255, 255);   // bytes B,G,R,A
    gRev = Upload(GL_TEXTURE_2D, rev, GL_UNSIGNED_INT_8_8_8_8_REV);
    Argb patch(2, 2);
    for (int i = 0; i < 4; i++) patch.Set(i & 1, i >> 1, 255, 255, 255, 255);
    // Replaces the middle four texels, (1, 1) to (2, 2), with white. The patch uses the other
    // packed type than the image it goes into, so each upload must be decoded by its own type.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 2, 2, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, patch.bytes.data());
    // An opaque internal format ignores the alpha bytes.
    Argb opaque(2, 2);
    // All alphas are 0, so with blending on the quad would vanish if the GL kept them. GL_RGB8
    // makes alpha read as 1.
    for (int i = 0; i < 4; i++) opaque.Set(i & 1, i >> 1, 0, 255 * (i & 1), 80 * i, 200);
    gOpaque = Upload(GL_TEXTURE_2D, opaque, GL_UNSIGNED_INT_8_8_8_8, GL_RGB8);
}

void TargetsDraw() {
    glViewport(0, 0, kSceneWidth, kSceneHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    Ortho2D();
    glEnable(GL_BLEND);
    // The two targets have separate bindings, so both textures can be bound at once. The first
    // quad shows the rectangle texture, and disabling that target uncovers gRev without another
    // bind.
    glBindTexture(GL_TEXTURE_2D, gRev);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, gRectOverlay);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_RECTANGLE_EXT);
    Quad2D(2, 2, 30, 40, 0, 0, 6, 10);
    glDisable(GL_TEXTURE_RECTANGLE_EXT);
    Quad2D(34, 2, 62, 30, 0, 0, 1, 1);
    glBindTexture(GL_TEXTURE_2D, gOpaque);
    Quad2D(66, 2, 94, 30, 0, 0, 1, 1);
    glDisable(GL_TEXTURE_2D);
    // Clamping comes before interpolation: halfway to the blue vertices red is 0.5, where an
    // unclamped 1.5 would give 0.75.
    glColor3f(1.5f, -0.5f, 0.5f);   // clamped to 1, 0, 0.5
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(34, 60);
    glVertex2f(40, 36);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex2f(90, 62);
    glVertex2f(94, 34);
    glEnd();
    glColor3f(1.0f, 1.0f, 1.0f);
}

// --- a compressed texture, of colours the compression keeps exactly ---

GLuint gCompressed;

// Gives each 4 by 4 block, the unit DXT3 compresses, just two colours whose channels are 0 or 255,
// so its endpoints can hold them without loss.
void CompressedSetup() {
    PlugInDefaults();
    Argb img(8, 8);
    const int colours[4][2][3] = {{{255, 0, 0}, {0, 0, 255}},
                                  {{0, 255, 0}, {255, 255, 255}},
                                  {{0, 0, 0}, {255, 255, 0}},
                                  {{255, 0, 255}, {0, 255, 255}}};
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            // Numbers the blocks row by row. For x = 5, y = 2 that is block 1; x + y is odd, so
            // the texel is white, and its alpha is 17 * 9 = 153.
            int block = (y / 4) * 2 + x / 4;
            const int* c = colours[block][(x + y) & 1];
            // Alphas DXT3 keeps exactly, but for 8, which its four bits turn to 0: a plain
            // upload in its place would show.
            int alpha = 17 * ((x + 2 * y) % 16);
            img.Set(x, y, alpha == 0 ? 8 : alpha, c[0], c[1], c[2]);
        }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Nearest filtering keeps neighbouring texels from mixing, so the stored values themselves
    // reach the screen.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLfloat)GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLfloat)GL_CLAMP_TO_EDGE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLfloat)GL_CLAMP_TO_EDGE);
    // The plug-in's compressed path: bytes turned to R,G,B,A, the GL compresses.
    std::vector<unsigned char> rgba(img.bytes);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // Alpha has to be saved first, as the shift to the left overwrites its byte.
        unsigned char a = rgba[i];
        rgba[i] = rgba[i + 1], rgba[i + 1] = rgba[i + 2], rgba[i + 2] = rgba[i + 3], rgba[i + 3] = a;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gCompressed = name;
}

void CompressedDraw() {
    glViewport(0, 0, kSceneWidth, kSceneHeight);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    Ortho2D();
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, gCompressed);
    // Eight texels across 64 units make each texel an 8 by 8 square. Its alpha shows against the
    // grey clear colour.
    Quad2D(8, 0, 72, 64, 0, 0, 1, 1);
}

// Formats one result in hexadecimal. Text beyond 159 characters is cut off, not written past the
// buffer.
std::string Line(const char* what, long value) {
    char buffer[160];
    snprintf(buffer, sizeof buffer, "%s = 0x%lx", what, value);
    return buffer;
}

// --- the sphere as the plug-in tessellates it, most of it outside the view, and an overlay ---
// Many strips of one texture and matrix, of which most fall outside the view or straddle its
// edges; between two sections a blended quad (another matrix, a state change) and glyph-sized
// quads, so that what the layer keeps back and leaves out must still come out as Mesa draws it.

GLuint gSections[8];

// Every section gets its own red level, 20 to 230, and the checkerboard in blue shifts by one
// texel from one section to the next, so a wrong binding shows.
void SphereSetup() {
    PlugInDefaults();
    for (int i = 0; i < 8; i++) {
        Argb tex(8, 8);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) tex.Set(x, y, 255, 30 * i + 20, x * 30, ((x + y + i) & 1) ? 220 : 60);
        gSections[i] = Upload(GL_TEXTURE_2D, tex);
    }
}

// Draws a sphere of radius 500 from its centre, as eight sections of 20 strips with 41 vertex
// pairs each. The overlay falls between the third and fourth sections, so the state it changes
// must be put back before the loop goes on.
void SphereDraw() {
    Camera(60.0);
    glRotatef(20.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(-130.0f, 0.0f, 1.0f, 0.0f);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const double kPi = 3.14159265358979323846;
    for (int i = 0; i < 8; i++) {
        // Sections 0 to 3 cover the upper half and 4 to 7 the lower, a quarter turn each. Section
        // 5 starts at theta = 90 degrees and phi = -90 degrees.
        double theta0 = (i % 4) * kPi / 2.0, phi0 = i < 4 ? 0.0 : -kPi / 2.0;
        glBindTexture(GL_TEXTURE_2D, gSections[i]);
        for (int j = 1; j <= 20; j++) {
            // A strip spans 4.5 degrees of latitude, and t falls from 1 at the section's lower
            // edge to 0 at its upper one.
            double phiA = phi0 + (j - 1) * (kPi / 2.0) * 0.05, phiB = phi0 + j * (kPi / 2.0) * 0.05;
            glBegin(GL_TRIANGLE_STRIP);
            for (int k = 0; k <= 40; k++) {
                double theta = theta0 + k * (kPi / 2.0) * 0.025;
                glTexCoord2f((GLfloat)(k * 0.025), (GLfloat)(1.0 - 0.05 * (j - 1)));
                glVertex3f((GLfloat)(500 * cos(phiA) * cos(theta)), (GLfloat)(500 * sin(phiA)),
                           (GLfloat)(500 * cos(phiA) * sin(theta)));
                glTexCoord2f((GLfloat)(k * 0.025), (GLfloat)(1.0 - 0.05 * j));
                glVertex3f((GLfloat)(500 * cos(phiB) * cos(theta)), (GLfloat)(500 * sin(phiB)),
                           (GLfloat)(500 * cos(phiB) * sin(theta)));
            }
            glEnd();
        }
        if (i == 2) {
            // An overlay in the middle of the sphere's draws.
            glPushMatrix();
            // Ortho2D overwrites both matrices, so the projection is saved as well as the
            // modelview pushed above. Without the pops below, the remaining five sections would be
            // drawn with the flat projection.
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            Ortho2D();
            glDisable(GL_TEXTURE_2D);
            glEnable(GL_BLEND);
            glColor4f(0.2f, 0.9f, 0.3f, 0.5f);
            Quad2D(10, 10, 40, 30, 0, 0, 1, 1);
            // Six quads, 4 wide and 6 high, start every 6 units from x = 50; the last ends at 84.
            for (int q = 0; q < 6; q++) Quad2D(50 + 6 * q, 40, 54 + 6 * q, 46, 0, 0, 1, 1);
            glDisable(GL_BLEND);
            glEnable(GL_TEXTURE_2D);
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
        }
    }
    glDisable(GL_TEXTURE_2D);
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Each entry is a name, its setup and its draw.
const std::vector<Scene>& Scenes() {
    static const std::vector<Scene> scenes = {
        {"cube", CubeSetup, CubeDraw},
        {"sprite", SpriteSetup, SpriteDraw},
        {"text", TextSetup, TextDraw},
        {"targets", TargetsSetup, TargetsDraw},
        {"viewport", ViewportSetup, ViewportDraw},
        {"compressed", CompressedSetup, CompressedDraw},
        {"sphere", SphereSetup, SphereDraw},
    };
    return scenes;
}

// Expects a new context, as several results depend on initial state such as stacks of depth 1 and
// the rectangle target being off. The steps build on one another, so their order matters. Results
// are only recorded here, not judged.
std::vector<std::string> Probes() {
    std::vector<std::string> out;
    // glGetError also clears the error it returns, so each line reports what happened since the
    // previous check.
    auto err = [&](const char* what) { out.push_back(Line(what, (long)glGetError())); };
    err("fresh context");

    glMatrixMode(GL_PROJECTION);
    // The last matrix cannot be popped: this gives GL_STACK_UNDERFLOW, 0x504, and leaves the stack
    // as it was.
    glPopMatrix();
    err("pop of the projection stack's last matrix");
    glMatrixMode(GL_MODELVIEW);
    GLint max = 0;
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &max);
    // The stack starts at depth 1, so max - 1 pushes fill it. The next push must give
    // GL_STACK_OVERFLOW, 0x503, without changing the depth.
    for (GLint i = 1; i < max; i++) glPushMatrix();
    err("pushes up to the modelview depth");
    glPushMatrix();
    err("one push more");
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    out.push_back(Line("modelview depth at the limit equals the limit", depth == max));
    for (GLint i = 1; i < max; i++) glPopMatrix();
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    out.push_back(Line("modelview depth after the pops", depth));
    glMatrixMode(GL_TEXTURE + 0x1000);
    err("bad matrix mode");

    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, tex);
    err("first bind to the rectangle target");
    // A texture name belongs to the target it was first bound to, so this is GL_INVALID_OPERATION
    // and the rectangle binding stays for the calls below.
    glBindTexture(GL_TEXTURE_2D, tex);
    err("bind to the other target");
    const unsigned char pixel[4] = {255, 1, 2, 3};
    glTexImage2D(GL_TEXTURE_RECTANGLE_EXT, 0, GL_RGBA8, 1, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, pixel);
    err("image with a border");
    glTexImage2D(GL_TEXTURE_RECTANGLE_EXT, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, pixel);
    err("good image");
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_WRAP_S, GL_REPEAT);
    err("repeat on the rectangle target");
    // The texture is one texel wide, so offset 1 plus width 1 reaches past its edge.
    glTexSubImage2D(GL_TEXTURE_RECTANGLE_EXT, 0, 1, 0, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, pixel);
    err("sub-image outside the texture");
    glDeleteTextures(1, &tex);
    // Deleting a bound texture resets its binding to 0. Starting from -1 tells that answer from a
    // query that wrote nothing.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_EXT, &bound);
    out.push_back(Line("rectangle binding after the delete", bound));

    glEndList();
    err("end of a list never begun");
    glNewList(0, GL_COMPILE);
    err("list number 0");
    GLuint lists = glGenLists(3);
    out.push_back(Line("lists made", lists != 0));
    out.push_back(Line("each is a list", glIsList(lists) && glIsList(lists + 1) && glIsList(lists + 2)));
    glCallLists(1, GL_FLOAT + 0x100, &lists);
    err("list numbers of no known type");
    glNewList(lists, GL_COMPILE);
    // The refused call leaves the first list open, which is why a single glEndList follows.
    // glGetError runs at once even while a list is being compiled.
    glNewList(lists + 1, GL_COMPILE);
    err("a list begun inside another");
    glEndList();
    glDeleteLists(lists, 2);
    out.push_back(Line("deleted ones are gone, the third stays",
                       !glIsList(lists) && !glIsList(lists + 1) && glIsList(lists + 2)));
    glDeleteLists(lists + 2, 1);
    glGenLists(-1);
    err("negative range");

    glPopAttrib();
    err("pop of an empty attribute stack");
    // Sets known values, flips them after the push, and expects the pop to bring back 2D texturing
    // on, blending off and the rectangle target off.
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_RECTANGLE_EXT);
    glPopAttrib();
    out.push_back(Line("texture 2D after the pop", glIsEnabled(GL_TEXTURE_2D)));
    out.push_back(Line("blend after the pop", glIsEnabled(GL_BLEND)));
    out.push_back(Line("rectangle after the pop", glIsEnabled(GL_TEXTURE_RECTANGLE_EXT)));
    err("attribute round trip");

    glBegin(GL_QUADS);
    // The error is read only after glEnd, because glGetError itself is not allowed between glBegin
    // and glEnd.
    glEnable(GL_BLEND);
    glEnd();
    err("enable between begin and end");
    glEnd();
    err("end without begin");
    glBlendFunc(GL_SRC_ALPHA, GL_LINEAR);
    err("blend factor that is no factor");
    return out;
}

std::vector<std::string> CheckLimits() {
    std::vector<std::string> problems;
    const char* ext = (const char*)glGetString(GL_EXTENSIONS);
    // Spaces at both ends let the searches match whole names, including the first and last in the
    // list, and not part of a longer one. A null string becomes empty, so the extension counts as
    // absent.
    std::string e = ext ? std::string(" ") + ext + " " : "";
    if (e.find(" GL_EXT_texture_rectangle ") == std::string::npos) problems.push_back("no rectangle textures");
    // Zero is the fallback: a query that fails leaves it in place and the 1024 check reports it.
    GLint maxSize = 0, maxRect = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT, &maxRect);
    if (maxSize < 1024 || maxRect < 1024) problems.push_back("texture limits below 1024");
    // Called ahead of the error check below, so its own queries are covered by that check too.
    bool dxt3 = OffersDXT3();
    bool compression = e.find(" GL_ARB_texture_compression ") != std::string::npos;
    // The plug-in compresses only when both say so; a DXT3 in the list without the extension
    // (or the other way round) would be a lie in one of them.
    if (dxt3 && !compression) problems.push_back("DXT3 listed without GL_ARB_texture_compression");
    if (glGetError() != GL_NO_ERROR) problems.push_back("the queries raised an error");
    // The largest texture the limits promise can really be made.
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, name);
    glTexImage2D(GL_TEXTURE_RECTANGLE_EXT, 0, GL_RGBA8, maxRect, 4, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, nullptr);
    if (glGetError() != GL_NO_ERROR) problems.push_back("a rectangle texture as wide as the limit fails");
    // One texel beyond the limit must be refused with exactly GL_INVALID_VALUE; success or another
    // error counts as a problem.
    glTexImage2D(GL_TEXTURE_RECTANGLE_EXT, 0, GL_RGBA8, maxRect + 1, 4, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, nullptr);
    if (glGetError() != GL_INVALID_VALUE) problems.push_back("a texture wider than the limit is not refused");
    glDeleteTextures(1, &name);
    return problems;
}

// Looks for DXT3 in the GL's own list of compressed formats, so a context must be current.
bool OffersDXT3() {
    GLint n = 0;
    glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &n);
    // The GL writes n values into the buffer, so it needs that many entries. With n at 0 the list
    // is not fetched, the loop does not run and the answer is false.
    std::vector<GLint> f((size_t)(n > 0 ? n : 1));
    if (n > 0) glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, f.data());
    for (GLint i = 0; i < n; i++)
        if (f[(size_t)i] == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT) return true;
    return false;
}
