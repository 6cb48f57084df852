// The C library's huge-page option: which restarts are wanted, and orvalund-view running with
// it (or with the user's own choice) once started.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "Fixtures.h"
#include "HostRun.h"
#include "LoopbackServer.h"
#include "PlatformHost.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnMalloc = false;
#else
constexpr bool kOwnMalloc = true;
#endif

// The value of one variable in a process's environment, or "(unset)".
std::string EnvironmentOf(pid_t pid, const std::string& name) {
    std::string all = ReadFileBytes("/proc/" + std::to_string(pid) + "/environ");
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        std::string entry = all.substr(at, end - at);
        if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
        at = end + 1;
    }
    return "(unset)";
}

}  // namespace

TEST(HugePageMalloc, RestartsOnlyWhereHugePagesAreOnRequestAndTheTunableIsUnchosen) {
    struct Case {
        const char* modes;
        const char* tunables;
        const char* wanted;   // null: no restart
    } cases[] = {
        {"always [madvise] never\n", nullptr, "glibc.malloc.hugetlb=1"},
        {"always [madvise] never\n", "", "glibc.malloc.hugetlb=1"},
        {"always [madvise] never\n", "glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
        {"always [madvise] never\n", "glibc.malloc.hugetlb=0", nullptr},
        {"always [madvise] never\n", "glibc.malloc.check=3:glibc.malloc.hugetlb=2", nullptr},
        {"[always] madvise never\n", nullptr, nullptr},
        {"always madvise [never]\n", nullptr, nullptr},
        {"", nullptr, nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modes ? c.modes : "(no file)") + " / " + (c.tunables ? c.tunables : "(unset)"));
        char out[256] = "untouched";
        EXPECT_EQ(PlatformHugePageTunables(c.modes, c.tunables, out, sizeof out), c.wanted != nullptr);
        if (c.wanted) {
            EXPECT_STREQ(out, c.wanted);
        }
    }
    // A value that does not fit is no restart rather than a cut one.
    char small[8];
    EXPECT_FALSE(PlatformHugePageTunables("always [madvise] never", nullptr, small, sizeof small));
}

TEST(HugePageMalloc, TheViewerRunsWithTheOptionWhereHugePagesAreOnRequestAndKeepsTheUsersChoiceAndItsName) {
    std::string modes = ReadFileBytes("/sys/kernel/mm/transparent_hugepage/enabled");
    bool onRequest = kOwnMalloc && modes.find("[madvise]") != std::string::npos;
    struct Case {
        std::string given, seen;
    } cases[] = {
        {"", onRequest ? "glibc.malloc.hugetlb=1" : ""},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // The file's bytes are held back until the environment has been read, so that the viewer
        // is running its load then, in the process it was started as.
        std::atomic<pid_t> host{0};
        std::atomic<bool> read{false};
        std::string seen, name;
        LoopbackServer server([&](int s, const std::string&) {
            LoopbackServer::Send(s, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n");
            while (host == 0) usleep(1000);
            seen = EnvironmentOf(host, "GLIBC_TUNABLES");
            name = ReadFileBytes("/proc/" + std::to_string(host) + "/comm");
            read = true;
            // Open until the viewer goes, so that the run ends by the signal, not a short body.
            pollfd p = {s, POLLIN, 0};
            poll(&p, 1, 30000);
        });
        TempDir config, tmp;
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.path(), "TMPDIR=" + tmp.path()};
        // Empty counts as unset; a setting of the test's own is not passed on.
        env.push_back("GLIBC_TUNABLES=" + c.given);
        HostProcess p;
        ASSERT_TRUE(p.Start({"--snapshot", config.file("shot.png"), "--size", "160x120", server.URL("/pano.jpg")},
                            env));
        host = p.pid();
        for (int i = 0; i < 600 && !read; i++) usleep(50000);
        ASSERT_TRUE(read);
        kill(p.pid(), SIGTERM);
        HostResult r = p.Finish();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(name, "orvalund-view\n") << "what ps, top and pgrep show";
    }
}
