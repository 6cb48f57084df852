// orvalund-view streaming http URLs from a small server the test runs on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "HostRun.h"
#include "LoopbackServer.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// Answers each request with the canned reply for its path, then closes the connection.
class TinyServer {
public:
    // The handler reads replies_ through this, so replies_ has to be complete before server_
    // starts; members are built in declaration order, which sees to that. Paths match exactly, and
    // a path with no reply gets a 404 whose nine-byte body fits its Content-Length.
    explicit TinyServer(std::map<std::string, std::string> replies)
        : replies_(std::move(replies)), server_([this](int c, const std::string& path) {
              auto it = replies_.find(path);
              LoopbackServer::Send(c, it != replies_.end()
                                          ? it->second
                                          : "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
          }) {}
    std::string URL(const std::string& path) const { return server_.URL(path); }

private:
    std::map<std::string, std::string> replies_;
    LoopbackServer server_;   // last, so that it stops before the replies go
};

// Runs the host once for each way a length can reach it: declared, absent, and declared only after
// a redirect. Each run has its own TMPDIR, so whatever is found there came from that run.
TEST(HostNetwork, HttpStreamsAreDeliveredFromATemporaryFileThatGoesAfterwards) {
    std::string body = MakeSolidJPEG(256, 128, 200, 40, 40);
    ASSERT_FALSE(body.empty());
    std::string withLength = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
    // With no Content-Length, the closing of the connection is what marks the end of the body.
    std::string withoutLength = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + body;
    TinyServer server({{"/pano.jpg", withLength},
                       {"/unsized.jpg", withoutLength},
                       {"/moved.jpg", "HTTP/1.0 302 Found\r\nLocation: /pano.jpg\r\nContent-Length: 0\r\n\r\n"}});
    // streamURL is what the plug-in is told, which differs from the requested path after a
    // redirect. A length of 0 is what it sees when the server declared none.
    struct Case {
        std::string path;
        std::string streamURL;
        size_t length;
    } cases[] = {
        {"/pano.jpg", server.URL("/pano.jpg"), body.size()},
        {"/unsized.jpg", server.URL("/unsized.jpg"), 0},
        {"/moved.jpg", server.URL("/pano.jpg"), body.size()},   // the data's real URL
    };
    for (const Case& c : cases) {
        TempDir config, tmp;
        HostResult r = RunHost({"--snapshot", config.file("shot.png"), server.URL(c.path)},
                               {"XDG_CONFIG_HOME=" + config.path(), "TMPDIR=" + tmp.path()});
        ASSERT_EQ(r.status, 0) << c.path << "\n" << r.err;
        EXPECT_NE(r.out.find("NPP_NewStream was called...\n" + c.streamURL + "\n"), std::string::npos)
            << c.path << "\n" << r.out;
        // The newline closes the number, so a longer length that merely starts with the same
        // digits does not match.
        EXPECT_NE(r.out.find("Stream length = " + std::to_string(c.length) + "\n"), std::string::npos)
            << c.path << "\n" << r.out;
        size_t asFile = r.out.find("NPP_StreamAsFile:  " + tmp.path() + "/");
        // Must stop the test here: the substr below would throw on npos.
        ASSERT_NE(asFile, std::string::npos) << c.path << "\n" << r.out;
        // The download keeps its extension, so the file reads as what it is.
        std::string line = r.out.substr(asFile, r.out.find('\n', asFile) - asFile);
        EXPECT_EQ(line.substr(line.size() - 4), ".jpg") << line;
        EXPECT_NE(r.out.find("NPP_DestroyStream - Done!"), std::string::npos) << r.out;
        EXPECT_TRUE(FilesIn(tmp.path()).empty()) << "the downloaded file is removed";
    }
}

// Both failures come after the plug-in has been told of the stream, so it must see the stream open
// and then end with an error, without a file in between.
TEST(HostNetwork, AFailedDownloadEndsTheStreamWithANetworkError) {
    // A server may not send the host to a local file by a redirect.
    std::map<std::string, std::string> replies;
    replies["/local.jpg"] = "HTTP/1.0 302 Found\r\nLocation: file:///etc/hostname\r\n\r\n";
    TinyServer server(replies);
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {{"/missing.jpg", "404"}, {"/local.jpg", "Protocol \"file\" not supported"}};
    for (const Case& c : cases) {
        TempDir config, tmp;
        HostResult r = RunHost({"--snapshot", config.file("shot.png"), "--after", "1", server.URL(c.path)},
                               {"XDG_CONFIG_HOME=" + config.path(), "TMPDIR=" + tmp.path()});
        EXPECT_EQ(r.status, 1) << "nothing could be shown\n" << r.err;
        EXPECT_NE(r.err.find("nothing could be shown: the stream failed"), std::string::npos) << r.err;
        // The URL reported is the one asked for, even for /local.jpg, since the refused redirect
        // never became the data's address.
        EXPECT_NE(r.out.find("NPP_NewStream was called...\n" + server.URL(c.path) + "\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("NPP_DestroyStream - network error!"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("NPP_StreamAsFile"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Holds for the refused redirect too: no partial file or copy of the local one stays
        // behind.
        EXPECT_TRUE(FilesIn(tmp.path()).empty());
    }
}

// Bodies the canned replies cannot give: endless, or written in 64 KiB blocks to a length.
void SendBody(int c, const std::string& head, size_t length) {
    // A failed Send ends the body; for the endless reply that is the only way out.
    if (!LoopbackServer::Send(c, head)) return;
    std::string block(65536, 'x');
    // Whole blocks are sent, so the total is rounded up: a length of 1000000 takes 16 blocks, or
    // 1048576 bytes. With SIZE_MAX the counter wraps from its last multiple of 65536 back to 0 and
    // never reaches the length.
    for (size_t sent = 0; sent < length; sent += block.size())
        if (!LoopbackServer::Send(c, block)) return;
}

// Binds a loopback port to learn a number that was free, then closes it, so that with no listener
// there a connection is refused at once.
int ClosedPort() {
    int port = 0;
    close(BindLoopback(&port));
    return port;
}

// Each case gives the arguments, the exit status and the texts that must all appear on stderr.
// Status 1 means no stream succeeded; a single good one is enough for 0.
TEST(HostNetwork, AHeadlessRunWhoseEveryStreamFailedExitsOneAndSaysWhich) {
    LoopbackServer server([](int c, const std::string& path) {
        if (path == "/loop.jpg")
            LoopbackServer::Send(c, "HTTP/1.0 302 Found\r\nLocation: /loop.jpg\r\nContent-Length: 0\r\n\r\n");
        else if (path == "/endless.jpg")
            SendBody(c, "HTTP/1.0 200 OK\r\n\r\n", SIZE_MAX);
        else if (path == "/declared.jpg")
            SendBody(c, "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n", 1000000);
        else if (path == "/ok.jpg") {
            std::string body = MakeSolidJPEG(256, 128, 200, 40, 40);
            LoopbackServer::Send(c, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                        "\r\n\r\n" + body);
        } else
            LoopbackServer::Send(c, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    TempDir files;
    std::string fifo = files.file("pipe.jpg");
    // Opening a FIFO for reading blocks while nobody writes to it, so the host has to refuse it by
    // its file type instead of waiting for data.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Above the 64K limit of 65536 bytes, so a local file is held to the same limit as a download.
    WriteFileBytes(files.file("big.jpg"), std::string(100000, 'b'));
    WriteFileBytes(files.file("slow.mov"), std::string(30000, 's'));
    // Made once and shared by two cases, alone and beside a 404, so that both name the same port.
    std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/pano.jpg";
    // The declared.jpg case sits on the boundary: 1000000 bytes against a limit of 999999, one
    // byte too many.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> messages;
    } cases[] = {
        {{server.URL("/missing.jpg")}, 1, {"/missing.jpg: The requested URL returned error: 404"}},
        {{refused}, 1, {refused + ": Failed to connect"}},
        {{server.URL("/loop.jpg")}, 1, {"Maximum (10) redirects followed"}},
        {{"--max-stream-size", "64K", server.URL("/endless.jpg")},
         1,
         {"/endless.jpg: larger than the stream size limit of 65536 bytes (--max-stream-size)"}},
        {{"--max-stream-size", "999999", server.URL("/declared.jpg")},
         1,
         {"/declared.jpg: larger than the stream size limit of 999999 bytes"}},
        {{fifo}, 1, {"cannot read " + fifo + ": not a regular file"}},
        {{"--max-stream-size", "64K", files.file("big.jpg")},
         1,
         {files.file("big.jpg") + ": larger than the stream size limit of 65536 bytes"}},
        // 30000 bytes at 1000 a second: still open when the run stops at its limit.
        {{"--rate", "1000", files.file("slow.mov")},
         1,
         {files.file("slow.mov") + ": not delivered within the time limit of 20 s"}},
        {{server.URL("/missing.jpg"), refused}, 1, {"404", "Failed to connect", "every stream failed"}},
        // One pane shows something: the run did its work.
        {{server.URL("/ok.jpg"), server.URL("/missing.jpg")}, 0, {"404"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir config, tmp;
        std::vector<std::string> args = {"--snapshot", config.file("shot.png"), "--size", "160x120"};
        // The case's own options and URLs follow the common ones, so the last argument, used for
        // the trace, is always a URL or file.
        args.insert(args.end(), c.args.begin(), c.args.end());
        HostResult r = RunHost(args, {"XDG_CONFIG_HOME=" + config.path(), "TMPDIR=" + tmp.path()});
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
        // Compared as two booleans, so the message must appear with status 1 and must be absent
        // with status 0.
        EXPECT_EQ(r.err.find("nothing could be shown") != std::string::npos, c.status == 1) << r.err;
        // Only the run with ok.jpg may hand over a file; a stream stopped by a limit must not
        // deliver what it had so far.
        EXPECT_EQ(r.out.find("NPP_StreamAsFile") != std::string::npos, c.status == 0) << r.out;
        EXPECT_TRUE(FileExists(config.file("shot.png"))) << "the picture is still written";
        EXPECT_TRUE(FilesIn(tmp.path()).empty());
    }
}

TEST(HostNetwork, MaxStreamSizeWantsAByteCount) {
    // The last two overflow in different places: 99999999999999999999 is already beyond 64 bits,
    // while 18014398509481984 is 2^54 and fits until G multiplies it. Zero and the empty string
    // are refused as well, not read as no limit.
    for (const char* bad : {"0", "", "12Q", "K", "1.5G", "-3", "99999999999999999999", "18014398509481984G"}) {
        HostResult r = RunHost({"--snapshot", "/dev/null", "--max-stream-size", bad, "x.jpg"});
        // Status 2 marks a refused command line, as against 1 for a run whose streams failed.
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--max-stream-size wants a number of bytes"), std::string::npos) << bad << r.err;
    }
}

// The limit is set on the test process and inherited by the host it starts, which is why it is
// lowered just before the run and put back right after.
TEST(HostNetwork, ADownloadTheDiskCannotHoldFailsWithItsReasonAndLeavesNoFile) {
    LoopbackServer server([](int c, const std::string&) {
        // 1 MiB is four times the file size allowed below, so the write fails partway through the
        // download.
        SendBody(c, "HTTP/1.0 200 OK\r\nContent-Length: 1048576\r\n\r\n", 1048576);
    });
    TempDir config, tmp;
    // The host's files may grow to 256 KiB: past that a write fails (EFBIG), as on a full disk.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered; the hard one stays, so an unprivileged process can raise it
    // again.
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    HostResult r = RunHost({"--snapshot", config.file("shot.png"), "--size", "160x120", server.URL("/pano.jpg")},
                           {"XDG_CONFIG_HOME=" + config.path(), "TMPDIR=" + tmp.path()});
    // Restored before any expectation, so that nothing the test process writes later is held to
    // 256 KiB.
    setrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ kills a process that exceeds the limit, so an ordinary exit status shows
    // that the host got the write error instead.
    EXPECT_EQ(r.status, 1) << "not killed by SIGXFSZ, and nothing to show\n" << r.err;
    EXPECT_NE(r.err.find("/pano.jpg: cannot write " + tmp.path() + "/orvalund-view-"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("it reached the largest file size allowed"), std::string::npos) << r.err;
    // The general transfer message must not appear in place of the specific reason.
    EXPECT_EQ(r.err.find("Failure writing output"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("NPP_DestroyStream - network error!"), std::string::npos) << r.out;
    EXPECT_TRUE(FilesIn(tmp.path()).empty());
}

}  // namespace
