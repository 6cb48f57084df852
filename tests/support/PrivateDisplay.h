// An X server of the test's own, for window tests that need a screen size, a window manager
// or a server they can take away.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace orvalund_test {

// Xvfb on a free display number (-displayfd), ended with the object or by Stop, so that a test
// can take the server away from under a client.
class PrivateXvfb {
public:
    PrivateXvfb() = default;
    ~PrivateXvfb() { Stop(); }
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;
    // screen is "WxHxD"; extra arguments are passed as they are. True once the server is ready.
    bool Start(const std::string& screen, const std::vector<std::string>& extra = {});
    void Stop();
    const std::string& display() const { return display_; }   // ":N", "" until started

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace orvalund_test
