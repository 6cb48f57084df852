// The preferences record and its file, as start-up reads it and the dialog writes it.
#include <gtest/gtest.h>
#include <string.h>

#include "Fixtures.h"
#include "PrefsFile.h"
#include "TestBrowser.h"
#include "prefs.h"

using namespace orvalund_test;

namespace {

std::string DefaultBytes() {
    std::string bytes(103, '\0');
    bytes[0] = 3;
    bytes[1] = 3;
    return bytes;
}

}  // namespace

TEST(Prefs, FirstStartUsesDefaultsAndWritesNothing) {
    TestBrowser browser;
    memset(&gPrefs, 0x77, sizeof(gPrefs));
    std::string out;
    ASSERT_EQ(browser.Start(&out), NPERR_NO_ERROR);
    EXPECT_EQ(out, "");
    EXPECT_EQ(sizeof(gPrefs), 103u);
    EXPECT_EQ(PrefsBytes(), DefaultBytes());
    EXPECT_TRUE(FileExists(browser.ConfigHome() + "/Orvalund"));
    EXPECT_FALSE(FileExists(browser.PrefsFile()));
    EXPECT_NE(LoadPrefs(), noErr);
    EXPECT_FALSE(FileExists(browser.PrefsFile()));
}

TEST(Prefs, ShortFileReplacesOnlyItsBytes) {
    TestBrowser browser;
    PutPrefsFile(browser, std::string("\x01\x02\x01", 3));
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    EXPECT_EQ(gPrefs.textureMode, 1);
    EXPECT_EQ(gPrefs.frictionMode, 2);
    EXPECT_EQ(gPrefs.smoothLargeTextures, 1);
    EXPECT_EQ(PrefsBytes().substr(3), std::string(100, '\0'));
    // The short read is reported, and the delivered bytes still count.
    InitDefaultPrefs();
    EXPECT_NE(LoadPrefs(), noErr);
    EXPECT_EQ(gPrefs.frictionMode, 2);
}

TEST(Prefs, SavedFileIsTheRecordAndLoadsBack) {
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    gPrefs.textureMode = 2;
    gPrefs.frictionMode = 1;
    gPrefs.smoothLargeTextures = 1;
    for (int i = 0; i < 100; i++) gPrefs.reserved[i] = (UInt8)(i * 7 + 1);
    const std::string saved = PrefsBytes();
    SavePrefs();
    const std::string file = ReadFileBytes(browser.PrefsFile());
    EXPECT_EQ(file.size(), 103u);
    EXPECT_EQ(file, saved);
    EXPECT_EQ(file.substr(0, 3), std::string("\x02\x01\x01", 3));

    InitDefaultPrefs();
    EXPECT_EQ(PrefsBytes(), DefaultBytes());
    EXPECT_EQ(LoadPrefs(), noErr);
    EXPECT_EQ(PrefsBytes(), saved);

    // Saving again replaces the file rather than adding to it.
    gPrefs.textureMode = 1;
    SavePrefs();
    EXPECT_EQ(ReadFileBytes(browser.PrefsFile()).size(), 103u);
    EXPECT_EQ(ReadFileBytes(browser.PrefsFile())[0], 1);
}

TEST(Prefs, LongerFileGivesItsFirst103Bytes) {
    TestBrowser browser;
    std::string bytes(300, '\0');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i % 251);
    PutPrefsFile(browser, bytes);
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    EXPECT_EQ(PrefsBytes(), bytes.substr(0, 103));
    EXPECT_EQ(LoadPrefs(), noErr);
}

TEST(Prefs, OtherOptionValuesAreKeptAsTheyAre) {
    TestBrowser browser;
    PutPrefsFile(browser, std::string("\x07\x00\xFF", 3));
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    EXPECT_EQ(gPrefs.textureMode, 7);
    EXPECT_EQ(gPrefs.frictionMode, 0);
    EXPECT_EQ(gPrefs.smoothLargeTextures, 0xFF);
    SavePrefs();
    EXPECT_EQ(ReadFileBytes(browser.PrefsFile()).substr(0, 3), std::string("\x07\x00\xFF", 3));
}

TEST(Prefs, NoFolderForTheFileMeansNoFileAndNoHarm) {
    TestBrowser browser;
    // Something that is not a folder stands where the plug-in's folder belongs.
    WriteFileBytes(browser.ConfigHome() + "/Orvalund", "not a folder");
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    EXPECT_EQ(PrefsBytes(), DefaultBytes());
    EXPECT_NE(LoadPrefs(), noErr);
    gPrefs.textureMode = 1;
    SavePrefs();
    EXPECT_EQ(ReadFileBytes(browser.ConfigHome() + "/Orvalund"), "not a folder");
    EXPECT_EQ(gPrefs.textureMode, 1);
}

TEST(Prefs, AnyOtherTextureModeLoadsLikeTheDefault) {
    UseHeadlessPlatform();
    TempDir dir;
    const std::string movie = MakePatternCube(dir.path());
    ASSERT_NE(movie, "");

    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    // What a load decides for a page that asks for compression, under each option value.
    auto load = [&](UInt8 mode) {
        gPrefs.textureMode = mode;
        NPP npp = browser.NewInstance({{"COMPRESSION", "TRUE"}});
        TestPane pane;
        pane.Make(320, 240, 0, 0, 320, 240);
        NPStream stream{};
        stream.url = "http://host/room.mov";
        CaptureStdout([&] {
            browser.funcs().setwindow(npp, &pane.window);
            browser.funcs().asfile(npp, &stream, movie.c_str());
        });
        const MyInstanceType& r = browser.Record(npp);
        EXPECT_EQ(r.texturesReady, 1) << (int)mode;
        std::pair<int, int> result(r.compressTextures, r.nonPowerOfTwo);
        browser.Destroy(npp);
        pane.Dispose();
        return result;
    };
    const auto automatic = load(3);
    const auto never = load(2);
    EXPECT_NE(automatic, never);
    EXPECT_EQ(load(7), automatic);
    EXPECT_EQ(load(0), automatic);
}
