/*
 * Runs the orvalund-view program, either to its end through a shell or in the background through
 * fork and exec, and gathers its exit status and captured output in a HostResult. Both ways send
 * output to files in a temporary folder, which are read once the program has ended. A background
 * run goes through Start and then Finish, which share the process id and the folder. The rest
 * reads PNG pictures back for pixel checks and makes two-tone JPEG faces and a cubic movie from
 * them.
 */
#include "HostRun.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Fixtures.h"
#include "TestBrowser.h"

namespace orvalund_test {

HostResult RunHost(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    TempDir dir;
    std::string cmd = "env";
    for (const auto& e : env) cmd += " " + ShellQuote(e);
    cmd += " " + ShellQuote(BuildDir() + "/orvalund-view");
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    cmd += " </dev/null >" + dir.file("out") + " 2>" + dir.file("err");
    int raw = system(cmd.c_str());
    HostResult r;
    // The signal field stays 0 on this path; only HostProcess::Finish fills it.
    r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFileBytes(dir.file("out"));
    r.err = ReadFileBytes(dir.file("err"));
    return r;
}

// Defined here because the header only declares TempDir, and unique_ptr needs the whole type to
// delete it.
HostProcess::HostProcess() : dir_(new TempDir) {}

HostProcess::~HostProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool HostProcess::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::string host = BuildDir() + "/orvalund-view";
    std::string out = dir_->file("out"), err = dir_->file("err");
    std::vector<std::string> words = {host};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, so words must not change between here and
    // execve.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    // Everything is made before fork: the child of a threaded test may only exec.
    std::vector<std::string> envWords;
    for (char** e = environ; *e; e++) {
        std::string word = *e;
        bool replaced = false;
        for (const std::string& a : env) {
            size_t name = a.find('=');
            // The comparison includes the '=', so an override "HOME=/x" drops "HOME=/root" but
            // keeps "HOMEPAGE=y".
            replaced = replaced || (name != std::string::npos && word.compare(0, name + 1, a, 0, name + 1) == 0);
        }
        if (!replaced) envWords.push_back(word);
    }
    envWords.insert(envWords.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& w : envWords) envp.push_back(&w[0]);
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A failure in the child shows up as exit status 127 in Finish; Start has returned true by
        // then.
        if (in < 0 || o < 0 || e < 0) _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(host.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid_ > 0;
}

HostResult HostProcess::Finish(double maxSeconds) {
    HostResult r;
    if (pid_ > 0) {
        int raw = 0;
        pid_t got = 0;
        // WNOHANG makes waitpid return 0 while the child runs. Only the 50 ms sleeps are counted,
        // so 60 seconds means about 1200 polls.
        for (double waited = 0; (got = waitpid(pid_, &raw, WNOHANG)) == 0 && waited < maxSeconds; waited += 0.05)
            usleep(50000);
        if (got == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw, 0);
            raw = -1;
        }
        // Forgetting the reaped id keeps the destructor from killing a process that has since been
        // given the same number.
        pid_ = -1;
        r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
        r.signal = (raw != -1 && WIFSIGNALED(raw)) ? WTERMSIG(raw) : 0;
    }
    r.out = ReadFileBytes(dir_->file("out"));
    r.err = ReadFileBytes(dir_->file("err"));
    return r;
}

bool Picture::Load(const std::string& pngPath) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, pngPath.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    width = (int)image.width;
    height = (int)image.height;
    // PNG_IMAGE_SIZE depends on the format, so that must be set first.
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

// Alpha is ignored, and (x, y) must lie inside the picture, as At checks no bounds.
bool Picture::Near(int x, int y, int r, int g, int b, int tolerance) const {
    const unsigned char* p = At(x, y);
    return abs(p[0] - r) <= tolerance && abs(p[1] - g) <= tolerance && abs(p[2] - b) <= tolerance;
}

std::string HalvesJPEG(int w, int h, int r, int g, int b, bool splitVertically) {
    std::vector<unsigned char> rgb((size_t)w * (size_t)h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // For an odd size the dim half is the larger: with w = 5, columns 2 to 4 are dim, and
            // 220 becomes 110.
            int div = (splitVertically ? (x >= w / 2) : (y >= h / 2)) ? 2 : 1;
            unsigned char* p = &rgb[((size_t)y * (size_t)w + (size_t)x) * 3];
            p[0] = (unsigned char)(r / div);
            p[1] = (unsigned char)(g / div);
            p[2] = (unsigned char)(b / div);
        }
    return EncodeRGBJPEG(rgb, w, h);
}

std::string EncodeRGBJPEG(const std::vector<unsigned char>& rgb, int w, int h) {
    return EncodeJPEG(rgb, w, h, TJSAMP_444, 95);
}

const RGB kCubeFaceColours[6] = {{220, 0, 0}, {0, 200, 0}, {0, 0, 220}, {220, 220, 0}, {220, 0, 220}, {0, 200, 200}};

std::string MakeHalvesCube(const std::string& dir, int size) {
    std::vector<std::string> faces;
    for (int f = 0; f < 6; f++) {
        std::string path = dir + "/face" + std::to_string(f) + ".jpg";
        const RGB& c = kCubeFaceColours[f];
        WriteFileBytes(path, HalvesJPEG(size, size, c.r, c.g, c.b, f < 4));
        faces.push_back(path);
    }
    return MakeCubicMovie(faces, dir + "/cube.mov");
}

}  // namespace orvalund_test
