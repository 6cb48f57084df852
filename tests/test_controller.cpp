// The controller bar: where its parts are drawn, how it slides, which presses it takes and
// what they do (zoom while held, web pages, preferences, minimize and maximize).
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "Events.h"
#include "InstanceTest.h"
#include "TestBrowser.h"
#include "ogl.h"

using namespace orvalund_test;

namespace {

// Calls the controller's functions directly on one instance. The tests set the position, speed and
// flags in its record, make one call and read the record or the pixels afterwards. slot is the
// instance's index in gMyInstances, which those functions take.
struct ControllerFixture : public InstanceTest {
    int slot = 0;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InstanceTest::SetUp());
        slot = browser.Slot(npp);
        PlatformSetScript(nullptr, 0, nullptr);
    }
    void TearDown() override {
        // The script is dropped before the base class tears down, so it no longer refers to the
        // pane's port.
        PlatformSetScript(nullptr, 0, nullptr);
        InstanceTest::TearDown();
    }
    void Attach(int w, int h) {
        // The pane fills its window from the top-left corner, so pane coordinates and the window
        // coordinates that Pixel takes are the same.
        ASSERT_NO_FATAL_FAILURE(AttachPane(w, h, 0, 0, w, h));
        PlatformSetScript(nullptr, 0, pane.port);
        AtRest();
    }
    // Puts the bar fully shown and still at x = 0, skipping the slide-in. The tests that follow
    // the slide set their own start values after this.
    void AtRest() {
        rec().controllerX = 0.0f;
        rec().controllerVelocity = 0.0f;
        rec().controllerAnimating = 0;
        rec().controllerMinimized = 0;
    }
    // x and y count from the pane's top-left, in pixels. The hit test divides by the scale and
    // measures height from the bottom: at 640 by 480 the scale is 140, so (42, 466) is nx 0.3 and
    // ny 0.1. On a zoom button the call returns after the mouse button is up.
    Boolean Press(float x, float y, std::string* out = nullptr) {
        Boolean handled = false;
        std::string text = CaptureStdout([&] { handled = CheckClickOnControllerIcon(slot, x, y); });
        if (out) *out = text;
        return handled;
    }
};

// Solid test images in place of the artwork, so that each part of the bar shows as one colour.
struct SolidSprites {
    static void Put(MyInstanceType& r, int sprite, unsigned char red, unsigned char green, unsigned char blue,
                    float aspect) {
        // Texture names belong to a context, so the instance's own must be current before any is
        // made or deleted.
        aglSetCurrentContext(r.aglContext);
        unsigned char pixels[4 * 4 * 4];
        for (int i = 0; i < 16; i++) {
            pixels[i * 4 + 0] = red;
            pixels[i * 4 + 1] = green;
            pixels[i * 4 + 2] = blue;
            pixels[i * 4 + 3] = 255;
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // The default minifying filter needs mipmaps. This texture has a single level, would count
        // as incomplete and would be drawn without its colour.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        // The sprite's previous texture is deleted before its name is overwritten, since the
        // record holds the one reference to it.
        if (r.sprites[sprite].textureName != kNoTexture) glDeleteTextures(1, &r.sprites[sprite].textureName);
        r.sprites[sprite].textureName = name;
        // The ratio is height over width: 0.25 makes the 280-pixel bar 70 high, 1.0 makes a button
        // square.
        r.sprites[sprite].aspectRatio = aspect;
    }
};

struct Colour {
    unsigned char r, g, b;
    bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
};
// The casts print the channels as numbers; an unsigned char would go out as a character. The test
// library uses this operator to show both colours when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Colour& c) {
    return os << "(" << (int)c.r << ", " << (int)c.g << ", " << (int)c.b << ")";
}

// All ten differ, so one pixel tells which image was drawn there. Black is the clear colour and
// stands for a place outside the bar.
const Colour kBlack{0, 0, 0}, kBar{0, 0, 255}, kZoomInOff{0, 255, 0}, kZoomInOn{255, 0, 0}, kZoomOutOff{255, 255, 0},
    kZoomOutOn{255, 0, 255}, kPrefsOff{0, 255, 255}, kPrefsOn{255, 255, 255}, kMinimize{128, 0, 0},
    kMaximize{0, 128, 0};

}  // namespace

TEST_F(ControllerFixture, LayoutOfA640By480Pane) {
    Attach(640, 480);
    EXPECT_EQ(rec().controllerScale, 140.0f);
    MyInstanceType& r = rec();
    SolidSprites::Put(r, kSpriteBar, kBar.r, kBar.g, kBar.b, 0.25f);
    SolidSprites::Put(r, kSpriteZoomInOff, kZoomInOff.r, kZoomInOff.g, kZoomInOff.b, 1.0f);
    SolidSprites::Put(r, kSpriteZoomInOn, kZoomInOn.r, kZoomInOn.g, kZoomInOn.b, 1.0f);
    SolidSprites::Put(r, kSpriteZoomOutOff, kZoomOutOff.r, kZoomOutOff.g, kZoomOutOff.b, 1.0f);
    SolidSprites::Put(r, kSpriteZoomOutOn, kZoomOutOn.r, kZoomOutOn.g, kZoomOutOn.b, 1.0f);
    SolidSprites::Put(r, kSpritePrefsOff, kPrefsOff.r, kPrefsOff.g, kPrefsOff.b, 1.0f);
    SolidSprites::Put(r, kSpritePrefsOn, kPrefsOn.r, kPrefsOn.g, kPrefsOn.b, 1.0f);
    SolidSprites::Put(r, kSpriteMinimize, kMinimize.r, kMinimize.g, kMinimize.b, 1.0f);
    SolidSprites::Put(r, kSpriteMaximize, kMaximize.r, kMaximize.g, kMaximize.b, 1.0f);

    auto draw = [&] {
        aglSetCurrentContext(r.aglContext);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        CaptureStdout([&] {
            // Same order as a frame needs: the 2D state first, then the bar. The texture is
            // multiplied by the current colour, so white is set to keep the test colours exact.
            Set2DSpriteState(slot);
            glEnable(GL_TEXTURE_2D);
            glColor4f(1, 1, 1, 1);
            DrawControllerBar(slot);
        });
        // Pixel reads what was last swapped, so without this the checks would see the frame
        // before.
        aglSwapBuffers(r.aglContext);
    };
    auto at = [&](int x, int y) {
        unsigned char p[4];
        pane.Pixel(x, y, p);
        return Colour{p[0], p[1], p[2]};
    };

    // W = 140: bar 280 x 70 on the bottom edge; buttons 26.6 wide, bottoms 3.78 above it at
    // x = 4.34, 33.74, 152.74 and 189.14.
    draw();
    // The points sit in pairs on both sides of each edge. A pixel is covered when its centre is:
    // the zoom-in button spans 4.34 to 30.94, so pixels 4 and 30 show it and 3 and 31 show the
    // bar. Upwards it spans 449.62 to 476.22, so row 450 is in and 449 is not.
    const struct {
        int x, y;
        Colour c;
    } shown[] = {
        {0, 479, kBar},       {279, 411, kBar},       {280, 440, kBlack},     {100, 409, kBlack},
        {3, 460, kBar},       {4, 460, kZoomInOff},   {30, 460, kZoomInOff},  {31, 460, kBar},
        {15, 449, kBar},      {15, 450, kZoomInOff},  {15, 475, kZoomInOff},  {15, 476, kBar},
        {33, 460, kBar},      {34, 460, kZoomOutOff}, {59, 460, kZoomOutOff}, {60, 460, kBar},
        {152, 460, kBar},     {153, 460, kPrefsOff},  {178, 460, kPrefsOff},  {179, 460, kBar},
        {188, 460, kBar},     {189, 460, kMinimize},  {215, 460, kMinimize},  {216, 460, kBar},
    };
    for (const auto& s : shown) EXPECT_EQ(at(s.x, s.y), s.c) << s.x << ", " << s.y;

    // Each highlight flag swaps in the lit image of its own button. Minimize has no lit image and
    // must look the same as before.
    r.zoomInHilite = 1;
    r.zoomOutHilite = 1;
    r.prefsHilite = 1;
    draw();
    EXPECT_EQ(at(15, 460), kZoomInOn);
    EXPECT_EQ(at(45, 460), kZoomOutOn);
    EXPECT_EQ(at(165, 460), kPrefsOn);
    EXPECT_EQ(at(200, 460), kMinimize);

    // Minimized at rest, only the bar's right end shows, with the maximize button at
    // 0.031 W to 0.221 W from the left edge.
    r.zoomInHilite = r.zoomOutHilite = r.prefsHilite = 0;
    r.controllerMinimized = 1;
    r.controllerX = -1000.0f;   // beyond the rest position: it is put on it
    draw();
    // The rest position is -1.32 times the scale, here -184.8. The expected value is computed in
    // double and then narrowed, as the exact comparison requires.
    EXPECT_EQ(r.controllerX, (float)(-1.32 * 140.0));
    EXPECT_EQ(at(3, 460), kBar);
    // Maximize takes the same 4.34 to 30.94 pixels from the left edge where zoom-in is when the
    // bar is shown.
    EXPECT_EQ(at(4, 460), kMaximize);
    EXPECT_EQ(at(30, 460), kMaximize);
    EXPECT_EQ(at(31, 460), kBar);
    EXPECT_EQ(at(94, 440), kBar);     // the bar ends at 95.2
    EXPECT_EQ(at(95, 440), kBlack);
}

TEST_F(ControllerFixture, SlidesInFromTheLeftAndBouncesExactlyToRest) {
    Attach(640, 480);
    MyInstanceType& r = rec();
    r.controllerX = -400.0f;
    r.controllerVelocity = 0.1f;
    const float dt = 1.0f / 60.0f;
    r.frameTime = dt;

    CaptureStdout([&] { DrawControllerBar(slot); });
    // The speed changes first and the new speed then moves the bar. The first frame adds 1500 / 60
    // = 25, which gives 25.1, and the bar goes from -400 to about -399.58. Using the old speed for
    // the step would fail the exact comparison.
    float v1 = (float)(0.1f + 1500.0 * dt);
    EXPECT_EQ(r.controllerVelocity, v1);
    EXPECT_EQ(r.controllerX, -400.0f + dt * v1);
    EXPECT_EQ(r.controllerAnimating, 1);

    int frames = 1, bounces = 0;
    float lastV = r.controllerVelocity;
    CaptureStdout([&] {
        // The frame limit turns a bar that does not settle into a failed check instead of an
        // endless loop.
        while (r.controllerAnimating && frames < 5000) {
            DrawControllerBar(slot);
            frames++;
            EXPECT_LE(r.controllerX, 0.0f);
            // A bounce is a frame in which the speed turns from rightward to leftward.
            if (lastV > 0 && r.controllerVelocity < 0) bounces++;
            lastV = r.controllerVelocity;
        }
    });
    EXPECT_LT(frames, 5000);
    EXPECT_GE(bounces, 2);
    // Exact equality is meant: the bar is placed on its rest position at the end, so no small
    // remainder is left over.
    EXPECT_EQ(r.controllerX, 0.0f);
    EXPECT_EQ(r.controllerVelocity, 0.0f);

    // At rest it stays put and asks for no more frames.
    CaptureStdout([&] { DrawControllerBar(slot); });
    EXPECT_EQ(r.controllerAnimating, 0);
    EXPECT_EQ(r.controllerX, 0.0f);
}

TEST_F(ControllerFixture, AtAnyFrameRateTheBarComesToRest) {
    // Slow frames (many panes, a slow machine) once left the bar bouncing for ever below 35
    // frames a second: each bounce kept about 346 times the frame time as speed, never below
    // the stop speed.
    Attach(640, 480);
    MyInstanceType& r = rec();
    for (float dt : {1.0f / 60.0f, 1.0f / 30.0f, 1.0f / 12.0f, 1.0f / 6.0f}) {
        for (UInt8 minimized : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "frame time " << dt << (minimized ? ", minimizing" : ", sliding in"));
            r.controllerMinimized = minimized;
            // The two starts are a slide-in from far left and a minimize from the shown position,
            // with the speeds that the maximize and minimize buttons set, 0.1 and 500.
            r.controllerX = minimized ? 0.0f : -400.0f;
            r.controllerVelocity = minimized ? 500.0f : 0.1f;
            r.frameTime = dt;
            r.controllerAnimating = 1;
            int frames = 0;
            CaptureStdout([&] {
                while (r.controllerAnimating && frames < 1000) {
                    DrawControllerBar(slot);
                    frames++;
                }
            });
            EXPECT_LT(frames, 1000);
            EXPECT_EQ(r.controllerX, minimized ? (float)(-1.32 * 140.0) : 0.0f);
            EXPECT_EQ(r.controllerVelocity, 0.0f);
        }
    }
}

TEST_F(ControllerFixture, OneSlideStepAtTheRestPosition) {
    Attach(640, 480);
    const float dt = 1.0f / 60.0f;
    const float L = (float)(-1.32 * 140.0);
    // At 60 frames a second one step adds 25 to the speed. In the slow case 5 becomes 30, the bar
    // would pass 0 and is stopped there. In the fast case 20 becomes 45, and it turns back with
    // 0.3 of that, 13.5, from a point 0.001 short of the rest position. The minimized cases mirror
    // this around L. The frame that stops the bar still reports animating; a frame that finds it
    // at rest does not.
    const struct {
        const char* what;
        UInt8 minimized;
        float x, v;
        float wantX, wantV;
        UInt8 animating;
    } cases[] = {
        {"slow overshoot stops on 0", 0, -0.1f, 5.0f, 0.0f, 0.0f, 1},
        {"fast overshoot bounces", 0, -0.1f, 20.0f, -0.001f, (float)(-0.3 * (float)(20.0f + 1500.0 * dt)), 1},
        {"at rest", 0, 0.0f, 0.0f, 0.0f, 0.0f, 0},
        {"at 0 with speed: speed changes, bar stays", 0, 0.0f, 50.0f, 0.0f, (float)(50.0f + 1500.0 * dt), 0},
        {"slow overshoot stops on L", 1, L + 0.1f, -5.0f, L, 0.0f, 1},
        {"fast overshoot bounces off L", 1, L + 0.1f, -20.0f, (float)(L + 0.001),
         (float)(-0.3 * (float)(-20.0f - 1500.0 * dt)), 1},
        {"minimized at rest", 1, L, 0.0f, L, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MyInstanceType& r = rec();
        r.controllerMinimized = c.minimized;
        r.controllerX = c.x;
        r.controllerVelocity = c.v;
        r.frameTime = dt;
        // Set before every step, so a 0 afterwards must have been written by the drawing call.
        r.controllerAnimating = 1;
        CaptureStdout([&] { DrawControllerBar(slot); });
        EXPECT_EQ(r.controllerX, c.wantX);
        EXPECT_EQ(r.controllerVelocity, c.wantV);
        EXPECT_EQ(r.controllerAnimating, c.animating);
    }
}

TEST_F(ControllerFixture, MinimizeAndMaximizeSlideToTheirRestPositions) {
    Attach(640, 480);
    MyInstanceType& r = rec();
    r.frameTime = 1.0f / 60.0f;
    // Minimize: x 189.1 .. 214.2 at W 140.
    EXPECT_TRUE(Press(200.0f, 466.0f));
    // The press changes nothing but the state and the speed at first; the bar moves in the drawing
    // calls that follow.
    EXPECT_EQ(r.controllerMinimized, 1);
    EXPECT_EQ(r.controllerVelocity, 500.0f);
    EXPECT_EQ(r.controllerAnimating, 1);

    const float L = (float)(-1.32 * 140.0);
    // The start speed of 500 points right while the pull of 1500 points left, so the bar swings
    // out for about a third of a second, some 80 pixels, before it comes back.
    float maxX = 0.0f;
    int frames = 0;
    CaptureStdout([&] {
        while (r.controllerAnimating && frames < 5000) {
            DrawControllerBar(slot);
            frames++;
            maxX = std::max(maxX, r.controllerX);
            // The rest position is a wall: no frame may show the bar further left, even during a
            // bounce.
            EXPECT_GE(r.controllerX, L);
        }
    });
    EXPECT_GT(maxX, 0.0f);   // first to the right, slowing down
    EXPECT_EQ(r.controllerX, L);
    EXPECT_EQ(r.controllerVelocity, 0.0f);

    // Minimized: only the maximize region answers; the zoom-out and preferences places do not.
    EXPECT_FALSE(Press(42.0f, 466.0f));
    EXPECT_FALSE(Press(168.0f, 466.0f));
    EXPECT_FALSE(Press(28.0f, 466.0f));   // nx exactly 0.2
    EXPECT_TRUE(Press(14.0f, 466.0f));    // nx 0.1, where zoom-in is when shown
    EXPECT_EQ(r.controllerMinimized, 0);
    EXPECT_EQ(r.controllerVelocity, 0.1f);
    EXPECT_EQ(r.controllerAnimating, 1);
    // The place was zoom-in a moment ago, so an unchanged field of view shows that the press was
    // taken as maximize alone.
    EXPECT_EQ(r.fov, 80.0f);
    frames = 0;
    CaptureStdout([&] {
        while (r.controllerAnimating && frames < 5000) {
            DrawControllerBar(slot);
            frames++;
        }
    });
    EXPECT_EQ(r.controllerX, 0.0f);
    EXPECT_EQ(r.controllerVelocity, 0.0f);
}

TEST_F(ControllerFixture, HitRegionsBelongToTheRestPositions) {
    // W = 200 makes every bound an exact pixel: nx = x / 200, ny = (768 - y) / 200.
    Attach(1024, 768);
    ASSERT_EQ(rec().controllerScale, 200.0f);
    // The bounds themselves are outside. For zoom-in, 6 / 200 is exactly 0.03 and misses while 7 /
    // 200 hits; from above, y 726 gives (768 - 726) / 200 = 0.21 and misses while 727 hits.
    const struct {
        float x, y;
        bool handled;
        const char* what;
    } cases[] = {
        {6.0f, 748.0f, false, "nx 0.03 exactly"},
        {7.0f, 748.0f, true, "zoom in"},
        {50.0f, 748.0f, false, "between the zoom buttons"},
        {60.0f, 748.0f, true, "zoom out"},
        {270.0f, 748.0f, false, "nx 1.35 exactly"},
        {271.0f, 748.0f, true, "minimize"},
        {306.0f, 748.0f, false, "nx 1.53 exactly"},
        {20.0f, 764.0f, false, "ny 0.02 exactly"},
        {20.0f, 763.0f, true, "just above ny 0.02"},
        {20.0f, 726.0f, false, "ny 0.21 exactly"},
        {20.0f, 727.0f, true, "just below ny 0.21"},
        {400.0f, 748.0f, false, "right of the bar"},
        {20.0f, 300.0f, false, "above the bar"},
        {-5.0f, 748.0f, false, "left of the pane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for each case, since a hit on minimize changes the state that the next one would
        // start from.
        AtRest();
        rec().fov = 80.0f;
        EXPECT_EQ(Press(c.x, c.y), c.handled);
    }

    // While it slides in, a press acts on the rest position, not on what is drawn there.
    AtRest();
    // The bar is now drawn 300 pixels to the left, so at x = 20 the eye sees its part 320. The
    // press must still count as nx 0.1, zoom-in, which the smaller field of view confirms.
    rec().controllerX = -300.0f;
    rec().controllerVelocity = 200.0f;
    rec().fov = 80.0f;
    EXPECT_TRUE(Press(20.0f, 748.0f));
    EXPECT_LT(rec().fov, 80.0f);
    AtRest();
    rec().controllerX = -300.0f;
    // The zoom-in button is drawn around this x at the moment, outside the pane, and a press there
    // is not taken.
    EXPECT_FALSE(Press(-280.0f, 748.0f));

    // Without the controller nothing is taken.
    rec().showController = 0;
    for (float x : {20.0f, 60.0f, 150.0f, 280.0f}) EXPECT_FALSE(Press(x, 748.0f)) << x;
}

// The call stays inside its own loop while the button is down, drawing frames and changing the
// field of view. Two cases start on a limit, one reaches it partway through the hold and one ends
// with the release.
TEST_F(ControllerFixture, ZoomButtonsZoomWhileHeldAndStopAtTheLimits) {
    Attach(640, 480);
    MyInstanceType& r = rec();
    // A quarter second from 80 to 90 is 40 degrees a second, or about 0.67 a frame, so the
    // tolerance of 1.4 allows two frames. At a limit the tolerance is 0, because the value is held
    // exactly there.
    const struct {
        const char* what;
        float x;
        float startFov, minFov, maxFov;
        double holdSeconds;
        float wantFov, tolerance;
    } cases[] = {
        {"in, held at the limit", 14.0f, 10.0f, 10.0f, 140.0f, 0.5, 10.0f, 0.0f},
        {"out, held at the limit", 42.0f, 140.0f, 10.0f, 140.0f, 0.5, 140.0f, 0.0f},
        {"in until the limit", 14.0f, 30.0f, 20.0f, 140.0f, 1.0, 20.0f, 0.0f},
        {"out for a quarter second", 42.0f, 80.0f, 10.0f, 140.0f, 0.25, 90.0f, 1.4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AtRest();
        r.fov = c.startFov;
        r.minFOV = c.minFov;
        r.maxFOV = c.maxFov;
        // The script plays on the virtual clock, so the hold has the same length on any machine.
        // The release must be in it, as it is what ends the zoom loop.
        PlatformScriptAction hold[] = {ScriptAction(0.0, kPlatformPress), ScriptAction(c.holdSeconds, kPlatformRelease)};
        PlatformSetScript(hold, 2, pane.port);
        // Both counters are read before the press, because all the time and all the frames to be
        // measured pass inside it.
        UInt64 start = PlatformClockNanoseconds();
        unsigned long swaps = PlatformSwapCount();
        EXPECT_TRUE(Press(c.x, 466.0f));
        // It returned only after the release, having drawn every frame meanwhile.
        EXPECT_GE(PlatformClockNanoseconds() - start, (UInt64)(c.holdSeconds * 1e9));
        EXPECT_FALSE(Button());
        // At least 60 frames for each second held: the picture has to follow the zoom while the
        // button is down.
        EXPECT_GE(PlatformSwapCount() - swaps, (unsigned long)(c.holdSeconds * 60.0));
        EXPECT_NEAR(r.fov, c.wantFov, c.tolerance);
        EXPECT_EQ(r.zoomInHilite, 0);
        EXPECT_EQ(r.zoomOutHilite, 0);
    }
}

TEST_F(ControllerFixture, PressOnAButtonDoesNotDragButElsewhereItDrags) {
    Attach(640, 480);
    MyInstanceType& r = rec();
    // Goes through the plug-in's event entry, as a browser's mouse press does, so that the choice
    // between button and drag is covered as well.
    auto pressEvent = [&](int h, int v) {
        SetPort(pane.port);
        // The event's point is in the port's local coordinates, and with the origin at 0, 0 these
        // match the pane's pixels.
        SetOrigin(0, 0);
        EventRecord e{};
        e.what = mouseDown;
        e.where.h = (SInt16)h;
        e.where.v = (SInt16)v;
        CaptureStdout([&] { browser.funcs().event(npp, &e); });
    };
    // Zoom-out button, released at once: one zoom step, no drag.
    PlatformScriptAction tap[] = {ScriptAction(0.0, kPlatformRelease)};
    PlatformSetScript(tap, 1, pane.port);
    r.panVelocity = 0.0f;
    r.tiltVelocity = 0.0f;
    pressEvent(42, 466);
    EXPECT_GT(r.fov, 80.0f);
    EXPECT_EQ(r.panVelocity, 0.0f);

    // Elsewhere the drag runs until the button comes up and turns the view with the mouse.
    PlatformScriptAction drag[4] = {ScriptAction(0.0, kPlatformPress), ScriptAction(0.0, kPlatformMove), ScriptAction(0.3, kPlatformMove),
                                    ScriptAction(0.4, kPlatformRelease)};
    // The mouse starts at the pane's middle and is 100 pixels to the right after 0.3 seconds, at
    // the same height, so the drag has a purely horizontal distance to turn into pan speed.
    drag[1].x = 320;
    drag[1].y = 240;
    drag[2].x = 420;
    drag[2].y = 240;
    PlatformSetScript(drag, 4, pane.port);
    r.fov = 80.0f;
    UInt64 start = PlatformClockNanoseconds();
    pressEvent(320, 240);
    // 0.4 seconds is the scripted release: the event call must not return before it.
    EXPECT_GE(PlatformClockNanoseconds() - start, 400000000ULL);
    EXPECT_NE(r.panVelocity, 0.0f);
    EXPECT_EQ(r.fov, 80.0f);
}

TEST_F(ControllerFixture, LogoAndDirectoryOpenTheirPages) {
    Attach(640, 480);
    TempDir dir;
    const std::string opener = dir.file("opener.sh");
    const std::string record = dir.file("opened.txt");
    WriteFileBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
    chmod(opener.c_str(), 0755);
    const char* oldBrowser = getenv("BROWSER");
    // Copied at once, because the text that getenv returns may change with the next setenv.
    std::string saved = oldBrowser ? oldBrowser : "";

    setenv("BROWSER", opener.c_str(), 1);
    std::string out;
    EXPECT_TRUE(Press(84.0f, 466.0f, &out));    // logo area, nx 0.6
    EXPECT_EQ(out, "");
    // The opener runs as a process of its own. Waiting here makes sure that its line is written
    // before the second one starts, which the comparison of the whole file depends on.
    ASSERT_TRUE(WaitForOpeners());
    EXPECT_TRUE(Press(126.0f, 466.0f, &out));   // directory area, nx 0.9
    EXPECT_EQ(out, "");
    ASSERT_TRUE(WaitForOpeners());
    EXPECT_EQ(ReadFileBytes(record), "https://orvalund.example/\nhttps://orvalund.example/pano/plugin/vrdirectory.html\n");
    EXPECT_FALSE(Press(70.0f, 466.0f));         // nx 0.5: between the zoom-out button and the logo

    // An opener that cannot be started, and no opener at all: the messages, and the press still
    // counts.
    setenv("BROWSER", (dir.path() + "/no-such-browser").c_str(), 1);
    EXPECT_TRUE(Press(84.0f, 466.0f, &out));
    // rfind with position 0 tests for a beginning. The error number behind the minus sign is left
    // open.
    EXPECT_TRUE(out.rfind("LaunchURL: ICLaunchURL failed -", 0) == 0) << out;
    const char* oldPath = getenv("PATH");
    std::string savedPath = oldPath ? oldPath : "";
    setenv("BROWSER", "", 1);
    // The folder holds just the opener script and its record, so no program can be found there by
    // name.
    setenv("PATH", dir.path().c_str(), 1);
    EXPECT_TRUE(Press(126.0f, 466.0f, &out));
    EXPECT_TRUE(out.rfind("LaunchURL: ICStart failed -", 0) == 0) << out;
    setenv("PATH", savedPath.c_str(), 1);
    if (oldBrowser)
        setenv("BROWSER", saved.c_str(), 1);
    else
        unsetenv("BROWSER");
    const std::string opened = ReadFileBytes(record);
    // Still the two lines of the first part: neither failed attempt reached the recording script.
    EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 2);
}

TEST_F(ControllerFixture, PreferencesButtonOpensTheDialog) {
    Attach(640, 480);
    // The command is waiting before the dialog opens and dismisses it, so the press can return
    // without a user.
    PlatformScriptAction cancel = ScriptAction(0.0, kPlatformCommand, "not!");
    PlatformSetScript(&cancel, 1, pane.port);
    unsigned long swaps = PlatformSwapCount();
    EXPECT_TRUE(Press(168.0f, 466.0f));   // nx 1.2
    // Exactly two frames are shown during the press, and the button is no longer highlighted when
    // it returns.
    EXPECT_EQ(PlatformSwapCount() - swaps, 2u);
    EXPECT_EQ(rec().prefsHilite, 0);
}
