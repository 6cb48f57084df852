// A cubic movie opened through orvalund-view, headless, as a user would see it.
#include <gtest/gtest.h>

#include "HostRun.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// Sides are dim on their right half, top and bottom on their lower half: a mirrored or turned
// face shows the halves the wrong way round.
using Colour = RGB;
const RGB* const kFaces = kCubeFaceColours;

class CubeThroughHost : public ::testing::Test {
protected:
    void SetUp() override {
        movie = MakeHalvesCube(dir.path(), 256);
        ASSERT_FALSE(movie.empty());
    }
    HostResult Snapshot(const std::vector<std::string>& extra, Picture* pic) {
        std::vector<std::string> args = {"--snapshot", dir.file("shot.png"), "--size", "400x300"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(movie);
        HostResult r = RunHost(args, {"XDG_CONFIG_HOME=" + dir.path()});
        EXPECT_TRUE(pic->Load(dir.file("shot.png"))) << r.err;
        return r;
    }
    TempDir dir;
    std::string movie;
};

Colour Half(Colour c) { return {c.r / 2, c.g / 2, c.b / 2}; }

}  // namespace

TEST_F(CubeThroughHost, EachPanShowsItsFaceUnmirrored) {
    struct Case {
        const char* pan;
        int face;
    } cases[] = {{"0", 0}, {"90", 1}, {"180", 2}, {"270", 3}};
    for (const Case& c : cases) {
        Picture pic;
        HostResult r = Snapshot({"--param", std::string("PAN=") + c.pan}, &pic);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(pic.width, 400);
        Colour full = kFaces[c.face], dim = Half(full);
        EXPECT_TRUE(pic.Near(160, 150, full.r, full.g, full.b)) << "pan " << c.pan;
        EXPECT_TRUE(pic.Near(240, 150, dim.r, dim.g, dim.b)) << "pan " << c.pan;
        // The logo (drawn from the top-left corner) has faded out: the panorama shows there.
        EXPECT_TRUE(pic.Near(60, 60, full.r, full.g, full.b)) << "pan " << c.pan;
    }
}

TEST_F(CubeThroughHost, LookingDownOrUpShowsTheBottomOrTopWithItsFarEdgeTowardsTheFront) {
    // Down: the bottom with its top towards the front; up: the top with its bottom towards it.
    struct Case {
        const char* tilt;
        int face;
    } cases[] = {{"-90", 5}, {"90", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("tilt ") + c.tilt);
        Picture pic;
        HostResult r = Snapshot({"--param", std::string("TILT=") + c.tilt}, &pic);
        ASSERT_EQ(r.status, 0) << r.err;
        Colour full = kFaces[c.face], dim = Half(full);
        EXPECT_TRUE(pic.Near(200, 110, full.r, full.g, full.b));
        EXPECT_TRUE(pic.Near(200, 190, dim.r, dim.g, dim.b));
    }
}

TEST_F(CubeThroughHost, RedBarGrowsWhileDownloadingAndGoesWhenTheStreamEnds) {
    // 400 x 300 pane: controller unit 120, overlay unit 156; the bars run from x = 35.88 at
    // y 140.4 .. 154.44.
    int length = (int)ReadFileBytes(movie).size();
    std::string rate = std::to_string(length / 4);   // four seconds of download
    Picture early, later, done;
    // Looking at the blue back face, so that nothing red but the bar is in the picture.
    // Still arriving when the run ends: a failed stream for the exit status, its bar in the picture.
    ASSERT_EQ(Snapshot({"--rate", rate, "--after", "1.0", "--param", "PAN=180"}, &early).status, 1);
    ASSERT_EQ(Snapshot({"--rate", rate, "--after", "3.0", "--param", "PAN=180"}, &later).status, 1);
    HostResult r = Snapshot({"--rate", rate, "--param", "PAN=180"}, &done);
    ASSERT_EQ(r.status, 0);
    auto redLength = [](const Picture& p) {
        int n = 0;
        for (int x = 36; x < 400; x++)
            if (p.Near(x, 147, 204, 0, 0, 30)) n++;
        return n;
    };
    int a = redLength(early), b = redLength(later), c = redLength(done);
    EXPECT_GT(a, 10);
    EXPECT_GT(b, a + 20);
    EXPECT_EQ(c, 0);
    EXPECT_NE(r.out.find("NPP_DestroyStream - Done!"), std::string::npos);
}
