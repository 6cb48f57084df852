// Browser events for one pane: which idle events draw, keyboard zoom, F1 and the pane test.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <functional>

#include "AGL.h"
#include "Events.h"
#include "Fixtures.h"
#include "InstanceTest.h"
#include "SwapRecorder.h"
#include "TestBrowser.h"
#include "mac_specific.h"

using namespace orvalund_test;

// Lets a test act from inside the next frame the plug-in shows.
ORVALUND_RECORD_SWAPS()

namespace {

const int kPaneX = 100, kPaneY = 50;

struct EventFixture : public InstanceTest {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InstanceTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(AttachPane(900, 700, kPaneX, kPaneY, 640, 480));
        PlatformSetScript(nullptr, 0, pane.port);
    }
    void TearDown() override {
        PlatformSetScript(nullptr, 0, nullptr);
        InstanceTest::TearDown();
    }

    // A panorama that has faded in and stands still.
    void MakeQuiet() {
        rec().fadeLevel = 1.0f;
        rec().splashAlpha = 0.0f;
        rec().panVelocity = 0.0f;
        rec().tiltVelocity = 0.0f;
        rec().controllerAnimating = 0;
        rec().controllerX = 0.0f;
        rec().controllerVelocity = 0.0f;
        rec().zoomInHilite = 0;
        rec().zoomOutHilite = 0;
    }

    // An event at a point given in pane coordinates, sent as the browser does: its port
    // current and its origin on the pane.
    int16_t Send(EventKind what, int h, int v, UInt32 message = 0, std::string* out = nullptr) {
        SetPort(pane.port);
        SetOrigin((SInt16)-kPaneX, (SInt16)-kPaneY);
        EventRecord event{};
        event.what = what;
        event.message = message;
        event.where.h = (SInt16)(h + kPaneX);
        event.where.v = (SInt16)(v + kPaneY);
        int16_t handled = 0;
        std::string text = CaptureStdout([&] { handled = browser.funcs().event(npp, &event); });
        if (out) *out = text;
        return handled;
    }
    unsigned long SwapsOf(EventKind what, int h = 10, int v = 10, UInt32 message = 0) {
        unsigned long before = PlatformSwapCount();
        EXPECT_EQ(Send(what, h, v, message), 1);
        return PlatformSwapCount() - before;
    }
};

}  // namespace

TEST_F(EventFixture, PaneTestIncludesTheRightAndBottomEdges) {
    const struct {
        int x, y;
        bool inside;
    } cases[] = {
        {0, 0, true},     {640, 480, true},  {640, 0, true},    {0, 480, true}, {320, 240, true},
        {641, 100, false}, {100, 481, false}, {-1, 0, false},   {0, -1, false}, {-300, -300, false},
    };
    int slot = browser.Slot(npp);
    for (const auto& c : cases)
        EXPECT_EQ(IsMouseInPluginPane(slot, c.x, c.y), c.inside) << c.x << ", " << c.y;

    // Sizes compare as signed numbers.
    NPWindow huge = pane.window;
    huge.width = 0xFFFFFFFFu;
    rec().npWindow = &huge;
    EXPECT_FALSE(IsMouseInPluginPane(slot, 0, 0));
    rec().npWindow = nullptr;
    EXPECT_FALSE(IsMouseInPluginPane(slot, 10, 10));
    rec().npWindow = &pane.window;
}

TEST_F(EventFixture, IdleDrawsOnlyWhileSomethingChanges) {
    const struct {
        const char* what;
        void (*change)(MyInstanceType&);
        unsigned long swaps;
    } cases[] = {
        {"still", [](MyInstanceType&) {}, 0},
        {"not yet faded in", [](MyInstanceType& r) { r.fadeLevel = 0.5f; }, 1},
        {"logo still showing", [](MyInstanceType& r) { r.splashAlpha = 0.01f; }, 1},
        {"controller sliding", [](MyInstanceType& r) { r.controllerAnimating = 1; }, 1},
        {"pan drifting", [](MyInstanceType& r) { r.panVelocity = 0.0011f; }, 1},
        {"tilt drifting back", [](MyInstanceType& r) { r.tiltVelocity = -0.0011f; }, 1},
        // No float is exactly 0.001: 0.001f lies just above it, the float before it just below.
        {"drift at 0.001f", [](MyInstanceType& r) { r.panVelocity = 0.001f; }, 1},
        {"tilt drift at -0.001f", [](MyInstanceType& r) { r.tiltVelocity = -0.001f; }, 1},
        {"drift below the threshold",
         [](MyInstanceType& r) {
             r.panVelocity = nextafterf(0.001f, 0.0f);
             r.tiltVelocity = -nextafterf(0.001f, 0.0f);
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeQuiet();
        c.change(rec());
        EXPECT_EQ(SwapsOf(nullEvent), c.swaps);
    }
    // Speeds at the threshold are left as they are, not reset.
    EXPECT_EQ(rec().panVelocity, nextafterf(0.001f, 0.0f));
    EXPECT_EQ(rec().tiltVelocity, -nextafterf(0.001f, 0.0f));

    // A highlighted zoom button is drawn released once, then idle events are quiet again.
    MakeQuiet();
    rec().zoomInHilite = 1;
    rec().zoomOutHilite = 1;
    EXPECT_EQ(SwapsOf(nullEvent), 1u);
    EXPECT_EQ(rec().zoomInHilite, 0);
    EXPECT_EQ(rec().zoomOutHilite, 0);
    EXPECT_EQ(SwapsOf(nullEvent), 0u);
}

TEST_F(EventFixture, QuietIdleKeepsTheFrameTimerShort) {
    MakeQuiet();
    PlatformAdvanceClock(2000000000ULL);
    EXPECT_EQ(SwapsOf(nullEvent), 0u);
    // The quiet event restarted the interval: the next moving frame steps 50 ms, not 2 s.
    PlatformAdvanceClock(50000000ULL);
    rec().panVelocity = 5.0f;
    EXPECT_EQ(SwapsOf(nullEvent), 1u);
    EXPECT_NEAR(rec().frameTime, 0.05f, 1e-5);
}

TEST_F(EventFixture, ShiftZoomsInAtFortyDegreesPerSecondDownToTheLimit) {
    MakeQuiet();
    rec().minFOV = 60.0f;
    PlatformScriptAction shift = ScriptAction(0.0, kPlatformKeyDown, "shift");
    PlatformSetScript(&shift, 1, pane.port);
    int frames = 0;
    while (rec().fov > rec().minFOV && frames < 1000) {
        double step = 40.0 * rec().frameTime;
        float expected = (float)(rec().fov - step);
        if (expected < rec().minFOV) expected = rec().minFOV;
        EXPECT_EQ(SwapsOf(nullEvent, 320, 240), 1u);
        EXPECT_EQ(rec().fov, expected) << frames;
        EXPECT_EQ(rec().zoomInHilite, 1);
        frames++;
    }
    EXPECT_EQ(rec().fov, 60.0f);
    // 20 degrees at one virtual frame per event take half a second of frames.
    EXPECT_NEAR(frames, 30, 1);

    // Held at the limit it keeps drawing the pressed button without going below.
    EXPECT_EQ(SwapsOf(nullEvent, 320, 240), 1u);
    EXPECT_EQ(rec().fov, 60.0f);

    // With the mouse outside the pane the zoom stops; the first quiet event releases the button.
    rec().fov = 70.0f;
    EXPECT_EQ(SwapsOf(nullEvent, 700, 240), 1u);
    EXPECT_EQ(rec().fov, 70.0f);
    EXPECT_EQ(rec().zoomInHilite, 0);
    EXPECT_EQ(SwapsOf(nullEvent, 700, 240), 0u);
}

TEST_F(EventFixture, ControlZoomsOutAndShiftWinsOverIt) {
    MakeQuiet();
    rec().maxFOV = 85.0f;
    PlatformScriptAction control = ScriptAction(0.0, kPlatformKeyDown, "control");
    PlatformSetScript(&control, 1, pane.port);
    for (int i = 0; i < 100 && rec().fov < 85.0f; i++) Send(nullEvent, 5, 5);
    EXPECT_EQ(rec().fov, 85.0f);
    EXPECT_EQ(rec().zoomOutHilite, 1);
    EXPECT_EQ(rec().zoomInHilite, 0);

    PlatformScriptAction both[] = {ScriptAction(0.0, kPlatformKeyDown, "control"), ScriptAction(0.0, kPlatformKeyDown, "shift")};
    PlatformSetScript(both, 2, pane.port);
    float before = rec().fov;
    Send(nullEvent, 5, 5);
    EXPECT_LT(rec().fov, before);
    EXPECT_EQ(rec().zoomInHilite, 1);
}

TEST_F(EventFixture, OnlyF1OverThePaneOpensThePreferences) {
    const struct {
        UInt32 message;
        int h, v;
        bool opens;
    } cases[] = {
        {0x7A10, 320, 240, true}, {0x7A10, 640, 480, true}, {0x7A10, -1, 240, false}, {0x7A10, 320, 481, false},
        {0x7A11, 320, 240, false}, {0x17A10, 320, 240, false}, {0x0010, 320, 240, false}, {0x7A00, 320, 240, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.message) + " at " + std::to_string(c.h) + ", " + std::to_string(c.v));
        MakeQuiet();
        // The scripted user cancels a dialog at once.
        PlatformScriptAction cancel = ScriptAction(0.0, kPlatformCommand, "not!");
        PlatformSetScript(&cancel, 1, pane.port);
        EXPECT_EQ(SwapsOf(keyDown, c.h, c.v, c.message), c.opens ? 2u : 0u);
    }
}

TEST_F(EventFixture, OtherEventKindsDoNothing) {
    MakeQuiet();
    static MyInstanceType before;
    memcpy(&before, &rec(), sizeof(before));
    for (EventKind what : {mouseUp, keyUp, autoKey, updateEvt, activateEvt}) {
        EXPECT_EQ(SwapsOf(what, 20, 470, 0x7A10), 0u) << what;
    }
    EXPECT_EQ(memcmp(&before, &rec(), sizeof(before)), 0);
}

TEST_F(EventFixture, OtherBrowsersGetTheOriginSetFromThePortOffset) {
    // The browser leaves the port's origin at its corner; only Safari would have moved it.
    auto f1At = [&](int h, int v) {
        SetPort(pane.port);
        SetOrigin(0, 0);
        EventRecord event{};
        event.what = keyDown;
        event.message = 0x7A10;
        event.where.h = (SInt16)(h + kPaneX);
        event.where.v = (SInt16)(v + kPaneY);
        PlatformScriptAction cancel = ScriptAction(0.0, kPlatformCommand, "not!");
        PlatformSetScript(&cancel, 1, pane.port);
        unsigned long before = PlatformSwapCount();
        CaptureStdout([&] { browser.funcs().event(npp, &event); });
        return PlatformSwapCount() - before;
    };
    MakeQuiet();
    // Pane point (600, 450) lies in the pane; in window coordinates it would not.
    rec().browserType = 0;
    EXPECT_EQ(f1At(600, 450), 0u);
    rec().browserType = 1;
    EXPECT_EQ(f1At(600, 450), 2u);
}

TEST_F(EventFixture, NestedEventIsDropped) {
    // A second pane whose panorama has not faded in: an idle event of its own would draw.
    TestPane otherPane;
    otherPane.Make(400, 300, 0, 0, 320, 240);
    NPP other = browser.NewInstance();
    ASSERT_NE(other, nullptr);
    CaptureStdout([&] { browser.funcs().setwindow(other, &otherPane.window); });
    MyInstanceType& otherRec = browser.Record(other);
    ASSERT_NE(otherRec.aglContext, nullptr);
    ASSERT_LT(otherRec.fadeLevel, 1.0f);
    PlatformAdvanceClock(50000000ULL);

    // The first pane's idle event draws because its fade is running.
    MakeQuiet();
    rec().fadeLevel = 0.5f;

    static MyInstanceType before;
    static MyInstanceType firstBefore;
    int nestedCalls = 0;
    int16_t nestedResult = 0;
    unsigned long swapsAroundNested = 0;
    SwapRecorder::insideNextSwap = [&] {
        memcpy(&before, &otherRec, sizeof(before));
        memcpy(&firstBefore, &rec(), sizeof(firstBefore));
        EventRecord nested{};
        nested.what = nullEvent;
        nested.where.h = 10;
        nested.where.v = 10;
        unsigned long swaps = PlatformSwapCount();
        nestedResult = browser.funcs().event(other, &nested);
        swapsAroundNested = PlatformSwapCount() - swaps;
        nestedCalls++;
    };
    std::string out;
    unsigned long swaps = PlatformSwapCount();
    EXPECT_EQ(Send(nullEvent, 10, 10, 0, &out), 1);
    SwapRecorder::insideNextSwap = nullptr;

    ASSERT_EQ(nestedCalls, 1);
    EXPECT_EQ(nestedResult, 1);
    EXPECT_EQ(swapsAroundNested, 0u);
    EXPECT_EQ(memcmp(&before, &otherRec, sizeof(before)), 0);
    EXPECT_EQ(memcmp(&firstBefore, &rec(), sizeof(firstBefore)), 0);
    EXPECT_EQ(out, "");
    // The outer event still showed its own frame.
    EXPECT_EQ(PlatformSwapCount() - swaps, 1u);

    // Once the outer event is over, events for the other pane are handled again.
    unsigned long otherSwaps = PlatformSwapCount();
    EventRecord idle{};
    idle.what = nullEvent;
    EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(browser.funcs().event(other, &idle), 1); }), "");
    EXPECT_EQ(PlatformSwapCount() - otherSwaps, 1u);

    browser.Destroy(other);
    otherPane.Dispose();
}

TEST_F(EventFixture, StillLoadedPanoramaDrawsNothingOnIdle) {
    TempDir dir;
    std::string movie = MakePatternCube(dir.path());
    ASSERT_NE(movie, "");
    std::string sphere = dir.file("room.jpg");
    WriteFileBytes(sphere, MakePatternJPEG(512, 256, 7));

    const struct {
        const char* url;
        std::string path;
        bool bar;
    } panoramas[] = {{"http://host/room.mov", movie, true},
                     {"http://host/room.jpg", sphere, true},
                     {"http://host/room.mov", movie, false}};
    for (const auto& p : panoramas) {
        SCOPED_TRACE(std::string(p.url) + (p.bar ? "" : " CONTROLLER=false"));
        browser.Destroy(npp);
        npp = p.bar ? browser.NewInstance() : browser.NewInstance({{"CONTROLLER", "false"}});
        ASSERT_NE(npp, nullptr);
        CaptureStdout([&] { browser.funcs().setwindow(npp, &pane.window); });

        NPStream stream{};
        stream.url = p.url;
        stream.end = (uint32_t)ReadFileBytes(p.path).size();
        uint16_t stype = 0;
        char mime[] = "application/octet-stream";
        CaptureStdout([&] {
            browser.funcs().newstream(npp, mime, &stream, 0, &stype);
            browser.funcs().asfile(npp, &stream, p.path.c_str());
            browser.funcs().destroystream(npp, &stream, NPRES_DONE);
        });
        ASSERT_EQ(rec().texturesReady, 1);

        // Fade in and let the controller settle, drawing on every idle event meanwhile.
        // A hidden bar never moves: only its flag must rest.
        auto still = [&] {
            bool barRests = !p.bar || (rec().controllerVelocity == 0.0f && rec().controllerX == 0.0f);
            return rec().fadeLevel >= 1.0f && rec().splashAlpha <= 0.0f && rec().controllerAnimating == 0 &&
                   barRests && rec().zoomInHilite == 0 && rec().zoomOutHilite == 0 && rec().panVelocity == 0.0f &&
                   rec().tiltVelocity == 0.0f;
        };
        int events = 0;
        unsigned long settling = PlatformSwapCount();
        for (; events < 5000 && !still(); events++) Send(nullEvent, 320, 240);
        ASSERT_TRUE(still()) << "after " << events << " idle events";
        EXPECT_EQ(PlatformSwapCount() - settling, (unsigned long)events);

        unsigned long swaps = PlatformSwapCount();
        for (int n = 0; n < 100; n++) Send(nullEvent, 320, 240);
        EXPECT_EQ(PlatformSwapCount(), swaps);
        EXPECT_TRUE(still());
    }
}

// A load that follows another instance's destruction (which leaves no context current) still
// decides its texture sizes and makes its textures in its own context.
TEST_F(EventFixture, FileArrivingAfterAnotherInstanceWentIsShown) {
    TempDir dir;
    std::string movie = MakePatternCube(dir.path());
    ASSERT_NE(movie, "");
    std::string sphere = dir.file("room.jpg");
    WriteFileBytes(sphere, MakePatternJPEG(512, 256, 7));
    const struct {
        const char* url;
        std::string path;
    } panoramas[] = {{"http://host/room.mov", movie}, {"http://host/room.jpg", sphere}};
    for (const auto& p : panoramas) {
        SCOPED_TRACE(p.url);
        browser.Destroy(npp);
        npp = browser.NewInstance();
        ASSERT_NE(npp, nullptr);
        CaptureStdout([&] { browser.funcs().setwindow(npp, &pane.window); });

        NPStream stream{};
        stream.url = p.url;
        stream.end = (uint32_t)ReadFileBytes(p.path).size();
        uint16_t stype = 0;
        char mime[] = "application/octet-stream";
        CaptureStdout([&] { browser.funcs().newstream(npp, mime, &stream, 0, &stype); });

        TestPane otherPane;
        otherPane.Make(400, 300, 0, 0, 320, 240);
        NPP other = browser.NewInstance();
        ASSERT_NE(other, nullptr);
        CaptureStdout([&] { browser.funcs().setwindow(other, &otherPane.window); });
        browser.Destroy(other);
        otherPane.Dispose();
        ASSERT_EQ(aglGetCurrentContext(), nullptr);

        std::string out = CaptureStdout([&] {
            browser.funcs().asfile(npp, &stream, p.path.c_str());
            browser.funcs().destroystream(npp, &stream, NPRES_DONE);
        });
        EXPECT_EQ(out.find("NewGWorld failed"), std::string::npos) << out;
        ASSERT_EQ(rec().texturesReady, 1);
        for (int n = 0; n < 600 && rec().fadeLevel < 1.0f; n++) Send(nullEvent, 320, 240);
        ASSERT_GE(rec().fadeLevel, 1.0f);
        unsigned char rgba[4];
        pane.Pixel(kPaneX + 320, kPaneY + 200, rgba);
        EXPECT_GT(rgba[0] + rgba[1] + rgba[2], 60) << "the pane stays black";
    }
}
