// The preferences record and its file, as start-up reads it and the dialog writes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "Fixtures.h"
#include "PrefsFile.h"
#include "TestBrowser.h"
#include "prefs.h"

using namespace orvalund_test;

namespace {

// The bytes of gPrefs after InitDefaultPrefs: two mode bytes of 3, then 101 zeros. Comparing whole
// records also catches a stray value in the reserved part, which a check of named fields would
// miss.
std::string DefaultBytes() {
    std::string bytes(103, '\0');
    bytes[0] = 3;
    bytes[1] = 3;
    return bytes;
}

}  // namespace

TEST(Prefs, FirstStartUsesDefaultsAndWritesNothing) {
    TestBrowser browser;
    // 0x77 is no default value, so the defaults found below must have been written by Start and
    // cannot be left over from an earlier test.
    memset(&gPrefs, 0x77, sizeof(gPrefs));
    std::string out;
    ASSERT_EQ(browser.Start(&out), NPERR_NO_ERROR);
    EXPECT_EQ(out, "");
    // The record goes to disk byte for byte, so its size is the file format: 3 option bytes and
    // 100 reserved ones. Padding or a new field would break files already saved.
    EXPECT_EQ(sizeof(gPrefs), 103u);
    EXPECT_EQ(PrefsBytes(), DefaultBytes());
    EXPECT_TRUE(FileExists(browser.ConfigHome() + "/Orvalund"));
    EXPECT_FALSE(FileExists(browser.PrefsFile()));
    // A missing file is an error to the caller, and trying to load it must not create it.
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
    // The file ended after byte 2, so bytes 3 to 102 still hold the zeros of the defaults.
    EXPECT_EQ(PrefsBytes().substr(3), std::string(100, '\0'));
    // The short read is reported, and the delivered bytes still count.
    InitDefaultPrefs();
    EXPECT_NE(LoadPrefs(), noErr);
    // InitDefaultPrefs had set this to 3, so the 2 can come only from the load that returned an
    // error.
    EXPECT_EQ(gPrefs.frictionMode, 2);
}

TEST(Prefs, SavedFileIsTheRecordAndLoadsBack) {
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    gPrefs.textureMode = 2;
    gPrefs.frictionMode = 1;
    gPrefs.smoothLargeTextures = 1;
    // The factor 7 is odd, so the 100 values are all different modulo 256 (1, 8, 15 and so on,
    // ending with 182). A byte lost, moved or doubled on the way to disk and back therefore shows.
    for (int i = 0; i < 100; i++) gPrefs.reserved[i] = (UInt8)(i * 7 + 1);
    const std::string saved = PrefsBytes();
    SavePrefs();
    const std::string file = ReadFileBytes(browser.PrefsFile());
    EXPECT_EQ(file.size(), 103u);
    EXPECT_EQ(file, saved);
    EXPECT_EQ(file.substr(0, 3), std::string("\x02\x01\x01", 3));

    // The record is wiped first, so the match with the saved bytes further down proves that they
    // came from the file.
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
    // The first 103 bytes become 0 to 102, each different, so a read that started at the wrong
    // offset would not match.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i % 251);
    PutPrefsFile(browser, bytes);
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    EXPECT_EQ(PrefsBytes(), bytes.substr(0, 103));
    // Extra bytes are no error, unlike missing ones: a full record was delivered and the other 197
    // bytes are ignored.
    EXPECT_EQ(LoadPrefs(), noErr);
}

TEST(Prefs, OtherOptionValuesAreKeptAsTheyAre) {
    TestBrowser browser;
    // The explicit length is needed because the second byte is zero and would otherwise end the
    // string after one byte.
    PutPrefsFile(browser, std::string("\x07\x00\xFF", 3));
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    EXPECT_EQ(gPrefs.textureMode, 7);
    EXPECT_EQ(gPrefs.frictionMode, 0);
    // The field has to be unsigned for this to hold; as a signed char it would read back as -1.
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
    // A save that cannot reach the disk does not undo the choice in memory, which stays in use for
    // this session.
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
            // The window comes before the movie, so the instance already has a pane when the file
            // arrives and its textures are made.
            browser.funcs().setwindow(npp, &pane.window);
            browser.funcs().asfile(npp, &stream, movie.c_str());
        });
        const MyInstanceType& r = browser.Record(npp);
        EXPECT_EQ(r.texturesReady, 1) << (int)mode;
        // The two flags are copied here because r refers to the instance's own record, which must
        // not be read after Destroy.
        std::pair<int, int> result(r.compressTextures, r.nonPowerOfTwo);
        browser.Destroy(npp);
        pane.Dispose();
        return result;
    };
    const auto automatic = load(3);
    const auto never = load(2);
    // If both modes gave the same result, the two comparisons below would prove nothing about
    // modes 7 and 0.
    EXPECT_NE(automatic, never);
    EXPECT_EQ(load(7), automatic);
    EXPECT_EQ(load(0), automatic);
}

namespace {

// Runs fn in a child process and returns what it printed; `blocked` tells that the child did
// not end by itself (it is stopped after a minute, far beyond anything it does when sound).
std::string InChild(const std::function<void()>& fn, bool* blocked) {
    TempDir dir;
    const std::string outFile = dir.file("out");
    // Text still in the stdio buffer would be copied by fork and could then be printed by both
    // processes.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        // The alarm's signal kills a child that hangs, so WIFEXITED is false and the caller sees
        // blocked set instead of waiting forever.
        alarm(60);
        std::string out = CaptureStdout(fn);
        WriteFileBytes(outFile, out);
        // Leaving here keeps the child from running the rest of the test, the destructors and the
        // exit handlers, all of which belong to the parent.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    *blocked = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    return ReadFileBytes(outFile);
}

}  // namespace

TEST(Prefs, ASaveThatFailsLeavesTheOldFileWholeAndSaysSo) {
    struct Case {
        const char* name;
        std::function<void(const TestBrowser&)> harm;
    } cases[] = {
        // The disk takes only 50 bytes of the new file.
        {"write cut short", [](const TestBrowser&) {
             // Just the soft limit is lowered. The hard limit stays unlimited, so the child can
             // raise the soft one again without special rights.
             struct rlimit limit = {50, RLIM_INFINITY};
             // Writing past the limit normally kills the process with this signal; when it is
             // ignored, the write fails with an error that SavePrefs can report.
             signal(SIGXFSZ, SIG_IGN);
             setrlimit(RLIMIT_FSIZE, &limit);
         }},
        // Something that cannot be removed holds the place of the new file.
        {"no room for the new file", [](const TestBrowser& b) {
             mkdir((b.PrefsFile() + ".saving").c_str(), 0755);
             WriteFileBytes(b.PrefsFile() + ".saving/keep", "x");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBrowser browser;
        const std::string old = std::string("\x01\x02\x01", 3) + std::string(100, '\x05');
        PutPrefsFile(browser, old);
        ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
        bool blocked = false;
        std::string out = InChild(
            [&] {
                // The harm is done after Start has read the old file, and inside the child, so the
                // size limit never touches the test process.
                c.harm(browser);
                gPrefs.textureMode = 2;
                SavePrefs();
                // The limit is lifted before InChild writes the captured text to its own file,
                // which would otherwise be cut at 50 bytes too.
                struct rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
                setrlimit(RLIMIT_FSIZE, &none);
            },
            &blocked);
        EXPECT_FALSE(blocked);
        EXPECT_NE(out.find("SavePrefs: could not save the preferences, "), std::string::npos) << out;
        EXPECT_NE(out.find("; the file is as it was\n"), std::string::npos) << out;
        EXPECT_EQ(ReadFileBytes(browser.PrefsFile()), old);
    }
    // Nothing is left beside the file after a save that worked.
    TestBrowser browser;
    ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    gPrefs.frictionMode = 2;
    SavePrefs();
    EXPECT_EQ(ReadFileBytes(browser.PrefsFile()).substr(0, 3), std::string("\x03\x02\x00", 3));
    EXPECT_FALSE(FileExists(browser.PrefsFile() + ".saving"));
}

TEST(Prefs, SomethingOtherThanAFileAtItsPlaceIsNoFileAndStaysAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        // The type of the entry itself, so a link counts as a link and not as the pipe it leads
        // to.
        mode_t type;
    } cases[] = {
        {"pipe", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, S_IFIFO},
        {"folder", [](const std::string& p) {
             mkdir(p.c_str(), 0755);
             WriteFileBytes(p + "/kept", "kept");
         }, S_IFDIR},
        {"link to a pipe", [](const std::string& p) {
             mkfifo((p + "-pipe").c_str(), 0644);
             symlink((p + "-pipe").c_str(), p.c_str());
         }, S_IFLNK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBrowser browser;
        // Start has not run yet, so the folder must be made here before anything can be put at the
        // file's place.
        mkdir((browser.ConfigHome() + "/Orvalund").c_str(), 0755);
        c.make(browser.PrefsFile());
        bool blocked = false;
        std::string out = InChild(
            [&] {
                std::string startOut;
                // Start runs in the child because opening a pipe with nobody at the other end can
                // wait forever. Exit code 3 also sets blocked.
                if (browser.Start(&startOut) != NPERR_NO_ERROR) _exit(3);
                // The child has its own copy of gPrefs, so the parent can learn the value only
                // from printed text.
                printf("%stextureMode %d\n", startOut.c_str(), gPrefs.textureMode);
                gPrefs.textureMode = 1;
                SavePrefs();
            },
            &blocked);
        EXPECT_FALSE(blocked) << "start-up or the save waited on it";
        EXPECT_NE(out.find("LoadPrefs: the preferences file is not a file; the defaults stay\n"), std::string::npos)
            << out;
        EXPECT_NE(out.find("textureMode 3\n"), std::string::npos) << out;
        EXPECT_NE(out.find("SavePrefs: the preferences file is not a file; the preferences are not saved\n"),
                  std::string::npos)
            << out;
        struct stat st;
        // lstat does not follow links; stat would report the pipe behind the link and hide whether
        // the link itself survived.
        ASSERT_EQ(lstat(browser.PrefsFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        if (c.type == S_IFDIR) {
            EXPECT_EQ(ReadFileBytes(browser.PrefsFile() + "/kept"), "kept");
        }
    }
}
