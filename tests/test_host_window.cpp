// orvalund-view in a real X window (CI runs the tests under a virtual X server): the window
// appears at the pane's size, takes keys, and every way of closing it ends the run cleanly.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "HostTest.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

std::string Command(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// Waits for the child's exit status; -1 when it did not end normally within the safety limit.
int WaitForExit(pid_t pid) {
    for (int i = 0; i < 400; i++) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

void SendDeleteWindow(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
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

class HostWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY") || !*getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        jpeg = dir.file("pano.jpg");
        WriteFileBytes(jpeg, MakeSolidJPEG(256, 128, 40, 90, 200));
    }
    pid_t Start(const std::vector<std::string>& args) {
        std::string host = BuildDir() + "/orvalund-view";
        std::string out = dir.file("out"), err = dir.file("err"), config = dir.path();
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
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
    static unsigned long FindWindow(pid_t pid) {
        std::string id = Command("timeout 30 xdotool search --sync --pid " + std::to_string(pid) + " 2>/dev/null");
        return strtoul(id.c_str(), nullptr, 10);
    }
    TempDir dir;
    std::string jpeg;
};

TEST_F(HostWindow, TheWindowTakesKeysAndEveryWayOfClosingEndsTheRunCleanly) {
    enum Close { kDeleteWindow, kInterrupt, kControlQ };
    for (Close how : {kDeleteWindow, kInterrupt, kControlQ}) {
        pid_t pid = Start({"--size", "320x240", jpeg});
        ASSERT_GT(pid, 0);
        unsigned long window = FindWindow(pid);
        ASSERT_NE(window, 0ul) << "no window appeared";
        std::string w = std::to_string(window);
        EXPECT_NE(Command("xdotool getwindowgeometry " + w).find("Geometry: 320x240"), std::string::npos);
        EXPECT_NE(Command("xdotool getwindowname " + w).find("pano.jpg"), std::string::npos);
        Command("xdotool key --window " + w + " a Left");
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the host is still running after the keys";
        if (how == kDeleteWindow) SendDeleteWindow(window);
        if (how == kInterrupt) kill(pid, SIGINT);
        if (how == kControlQ) Command("xdotool key --window " + w + " ctrl+q");
        EXPECT_EQ(WaitForExit(pid), 0) << "close method " << how << "\n" << ReadFileBytes(dir.file("err"));
        std::string out = ReadFileBytes(dir.file("out"));
        EXPECT_NE(out.find("Got Instance Slot #0"), std::string::npos) << out;
        EXPECT_NE(out.find("NPP_Destroy..."), std::string::npos) << out;
        EXPECT_NE(out.find("NP_Shutdown..."), std::string::npos) << out;
    }
}

// A display that is named but cannot be opened is an error, not a reason to run headless; with
// no display named, or a picture asked for, the run is headless.
class HostDisplay : public HostTest {};

TEST_F(HostDisplay, ADisplayThatCannotBeOpenedEndsTheRunUnlessAPictureIsAskedFor) {
    const struct {
        const char* display;
        bool snapshot;
        int status;
    } cases[] = {{"DISPLAY=:4711", false, 2}, {"DISPLAY=:4711", true, 0}, {"DISPLAY=", false, 0}};
    for (const auto& c : cases) {
        TempDir work;
        std::string cmd = "cd '" + work.path() + "' && env " + c.display + " XDG_CONFIG_HOME='" + dir.path() + "' '" +
                          BuildDir() + "/orvalund-view' --after 0.2 --size 64x48 " +
                          (c.snapshot ? "--snapshot shot.png " : "") + "'" + jpeg + "' >/dev/null 2>err";
        int raw = system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << cmd;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << cmd;
        std::string err = ReadFileBytes(work.file("err"));
        bool picture = FileExists(work.file(c.snapshot ? "shot.png" : "orvalund-snapshot.png"));
        EXPECT_EQ(picture, c.status == 0) << cmd;
        if (c.status == 2) {
            EXPECT_NE(err.find("cannot open the display ':4711'"), std::string::npos) << err;
        }
    }
}

}  // namespace
