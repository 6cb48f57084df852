// Cube and sphere: which part of which face or section each view direction shows, the
// fade-in and logo fade, and rectangle textures addressed in texels.
#include <gtest/gtest.h>
#include <vector>
#include "render_fixture.h"

using namespace orvalund_test;

namespace {

// Each face or section texture is 2 x 2 texels: quadrants top-left, top-right, bottom-left,
// bottom-right, each its own colour, so a mirrored or flipped image shows up.
enum { TL = 0, TR = 1, BL = 2, BR = 3 };

Rgb QuadrantColour(int item, int quadrant) { return Rgb{20 + item * 28, 40 + quadrant * 60, 200 - item * 20}; }

GLuint QuadrantTexture(int item, int w = 2, int h = 2, GLenum target = GL_TEXTURE_2D) {
    return MakeTexture(
        w, h, [&](int x, int y) { return QuadrantColour(item, (y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)); },
        target);
}

class PanoramaTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        pane = &NewPane(200, 200, 0, 0, 200, 200);
        npp = NewQuietInstance(*pane);
        ASSERT_NE(npp, nullptr);
        R().sprites[kSpriteLogo].aspectRatio = 0;   // the logo out of the picture
    }

    void Textures(int count, bool sphere, bool rectangle = false, int w = 2, int h = 2) {
        MakeCurrent(npp);
        std::vector<GLuint> names;
        for (int i = 0; i < count; i++)
            names.push_back(QuadrantTexture(i, w, h, rectangle ? GL_TEXTURE_RECTANGLE_EXT : GL_TEXTURE_2D));
        GiveTextures(npp, names, w, h, rectangle);
        R().isEquirectangular = sphere ? 1 : 0;
        R().fadeLevel = 1.0f;
    }

    void Look(float pan, float tilt) {
        R().pan = pan;
        R().tilt = tilt;
        R().fov = 80;
        std::string out = Draw(npp);
        EXPECT_EQ(out, "");
    }

    MyInstanceType& R() { return browser.Record(npp); }
    TestPane* pane = nullptr;
    NPP npp = nullptr;
};

TEST_F(PanoramaTest, EachCubeDirectionShowsItsFaceUprightAndUnmirrored) {
    Textures(6, false);
    struct Case {
        float pan, tilt;
        int face;
    } cases[] = {
        {0, 0, 0}, {90, 0, 1}, {180, 0, 2}, {270, 0, 3}, {-90, 0, 3}, {360, 0, 0},
        {0, 90, 5},    // looking straight down: the bottom face, its top edge towards the front
        {0, -90, 4},   // straight up: the top face, its bottom edge towards the front
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << " tilt " << c.tilt);
        Look(c.pan, c.tilt);
        EXPECT_PIXEL(*pane, 50, 50, QuadrantColour(c.face, TL));
        EXPECT_PIXEL(*pane, 150, 50, QuadrantColour(c.face, TR));
        EXPECT_PIXEL(*pane, 50, 150, QuadrantColour(c.face, BL));
        EXPECT_PIXEL(*pane, 150, 150, QuadrantColour(c.face, BR));
    }
}

TEST_F(PanoramaTest, NeighbouringCubeFacesMeetAtTheirEdges) {
    Textures(6, false);
    // Half way between front and right: the front's right half on the left, the right face's
    // left half on the right.
    Look(45, 0);
    EXPECT_PIXEL(*pane, 80, 60, QuadrantColour(0, TR));
    EXPECT_PIXEL(*pane, 120, 60, QuadrantColour(1, TL));
    EXPECT_PIXEL(*pane, 80, 140, QuadrantColour(0, BR));
    EXPECT_PIXEL(*pane, 120, 140, QuadrantColour(1, BL));
    // Looking 45 degrees down at the front: the front above, the bottom face's top half below.
    Look(0, 45);
    EXPECT_PIXEL(*pane, 60, 80, QuadrantColour(0, BL));
    EXPECT_PIXEL(*pane, 60, 120, QuadrantColour(5, TL));
    EXPECT_PIXEL(*pane, 140, 120, QuadrantColour(5, TR));
    // Turned right and looking down: tilt turns about the eye's own horizontal axis, so the
    // horizon stays level and the bottom face's right edge meets the right face's bottom.
    Look(90, 45);
    EXPECT_PIXEL(*pane, 60, 80, QuadrantColour(1, BL));
    EXPECT_PIXEL(*pane, 140, 80, QuadrantColour(1, BR));
    EXPECT_PIXEL(*pane, 60, 120, QuadrantColour(5, TR));
    EXPECT_PIXEL(*pane, 140, 120, QuadrantColour(5, BR));
}

TEST_F(PanoramaTest, RectangleTexturesAreAddressedInTexels) {
    Textures(6, false, true, 6, 4);
    Look(0, 0);
    EXPECT_PIXEL(*pane, 50, 50, QuadrantColour(0, TL));
    EXPECT_PIXEL(*pane, 150, 50, QuadrantColour(0, TR));
    EXPECT_PIXEL(*pane, 50, 150, QuadrantColour(0, BL));
    EXPECT_PIXEL(*pane, 150, 150, QuadrantColour(0, BR));
    Textures(8, true, true, 6, 4);
    Look(20, -20);
    EXPECT_PIXEL(*pane, 100, 100, QuadrantColour(3, BL));
    Look(70, -70);
    EXPECT_PIXEL(*pane, 100, 100, QuadrantColour(3, TR));
}

TEST_F(PanoramaTest, AFaceWithoutTextureIsDrawnPlainWhileTheOthersShow) {
    Textures(6, false);
    R().faceTextures[0] = kNoTexture;
    Look(0, 0);
    EXPECT_PIXEL(*pane, 50, 50, Rgb({255, 255, 255}));
    EXPECT_PIXEL(*pane, 150, 150, Rgb({255, 255, 255}));
    Look(90, 0);
    EXPECT_PIXEL(*pane, 50, 50, QuadrantColour(1, TL));
}

TEST_F(PanoramaTest, SphereDirectionsShowTheirSectionsUnmirrored) {
    Textures(8, true);
    // The centre of the view: longitude 270 degrees + pan (three quarters across the image at
    // pan 0), latitude -tilt.
    struct Case {
        float pan, tilt;
        int section, quadrant;
    } cases[] = {
        {20, -20, 3, BL},  {70, -20, 3, BR},  {20, -70, 3, TL},  {70, -70, 3, TR},
        {110, -20, 0, BL}, {-20, -20, 2, BR}, {200, -20, 1, BL}, {-110, 20, 5, TR},
        {20, 20, 7, TL},   {20, 70, 7, BL},   {160, 60, 4, BR},  {-160, -30, 1, BL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << " tilt " << c.tilt);
        Look(c.pan, c.tilt);
        EXPECT_PIXEL(*pane, 100, 100, QuadrantColour(c.section, c.quadrant));
    }
}

TEST_F(PanoramaTest, SphereSectionsMeetWhereTheImageIsCut) {
    Textures(8, true);
    struct Case {
        float pan;
        int upLeft, upRight, downLeft, downRight;
    } cases[] = {
        {0, 2, 3, 6, 7},    // three quarters across the image, on the horizon
        {90, 3, 0, 7, 4},   // the image's left edge meets its right edge
        {180, 0, 1, 4, 5},
        {270, 1, 2, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan);
        Look(c.pan, 0);
        // Just off the centre, a section's edge columns and the equator's rows.
        EXPECT_PIXEL(*pane, 90, 90, QuadrantColour(c.upLeft, BR));
        EXPECT_PIXEL(*pane, 110, 90, QuadrantColour(c.upRight, BL));
        EXPECT_PIXEL(*pane, 90, 110, QuadrantColour(c.downLeft, TR));
        EXPECT_PIXEL(*pane, 110, 110, QuadrantColour(c.downRight, TL));
    }
}

TEST_F(PanoramaTest, TheSphereIsClosedAtThePoles) {
    Textures(8, true);
    for (float tilt : {-90.0f, 90.0f}) {
        SCOPED_TRACE(testing::Message() << "tilt " << tilt);
        Look(0, tilt);
        // Every pixel is a section's row next to the pole: nothing of the background shows.
        int holes = 0;
        for (int y = 60; y < 140; y++)
            for (int x = 60; x < 140; x++) {
                Rgb c = PixelAt(*pane, x, y);
                bool found = false;
                for (int s = (tilt < 0 ? 0 : 4); s < (tilt < 0 ? 4 : 8) && !found; s++)
                    for (int q : (tilt < 0 ? std::vector<int>{TL, TR} : std::vector<int>{BL, BR})) {
                        unsigned char px[4] = {(unsigned char)c.r, (unsigned char)c.g, (unsigned char)c.b, 255};
                        if (Near(px, QuadrantColour(s, q))) found = true;
                    }
                if (!found) holes++;
            }
        EXPECT_EQ(holes, 0);
    }
}

TEST_F(PanoramaTest, ThePanoramaFadesInAndThenTheLogoFadesOut) {
    for (bool sphere : {false, true}) {
        SCOPED_TRACE(sphere ? "sphere" : "cube");
        Textures(sphere ? 8 : 6, sphere);
        R().fadeLevel = 0;
        R().splashAlpha = 1;
        // Steps of 1/8 s: the brightness rises by 0.125 a frame; once above 0.3 the logo falls by
        // 1.9 x 0.125 = 0.2375 a frame.
        const float fade[] = {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1.0f};
        const float splash[] = {1.0f, 1.0f, 0.7625f, 0.525f, 0.2875f, 0.05f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 9; i++) {
            PlatformAdvanceClock(125000000ULL - PLATFORM_FRAME_NS);
            Look(0, 0);
            ASSERT_FLOAT_EQ(R().frameTime, 0.125f);
            EXPECT_FLOAT_EQ(R().fadeLevel, fade[i]) << "frame " << i;
            EXPECT_NEAR(R().splashAlpha, splash[i], 1e-6f) << "frame " << i;
        }
        // At full brightness the faces show their own colours.
        EXPECT_PIXEL(*pane, 110, 90, sphere ? QuadrantColour(3, BL) : QuadrantColour(0, TR));
    }
}

TEST_F(PanoramaTest, APartlyFadedPanoramaIsDarkerAndALongFrameMovesItOneSixth) {
    Textures(6, false);
    R().fadeLevel = 0;
    R().splashAlpha = 1;
    PlatformAdvanceClock(2000000000ULL);
    Look(0, 0);
    EXPECT_FLOAT_EQ(R().fadeLevel, 1.0f / 6.0f);
    EXPECT_EQ(R().splashAlpha, 1.0f);
    Rgb full = QuadrantColour(0, TL);
    Rgb got = PixelAt(*pane, 50, 50);
    EXPECT_NEAR(got.r, full.r / 6.0, 2);
    EXPECT_NEAR(got.g, full.g / 6.0, 2);
    EXPECT_NEAR(got.b, full.b / 6.0, 2);
}

TEST_F(PanoramaTest, WithoutTexturesNothingIsDrawnAndNothingFades) {
    for (bool sphere : {false, true}) {
        R().isEquirectangular = sphere;
        R().texturesReady = 0;
        R().fadeLevel = 0;
        R().splashAlpha = 1;
        Look(30, 10);
        EXPECT_EQ(R().fadeLevel, 0.0f);
        EXPECT_EQ(R().splashAlpha, 1.0f);
        for (int y = 0; y < 200; y += 7)
            for (int x = 0; x < 200; x += 7) EXPECT_PIXEL(*pane, x, y, Rgb({0, 0, 0}));
    }
}

}  // namespace
