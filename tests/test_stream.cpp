// The data stream as the browser delivers it: kind by URL, byte counts, closing reasons and
// the hand-off of the finished file while no draw context exists yet.
#include <gtest/gtest.h>
#include <string.h>

#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// Starts the plug-in and makes one instance, but gives it no window. That missing draw context is
// what the queueing and thumbnail tests depend on.
struct StreamFixture : public ::testing::Test {
    TestBrowser browser;
    NPP npp = nullptr;
    void SetUp() override {
        ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
        npp = browser.NewInstance();
        ASSERT_NE(npp, nullptr);
    }
    MyInstanceType& rec() { return browser.Record(npp); }
    // Returns the printed text and hands the result code back through err. The MIME type is a
    // local array because the NPAPI entry takes a non-const char pointer.
    std::string NewStream(NPStream* stream, uint16_t* stype, NPError* err) {
        char mime[] = "video/quicktime";
        return CaptureStdout([&] { *err = browser.funcs().newstream(npp, mime, stream, 0, stype); });
    }
    std::string AsFile(const char* fname) {
        NPStream stream{};
        stream.url = "http://host/room.mov";
        return CaptureStdout([&] { browser.funcs().asfile(npp, &stream, fname); });
    }
    // Uses EXPECT because an ASSERT can't be used in a function that returns a value. After a
    // failure the caller still gets a string to compare.
    std::string SpecPath() {
        char path[2048] = "";
        EXPECT_EQ(FSSpecGetPOSIXPath(&rec().dataFileSpec, path, sizeof(path)), noErr);
        return path;
    }
};

// The leading slash turns into the colon after the volume name: "/tmp/a.mov" becomes
// "Root:tmp:a.mov".
std::string ColonPath(const std::string& posix) {
    std::string colon = "Root";
    for (char c : posix) colon += c == '/' ? ':' : c;
    return colon;
}

}  // namespace

TEST_F(StreamFixture, KindIsDecidedByTheURLAlone) {
    // The extension may stand anywhere in the URL, so a folder "views.jpg" or a query
    // "still=a.jpg" makes a movie URL equirectangular. All-lower and all-upper case match, while
    // the mixed "Jpg" and the cut-off "jp" do not.
    const struct {
        const char* url;
        int equirect;
    } cases[] = {
        {"http://host/pano/room.JPG", 1},   {"http://host/pano/room.jpg", 1}, {"http://host/pano/room.jpeg", 1},
        {"http://host/pano/room.JPEG", 1},  {"http://host/pano/room.Jpg", 0}, {"http://host/pano/room.mov", 0},
        {"http://host/views.jpg/room.mov", 1}, {"http://host/room.mov?still=a.jpg", 1},
        {"file:///tmp/room.jp", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Preset to the opposite of the expected kind, so a call that leaves the field alone
        // fails. The 77 bytes below serve the same end for the counter, which a new stream must
        // bring back to 0.
        rec().isEquirectangular = (UInt8)!c.equirect;
        rec().bytesReceived = 77;
        NPStream stream{};
        stream.url = c.url;
        stream.end = 123456;
        // Starts as a mode other than the expected one, so NP_ASFILE has to be written by the
        // call.
        uint16_t stype = NP_NORMAL;
        NPError err = 1;
        std::string out = NewStream(&stream, &stype, &err);
        EXPECT_EQ(err, NPERR_NO_ERROR);
        EXPECT_EQ(stype, NP_ASFILE);
        EXPECT_EQ(rec().isEquirectangular, c.equirect);
        EXPECT_EQ(out, std::string("NPP_NewStream was called...\n") + c.url + "\nStream length = 123456\n");
        EXPECT_STREQ(rec().streamURL, c.url);
        EXPECT_EQ(rec().streamLength, 123456u);
        EXPECT_EQ(rec().bytesReceived, 0u);
    }
}

TEST_F(StreamFixture, UnknownLengthStillCountsBytes) {
    // Zero-initialising leaves end at 0, which is how NPAPI reports a length that is not known.
    NPStream stream{};
    stream.url = "http://host/room.mov";
    uint16_t stype = 0;
    NPError err = 1;
    std::string out = NewStream(&stream, &stype, &err);
    EXPECT_NE(out.find("Stream length = 0\n"), std::string::npos);
    EXPECT_EQ(rec().streamLength, 0u);

    char data[50000] = {};
    // The running totals are 50000, 50000, 51234 and 51235. The empty block has to be accepted
    // without changing the count.
    const int32_t lens[] = {50000, 0, 1234, 1};
    uint32_t total = 0;
    for (int32_t len : lens) {
        // The return value must equal len, since a browser takes a smaller number to mean that
        // only part of the block was consumed.
        EXPECT_EQ(browser.funcs().write(npp, &stream, (int32_t)total, len, data), len);
        total += (uint32_t)len;
        EXPECT_EQ(rec().bytesReceived, total);
    }
}

TEST_F(StreamFixture, ClosingReasonsEachStopTheProgressBar) {
    // The last three reasons are not among the NPAPI constants above them. They print nothing, yet
    // the call succeeds and the download flag is cleared.
    const struct {
        NPReason reason;
        const char* line;
    } cases[] = {
        {NPRES_DONE, "NPP_DestroyStream - Done!\n"},
        {NPRES_NETWORK_ERR, "NPP_DestroyStream - network error!\n"},
        {NPRES_USER_BREAK, "NPP_DestroyStream - user canceled steam!\n"},
        {3, ""},
        {-1, ""},
        {77, ""},
    };
    NPStream stream{};
    stream.url = "http://host/room.mov";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Raised again in each round, because the round before has just cleared it.
        rec().isDownloading = 1;
        NPError err = 1;
        std::string out = CaptureStdout([&] { err = browser.funcs().destroystream(npp, &stream, c.reason); });
        EXPECT_EQ(err, NPERR_NO_ERROR);
        EXPECT_EQ(out, c.line);
        EXPECT_EQ(rec().isDownloading, 0);
    }
}

TEST_F(StreamFixture, URLTooLongToKeepIsNotCut) {
    // 12 + 1100 + 9 = 1121 characters, with the extension at the very end, past the longest URL
    // that is kept.
    std::string longURL = "http://host/" + std::string(1100, 'd') + "/room.jpg";
    NPStream stream{};
    stream.url = longURL.c_str();
    uint16_t stype = 0;
    NPError err = 1;
    // Old text shows that a URL that is too long empties the field, rather than leaving the
    // previous stream's address in it.
    strcpy(rec().streamURL, "stale");
    std::string out = NewStream(&stream, &stype, &err);
    EXPECT_EQ(err, NPERR_NO_ERROR);
    EXPECT_STREQ(rec().streamURL, "");
    // The kind comes from the full URL, so it is right even when the URL itself is not stored.
    EXPECT_EQ(rec().isEquirectangular, 1);
    EXPECT_NE(out.find("NPP_NewStream: URL longer than 1023 characters, not kept\n"), std::string::npos);

    // The prefix has 12 characters, so 1011 more make exactly 1023, the longest URL that is kept
    // whole.
    std::string fits = "http://host/" + std::string(1023 - 12, 'e');
    ASSERT_EQ(fits.size(), 1023u);
    stream.url = fits.c_str();
    NewStream(&stream, &stype, &err);
    EXPECT_EQ(std::string(rec().streamURL), fits);
}

TEST_F(StreamFixture, ThumbnailIsStartedOnlyWhenNamed) {
    NPStream stream{};
    stream.url = "http://host/pano/room.mov";
    uint16_t stype = 0;
    NPError err = 1;
    std::string out = NewStream(&stream, &stype, &err);
    EXPECT_EQ(out.find("thumbnail"), std::string::npos) << out;

    // Same stream and same instance: the name in the record is the one thing that changes between
    // the two calls.
    strcpy(rec().thumbnailURL, "thumbs/room.jpg");
    out = NewStream(&stream, &stype, &err);
    // Without a draw context the thumbnail loader declines and waits for the context.
    EXPECT_NE(out.find("Cannot show thumbnail because OpenGL draw context not created yet\n"), std::string::npos)
        << out;
}

TEST_F(StreamFixture, FileBeforeAnyWindowIsQueued) {
    TempDir dir;
    const std::string file = dir.file("room.mov");
    WriteFileBytes(file, "not parsed yet");

    std::string out = AsFile(file.c_str());
    EXPECT_EQ(out, "NPP_StreamAsFile:  " + file + "\nNo Draw Context exists yet, so queuing the file for later...\n");
    EXPECT_EQ(rec().fileQueued, 1);
    EXPECT_EQ(SpecPath(), file);

    // A colon path names the same kind of file.
    const std::string other = dir.file("hall.mov");
    WriteFileBytes(other, "x");
    // Lowered so that the second hand-off has to raise it itself.
    rec().fileQueued = 0;
    const std::string colon = ColonPath(other);
    out = AsFile(colon.c_str());
    EXPECT_EQ(out, "NPP_StreamAsFile:  " + colon + "\nNo Draw Context exists yet, so queuing the file for later...\n");
    EXPECT_EQ(rec().fileQueued, 1);
    EXPECT_EQ(SpecPath(), other);
}

TEST_F(StreamFixture, PathsThatNameNoFileLeaveNothingQueued) {
    TempDir dir;
    const std::string missing = dir.file("gone.mov");
    const std::string colonMissing = ColonPath(missing);
    // The last name alone has 300 characters, past the 255 limit that colon paths have here.
    const std::string longColon = ColonPath(dir.path()) + ":" + std::string(300, 'f');

    std::string out = AsFile(missing.c_str());
    // rfind with position 0 is a "starts with" test. The exact error code is left open, but the
    // closing minus sign demands a negative one.
    EXPECT_TRUE(out.rfind("NPP_StreamAsFile:  " + missing + "\nNPP_StreamAsFile: FSPathMakeRef failed -", 0) == 0)
        << out;
    EXPECT_EQ(rec().fileQueued, 0);

    out = AsFile(colonMissing.c_str());
    EXPECT_TRUE(out.rfind("NPP_StreamAsFile:  " + colonMissing + "\nNPP_StreamAsFile: FSMakeFSSpec failed!\n-", 0) == 0)
        << out;
    EXPECT_NE(out, "NPP_StreamAsFile:  " + colonMissing + "\nNPP_StreamAsFile: FSMakeFSSpec failed!\n0\n");
    EXPECT_EQ(rec().fileQueued, 0);

    out = AsFile(longColon.c_str());
    EXPECT_EQ(out, "NPP_StreamAsFile:  " + longColon + "\nNPP_StreamAsFile: path longer than 255 characters!\n");
    EXPECT_EQ(rec().fileQueued, 0);

    // A null name means the browser made no local copy. It has to be reported and must not reach
    // the path conversion.
    out = AsFile(nullptr);
    EXPECT_EQ(out, "NPP_StreamAsFile: no local file was made!\n");
    EXPECT_EQ(rec().fileQueued, 0);
}
