// Overlay primitives: number strings, sprites in the pane's pixel space, strings in the text
// space, and the matrix save and restore.
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <string>
#include "render_fixture.h"

using namespace orvalund_test;

namespace {

// Byte 0 of a Pascal string is its length and the text starts at byte 1, so no closing zero is
// needed.
std::string P2C(const Str255 s) { return std::string((const char*)s + 1, s[0]); }

// text may have at most 255 characters: the length byte can hold no more, and the copy fills
// exactly the room that Str255 has left.
Str255* PStr(const std::string& text, Str255* buf) {
    (*buf)[0] = (unsigned char)text.size();
    memcpy(*buf + 1, text.data(), text.size());
    return buf;
}

}  // namespace

TEST(NumberStrings, FloatsShowFourTruncatedFractionDigits) {
    // Digits after the fourth are cut and not rounded, so 12.999999 stays 12.9999. If all four are
    // zero a single one is shown, as in 10.00004 to "10.0". The sign survives even when no digit
    // does: -0.00001 gives "-0.0".
    struct Case {
        float f;
        const char* text;
    } cases[] = {
        {3.14159f, "3.1415"},   {2.5f, "2.5000"},    {7.0f, "7.0"},       {-0.25f, "-0.2500"},
        {-2.5f, "-2.5000"},     {0.05f, "0.0500"},   {0.0f, "0.0"},       {10.00004f, "10.0"},
        {-1.5f, "-1.5000"},     {0.0005f, "0.0005"}, {0.0123f, "0.0122"} /* stored just below */, {12.999999f, "12.9999"},
        {-0.00001f, "-0.0"},    {123456.0f, "123456.0"},
    };
    for (const Case& c : cases) {
        Str255 s;
        FloatToDrawString(c.f, s);
        EXPECT_EQ(P2C(s), c.text) << "for " << c.f;
    }
}

TEST(NumberStrings, FloatsOutsideTheIntegerRangeAreHeldAtItsEnds) {
    Str255 s;
    FloatToDrawString(1e20f, s);
    EXPECT_EQ(P2C(s), "2147483647.0");
    FloatToDrawString(-1e20f, s);
    EXPECT_EQ(P2C(s), "-2147483648.0");
    // NaN is neither above nor below the integer range, so holding values at the two ends does not
    // catch it; it has to come out as zero.
    FloatToDrawString(__builtin_nanf(""), s);
    EXPECT_EQ(P2C(s), "0.0");
}

TEST(NumberStrings, IntegersInDecimalWithoutGrouping) {
    // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int
    // before the minus is applied.
    struct Case {
        SInt32 n;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {-42, "-42"}, {1234567, "1234567"},
                 {2147483647, "2147483647"}, {(SInt32)(-2147483647 - 1), "-2147483648"}};
    for (const Case& c : cases) {
        Str255 s;
        NumToString(c.n, s);
        EXPECT_EQ(P2C(s), c.text);
    }
}

class OverlayTest : public RenderTest {
protected:
    // Clears the frame, runs fn in the pane's 2D space with texturing on, and shows the result.
    template <typename Fn>
    void DrawIn2D(NPP npp, Fn fn) {
        int slot = browser.Slot(npp);
        // OpenGL calls act on the current context, so the pane's own must be selected before the
        // clear.
        MakeCurrent(npp);
        glClear(GL_COLOR_BUFFER_BIT);
        // Saved before Set2DSpriteState replaces the matrices, and restored after fn, so one
        // drawing does not affect the next.
        OGL_PushState();
        Set2DSpriteState(slot);
        glEnable(GL_TEXTURE_2D);
        // White leaves texture colours as they are. fn may set another colour, which then applies
        // to its text.
        glColor4f(1, 1, 1, 1);
        fn();
        OGL_PopState();
        glDisable(GL_TEXTURE_2D);
        // The swap brings the frame into the pane, where Find reads it; before this the pane still
        // shows the previous one.
        aglSwapBuffers(browser.Record(npp).aglContext);
    }

    // The rows and columns a colour covers in the pane.
    struct Box {
        // The edges start at opposite extremes, so the first hit sets all four. Without a hit they
        // stay there, which is why tests look at count before using them.
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        int count = 0;
    };
    // Searches the w x h area from x0, y0 with a tolerance of 2. The edges found are inclusive, so
    // a width is right - left + 1.
    Box Find(const TestPane& pane, int x0, int y0, int w, int h, Rgb c) {
        Box b;
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) {
                unsigned char px[4];
                pane.Pixel(x, y, px);
                if (!Near(px, c, 2)) continue;
                b.count++;
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
        return b;
    }
};

TEST_F(OverlayTest, SpritesArePlacedByTopOrBottomEdgeAndKeepTheirProportions) {
    TestPane& pane = NewPane(400, 300, 0, 0, 400, 300);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    MakeCurrent(npp);
    // A 200 x 50 image, left half red and right half blue, to see it is not mirrored.
    MySpriteType sprite{};
    sprite.width = 200;
    sprite.height = 50;
    // Height over width, 50 / 200. Drawn 100 wide, the sprite is therefore 25 high.
    sprite.aspectRatio = 0.25f;
    sprite.textureName = MakeTexture(200, 50, [](int x, int) { return x < 100 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; });

    // With yIsBottom the top row is y less the height: 140 - 25 = 115 and 300 - 25 = 275.
    // Otherwise it is y itself.
    struct Case {
        float x, y;
        bool yIsBottom;
        int top;   // expected first covered row
    } cases[] = {
        {20, 40, false, 40},
        {20, 140, true, 115},
        {150, 300, true, 275},   // bottom edge on the pane's bottom edge
    };
    for (const Case& c : cases) {
        DrawIn2D(npp, [&] { DrawASprite(&sprite, c.x, c.y, 100.0f, c.yIsBottom); });
        Box red = Find(pane, 0, 0, 400, 300, Rgb{255, 0, 0});
        Box blue = Find(pane, 0, 0, 400, 300, Rgb{0, 0, 255});
        SCOPED_TRACE(testing::Message() << "sprite at " << c.x << "," << c.y << " yIsBottom " << c.yIsBottom);
        // 100 x 25 pixels: 50 x 25 of each half.
        EXPECT_EQ(red.count, 50 * 25);
        EXPECT_EQ(blue.count, 50 * 25);
        // Edges are inclusive: for x = 20 red covers columns 20 to 69 and blue 70 to 119. A
        // mirrored image would swap the two.
        EXPECT_EQ(red.left, (int)c.x);
        EXPECT_EQ(red.right, (int)c.x + 49);
        EXPECT_EQ(blue.left, (int)c.x + 50);
        EXPECT_EQ(blue.right, (int)c.x + 99);
        EXPECT_EQ(red.top, c.top);
        EXPECT_EQ(red.bottom, c.top + 24);
    }
    // The sprite is a local of the test and in no instance record, so its texture is deleted here.
    glDeleteTextures(1, &sprite.textureName);
}

TEST_F(OverlayTest, PopStateRestoresBothMatricesAndLeavesModelViewSelected) {
    TestPane& pane = NewPane(200, 100, 0, 0, 200, 100);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    MakeCurrent(npp);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Neither matrix is left as the identity, so a pop that just resets them does not pass for a
    // restore.
    glOrtho(0, 10, 0, 10, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(3, 4, 5);
    GLfloat projBefore[16], mvBefore[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projBefore);
    glGetFloatv(GL_MODELVIEW_MATRIX, mvBefore);

    OGL_PushState();
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    Set2DSpriteState(browser.Slot(npp));
    // Changes the model-view matrix beyond what the 2D setup does, so the pop has more than that
    // setup to undo.
    glRotatef(30, 0, 0, 1);
    OGL_PopState();

    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    GLfloat projAfter[16], mvAfter[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projAfter);
    glGetFloatv(GL_MODELVIEW_MATRIX, mvAfter);
    for (int i = 0; i < 16; i++) {
        // The comparison is exact because a saved matrix comes back bit for bit; values worked out
        // backwards could differ in the last digit.
        EXPECT_EQ(projAfter[i], projBefore[i]);
        EXPECT_EQ(mvAfter[i], mvBefore[i]);
    }
    // A push without its pop, or a pop too many, can leave the matrices right and still raise a
    // stack error.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(OverlayTest, StringsLandAtTheirTextSpacePositionInTheCallersColour) {
    // On a 640 x 480 pane one text unit is one pixel: y counts down from the line at 400.
    TestPane& pane = NewPane(640, 480, 0, 0, 640, 480);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    ASSERT_TRUE(browser.Record(npp).fontLoaded);
    int slot = browser.Slot(npp);
    Str255 text;
    PStr("HI", &text);

    struct Case {
        int x, y;
        int bottomRow;   // -1: nothing drawn
    } cases[] = {{100, 396, 475}, {100, 397, 476}, {300, 200, 279}, {100, 401, -1}};
    for (const Case& c : cases) {
        DrawIn2D(npp, [&] {
            glColor4f(0, 1, 0, 1);
            OGL_DrawString(slot, text, c.x, c.y);
        });
        SCOPED_TRACE(testing::Message() << "text at " << c.x << "," << c.y);
        Box green = Find(pane, 0, 0, 640, 480, Rgb{0, 255, 0});
        if (c.bottomRow < 0) {
            EXPECT_EQ(green.count, 0);   // the raster position left the text space
            continue;
        }
        ASSERT_GT(green.count, 50);
        EXPECT_EQ(green.bottom, c.bottomRow);
        EXPECT_GE(green.left, c.x);
        // Allows a few columns for the empty space on the left of the first glyph.
        EXPECT_LE(green.left, c.x + 4);
        // Glyphs keep their pixel size: "HI" at 32 points is roughly 20 to 40 rows high.
        EXPECT_GE(green.bottom - green.top + 1, 18);
        EXPECT_LE(green.bottom - green.top + 1, 40);
    }
}

TEST_F(OverlayTest, TextPositionsScaleWithThePaneButGlyphsDoNot) {
    // Twice the 640 units of the text space, so x 320 lands at pixel 640. Scaled glyphs would be
    // twice as wide and break the limit of 60 below.
    TestPane& pane = NewPane(1280, 480, 0, 0, 1280, 480);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    Str255 text;
    PStr("HI", &text);
    DrawIn2D(npp, [&] {
        glColor4f(0, 1, 0, 1);
        OGL_DrawString(browser.Slot(npp), text, 320, 200);
    });
    Box green = Find(pane, 0, 0, 1280, 480, Rgb{0, 255, 0});
    ASSERT_GT(green.count, 50);
    EXPECT_GE(green.left, 640);   // x 320 of 640 is half way across
    EXPECT_LE(green.left, 644);
    EXPECT_LE(green.right - green.left, 60);
}

TEST_F(OverlayTest, EmptyStringDrawsNothingAndLeavesOpaqueWhite) {
    TestPane& pane = NewPane(320, 240, 0, 0, 320, 240);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    Str255 empty;
    empty[0] = 0;
    GLfloat colour[4] = {0, 0, 0, 0};
    DrawIn2D(npp, [&] {
        // Half-transparent green differs from white in red, blue and alpha, so the white read back
        // must have been set by the draw call, even though it had no characters to draw.
        glColor4f(0, 1, 0, 0.5f);
        OGL_DrawString_Mac(browser.Slot(npp), empty, 10, 100);
        glGetFloatv(GL_CURRENT_COLOR, colour);
    });
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[1], 1.0f);
    EXPECT_EQ(colour[2], 1.0f);
    EXPECT_EQ(colour[3], 1.0f);
    EXPECT_EQ(Find(pane, 0, 0, 320, 240, Rgb{0, 255, 0}).count, 0);
    EXPECT_EQ(Find(pane, 0, 0, 320, 240, Rgb{0, 0, 0}).count, 320 * 240);
}

TEST_F(OverlayTest, NumbersDrawAsTheirStrings) {
    TestPane& pane = NewPane(640, 480, 0, 0, 640, 480);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    int slot = browser.Slot(npp);
    // Returns a copy of the pane at four bytes per pixel. The copy is needed because the next
    // DrawIn2D draws over the same pixels.
    auto frame = [&] {
        int w = 0, h = 0;
        const unsigned char* p = PlatformPortPixels(pane.port, &w, &h);
        return std::string((const char*)p, (size_t)w * (size_t)h * 4);
    };
    struct Case {
        bool isFloat;
        float f;
        int n;
        const char* text;
    } cases[] = {{true, -2.5f, 0, "-2.5000"}, {true, 0.05f, 0, "0.0500"}, {false, 0, -1234, "-1234"}};
    for (const Case& c : cases) {
        Str255 expected;
        PStr(c.text, &expected);
        // The string drawn directly is the reference. The number is then drawn at the same place,
        // and the two whole frames must match, position and colour included.
        DrawIn2D(npp, [&] { OGL_DrawString(slot, expected, 50, 200); });
        std::string want = frame();
        DrawIn2D(npp, [&] {
            if (c.isFloat)
                OGL_DrawFloat(slot, c.f, 50, 200);
            else
                OGL_DrawInt(slot, c.n, 50, 200);
        });
        EXPECT_EQ(frame(), want) << c.text;
        // Two blank frames would match as well, so this makes sure that something was drawn.
        EXPECT_GT(Find(pane, 0, 0, 640, 480, Rgb{255, 255, 255}).count, 50);
    }
}

TEST_F(OverlayTest, WithoutTheFontTextDrawsNothing) {
    TestPane& pane = NewPane(320, 240, 0, 0, 320, 240);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    int slot = browser.Slot(npp);
    // Only the flag is cleared, so the flag alone must be enough to stop the drawing.
    browser.Record(npp).fontLoaded = 0;
    Str255 text;
    PStr("HELLO", &text);
    std::string out = CaptureStdout([&] {
        DrawIn2D(npp, [&] {
            OGL_DrawString(slot, text, 10, 200);
            OGL_DrawInt(slot, 42, 10, 150);
            OGL_DrawFloat(slot, 1.5f, 10, 100);
        });
    });
    // Put back once the frame is drawn, before the fixture takes the instance down.
    browser.Record(npp).fontLoaded = 1;
    EXPECT_EQ(out, "");
    EXPECT_EQ(Find(pane, 0, 0, 320, 240, Rgb{0, 0, 0}).count, 320 * 240);
}
