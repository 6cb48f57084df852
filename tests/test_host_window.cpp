// orvalund-view in a real X window (CI runs the tests under a virtual X server): the window
// appears at the pane's size, takes keys, and every way of closing it ends the run cleanly; an
// uncovered pane shows its picture again; several panes share the screen in a grid that
// reflows; the title, icon, size hints, full screen and the preferences dialog over its pane.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "HostTest.h"
#include "PrivateDisplay.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// Waits for the child's exit status; -1 when it did not end normally within the safety limit.
// The exit status once the program has ended within tries x 50 ms, else kStillRunning.
const int kStillRunning = -2;
int ExitWithin(pid_t pid, int tries) {
    for (int i = 0; i < tries; i++) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(50000);
    }
    return kStillRunning;
}

int WaitForExit(pid_t pid) {
    int status = ExitWithin(pid, 400);
    if (status != kStillRunning) return status;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

void SendDeleteWindow(unsigned long window, const std::string& display = "") {
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    ASSERT_NE(d, nullptr);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &ev);
    XCloseDisplay(d);
}

class HostWindow : public HostTest {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        if (!Installed("xdotool")) GTEST_SKIP() << "xdotool is not installed";
        HostTest::SetUp();
    }
    pid_t Start(const std::vector<std::string>& args, const std::string& display = "") {
        std::string host = BuildDir() + "/orvalund-view";
        std::string out = dir.file("out"), err = dir.file("err"), config = dir.path();
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            setenv("XDG_STATE_HOME", config.c_str(), 1);   // the log of a window's run
            if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> argv = {const_cast<char*>(host.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(host.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }
    static unsigned long FindWindow(pid_t pid, const std::string& display = "") {
        std::string env = display.empty() ? "" : "DISPLAY=" + display + " ";
        std::string id =
            CommandOutput(env + "timeout 30 xdotool search --sync --onlyvisible --pid " + std::to_string(pid));
        return strtoul(id.c_str(), nullptr, 10);
    }
    // Ctrl-Q to the window: the run ends with 0 and nothing amiss on standard error.
    void QuitCleanly(pid_t pid, unsigned long window, const std::string& display = "") {
        std::string env = display.empty() ? "" : "DISPLAY=" + display + " ";
        CommandOutput(env + "xdotool key --window " + std::to_string(window) + " ctrl+q");
        EXPECT_EQ(WaitForExit(pid), 0) << ReadFileBytes(dir.file("err"));
        ExpectQuietErrors();
    }
    // The host's standard error holds no X error and no GTK complaint.
    void ExpectQuietErrors() {
        std::string err = ReadFileBytes(dir.file("err"));
        for (const char* bad : {"X Error", "Gtk-", "GLib-", "Gdk-", "GLib-GObject-"})
            EXPECT_EQ(err.find(bad), std::string::npos) << err;
    }
};

TEST_F(HostWindow, TheWindowTakesKeysAndEveryWayOfClosingEndsTheRunCleanly) {
    enum Close { kDeleteWindow, kInterrupt, kControlQ, kControlW, kQ, kEscape };
    const char* const keys[] = {"", "", "ctrl+q", "ctrl+w", "q", "Escape"};
    for (Close how : {kDeleteWindow, kInterrupt, kControlQ, kControlW, kQ, kEscape}) {
        pid_t pid = Start({"--size", "320x240", jpeg});
        ASSERT_GT(pid, 0);
        unsigned long window = FindWindow(pid);
        ASSERT_NE(window, 0ul) << "no window appeared";
        std::string w = std::to_string(window);
        EXPECT_NE(CommandOutput("xdotool getwindowgeometry " + w).find("Geometry: 320x240"), std::string::npos);
        EXPECT_NE(CommandOutput("xdotool getwindowname " + w).find("pano.jpg"), std::string::npos);
        CommandOutput("xdotool key --window " + w + " a Left");
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the host is still running after the keys";
        if (how == kDeleteWindow) {
            // The log has the plug-in's lines while the window is open, not only at the end.
            auto written = [&](std::string* log) {
                *log = ReadFileBytes(dir.file("orvalund-view/orvalund-view.log"));
                size_t run = log->rfind(", process " + std::to_string(pid) + ":");
                return run != std::string::npos && log->find("Got Instance Slot #0", run) != std::string::npos;
            };
            std::string log;
            for (int i = 0; i < 100 && !written(&log); i++) usleep(50000);
            EXPECT_TRUE(written(&log)) << log;
        }
        if (how == kDeleteWindow) SendDeleteWindow(window);
        if (how == kInterrupt) kill(pid, SIGINT);
        if (how >= kControlQ) CommandOutput("xdotool key --window " + w + " " + keys[how]);
        EXPECT_EQ(WaitForExit(pid), 0) << "close method " << how << "\n" << ReadFileBytes(dir.file("err"));
        // The plug-in's lines went to the viewer's log, not the terminal.
        EXPECT_EQ(ReadFileBytes(dir.file("out")), "");
        std::string log = ReadFileBytes(dir.file("orvalund-view/orvalund-view.log"));
        size_t run = log.rfind("---- orvalund-view ");
        ASSERT_NE(run, std::string::npos) << log;
        EXPECT_NE(log.find(", process " + std::to_string(pid) + ": " + jpeg + "\n", run), std::string::npos) << log;
        for (const char* line : {"Got Instance Slot #0", "NPP_Destroy...", "NP_Shutdown..."})
            EXPECT_NE(log.find(line, run), std::string::npos) << line << "\n" << log;
    }
}

// ---- Pixels, properties and a private server ------------------------------------------

struct Colour {
    // Each channel runs from 0 to 255.
    int r, g, b;
};

// What the screen shows at a point of the window (read from the screen, as a screenshot).
bool WindowPixel(Display* d, unsigned long window, int x, int y, Colour* c) {
    int rx = 0, ry = 0;
    ::Window child;
    // The point is translated to root coordinates because the root window is what gets read: there
    // a covering window shows up, which the uncovering test depends on. The point must lie on the
    // screen, or XGetImage raises an X error.
    if (!XTranslateCoordinates(d, (::Window)window, DefaultRootWindow(d), x, y, &rx, &ry, &child)) return false;
    XImage* image = XGetImage(d, DefaultRootWindow(d), rx, ry, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    // Assumes 8 bits a channel with red highest, as on a 24-bit screen: 0x285AC8 splits into 40,
    // 90, 200.
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    *c = {(int)(p >> 16 & 0xFF), (int)(p >> 8 & 0xFF), (int)(p & 0xFF)};
    return true;
}

// Compares channel by channel, because JPEG coding can shift a colour slightly. With the default
// tolerance, a wanted 40 accepts 30 to 50.
bool Near(const Colour& c, const Colour& want, int tolerance = 10) {
    return abs(c.r - want.r) <= tolerance && abs(c.g - want.g) <= tolerance && abs(c.b - want.b) <= tolerance;
}

// Waits (with a safety limit) until every point shows its colour; false when they never do.
struct Spot {
    // Counted from the window's top left corner, not the screen's.
    int x, y;
    Colour colour;
};
// The spots must match in the same pass, not one after another. seen is rebuilt on each pass, so
// after a failure it holds the last colours read, ready for the test's message.
bool WaitForColours(Display* d, unsigned long window, const std::vector<Spot>& spots, std::string* seen) {
    for (int i = 0; i < 400; i++) {
        bool all = true;
        seen->clear();
        for (const Spot& s : spots) {
            Colour c{};
            bool got = WindowPixel(d, window, s.x, s.y, &c);
            // A pixel that could not be read stays 0,0,0. Testing got keeps it from passing as a
            // black margin.
            all = all && got && Near(c, s.colour);
            *seen += "(" + std::to_string(s.x) + "," + std::to_string(s.y) + ")=" + std::to_string(c.r) + "," +
                     std::to_string(c.g) + "," + std::to_string(c.b) + " ";
        }
        if (all) return true;
        usleep(50000);
    }
    return false;
}

// Returns the raw bytes of a property, whatever its type. A missing property gives an empty string
// and the type None.
std::string Property(Display* d, unsigned long window, const char* name, Atom* type = nullptr) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    // The length is counted in 32-bit units, so up to 4 MiB is fetched in one call, enough for
    // icon data. False leaves the property in place.
    if (XGetWindowProperty(d, (::Window)window, XInternAtom(d, name, False), 0, 1 << 20, False, AnyPropertyType,
                           &actual, &format, &count, &after, &data) == Success && data) {
        // Xlib hands out format 32 items as C longs, which take 8 bytes each where long is 64
        // bits. Two such items then fill 16 bytes, while two of format 8 fill 2.
        size_t unit = format == 32 ? sizeof(long) : (size_t)format / 8;
        value.assign((const char*)data, count * unit);
        XFree(data);
    }
    if (type) *type = actual;
    return value;
}

// Gives 0 by 0 when the attributes cannot be read.
void Geometry(Display* d, unsigned long window, int* w, int* h) {
    XWindowAttributes a;
    *w = *h = 0;
    if (XGetWindowAttributes(d, (::Window)window, &a)) {
        *w = a.width;
        *h = a.height;
    }
}

// Waits (with a safety limit) for the window to take the size.
bool WaitForSize(Display* d, unsigned long window, int w, int h) {
    // 200 polls of 50 ms, about 10 seconds. Resizing passes through the server and perhaps a
    // window manager, so the new size does not show at once.
    for (int i = 0; i < 200; i++) {
        int gw = 0, gh = 0;
        Geometry(d, window, &gw, &gh);
        if (gw == w && gh == h) return true;
        usleep(50000);
    }
    return false;
}

// A display of our own (1280 x 1024), so that a window manager can run without disturbing
// other tests, optionally with openbox on it, and optionally without any backing store, so
// that nothing but the viewer itself can put back what a covering window hid.
class PrivateServer {
public:
    bool Start(bool windowManager, bool backingStore = true, const std::string& screen = "1280x1024x24") {
        if (!server_.Start(screen, {backingStore ? "+bs" : "-bs"})) return false;
        name_ = server_.display();
        if (windowManager) {
            wm_ = fork();
            if (wm_ == 0) {
                setenv("DISPLAY", name_.c_str(), 1);
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                execlp("openbox", "openbox", "--sm-disable", (char*)nullptr);
                _exit(127);
            }
        }
        display_ = XOpenDisplay(name_.c_str());
        if (!display_) return false;
        if (windowManager) {
            // Ready once it announces itself on the root window.
            for (int i = 0; i < 200 && Property(display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK").empty(); i++)
                usleep(50000);
            return !Property(display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK").empty();
        }
        return true;
    }
    ~PrivateServer() {
        if (display_) XCloseDisplay(display_);
        if (wm_ > 0) {
            kill(wm_, SIGTERM);
            waitpid(wm_, nullptr, 0);
        }
        server_.Stop();
    }
    const std::string& name() const { return name_; }
    Display* display() const { return display_; }

private:
    PrivateXvfb server_;
    pid_t wm_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// kBlue is what the picture in jpeg shows; kBlack is what the margins show.
const Colour kBlue{40, 90, 200}, kBlack{0, 0, 0};

TEST_F(HostWindow, AnUncoveredPaneShowsItsPictureAgainAndTheMarginsAreBlack) {
    PrivateServer server;
    ASSERT_TRUE(server.Start(false, false));
    Display* d = server.display();
    struct Case {
        int panes;
        std::vector<Spot> spots;   // pane centres, and margins
    } cases[] = {
        // Where the logo was too: the picture holds still once it has gone.
        {1, {{20, 20, kBlue}, {80, 40, kBlue}, {160, 100, kBlue}, {300, 230, kBlue}}},
        {2, {{4 + 20, 4 + 20, kBlue}, {4 + 160, 4 + 100, kBlue}, {8 + 320 + 20, 4 + 20, kBlue}, {2, 100, kBlack},
             {326, 100, kBlack}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.panes) + " panes");
        std::vector<std::string> args = {"--size", "320x240", "--param", "CONTROLLER=false"};
        for (int i = 0; i < c.panes; i++) args.push_back(jpeg);
        pid_t pid = Start(args, server.name());
        unsigned long window = FindWindow(pid, server.name());
        ASSERT_NE(window, 0ul);
        std::string seen;
        ASSERT_TRUE(WaitForColours(d, window, c.spots, &seen)) << seen;

        // Another window over the whole window, then gone again.
        int w = 0, h = 0;
        Geometry(d, window, &w, &h);
        int x = 0, y = 0;
        ::Window child;
        XTranslateCoordinates(d, (::Window)window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        XSetWindowAttributes a{};
        a.background_pixel = WhitePixel(d, DefaultScreen(d));
        a.override_redirect = True;
        ::Window cover = XCreateWindow(d, DefaultRootWindow(d), x, y, (unsigned)w, (unsigned)h, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
        XMapRaised(d, cover);
        XSync(d, False);
        std::vector<Spot> white;
        for (const Spot& s : c.spots) white.push_back({s.x, s.y, {255, 255, 255}});
        EXPECT_TRUE(WaitForColours(d, window, white, &seen)) << "not covered: " << seen;
        XDestroyWindow(d, cover);
        XSync(d, False);
        EXPECT_TRUE(WaitForColours(d, window, c.spots, &seen)) << "after uncovering: " << seen;

        // A server that keeps no picture of a covered window leaves the panes' windows as they
        // were drawn over; paint them over ourselves and tell them so.
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        ASSERT_TRUE(XQueryTree(d, (::Window)window, &root, &parent, &children, &count));
        EXPECT_EQ(count, (unsigned)c.panes);
        GC gc = XCreateGC(d, (::Window)window, 0, nullptr);
        XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
        for (unsigned i = 0; i < count; i++) {
            int cw = 0, ch = 0;
            Geometry(d, children[i], &cw, &ch);
            XFillRectangle(d, children[i], gc, 0, 0, (unsigned)cw, (unsigned)ch);
            XEvent e{};
            e.xexpose.type = Expose;
            e.xexpose.window = children[i];
            e.xexpose.width = cw;
            e.xexpose.height = ch;
            XSendEvent(d, children[i], False, ExposureMask, &e);
        }
        XFreeGC(d, gc);
        if (children) XFree(children);
        XSync(d, False);
        EXPECT_TRUE(WaitForColours(d, window, c.spots, &seen)) << "after an Expose: " << seen;

        QuitCleanly(pid, window, server.name());
    }
}

TEST_F(HostWindow, SeveralPanesFitTheScreenInAGridThatReflowsWithTheWindow) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Colour colours[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}};
    std::vector<std::string> args = {"--param", "CONTROLLER=false"};
    for (int i = 0; i < 4; i++) {
        std::string f = dir.file("pane" + std::to_string(i) + ".jpg");
        WriteFileBytes(f, MakeSolidJPEG(256, 128, (unsigned char)colours[i].r, (unsigned char)colours[i].g,
                                        (unsigned char)colours[i].b));
        args.push_back(f);
    }
    pid_t pid = Start(args);   // four panes of 800 x 600 would need 3200 x 600 in a row
    unsigned long window = FindWindow(pid);
    ASSERT_NE(window, 0ul);
    int w = 0, h = 0;
    Geometry(d, window, &w, &h);
    EXPECT_LE(w, DisplayWidth(d, DefaultScreen(d)));
    EXPECT_LE(h, DisplayHeight(d, DefaultScreen(d)));
    // Two by two, each pane shrunk alike.
    std::string seen;
    std::vector<Spot> grid;
    for (int i = 0; i < 4; i++) grid.push_back({(i % 2) * w / 2 + w / 4, (i / 2) * h / 2 + h / 4, colours[i]});
    EXPECT_TRUE(WaitForColours(d, window, grid, &seen)) << w << "x" << h << " " << seen;

    // A window of another shape: the panes fill their cells, with no bands beside them.
    std::string id = std::to_string(window);
    CommandOutput("xdotool windowsize " + id + " 1200 500");
    ASSERT_TRUE(WaitForSize(d, window, 1200, 500));
    std::vector<Spot> filled;
    for (int i = 0; i < 4; i++) {
        int x = 4 + (i % 2) * 598, y = 4 + (i / 2) * 246;   // cells of 594 x 242
        for (int corner = 0; corner < 4; corner++)
            filled.push_back({x + (corner % 2 ? 584 : 10), y + (corner / 2 ? 232 : 10), colours[i]});
    }
    EXPECT_TRUE(WaitForColours(d, window, filled, &seen)) << seen;

    // A wide, low window: one row, every pane told its new place.
    CommandOutput("xdotool windowsize " + id + " 1200 240");
    ASSERT_TRUE(WaitForSize(d, window, 1200, 240));
    std::vector<Spot> row;
    for (int i = 0; i < 4; i++) row.push_back({i * 300 + 150, 120, colours[i]});
    row.push_back({600, 236, kBlack});   // below the panes
    EXPECT_TRUE(WaitForColours(d, window, row, &seen)) << seen;
    // Tall and narrow: one column.
    CommandOutput("xdotool windowsize " + id + " 300 900");
    ASSERT_TRUE(WaitForSize(d, window, 300, 900));
    std::vector<Spot> column;
    for (int i = 0; i < 4; i++) column.push_back({150, i * 220 + 110, colours[i]});
    EXPECT_TRUE(WaitForColours(d, window, column, &seen)) << seen;

    CommandOutput("xdotool key --window " + id + " ctrl+q");
    EXPECT_EQ(WaitForExit(pid), 0);
    ExpectQuietErrors();
    XCloseDisplay(d);
}

TEST_F(HostWindow, AFailedPaneShowsWhyOverItWhileTheOthersShowTheirPictures) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    std::string text = dir.file("notes.jpg");
    WriteFileBytes(text, "a text file, not a picture\n");
    pid_t pid = Start({"--size", "320x240", "--param", "CONTROLLER=false", jpeg, text});
    unsigned long window = FindWindow(pid);
    ASSERT_NE(window, 0ul);
    std::string found = CommandOutput("timeout 30 xdotool search --sync --name 'notes.jpg cannot be shown: not a JPEG'");
    unsigned long notice = strtoul(found.c_str(), nullptr, 10);
    ASSERT_NE(notice, 0ul) << "no message over the pane";
    // Over the second pane's middle, on top: the screen shows it there.
    int px = 0, py = 0, nx = 0, ny = 0, nw = 0, nh = 0;
    ::Window child;
    XTranslateCoordinates(d, (::Window)window, DefaultRootWindow(d), 0, 0, &px, &py, &child);
    XTranslateCoordinates(d, (::Window)notice, DefaultRootWindow(d), 0, 0, &nx, &ny, &child);
    Geometry(d, notice, &nw, &nh);
    int w = 0, h = 0;
    Geometry(d, window, &w, &h);
    EXPECT_NEAR(nx - px + nw / 2, w * 3 / 4, 4);
    EXPECT_NEAR(ny - py + nh / 2, h / 2, 4);
    std::string seen;
    EXPECT_TRUE(WaitForColours(d, window, {{w / 4, h / 2, kBlue}, {nx - px + 4, ny - py + nh / 2, {41, 41, 43}}}, &seen))
        << seen;
    QuitCleanly(pid, window);
    XCloseDisplay(d);
}

// Started with no FILE (from a menu): a file chooser, and the files picked open in the viewer;
// cancelled, the program ends.
TEST_F(HostWindow, WithNoFileAFileChooserOpensWhatIsPicked) {
    PrivateServer server;
    ASSERT_TRUE(server.Start(true));
    std::string env = "DISPLAY=" + server.name() + " ";
    setenv("GSETTINGS_BACKEND", "memory", 1);   // no session bus here for the chooser's settings
    for (bool pick : {true, false}) {
        SCOPED_TRACE(pick ? "picked" : "cancelled");
        pid_t pid = Start({}, server.name());
        std::string found =
            CommandOutput(env + "timeout 30 xdotool search --sync --onlyvisible --name '^Open a panorama - Orvalund VR$'");
        unsigned long chooser = strtoul(found.c_str(), nullptr, 10);
        ASSERT_NE(chooser, 0ul) << "no file chooser\n" << ReadFileBytes(dir.file("err"));
        std::string c = std::to_string(chooser);
        int status = kStillRunning;
        if (pick) {
            // Typing a path: ctrl+L opens the location entry.
            CommandOutput(env + "xdotool windowactivate --sync " + c + " key ctrl+l sleep 0.3 type '" + jpeg + "'");
            CommandOutput(env + "xdotool windowactivate --sync " + c + " key Return");
            // The chooser has the same process: the viewer is told by its title. (A search that
            // meets the chooser's window as it goes fails on the X error: search again.)
            unsigned long window = 0;
            for (int i = 0; i < 150 && !window; i++) {
                std::string viewer = CommandOutput(env + "xdotool search --onlyvisible --name '^Orvalund VR - " + jpeg + "$'");
                window = strtoul(viewer.c_str(), nullptr, 10);
                if (!window) usleep(200000);
            }
            ASSERT_NE(window, 0ul) << ReadFileBytes(dir.file("err"));
            CommandOutput(env + "xdotool key --window " + std::to_string(window) + " ctrl+q");
        } else {
            // On a busy machine GTK's chooser at times lets Escape pass for a while after it is
            // mapped (it sits in its dialog loop, focused): Escape again, then close it as the
            // window manager's close button does, the other way to cancel.
            for (int i = 0; i < 10 && status == kStillRunning; i++) {
                CommandOutput(env + "xdotool windowactivate --sync " + c + " key Escape");
                status = ExitWithin(pid, 20);
            }
            if (status == kStillRunning) {
                SendDeleteWindow(chooser, server.name());
                status = ExitWithin(pid, 100);
            }
        }
        if (status == kStillRunning) status = WaitForExit(pid);
        EXPECT_EQ(status, 0) << ReadFileBytes(dir.file("err"));
        ExpectQuietErrors();
    }
    unsetenv("GSETTINGS_BACKEND");
}

TEST_F(HostWindow, TitleIconAndSizeHintsAreThereForTheWindowManager) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    std::string cafe = dir.file("Caf\xC3\xA9.jpg");
    WriteFileBytes(cafe, ReadFileBytes(jpeg));
    pid_t pid = Start({"--size", "320x240", cafe});
    unsigned long window = FindWindow(pid);
    ASSERT_NE(window, 0ul);

    Atom type = None;
    EXPECT_EQ(Property(d, window, "_NET_WM_NAME", &type), "Orvalund VR - " + cafe);
    EXPECT_EQ(type, XInternAtom(d, "UTF8_STRING", False));
    std::string legacy = Property(d, window, "WM_NAME", &type);
    EXPECT_EQ(type, XA_STRING);
    EXPECT_NE(legacy.find("Caf\xE9.jpg"), std::string::npos) << legacy;   // Latin-1

    // Icons of several sizes, each width, height, then that many ARGB pixels: the square emblem
    // the installed icons are, not the wide logo squeezed.
    std::string icon = Property(d, window, "_NET_WM_ICON");
    const long* v = (const long*)icon.data();
    size_t n = icon.size() / sizeof(long), at = 0;
    int icons = 0, compared = 0;
    while (at + 2 <= n) {
        size_t side = (size_t)v[at], other = (size_t)v[at + 1];
        ASSERT_EQ(side, other);
        ASSERT_LE(at + 2 + side * side, n);
        Picture installed;
        if (side == 32 || side == 48) {
            ASSERT_TRUE(installed.Load(SourceDir() + "/packaging/icons/orvalund-view-" + std::to_string(side) + ".png"));
            ASSERT_EQ((size_t)installed.width, side);
            int differ = 0;
            for (size_t i = 0; i < side * side; i++) {
                unsigned long p = (unsigned long)v[at + 2 + i];
                const unsigned char* q = installed.At((int)(i % side), (int)(i / side));
                differ += (p >> 24 & 0xFF) != q[3] || (q[3] && ((p >> 16 & 0xFF) != q[0] || (p & 0xFF) != q[2]));
            }
            EXPECT_EQ(differ, 0) << side << " x " << side;
            compared++;
        }
        at += 2 + side * side;
        icons++;
    }
    EXPECT_EQ(at, n);
    EXPECT_GE(icons, 4);
    EXPECT_EQ(compared, 2);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(d, (::Window)window, &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 240);    // the controller bar at its smallest
    EXPECT_EQ(hints.min_height, 180);

    QuitCleanly(pid, window);
    XCloseDisplay(d);
}

// The processor time the process has used, in seconds.
double CpuSeconds(pid_t pid) {
    std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        size_t space = stat.find(' ', at);
        fields.push_back(stat.substr(at, space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    if (fields.size() < 13) return -1.0;
    return (atof(fields[11].c_str()) + atof(fields[12].c_str())) / (double)sysconf(_SC_CLK_TCK);
}

// An auto-panning pane that nobody can see is sent no idle events, so it draws nothing and
// takes no processor time to speak of; seen again, it turns on at once.
TEST_F(HostWindow, AWindowNobodyCanSeeDrawsNothingAndResumesWhenSeenAgain) {
    enum How { kMinimised, kCovered };
    for (How how : {kMinimised, kCovered}) {
        SCOPED_TRACE(how == kMinimised ? "minimised" : "covered");
        PrivateServer server;
        ASSERT_TRUE(server.Start(how == kMinimised));
        Display* d = server.display();
        std::string env = "DISPLAY=" + server.name() + " ";
        std::string movie = MakeHalvesCube(dir.path(), 64);
        ASSERT_FALSE(movie.empty());
        pid_t pid = Start({"--size", "320x240", "--param", "AUTOPAN=60", "--param", "CONTROLLER=false", movie},
                          server.name());
        unsigned long window = FindWindow(pid, server.name());
        ASSERT_NE(window, 0ul);
        std::string id = std::to_string(window);
        // Turning: the middle of the pane changes colour as the faces go by.
        auto middle = [&] {
            Colour c{};
            WindowPixel(d, window, 160, 120, &c);
            return c;
        };
        ::Window cover = 0;
        if (how == kMinimised) {
            CommandOutput(env + "xdotool windowminimize --sync " + id);
        } else {
            int x = 0, y = 0, w = 0, h = 0;
            ::Window child;
            XTranslateCoordinates(d, (::Window)window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
            Geometry(d, window, &w, &h);
            XSetWindowAttributes a{};
            a.override_redirect = True;
            cover = XCreateWindow(d, DefaultRootWindow(d), x - 10, y - 10, (unsigned)w + 20, (unsigned)h + 20, 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &a);
            XMapRaised(d, cover);
            XSync(d, False);
        }
        usleep(500000);   // the window's state reaches the viewer
        double before = CpuSeconds(pid);
        usleep(2000000);
        double used = CpuSeconds(pid) - before;
        // Drawing at the display's rate takes a good part of a core here; unseen, next to none.
        EXPECT_LT(used, 0.2) << "seconds of processor time in 2 s unseen";
        if (how == kMinimised) {
            CommandOutput(env + "xdotool windowactivate --sync " + id);
        } else {
            XDestroyWindow(d, cover);
            XSync(d, False);
        }
        // Viewable, and back on the screen (the window manager may move it there in steps).
        auto onScreen = [&] {
            XWindowAttributes a{};
            int rx = -1, ry = -1;
            ::Window ch;
            return XGetWindowAttributes(d, (::Window)window, &a) && a.map_state == IsViewable &&
                   XTranslateCoordinates(d, (::Window)window, DefaultRootWindow(d), 0, 0, &rx, &ry, &ch) && rx >= 0 &&
                   ry >= 0 && rx + 320 <= DisplayWidth(d, 0) && ry + 240 <= DisplayHeight(d, 0);
        };
        for (int i = 0; i < 200 && !onScreen(); i++) usleep(50000);
        ASSERT_TRUE(onScreen());
        Colour first = middle();
        bool turned = false;
        for (int i = 0; i < 200 && !turned; i++) {
            usleep(50000);
            Colour now = middle();
            turned = !Near(now, first, 20);
        }
        EXPECT_TRUE(turned) << "the pane turns again once it can be seen";
        QuitCleanly(pid, window, server.name());
    }
}

// The wheel and + / - zoom the pane under the pointer, the arrow keys turn it, each the way the
// user means. The panorama runs from red on the left to blue on the right: turning right makes
// the middle bluer, zooming in brings the colours at the pane's sides closer together.
TEST_F(HostWindow, TheWheelAndTheKeysZoomAndTurnTheWayTheyShould) {
    PrivateServer server;
    ASSERT_TRUE(server.Start(true));
    Display* d = server.display();
    std::string env = "DISPLAY=" + server.name() + " ";
    std::vector<unsigned char> rgb;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 1024; x++) {
            rgb.push_back((unsigned char)(255 - x * 255 / 1023));
            rgb.push_back(0);
            rgb.push_back((unsigned char)(x * 255 / 1023));
        }
    std::string pano = dir.file("gradient.jpg");
    WriteFileBytes(pano, EncodeRGBJPEG(rgb, 1024, 512));
    pid_t pid = Start({"--size", "400x300", "--param", "CONTROLLER=false", pano}, server.name());
    unsigned long window = FindWindow(pid, server.name());
    ASSERT_NE(window, 0ul);
    std::string id = std::to_string(window);
    CommandOutput(env + "xdotool windowactivate --sync " + id + " mousemove --window " + id + " 200 150");
    auto red = [&](int x) {
        Colour c{};
        WindowPixel(d, window, x, 150, &c);
        return c.r;
    };
    // The red of the middle and the spread from left to right, once the view holds still.
    auto view = [&](int* middle, int* spread) {
        int last = -1000;
        for (int i = 0; i < 100; i++) {
            usleep(200000);
            int now = red(200) * 1000 + red(40) - red(360);
            if (now == last) break;
            last = now;
        }
        *middle = red(200);
        *spread = red(40) - red(360);
    };
    struct Case {
        const char* what;
        const char* xdotool;
        int middle, spread;   // the sign of the change expected (0: about the same)
    } cases[] = {
        {"right arrow", "keydown Right sleep 0.6 keyup Right", -1, 0},
        {"left arrow", "keydown Left sleep 0.6 keyup Left", +1, 0},
        {"wheel towards the screen", "click --repeat 5 4", 0, -1},
        {"wheel towards the user", "click --repeat 5 5", 0, +1},
        {"minus", "key --repeat 5 minus", 0, +1},
        {"plus", "key --repeat 5 plus", 0, -1},
    };
    int middle = 0, spread = 0;
    view(&middle, &spread);
    ASSERT_GT(spread, 20) << "the gradient is in the pane";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandOutput(env + "xdotool " + c.xdotool);
        int m = 0, s = 0;
        view(&m, &s);
        auto sign = [](int delta) { return delta > 4 ? 1 : delta < -4 ? -1 : 0; };
        EXPECT_EQ(sign(m - middle), c.middle) << "middle " << middle << " -> " << m;
        if (c.spread) {
            EXPECT_EQ(sign(s - spread), c.spread) << "spread " << spread << " -> " << s;
        }
        middle = m;
        spread = s;
    }
    QuitCleanly(pid, window, server.name());
}

TEST_F(HostWindow, F11GoesFullScreenAndBackWithAndWithoutAWindowManager) {
    for (bool wm : {false, true}) {
        SCOPED_TRACE(wm ? "openbox" : "no window manager");
        PrivateServer server;
        ASSERT_TRUE(server.Start(wm));
        Display* d = server.display();
        pid_t pid = Start({"--size", "320x240", jpeg}, server.name());
        unsigned long window = FindWindow(pid, server.name());
        ASSERT_NE(window, 0ul);
        ASSERT_TRUE(WaitForSize(d, window, 320, 240));
        std::string key = "DISPLAY=" + server.name() + " xdotool key --window " + std::to_string(window) + " F11";
        CommandOutput(key);
        EXPECT_TRUE(WaitForSize(d, window, 1280, 1024));
        std::string seen;
        EXPECT_TRUE(WaitForColours(d, window, {{640, 400, kBlue}, {1200, 300, kBlue}}, &seen)) << seen;
        CommandOutput(key);
        EXPECT_TRUE(WaitForSize(d, window, 320, 240));
        QuitCleanly(pid, window, server.name());
    }
}

TEST_F(HostWindow, ThePreferencesDialogStaysOverItsPaneAndTakesEnterAndEscape) {
    PrivateServer server;
    ASSERT_TRUE(server.Start(true));
    Display* d = server.display();
    std::string env = "DISPLAY=" + server.name() + " ";
    std::string prefs = dir.file("Orvalund/Preferences");
    enum Key { kEscape, kEnter };
    for (Key key : {kEscape, kEnter}) {
        SCOPED_TRACE(key == kEnter ? "Enter" : "Escape");
        pid_t pid = Start({"--size", "640x480", jpeg}, server.name());
        unsigned long window = FindWindow(pid, server.name());
        ASSERT_NE(window, 0ul) << ReadFileBytes(dir.file("err"));
        std::string w = std::to_string(window);
        CommandOutput(env + "xdotool mousemove --window " + w + " 320 240 key --window " + w + " F1");
        std::string found = CommandOutput(env + "timeout 30 xdotool search --sync --onlyvisible --name 'Orvalund VR Preferences'");
        unsigned long dialog = strtoul(found.c_str(), nullptr, 10);
        ASSERT_NE(dialog, 0ul) << "no dialog";
        ::Window transientFor = 0;
        // GTK's frame may stand between: the property sits on the dialog's own window.
        ASSERT_TRUE(XGetTransientForHint(d, (::Window)dialog, &transientFor));
        EXPECT_EQ((unsigned long)transientFor, window);
        // Centred on the pane.
        int px = 0, py = 0, dx = 0, dy = 0, dw = 0, dh = 0;
        ::Window child;
        XTranslateCoordinates(d, (::Window)window, DefaultRootWindow(d), 0, 0, &px, &py, &child);
        XTranslateCoordinates(d, (::Window)dialog, DefaultRootWindow(d), 0, 0, &dx, &dy, &child);
        Geometry(d, dialog, &dw, &dh);
        EXPECT_NEAR(dx + dw / 2, px + 320, 40);
        EXPECT_NEAR(dy + dh / 2, py + 240, 40);

        CommandOutput(env + "xdotool windowactivate --sync " + std::to_string(dialog) + " key " +
                (key == kEnter ? "Return" : "Escape"));
        // The dialog goes; the viewer stays (Escape was the dialog's).
        for (int i = 0; i < 200 && !CommandOutput(env + "xdotool search --onlyvisible --name 'Orvalund VR Preferences'").empty(); i++)
            usleep(50000);
        EXPECT_EQ(CommandOutput(env + "xdotool search --onlyvisible --name 'Orvalund VR Preferences'"), "");
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the viewer closed with the dialog";
        EXPECT_EQ(FileExists(prefs), key == kEnter);
        if (key == kEnter) {
            EXPECT_EQ(ReadFileBytes(prefs).size(), 103u);
        }

        // Now Escape is the viewer's. Keys that reach it before the dialog's call has returned
        // were meant for the dialog and are dropped, so it is pressed until the viewer goes.
        // Typed at the focus, not at the window: a window that goes between the press and the
        // release (a slow exit) would stop xdotool there and leave Escape held in the server,
        // whose repeats then end the next round's viewer as soon as it has the focus.
        auto exited = [&] {
            siginfo_t info{};
            return waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        };
        for (int i = 0; i < 40 && !exited(); i++) {
            CommandOutput(env + "xdotool windowactivate --sync " + w + " key Escape");
            for (int k = 0; k < 10 && !exited(); k++) usleep(50000);
        }
        EXPECT_EQ(WaitForExit(pid), 0) << ReadFileBytes(dir.file("err"));
        CommandOutput(env + "xdotool keyup Escape");
        ExpectQuietErrors();
    }
}

// At twice the pixels (GDK_SCALE=2, Xft.dpi 192), --size is what the user sees: the window and
// its pane have twice as many pixels each way, the picture fills them, and the preferences
// dialog is centred on the pane.
TEST_F(HostWindow, OnAHighResolutionScreenSizesAreTheUsersAndTheDialogIsCentredOnItsPane) {
    PrivateServer server;
    // Room for the dialog, whose text GTK makes twice as big again for the 192 dots per inch.
    ASSERT_TRUE(server.Start(true, true, "2560x2048x24"));
    Display* d = server.display();
    const char dpi[] = "Xft.dpi:\t192\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    (const unsigned char*)dpi, (int)strlen(dpi));
    XSync(d, False);
    std::string env = "DISPLAY=" + server.name() + " ";
    setenv("GDK_SCALE", "2", 1);
    pid_t pid = Start({"--size", "320x240", "--param", "CONTROLLER=false", jpeg}, server.name());
    unsetenv("GDK_SCALE");
    unsigned long window = FindWindow(pid, server.name());
    ASSERT_NE(window, 0ul) << ReadFileBytes(dir.file("err"));
    EXPECT_TRUE(WaitForSize(d, window, 640, 480));
    std::string seen;
    EXPECT_TRUE(WaitForColours(d, window, {{20, 20, kBlue}, {620, 460, kBlue}, {320, 240, kBlue}}, &seen)) << seen;
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(d, (::Window)window, &hints, &supplied));
    EXPECT_EQ(hints.min_width, 480);   // the controller bar's least, in the screen's pixels
    EXPECT_EQ(hints.min_height, 360);

    std::string w = std::to_string(window);
    CommandOutput(env + "xdotool mousemove --window " + w + " 320 240 key --window " + w + " F1");
    std::string found =
        CommandOutput(env + "timeout 30 xdotool search --sync --onlyvisible --name 'Orvalund VR Preferences'");
    unsigned long dialog = strtoul(found.c_str(), nullptr, 10);
    ASSERT_NE(dialog, 0ul) << "no dialog";
    int px = 0, py = 0, dx = 0, dy = 0, dw = 0, dh = 0;
    ::Window child;
    XTranslateCoordinates(d, (::Window)window, DefaultRootWindow(d), 0, 0, &px, &py, &child);
    XTranslateCoordinates(d, (::Window)dialog, DefaultRootWindow(d), 0, 0, &dx, &dy, &child);
    Geometry(d, dialog, &dw, &dh);
    EXPECT_NEAR(dx + dw / 2, px + 320, 40);
    EXPECT_NEAR(dy + dh / 2, py + 240, 40);
    CommandOutput(env + "xdotool windowactivate --sync " + std::to_string(dialog) + " key Escape");
    for (int i = 0; i < 200 && !CommandOutput(env + "xdotool search --onlyvisible --name 'Orvalund VR Preferences'").empty(); i++)
        usleep(50000);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid), 0) << ReadFileBytes(dir.file("err"));
    ExpectQuietErrors();
}

// Without GDK_SCALE the scale is the desktop settings manager's (XSETTINGS), as GTK takes it:
// here a settings manager of the test's own publishes a theme name and a scaling factor of 2.
TEST_F(HostWindow, WithoutGdkScaleTheDesktopSettingsScaleTheWindow) {
    PrivateServer server;
    ASSERT_TRUE(server.Start(true));
    Display* d = server.display();
    std::string settings = std::string("\0\0\0\0", 4) + std::string("\1\0\0\0", 4) + std::string("\2\0\0\0", 4);
    auto card32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
    auto named = [&](char type, const std::string& name) {
        std::string padded = name + std::string((4 - name.size() % 4) % 4, '\0');
        return std::string{type, '\0', (char)name.size(), (char)(name.size() >> 8)} + padded + card32(0);
    };
    settings += named(1, "Net/ThemeName") + card32(7) + std::string("Adwaita\0", 8);
    settings += named(0, "Gdk/WindowScalingFactor") + card32(2);
    ::Window manager = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom property = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(d, manager, property, property, 8, PropModeReplace, (const unsigned char*)settings.data(),
                    (int)settings.size());
    XSetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False), manager, CurrentTime);
    XSync(d, False);
    ASSERT_EQ(XGetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False)), manager);
    const char* scale = getenv("GDK_SCALE");
    std::string saved = scale ? scale : "";
    unsetenv("GDK_SCALE");
    pid_t pid = Start({"--size", "320x240", "--param", "CONTROLLER=false", jpeg}, server.name());
    if (scale) setenv("GDK_SCALE", saved.c_str(), 1);
    unsigned long window = FindWindow(pid, server.name());
    ASSERT_NE(window, 0ul) << ReadFileBytes(dir.file("err"));
    EXPECT_TRUE(WaitForSize(d, window, 640, 480));
    std::string seen;
    EXPECT_TRUE(WaitForColours(d, window, {{20, 20, kBlue}, {620, 460, kBlue}}, &seen)) << seen;
    QuitCleanly(pid, window, server.name());
}

// A display that is named but cannot be opened is an error, not a reason to run headless; with
// no display named, or a picture asked for, the run is headless.
class HostDisplay : public HostTest {};

TEST_F(HostDisplay, ADisplayThatCannotBeOpenedEndsTheRunUnlessAPictureIsAskedFor) {
    // The display entry is a whole assignment for env, so "DISPLAY=" sets it to nothing, which
    // counts as no display named.
    const struct {
        const char* display;
        bool snapshot;
        int status;
    } cases[] = {{"DISPLAY=:4711", false, 2}, {"DISPLAY=:4711", true, 0}, {"DISPLAY=", false, 0}};
    for (const auto& c : cases) {
        // A new directory for each case, so that a picture left by an earlier run cannot be taken
        // for this one's.
        TempDir work;
        std::string cmd = "cd '" + work.path() + "' && env " + c.display + " XDG_CONFIG_HOME='" + dir.path() + "' '" +
                          BuildDir() + "/orvalund-view' --after 0.2 --size 64x48 " +
                          (c.snapshot ? "--snapshot shot.png " : "") + "'" + jpeg + "' >/dev/null 2>err";
        // The shell returns the viewer's own status, as the viewer is the last command in the
        // chain. "err" lands in the new directory because cd comes first.
        int raw = system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << cmd;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << cmd;
        std::string err = ReadFileBytes(work.file("err"));
        // Without --snapshot a headless run writes its picture under a default name in the current
        // directory.
        bool picture = FileExists(work.file(c.snapshot ? "shot.png" : "orvalund-snapshot.png"));
        // A run that ends in an error must leave no picture behind.
        EXPECT_EQ(picture, c.status == 0) << cmd;
        if (c.status == 2) {
            EXPECT_NE(err.find("cannot open the display ':4711'"), std::string::npos) << err;
        }
    }
}

}  // namespace
