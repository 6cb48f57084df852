// Memory handles and synchronous downloads: file URLs, and http against a small server on
// 127.0.0.1 started by the test.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>

#include "LoopbackServer.h"
#include "PlatformHost.h"
#include "TestBrowser.h"
#include "URLAccess.h"

using namespace orvalund_test;

namespace {

// The length is given because the text has a zero byte inside, where a plain C string would end.
// The 18 bytes include the literal's closing zero, so code that measures with strlen would lose
// part of the body.
const std::string kBody("thumbnail\0bytes\x01\xff", 18);

// Answers one request per connection, by path; every answer closes the connection.
class TinyServer {
public:
    // The handler uses the other members from the server's thread, so they must exist before
    // server_ starts. Members are built in the order they are declared, and server_ is declared
    // last.
    explicit TinyServer(const std::string& fileTarget)
        : fileTarget_(fileTarget), server_([this](int c, const std::string& path) { Answer(c, path); }) {}
    std::string URL(const std::string& path) const { return server_.URL(path); }
    // Read by the test while the server's thread may still be writing, hence the atomic.
    size_t streamedBytes() const { return streamed_; }
    // Called on the server's thread once /drip has sent its first byte.
    std::function<void()> onFirstDrip;

private:
    static void Send(int c, const std::string& s) { LoopbackServer::Send(c, s); }
    // Each header in extra must end with its own line break. The one added here then makes the
    // blank line that closes the head.
    static std::string Head(const std::string& status, const std::string& extra) {
        return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + extra + "\r\n";
    }
    void Answer(int c, const std::string& path) {
        if (path == "/ok") {
            Send(c, Head("200 OK", "Content-Length: " + std::to_string(kBody.size()) + "\r\n") + kBody);
        } else if (path == "/empty") {
            Send(c, Head("200 OK", "Content-Length: 0\r\n"));
        } else if (path == "/redirect") {
            // The location has no host, so the client has to resolve it against the address it
            // asked.
            Send(c, Head("302 Found", "Location: /ok\r\nContent-Length: 0\r\n"));
        } else if (path == "/tofile") {
            // Points at a file that exists in the test that asks for it, so a refusal there is
            // about the scheme and not about a missing file.
            Send(c, Head("302 Found", "Location: file://" + fileTarget_ + "\r\nContent-Length: 0\r\n"));
        } else if (path == "/loop") {
            Send(c, Head("302 Found", "Location: /loop\r\nContent-Length: 0\r\n"));
        } else if (path == "/nolocation") {
            Send(c, Head("302 Found", "Content-Length: 4\r\n") + "moved");
        } else if (path == "/error") {
            Send(c, Head("500 Internal Server Error", "Content-Length: 4\r\n") + "oops");
        } else if (path == "/declared-big") {
            // Announces one byte over the limit and sends no body, so the client has to decide
            // from the header alone.
            Send(c, Head("200 OK", "Content-Length: " + std::to_string((long)kURLDownloadLimitBytes + 1) + "\r\n"));
        } else if (path == "/stream-big") {
            // No length given: the client must stop on its own once the limit is passed.
            Send(c, Head("200 OK", ""));
            std::string chunk(1 << 20, 'z');
            // Ends at four times the limit, so the loop finishes even if the client never stops
            // reading.
            for (size_t sent = 0; sent < 4 * (size_t)kURLDownloadLimitBytes;) {
                // When the client has closed, the flag makes send return an error instead of
                // raising SIGPIPE, which would end the whole test process.
                ssize_t n = send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += (size_t)n;
                // Counts what the socket has accepted, which can be more than the client has read.
                streamed_ = sent;
            }
        } else if (path == "/drip") {
            // 100 bytes announced, one a second, for as long as the client stays.
            Send(c, Head("200 OK", "Content-Length: 100\r\n"));
            for (int i = 0; i < 100; i++) {
                if (send(c, "d", 1, MSG_NOSIGNAL) != 1) break;
                streamed_ = (size_t)i + 1;
                // Runs before the first pause, so the client is in the middle of the transfer when
                // the callback acts.
                if (i == 0 && onFirstDrip) onFirstDrip();
                // Serves as both the one-second pause and the check for a departed client. The
                // client has nothing more to send after its request, so a readable socket means
                // that it has closed.
                pollfd p = {c, POLLIN, 0};
                if (poll(&p, 1, 1000) > 0) break;   // the client closed
            }
        } else {
            Send(c, Head("404 Not Found", "Content-Length: 4\r\n") + "nope");
        }
    }
    std::string fileTarget_;
    std::atomic<size_t> streamed_{0};
    LoopbackServer server_;   // last, so that it stops before the rest goes
};

// Takes the length from the handle and not from a terminator, so zero bytes in a body are compared
// too.
std::string HandleBytes(Handle h) { return std::string(*h, (size_t)GetHandleSize(h)); }

// Binds a port to learn a number that was free and closes it at once, so that nothing is listening
// there when the client connects.
int ClosedPort() {
    int port = 0;
    close(BindLoopback(&port));
    return port;
}

}  // namespace

TEST(Handles, SizeFollowsResizesAndKeepsBytes) {
    Handle h = NewHandle(1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 1);
    (*h)[0] = 'Q';
    // Resizing may move the block, so the bytes are reached through *h again each time and no
    // pointer into it is kept.
    SetHandleSize(h, 100000);
    EXPECT_EQ(MemError(), noErr);
    ASSERT_EQ(GetHandleSize(h), 100000);
    EXPECT_EQ((*h)[0], 'Q');
    (*h)[99999] = 'E';
    // Zero is a valid size: the handle stays usable and still has to be disposed. A negative size
    // is an error and leaves the size as it was.
    SetHandleSize(h, 0);
    EXPECT_EQ(GetHandleSize(h), 0);
    SetHandleSize(h, -5);
    EXPECT_NE(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 0);
    DisposeHandle(h);
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_NE(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(nullptr), 0);
}

TEST(Download, FileUrls) {
    TempDir dir;
    std::string bytes;
    // Runs through all 256 byte values, zero included, because 7 is odd. At 70,000 bytes the file
    // is also larger than a single 64 KiB buffer.
    for (int i = 0; i < 70000; i++) bytes += (char)(i * 7);
    WriteFileBytes(dir.file("thumb.jpg"), bytes);
    WriteFileBytes(dir.file("empty.jpg"), "");
    struct Case {
        std::string url;
        bool ok;
        std::string body;
    } cases[] = {
        {"file://" + dir.file("thumb.jpg"), true, bytes},
        {"file://" + dir.file("empty.jpg"), true, ""},
        {"file://" + dir.file("none.jpg"), false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.url);
        Handle h = NewHandle(1);
        (*h)[0] = '!';
        // The handle goes in holding one marker byte. Success must replace it entirely, so the
        // empty file leaves a size of 0 and not 1.
        OSStatus status = URLSimpleDownload(k.url.c_str(), nullptr, h, 0, nullptr, nullptr);
        if (k.ok) {
            EXPECT_EQ(status, noErr);
            EXPECT_EQ(HandleBytes(h), k.body);
        } else {
            EXPECT_NE(status, noErr);
            EXPECT_EQ(HandleBytes(h), "!");   // a failed download leaves the handle alone
        }
        DisposeHandle(h);
    }
}

TEST(Download, HttpAnswersAndRefusals) {
    TempDir dir;
    WriteFileBytes(dir.file("secret"), "local file contents");
    // The file really exists and is readable, so if the client followed the redirect to it, its
    // contents would turn up in the handle.
    TinyServer server(dir.file("secret"));
    struct Case {
        std::string url;
        OSStatus status;   // 1: any failure
        std::string body;
    } cases[] = {
        {server.URL("/ok"), noErr, kBody},
        {server.URL("/empty"), noErr, ""},
        {server.URL("/redirect"), noErr, kBody},
        {server.URL("/missing"), kURLHTTPError, ""},
        {server.URL("/error"), kURLHTTPError, ""},
        {server.URL("/nolocation"), kURLHTTPError, ""},
        {server.URL("/tofile"), kURLUnsupportedSchemeError, ""},
        {server.URL("/loop"), 1, ""},
        {server.URL("/declared-big"), kURLTooLargeError, ""},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/ok", 1, ""},
        {"ftp://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", kURLUnsupportedSchemeError, ""},
        {"gopher://127.0.0.1/x", kURLUnsupportedSchemeError, ""},
        {"not a url at all", 1, ""},
        {"", 1, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.url);
        Handle h = NewHandle(1);
        (*h)[0] = '!';
        OSStatus status = URLSimpleDownload(k.url.c_str(), nullptr, h, 0, nullptr, nullptr);
        if (k.status == 1) {
            EXPECT_NE(status, noErr);
        } else {
            EXPECT_EQ(status, k.status);
        }
        // Every failure must leave the marker byte as it was, including those where the server did
        // send a body, such as the 404 and the 500.
        EXPECT_EQ(HandleBytes(h), k.status == noErr ? k.body : std::string("!"));
        DisposeHandle(h);
    }
}

TEST(Download, StopsSoonAfterTheLimitWithoutALength) {
    TinyServer server("/nonexistent");
    Handle h = NewHandle(1);
    EXPECT_EQ(URLSimpleDownload(server.URL("/stream-big").c_str(), nullptr, h, 0, nullptr, nullptr), kURLTooLargeError);
    // Still the original single byte: what arrived before the limit was passed is not handed over.
    EXPECT_EQ(GetHandleSize(h), 1);
    DisposeHandle(h);
    // Socket buffers hold a few megabytes at most; a client that read on would take it all.
    EXPECT_LT(server.streamedBytes(), (size_t)kURLDownloadLimitBytes + 32u * 1024 * 1024);
}

TEST(Download, OnlyIntoAHandle) {
    // Each of the three calls has one argument wrong: a file given as the destination, no handle,
    // and no URL.
    FSSpec spec{};
    Handle h = NewHandle(1);
    EXPECT_NE(URLSimpleDownload("file:///etc/hostname", &spec, h, 0, nullptr, nullptr), noErr);
    EXPECT_NE(URLSimpleDownload("file:///etc/hostname", nullptr, nullptr, 0, nullptr, nullptr), noErr);
    EXPECT_NE(URLSimpleDownload(nullptr, nullptr, h, 0, nullptr, nullptr), noErr);
    DisposeHandle(h);
}

TEST(Download, AServerSendingSlowlyIsGivenUpAtTheTimeLimit) {
    // 1 byte a second passes the slow-transfer guard; only the limit on the whole ends it.
    TinyServer server("/nonexistent");
    // Falls between the first byte, sent at once, and the second, sent a second later, so the
    // limit has to take effect while no data is arriving.
    PlatformSetDownloadTimeLimit(0.5);
    Handle h = NewHandle(1);
    (*h)[0] = '!';
    EXPECT_EQ(URLSimpleDownload(server.URL("/drip").c_str(), nullptr, h, 0, nullptr, nullptr), kURLTimeLimitError);
    EXPECT_EQ(HandleBytes(h), "!");
    // The server would send 100 bytes if left alone, so a lower count shows that the client hung
    // up early.
    EXPECT_LT(server.streamedBytes(), 100u);
    DisposeHandle(h);
    // The limit outlives the test, and the next one counts on the default.
    PlatformSetDownloadTimeLimit(0);
}

TEST(Download, SigtermEndsADownloadAtOnceAndEveryOneAfterIt) {
    // Must come before the signal is sent, because the default action of SIGTERM is to end the
    // process.
    ASSERT_TRUE(PlatformInstallQuitSignals());
    TinyServer server("/nonexistent");
    // Set before the download starts, since the server's thread calls it. The signal goes to the
    // test's own process while the client is waiting for the second byte.
    server.onFirstDrip = [] { kill(getpid(), SIGTERM); };
    Handle h = NewHandle(1);
    (*h)[0] = '!';
    // The default limit of 10 s would end it too, but with another status.
    EXPECT_EQ(URLSimpleDownload(server.URL("/drip").c_str(), nullptr, h, 0, nullptr, nullptr), userCanceledErr);
    EXPECT_EQ(HandleBytes(h), "!");
    // The request stays set, and nothing here clears it. Any download test that runs later in the
    // same process would be cancelled as well, so new ones belong before this test.
    EXPECT_TRUE(PlatformQuitRequested());
    TempDir dir;
    WriteFileBytes(dir.file("thumb.jpg"), "bytes");
    // This file exists and would load at once, so only the earlier quit request can account for
    // the status.
    EXPECT_EQ(URLSimpleDownload(("file://" + dir.file("thumb.jpg")).c_str(), nullptr, h, 0, nullptr, nullptr),
              userCanceledErr);
    EXPECT_EQ(HandleBytes(h), "!");
    DisposeHandle(h);
}
