// Asking the whole program to end. SIGINT, SIGTERM and SIGHUP only set a flag and make a pipe
// readable; every place that waits (the host's loops, a download, a modal dialog) watches the
// pipe and unwinds, so the host can end the run as it would for a closed window. The pipe is
// never drained: once asked, every later wait returns at once.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <initializer_list>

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

void OnQuitSignal(int sig) {
    int saved = errno;
    if (gQuit) {
        // Asked again while ending: the user wants out now, whatever is stuck.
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
    return true;
}

extern "C" void PlatformRequestQuit(void) {
    gQuit = 1;
    Wake();
}

extern "C" Boolean PlatformQuitRequested(void) { return gQuit != 0; }

extern "C" int PlatformQuitFd(void) { return gPipe[0]; }
