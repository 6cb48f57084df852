// Start-up with a bundle that lacks its interface-definition file. A process keeps the first
// bundle it finds, so this lives in its own test program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <regex>

#include "TestBrowser.h"
#include "mac_specific.h"
#include "prefs.h"

using namespace orvalund_test;

TEST(StartupWithoutInterfaceFile, StopsWithItsMessageAndReadsNoPreferences) {
    TempDir copy;
    const std::string bundle = copy.file("OrvalundVR.plugin");
    std::string cmd = "cp -r '" + BundleDir() + "' '" + bundle + "' && rm '" + bundle + "/Resources/OurResources.ui'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    ASSERT_FALSE(FileExists(bundle + "/Resources/OurResources.ui"));
    PlatformRegisterBundle(bundle.c_str());

    TestBrowser browser;
    mkdir((browser.ConfigHome() + "/Orvalund").c_str(), 0755);
    WriteFileBytes(browser.PrefsFile(), std::string("\x01\x02\x01", 3));
    memset(&gPrefs, 0x5C, sizeof(gPrefs));
    PrefsType before = gPrefs;

    std::string out;
    EXPECT_EQ(browser.Start(&out), NPERR_GENERIC_ERROR);
    char found[4096], wanted[4096];
    ASSERT_NE(gBundle, nullptr);
    ASSERT_NE(realpath(CFBundleGetPOSIXPath(gBundle), found), nullptr);
    ASSERT_NE(realpath(bundle.c_str(), wanted), nullptr);
    EXPECT_STREQ(found, wanted);
    EXPECT_TRUE(std::regex_match(out, std::regex("NP_Initialize: CreateNibReferenceWithCFBundle failed, -?[0-9]+\n")))
        << out;
    EXPECT_NE(out, "NP_Initialize: CreateNibReferenceWithCFBundle failed, 0\n");
    EXPECT_EQ(gNibs, nullptr);
    EXPECT_EQ(memcmp(&before, &gPrefs, sizeof(gPrefs)), 0);
    // Every slot is free all the same, and shutting down has nothing to release.
    for (int i = 0; i < kMaxInstances; i++) EXPECT_EQ(gMyInstances[i].isActive, 0);
    browser.Shutdown(&out);
    EXPECT_EQ(out, "NP_Shutdown...\n\n\n");
}
