// A small HTTP server on 127.0.0.1 for tests that download.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace orvalund_test {

// A TCP socket bound to a free port of 127.0.0.1, listening when backlog > 0. Returns the socket,
// or -1, and sets *port.
int BindLoopback(int* port, int backlog = 0);

// Serves one request per connection on a port of its own: the request is read to the end of its
// head, answer(fd, path) writes the reply, and the connection is closed.
class LoopbackServer {
public:
    using Answer = std::function<void(int fd, const std::string& path)>;
    explicit LoopbackServer(Answer answer);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Writes all of bytes to fd; false once the peer has gone.
    static bool Send(int fd, const std::string& bytes);

private:
    void Serve();
    Answer answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace orvalund_test
