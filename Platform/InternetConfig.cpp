// Opening a URL in the user's browser: the commands of $BROWSER (":"-separated, each tried in
// turn; "%s" in a command stands for the URL, otherwise the URL is appended), or xdg-open when
// $BROWSER is unset or empty. Started with an argument vector, never through a shell.
#include <ctype.h>
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Files.h"
#include "InternetConfig.h"

extern char** environ;

namespace {

const UInt32 kInstanceMagic = 0x49434920;   // 'ICI '
const int kWaitMilliseconds = 5000;         // an opener still running by then has started the browser

struct ICInstanceData {
    UInt32 magic;
    OSType signature;
};

std::vector<pid_t> gStillRunning;   // openers that outlived the wait, reaped later

void ReapFinished() {
    for (size_t i = 0; i < gStillRunning.size();) {
        int status;
        pid_t r = waitpid(gStillRunning[i], &status, WNOHANG);
        if (r == gStillRunning[i] || (r < 0 && errno == ECHILD))
            gStillRunning.erase(gStillRunning.begin() + (long)i);
        else
            i++;
    }
}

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

// Runs one opener; 0 when it started and did not report a failure within the wait.
OSStatus RunOpener(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back((char*)w.c_str());
    argv.push_back(nullptr);
    // The opener's chatter must not mix with the plug-in's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid;
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return icConfigNotFoundErr;
    for (int waited = 0; waited < kWaitMilliseconds; waited += 10) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return noErr;
            // Exit status 127 is how a spawn that could not run its program shows on some systems.
            return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? icConfigNotFoundErr : icConfigInappropriateErr;
        }
        if (r < 0 && errno != EINTR) return icConfigInappropriateErr;
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    gStillRunning.push_back(pid);
    return noErr;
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
    if (!Valid(inst) || !data || len < 0) return paramErr;
    long from = selStart ? *selStart : 0, to = selEnd ? *selEnd : len;
    if (from < 0 || to > len || from > to) return paramErr;
    std::string url((const char*)data + from, (size_t)(to - from));
    size_t b = url.find_first_not_of(" \t\r\n"), e = url.find_last_not_of(" \t\r\n");
    url = b == std::string::npos ? std::string() : url.substr(b, e - b + 1);
    if (!LooksLikeURL(url)) return icNoURLErr;

    ReapFinished();
    std::vector<std::vector<std::string>> commands;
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
    OSStatus status = icConfigNotFoundErr;
    for (const auto& words : commands) {
        status = RunOpener(words);
        if (status == noErr) break;
    }
    return status;
}

extern "C" OSStatus ICStop(ICInstance inst) {
    ICInstanceData* d = Valid(inst);
    if (!d) return paramErr;
    ReapFinished();
    d->magic = 0;
    delete d;
    return noErr;
}
