// Running orvalund-view as a user would, and reading back the pictures it writes.
#pragma once
#include <string>
#include <vector>

namespace orvalund_test {

struct HostResult {
    int status = -1;       // exit status, or -1 when it did not exit normally
    std::string out;       // standard output: the plug-in's lines
    std::string err;       // standard error: the host's own lines
};

// Runs build/orvalund-view with the arguments (each one word, quoted for the shell here) and,
// when env is not empty, extra environment assignments ("NAME=value").
HostResult RunHost(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;   // rows top first
    bool Load(const std::string& pngPath);
    const unsigned char* At(int x, int y) const { return &rgba[((size_t)y * (size_t)width + (size_t)x) * 4]; }
    // The pixel is within tolerance of (r, g, b).
    bool Near(int x, int y, int r, int g, int b, int tolerance = 40) const;
};

}  // namespace orvalund_test
