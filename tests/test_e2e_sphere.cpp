// An equirectangular JPEG opened through orvalund-view, headless: where the sphere looks.
#include <gtest/gtest.h>

#include <cmath>

#include "HostRun.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

struct Colour {
    int r, g, b;
};
// Quarters of the image's width, left to right; the upper half full colour, the lower half
// half as bright.
const Colour kQuarters[4] = {{220, 0, 0}, {0, 200, 0}, {0, 0, 220}, {220, 220, 0}};

class SphereThroughHost : public ::testing::Test {
protected:
    void SetUp() override {
        image = dir.file("pano.jpg");
        const int w = 1024, h = 512;
        std::vector<unsigned char> rgb((size_t)w * h * 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                Colour c = kQuarters[x * 4 / w];
                int div = y < h / 2 ? 1 : 2;
                unsigned char* p = &rgb[((size_t)y * w + (size_t)x) * 3];
                p[0] = (unsigned char)(c.r / div);
                p[1] = (unsigned char)(c.g / div);
                p[2] = (unsigned char)(c.b / div);
            }
        WriteFileBytes(image, EncodeRGBJPEG(rgb, w, h));
    }
    void Snapshot(const std::vector<std::string>& params, Picture* pic) {
        std::vector<std::string> args = {"--snapshot", dir.file("shot.png"), "--size", "400x300"};
        for (const auto& p : params) {
            args.push_back("--param");
            args.push_back(p);
        }
        args.push_back(image);
        HostResult r = RunHost(args, {"XDG_CONFIG_HOME=" + dir.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("eq section size = 256 x 256"), std::string::npos) << r.out;
        ASSERT_TRUE(pic->Load(dir.file("shot.png")));
    }
    static bool IsFull(const Picture& p, int x, int y, int quarter) {
        Colour c = kQuarters[quarter];
        return p.Near(x, y, c.r, c.g, c.b);
    }
    static bool IsDim(const Picture& p, int x, int y, int quarter) {
        Colour c = kQuarters[quarter];
        return p.Near(x, y, c.r / 2, c.g / 2, c.b / 2);
    }
    TempDir dir;
    std::string image;
};

}  // namespace

TEST_F(SphereThroughHost, PanZeroLooksThreeQuartersAcrossOnTheHorizon) {
    Picture p;
    Snapshot({}, &p);
    EXPECT_TRUE(IsFull(p, 160, 130, 2));   // left of centre, just above the horizon
    EXPECT_TRUE(IsFull(p, 240, 130, 3));   // right of centre: unmirrored
    EXPECT_TRUE(IsDim(p, 160, 170, 2));    // below the horizon
    EXPECT_TRUE(IsDim(p, 240, 170, 3));
}

TEST_F(SphereThroughHost, PanNinetyLooksAtTheImagesLeftEdge) {
    Picture p;
    Snapshot({"PAN=90"}, &p);
    EXPECT_TRUE(IsFull(p, 160, 130, 3));   // the right edge wraps round to meet it
    EXPECT_TRUE(IsFull(p, 240, 130, 0));
}

TEST_F(SphereThroughHost, TiltingUpMovesTowardsTheTop) {
    Picture p;
    Snapshot({"TILT=45"}, &p);
    EXPECT_TRUE(IsFull(p, 160, 150, 2));
    EXPECT_TRUE(IsFull(p, 160, 250, 2));   // even the lower part of the view is above the horizon
}

TEST_F(SphereThroughHost, ThePolesClose) {
    for (const char* tilt : {"TILT=90", "TILT=-90"}) {
        Picture p;
        Snapshot({tilt}, &p);
        for (int k = 0; k < 16; k++) {
            double a = k * M_PI / 8;
            for (int radius : {2, 20, 60}) {
                int x = 200 + (int)lround(radius * cos(a)), y = 150 + (int)lround(radius * sin(a));
                const unsigned char* px = p.At(x, y);
                EXPECT_GT(px[0] + px[1] + px[2], 60) << tilt << " hole at " << x << "," << y;
            }
        }
    }
}
