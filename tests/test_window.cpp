// The pane the browser gives an instance: what is recorded, when it is ignored, the draw
// context made once, and a data file that arrived before the first window.
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <string.h>

#include "Fixtures.h"
#include "InstanceTest.h"
#include "TestBrowser.h"
#include "ogl.h"

using namespace orvalund_test;

namespace {

// Adds two calls into the plug-in to the fixture's instance (npp), pane and record (rec()). Both
// return the text printed meanwhile, which the tests compare with the record.
struct WindowFixture : public InstanceTest {
    // A null w is passed on as it is, since one test needs just that. Leaving out which means the
    // fixture's own instance. Ignored calls have to report success too, so the error check covers
    // them as well.
    std::string SetWindow(NPWindow* w, NPP which = nullptr) {
        // Starts as a failure, so a callback that was never run can't pass for one that succeeded.
        NPError err = 1;
        std::string out = CaptureStdout([&] { err = browser.funcs().setwindow(which ? which : npp, w); });
        EXPECT_EQ(err, NPERR_NO_ERROR);
        return out;
    }
    // Tells the instance that a finished download lies at path. The stream and the path's
    // characters last only for this call.
    std::string AsFile(const std::string& path) {
        NPStream stream{};
        stream.url = "http://host/room.mov";
        return CaptureStdout([&] { browser.funcs().asfile(npp, &stream, path.c_str()); });
    }
};

}  // namespace

// The expected scales run from 120 for the small panes to 200 for the large ones, with 640 x 480
// (140) and 700 x 500 (150) between them. The pane of 1 x 0 shows that a height of zero gives the
// lowest scale and no failure.
TEST_F(WindowFixture, RecordsThePaneAndSizesTheController) {
    const struct {
        int w, h;
        float scale;
    } cases[] = {
        {640, 480, 140.0f}, {400, 300, 120.0f}, {1024, 768, 200.0f}, {960, 640, 200.0f},
        {200, 150, 120.0f}, {1600, 1200, 200.0f}, {700, 500, 150.0f}, {1, 0, 120.0f},
    };
    // The port is big enough for the largest case: at 30, 40 a pane of 1600 x 1200 ends at 1630,
    // 1240, inside 1700 x 1300.
    pane.Make(1700, 1300, 30, 40, 640, 480);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        pane.window.width = (uint32_t)c.w;
        pane.window.height = (uint32_t)c.h;
        // The order is top, left, bottom, right; 640 x 480 gives 40, 30, 520, 670.
        pane.SetClip(40, 30, 40 + c.h, 30 + c.w);
        // Cleared before each call, so the 1 and 0.1 expected below must come from this call and
        // not from the case before.
        rec().controllerAnimating = 0;
        rec().controllerVelocity = 0.0f;
        SetWindow(&pane.window);
        EXPECT_EQ(rec().controllerScale, c.scale);
        EXPECT_EQ(rec().paneWidth, c.w);
        EXPECT_EQ(rec().paneHeight, c.h);
        EXPECT_EQ(rec().clipRect.top, 40);
        EXPECT_EQ(rec().clipRect.left, 30);
        EXPECT_EQ(rec().clipRect.bottom, 40 + c.h);
        EXPECT_EQ(rec().clipRect.right, 30 + c.w);
        EXPECT_EQ(rec().npWindow, &pane.window);
        EXPECT_EQ(rec().port, pane.port);
        EXPECT_EQ(rec().window, GetWindowFromPort(pane.port));
        // The port's offsets are the pane's position negated: a pane at 30, 40 gives -30 and -40.
        EXPECT_EQ(rec().portX, -30);
        EXPECT_EQ(rec().portY, -40);
        EXPECT_EQ(rec().controllerAnimating, 1);
        EXPECT_EQ(rec().controllerVelocity, 0.1f);
    }
}

// A rise in the swap count stands for a drawn frame. Both calls have to draw, but only the first
// may make a context; the second must still take over the new size and scale.
TEST_F(WindowFixture, FirstAcceptedCallMakesTheContextAndLaterOnesKeepIt) {
    pane.Make(800, 600, 0, 0, 640, 480);
    unsigned long swaps = PlatformSwapCount();
    std::string out = SetWindow(&pane.window);
    EXPECT_EQ(CountOf(out, "OpenGL draw context created!\n"), 1u) << out;
    AGLContext context = rec().aglContext;
    ASSERT_NE(context, nullptr);
    EXPECT_GT(PlatformSwapCount(), swaps);

    pane.window.width = 400;
    pane.window.height = 300;
    pane.SetClip(0, 0, 300, 400);
    // The count runs on for the whole process, so it is read again before each step and only
    // compared with its own earlier value.
    swaps = PlatformSwapCount();
    out = SetWindow(&pane.window);
    EXPECT_EQ(CountOf(out, "OpenGL draw context created!"), 0u) << out;
    EXPECT_EQ(rec().aglContext, context);
    EXPECT_EQ(rec().paneWidth, 400);
    EXPECT_EQ(rec().controllerScale, 120.0f);
    EXPECT_GT(PlatformSwapCount(), swaps);
}

// Three calls are turned away: no window record, one without a port, and one parked far off to the
// left. The first two print a reason and the third is silent.
TEST_F(WindowFixture, IgnoredCallsChangeNothingAndDrawNothing) {
    pane.Make(800, 600, 0, 0, 640, 480);
    static MyInstanceType before;
    // Copied byte by byte, padding included, so that the memcmp below can compare the whole record
    // and notice a change in any field.
    memcpy(&before, &rec(), sizeof(before));
    unsigned long swaps = PlatformSwapCount();

    EXPECT_EQ(SetWindow(nullptr), "NPWindow == nil\n");
    NPWindow noPort = pane.window;
    noPort.window = nullptr;
    EXPECT_EQ(SetWindow(&noPort), "window == nil\n");
    NPWindow parked = pane.window;
    // One step past the limit: -1001 is ignored, while -1000 below is accepted and makes the
    // context.
    parked.x = -1001;
    EXPECT_EQ(SetWindow(&parked), "");
    EXPECT_EQ(memcmp(&before, &rec(), sizeof(before)), 0);
    EXPECT_EQ(PlatformSwapCount(), swaps);

    NPWindow edge = pane.window;
    edge.x = -1000;
    SetWindow(&edge);
    // The record keeps the pointer it was given and not a copy of the window, so the address
    // itself is compared.
    EXPECT_EQ(rec().npWindow, &edge);
    EXPECT_NE(rec().aglContext, nullptr);
    EXPECT_GT(PlatformSwapCount(), swaps);
}

// Textures need a context, so a file that comes first is only noted, with fileQueued at 1, until
// the window call has made one.
TEST_F(WindowFixture, QueuedMovieIsParsedOnceTheContextExists) {
    // Has to outlive the window call: the file is read then, and not when it is announced.
    TempDir dir;
    std::string movie = MakePatternCube(dir.path());
    ASSERT_NE(movie, "");
    std::string out = AsFile(movie);
    ASSERT_NE(out.find("queuing the file for later"), std::string::npos) << out;
    ASSERT_EQ(rec().fileQueued, 1);

    pane.Make(800, 600, 0, 0, 640, 480);
    out = SetWindow(&pane.window);
    EXPECT_EQ(CountOf(out, "Parsing the queued file...\n"), 1u) << out;
    // The context comes first, the file after it.
    EXPECT_LT(out.find("OpenGL draw context created!"), out.find("Parsing the queued file..."));
    EXPECT_EQ(rec().fileQueued, 0);
    EXPECT_EQ(rec().texturesReady, 1);
    for (int f = 0; f < 6; f++) EXPECT_NE(rec().faceTextures[f], kNoTexture) << f;

    // The same window once more: the queue was emptied, so the movie is not parsed a second time.
    out = SetWindow(&pane.window);
    EXPECT_EQ(CountOf(out, "Parsing the queued file"), 0u) << out;
}

// The opposite order to the queued movie: with a context in place, the file is loaded within the
// asfile call and a frame is drawn.
TEST_F(WindowFixture, FileAfterTheWindowLoadsAtOnce) {
    pane.Make(800, 600, 0, 0, 640, 480);
    SetWindow(&pane.window);
    ASSERT_NE(rec().aglContext, nullptr);
    TempDir dir;
    std::string image = dir.file("room.jpg");
    WriteFileBytes(image, MakePatternJPEG(512, 256, 3));
    NPStream stream{};
    stream.url = "http://host/pano/room.jpg";
    stream.end = (uint32_t)ReadFileBytes(image).size();
    uint16_t stype = 0;
    char mime[] = "image/jpeg";
    // Announcing the stream as image/jpeg marks the instance as equirectangular, which the file
    // that follows depends on.
    CaptureStdout([&] { browser.funcs().newstream(npp, mime, &stream, 0, &stype); });
    ASSERT_EQ(rec().isEquirectangular, 1);
    unsigned long swaps = PlatformSwapCount();
    std::string out = AsFile(image);
    EXPECT_EQ(out.find("queuing"), std::string::npos) << out;
    EXPECT_EQ(rec().fileQueued, 0);
    EXPECT_EQ(rec().texturesReady, 1);
    // An equirectangular picture fills eight textures, where the cube movie above fills six.
    for (int s = 0; s < 8; s++) EXPECT_NE(rec().faceTextures[s], kNoTexture) << s;
    EXPECT_GT(PlatformSwapCount(), swaps);
}

// The port is a record with no window behind it. That is only reported: the pane, the offsets and
// the scale are stored as for a live window.
TEST_F(WindowFixture, PortWithoutLiveWindowIsReportedAndRecordedAnyway) {
    NP_Port deadPort{};
    deadPort.portx = -5;
    NPWindow w{};
    w.window = &deadPort;
    w.width = 640;
    w.height = 480;
    std::string out = SetWindow(&w);
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the message.
    EXPECT_EQ(out.rfind("IsValidWindowPtr == false\n", 0), 0u) << out;
    EXPECT_EQ(rec().npWindow, &w);
    EXPECT_EQ(rec().window, nullptr);
    EXPECT_EQ(rec().portX, -5);
    EXPECT_EQ(rec().paneWidth, 640);
    EXPECT_EQ(rec().controllerScale, 140.0f);
}

// Two instances with a context each; the first is destroyed while the second's context is current.
// If the first deleted its textures without switching contexts, the equal numbers would take the
// second's away.
TEST_F(WindowFixture, DestroyDeletesTexturesInItsOwnContext) {
    pane.Make(1400, 600, 0, 0, 640, 480);
    SetWindow(&pane.window);
    NPP other = browser.NewInstance();
    TestPane otherPane;
    otherPane.Make(800, 600, 0, 0, 640, 480);
    SetWindow(&otherPane.window, other);
    MyInstanceType& second = browser.Record(other);
    ASSERT_NE(second.aglContext, nullptr);
    ASSERT_NE(rec().aglContext, nullptr);
    GLuint kept = second.sprites[kSpriteBar].textureName;
    ASSERT_NE(kept, kNoTexture);
    // Both contexts number their textures alike, so deleting in the wrong one would hit these.
    ASSERT_EQ(rec().sprites[kSpriteBar].textureName, kept);

    // The second instance drew last, so its context is the current one.
    CaptureStdout([&] { OGL_DrawScene(browser.Slot(other)); });
    browser.Destroy(npp);
    // The question has to be put in the second context, as the destroy may have left another one
    // current, or none.
    aglSetCurrentContext(second.aglContext);
    EXPECT_TRUE(glIsTexture(kept));
    browser.Destroy(other);
    // That instance was destroyed above, so the fixture must not go on holding a pointer to it.
    npp = nullptr;
    // The pane goes after the instance that draws into it.
    otherPane.Dispose();
}

// The three writes of 50000, 0 and 10000 bytes add up to the announced 60000. The empty one counts
// as well: it adds no bytes, yet draws a frame like the others.
TEST_F(WindowFixture, EveryWriteDrawsAFrameOnceThereIsAContext) {
    pane.Make(800, 600, 0, 0, 640, 480);
    SetWindow(&pane.window);
    NPStream stream{};
    stream.url = "http://host/room.mov";
    stream.end = 60000;
    uint16_t stype = 0;
    char mime[] = "video/quicktime";
    CaptureStdout([&] { browser.funcs().newstream(npp, mime, &stream, 0, &stype); });
    char data[50000] = {};
    for (int32_t len : {50000, 0, 10000}) {
        SCOPED_TRACE(len);
        unsigned long swaps = PlatformSwapCount();
        uint32_t before = rec().bytesReceived;
        // The offset is the number of bytes received so far, so the pieces follow one another
        // without a gap.
        EXPECT_EQ(browser.funcs().write(npp, &stream, (int32_t)before, len, data), len);
        EXPECT_EQ(rec().bytesReceived, before + (uint32_t)len);
        EXPECT_EQ(PlatformSwapCount() - swaps, 1u);
    }
    // Closing the stream stops the progress bar but draws nothing itself.
    unsigned long swaps = PlatformSwapCount();
    CaptureStdout([&] { browser.funcs().destroystream(npp, &stream, NPRES_DONE); });
    EXPECT_EQ(rec().isDownloading, 0);
    EXPECT_EQ(PlatformSwapCount(), swaps);
}
