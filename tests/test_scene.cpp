// One frame: the cleared background, the text line and its fade, the logo, the progress bars,
// the thumbnail and the error check.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "render_fixture.h"

using namespace orvalund_test;

namespace {

const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255}, kGrey{128, 128, 128};
const Rgb kMagenta{255, 0, 255}, kCyan{0, 255, 255};
const Rgb kDownloadRed{204, 0, 0}, kMakingGreen{0, 153, 0};

class SceneTest : public RenderTest {
protected:
    // Makes the next frame's step exactly 'seconds' (each swap already moves the clock one
    // display frame).
    void NextFrameAfter(double seconds) {
        // The frame time already added by the swap is taken off, so 0.1 gives a step of exactly
        // 100,000,000 ns. Adding 0.5 rounds to the nearest nanosecond. The step must not be
        // shorter than one display frame, since the unsigned subtraction would wrap to a huge
        // value.
        PlatformAdvanceClock((UInt64)(seconds * 1e9 + 0.5) - PLATFORM_FRAME_NS);
    }

    void SetText(NPP npp, const char* text) {
        MyInstanceType& r = browser.Record(npp);
        // The text is stored with its length in the first byte and no terminator, so it can have
        // at most 255 characters. An empty string gives length 0, which counts as no text.
        r.overlayText[0] = (unsigned char)strlen(text);
        memcpy(r.overlayText + 1, text, strlen(text));
    }

    // Every face grey: a plain backdrop that is neither black nor white.
    void GreyPanorama(NPP npp) {
        // Textures belong to the current context, so the instance's own must be current before the
        // six faces are made.
        MakeCurrent(npp);
        std::vector<GLuint> faces;
        for (int f = 0; f < 6; f++) faces.push_back(SolidTexture(kGrey));
        GiveTextures(npp, faces, 4, 4);
        browser.Record(npp).fadeLevel = 1.0f;
    }

    // Draws "TEXT" at textAlpha over the grey panorama in a quiet instance on pane.
    void DrawTextOverGrey(TestPane& pane, float textAlpha, std::string* out) {
        NPP npp = NewQuietInstance(pane);
        // ASSERT can be used only in functions that return void, hence the result through a
        // pointer. Callers wrap the call so that a failure here ends their test too.
        ASSERT_NE(npp, nullptr);
        GreyPanorama(npp);
        SetText(npp, "TEXT");
        browser.Record(npp).textAlpha = textAlpha;
        *out = Draw(npp);
    }

    // Counts the pixels near c in the rectangle; x1 and y1 are excluded, so neighbouring areas can
    // be added without counting a pixel twice.
    int CountColour(const TestPane& pane, int x0, int y0, int x1, int y1, Rgb c, int tol = 2) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                unsigned char px[4];
                pane.Pixel(x, y, px);
                if (Near(px, c, tol)) n++;
            }
        return n;
    }
};

TEST_F(SceneTest, AFrameBeforeTheTexturesIsBlack) {
    TestPane& pane = NewPane(320, 240, 0, 0, 320, 240);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    MyInstanceType& r = browser.Record(npp);
    r.fadeLevel = 0;
    r.splashAlpha = 0;
    std::string out = Draw(npp);
    EXPECT_EQ(out, "");
    // All 76,800 pixels are checked, so not even a single dot of text, logo or bar may show.
    EXPECT_EQ(CountColour(pane, 0, 0, 320, 240, kBlack), 320 * 240);
    // Nothing moves while the panorama is missing.
    EXPECT_EQ(r.fadeLevel, 0.0f);
    EXPECT_EQ(r.splashAlpha, 0.0f);
}

TEST_F(SceneTest, TheTextLineIsWhiteOverABlackShadowAtItsPlace) {
    // 640 x 480: one text unit per pixel. Text at (223, 396): its baseline is row 475; the shadow
    // lies one pixel right and one pixel down.
    TestPane& pane = NewPane(640, 480, 0, 0, 640, 480);
    std::string out;
    ASSERT_NO_FATAL_FAILURE(DrawTextOverGrey(pane, 1.0f, &out));
    EXPECT_EQ(out, "");

    // The limits start inside out, so the first white pixel sets all four; if none is found, right
    // stays at -1.
    int whiteCount = 0, left = 640, right = -1, top = 480, bottom = -1;
    for (int y = 380; y < 480; y++)
        for (int x = 200; x < 400; x++) {
            unsigned char px[4];
            pane.Pixel(x, y, px);
            if (!Near(px, kWhite, 2)) continue;
            whiteCount++;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            // Where the text does not cover its own shadow, the shadow shows black.
            unsigned char shadow[4];
            pane.Pixel(x + 1, y + 1, shadow);
            EXPECT_TRUE(Near(shadow, kWhite, 2) || Near(shadow, kBlack, 2)) << x + 1 << "," << y + 1;
        }
    ASSERT_GT(whiteCount, 100);
    EXPECT_EQ(bottom, 475);
    // A letter may begin a few pixels right of its starting point, so up to four columns of side
    // space are accepted.
    EXPECT_GE(left, 223);
    EXPECT_LE(left, 227);
    EXPECT_GT(right - left, 60);   // four capitals at 32 points
    EXPECT_GT(CountColour(pane, 200, 380, 400, 480, kBlack), 50);
    // White, black and grey together fill the area, so at full opacity there are no blended edge
    // pixels. The three colours are further apart than the tolerance, so no pixel is counted
    // twice.
    EXPECT_EQ(CountColour(pane, 200, 380, 400, 480, kBlack) + whiteCount +
                  CountColour(pane, 200, 380, 400, 480, kGrey),
              200 * 100);
    // Nowhere else is anything but the panorama.
    EXPECT_EQ(CountColour(pane, 0, 0, 640, 380, kGrey), 640 * 380);
    if (HasFailure()) pane.WritePNG("/tmp/orvalund-text-line-failure.png");
}

TEST_F(SceneTest, TheTextFadesInAndOutAtThreePerSecond) {
    TestPane& pane = NewPane(320, 240, 0, 0, 320, 240);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    MyInstanceType& r = browser.Record(npp);
    struct Case {
        const char* what;
        const char* text;
        float fadeLevel;
        UInt8 minimized;
        float start;
        // At three per second a frame of 0.1 s moves the alpha by 0.3. The ends are clamped: 0.9
        // goes to 1.0 and not 1.2, and 0.1 goes to 0.0 and not below.
        std::vector<float> alphas;   // after each frame of 0.1 s
    } cases[] = {
        {"fading in", "Hello", 0.5f, 0, 0.0f, {0.3f, 0.6f, 0.9f, 1.0f, 1.0f}},
        {"fading out while minimized", "Hello", 0.5f, 1, 1.0f, {0.7f, 0.4f, 0.1f, 0.0f, 0.0f}},
        {"no text: no fade", "", 0.5f, 0, 0.25f, {0.25f, 0.25f}},
        {"panorama not shown yet: no fade", "Hello", 0.0f, 0, 0.25f, {0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One instance serves all the cases, so each one sets every field that decides the fade,
        // and nothing carries over from the case before.
        SetText(npp, c.text);
        r.fadeLevel = c.fadeLevel;
        r.controllerMinimized = c.minimized;
        r.textAlpha = c.start;
        for (float want : c.alphas) {
            NextFrameAfter(0.1);
            Draw(npp);
            // The expected values hold only for this step, so a wrong clock ends the test here
            // instead of looking like a wrong fade.
            ASSERT_FLOAT_EQ(r.frameTime, 0.1f);
            EXPECT_NEAR(r.textAlpha, want, 1e-6f);
        }
    }
}

TEST_F(SceneTest, HalfFadedTextIsBlendedOverThePanorama) {
    TestPane& pane = NewPane(640, 480, 0, 0, 640, 480);
    std::string out;
    ASSERT_NO_FATAL_FAILURE(DrawTextOverGrey(pane, 0.5f, &out));
    // White at half over grey, and nothing fully white.
    EXPECT_EQ(CountColour(pane, 200, 380, 400, 480, kWhite), 0);
    // Half of 255 plus half of 128 is 191.5, and the tolerance of 3 accepts it rounded either way.
    EXPECT_GT(CountColour(pane, 200, 380, 400, 480, Rgb{191, 191, 191}, 3), 100);
}

TEST_F(SceneTest, TheLogoCoversTwoAndAHalfUnitsAtItsOpacity) {
    TestPane& pane = NewPane(640, 480, 0, 0, 640, 480);   // controller unit 140, S = 182
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    MyInstanceType& r = browser.Record(npp);
    // The widths in the table follow from this unit: S is 1.3 x 140 = 182, so 2.5 S is 455 pixels,
    // and with a thumbnail 1.5 S is 273.
    ASSERT_FLOAT_EQ(r.controllerScale, 140.0f);
    MakeCurrent(npp);
    // The real logo is kept and put back at the end, so that the instance is later taken down with
    // its own texture and not the test's.
    MySpriteType saved = r.sprites[kSpriteLogo];
    r.sprites[kSpriteLogo].aspectRatio = 0.25f;
    r.sprites[kSpriteLogo].textureName = SolidTexture(kMagenta);

    struct Case {
        const char* what;
        const char* thumbnailURL;
        float splashAlpha;
        int width;   // 2.5 S, and a quarter of that high
        Rgb colour;
    } cases[] = {
        {"full", "", 1.0f, 455, kMagenta},
        {"half faded", "", 0.5f, 455, Rgb{128, 0, 128}},
        {"room for a thumbnail", "http://example.invalid/t.jpg", 1.0f, 273, kMagenta},
        {"gone", "", 0.0f, 0, kMagenta},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        strcpy(r.thumbnailURL, c.thumbnailURL);
        r.splashAlpha = c.splashAlpha;
        Draw(npp);
        // A width of 455 gives a height of 113.75 and 114 rows, since the centre of the last one,
        // 113.5, is inside. A width of 273 gives 68.25 and 68 rows, since 68.5 is outside.
        int height = (int)(c.width * 0.25f + 0.5f);   // rows whose centres lie inside
        // The count is exact over the whole pane, so it also catches logo pixels at a wrong place,
        // and with width 0 it demands none at all.
        EXPECT_EQ(CountColour(pane, 0, 0, 640, 480, c.colour, 3), c.width * height);
        if (c.width > 0) {
            EXPECT_PIXEL(pane, 0, 0, c.colour);
            EXPECT_PIXEL(pane, c.width - 1, height - 1, c.colour);
            EXPECT_PIXEL(pane, c.width, 0, kBlack);
            EXPECT_PIXEL(pane, 0, height + 1, kBlack);
        }
    }
    r.thumbnailURL[0] = 0;
    glDeleteTextures(1, &r.sprites[kSpriteLogo].textureName);
    r.sprites[kSpriteLogo] = saved;
}

TEST_F(SceneTest, ProgressBarsShowDownloadAndTextureMaking) {
    // Controller unit 200 (a 1024 x 768 pane): S = 260, bars from x 59.8, rows 234 to 257.4,
    // full length 240.5.
    TestPane& pane = NewPane(1024, 768, 0, 0, 1024, 768);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    MyInstanceType& r = browser.Record(npp);
    ASSERT_FLOAT_EQ(r.controllerScale, 200.0f);
    struct Case {
        const char* what;
        // The red bar is 240.5 x received / announced: 500 of 1000 gives 120.25. It is not capped,
        // so 150 of 100 gives 360.75, and an announced length of 0 gives no bar.
        UInt32 streamLength, bytesReceived;
        // Index of the last finished part, -1 for none. The green bar is 240.5 x (index + 1) /
        // parts, with 6 cube faces or 8 sphere sections: index 2 of a cube gives 120.25, index 1
        // of a sphere gives 60.125.
        SInt32 loadingIndex;
        UInt8 sphere;
        float redEnd, greenEnd;   // x where each bar ends (the green one is drawn over the red)
    } cases[] = {
        {"half downloaded, nothing made", 1000, 500, -1, 0, 59.8f + 120.25f, 59.8f},
        {"first face made", 1000, 1000, 0, 0, 59.8f + 240.5f, 59.8f + 240.5f / 6.0f},
        {"no length known", 0, 5000, 2, 0, 59.8f, 59.8f + 120.25f},
        {"more than announced", 100, 150, -1, 0, 59.8f + 360.75f, 59.8f},
        {"last face", 1000, 1000, 5, 0, 300.3f, 300.3f},
        {"second sphere section", 1000, 800, 1, 1, 59.8f + 192.4f, 59.8f + 60.125f},
        {"last sphere section", 1000, 1000, 7, 1, 300.3f, 300.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.isDownloading = 1;
        r.streamLength = c.streamLength;
        r.bytesReceived = c.bytesReceived;
        r.loadingIndex = c.loadingIndex;
        r.isEquirectangular = c.sphere;
        Draw(npp);
        // A row near the middle of the bars, well away from their upper and lower edges.
        const int row = 245;
        // The range starts left of the bars and ends beyond the longest one, which reaches x =
        // 420.55.
        for (int x = 40; x < 440; x++) {
            float centre = x + 0.5f;
            Rgb want = kBlack;
            // Green is tested first because it covers the red wherever the two overlap.
            if (centre > 59.8f && centre < c.greenEnd)
                want = kMakingGreen;
            else if (centre > 59.8f && centre < c.redEnd)
                want = kDownloadRed;
            // A pixel within one unit of an end may fall on either side, depending on how the
            // renderer rounds, so it is not judged.
            if (std::abs(centre - c.redEnd) < 1 || std::abs(centre - c.greenEnd) < 1 ||
                std::abs(centre - 59.8f) < 1)
                continue;   // edge pixels
            EXPECT_PIXEL(pane, x, row, want);
            if (HasFailure()) break;
        }
        EXPECT_PIXEL(pane, 100, 233, kBlack);
        EXPECT_PIXEL(pane, 100, 258, kBlack);
    }
    // The counters still describe a full download, so the black area below shows that this flag
    // alone hides both bars.
    r.isDownloading = 0;
    Draw(npp);
    EXPECT_EQ(CountColour(pane, 0, 200, 1024, 300, kBlack), 1024 * 100);
}

TEST_F(SceneTest, TheThumbnailSwingsAwayAsTheLogoFades) {
    TestPane& pane = NewPane(640, 480, 0, 0, 640, 480);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    MyInstanceType& r = browser.Record(npp);
    MakeCurrent(npp);
    GLuint thumb = SolidTexture(kCyan);
    MySpriteType savedLogo = r.sprites[kSpriteLogo];
    // A height of zero is used because splashAlpha, which would also hide the logo, is what drives
    // the thumbnail in this test.
    r.sprites[kSpriteLogo].aspectRatio = 0.0f;   // keep the logo out of the counts
    // The instance's own texture name is kept and restored, so that the one made here is deleted
    // by this test and by nobody else.
    GLuint savedTexture = r.thumbnailTexture;
    UInt8 savedLoaded = r.thumbnailLoaded;
    r.thumbnailTexture = thumb;
    r.thumbnailLoaded = 1;
    r.thumbnailScale = 1.0f;

    // At distance 400 with an 80 degree view, 140 units are 240 x 0.35 / tan 40 = 100.1 pixels.
    struct Case {
        const char* what;
        // The shape is width over height: with 2 the half width stays at 100 and the half height
        // drops to 50. The scale then acts on both, so 0.5 turns 100 by 100 into 50 by 50.
        SInt32 shape;
        float scale, splashAlpha;
        int halfW, halfH;   // < 0: not centred
        bool centre;
        bool any;
    } cases[] = {
        {"square", 1, 1.0f, 1.0f, 100, 100, true, true},
        {"two to one", 2, 1.0f, 1.0f, 100, 50, true, true},
        {"half size", 1, 0.5f, 1.0f, 50, 50, true, true},
        {"half turned away", 1, 1.0f, 0.5f, -1, -1, false, true},
        {"gone at 0.01", 1, 1.0f, 0.01f, -1, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.thumbnailShape = c.shape;
        r.thumbnailScale = c.scale;
        r.splashAlpha = c.splashAlpha;
        Draw(npp);
        int cyan = CountColour(pane, 0, 0, 640, 480, kCyan, 3);
        EXPECT_EQ(cyan > 0, c.any);
        unsigned char px[4];
        pane.Pixel(320, 240, px);
        EXPECT_EQ(Near(px, kCyan, 3), c.centre);
        if (c.halfW > 0) {
            // The probes lie two pixels inside the corners and three outside the sides, which
            // leaves room for the 100.1 of the exact projection and for rounding.
            EXPECT_PIXEL(pane, 320 - c.halfW + 2, 240 - c.halfH + 2, kCyan);
            EXPECT_PIXEL(pane, 320 + c.halfW - 2, 240 + c.halfH - 2, kCyan);
            EXPECT_PIXEL(pane, 320 - c.halfW - 3, 240, kBlack);
            EXPECT_PIXEL(pane, 320, 240 + c.halfH + 3, kBlack);
            // The area may be off by about one pixel along the outline: for the full square that
            // is 40,000 with a tolerance of 808.
            EXPECT_NEAR(cyan, 4 * c.halfW * c.halfH, 4 * (c.halfW + c.halfH) + 8);
        }
        if (c.splashAlpha == 0.5f) {
            // Turned 50 degrees about the vertical axis: towards the left edge.
            EXPECT_GT(CountColour(pane, 0, 0, 160, 480, kCyan, 3), 0);
            // With nothing in the right half, the whole picture has moved left and has not merely
            // become narrower about the centre.
            EXPECT_EQ(CountColour(pane, 320, 0, 640, 480, kCyan, 3), 0);
        }
    }
    r.thumbnailTexture = savedTexture;
    r.thumbnailLoaded = savedLoaded;
    r.sprites[kSpriteLogo] = savedLogo;
    glDeleteTextures(1, &thumb);
}

TEST_F(SceneTest, TheControllerBarAppearsOnlyOnceThePanoramaShows) {
    TestPane& pane = NewPane(640, 480, 0, 0, 640, 480);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    MyInstanceType& r = browser.Record(npp);
    struct Case {
        float fadeLevel;
        UInt8 showController;
        bool drawn;
    } cases[] = {{0.0f, 1, false}, {0.5f, 0, false}, {0.5f, 1, true}};
    r.controllerMinimized = 0;
    for (const Case& c : cases) {
        // The bar's position and speed are reset for each case, so a movement in one frame cannot
        // push it out of view in the next.
        r.controllerX = 0;   // at rest in its place
        r.controllerVelocity = 0;
        r.fadeLevel = c.fadeLevel;
        r.showController = c.showController;
        Draw(npp);
        // This instance has been given no panorama textures, so the pane stays black except for
        // what the bar draws.
        int black = CountColour(pane, 0, 0, 640, 480, kBlack);
        if (c.drawn)
            EXPECT_LT(black, 640 * 480) << "fade " << c.fadeLevel;
        else
            EXPECT_EQ(black, 640 * 480) << "fade " << c.fadeLevel << " show " << (int)c.showController;
    }
}

TEST_F(SceneTest, CheckErrorNamesOneErrorPerCall) {
    TestPane& pane = NewPane(100, 100, 0, 0, 100, 100);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    MakeCurrent(npp);
    // GL hands out one stored error per call, so reading goes on until none is left; an older
    // error would be taken for that of the first case.
    while (glGetError() != GL_NO_ERROR) {
    }
    struct Case {
        void (*cause)();
        GLenum code;
        const char* text;
    } cases[] = {
        {[] { glEnable(0x7FFF); }, GL_INVALID_ENUM, "OGL_CheckError: GL_INVALID_ENUM\n"},
        {[] { glLineWidth(-1.0f); }, GL_INVALID_VALUE, "OGL_CheckError: GL_INVALID_VALUE\n"},
        {[] { glEnd(); }, GL_INVALID_OPERATION, "OGL_CheckError: GL_INVALID_OPERATION\n"},
        {[] {
             glMatrixMode(GL_PROJECTION);
             // This is more than the projection stack holds. GL keeps the first error until it is
             // read, so the many failing pushes still give a single report.
             for (int i = 0; i < 64; i++) glPushMatrix();
         },
         GL_STACK_OVERFLOW, "OGL_CheckError: GL_STACK_OVERFLOW\n"},
        {[] {
             glMatrixMode(GL_TEXTURE);
             // The texture stack holds just its base matrix here, and popping that one is the
             // underflow.
             glPopMatrix();
         },
         GL_STACK_UNDERFLOW, "OGL_CheckError: GL_STACK_UNDERFLOW\n"},
    };
    for (const Case& c : cases) {
        c.cause();
        GLenum got = 0;
        std::string out = CaptureStdout([&] { got = OGL_CheckError(); });
        EXPECT_EQ(got, c.code);
        EXPECT_EQ(out, c.text);
        // The second call must find nothing, which shows that the first one took the error out and
        // did not merely look at it.
        out = CaptureStdout([&] { got = OGL_CheckError(); });
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(out, "");
    }
    // Undo the stack pushes of the overflow case.
    glMatrixMode(GL_PROJECTION);
    GLint depth = 0;
    // The depth counts the base matrix, which must stay. The loop below therefore pops one time
    // fewer: a depth of 32 means 31 pops.
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    while (depth-- > 1) glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(SceneTest, AnErrorLeftBeforeAFrameIsReportedAndTheFrameStillShows) {
    TestPane& pane = NewPane(100, 100, 0, 0, 100, 100);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    MakeCurrent(npp);
    // The error is raised in the instance's context before drawing starts, so the check within the
    // frame finds an error that the frame did not cause.
    glEnable(0x7FFF);
    unsigned long swaps = PlatformSwapCount();
    std::string out = Draw(npp);
    // Both lines are expected in this order: the check names the error, then the drawing code says
    // where it was noticed.
    EXPECT_EQ(out, "OGL_CheckError: GL_INVALID_ENUM\nOGL_DrawScene: glGetError()!!!\n");
    // Exactly one swap means that the frame was shown once, neither dropped because of the error
    // nor drawn again.
    EXPECT_EQ(PlatformSwapCount(), swaps + 1);
}

}  // namespace
