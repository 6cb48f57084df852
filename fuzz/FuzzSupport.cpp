/*
 * Drives the plug-in as a browser would, with one start-up and one pane kept for the whole process
 * while inputs come and go. StreamFile writes an input to the working directory, offers the same
 * bytes through writeready and write, hands the file's path to asfile, closes the stream and frees
 * what the load left in the instance. PaneInstance starts the plug-in on first use, and that
 * start-up creates the working directory. An InputWatch arms the timer made by Initialize and
 * disarms it on leaving scope.
 */
#include "FuzzSupport.h"

#include <GL/gl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

#include "AGL.h"
#include "Instances.h"
#include "PlatformHost.h"

namespace orvalund_fuzz {

namespace {

std::string gWorkDir;
long gLimitSeconds = 1200;   // libFuzzer's own default
timer_t gTimer;
bool gTimerMade = false;

void RemoveWorkDir() {
    if (gWorkDir.empty()) return;
    std::string cmd = "rm -rf '" + gWorkDir + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", gWorkDir.c_str());
}

const char* UserAgent(NPP) {
    return "Mozilla/5.0 (Macintosh; U; PPC Mac OS X; en) AppleWebKit/412 (KHTML, like Gecko) Safari/412";
}

// What an input's load made: its faces or sections, their textures.
void ReleaseLoad(MyInstanceType* inst) {
    // Texture names belong to a context, so the pane's must be current before any are deleted.
    aglSetCurrentContext(inst->aglContext);
    // Eight slots cover both a cube's six faces and a sphere's eight sections; unfilled ones hold
    // kNoTexture.
    for (int i = 0; i < 8; i++) {
        if (inst->faceTextures[i] != kNoTexture) glDeleteTextures(1, &inst->faceTextures[i]);
        inst->faceTextures[i] = kNoTexture;
        free(inst->faceBuffers[i]);
        inst->faceBuffers[i] = NULL;
    }
    inst->texturesReady = 0;
}

void Stall(const uint8_t* data, size_t size) {
    if (!getenv("ORVALUND_FUZZ_STALL") || size < 7 || memcmp(data, "STALL ", 6) != 0) return;
    // The input has no terminating zero, so strtol gets a copy that has one.
    long ms = strtol(std::string((const char*)data + 6, size - 6).c_str(), NULL, 10);
    // "STALL 1500" gives 1 second and 500000000 nanoseconds.
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    // The alarm interrupts the wait; it goes on for what is left.
    while (nanosleep(&left, &left) != 0) {
    }
}

}  // namespace

void Initialize(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], "-timeout=", 9) == 0) gLimitSeconds = strtol(argv[i] + 9, NULL, 10);
    // With a limit of zero or less no timer is made, and InputWatch then sets no alarm.
    if (gLimitSeconds <= 0) return;
    struct sigevent event;
    memset(&event, 0, sizeof event);
    // The alarm goes to the thread that calls Initialize, not to whichever thread the kernel
    // picks, so call it from the thread that runs the inputs.
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = (pid_t)syscall(SYS_gettid);
    gTimerMade = timer_create(CLOCK_MONOTONIC, &event, &gTimer) == 0;
    if (!gTimerMade) perror("timer_create");
}

InputWatch::InputWatch(const uint8_t* data, size_t size) {
    if (gTimerMade) {
        // A little past the limit: libFuzzer counts whole seconds since the input began.
        struct itimerspec at = {{0, 0}, {gLimitSeconds, 200000000L}};
        // The zero interval makes it fire once, after 1200.2 seconds with the default limit.
        timer_settime(gTimer, 0, &at, NULL);
    }
    // Comes after arming, so that the stall counts against the limit.
    Stall(data, size);
}

InputWatch::~InputWatch() {
    if (gTimerMade) {
        struct itimerspec off = {{0, 0}, {0, 0}};
        timer_settime(gTimer, 0, &off, NULL);
    }
}

const std::string& WorkDir() {
    if (gWorkDir.empty()) {
        // Memory-backed when the machine has it: every input is written to a file.
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(base) + "/orvalund-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, hence the writable buffer.
        if (!mkdtemp(&tmpl[0])) abort();
        gWorkDir = tmpl;
        atexit(RemoveWorkDir);
    }
    return gWorkDir;
}

// A later input under the same name overwrites the earlier one. The stream closes on return, so
// the caller finds the bytes written out.
std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
    std::string path = WorkDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)data, (std::streamsize)size);
    return path;
}

void QuietStdout() {
    if (!freopen("/dev/null", "w", stdout)) abort();
}

const NPPluginFuncs& StartPlugin() {
    static NPNetscapeFuncs netscape{};
    static NPPluginFuncs funcs{};
    static bool started = false;
    if (started) return funcs;
    started = true;
    QuietStdout();
    setenv("XDG_CONFIG_HOME", (WorkDir() + "/config").c_str(), 1);
    // One renderer thread: the fuzzer runs one input at a time anyway.
    setenv("LP_NUM_THREADS", "0", 0);
    PlatformSetHeadless(true);
    PlatformUseVirtualClock(true);
    PlatformRegisterBundle(ORVALUND_BUILD_DIR "/OrvalundVR.plugin");
    // Function entries other than uagent stay null.
    netscape.size = sizeof(netscape);
    netscape.version = 11;
    netscape.uagent = UserAgent;
    if (NP_Initialize(&netscape) != NPERR_NO_ERROR) {
        fprintf(stderr, "NP_Initialize failed: is the bundle built?\n");
        abort();
    }
    funcs.size = sizeof(funcs);
    NP_GetEntryPoints(&funcs);
    return funcs;
}

NPP PaneInstance() {
    static NPP_t npp{};
    static NP_Port npPort{};
    static NPWindow window{};
    static bool made = false;
    if (made) return &npp;
    made = true;
    const NPPluginFuncs& funcs = StartPlugin();
    char mime[] = "video/quicktime";
    if (funcs.newp(mime, &npp, NP_EMBED, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) abort();
    npPort.port = PlatformNewOffscreenPort(64, 64);
    window.window = &npPort;
    window.width = 64;
    window.height = 64;
    window.clipRect.bottom = 64;
    window.clipRect.right = 64;
    window.type = NPWindowTypeDrawable;
    funcs.setwindow(&npp, &window);
    // pdata carries an index into gMyInstances, not a pointer.
    if (gMyInstances[(int)(intptr_t)npp.pdata].aglContext == NULL) {
        fprintf(stderr, "no draw context for the pane\n");
        abort();
    }
    return &npp;
}

void StreamFile(NPP npp, const char* url, const char* mime, const uint8_t* data, size_t size) {
    const NPPluginFuncs& funcs = StartPlugin();
    MyInstanceType* inst = &gMyInstances[(int)(intptr_t)npp->pdata];

    std::string path = WriteInput("stream", data, size);
    NPStream stream{};
    stream.url = url;
    stream.end = (uint32_t)size;
    uint16_t stype = NP_NORMAL;
    if (funcs.newstream(npp, const_cast<char*>(mime), &stream, false, &stype) != NPERR_NO_ERROR) return;
    size_t at = 0;
    while (at < size) {
        int32_t room = funcs.writeready(npp, &stream);
        // Stops when the plug-in takes no more, which would otherwise loop forever; asfile and
        // destroystream still follow.
        if (room <= 0) break;
        // For 100 bytes and a room of 64, the lengths are 64 and then 36 if all is taken.
        int32_t len = size - at < (size_t)room ? (int32_t)(size - at) : room;
        int32_t taken = funcs.write(npp, &stream, (int32_t)at, len, (void*)(data + at));
        if (taken <= 0) break;
        at += (size_t)taken;
    }
    funcs.asfile(npp, &stream, path.c_str());
    funcs.destroystream(npp, &stream, NPRES_DONE);
    // The pane outlives the input, so textures and buffers left here would carry over into the
    // next one.
    ReleaseLoad(inst);
}

}  // namespace orvalund_fuzz
