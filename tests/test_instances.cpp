// The instance table, the entry points and the small fixed answers, driven as a browser does.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "TestBrowser.h"
#include "mac_specific.h"

using namespace orvalund_test;

namespace {

// Every field that has a default when a slot is taken.
void ExpectDefaults(const MyInstanceType& r, SInt16 browserType) {
    EXPECT_EQ(r.isActive, 1);
    EXPECT_EQ(r.port, nullptr);
    EXPECT_EQ(r.aglContext, nullptr);
    // The browser type is the one expectation the caller passes in, because it follows from the
    // user agent at creation and not from a constant.
    EXPECT_EQ(r.browserType, browserType);
    EXPECT_STREQ(r.streamURL, "");
    EXPECT_STREQ(r.thumbnailURL, "");
    EXPECT_EQ(r.thumbnailLoaded, 0);
    EXPECT_EQ(r.thumbnailBuffer, nullptr);
    EXPECT_EQ(r.thumbnailTexture, kNoTexture);
    EXPECT_EQ(r.thumbnailScale, 1.0f);
    EXPECT_EQ(r.overlayText[0], 0);
    EXPECT_EQ(r.textAlpha, 0.0f);
    EXPECT_EQ(r.fontSize, 32);
    EXPECT_EQ(r.fontLoaded, 0);
    EXPECT_EQ(r.npWindow, nullptr);
    EXPECT_EQ(r.fileQueued, 0);
    EXPECT_EQ(r.streamLength, 0u);
    EXPECT_EQ(r.bytesReceived, 0u);
    EXPECT_EQ(r.isDownloading, 1);
    EXPECT_EQ(r.loadingIndex, -1);
    EXPECT_EQ(r.fov, 80.0f);
    EXPECT_EQ(r.maxFOV, 140.0f);
    EXPECT_EQ(r.minFOV, 10.0f);
    EXPECT_EQ(r.fadeLevel, 0.0f);
    EXPECT_EQ(r.splashAlpha, 1.0f);
    EXPECT_EQ(r.tiltVelocity, 0.0f);
    EXPECT_EQ(r.panVelocity, 0.0f);
    EXPECT_EQ(r.tilt, 0.0f);
    EXPECT_EQ(r.pan, 0.0f);
    EXPECT_EQ(r.tiltMin, -90.0f);
    EXPECT_EQ(r.tiltMax, 90.0f);
    EXPECT_EQ(r.autoPan, 0);
    EXPECT_EQ(r.dragFriction, 0);
    EXPECT_EQ(r.paneWidth, 0);
    EXPECT_EQ(r.paneHeight, 0);
    EXPECT_EQ(r.paneAspect, 1.0f);
    EXPECT_EQ(r.texturesReady, 0);
    // The index streamed after each check names the failing entry, so one slot left out of a reset
    // loop can be told from a reset that did not run.
    for (int t = 0; t < 8; t++) {
        EXPECT_EQ(r.faceTextures[t], kNoTexture) << t;
        EXPECT_EQ(r.faceBuffers[t], nullptr) << t;
    }
    for (int s = 0; s < kNumSprites; s++) {
        EXPECT_EQ(r.sprites[s].buffer, nullptr) << s;
        EXPECT_EQ(r.sprites[s].textureName, kNoTexture) << s;
    }
    EXPECT_EQ(r.zoomInHilite, 0);
    EXPECT_EQ(r.zoomOutHilite, 0);
    EXPECT_EQ(r.prefsHilite, 0);
    EXPECT_EQ(r.controllerMinimized, 0);
    EXPECT_EQ(r.showController, 1);
    EXPECT_EQ(r.controllerAnimating, 0);
    EXPECT_EQ(r.controllerScale, 200.0f);
    EXPECT_EQ(r.controllerX, -400.0f);
    // 0.1 has no exact binary form, so this exact comparison holds only while the record is given
    // the float 0.1f and no step is added to it.
    EXPECT_EQ(r.controllerVelocity, 0.1f);
    EXPECT_EQ(r.compressTextures, 0);
    EXPECT_EQ(r.compressionOff, 1);
}

}  // namespace

TEST(Instances, TwentyFirstInstanceFailsAndLeavesTheOthersAlone) {
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    std::vector<NPP> npps;
    // Fills the whole table in order. Each instance gets its own index as PAN, a mark that later
    // shows whether a record was overwritten or swapped with another.
    for (int i = 0; i < kMaxInstances; i++) {
        std::string out;
        NPP npp = browser.NewInstance({{"PAN", std::to_string(i)}}, nullptr, &out);
        ASSERT_NE(npp, nullptr);
        EXPECT_EQ(browser.Slot(npp), i);
        // The newline belongs to the searched text: without it "Slot #1" would also be found in
        // "Slot #10".
        EXPECT_NE(out.find("Got Instance Slot #" + std::to_string(i) + "\n"), std::string::npos) << out;
        npps.push_back(npp);
    }

    // The snapshot is taken with memcpy so that padding bytes are copied too; the memcmp below
    // compares whole records, padding included.
    static MyInstanceType before[kMaxInstances];
    memcpy(before, gMyInstances, sizeof(before));

    // Starts as success, so the error checked below must have been written by the refused call.
    NPError err = NPERR_NO_ERROR;
    std::string out;
    // FOV 30 differs from the default of 80, so a refused instance that still wrote its parameters
    // into some record would change the table.
    EXPECT_EQ(browser.NewInstance({{"FOV", "30"}}, &err, &out), nullptr);
    EXPECT_EQ(err, NPERR_GENERIC_ERROR);
    // The comparison is exact: the browser line is printed before the slot search, and a refusal
    // adds neither a slot line nor a parameter count.
    EXPECT_EQ(out, std::string("Browser = ") + TestBrowser::kSafariUA + "\n");
    EXPECT_EQ(memcmp(before, gMyInstances, sizeof(before)), 0);
    // Looks each record up through its own handle, which the byte comparison of the table cannot
    // do: handle i must still lead to the record whose pan is i.
    for (int i = 0; i < kMaxInstances; i++) EXPECT_EQ(browser.Record(npps[i]).pan, (float)i);
}

TEST(Instances, FreedSlotIsReusedWithEveryDefault) {
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    std::vector<NPP> npps;
    // Every slot is taken first, so that after one Destroy slot 3 is the only free one and the
    // next instance has to land there.
    for (int i = 0; i < kMaxInstances; i++) npps.push_back(browser.NewInstance());

    // The instance in slot 3 changes everything it can before it goes.
    MyInstanceType& old = browser.Record(npps[3]);
    // Each value set here differs from the one ExpectDefaults wants, so any field that the next
    // user of the slot inherits makes that check fail.
    old.fov = 33.0f;
    old.showController = 0;
    old.loadingIndex = 5;
    old.controllerX = 0.0f;
    old.controllerMinimized = 1;
    old.fadeLevel = 1.0f;
    old.splashAlpha = 0.0f;
    old.texturesReady = 1;
    old.isDownloading = 0;
    old.fileQueued = 1;
    // This field, portX and textureWidth are not covered by ExpectDefaults; they are checked by
    // hand at the end and must come back as zero.
    old.isEquirectangular = 1;
    old.portX = 17;
    old.textureWidth = 1024;
    strcpy(old.streamURL, "http://host/old.mov");
    strcpy(old.thumbnailURL, "old.jpg");
    old.overlayText[0] = 3;
    // One block for each kind of buffer a record owns. From here they belong to the record and the
    // test never frees them. Faces and sprites use an index other than 0, so a release that
    // handles just the first entry is noticed.
    old.faceBuffers[2] = (UInt8*)malloc(16);
    old.thumbnailBuffer = (UInt8*)malloc(16);
    old.sprites[4].buffer = (UInt8*)malloc(16);

    std::string out;
    EXPECT_EQ(browser.Destroy(npps[3], &out), NPERR_NO_ERROR);
    EXPECT_EQ(out, "NPP_Destroy...\n\n");
    // Read by table index, since the handle of slot 3 was given up by Destroy.
    EXPECT_EQ(gMyInstances[3].isActive, 0);
    // What the record owned is given back.
    EXPECT_EQ(gMyInstances[3].faceBuffers[2], nullptr);
    EXPECT_EQ(gMyInstances[3].thumbnailBuffer, nullptr);
    EXPECT_EQ(gMyInstances[3].sprites[4].buffer, nullptr);

    // The slot was last used under the Safari agent, type 0. Changing to Firefox, type 1, shows
    // that the type is worked out again for the new instance.
    browser.SetUserAgent(TestBrowser::kFirefoxUA);
    NPP again = browser.NewInstance();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(browser.Slot(again), 3);
    ExpectDefaults(browser.Record(again), 1);
    // Fields without a default do not carry the previous user's values either.
    EXPECT_EQ(browser.Record(again).isEquirectangular, 0);
    EXPECT_EQ(browser.Record(again).portX, 0);
    EXPECT_EQ(browser.Record(again).textureWidth, 0);
}

TEST(Instances, NoParametersGiveAllDefaultsAndTheStartLines) {
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    std::string out;
    NPP npp = browser.NewInstance({}, nullptr, &out);
    ASSERT_NE(npp, nullptr);
    EXPECT_EQ(out, std::string("Browser = ") + TestBrowser::kSafariUA + "\nGot Instance Slot #0\n# input parameters = 0\n");
    ExpectDefaults(browser.Record(npp), 0);
    // The handle carries the slot number itself, cast to a pointer. Slot 0 is therefore a null
    // pdata, and null must not be read as "no instance".
    EXPECT_EQ(npp->pdata, (void*)(intptr_t)0);

    NPP second = browser.NewInstance({{"src", "a.mov"}, {"width", "640"}}, nullptr, &out);
    EXPECT_EQ(browser.Slot(second), 1);
    EXPECT_NE(out.find("# input parameters = 2\n"), std::string::npos);
}

TEST(Instances, UserAgentDecidesTheBrowserType) {
    // The names are tried in a fixed order, Safari, Firefox, Netscape, and their place in the
    // string does not matter: "Firefox/1.5 Safari/412" is 0 although Firefox comes first. Case
    // counts, so the all-lowercase string falls through to 3, as does an empty one.
    struct Case {
        const char* ua;
        SInt16 type;
    } cases[] = {
        {"Mozilla/5.0 AppleWebKit/412 Safari/412", 0},
        {"Mozilla/5.0 Firefox/1.5 Safari/412", 0},
        {"Netscape/7.2 Safari", 0},
        {"Mozilla/5.0 Gecko/20051111 Firefox/1.5", 1},
        {"Netscape Firefox", 1},
        {"Mozilla/5.0 Gecko/20050519 Netscape/8.0.1", 2},
        {"Opera/9.0", 3},
        {"safari firefox netscape", 3},
        {"", 3},
    };
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    for (const Case& c : cases) {
        browser.SetUserAgent(c.ua);
        std::string out;
        NPP npp = browser.NewInstance({}, nullptr, &out);
        ASSERT_NE(npp, nullptr) << c.ua;
        EXPECT_EQ(browser.Record(npp).browserType, c.type) << c.ua;
        // Compares the first output line with its newline. If there is none, find gives npos, npos
        // + 1 wraps to 0, and the empty substring fails the comparison.
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), std::string("Browser = ") + c.ua + "\n");
        // Gives the slot back, so each case starts with an empty table.
        browser.Destroy(npp);
    }
}

TEST(Instances, MissingUserAgentCountsAsAnotherBrowser) {
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    // A lambda without captures converts to the plain function pointer that this global holds.
    NPN_UserAgent = [](NPP) -> const char* { return nullptr; };
    std::string out;
    NPP npp = browser.NewInstance({{"THUMBNAIL", "t.jpg"}}, nullptr, &out);
    ASSERT_NE(npp, nullptr);
    // "Browser = " and the newline are 11 characters, so a null agent is printed as empty text.
    EXPECT_EQ(out.substr(0, 11), "Browser = \n");
    EXPECT_EQ(browser.Record(npp).browserType, 3);
    // THUMBNAIL was passed in, yet the URL stays empty: without a user agent the parameter is not
    // taken over.
    EXPECT_STREQ(browser.Record(npp).thumbnailURL, "");
}

TEST(Instances, EntryPointsAndFixedAnswers) {
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);

    NPPluginFuncs funcs;
    // A known filler in every byte means that each pointer compared below must really have been
    // written by NP_GetEntryPoints.
    memset(&funcs, 0x5A, sizeof(funcs));
    // Remembers the filler in javaClass, the one member that has to be left as the browser
    // supplied it.
    void* javaClass = funcs.javaClass;
    EXPECT_EQ(NP_GetEntryPoints(&funcs), NPERR_NO_ERROR);
    EXPECT_EQ(funcs.size, sizeof(NPPluginFuncs));
    EXPECT_EQ(funcs.version, 11);
    EXPECT_EQ(funcs.newp, &NPP_New);
    EXPECT_EQ(funcs.destroy, &NPP_Destroy);
    EXPECT_EQ(funcs.setwindow, &NPP_SetWindow);
    EXPECT_EQ(funcs.newstream, &NPP_NewStream);
    EXPECT_EQ(funcs.destroystream, &NPP_DestroyStream);
    EXPECT_EQ(funcs.asfile, &NPP_StreamAsFile);
    EXPECT_EQ(funcs.writeready, &NPP_WriteReady);
    EXPECT_EQ(funcs.write, &NPP_Write);
    EXPECT_EQ(funcs.print, &NPP_Print);
    EXPECT_EQ(funcs.event, &NPP_HandleEvent);
    EXPECT_EQ(funcs.urlnotify, &NPP_URLNotify);
    EXPECT_EQ(funcs.getvalue, &NPP_GetValue);
    EXPECT_EQ(funcs.setvalue, &NPP_SetValue);
    EXPECT_EQ(funcs.javaClass, javaClass);

    NPP npp = browser.NewInstance();
    ASSERT_NE(npp, nullptr);
    MyInstanceType before = browser.Record(npp);
    // The answer does not depend on the variable asked for: each call reports success and leaves
    // the value alone. The marker in value would show a write.
    for (int v : {1, 2, 3, 5, 10, 14, 15, 999}) {
        long value = 0x1234567;
        EXPECT_EQ(browser.funcs().getvalue(npp, (NPPVariable)v, &value), NPERR_NO_ERROR);
        EXPECT_EQ(value, 0x1234567);
        EXPECT_EQ(browser.funcs().setvalue(npp, (NPNVariable)v, &value), NPERR_NO_ERROR);
    }
    NPStream stream{};
    // Asked three times because the answer is fixed and must not shrink from call to call.
    for (int i = 0; i < 3; i++) EXPECT_EQ(browser.funcs().writeready(npp, &stream), 50000);
    // Both calls get a null last argument and must neither print nor touch the record, which is
    // compared with its copy afterwards.
    std::string out = CaptureStdout([&] {
        browser.funcs().print(npp, nullptr);
        browser.funcs().urlnotify(npp, "http://host/x", NPRES_DONE, nullptr);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(memcmp(&before, &browser.Record(npp), sizeof(before)), 0);
}

TEST(Instances, ShutdownReleasesTheInterfaceFileAndSaysSo) {
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    // Shows that Start opened it, so the null found at the end is the work of Shutdown.
    EXPECT_NE(gNibs, nullptr);
    std::string out;
    browser.Shutdown(&out);
    EXPECT_EQ(out, "NP_Shutdown...\n\n\n");
    EXPECT_EQ(gNibs, nullptr);
}
