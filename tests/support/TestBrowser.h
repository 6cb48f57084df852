// What the tests use to play the browser: start-up through the entry points, instances with
// embed attributes, offscreen panes, and captured standard output.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "main.h"
#include "PlatformHost.h"

namespace orvalund_test {

// Runs fn with standard output captured (at the file-descriptor level) and returns the text.
std::string CaptureStdout(const std::function<void()>& fn);

// A fresh, empty folder under /tmp, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Names of the entries of a folder, without "." and "..".
std::vector<std::string> FilesIn(const std::string& dir);

// The program is on the PATH.
bool Installed(const std::string& program);

// The standard output of a shell command; its standard error (xdotool's complaints about a
// window that has just closed) is dropped.
std::string CommandOutput(const std::string& cmd);

// Paths of the build.
std::string BuildDir();
std::string SourceDir();
std::string BundleDir();

// The browser side. Construct, then Start(); the destructor destroys what is left and shuts down.
// XDG_CONFIG_HOME points at a private folder, so preferences never touch the user's.
class TestBrowser {
public:
    TestBrowser();
    ~TestBrowser();
    NPError Start(std::string* output = nullptr);   // NP_Initialize + NP_GetEntryPoints
    void Shutdown(std::string* output = nullptr);

    void SetUserAgent(const std::string& ua) { userAgent_ = ua; }
    const std::string& ConfigHome() const { return config_.path(); }
    std::string PrefsFile() const { return config_.path() + "/Orvalund/Preferences"; }

    // Creates an instance with the given name/value attributes; returns null when NPP_New fails.
    NPP NewInstance(const std::vector<std::pair<std::string, std::string>>& attrs = {},
                    NPError* result = nullptr, std::string* output = nullptr);
    NPError Destroy(NPP npp, std::string* output = nullptr);
    int Slot(NPP npp) const { return (int)(intptr_t)npp->pdata; }
    MyInstanceType& Record(NPP npp) const { return gMyInstances[Slot(npp)]; }

    const NPPluginFuncs& funcs() const { return funcs_; }

    static const char* kSafariUA;
    static const char* kFirefoxUA;

private:
    static const char* UserAgentThunk(NPP);
    static TestBrowser* current_;
    TempDir config_;
    std::string savedXdg_;
    bool hadXdg_ = false;
    std::string userAgent_;
    NPNetscapeFuncs netscape_{};
    NPPluginFuncs funcs_{};
    std::vector<NPP> live_;
    bool started_ = false;
};

// An offscreen pane in an offscreen "browser window".
struct TestPane {
    CGrafPtr port = nullptr;
    NP_Port npPort{};
    NPWindow window{};
    int windowWidth = 0, windowHeight = 0;

    // A window of windowW x windowH with a pane of w x h at (x, y), fully visible.
    void Make(int windowW, int windowH, int x, int y, int w, int h);
    void SetClip(int top, int left, int bottom, int right);
    void Dispose();
    // R, G, B, A of a pixel of the window (x, y from the top-left), after the last swap.
    void Pixel(int x, int y, unsigned char rgba[4]) const;
    bool WritePNG(const std::string& path) const;
};

// Starts the offscreen platform for tests: virtual clock, headless.
void UseHeadlessPlatform();

// One step of a scripted user at time seconds of script time; name (a key, control or command)
// is cut to fit its field.
PlatformScriptAction ScriptAction(double time, PlatformActionKind kind, const char* name = "", int x = 0, int y = 0,
                                  int value = 0);

// How often what stands in text (overlapping places count).
size_t CountOf(const std::string& text, const std::string& what);

// URL openers run on their own: waits (with a safety limit) until every one has been reaped.
bool WaitForOpeners();

// The path with links resolved, or the path itself when it cannot be.
std::string RealPath(const std::string& path);

// Sets (or, for null, removes) an environment variable and puts it back as it was when it goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
private:
    std::string name_, old_;
    bool had_;
};

}  // namespace orvalund_test
