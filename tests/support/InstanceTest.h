// A started browser with one instance, and a pane that a test may give it.
#pragma once
#include <gtest/gtest.h>

#include "TestBrowser.h"

namespace orvalund_test {

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessPlatform();
        ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
        npp = browser.NewInstance();
        ASSERT_NE(npp, nullptr);
    }
    void TearDown() override {
        if (npp) browser.Destroy(npp);
        pane.Dispose();
    }
    MyInstanceType& rec() { return browser.Record(npp); }

    // Gives the instance the pane (w x h at (x, y) in a window of windowW x windowH) through
    // NPP_SetWindow; the instance then has its draw context.
    void AttachPane(int windowW, int windowH, int x, int y, int w, int h) {
        pane.Make(windowW, windowH, x, y, w, h);
        CaptureStdout([&] { browser.funcs().setwindow(npp, &pane.window); });
        ASSERT_NE(rec().aglContext, nullptr);
    }

    TestBrowser browser;
    NPP npp = nullptr;
    TestPane pane;
};

}  // namespace orvalund_test
