// orvalund-view streaming http URLs from a small server the test runs on 127.0.0.1.
#include <gtest/gtest.h>
#include <dirent.h>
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

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(HostNetwork, HttpStreamsAreDeliveredFromATemporaryFileThatGoesAfterwards) {
    std::string body = MakeSolidJPEG(256, 128, 200, 40, 40);
    ASSERT_FALSE(body.empty());
    std::string withLength = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string withoutLength = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + body;
    TinyServer server({{"/pano.jpg", withLength},
                       {"/unsized.jpg", withoutLength},
                       {"/moved.jpg", "HTTP/1.0 302 Found\r\nLocation: /pano.jpg\r\nContent-Length: 0\r\n\r\n"}});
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
        EXPECT_NE(r.out.find("Stream length = " + std::to_string(c.length) + "\n"), std::string::npos)
            << c.path << "\n" << r.out;
        size_t asFile = r.out.find("NPP_StreamAsFile:  " + tmp.path() + "/");
        ASSERT_NE(asFile, std::string::npos) << c.path << "\n" << r.out;
        // The download keeps its extension, so the file reads as what it is.
        std::string line = r.out.substr(asFile, r.out.find('\n', asFile) - asFile);
        EXPECT_EQ(line.substr(line.size() - 4), ".jpg") << line;
        EXPECT_NE(r.out.find("NPP_DestroyStream - Done!"), std::string::npos) << r.out;
        EXPECT_TRUE(FilesIn(tmp.path()).empty()) << "the downloaded file is removed";
    }
}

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
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("NPP_NewStream was called...\n" + server.URL(c.path) + "\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("NPP_DestroyStream - network error!"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("NPP_StreamAsFile"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(FilesIn(tmp.path()).empty());
    }
}

}  // namespace
