// Opening URLs in the user's browser: $BROWSER commands, xdg-open, and failures to start.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "InternetConfig.h"
#include "PlatformHost.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

const OSType kSignature = 0x78787878;   // 'xxxx'

// Adds the interpreter line and the execute permission, without which the file could not be
// started as a command.
void WriteScript(const std::string& path, const std::string& body) {
    WriteFileBytes(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

// Runs one whole session, start, launch and stop, and returns the first error. The session is
// stopped even when the launch fails, and the launch status is the one reported.
OSStatus Launch(const std::string& url) {
    ICInstance inst = nullptr;
    OSStatus err = ICStart(&inst, kSignature);
    if (err) return err;
    // The selection covers the whole text, so the text as given has to be the URL.
    long start = 0, end = (long)url.size();
    // A length byte of zero, which is an empty Pascal string: no hint.
    unsigned char hint[1] = {0};
    err = ICLaunchURL(inst, hint, url.data(), (long)url.size(), &start, &end);
    ICStop(inst);
    return err;
}


class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin = dir.path() + "/bin";
        mkdir(bin.c_str(), 0755);
        out = dir.file("args.txt");
        // Writes each argument on its own line, so the test sees how the URL was passed.
        WriteScript(bin + "/opener", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n");
        // Status 3 is looked for by number in the test of the standard error message.
        WriteScript(bin + "/failing", "exit 3\n");
        WriteScript(bin + "/chatty", "echo opened on stdout\nexit 0\n");
    }
    std::string Args() const {
        // A launch returns while its opener may still be running. Without this wait a missing file
        // could just mean that the opener has not got that far.
        EXPECT_TRUE(WaitForOpeners());
        // The marker differs from an empty file, which is what an opener started without arguments
        // would leave.
        return FileExists(out) ? ReadFileBytes(out) : "<not run>";
    }
    TempDir dir;
    std::string bin, out;
};

}  // namespace

TEST_F(LaunchTest, BrowserVariableCommands) {
    ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
    const std::string url = "https://orvalund.example/pano/plugin/vrdirectory.html";
    struct Case {
        // The commands are separated by colons and tried in turn. A %s is replaced by the URL and
        // %% becomes a single percent sign; without a %s the URL is added as the last argument. So
        // "opener --url=%s --x" yields two arguments, and "opener --new-window" also yields two,
        // with the URL second.
        std::string browser;
        OSStatus status;   // 1: any failure
        std::string args;
    } cases[] = {
        {"opener", noErr, url + "\n"},
        {bin + "/opener", noErr, url + "\n"},
        {"opener --new-window", noErr, "--new-window\n" + url + "\n"},
        {"opener --url=%s --x", noErr, "--url=" + url + "\n--x\n"},
        {"opener 100%% %s", noErr, "100%\n" + url + "\n"},
        {"  opener  ", noErr, url + "\n"},
        {"/nowhere/browser:opener", noErr, url + "\n"},
        {"failing:opener", noErr, url + "\n"},      // the next command, once the first has failed
        {"failing", noErr, "<not run>"},             // started; its failure is only noted
        {"/nowhere/browser", 1, "<not run>"},
        {"/nowhere/browser:/nowhere/either", 1, "<not run>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.browser);
        // Removes the previous row's record, which a row expecting "<not run>" would otherwise
        // find.
        unlink(out.c_str());
        ScopedEnv browser("BROWSER", k.browser.c_str());
        OSStatus status = Launch(url);
        // Here 1 is the table's own marker and not a status to compare with, so any error will do.
        if (k.status == 1) {
            EXPECT_NE(status, noErr);
        } else {
            EXPECT_EQ(status, k.status);
        }
        // Checked for failing rows as well: a launch that reports an error must not have run the
        // opener.
        EXPECT_EQ(Args(), k.args);
    }
}

TEST_F(LaunchTest, UrlIsOneArgumentAndNeverAnOption) {
    ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
    ScopedEnv browser("BROWSER", "opener");
    struct Case {
        std::string url;
        OSStatus status;
    } cases[] = {
        {"http://a.example/x y;touch '" + dir.file("pwned") + "' $(id)", noErr},
        {"http://a.example/?q=a&b=c|d", noErr},
        {"--help", icNoURLErr},
        {"-e http://a.example/", icNoURLErr},
        {"", icNoURLErr},
        {"no scheme here", icNoURLErr},
        {std::string("http://a.example/\nsecond"), icNoURLErr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.url);
        unlink(out.c_str());
        EXPECT_EQ(Launch(k.url), k.status);
        // The opener writes one line per argument, so the whole URL on a single line shows that it
        // was not split at its spaces.
        EXPECT_EQ(Args(), k.status == noErr ? k.url + "\n" : std::string("<not run>"));
    }
    // Had a shell interpreted the first row, its touch command would have made this file. Every
    // opener has been waited for by now, so it could not still appear later.
    EXPECT_FALSE(FileExists(dir.file("pwned")));
}

TEST_F(LaunchTest, SelectionPicksTheUrlOutOfTheText) {
    ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
    ScopedEnv browser("BROWSER", "opener");
    const std::string text = "see http://a.example/page now";
    ICInstance inst;
    ASSERT_EQ(ICStart(&inst, kSignature), noErr);
    // The end is exclusive: "see " takes positions 0 to 3 and the URL is 21 characters long, so it
    // runs from 4 up to 25.
    long start = 4, end = 25;
    EXPECT_EQ(ICLaunchURL(inst, nullptr, text.data(), (long)text.size(), &start, &end), noErr);
    EXPECT_EQ(Args(), "http://a.example/page\n");
    // Both bounds are passed by pointer, so both are set again. The text has 29 characters, and an
    // end of 99 must be refused rather than cut to fit.
    start = 20;
    end = 99;
    EXPECT_NE(ICLaunchURL(inst, nullptr, text.data(), (long)text.size(), &start, &end), noErr);
    EXPECT_EQ(ICStop(inst), noErr);
}

TEST_F(LaunchTest, XdgOpenWhenNoBrowserIsSet) {
    // Prints the argument count before the first argument, so "1:" shows that the URL came alone.
    WriteScript(bin + "/xdg-open", "printf '%s\\n' \"$#:$1\" > '" + out + "'\n");
    // Unset, empty and blank must all count as no browser.
    for (const char* value : {(const char*)nullptr, "", "   "}) {
        SCOPED_TRACE(value ? value : "(unset)");
        unlink(out.c_str());
        ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
        ScopedEnv browser("BROWSER", value);
        EXPECT_EQ(Launch("http://a.example/"), noErr);
        EXPECT_EQ(Args(), "1:http://a.example/\n");
    }
}

TEST_F(LaunchTest, NoOpenerAtAll) {
    TempDir empty;
    ScopedEnv path("PATH", empty.path().c_str());
    ScopedEnv browser("BROWSER", nullptr);
    // Starts as a non-null value, so the check below shows that a failed start clears it.
    ICInstance inst = (ICInstance)1;
    EXPECT_EQ(ICStart(&inst, kSignature), icConfigNotFoundErr);
    EXPECT_EQ(inst, nullptr);
    // Splits into nothing but empty and blank commands, which must count the same as no variable
    // at all.
    ScopedEnv blank("BROWSER", ":  :");
    EXPECT_EQ(ICStart(&inst, kSignature), icConfigNotFoundErr);
}

TEST_F(LaunchTest, OpenerOutputStaysOffStandardOutput) {
    ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
    ScopedEnv browser("BROWSER", "chatty");
    OSStatus status = 1;
    std::string text = CaptureStdout([&] {
        status = Launch("http://a.example/");
        // Waits inside the capture. Text printed after the capture had ended would go unseen, and
        // the test would pass for the wrong reason.
        EXPECT_TRUE(WaitForOpeners());
    });
    EXPECT_EQ(status, noErr);
    EXPECT_EQ(text, "");
}

// A browser that stays in the foreground does not hold up the caller: the call returns while it
// runs, and it is reaped when it ends, leaving no zombie behind.
TEST_F(LaunchTest, AnOpenerThatKeepsRunningIsNotWaitedFor) {
    std::string fifo = dir.file("hold"), pidFile = dir.file("pid");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The shell writes its process id before it opens the fifo, so the id is in the file by the
    // time the test's own open returns. The read then holds the opener until a line arrives.
    WriteScript(bin + "/staying", "echo $$ > '" + pidFile + "'\nread line < '" + fifo + "'\n");
    ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
    ScopedEnv browser("BROWSER", "staying");
    ASSERT_EQ(Launch("http://a.example/"), noErr);
    // The count is certain, not a matter of timing, because the opener cannot finish before the
    // test writes to the fifo.
    EXPECT_EQ(PlatformOpenersRunning(), 1);

    // Let it go: opening the fifo for writing waits for the opener's read, so it is running.
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    pid_t pid = (pid_t)atoi(ReadFileBytes(pidFile).c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(getsid(pid), pid) << "the opener has a session of its own";
    // A full line ends the opener's read, and with it the script.
    EXPECT_EQ(write(fd, "go\n", 3), 3);
    close(fd);
    ASSERT_TRUE(WaitForOpeners());
    errno = 0;
    // A result of 0 would mean that the child is still running, and the pid itself that it was a
    // zombie until this call. Only -1 with ECHILD shows that it had been collected earlier.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "already reaped";
}

TEST_F(LaunchTest, AFailedOpenerIsNotedOnStandardError) {
    ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
    ScopedEnv browser("BROWSER", "failing");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Launch("http://a.example/"), noErr);
    // The exit status is known only once the opener has ended, so the message has to be waited for
    // before the capture is closed.
    EXPECT_TRUE(WaitForOpeners());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("opening a URL: 'failing' exited with status 3"), std::string::npos) << err;
}
