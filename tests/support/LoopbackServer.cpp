/*
 * Answers HTTP requests on a loopback port from a background thread, one connection at a time. The
 * constructor binds the socket before it starts the thread, so the port is known as soon as the
 * object exists. The answer function runs on that thread, so what it shares with the test needs
 * its own protection.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvalund_test {

int BindLoopback(int* port, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is still 0 from the initialiser, which lets the system choose a free one;
    // getsockname then reads back which.
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || (backlog > 0 && listen(fd, backlog) != 0) ||
        getsockname(fd, (sockaddr*)&a, &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

LoopbackServer::LoopbackServer(Answer answer) : answer_(std::move(answer)) {
    fd_ = BindLoopback(&port_, 8);
    thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
    // The order matters: the thread must see the flag and end before its socket is closed.
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
}

bool LoopbackServer::Send(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
        // an error instead of a SIGPIPE that would end the test.
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

void LoopbackServer::Serve() {
    while (!stop_ && fd_ >= 0) {
        pollfd p = {fd_, POLLIN, 0};
        // The timeout lets an idle server notice stop_ within about 50 ms.
        if (poll(&p, 1, 50) <= 0) continue;
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, (size_t)n);
        }
        std::string line = request.substr(0, request.find("\r\n"));
        size_t sp = line.find(' ');
        // For GET /a.mov HTTP/1.1 the spaces are at 3 and 10, so six characters from position 4
        // are taken.
        std::string path = sp == std::string::npos ? "" : line.substr(sp + 1, line.find(' ', sp + 1) - sp - 1);
        answer_(c, path);
        close(c);
    }
}

}  // namespace orvalund_test
