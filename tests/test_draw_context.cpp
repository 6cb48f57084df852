// The draw context's life through NPP_SetWindow and NPP_Destroy, and where the picture lands
// in the browser window for visible, clipped and neighbouring panes.
#include <gtest/gtest.h>
#include <string>
#include "render_fixture.h"

using namespace orvalund_test;

namespace {

const Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kYellow{255, 255, 0};

int Count(const std::string& text, const std::string& what) { return (int)CountOf(text, what); }

class DrawContextTest : public RenderTest {
protected:
    // The front face: red above the horizon, blue below, so the horizon marks the pane's middle.
    void ShowHorizon(NPP npp, Rgb above = kRed, Rgb below = kBlue) {
        MakeCurrent(npp);
        GLuint front = MakeTexture(2, 2, [&](int, int y) { return y == 0 ? above : below; });
        GiveTextures(npp, {front}, 2, 2);
        MyInstanceType& r = browser.Record(npp);
        r.fadeLevel = 1.0f;
        r.pan = 0;
        r.tilt = 0;
        r.fov = 80;
        Draw(npp);
    }
};

TEST_F(DrawContextTest, FirstAcceptedWindowCreatesTheContextLaterOnesRefreshIt) {
    TestPane& pane = NewPane(500, 400, 20, 30, 400, 300);
    NPP npp = NewInstance();
    ASSERT_NE(npp, nullptr);
    MyInstanceType& r = browser.Record(npp);
    EXPECT_EQ(r.aglContext, nullptr);

    std::string first = SetWindow(npp, pane);
    EXPECT_EQ(Count(first, "OpenGL draw context created!\n"), 1) << first;
    EXPECT_EQ(first.find("failed"), std::string::npos) << first;
    EXPECT_EQ(first.find("aglGetError()!!!"), std::string::npos) << first;
    ASSERT_NE(r.aglContext, nullptr);
    AGLContext context = r.aglContext;
    EXPECT_EQ(r.fontLoaded, 1);
    EXPECT_FLOAT_EQ(r.paneAspect, 4.0f / 3.0f);

    unsigned long swaps = PlatformSwapCount();
    pane.window.width = 300;
    pane.window.height = 300;
    pane.SetClip(30, 20, 330, 320);
    std::string second = SetWindow(npp, pane);
    EXPECT_EQ(Count(second, "OpenGL draw context created!"), 0) << second;
    EXPECT_EQ(r.aglContext, context);
    EXPECT_EQ(r.paneAspect, 1.0f);
    EXPECT_GT(PlatformSwapCount(), swaps);   // a refresh draws

    std::string third = SetWindow(npp, pane);
    EXPECT_EQ(Count(third, "OpenGL draw context created!"), 0);
    EXPECT_EQ(r.aglContext, context);
}

TEST_F(DrawContextTest, APaneOfNoHeightKeepsTheLastAspect) {
    TestPane& pane = NewPane(500, 400, 0, 0, 400, 300);
    NPP npp = NewInstance();
    ASSERT_NE(npp, nullptr);
    MyInstanceType& r = browser.Record(npp);

    pane.window.height = 0;
    pane.SetClip(0, 0, 0, 400);
    SetWindow(npp, pane);
    ASSERT_NE(r.aglContext, nullptr);
    EXPECT_EQ(r.paneAspect, 1.0f);   // nothing known yet

    pane.window.height = 200;
    pane.SetClip(0, 0, 200, 400);
    SetWindow(npp, pane);
    EXPECT_EQ(r.paneAspect, 2.0f);

    pane.window.height = 0;
    pane.SetClip(0, 0, 0, 400);
    SetWindow(npp, pane);
    EXPECT_EQ(r.paneAspect, 2.0f);
}

TEST_F(DrawContextTest, ThePictureIsCutByTheClipRectangleNotSqueezed) {
    // A 200 x 200 pane at (50, 60) of a 300 x 300 window; its horizon lies at window row 160.
    struct Case {
        const char* what;
        int clipTop, clipBottom;
    } cases[] = {
        {"fully visible", 60, 260},
        {"scrolled out at the top", 100, 260},
        {"reaching below the visible area", 60, 200},
        {"clipped at both ends", 120, 230},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPane& pane = NewPane(300, 300, 50, 60, 200, 200);
        const Rgb page = PixelAt(pane, 0, 0);   // the window as the browser left it
        pane.SetClip(c.clipTop, 50, c.clipBottom, 250);
        NPP npp = NewQuietInstance(pane);
        ASSERT_NE(npp, nullptr);
        ShowHorizon(npp);

        for (int y = 0; y < 300; y += 1) {
            bool visible = y >= c.clipTop && y < c.clipBottom;
            Rgb want = !visible ? page : (y < 160 ? kRed : kBlue);
            if (y == 159 || y == 160) continue;   // the horizon row itself may go either way
            EXPECT_PIXEL(pane, 150, y, want);
            EXPECT_PIXEL(pane, 51, y, want);
            EXPECT_PIXEL(pane, 248, y, want);
            EXPECT_PIXEL(pane, 49, y, page);
            EXPECT_PIXEL(pane, 250, y, page);
            if (HasFailure()) {
                pane.WritePNG("/tmp/orvalund-clip-failure.png");
                break;
            }
        }
        MyInstanceType& r = browser.Record(npp);
        EXPECT_FLOAT_EQ(r.paneAspect, 1.0f);
    }
}

TEST_F(DrawContextTest, TwoPanesInOneWindowDrawInTheirOwnRectangles) {
    TestPane& left = NewPane(400, 200, 10, 20, 150, 150);
    const Rgb page = PixelAt(left, 0, 0);
    TestPane& right = NewPaneBeside(left, 200, 40, 130, 120);
    NPP a = NewQuietInstance(left);
    NPP b = NewQuietInstance(right);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(browser.Record(a).aglContext, browser.Record(b).aglContext);
    ShowHorizon(a, kRed, kBlue);
    ShowHorizon(b, kGreen, kYellow);
    // And once more in the other order: each frame makes its own context current.
    ShowHorizon(a, kRed, kBlue);

    // Pane A: 10..159 x 20..169, horizon at 95; pane B: 200..329 x 40..159, horizon at 100.
    EXPECT_PIXEL(left, 85, 30, kRed);
    EXPECT_PIXEL(left, 85, 160, kBlue);
    EXPECT_PIXEL(left, 11, 60, kRed);
    EXPECT_PIXEL(left, 158, 140, kBlue);
    EXPECT_PIXEL(left, 265, 50, kGreen);
    EXPECT_PIXEL(left, 265, 150, kYellow);
    EXPECT_PIXEL(left, 201, 98, kGreen);
    EXPECT_PIXEL(left, 328, 101, kYellow);
    // Between and around them the window is untouched.
    for (int x : {5, 170, 190, 335, 385})
        for (int y : {10, 30, 100, 165, 190}) EXPECT_PIXEL(left, x, y, page);
    EXPECT_PIXEL(left, 265, 35, page);
    EXPECT_PIXEL(left, 265, 165, page);
    EXPECT_PIXEL(left, 85, 175, page);
}

TEST_F(DrawContextTest, DestroyReleasesTheContextAndANeverAttachedInstanceHasNone) {
    TestPane& pane = NewPane(200, 200, 0, 0, 200, 200);
    NPP attached = NewInstance();
    NPP never = NewInstance();
    ASSERT_NE(attached, nullptr);
    ASSERT_NE(never, nullptr);
    SetWindow(attached, pane);
    int attachedSlot = browser.Slot(attached);
    ASSERT_NE(gMyInstances[attachedSlot].aglContext, nullptr);

    npps.erase(std::remove(npps.begin(), npps.end(), attached), npps.end());
    browser.Destroy(attached);
    EXPECT_EQ(gMyInstances[attachedSlot].aglContext, nullptr);
    EXPECT_EQ(gMyInstances[attachedSlot].fontLoaded, 0);

    int neverSlot = browser.Slot(never);
    std::string out = CaptureStdout([&] { OGL_DisposeDrawContext(neverSlot); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(gMyInstances[neverSlot].aglContext, nullptr);

    // With no font, disposal skips the lists and still releases the context.
    NPP again = NewInstance();
    ASSERT_NE(again, nullptr);
    SetWindow(again, pane);
    int slot = browser.Slot(again);
    ASSERT_NE(gMyInstances[slot].aglContext, nullptr);
    gMyInstances[slot].fontLoaded = 0;
    out = CaptureStdout([&] { OGL_DisposeDrawContext(slot); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(gMyInstances[slot].aglContext, nullptr);
}

TEST_F(DrawContextTest, AWindowTooLargeForVideoMemoryGetsNoPicture) {
    // Wider than any drawing buffer the renderer can make.
    TestPane& pane = NewPane(40000, 2, 0, 0, 40000, 2);
    const Rgb page = PixelAt(pane, 0, 0);
    NPP npp = NewInstance();
    ASSERT_NE(npp, nullptr);
    MyInstanceType& r = browser.Record(npp);
    std::string out = SetWindow(npp, pane);
    EXPECT_EQ(out, "Not enough VRAM to initialize the draw context.\n");
    EXPECT_EQ(r.fontLoaded, 0);
    // The context made before the failure stays with the instance; later windows only refresh.
    EXPECT_NE(r.aglContext, nullptr);
    out = SetWindow(npp, pane);
    EXPECT_EQ(out.find("OpenGL draw context created!"), std::string::npos) << out;
    EXPECT_EQ(r.fontLoaded, 0);
    // Nothing of it reaches the window.
    for (int x : {0, 20000, 39999}) {
        EXPECT_PIXEL(pane, x, 0, page);
        EXPECT_PIXEL(pane, x, 1, page);
    }
}

TEST_F(DrawContextTest, AFrameWithoutAContextDoesNothing) {
    NPP npp = NewInstance();
    ASSERT_NE(npp, nullptr);
    unsigned long swaps = PlatformSwapCount();
    std::string out = Draw(npp);
    EXPECT_EQ(out, "");
    EXPECT_EQ(PlatformSwapCount(), swaps);
}

}  // namespace
