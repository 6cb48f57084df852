// The preferences dialog with a scripted user: Cancel, OK, changes that every instance then
// uses, commands that are not for the dialog, and a window that cannot be made.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "Events.h"
#include "Fixtures.h"
#include "InstanceTest.h"
#include "PrefsFile.h"
#include "TestBrowser.h"
#include "mac_specific.h"
#include "prefs.h"

using namespace orvalund_test;

namespace {

// Builds the scripted step that gives the named control a value, as if the user had picked it.
PlatformScriptAction Set(double time, const char* control, int value) {
    return ScriptAction(time, kPlatformSetControl, control, 0, 0, value);
}

PlatformScriptAction Command(double time, const char* command) { return ScriptAction(time, kPlatformCommand, command); }

struct DialogFixture : public InstanceTest {
    void SetUp() override {
        // A fatal failure in the base SetUp returns from that function alone. The macro stops this
        // one as well, so no pane is attached to a half-made instance.
        ASSERT_NO_FATAL_FAILURE(InstanceTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(AttachPane(640, 480, 0, 0, 640, 480));
    }
    void TearDown() override {
        // The script is removed before the base class takes down the instance, so no step is left
        // to play into a later test.
        PlatformSetScript(nullptr, 0, nullptr);
        InstanceTest::TearDown();
    }
    // Runs the dialog for the script; returns the frames drawn meanwhile.
    unsigned long Run(const std::vector<PlatformScriptAction>& script, std::string* out = nullptr) {
        PlatformSetScript(script.data(), (int)script.size(), pane.port);
        // The swap counter runs on through the whole process, so the frames of this dialog are the
        // difference between two readings.
        unsigned long before = PlatformSwapCount();
        std::string text = CaptureStdout([&] { DoPrefsDialog(browser.Slot(npp)); });
        if (out) *out = text;
        return PlatformSwapCount() - before;
    }
};

}  // namespace

TEST_F(DialogFixture, CancelChangesNothingAndDrawsTwice) {
    // The file holds 2, 1, 0 while the defaults are 3, 3, 0, so a cancel that fell back to the
    // defaults would be noticed.
    std::string file(103, '\0');
    file[0] = 2;
    file[1] = 1;
    PutPrefsFile(browser, file);
    InitDefaultPrefs();
    ASSERT_EQ(LoadPrefs(), noErr);
    const std::string before = PrefsBytes();

    // Each of the three controls gets a value that differs from the loaded record, so a single one
    // leaking through Cancel changes the bytes compared below.
    EXPECT_EQ(Run({Set(0.0, "Tcom", 1), Set(0.0, "Dfri", 3), Set(0.0, "hiql", 1), Command(0.1, "not!")}), 2u);
    EXPECT_EQ(PrefsBytes(), before);
    EXPECT_EQ(ReadFileBytes(browser.PrefsFile()), file);
    EXPECT_EQ(rec().prefsHilite, 0);
    EXPECT_EQ(gPrefsWindow, nullptr);
}

TEST_F(DialogFixture, OkWithoutChangesWritesTheSameRecordCreatingTheFile) {
    ASSERT_FALSE(FileExists(browser.PrefsFile()));
    const std::string before = PrefsBytes();
    // Commands are four characters long, so the two spaces belong to the name.
    EXPECT_EQ(Run({Command(0.0, "ok  ")}), 2u);
    EXPECT_EQ(PrefsBytes(), before);
    EXPECT_EQ(ReadFileBytes(browser.PrefsFile()), before);

    // Once more over the existing file: the same 103 bytes.
    EXPECT_EQ(Run({Command(0.0, "ok  ")}), 2u);
    EXPECT_EQ(ReadFileBytes(browser.PrefsFile()), before);
}

TEST_F(DialogFixture, OkStoresTheControlsForEveryInstance) {
    // A panorama loaded before the change keeps its textures as they were made.
    TempDir dir;
    const std::string movie = MakePatternCube(dir.path());
    ASSERT_NE(movie, "");
    NPStream stream{};
    stream.url = "http://host/room.mov";
    CaptureStdout([&] { browser.funcs().asfile(npp, &stream, movie.c_str()); });
    ASSERT_EQ(rec().texturesReady, 1);
    EXPECT_EQ(rec().compressTextures, 0);
    // With the automatic mode and no COMPRESSION the renderer's rectangle textures are used.
    ASSERT_EQ(rec().nonPowerOfTwo, 1);

    // The steps are timed so that all three controls are set before the OK at 0.1 is handled.
    EXPECT_EQ(Run({Set(0.0, "Tcom", 1), Set(0.0, "Dfri", 2), Set(0.05, "hiql", 1), Command(0.1, "ok  ")}), 2u);
    EXPECT_EQ(gPrefs.textureMode, 1);
    EXPECT_EQ(gPrefs.frictionMode, 2);
    EXPECT_EQ(gPrefs.smoothLargeTextures, 1);
    const std::string file = ReadFileBytes(browser.PrefsFile());
    ASSERT_EQ(file.size(), 103u);
    EXPECT_EQ(file.substr(0, 3), std::string("\x01\x02\x01", 3));
    EXPECT_EQ(file.substr(3), std::string(100, '\0'));
    // The options are applied when a movie is loaded, so the instance that already has textures
    // keeps its flags after the OK.
    EXPECT_EQ(rec().compressTextures, 0);
    EXPECT_EQ(rec().nonPowerOfTwo, 1);

    // The next load, in another instance, follows the new option.
    NPP other = browser.NewInstance();
    TestPane otherPane;
    otherPane.Make(640, 480, 0, 0, 640, 480);
    CaptureStdout([&] {
        browser.funcs().setwindow(other, &otherPane.window);
        browser.funcs().asfile(other, &stream, movie.c_str());
    });
    const MyInstanceType& second = browser.Record(other);
    EXPECT_EQ(second.texturesReady, 1);
    // "Always compress" never uses rectangle textures.
    EXPECT_EQ(second.nonPowerOfTwo, 0);
    // The instance goes first, since it still draws into the window that the pane is about to
    // dispose of.
    browser.Destroy(other);
    otherPane.Dispose();
}

TEST_F(DialogFixture, FrictionChoiceAppliesToTheNextDrag) {
    auto drag = [&] {
        PlatformScriptAction moves[4] = {};
        moves[0].kind = kPlatformPress;
        moves[1].kind = kPlatformMove;
        moves[1].x = 300;
        moves[1].y = 200;
        moves[2].kind = kPlatformMove;
        moves[2].time = 0.3;
        moves[2].x = 400;
        moves[2].y = 200;
        moves[3].kind = kPlatformRelease;
        moves[3].time = 0.3;
        PlatformSetScript(moves, 4, pane.port);
        // A drag leaves speed and angle behind. With all three at zero each call starts alike, and
        // the returned pan is the effect of this drag alone.
        rec().panVelocity = 0.0f;
        rec().tiltVelocity = 0.0f;
        rec().pan = 0.0f;
        // The port and origin are set as the event needs them, so that 300, 200 means the same
        // point as in the script.
        SetPort(pane.port);
        SetOrigin(0, 0);
        EventRecord e{};
        e.what = mouseDown;
        // The press lies on the first scripted point, so the pull is the step from 300 to 400 and
        // lasts until the release at 0.3.
        e.where.h = 300;
        e.where.v = 200;
        CaptureStdout([&] { browser.funcs().event(npp, &e); });
        return rec().pan;
    };
    const float withDefault = drag();
    EXPECT_NE(withDefault, 0.0f);
    // Two drags with one setting must agree exactly; otherwise the difference expected after the
    // change of friction could be mere noise.
    EXPECT_EQ(drag(), withDefault);
    // The default (the page decides, and it said nothing) drags like "never"; "always" differs.
    EXPECT_EQ(Run({Set(0.0, "Dfri", 1), Command(0.1, "ok  ")}), 2u);
    ASSERT_EQ(gPrefs.frictionMode, 1);
    EXPECT_NE(drag(), withDefault);
}

TEST_F(DialogFixture, OtherCommandsLeaveTheDialogOpen) {
    // The texture choice comes after both foreign commands, so it reaches the record only if
    // neither of them closed the dialog.
    EXPECT_EQ(Run({Command(0.0, "abcd"), Command(0.05, "quit"), Set(0.1, "Tcom", 2), Command(0.2, "ok  ")}), 2u);
    EXPECT_EQ(gPrefs.textureMode, 2);
    EXPECT_EQ(ReadFileBytes(browser.PrefsFile())[0], 2);
}

TEST_F(DialogFixture, WindowThatCannotBeMadeIsReported) {
    // The handle is put back before the checks, because code that runs later in this process needs
    // it again.
    IBNibRef nibs = gNibs;
    gNibs = nullptr;
    const std::string before = PrefsBytes();
    std::string out;
    // One frame is swapped here, against two for a dialog that opened and closed.
    EXPECT_EQ(Run({Command(0.0, "ok  ")}, &out), 1u);
    gNibs = nibs;
    EXPECT_EQ(out, "DoPrefsDialog: CreateWindowFromNib failed!");
    // The failure path has to clear the highlight as well, or the button would stay lit with no
    // dialog behind it.
    EXPECT_EQ(rec().prefsHilite, 0);
    EXPECT_EQ(gPrefsWindow, nullptr);
    EXPECT_EQ(PrefsBytes(), before);
    EXPECT_FALSE(FileExists(browser.PrefsFile()));
}
