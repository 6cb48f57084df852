// Navigation: the drift step, the zoom step, and the drag loop driven by a scripted mouse on
// the virtual clock.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "render_fixture.h"
#include "cube.h"
#include "prefs.h"

using namespace orvalund_test;

namespace {

// Checks how the view's pan, tilt and field of view change over time. The step tests fill in a
// record of slot 0, set its frameTime by hand and call UpdateCubeDrift or ZoomStep directly. The
// DragTest cases attach a real instance to a pane, queue timed mouse and key events and run
// InteractivelyDragCube until the button is up, then read the speeds left in the record. Both
// kinds start from FreshRecord, which puts the motion, limits and hilites back to known values but
// leaves frameTime and dragFriction alone, so a test that depends on those must set them itself.
MyInstanceType& FreshRecord(int slot) {
    MyInstanceType& r = gMyInstances[slot];
    r.pan = 0;
    r.tilt = 0;
    r.tiltMin = -90;
    r.tiltMax = 90;
    r.panVelocity = 0;
    r.tiltVelocity = 0;
    r.autoPan = 0;
    r.fov = 80;
    r.minFOV = 10;
    r.maxFOV = 140;
    r.zoomInHilite = 0;
    r.zoomOutHilite = 0;
    return r;
}

TEST(DriftStep, MovesByTheSpeedsAndDrainsThemWithFriction) {
    struct Case {
        const char* what;
        float tilt, tiltVelocity, pan, panVelocity, dt;
        bool friction, autoPan;
        float wantTilt, wantTiltVelocity, wantPan, wantPanVelocity;
    } cases[] = {
        {"no friction keeps the speeds", 10, 20, 5, -40, 0.1f, false, false, 12, 20, 1, -40},
        {"friction at 10 fps keeps a fifth", 10, 20, 5, -40, 0.1f, true, false, 12, 4, 1, -8},
        {"friction at 40 fps keeps four fifths", 0, 10, 0, 10, 0.025f, true, false, 0.25f, 8, 0.25f, 8},
        {"one step of 1/6 s stops the motion", 0, 30, 0, 60, 1.0f / 6.0f, true, false, 5, 0, 10, 0},
        {"a step of 1/8 s stops it too", 0, 16, 0, 8, 0.125f, true, false, 2, 0, 1, 0},
        {"auto-pan ignores friction", 0, 0, 100, 30, 0.1f, true, true, 0, 0, 103, 30},
        {"tilt held at its upper limit", 90, 30, 0, 0, 0.1f, true, false, 90, 6, 0, 0},
        {"tilt held at its lower limit", -89, -30, 0, 0, 0.1f, false, false, -90, -30, 0, 0},
        {"pan is never wrapped", 0, 0, 359, 100, 0.1f, false, false, 0, 0, 369, 100},
    };
    for (const Case& c : cases) {
        MyInstanceType& r = FreshRecord(0);
        r.tilt = c.tilt;
        r.tiltVelocity = c.tiltVelocity;
        r.pan = c.pan;
        r.panVelocity = c.panVelocity;
        r.frameTime = c.dt;
        r.autoPan = c.autoPan;
        // The position moves by the old speed first, then friction leaves 1 - 8 x dt of that
        // speed, never less than 0. With tilt 10, speed 20 and dt 0.1 the tilt becomes 10 + 2 = 12
        // and the speed 20 x 0.2 = 4. From dt 1/8 s on the factor is 0, so a slow frame stops the
        // motion instead of reversing it.
        UpdateCubeDrift(0, c.friction);
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(r.tilt, c.wantTilt);
        EXPECT_FLOAT_EQ(r.tiltVelocity, c.wantTiltVelocity);
        EXPECT_FLOAT_EQ(r.pan, c.wantPan);
        EXPECT_FLOAT_EQ(r.panVelocity, c.wantPanVelocity);
    }
}

TEST(DriftStep, TiltStaysAtTheLimitWhileItsSpeedDecays) {
    MyInstanceType& r = FreshRecord(0);
    r.tilt = 90;
    r.tiltVelocity = 30;
    r.frameTime = 0.1f;
    float speed = 30;
    for (int step = 0; step < 5; step++) {
        UpdateCubeDrift(0, true);
        speed *= 0.2f;
        EXPECT_EQ(r.tilt, 90.0f);
        // The tolerance scales with the speed, because rounding errors add up over the repeated
        // multiplications.
        EXPECT_NEAR(r.tiltVelocity, speed, speed * 1e-5f);
    }
    // Turned round, the view leaves the limit at once.
    r.tiltVelocity = -10;
    // frameTime is still 0.1, so the tilt goes from 90 to 90 - 1 = 89. Motion against the limit
    // has left no hidden overshoot to work off first.
    UpdateCubeDrift(0, false);
    EXPECT_FLOAT_EQ(r.tilt, 89.0f);
}

TEST(ZoomStep, MovesFortyDegreesPerSecondAndStopsExactlyAtTheLimits) {
    struct Case {
        float fov, dt;
        bool zoomIn;
        float want;
    } cases[] = {
        {80, 0.1f, true, 76},  {80, 0.1f, false, 84}, {11, 0.1f, true, 10},  {10, 0.1f, true, 10},
        {139, 0.1f, false, 140}, {140, 1.0f / 6.0f, false, 140}, {80, 0.0f, true, 80},
    };
    for (const Case& c : cases) {
        MyInstanceType& r = FreshRecord(0);
        r.fov = c.fov;
        r.frameTime = c.dt;
        r.zoomInHilite = 1;
        r.zoomOutHilite = 0;
        // A step of 0.1 s is worth 4 degrees: 80 becomes 76 or 84, while 11 would become 7 and is
        // held at minFOV, 10.
        ZoomStep(0, c.zoomIn);
        EXPECT_FLOAT_EQ(r.fov, c.want) << c.fov << (c.zoomIn ? " in" : " out");
        // The hilites belong to the callers.
        EXPECT_EQ(r.zoomInHilite, 1);
        EXPECT_EQ(r.zoomOutHilite, 0);
    }
}

// The drag loop, with a live pane so that its frames advance the virtual clock.
class DragTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        pane = &NewPane(200, 150, 0, 0, 200, 150);
        npp = NewQuietInstance(*pane);
        ASSERT_NE(npp, nullptr);
        slot = browser.Slot(npp);
        // gPrefs is shared by the whole process, so the frictionMode a test sets would otherwise
        // leak into later tests.
        savedPrefs = gPrefs;
    }
    void TearDown() override {
        gPrefs = savedPrefs;
        PlatformSetScript(nullptr, 0, pane->port);
        RenderTest::TearDown();
    }

    static PlatformScriptAction Act(double t, PlatformActionKind kind, int x = 0, int y = 0, const char* name = "") {
        return ScriptAction(t, kind, name, x, y);
    }

    // Press at (100, 80), jump by (dx, dy) at once, hold until releaseAt seconds.
    void Drag(int dx, int dy, double releaseAt, const std::vector<PlatformScriptAction>& extra = {}) {
        std::vector<PlatformScriptAction> s = {Act(0, kPlatformMove, 100, 80), Act(0, kPlatformPress)};
        // The jump is timed just after the press, so it counts as a drag from (100, 80) and not as
        // a press somewhere else.
        if (dx != 0 || dy != 0) s.push_back(Act(0.0001, kPlatformMove, 100 + dx, 80 + dy));
        for (const PlatformScriptAction& a : extra) s.push_back(a);
        // The drag loop runs as long as the button is down, so the script needs a release to end
        // it.
        s.push_back(Act(releaseAt, kPlatformRelease));
        // The sort must be stable: the first move and the press share time 0, and the pointer has
        // to be in place before the button goes down. Keys pressed at time 0 likewise stay behind
        // the press.
        std::stable_sort(s.begin(), s.end(), [](const PlatformScriptAction& a, const PlatformScriptAction& b) {
            return a.time < b.time;
        });
        PlatformSetScript(s.data(), (int)s.size(), pane->port);
        output = CaptureStdout([&] { InteractivelyDragCube(slot); });
    }

    MyInstanceType& R() { return browser.Record(npp); }

    TestPane* pane = nullptr;
    NPP npp = nullptr;
    int slot = -1;
    PrefsType savedPrefs{};
    std::string output;
};

// Mode 1 gives full sensitivity with friction, mode 2 a fifth of it without friction, whatever the
// page asks. Mode 3 follows dragFriction, behaving like mode 1 when it is set and like mode 2 when
// it is not. The other values tried, 0 and 7, keep full sensitivity and take only the friction
// from the page.
TEST_F(DragTest, FrictionModeAndPageWishChooseSensitivityAndFriction) {
    struct Case {
        UInt8 mode, dragFriction;
        float speedPer100px;   // pan speed after one 100 pixel move
        bool friction;
    } cases[] = {
        {1, 0, 180, true}, {1, 1, 180, true},  {2, 0, 36, false}, {2, 1, 36, false},
        {3, 0, 36, false}, {3, 1, 180, true},  {0, 0, 180, false}, {0, 1, 180, true},
        {7, 0, 180, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frictionMode " << (int)c.mode << " dragFriction " << (int)c.dragFriction);
        gPrefs.frictionMode = c.mode;

        // Released on the pass after the move: the speed is the move's alone.
        FreshRecord(slot);
        R().dragFriction = c.dragFriction;
        Drag(100, 0, 0.01);
        EXPECT_FLOAT_EQ(R().panVelocity, c.speedPer100px);
        EXPECT_EQ(R().tiltVelocity, 0.0f);

        // Held still for some passes more: friction drains the speed, or it stays.
        FreshRecord(slot);
        R().dragFriction = c.dragFriction;
        Drag(100, 0, 0.1);
        if (c.friction) {
            EXPECT_GT(R().panVelocity, 0.0f);
            // At 1/60 s a pass, friction leaves about 0.87 of the speed, so three drained passes
            // are enough to fall below 0.75. The loose bound avoids depending on the exact number
            // of passes.
            EXPECT_LT(R().panVelocity, 0.75f * c.speedPer100px);
        } else {
            EXPECT_FLOAT_EQ(R().panVelocity, c.speedPer100px);
        }
        EXPECT_GT(R().pan, 0.0f);   // dragging right turns the view right
    }
}

TEST_F(DragTest, HundredPixelsRightFromRestGiveThirtySixDegreesPerSecond) {
    gPrefs.frictionMode = 3;
    FreshRecord(slot);
    R().dragFriction = 0;
    Drag(100, 0, 0.1);
    EXPECT_EQ(R().panVelocity, 36.0f);
    // Back to where the press was: the speed of the moment of the press returns.
    FreshRecord(slot);
    // dragFriction is still 0 from above, so nothing drains between the moves: 100 pixels out add
    // 36 and 100 pixels back take 36 off.
    Drag(100, 0, 0.2, {Act(0.1, kPlatformMove, 100, 80)});
    EXPECT_NEAR(R().panVelocity, 0.0f, 1e-4f);
}

TEST_F(DragTest, NarrowViewsTurnMoreSlowly) {
    gPrefs.frictionMode = 1;   // full sensitivity, friction irrelevant for one move
    struct Case {
        float fov, speed;
    } cases[] = {{140, 180}, {80, 180}, {70, 0.89f * 180}, {10, 0.23f * 180}, {-20, 0.01f * 180}};
    // The expected factors follow 0.12 + 0.011 x fov, kept between 0.01 and 1. A fov of 70 gives
    // 0.89, 80 reaches 1, and -20 would give -0.1 and is raised to 0.01.
    for (const Case& c : cases) {
        FreshRecord(slot);
        R().fov = c.fov;
        // Lowered so that the fov of -20 lies within the record's own limits.
        R().minFOV = -30;
        Drag(0, 100, 0.01);
        EXPECT_NEAR(R().tiltVelocity, c.speed, 1e-3) << "fov " << c.fov;
        EXPECT_EQ(R().panVelocity, 0.0f);
    }
}

TEST_F(DragTest, APressEndsTheAutoPanKeepingFortyPercent) {
    gPrefs.frictionMode = 2;
    FreshRecord(slot);
    R().autoPan = 1;
    R().panVelocity = 50;
    Drag(0, 0, 0.05);
    EXPECT_EQ(R().autoPan, 0);
    // 50 x 0.4 = 20, and mode 2 has no friction, so the value survives the whole hold.
    EXPECT_FLOAT_EQ(R().panVelocity, 20.0f);
    // Later idle drift steps with friction slow it down.
    R().frameTime = 0.1f;
    // This works only because the press cleared autoPan, as an auto-panning view ignores friction.
    // A fifth of 20 is left.
    UpdateCubeDrift(slot, true);
    EXPECT_FLOAT_EQ(R().panVelocity, 4.0f);
}

TEST_F(DragTest, APressAlreadyReleasedDrawsNothing) {
    FreshRecord(slot);
    R().autoPan = 1;
    R().panVelocity = 10;
    R().zoomInHilite = 1;
    // The script moves the pointer but never presses, so the button is already up when the loop
    // first looks. The press still has its side effects: auto-pan ends with 10 x 0.4 = 4 and the
    // hilite is cleared.
    std::vector<PlatformScriptAction> s = {Act(0, kPlatformMove, 10, 10)};
    PlatformSetScript(s.data(), (int)s.size(), pane->port);
    unsigned long swaps = PlatformSwapCount();
    InteractivelyDragCube(slot);
    EXPECT_EQ(PlatformSwapCount(), swaps);
    EXPECT_EQ(R().autoPan, 0);
    EXPECT_FLOAT_EQ(R().panVelocity, 4.0f);
    EXPECT_EQ(R().zoomInHilite, 0);
}

TEST_F(DragTest, EachPassDrawsOneFrame) {
    gPrefs.frictionMode = 2;
    FreshRecord(slot);
    // Earlier drawing may have raised the counter already, so only the difference is compared.
    unsigned long swaps = PlatformSwapCount();
    Drag(0, 0, 0.1);
    // Passes at 0, 1/60, ... 5/60 s; the button is up at 6/60 s.
    EXPECT_EQ(PlatformSwapCount() - swaps, 6u);
}

TEST_F(DragTest, ShiftZoomsInControlZoomsOutBothTogetherZoomIn) {
    gPrefs.frictionMode = 2;
    struct Case {
        std::vector<const char*> keys;
        float startFov;
        double holdFor;
        float wantFov;   // < 0: only the direction is checked
        int direction;
    } cases[] = {
        {{"shift"}, 80, 0.1, -1, -1},
        {{"control"}, 80, 0.1, -1, +1},
        {{"shift", "control"}, 80, 0.1, -1, -1},
        {{"shift"}, 12, 1.0, 10, -1},     // stops exactly at minFOV
        {{"control"}, 135, 1.0, 140, +1}, // stops exactly at maxFOV
        {{}, 80, 0.1, 80, 0},
    };
    for (const Case& c : cases) {
        FreshRecord(slot);
        R().fov = c.startFov;
        std::vector<PlatformScriptAction> keys;
        for (const char* k : c.keys) keys.push_back(Act(0, kPlatformKeyDown, 0, 0, k));
        std::vector<PlatformScriptAction> all = keys;
        // The keys go up 0.05 s after the button, so they are held for the whole drag and are
        // still down when the loop ends.
        for (const char* k : c.keys) all.push_back(Act(c.holdFor + 0.05, kPlatformKeyUp, 0, 0, k));
        // At 40 degrees per second, 12 reaches 10 after 0.05 s and 135 reaches 140 after 0.125 s,
        // so a hold of 1 s pushes well against the limit.
        Drag(0, 0, c.holdFor, all);
        SCOPED_TRACE(testing::Message() << c.keys.size() << " keys from fov " << c.startFov);
        if (c.wantFov >= 0) {
            EXPECT_EQ(R().fov, c.wantFov);
        }
        if (c.direction < 0) {
            EXPECT_LT(R().fov, c.startFov);
        }
        if (c.direction > 0) {
            EXPECT_GT(R().fov, c.startFov);
        }
        // Unlike ZoomStep, the drag loop must leave both hilites off, even though the keys are
        // still held.
        EXPECT_EQ(R().zoomInHilite, 0);
        EXPECT_EQ(R().zoomOutHilite, 0);
    }
}

}  // namespace
