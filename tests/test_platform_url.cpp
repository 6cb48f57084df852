// Memory handles and synchronous downloads: file URLs, and http against a small server on
// 127.0.0.1 started by the test.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "TestBrowser.h"
#include "URLAccess.h"

using namespace orvalund_test;

namespace {

const std::string kBody("thumbnail\0bytes\x01\xff", 18);

// Answers one request per connection, by path; every answer closes the connection.
class TinyServer {
public:
    explicit TinyServer(const std::string& fileTarget) : fileTarget_(fileTarget) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, (sockaddr*)&a, sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(listen_, (sockaddr*)&a, &len);
        port_ = ntohs(a.sin_port);
        listen(listen_, 8);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TinyServer() {
        shutdown(listen_, SHUT_RDWR);
        close(listen_);
        thread_.join();
    }
    std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    size_t streamedBytes() const { return streamed_; }

private:
    void Serve() {
        for (;;) {
            int c = accept(listen_, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof(buf), 0);
                if (n <= 0) break;
                request.append(buf, (size_t)n);
            }
            size_t sp = request.find(' ');
            std::string path = sp == std::string::npos ? "" : request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
            Answer(c, path);
            close(c);
        }
    }
    static void Send(int c, const std::string& s) { send(c, s.data(), s.size(), MSG_NOSIGNAL); }
    static std::string Head(const std::string& status, const std::string& extra) {
        return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + extra + "\r\n";
    }
    void Answer(int c, const std::string& path) {
        if (path == "/ok") {
            Send(c, Head("200 OK", "Content-Length: " + std::to_string(kBody.size()) + "\r\n") + kBody);
        } else if (path == "/empty") {
            Send(c, Head("200 OK", "Content-Length: 0\r\n"));
        } else if (path == "/redirect") {
            Send(c, Head("302 Found", "Location: /ok\r\nContent-Length: 0\r\n"));
        } else if (path == "/tofile") {
            Send(c, Head("302 Found", "Location: file://" + fileTarget_ + "\r\nContent-Length: 0\r\n"));
        } else if (path == "/loop") {
            Send(c, Head("302 Found", "Location: /loop\r\nContent-Length: 0\r\n"));
        } else if (path == "/nolocation") {
            Send(c, Head("302 Found", "Content-Length: 4\r\n") + "moved");
        } else if (path == "/error") {
            Send(c, Head("500 Internal Server Error", "Content-Length: 4\r\n") + "oops");
        } else if (path == "/declared-big") {
            Send(c, Head("200 OK", "Content-Length: " + std::to_string((long)kURLDownloadLimitBytes + 1) + "\r\n"));
        } else if (path == "/stream-big") {
            // No length given: the client must stop on its own once the limit is passed.
            Send(c, Head("200 OK", ""));
            std::string chunk(1 << 20, 'z');
            for (size_t sent = 0; sent < 4 * (size_t)kURLDownloadLimitBytes;) {
                ssize_t n = send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += (size_t)n;
                streamed_ = sent;
            }
        } else {
            Send(c, Head("404 Not Found", "Content-Length: 4\r\n") + "nope");
        }
    }
    std::string fileTarget_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<size_t> streamed_{0};
    std::thread thread_;
};

std::string HandleBytes(Handle h) { return std::string(*h, (size_t)GetHandleSize(h)); }

int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&a, sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(s, (sockaddr*)&a, &len);
    close(s);
    return ntohs(a.sin_port);
}

}  // namespace

TEST(Handles, SizeFollowsResizesAndKeepsBytes) {
    Handle h = NewHandle(1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 1);
    (*h)[0] = 'Q';
    SetHandleSize(h, 100000);
    EXPECT_EQ(MemError(), noErr);
    ASSERT_EQ(GetHandleSize(h), 100000);
    EXPECT_EQ((*h)[0], 'Q');
    (*h)[99999] = 'E';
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
        EXPECT_EQ(HandleBytes(h), k.status == noErr ? k.body : std::string("!"));
        DisposeHandle(h);
    }
}

TEST(Download, StopsSoonAfterTheLimitWithoutALength) {
    TinyServer server("/nonexistent");
    Handle h = NewHandle(1);
    EXPECT_EQ(URLSimpleDownload(server.URL("/stream-big").c_str(), nullptr, h, 0, nullptr, nullptr), kURLTooLargeError);
    EXPECT_EQ(GetHandleSize(h), 1);
    DisposeHandle(h);
    // Socket buffers hold a few megabytes at most; a client that read on would take it all.
    EXPECT_LT(server.streamedBytes(), (size_t)kURLDownloadLimitBytes + 32u * 1024 * 1024);
}

TEST(Download, OnlyIntoAHandle) {
    FSSpec spec{};
    Handle h = NewHandle(1);
    EXPECT_NE(URLSimpleDownload("file:///etc/hostname", &spec, h, 0, nullptr, nullptr), noErr);
    EXPECT_NE(URLSimpleDownload("file:///etc/hostname", nullptr, nullptr, 0, nullptr, nullptr), noErr);
    EXPECT_NE(URLSimpleDownload(nullptr, nullptr, h, 0, nullptr, nullptr), noErr);
    DisposeHandle(h);
}
