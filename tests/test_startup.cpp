// Start-up with the built bundle: the interface file, the Preferences folder and the
// Resources folder are found, quietly.
#include <gtest/gtest.h>
#include <string.h>

#include "TestBrowser.h"
#include "mac_specific.h"

using namespace orvalund_test;

TEST(Startup, FindsEverythingAndSaysNothing) {
    TestBrowser browser;
    std::string out;
    ASSERT_EQ(browser.Start(&out), NPERR_NO_ERROR);
    EXPECT_EQ(out, "");
    EXPECT_NE(gBundle, nullptr);
    EXPECT_NE(gNibs, nullptr);
    EXPECT_TRUE(FileExists(browser.ConfigHome() + "/Orvalund"));

    // The Resources folder spec has an empty name and resolves the images inside the folder.
    EXPECT_EQ(gMyResourcesFolderFSSpec.name[0], 0);
    Str255 name;
    c2pstrcpy(name, "logo.tif");
    FSSpec logo;
    FSMakeFSSpec(gMyResourcesFolderFSSpec.vRefNum, gMyResourcesFolderFSSpec.parID, name, &logo);
    char path[1024];
    ASSERT_EQ(FSSpecGetPOSIXPath(&logo, path, sizeof(path)), noErr);
    char real[4096];
    ASSERT_NE(realpath(BundleDir().c_str(), real), nullptr);
    EXPECT_EQ(std::string(path), std::string(real) + "/Resources/logo.tif");
}

TEST(Startup, StartingAgainAfterShutdownFreesEverySlot) {
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    const CFBundleRef bundle = gBundle;
    for (int i = 0; i < kMaxInstances; i++) gMyInstances[i].isActive = 1;
    // Started again with no shut-down between: the leak-checking run sees the interface
    // reference of the first start go, and the bundle is the one object of the first.
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    for (int i = 0; i < kMaxInstances; i++) EXPECT_EQ(gMyInstances[i].isActive, 0) << i;
    EXPECT_EQ(gBundle, bundle);
    EXPECT_NE(gNibs, nullptr);
}
