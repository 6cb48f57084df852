// Asking the whole program to end. SIGINT, SIGTERM and SIGHUP only set a flag and make a pipe
// readable; every place that waits (the host's loops, a download, a modal dialog) watches the
// pipe and unwinds, so the host can end the run as it would for a closed window. The pipe is
// never drained: once asked, every later wait returns at once. Every other signal that would end
// the program still does, but first removes the files the host asked to be removed (a download's
// temporary file), with nothing but unlink in the handler.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <initializer_list>
#include <limits.h>
#include <vector>

#include <X11/Xlib.h>

#include "Internal.h"
#include "PlatformHost.h"

namespace {

volatile sig_atomic_t gQuit = 0;
int gPipe[2] = {-1, -1};

void Wake() {
    if (gPipe[1] < 0) return;
    char byte = 1;
    ssize_t n = write(gPipe[1], &byte, 1);   // a full pipe is readable already
    (void)n;
}

// The files to remove on a fatal signal: fixed slots, so the handler reads them without locks
// or allocation. A slot's path is complete before it is marked used.
enum { kRemoveSlots = 64 };
struct RemoveSlot {
    volatile sig_atomic_t used;
    char path[PATH_MAX];
};
RemoveSlot gRemove[kRemoveSlots];

void RemoveFilesNow() {
    for (RemoveSlot& slot : gRemove)
        if (slot.used) unlink(slot.path);
}

// The default action, after the files are gone.
void OnFatalSignal(int sig) {
    int saved = errno;
    RemoveFilesNow();
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved;   // only for a signal whose default action let the program go on
}

void OnQuitSignal(int sig) {
    int saved = errno;
    if (gQuit) {
        // Asked again while ending: the user wants out now, whatever is stuck.
        RemoveFilesNow();
        signal(sig, SIG_DFL);
        raise(sig);
    }
    gQuit = 1;
    Wake();
    errno = saved;
}

bool gExitOnDisplayLoss = false;

// A lost X server ends the program with exit(), as Xlib's own handler does, so that atexit
// clean-up runs (GTK's handler would leave with _exit()).
int OnDisplayLost(Display*) {
    fprintf(stderr, "%s: lost the connection to the X server\n", program_invocation_short_name);
    fflush(stdout);
    exit(1);
}

}  // namespace

extern "C" void PlatformExitOnDisplayLoss(void) {
    gExitOnDisplayLoss = true;
    XSetIOErrorHandler(OnDisplayLost);
}

void ReassertDisplayLossHandler() {
    if (gExitOnDisplayLoss) XSetIOErrorHandler(OnDisplayLost);
}

extern "C" Boolean PlatformInstallQuitSignals(void) {
    if (gPipe[0] < 0 && pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return false;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no restart: a blocked call returns with EINTR as well
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // Every other signal whose default action ends the program. One that is ignored (SIGPIPE
    // in the host, or whatever the parent chose) or already handled (a sanitizer's SIGSEGV)
    // is left as it is.
    struct sigaction fatal;
    memset(&fatal, 0, sizeof fatal);
    fatal.sa_handler = OnFatalSignal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
    std::vector<int> fatalSignals = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
                                     SIGSTKFLT, SIGXCPU, SIGPIPE, SIGSEGV, SIGBUS,  SIGILL,  SIGFPE, SIGABRT,
                                     SIGTRAP, SIGSYS};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) fatalSignals.push_back(sig);
    for (int sig : fatalSignals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
            sigaction(sig, &fatal, nullptr);
    }
    return true;
}

extern "C" Boolean PlatformRemoveFileOnSignal(const char* path) {
    if (!path || strlen(path) >= PATH_MAX) return false;
    for (RemoveSlot& slot : gRemove) {
        if (slot.used) continue;
        memcpy(slot.path, path, strlen(path) + 1);
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        slot.used = 1;
        return true;
    }
    return false;
}

extern "C" void PlatformKeepFileOnSignal(const char* path) {
    if (!path) return;
    for (RemoveSlot& slot : gRemove)
        if (slot.used && strcmp(slot.path, path) == 0) slot.used = 0;
}

extern "C" void PlatformRequestQuit(void) {
    gQuit = 1;
    Wake();
}

extern "C" Boolean PlatformQuitRequested(void) { return gQuit != 0; }

extern "C" int PlatformQuitFd(void) { return gPipe[0]; }
