// Opening a URL in the user's browser: the commands of $BROWSER (":"-separated, each tried in
// turn; "%s" in a command stands for the URL, otherwise the URL is appended), or xdg-open when
// $BROWSER is unset or empty. Started with an argument vector, never through a shell, in a
// session of its own, and never waited for: a thread per opener reaps it, and when one exits
// with a failure, starts the next command of $BROWSER.
#include <ctype.h>
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "Internal.h"
#include "InternetConfig.h"
#include "PlatformHost.h"

extern char** environ;

namespace {

const UInt32 kInstanceMagic = 0x49434920;   // 'ICI '

struct ICInstanceData {
    UInt32 magic;
    OSType signature;
};

std::atomic<int> gOpenersRunning{0};

ICInstanceData* Valid(ICInstance inst) {
    ICInstanceData* d = (ICInstanceData*)inst;
    return d && d->magic == kInstanceMagic ? d : nullptr;
}

std::string BrowserVariable() {
    const char* b = getenv("BROWSER");
    return b ? b : "";
}

bool OnlySpace(const std::string& s) {
    for (char c : s)
        if (!isspace((unsigned char)c)) return false;
    return true;
}

bool FoundOnPath(const char* program) {
    const char* path = getenv("PATH");
    if (!path) return false;
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The words of one command, with "%s" replaced by the URL ("%%" is a percent sign); the URL
// goes last when no word asks for it.
std::vector<std::string> CommandWords(const std::string& command, const std::string& url) {
    std::vector<std::string> words;
    bool placed = false;
    size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && isspace((unsigned char)command[i])) i++;
        if (i >= command.size()) break;
        size_t end = i;
        while (end < command.size() && !isspace((unsigned char)command[end])) end++;
        std::string word = command.substr(i, end - i), out;
        for (size_t k = 0; k < word.size(); k++) {
            if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == 's') {
                out += url;
                placed = true;
                k++;
            } else if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%') {
                out += '%';
                k++;
            } else {
                out += word[k];
            }
        }
        words.push_back(out);
        i = end;
    }
    if (!words.empty() && !placed) words.push_back(url);
    return words;
}

typedef std::vector<std::vector<std::string>> Commands;

// Starts commands[i], or the first after it that can be started; its pid, or -1.
pid_t StartOpener(const Commands& commands, size_t* i) {
    for (; *i < commands.size(); ++*i) {
        std::vector<char*> argv;
        for (const std::string& w : commands[*i]) argv.push_back((char*)w.c_str());
        argv.push_back(nullptr);
        // The opener's chatter must not mix with the plug-in's output, and a Ctrl-C meant for
        // the viewer must not reach the browser it starts.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = -1;
        int err = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (err == 0) return pid;
    }
    return -1;
}

// Waits for one opener in the background; a failed one hands the URL to the next command.
void Reap(Commands commands, size_t i, pid_t pid) {
    while (pid > 0) {
        int status = 0;
        pid_t r;
        do r = waitpid(pid, &status, 0);
        while (r < 0 && errno == EINTR);
        bool ok = r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ok || r != pid) break;
        fprintf(stderr, "opening a URL: '%s' %s %d\n", commands[i][0].c_str(),
                WIFEXITED(status) ? "exited with status" : "ended by signal",
                WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        ++i;
        pid = StartOpener(commands, &i);
    }
    gOpenersRunning--;
}

// A URL starts with a scheme ("http:"), so it can never be taken for an option.
bool LooksLikeURL(const std::string& url) {
    if (url.empty() || !isalpha((unsigned char)url[0])) return false;
    size_t i = 1;
    while (i < url.size() && (isalnum((unsigned char)url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) i++;
    if (i >= url.size() || url[i] != ':') return false;
    for (char c : url)
        if ((unsigned char)c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

extern "C" OSStatus ICStart(ICInstance* inst, OSType signature) {
    if (!inst) return paramErr;
    *inst = nullptr;
    std::string browser = BrowserVariable();
    bool found = false;
    if (!OnlySpace(browser)) {
        size_t start = 0;
        while (start <= browser.size() && !found) {
            size_t end = browser.find(':', start);
            if (end == std::string::npos) end = browser.size();
            if (!OnlySpace(browser.substr(start, end - start))) found = true;
            start = end + 1;
        }
    } else {
        found = FoundOnPath("xdg-open");
    }
    if (!found) return icConfigNotFoundErr;
    ICInstanceData* d = new ICInstanceData{kInstanceMagic, signature};
    *inst = (ICInstance)d;
    return noErr;
}

extern "C" OSStatus ICLaunchURL(ICInstance inst, ConstStr255Param hint, const void* data, long len, long* selStart,
                                long* selEnd) {
    (void)hint;   // the URL always carries its scheme here
    if (!Valid(inst)) return paramErr;
    std::string url;
    if (OSStatus err = PlatformURLFromSelection(data, len, selStart, selEnd, &url)) return err;
    if (!LooksLikeURL(url)) return icNoURLErr;

    Commands commands;
    std::string browser = BrowserVariable();
    if (OnlySpace(browser)) {
        commands.push_back({"xdg-open", url});
    } else {
        size_t start = 0;
        while (start <= browser.size()) {
            size_t end = browser.find(':', start);
            if (end == std::string::npos) end = browser.size();
            std::vector<std::string> words = CommandWords(browser.substr(start, end - start), url);
            if (!words.empty()) commands.push_back(words);
            start = end + 1;
        }
    }
    size_t i = 0;
    pid_t pid = StartOpener(commands, &i);
    if (pid < 0) return icConfigNotFoundErr;
    gOpenersRunning++;
    std::thread(Reap, commands, i, pid).detach();
    return noErr;
}

extern "C" int PlatformOpenersRunning(void) { return gOpenersRunning.load(); }

extern "C" OSStatus ICStop(ICInstance inst) {
    ICInstanceData* d = Valid(inst);
    if (!d) return paramErr;
    d->magic = 0;
    delete d;
    return noErr;
}
