/*
 * Starts an Xvfb child and learns its display number through a pipe, whose write end the child
 * inherits. Start blocks until the number arrives or the pipe closes, and first ends a server left
 * from an earlier call.
 */
#include "PrivateDisplay.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvalund_test {

bool PrivateXvfb::Start(const std::string& screen, const std::vector<std::string>& extra) {
    Stop();
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", screen};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int quiet = open("/dev/null", O_WRONLY);   // it reports each display number in use
        if (quiet >= 0) dup2(quiet, 2);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // The parent must give up its copy of the write end, or the read below would wait for ever if
    // the server died without reporting.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return false;
    }
    // The server writes its display number and a line end once it is ready.
    std::string number;
    char c = 0;
    for (;;) {
        ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    // pid_ stays set here, so Stop or the destructor still reaps the child.
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
}

void PrivateXvfb::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waiting means that the server is gone when Stop returns, not just asked to leave.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace orvalund_test
