// The input script of orvalund-view: refused lines, the whole vocabulary, and where presses go.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "HostRun.h"
#include "HostTest.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// Adds a way to run the host on a script given as text, on top of the directory and panorama from
// HostTest.
class HostScript : public HostTest {
protected:
    // Overwrites input.txt on each call, so a test can call it in a loop, and places the snapshot
    // in the same directory. args go last, after the common options.
    HostResult Run(const std::string& script, std::vector<std::string> args) {
        WriteFileBytes(dir.file("input.txt"), script);
        std::vector<std::string> all = {"--snapshot", dir.file("shot.png"), "--script", dir.file("input.txt")};
        all.insert(all.end(), args.begin(), args.end());
        return RunPrivate(all);
    }
};

// Each script has one fault, and the message must give both its position and its reason.
TEST_F(HostScript, ABadLineIsRefusedWithItsNumberBeforeAnythingRuns) {
    struct Case {
        const char* script;
        int line;
        const char* why;
    } cases[] = {
        {"0.5 move 10\n", 1, "expected 'T move X Y'"},
        {"# a comment\n\n1 press   # trailing comment\n2 jump\n", 4, "unknown action 'jump'"},
        {"1 down alt\n", 1, "unknown key 'alt'"},
        {"1 up\n", 1, "expected 'T up KEY'"},
        {"1 set Zoom 1\n", 1, "unknown control 'Zoom'"},
        {"1 set Tcom yes\n", 1, "'yes' is not a whole number"},
        {"1 command abc\n", 1, "exactly four characters"},
        {"1 release extra\n", 1, "expected 'T release'"},
        {"2 press\n1 release\n", 2, "earlier than the action before it"},
        {"-1 press\n", 1, "'-1' is not a time"},
        {"soon press\n", 1, "'soon' is not a time"},
        {"1 move 1.5 2\n", 1, "whole pixel coordinates"},
    };
    for (const Case& c : cases) {
        HostResult r = Run(c.script, {jpeg});
        std::string where = "script " + dir.file("input.txt") + ":" + std::to_string(c.line) + ": ";
        EXPECT_EQ(r.status, 2) << c.script;
        EXPECT_NE(r.err.find(where), std::string::npos) << c.script << "\n" << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.script << "\n" << r.err;
        // Empty stdout is the evidence, as the plug-in's calls are logged there in a normal run.
        EXPECT_EQ(r.out, "") << "the plug-in never started for: " << c.script;
        // No case may write the picture, so one left by an earlier case would fail here too.
        EXPECT_FALSE(FileExists(dir.file("shot.png")));
    }
    // A script that cannot be opened counts as a usage error as well, with the file named.
    HostResult missing = RunPrivate({"--script", dir.file("none.txt"), jpeg});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none.txt"), std::string::npos) << missing.err;
}

TEST_F(HostScript, EveryActionIsAcceptedAndTheRunPlaysPastTheLastOne) {
    // Times never decrease, which the parser insists on. The cancel at 1.6 comes after F1 has gone
    // down, while the earlier ok and cancel come before it; abcd stands for an arbitrary
    // four-character command.
    const char* script =
        "0.1 move 100 100\n"
        "0.2 press\n"
        "0.3 move 120 110   # drag a little\n"
        "0.4 release\n"
        "0.5 down shift\n"
        "0.6 up shift\n"
        "0.7 down control\n"
        "0.8 up control\n"
        "0.9 set Tcom 1\n"
        "1.0 set Dfri 0\n"
        "1.1 set hiql 1\n"
        "1.2 command ok\n"
        "1.3 command cancel\n"
        "1.4 command abcd\n"
        "1.5 down F1\n"
        "1.6 command cancel\n"
        "1.7 up F1\n";
    HostResult r = Run(script, {"--size", "200x150", jpeg});
    ASSERT_EQ(r.status, 0) << r.err;
    Picture pic;
    ASSERT_TRUE(pic.Load(dir.file("shot.png")));
    EXPECT_EQ(pic.width, 200);
    EXPECT_EQ(pic.height, 150);
    // Shows that the run went on to the plug-in's orderly end and did not break off at an action.
    EXPECT_NE(r.out.find("NPP_Destroy..."), std::string::npos);
}

// A press over no pane is not an error: the run still exits 0 and only leaves a note on stderr.
TEST_F(HostScript, APressGoesToThePaneUnderThePointerOnly) {
    // Two 100 x 80 panes: the first at x 4..103, the second at 108..207; x 105 is the margin.
    struct Case {
        int x, y;
        bool overPane;
    } cases[] = {{50, 40, true}, {150, 40, true}, {105, 40, false}, {2, 2, false}};
    // The y values matter too: (2, 2) lies in the outer margin, left of the first pane's x 4.
    for (const Case& c : cases) {
        std::string script = "0.1 move " + std::to_string(c.x) + " " + std::to_string(c.y) +
                             "\n0.2 press\n0.3 release\n";
        HostResult r = Run(script, {"--size", "100x80", "--after", "0.5", jpeg, jpeg});
        ASSERT_EQ(r.status, 0) << r.err;
        // The press is the script's second line, so the note must carry that number along with the
        // position set by the move before it.
        bool noted = r.err.find("script line 2: the pointer at (" + std::to_string(c.x) + ", " +
                                std::to_string(c.y) + ") is over no pane") != std::string::npos;
        EXPECT_EQ(noted, !c.overPane) << c.x << "," << c.y << "\n" << r.err;
    }
}

TEST_F(HostScript, F1GoesToThePaneUnderThePointerAndOpensItsPreferences) {
    // The scripted user presses OK in the dialog; a saved preferences file shows it was open.
    struct Case {
        int x;
        bool overPane;
    } cases[] = {{50, true}, {105, false}};
    for (const Case& c : cases) {
        // A fresh configuration directory for each case; otherwise the file saved by the first
        // would still be there for the second, which expects none.
        TempDir config;
        // The dialog gets its control and OK at 0.6 and 0.7, while F1 is still held down until
        // 0.8.
        std::string script = "0.1 move " + std::to_string(c.x) + " 40\n0.5 down F1\n0.6 set Tcom 1\n0.7 command ok\n"
                             "0.8 up F1\n";
        WriteFileBytes(dir.file("input.txt"), script);
        // Calls RunHost directly, since the test has to choose XDG_CONFIG_HOME itself to look
        // inside it afterwards.
        HostResult r = RunHost({"--snapshot", dir.file("shot.png"), "--script", dir.file("input.txt"), "--size",
                                "100x80", "--after", "1.5", jpeg, jpeg},
                               {"XDG_CONFIG_HOME=" + config.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FileExists(config.file("Orvalund/Preferences")), c.overPane) << c.x << "\n" << r.err;
        // Exactly one of the two outcomes is allowed: the pane gets the key and the file appears,
        // or the note does.
        EXPECT_EQ(r.err.find("is over no pane; nothing gets the key") != std::string::npos, !c.overPane) << r.err;
    }
}

}  // namespace
