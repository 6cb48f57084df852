// A pane that cannot show its panorama says so, as a browser says a plug-in's stream failed:
// a message over the pane names the file and the cause, in the snapshot as in a window, and the
// pane gets no more idle events once its last frame is shown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AuthoredMovie.h"
#include "Fixtures.h"
#include "HostTest.h"
#include "LoopbackServer.h"

using namespace orvalund_test;

namespace {

// Most of the middle of the box around (x, y) is the message's background (its words aside).
bool IsNotice(const Picture& p, int x, int y) {
    int hits = 0, all = 0;
    for (int dy = -10; dy <= 10; dy += 2)
        for (int dx = -60; dx <= 60; dx += 4, all++) hits += p.Near(x + dx, y + dy, 41, 41, 43, 8);
    return hits * 2 > all;
}

// When the last frame was drawn, from --timing's "swaps: N, the last at T s of virtual time".
double LastSwap(const std::string& err) {
    size_t at = err.find("the last at ");
    return at == std::string::npos ? -1.0 : atof(err.c_str() + at + 12);
}

class HostFailure : public HostTest {};

TEST_F(HostFailure, AFailedPaneNamesItsFileAndTheCauseAndStopsDrawing) {
    LoopbackServer server([](int c, const std::string&) {
        LoopbackServer::Send(c, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    });
    int port = 0;
    close(BindLoopback(&port));   // nothing listens there
    std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/pano.jpg";
    std::string text = dir.file("notes.jpg"), empty = dir.file("empty.jpg"), fifo = dir.file("pipe.jpg");
    WriteFileBytes(text, "a text file, not a picture\n");
    std::string noise = dir.file("noise.mov"), video = dir.file("clip.mov");
    std::string bytes;
    for (int i = 0; i < 5000; i++) bytes += (char)(i * 7919 % 251);
    WriteFileBytes(noise, bytes);
    ASSERT_EQ(system(("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=64x64:rate=6 -frames:v 6 "
                      "-c:v libx264 -pix_fmt yuv420p -y " + ShellQuote(video)).c_str()), 0);
    WriteFileBytes(empty, "");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;   // the failing FILE last
        std::string name, cause;         // as the pane shows them
        bool failed;   // as the pane shows: its message, and no more drawing
    } cases[] = {
        {{text}, "notes.jpg", "not a JPEG", true},
        {{empty}, "empty.jpg", "the file is empty", true},
        {{noise}, "noise.mov", "not a panorama", true},
        {{video}, "clip.mov", "is a video, not a cubic panorama", true},
        {{fifo}, "pipe.jpg", "the file could not be read: not a regular file", true},
        {{server.URL("/gone.jpg")}, server.URL("/gone.jpg"), "HTTP 404 (Not Found)", true},
        {{refused}, refused, "the connection was refused", true},
        {{"--max-stream-size", "1K", jpeg}, "pano.jpg", "too large: over the limit of 1 KiB", true},
        // Still arriving when the run ends: failed, but the picture shows it loading.
        {{"--rate", "100", jpeg}, "pano.jpg", "not delivered by the end of the run (--after 3 s)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        std::string shot = dir.file("shot.png");
        std::vector<std::string> args = {"--snapshot", shot, "--size", "320x240", "--timing", "--after", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HostResult r = RunPrivate(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("nothing could be shown"), std::string::npos) << r.err;
        Picture p;
        ASSERT_TRUE(p.Load(shot));
        EXPECT_FALSE(IsNotice(p, 20, 20)) << "the message is only over the pane's middle";
        if (!c.failed) {
            EXPECT_FALSE(IsNotice(p, 160, 120));
            EXPECT_NE(r.err.find(c.name + ": " + c.cause + "\n"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_TRUE(IsNotice(p, 160, 120)) << "the message is over the pane's middle";
        // The message's words, as the console repeats them.
        EXPECT_NE(r.err.find("pane 1: " + c.name + " cannot be shown: " + c.cause + "\n"), std::string::npos) << r.err;
        double last = LastSwap(r.err);
        EXPECT_GE(last, 0.0) << r.err;
        EXPECT_LT(last, 1.0) << "the failed pane kept drawing\n" << r.err;
    }
}

TEST_F(HostFailure, OneFailedPaneAmongGoodOnesLeavesTheOthersAlone) {
    std::string text = dir.file("notes.jpg");
    WriteFileBytes(text, "a text file, not a picture\n");
    std::string shot = dir.file("shot.png");
    HostResult r = RunPrivate({"--snapshot", shot, "--size", "320x240", "--param", "CONTROLLER=false", jpeg, text});
    EXPECT_EQ(r.status, 0) << "one pane shows its panorama\n" << r.err;
    EXPECT_NE(r.err.find(text + ": not a JPEG"), std::string::npos) << r.err;
    Picture p;
    ASSERT_TRUE(p.Load(shot));
    EXPECT_TRUE(p.Near(4 + 160, 4 + 120, 40, 90, 200)) << "the good pane shows its picture";
    EXPECT_TRUE(IsNotice(p, 4 + 320 + 4 + 160, 4 + 120)) << "the bad one its message";
}

TEST_F(HostFailure, AMissingFileAmongOthersIsAFailedPaneAndTheRestOpen) {
    std::string gone = dir.file("gone.jpg"), folder = dir.file("folder.jpg");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string shot = dir.file("shot.png");
    HostResult r = RunPrivate({"--snapshot", shot, "--size", "320x240", "--param", "CONTROLLER=false", gone, jpeg, folder});
    EXPECT_EQ(r.status, 2) << "a FILE that does not exist, as when it was the only one\n" << r.err;
    EXPECT_NE(r.err.find("pane 1: gone.jpg cannot be shown: the file does not exist\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pane 3: folder.jpg cannot be shown: is a folder, not a file\n"), std::string::npos) << r.err;
    Picture p;
    ASSERT_TRUE(p.Load(shot));
    EXPECT_TRUE(IsNotice(p, 4 + 160, 4 + 120));
    EXPECT_TRUE(p.Near(4 + 320 + 4 + 160, 4 + 120, 40, 90, 200)) << "the file that is there opens";
    EXPECT_TRUE(IsNotice(p, 4 + 2 * 324 + 160, 4 + 120));
    // Alone, it is what it was: an error before anything starts.
    HostResult alone = RunPrivate({"--snapshot", dir.file("alone.png"), gone});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find(gone + ": No such file or directory"), std::string::npos) << alone.err;
    EXPECT_FALSE(FileExists(dir.file("alone.png")));
}

TEST_F(HostFailure, AMovieCutShortInItsHeaderIsShownOrNamedNeverLeftLoading) {
    // Cut anywhere in its header, a movie either still holds the tables the plug-in takes its
    // faces from, or its pane says it is not a panorama (once, a truncated movie whose preview
    // track was whole stayed loading for ever, said to be a panorama).
    std::vector<std::string> faces, preview;
    for (int f = 0; f < 6; f++) {
        faces.push_back(MakePatternJPEG(32, 32, f));
        preview.push_back(MakePatternJPEG(8, 8, 10 + f));
    }
    MovieLayout previewFirst, flattened = AuthoredLayouts().back();
    previewFirst.name = "preview before the image track";
    previewFirst.qtvrTracks = previewFirst.previewFirst = true;   // the header after the media data
    flattened.compressedHeader = false;   // a cut compressed header does not inflate at all
    int named = 0, shown = 0;
    for (const MovieLayout& layout : {previewFirst, flattened}) {
        const std::string whole = MakeAuthoredMovie(faces, preview, layout);
        size_t start = 0, end = 0;
        ASSERT_TRUE(MovieHeaderSpan(whole, &start, &end));
        for (int k = 1; k <= 12; k++) {
            size_t cut = start + (end - start) * (size_t)k / 12 - (k == 12 ? 1 : 0);
            SCOPED_TRACE(std::string(layout.name) + ", cut at " + std::to_string(cut) + " of a header at " +
                         std::to_string(start) + ".." + std::to_string(end));
            std::string movie = dir.file("cut.mov");
            WriteFileBytes(movie, whole.substr(0, cut));
            HostResult r = RunPrivate({"--snapshot", dir.file("shot.png"), "--size", "160x120", movie});
            bool unusable = r.out.find("No usable JPEG images were found") != std::string::npos;
            bool said = r.err.find("pane 1: cut.mov cannot be shown: not a panorama\n") != std::string::npos;
            EXPECT_EQ(said, unusable) << r.err;
            EXPECT_EQ(r.status, said ? 1 : 0) << r.err;
            named += said;
            shown += !said;
        }
    }
    EXPECT_GT(named, 0);
    EXPECT_GT(shown, 0) << "cuts past the image track's tables leave a movie that shows";
}

}  // namespace
