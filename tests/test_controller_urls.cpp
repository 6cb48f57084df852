// The two web pages of the controller come from the bundle's settings. A process keeps the
// first bundle it finds, so a bundle with other settings gets its own test program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "TestBrowser.h"

using namespace orvalund_test;

// Copies the plugin bundle into a temporary directory, rewrites its settings and registers the
// copy before the headless platform and browser start. Two clicks on controller icons then run a
// small script in place of a web browser. The script appends the address it is given to a file,
// which the test compares at the end.
TEST(ControllerPages, ComeFromTheBundleSettings) {
    TempDir copy;
    const std::string bundle = copy.file("OrvalundVR.plugin");
    ASSERT_EQ(system(("cp -r '" + BundleDir() + "' '" + bundle + "'").c_str()), 0);
    std::string info = ReadFileBytes(bundle + "/Info.ini");
    size_t urls = info.find("[urls]");
    ASSERT_NE(urls, std::string::npos);
    // Everything from [urls] to the end of the file is replaced, not just that section.
    info = info.substr(0, urls) + "[urls]\nhomepage=https://pages.test/start.html\ndirectory_host=http://dir.test:8080\n";
    WriteFileBytes(bundle + "/Info.ini", info);
    PlatformRegisterBundle(bundle.c_str());

    UseHeadlessPlatform();
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    NPP npp = browser.NewInstance();
    ASSERT_NE(npp, nullptr);
    TestPane pane;
    pane.Make(640, 480, 0, 0, 640, 480);
    CaptureStdout([&] { browser.funcs().setwindow(npp, &pane.window); });

    const std::string opener = copy.file("opener.sh");
    const std::string record = copy.file("opened.txt");
    WriteFileBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
    chmod(opener.c_str(), 0755);
    setenv("BROWSER", opener.c_str(), 1);
    const int slot = browser.Slot(npp);
    CaptureStdout([&] {
        EXPECT_TRUE(CheckClickOnControllerIcon(slot, 84.0f, 466.0f));
        // Waiting here keeps the two recorded lines in click order.
        EXPECT_TRUE(WaitForOpeners());
        EXPECT_TRUE(CheckClickOnControllerIcon(slot, 126.0f, 466.0f));
        EXPECT_TRUE(WaitForOpeners());
    });
    unsetenv("BROWSER");
    // The homepage is opened as written, while the directory host gets a path appended.
    EXPECT_EQ(ReadFileBytes(record), "https://pages.test/start.html\nhttp://dir.test:8080/pano/plugin/vrdirectory.html\n");
    browser.Destroy(npp);
    pane.Dispose();
}
