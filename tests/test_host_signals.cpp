// Ending orvalund-view from outside while it waits: SIGINT and SIGTERM during a download, during
// the thumbnail's download and while the modal preferences dialog is open, and the X server
// going away. Every way ends the run as a closed window does, and no temporary file is left.
// Window runs use an X server of their own, so that one can be taken away.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "HostRun.h"
#include "LoopbackServer.h"
#include "PrivateDisplay.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// Announces 100000 bytes and sends one a second until the client goes; then() runs once the
// first byte is out.
void Drip(int c, const std::function<void()>& then) {
    if (!LoopbackServer::Send(c, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
    for (int i = 0; i < 100000; i++) {
        if (send(c, "d", 1, MSG_NOSIGNAL) != 1) return;
        if (i == 0 && then) then();
        pollfd p = {c, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0) return;   // the client closed
    }
}

// Blocks until flag is set; false when that takes longer than the safety limit.
bool WaitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 600 && !flag; i++) usleep(50000);
    return flag;
}

TEST(HostSignals, SigtermDuringTheThumbnailDownloadEndsTheRunCleanly) {
    std::atomic<pid_t> host{0};
    // The server answers one request at a time: the main file comes whole, then the thumbnail
    // drips.
    LoopbackServer server([&](int c, const std::string& path) {
        if (path != "/pano/thumb.jpg") {
            LoopbackServer::Send(c, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x'));
            return;
        }
        Drip(c, [&] {
            while (host == 0) usleep(1000);
            kill(host, SIGTERM);
        });
    });
    TempDir config, tmp;
    HostProcess p;
    ASSERT_TRUE(p.Start({"--snapshot", config.file("shot.png"), "--size", "160x120", "--param",
                         "THUMBNAIL=thumb.jpg", server.URL("/pano/room.jpg")},
                        {"XDG_CONFIG_HOME=" + config.path(), "TMPDIR=" + tmp.path()}));
    host = p.pid();
    HostResult r = p.Finish();
    // The download would otherwise run to its 10 s limit and end with another status.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("DownloadURL: URLSimpleDownload failed!  -128\nError downloading thumbnail!\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    for (const char* line : {"NPP_DestroyStream - user canceled steam!", "NPP_Destroy...", "NP_Shutdown..."})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_TRUE(FilesIn(tmp.path()).empty()) << "the main stream's download is removed";
}

TEST(HostSignals, AWindowedRunWithADownloadOpenEndsCleanlyHoweverItIsEnded) {
    if (!Installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    enum How { kInterrupt, kTerminate, kXServerGone };
    for (How how : {kInterrupt, kTerminate, kXServerGone}) {
        SCOPED_TRACE(how);
        PrivateXvfb x;
        x.Start("1024x768x24");
        ASSERT_FALSE(x.display().empty());
        std::atomic<bool> streaming{false};
        LoopbackServer server([&](int c, const std::string&) { Drip(c, [&] { streaming = true; }); });
        TempDir config, tmp;
        HostProcess p;
        ASSERT_TRUE(p.Start({"--verbose", "--size", "320x240", server.URL("/pano.jpg")},
                            {"DISPLAY=" + x.display(), "XDG_CONFIG_HOME=" + config.path(), "TMPDIR=" + tmp.path()}));
        ASSERT_TRUE(WaitFor(streaming));
        // The temporary file is made before the request goes out.
        EXPECT_EQ(FilesIn(tmp.path()).size(), 1u) << "the download is under way";
        if (how == kInterrupt) kill(p.pid(), SIGINT);
        if (how == kTerminate) kill(p.pid(), SIGTERM);
        if (how == kXServerGone) x.Stop();
        HostResult r = p.Finish();
        if (how == kXServerGone) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("lost the connection to the X server"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
            // Whether NPP_NewStream came before the signal is up to the scheduler; the end is not.
            EXPECT_NE(r.out.find("NPP_Destroy..."), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("NP_Shutdown..."), std::string::npos) << r.out;
        }
        EXPECT_TRUE(FilesIn(tmp.path()).empty()) << "no temporary file is left";
    }
}

// The other signals whose default action ends the program still end it so, but the download's
// temporary file goes first.
TEST(HostSignals, EveryOtherSignalThatEndsTheProgramRemovesTheDownloadFirst) {
    for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        std::atomic<bool> streaming{false};
        LoopbackServer server([&](int c, const std::string&) { Drip(c, [&] { streaming = true; }); });
        TempDir config, tmp;
        HostProcess p;
        ASSERT_TRUE(p.Start({"--snapshot", config.file("shot.png"), "--size", "160x120", server.URL("/pano.jpg")},
                            {"XDG_CONFIG_HOME=" + config.path(), "TMPDIR=" + tmp.path()}));
        ASSERT_TRUE(WaitFor(streaming));
        EXPECT_EQ(FilesIn(tmp.path()).size(), 1u) << "the download is under way";
        kill(p.pid(), sig);
        HostResult r = p.Finish();
        EXPECT_EQ(r.signal, sig) << "ended by the signal\n" << r.err;
        EXPECT_TRUE(FilesIn(tmp.path()).empty()) << "no temporary file is left";
    }
}

TEST(HostSignals, SignalsEndTheRunWhileThePreferencesDialogIsOpen) {
    if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    TempDir dir;
    std::string jpeg = dir.file("pano.jpg");
    WriteFileBytes(jpeg, MakeSolidJPEG(256, 128, 40, 90, 200));
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        PrivateXvfb x;
        x.Start("1024x768x24");
        ASSERT_FALSE(x.display().empty());
        std::string xdotool = "DISPLAY=" + x.display() + " timeout 30 xdotool ";
        TempDir config;
        HostProcess p;
        ASSERT_TRUE(
            p.Start({"--verbose", "--size", "320x240", jpeg}, {"DISPLAY=" + x.display(), "XDG_CONFIG_HOME=" + config.path()}));
        std::string window = CommandOutput(xdotool + "search --sync --pid " + std::to_string(p.pid()));
        ASSERT_FALSE(window.empty()) << "no window appeared";
        window.erase(window.find('\n'));
        CommandOutput(xdotool + "key --window " + window + " F1");
        std::string dialog = CommandOutput(xdotool + "search --sync --onlyvisible --name 'Orvalund VR Preferences'");
        ASSERT_FALSE(dialog.empty()) << "the dialog did not open";
        kill(p.pid(), sig);
        HostResult r = p.Finish();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
        for (const char* line : {"NPP_Destroy...", "NP_Shutdown..."})
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        EXPECT_EQ(r.err.find("Gtk-"), std::string::npos) << r.err;
    }
}

}  // namespace
