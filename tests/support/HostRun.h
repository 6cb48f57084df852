// Running orvalund-view as a user would, and reading back the pictures it writes.
#pragma once
#include <sys/types.h>
#include <memory>
#include <string>
#include <vector>

namespace orvalund_test {

struct HostResult {
    int status = -1;       // exit status, or -1 when it did not exit normally
    int signal = 0;        // the signal that ended it (HostProcess), else 0
    std::string out;       // standard output: the plug-in's lines
    std::string err;       // standard error: the host's own lines
};

// Runs build/orvalund-view with the arguments (each one word, quoted for the shell here) and,
// when env is not empty, extra environment assignments ("NAME=value").
HostResult RunHost(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

class TempDir;

// orvalund-view started in the background, for tests that act on it while it runs (signals, a
// display that goes away). Its output goes to files read back by Finish.
class HostProcess {
public:
    HostProcess();
    ~HostProcess();   // kills and reaps a process still running
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    pid_t pid() const { return pid_; }
    // Waits for the exit. A process still running after maxSeconds is hung: it is killed and
    // the status is -1.
    HostResult Finish(double maxSeconds = 60.0);

private:
    pid_t pid_ = -1;
    std::unique_ptr<TempDir> dir_;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;   // rows top first
    bool Load(const std::string& pngPath);
    const unsigned char* At(int x, int y) const { return &rgba[((size_t)y * (size_t)width + (size_t)x) * 4]; }
    // The pixel is within tolerance of (r, g, b).
    bool Near(int x, int y, int r, int g, int b, int tolerance = 40) const;
};

// JPEG (4:4:4, quality 95) of w x h R, G, B pixels, rows top first.
std::string EncodeRGBJPEG(const std::vector<unsigned char>& rgb, int w, int h);

// Pictures whose halves tell orientation apart: a w x h JPEG of colour (r, g, b) whose right half
// (splitVertically) or lower half is half as bright.
std::string HalvesJPEG(int w, int h, int r, int g, int b, bool splitVertically);

// The six faces of a test cube (front, right, back, left, top, bottom): sides dim on their right
// half, top and bottom dim on their lower half. Writes a cubic movie of size x size faces into
// dir and returns its path ("" on failure).
struct RGB {
    int r, g, b;
};
extern const RGB kCubeFaceColours[6];
std::string MakeHalvesCube(const std::string& dir, int size);

}  // namespace orvalund_test
