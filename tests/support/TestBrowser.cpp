/*
 * Plays the browser's part for the plug-in inside the test process: it supplies the browser's
 * function table, fetches the plug-in's entry points and calls them to make and destroy instances.
 * Start has to come before NewInstance, since it fills the table that the instance calls go
 * through. Preferences are redirected to a temporary folder for the life of the browser object,
 * and text printed during the calls is captured from standard output. Around this sit an offscreen
 * pane to draw in and small helpers for files, commands and environment variables.
 */
#include "TestBrowser.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace orvalund_test {

std::string CaptureStdout(const std::function<void()>& fn) {
    // Text already buffered belongs to the real output, so it is pushed out before the descriptor
    // is switched.
    fflush(stdout);
    char tmpl[] = "/tmp/orvalund-stdout-XXXXXX";
    int fd = mkstemp(tmpl);
    // Redirecting the descriptor rather than the stream also catches output from child processes
    // and direct writes.
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    fn();
    // Text from fn still in the buffer must reach the file before the old descriptor returns, or
    // it would be missing from the result.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text = ReadFileBytes(tmpl);
    close(fd);
    unlink(tmpl);
    return text;
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/orvalund-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in tmpl, so the template has to be a writable
    // array.
    path_ = mkdtemp(tmpl);
}

TempDir::~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path_.c_str());
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty string, the same as an empty file; use
    // FileExists to tell them apart.
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

bool FileExists(const std::string& path) {
    struct stat st;
    // True for folders too, and false for a link whose target is gone, because stat follows links.
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        // Names come in the order the file system gives them, which is not sorted.
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

bool Installed(const std::string& program) {
    // The shell's own lookup is used, so the answer follows PATH.
    return system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string CommandOutput(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

std::string BuildDir() { return ORVALUND_BUILD_DIR; }
std::string SourceDir() { return ORVALUND_SOURCE_DIR; }
std::string BundleDir() { return BuildDir() + "/OrvalundVR.plugin"; }

const char* TestBrowser::kSafariUA =
    "Mozilla/5.0 (Macintosh; U; PPC Mac OS X; en) AppleWebKit/412 (KHTML, like Gecko) Safari/412";
const char* TestBrowser::kFirefoxUA =
    "Mozilla/5.0 (Macintosh; U; PPC Mac OS X Mach-O; en-US; rv:1.8) Gecko/20051111 Firefox/1.5";
TestBrowser* TestBrowser::current_ = nullptr;

// The callback has no argument that leads back to a TestBrowser, so it goes through the static
// pointer, set to the browser made last.
const char* TestBrowser::UserAgentThunk(NPP) { return current_ ? current_->userAgent_.c_str() : ""; }

TestBrowser::TestBrowser() : userAgent_(kSafariUA) {
    current_ = this;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg) {
        hadXdg_ = true;
        // Copied now, because the setenv below may invalidate the pointer from getenv.
        savedXdg_ = xdg;
    }
    // Done in the constructor so that the folder is in place before Start lets the plug-in
    // initialise.
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    PlatformRegisterBundle(BundleDir().c_str());
    netscape_.size = sizeof(netscape_);
    netscape_.version = 11;
    netscape_.uagent = &TestBrowser::UserAgentThunk;
}

TestBrowser::~TestBrowser() {
    // Instances go before the plug-in is shut down, and the environment is restored last, so both
    // steps still see the temporary folder.
    for (NPP npp : live_) {
        NPSavedData* save = nullptr;
        funcs_.destroy(npp, &save);
        delete npp;
    }
    live_.clear();
    if (started_) NP_Shutdown();
    if (hadXdg_)
        setenv("XDG_CONFIG_HOME", savedXdg_.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    if (current_ == this) current_ = nullptr;
}

NPError TestBrowser::Start(std::string* output) {
    NPError err = 0;
    std::string out = CaptureStdout([&] {
        err = NP_Initialize(&netscape_);
        // The size goes in before the call, as it tells the plug-in how large a table it may fill.
        funcs_.size = sizeof(funcs_);
        NP_GetEntryPoints(&funcs_);
    });
    if (output) *output = out;
    started_ = true;
    return err;
}

void TestBrowser::Shutdown(std::string* output) {
    std::string out = CaptureStdout([&] { NP_Shutdown(); });
    // Cleared so that the destructor does not shut the plug-in down a second time.
    started_ = false;
    if (output) *output = out;
}

NPP TestBrowser::NewInstance(const std::vector<std::pair<std::string, std::string>>& attrs, NPError* result,
                             std::string* output) {
    NPP npp = new NPP_t{};
    std::vector<char*> argn, argv;
    for (auto& a : attrs) {
        // These point into the caller's strings without copying, so they are good for as long as
        // attrs lives.
        argn.push_back(const_cast<char*>(a.first.c_str()));
        argv.push_back(const_cast<char*>(a.second.c_str()));
    }
    NPError err = 0;
    char mime[] = "video/quicktime";
    std::string out = CaptureStdout([&] {
        err = funcs_.newp(mime, npp, NP_EMBED, (int16_t)attrs.size(), argn.data(), argv.data(), nullptr);
    });
    if (output) *output = out;
    if (result) *result = err;
    // A refused instance is freed here and stays out of live_, so destroy is not called for it.
    if (err != NPERR_NO_ERROR) {
        delete npp;
        return nullptr;
    }
    live_.push_back(npp);
    return npp;
}

NPError TestBrowser::Destroy(NPP npp, std::string* output) {
    NPError err = 0;
    std::string out = CaptureStdout([&] {
        NPSavedData* save = nullptr;
        err = funcs_.destroy(npp, &save);
    });
    if (output) *output = out;
    // Taken off the list so that the destructor does not destroy it again. The caller's npp
    // dangles after this.
    for (size_t i = 0; i < live_.size(); i++)
        if (live_[i] == npp) live_.erase(live_.begin() + (long)i);
    delete npp;
    return err;
}

void TestPane::Make(int windowW, int windowH, int x, int y, int w, int h) {
    windowWidth = windowW;
    windowHeight = windowH;
    port = PlatformNewOffscreenPort(windowW, windowH);
    npPort.port = port;
    // The origin is the negated position of the pane: a pane at (30, 20) gives portx -30 and porty
    // -20.
    npPort.portx = -x;
    npPort.porty = -y;
    window.window = &npPort;
    window.x = x;
    window.y = y;
    window.width = (uint32_t)w;
    window.height = (uint32_t)h;
    // The clip is given as edges in window coordinates, not as a size: 100 x 50 at (30, 20)
    // becomes top 20, left 30, bottom 70, right 130.
    SetClip(y, x, y + h, x + w);
    window.type = NPWindowTypeDrawable;
}

void TestPane::SetClip(int top, int left, int bottom, int right) {
    window.clipRect.top = (uint16_t)top;
    window.clipRect.left = (uint16_t)left;
    window.clipRect.bottom = (uint16_t)bottom;
    window.clipRect.right = (uint16_t)right;
}

void TestPane::Dispose() {
    if (port) PlatformDisposePort(port);
    // Cleared so that a second Dispose does nothing.
    port = nullptr;
}

void TestPane::Pixel(int x, int y, unsigned char rgba[4]) const {
    int w = 0, h = 0;
    const unsigned char* p = PlatformPortPixels(port, &w, &h);
    // Positions count from the corner of the whole port, not of the pane, and must lie inside it;
    // rows are w pixels of four bytes.
    memcpy(rgba, p + ((size_t)y * (size_t)w + (size_t)x) * 4, 4);
}

bool TestPane::WritePNG(const std::string& path) const {
    int w = 0, h = 0;
    const unsigned char* p = PlatformPortPixels(port, &w, &h);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)w;
    image.height = (png_uint_32)h;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, p, w * 4, nullptr) != 0;
}

void UseHeadlessPlatform() {
    PlatformSetHeadless(true);
    PlatformUseVirtualClock(true);
}

PlatformScriptAction ScriptAction(double time, PlatformActionKind kind, const char* name, int x, int y, int value) {
    PlatformScriptAction a{};
    a.time = time;
    a.kind = kind;
    // snprintf cuts a name that is too long and still ends it with a null.
    snprintf(a.name, sizeof(a.name), "%s", name);
    a.x = x;
    a.y = y;
    a.value = value;
    return a;
}

std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    // A path that cannot be resolved, such as one that does not exist, comes back unchanged.
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character on, so overlapping matches count: aa occurs twice in aaa.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    // Kept apart from the value, because a variable set to an empty string must be restored as
    // set, not removed.
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

bool WaitForOpeners() {
    // Gives up after 2000 sleeps of 5 ms, about 10 seconds; the count is then read again to tell
    // success from a timeout.
    for (int i = 0; i < 2000 && PlatformOpenersRunning() > 0; i++) usleep(5000);
    return PlatformOpenersRunning() == 0;
}

}  // namespace orvalund_test
