// orvalund-view as a user runs it: options and their errors, what the plug-in is given (embed
// attributes, stream URL, file), the headless picture and the pane layout.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "HostRun.h"
#include "HostTest.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// Fixture for running the host program end to end. The tests start it through Run, then compare
// its exit status, standard output and standard error, and load the picture it writes where one is
// asked for.
class Host : public HostTest {
protected:
    // Forwards to RunPrivate and lets a test leave out the environment. Entries in env are
    // NAME=VALUE strings, as in "DISPLAY=".
    HostResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return RunPrivate(args, env);
    }
};

TEST_F(Host, HelpDescribesTheOptionsAndTheScript) {
    HostResult r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* s : {"Usage: orvalund-view [options] [FILE...]", "--plugin", "--size WxH", "--param NAME=VALUE",
                          "--user-agent", "--rate", "--snapshot", "--after", "--script", "--screen", "--vram",
                          "--timing", "--max-stream-size", "--verbose", "orvalund-view.log", "T move X Y", "T press",
                          "T release", "T down KEY", "T set NAME VALUE", "T command ID"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
    // A terminal of 80 columns shows every line whole.
    size_t start = 0, line = 1;
    // end is the position of the newline, so end - start is the line's length without it, and 79
    // characters still leave one column free of 80. Text after the last newline is not measured.
    // The line counter starts at 1 so that a failure names the line as an editor would.
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1, line++)
        EXPECT_LE(end - start, 79u) << "line " << line << ": " << r.out.substr(start, end - start);
}

TEST_F(Host, HelpListsEveryKeyAndMouseActionOfTheWindow) {
    HostResult r = Run({"--help"});
    const std::string& help = r.out;
    size_t at = help.find("In a window");
    // Must stop the test here: substr throws std::out_of_range when it is given npos as its start.
    ASSERT_NE(at, std::string::npos);
    // Cuts the help down to the part between the two headings, so a word such as "--size" that
    // also appears in the option list does not count as found. If "Script format" is missing, the
    // length becomes huge and substr simply runs to the end of the text.
    std::string section = help.substr(at, help.find("Script format") - at);
    for (const char* s : {"drag with button 1", "arrow keys", "wheel", "+ and -", "shift", "control", "zoom in",
                          "zoom out", "logo", "globe",
                          "preferences", "minimize", "F1", "Enter", "Escape", "F11", "q,", "Ctrl-Q", "Ctrl-W",
                          "close button", "Ctrl-C", "reflows", "--size"})
        EXPECT_NE(section.find(s), std::string::npos) << s;
}

TEST_F(Host, UsageErrorsAndMissingFilesExitWithTwoAndSayWhat) {
    TempDir other;
    WriteFileBytes(other.file("notes.txt"), "text");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Covers three kinds of mistake: no file given, an option that is unknown or has a bad value,
    // and a file that cannot be shown. "80x" lacks a height, while "0x10" has both numbers but a
    // width of zero; both must give the same message.
    const Case cases[] = {
        // With a display and nothing else, a file chooser opens instead (the window tests).
        {{"--headless"}, "no FILE"},
        {{"--snapshot", "x.png"}, "no FILE"},
        {{"--bogus", "x.jpg"}, "unknown option '--bogus'"},
        {{"--size"}, "--size needs a value"},
        {{"--size", "80x", "x.jpg"}, "--size wants WIDTHxHEIGHT"},
        {{"--size", "0x10", "x.jpg"}, "--size wants WIDTHxHEIGHT"},
        {{"--param", "NOVALUE", "x.jpg"}, "--param wants NAME=VALUE"},
        {{"--rate", "fast", "x.jpg"}, "--rate wants bytes per second"},
        {{"--after", "-1", "x.jpg"}, "--after wants seconds"},
        {{"--timing=yes", "x.jpg"}, "--timing takes no value"},
        {{other.file("missing.mov")}, "missing.mov: No such file or directory"},
        {{other.path()}, "is a folder"},
        {{other.file("notes.txt")}, "notes.txt: the plug-in does not open this type of file"},
        {{"http://127.0.0.1:1/panorama.gif"}, "panorama.gif: the plug-in does not open this type of file"},
    };
    for (const Case& c : cases) {
        // Labels a failure with the first argument only, so the three --size cases share a label
        // and the printed standard error tells them apart.
        std::string what = c.args.empty() ? "(no arguments)" : c.args[0];
        HostResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << "\n" << r.err;
        // Standard output must stay empty, so the message has to be on standard error alone.
        EXPECT_EQ(r.out, "") << what;
    }
    // An empty DISPLAY takes away the display that a file chooser would need, so a run with no
    // arguments has to end as a usage error instead of waiting for a choice.
    HostResult none = RunPrivate({}, {"DISPLAY="});
    EXPECT_EQ(none.status, 2) << "no display for a chooser\n" << none.err;
    EXPECT_NE(none.err.find("no FILE"), std::string::npos) << none.err;
}

TEST_F(Host, ABundleThatCannotBeLoadedExitsWithOne) {
    // Three bundles that fail one step further each time: empty has no Info.ini, noObject has a
    // real Info.ini but no shared object, and halfBundle has both names but plain text in place of
    // the object. The status is 1 here, which sets a plug-in that fails to load apart from the
    // usage errors that exit with 2.
    TempDir empty, halfBundle;
    WriteFileBytes(halfBundle.file("Info.ini"), ReadFileBytes(BundleDir() + "/Info.ini"));
    WriteFileBytes(halfBundle.file("OrvalundVR.so"), "not a shared object");
    TempDir noObject;
    WriteFileBytes(noObject.file("Info.ini"), ReadFileBytes(BundleDir() + "/Info.ini"));
    struct Case {
        std::string dir;
        const char* message;
    } cases[] = {
        {empty.path(), "Info.ini"},
        {noObject.path(), "OrvalundVR.so: cannot open shared object file"},
        {halfBundle.path(), "cannot load the plug-in"},
    };
    for (const Case& c : cases) {
        HostResult r = Run({"--plugin", c.dir, "--snapshot", dir.file("x.png"), jpeg});
        EXPECT_EQ(r.status, 1) << c.dir << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // All cases name the same picture, so one written by an earlier case would also fail the
        // later ones.
        EXPECT_FALSE(FileExists(dir.file("x.png")));
    }
}

TEST_F(Host, ThePluginGetsTheEmbedAttributesTheStreamAndTheFile) {
    // A name that needs percent-encoding and a dot segment that the URL drops.
    std::string name = dir.file("my pano#1.jpg");
    WriteFileBytes(name, ReadFileBytes(jpeg));
    // Names the same file as name, but through "/./". The plug-in must still report the plain
    // path, both in the URL and in the hand-off of the file.
    std::string given = dir.path() + "/./my pano#1.jpg";
    // "TEXT=a=b" has a second equals sign and must still be accepted as one attribute. The two
    // --param options bring the count to 6, against the 4 that the next test sees without any.
    HostResult r = Run({"--snapshot", dir.file("shot.png"), "--param", "TEXT=a=b", "--param", "PAN=10", given});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& out = r.out;
    size_t browser = out.find("Browser = Mozilla/5.0");
    size_t slot = out.find("Got Instance Slot #0\n");
    size_t params = out.find("# input parameters = 6\n");
    // The space becomes %20 and the # becomes %23; a bare # would start a fragment and cut the
    // file name short.
    std::string url = "file://" + dir.path() + "/my%20pano%231.jpg";
    size_t stream = out.find("NPP_NewStream was called...\n" + url + "\n");
    size_t length = out.find("Stream length = " + std::to_string(ReadFileBytes(name).size()) + "\n");
    size_t file = out.find("NPP_StreamAsFile:  " + name + "\n");
    size_t done = out.find("NPP_DestroyStream - Done!");
    size_t destroy = out.find("NPP_Destroy...\n");
    size_t shutdown = out.find("NP_Shutdown...");
    // All positions have to be found before they are compared: npos is the largest size_t, so a
    // missing later line would pass the EXPECT_LT checks below.
    for (size_t at : {browser, slot, params, stream, length, file, done, destroy, shutdown})
        ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find("Safari", browser), std::string::npos);
    EXPECT_LT(browser, slot);
    EXPECT_LT(params, stream);
    EXPECT_LT(stream, length);
    EXPECT_LT(length, file);
    EXPECT_LT(file, done);
    EXPECT_LT(done, destroy);
    EXPECT_LT(destroy, shutdown);
    EXPECT_EQ(CountOf(out, "NPP_NewStream was called..."), 1u);
    EXPECT_EQ(CountOf(out, "NPP_Destroy...\n"), 1u);
}

TEST_F(Host, UserAgentAndAttributeCountFollowTheOptions) {
    struct Case {
        std::vector<std::string> extra;
        const char* browserLine;
        const char* paramsLine;
    } cases[] = {
        {{}, "Browser = Mozilla/5.0", "# input parameters = 4\n"},
        {{"--user-agent", "Tester/1.0 (no engine)", "--param", "FOV=60"}, "Browser = Tester/1.0 (no engine)\n",
         "# input parameters = 5\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--snapshot", dir.file("shot.png"), "--after", "0.2"};
        // The extra options go in before the file, which stays the last argument.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(jpeg);
        HostResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.browserLine), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.paramsLine), std::string::npos) << r.out;
    }
}

// Makes 21 files, p0.jpg to p20.jpg, so exactly one is left without an instance. The other 20 must
// still get their slot and stream and be destroyed, and the plug-in must be shut down, although
// the run as a whole exits with 1.
TEST_F(Host, AFileBeyondThePluginsTwentyInstancesIsNamedAndFailsTheRun) {
    std::vector<std::string> args = {"--snapshot", dir.file("many.png"), "--size", "16x16", "--after", "0.1"};
    for (int i = 0; i < 21; i++) {
        // Distinct names let the error show which file was refused; with one file repeated,
        // p20.jpg could not be told from the rest.
        std::string name = dir.file("p" + std::to_string(i) + ".jpg");
        WriteFileBytes(name, ReadFileBytes(jpeg));
        args.push_back(name);
    }
    HostResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not make an instance for " + dir.file("p20.jpg")), std::string::npos) << r.err;
    EXPECT_EQ(CountOf(r.err, "could not make an instance"), 1u);
    EXPECT_EQ(CountOf(r.out, "Got Instance Slot #"), 20u);
    EXPECT_EQ(CountOf(r.out, "NPP_Destroy...\n"), 20u);
    EXPECT_EQ(CountOf(r.out, "NPP_NewStream was called..."), 20u);
    EXPECT_NE(r.out.find("NP_Shutdown..."), std::string::npos);
}

TEST_F(Host, VideoMemoryCanBePinnedForThePlugin) {
    struct Case {
        const char* megabytes;
        const char* line;
    } cases[] = {{"16", "Amount of VRAM = 0x1000000\n"}, {"64", "Amount of VRAM = 0x4000000\n"}};
    // The option counts in units of 1024 * 1024 bytes: 16 gives 16 * 0x100000 = 0x1000000, and 64
    // gives 0x4000000.
    for (const Case& c : cases) {
        HostResult r = Run({"--snapshot", dir.file("shot.png"), "--after", "0.3", "--vram", c.megabytes, jpeg});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.megabytes << "\n" << r.out;
    }
}

TEST_F(Host, SnapshotHoldsEveryPaneLaidOutInRows) {
    // Panes of 200 x 100 with 4-pixel margins, at most three across.
    struct Case {
        int files;
        // One --size holds for all panes, as in the cases with two and four files; with two sizes,
        // the first goes to the first file and the second to the second. A single pane fills the
        // picture with no margin. Four panes make a row of three and a row of one, 616 x 212, and
        // in the last case the taller pane sets the row's height: 4 + 150 + 4 = 158.
        std::vector<std::string> size;
        int width, height;
    } cases[] = {
        {1, {}, 800, 600},
        {1, {"--size", "320x240"}, 320, 240},
        {2, {"--size", "200x100"}, 4 + 200 + 4 + 200 + 4, 4 + 100 + 4},
        {4, {"--size", "200x100"}, 4 + 3 * 204, 4 + 2 * 104},
        {2, {"--size", "200x100", "--size", "100x150"}, 4 + 200 + 4 + 100 + 4, 4 + 150 + 4},
    };
    for (const Case& c : cases) {
        // File count and width together differ in all five cases, so no case can load a picture
        // left by another.
        std::string shot = dir.file("shot" + std::to_string(c.files) + std::to_string(c.width) + ".png");
        std::vector<std::string> args = {"--snapshot", shot, "--after", "0.3"};
        args.insert(args.end(), c.size.begin(), c.size.end());
        for (int i = 0; i < c.files; i++) args.push_back(jpeg);
        HostResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Picture pic;
        ASSERT_TRUE(pic.Load(shot));
        EXPECT_EQ(pic.width, c.width) << c.files << " files";
        EXPECT_EQ(pic.height, c.height) << c.files << " files";
        // Slots count from 0, so the last of four panes is #3. The same file given four times must
        // still open four streams.
        EXPECT_NE(r.out.find("Got Instance Slot #" + std::to_string(c.files - 1) + "\n"), std::string::npos);
        EXPECT_EQ(CountOf(r.out, "NPP_NewStream was called..."), (size_t)c.files);
    }
}

TEST_F(Host, EachPaneDrawsInItsOwnPlaceAndTheMarginsStayPageColoured) {
    // Pane 1: 200 x 100 at (4, 4); pane 2: 120 x 150 at (208, 4); the window is 332 x 158.
    std::string shot = dir.file("two.png");
    HostResult r = Run({"--snapshot", shot, "--size", "200x100", "--size", "120x150", jpeg, jpeg});
    ASSERT_EQ(r.status, 0) << r.err;
    Picture pic;
    ASSERT_TRUE(pic.Load(shot));
    ASSERT_EQ(pic.width, 332);
    ASSERT_EQ(pic.height, 158);
    struct Point {
        int x, y;
        bool panorama;
    } points[] = {
        {100, 20, true},  {190, 60, true},  {268, 20, true},  {320, 60, true},     // inside the panes
        {2, 50, false},   {205, 50, false}, {329, 50, false}, {100, 2, false},     // margins
        {100, 106, false}, {100, 150, false}, {268, 156, false},                   // below the panes
    };
    // Pane 1 covers x 4 to 203 and y 4 to 103, pane 2 covers x 208 to 327 and y 4 to 153. So (205,
    // 50) lies in the gap between them, (100, 150) under the shorter pane but beside the taller
    // one, and (268, 156) in the bottom margin.
    for (const Point& p : points) {
        bool blue = pic.Near(p.x, p.y, 40, 90, 200, 40);
        bool white = pic.Near(p.x, p.y, 255, 255, 255, 10);
        EXPECT_TRUE(p.panorama ? blue : white) << p.x << "," << p.y;
    }
}

TEST_F(Host, WithoutSnapshotTheHeadlessPictureGoesToTheCurrentFolder) {
    // Asked for, or because no display can be opened.
    struct Case {
        const char* env;
        const char* option;
    } cases[] = {{"", "--headless"}, {"DISPLAY=", ""}};
    for (const Case& c : cases) {
        TempDir work;
        // Goes through a shell because the test needs its own working folder, where the default
        // picture name is expected. The paths stand in single quotes, so none of them may contain
        // one. Standard error is kept in a file for the last check.
        std::string cmd = "cd '" + work.path() + "' && env " + c.env + " XDG_CONFIG_HOME='" + dir.path() + "' '" +
                          BuildDir() + "/orvalund-view' " + c.option + " --after 0.2 --size 64x48 '" + jpeg +
                          "' >/dev/null 2>" + work.file("err");
        // Because of the &&, a zero status means that both the cd and the program succeeded.
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        Picture pic;
        ASSERT_TRUE(pic.Load(work.file("orvalund-snapshot.png"))) << cmd;
        EXPECT_EQ(pic.width, 64);
        EXPECT_EQ(pic.height, 48);
        EXPECT_NE(ReadFileBytes(work.file("err")).find("orvalund-snapshot.png"), std::string::npos);
    }
}

TEST_F(Host, AThrottledStreamThatIsCutShortIsAUserBreakAndAFailure) {
    std::string big = dir.file("big.jpg");
    std::string bytes = MakePatternJPEG(1024, 512, 3);
    ASSERT_GT(bytes.size(), 20000u);
    WriteFileBytes(big, bytes);
    // A quarter of the file per second: 24000 bytes would give a rate of 6000. The division rounds
    // down, so delivery takes four seconds or slightly more. One second therefore ends in the
    // middle of the stream, and six leave room to finish.
    std::string rate = std::to_string(bytes.size() / 4);   // four virtual seconds
    HostResult cut = Run({"--snapshot", dir.file("a.png"), "--rate", rate, "--after", "1", big});
    // Not delivered when the run ends: a failed stream, named, as at the run's own time limit.
    ASSERT_EQ(cut.status, 1) << cut.err;
    EXPECT_NE(cut.err.find(big + ": not delivered by the end of the run (--after 1 s)"), std::string::npos) << cut.err;
    EXPECT_NE(cut.out.find("NPP_DestroyStream - user canceled steam!"), std::string::npos) << cut.out;
    // A stream that was cut short must not reach the plug-in as a file.
    EXPECT_EQ(cut.out.find("NPP_StreamAsFile:"), std::string::npos);
    // Same file and rate with a longer --after, so the different outcome can come only from the
    // time allowed.
    HostResult whole = Run({"--snapshot", dir.file("b.png"), "--rate", rate, "--after", "6", big});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("NPP_StreamAsFile:  " + big), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("NPP_DestroyStream - Done!"), std::string::npos);
    EXPECT_EQ(whole.out.find("user canceled"), std::string::npos);
}

TEST_F(Host, TimingReportsFramesAndTheFileHandOff) {
    HostResult r = Run({"--snapshot", dir.file("shot.png"), "--timing", "--after", "2", jpeg});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("frame time: median "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("99th percentile"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("instance 0: NPP_StreamAsFile took "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("frame time"), std::string::npos) << "the host's lines stay off standard output";
}

}  // namespace
