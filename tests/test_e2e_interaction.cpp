// Looking around and setting preferences through orvalund-view with a scripted user.
#include <gtest/gtest.h>

#include "HostRun.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// Each test gets its own fixture object, so the movie, the script and the saved preferences lie in
// a directory no other test shares.
class InteractionThroughHost : public ::testing::Test {
protected:
    void SetUp() override {
        movie = MakeHalvesCube(dir.path(), 256);
        ASSERT_FALSE(movie.empty());
    }
    // Pass a null pic when only the files left behind matter. A test that runs twice gives each
    // run its own shot name, while input.txt is written anew each time.
    HostResult Run(const std::string& script, const std::vector<std::string>& extra, Picture* pic,
                   const std::string& shot = "shot.png") {
        WriteFileBytes(dir.file("input.txt"), script);
        std::vector<std::string> args = {"--snapshot", dir.file(shot), "--size", "400x300", "--script",
                                         dir.file("input.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(movie);
        // Pointing the configuration directory at the temporary one makes the preferences file
        // land where the tests look for it.
        HostResult r = RunHost(args, {"XDG_CONFIG_HOME=" + dir.path()});
        if (pic) {
            EXPECT_TRUE(pic->Load(dir.file(shot))) << r.err;
        }
        return r;
    }
    static bool Shows(const Picture& p, int x, int y, int face) {
        const RGB& c = kCubeFaceColours[face];
        // Each face has a full and a half-bright side, and the view may stop on either, so both
        // shades count as that face.
        return p.Near(x, y, c.r, c.g, c.b) || p.Near(x, y, c.r / 2, c.g / 2, c.b / 2);
    }
    TempDir dir;
    std::string movie;
};

// Press in the middle once the panorama has faded in, move 100 pixels and hold there: at the
// default sensitivity the view turns at 36 degrees per second until the release.
std::string DragScript(int dx, int dy) {
    // With dx = 100 the pointer goes to 300 150 and is held from 1.7 to 3.5, 1.8 s at 36 degrees
    // per second: about 65 degrees, past the 45 where the next face begins.
    return "# drag from the centre\n"
           "1.5 move 200 150\n"
           "1.6 press\n"
           "1.7 move " + std::to_string(200 + dx) + " " + std::to_string(150 + dy) + "\n"
           "3.5 release\n";
}

// F1 over the pane opens the preferences dialog, where the first control is changed.
const char kOpenPrefsAndChangeOne[] =
    "2.0 move 200 150\n"
    "2.1 down F1\n"
    "2.2 up F1\n"
    "3.0 set Tcom 1\n";

}  // namespace

TEST_F(InteractionThroughHost, DragToTheRightTurnsRightAndCoastsToAStop) {
    Picture before, settled, later;
    // A press and release without movement is the baseline: the front face must stay in view.
    ASSERT_EQ(Run(DragScript(0, 0), {"--after", "6"}, &before, "before.png").status, 0);
    EXPECT_TRUE(Shows(before, 200, 150, 0));
    HostResult r = Run(DragScript(100, 0), {"--after", "6"}, &settled, "settled.png");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Shows(settled, 200, 150, 1)) << "the right face is in front after turning right";
    ASSERT_EQ(Run(DragScript(100, 0), {"--after", "9"}, &later, "later.png").status, 0);
    // Every pixel is compared, so even a slow drift between 6 and 9 seconds would fail.
    EXPECT_EQ(settled.rgba, later.rgba) << "friction has stopped the view";
}

TEST_F(InteractionThroughHost, DragDownLooksDown) {
    Picture p;
    HostResult r = Run(DragScript(0, 100), {"--after", "6"}, &p);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Shows(p, 200, 150, 5));
}

TEST_F(InteractionThroughHost, F1OpensThePreferencesAndOkSavesThem) {
    std::string script = std::string(kOpenPrefsAndChangeOne) +
                         "3.1 set Dfri 2\n"
                         "3.5 command ok\n";
    HostResult r = Run(script, {"--after", "5"}, nullptr);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string prefs = ReadFileBytes(dir.file("Orvalund/Preferences"));
    // The size is asserted first because the bytes are indexed below.
    ASSERT_EQ(prefs.size(), 103u);
    EXPECT_EQ(prefs[0], 1);
    EXPECT_EQ(prefs[1], 2);
    EXPECT_EQ(prefs[2], 0);
}

TEST_F(InteractionThroughHost, CancelLeavesNoPreferencesFile) {
    std::string script = std::string(kOpenPrefsAndChangeOne) + "3.5 command cancel\n";
    HostResult r = Run(script, {"--after", "5"}, nullptr);
    // A host that failed early would also leave no file, so the status must be checked before the
    // absence means anything.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(FileExists(dir.file("Orvalund/Preferences")));
}
