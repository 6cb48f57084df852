// Runs of orvalund-view that keep their preferences in a private folder, with a small solid
// panorama ready in it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixtures.h"
#include "HostRun.h"
#include "TestBrowser.h"

namespace orvalund_test {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        jpeg = dir.file("pano.jpg");
        std::string bytes = MakeSolidJPEG(256, 128, 40, 90, 200);
        ASSERT_FALSE(bytes.empty());
        WriteFileBytes(jpeg, bytes);
    }
    // The host with XDG_CONFIG_HOME at dir, after the other assignments in env.
    HostResult RunPrivate(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        env.push_back("XDG_CONFIG_HOME=" + dir.path());
        return RunHost(args, env);
    }
    TempDir dir;
    std::string jpeg;   // 256 x 128
};

}  // namespace orvalund_test
