// The plug-in bundle: its description, loading its shared object, the browser functions it is
// given, and every call the host makes into an instance.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include "BrowserFuncs.h"
#include "Host.h"

namespace host {

// ---- The bundle -----------------------------------------------------------------------

// Beside the program in the build tree; PREFIX/lib/orvalund/ when the program is PREFIX/bin/.
std::string DefaultBundleDir() {
    char exe[PATH_MAX];
    // readlink does not terminate its result, so one byte is held back for the zero written below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "OrvalundVR.plugin";
    exe[n] = '\0';
    std::string dir(exe);
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    std::string beside = dir + "/OrvalundVR.plugin";
    std::string installed = dir + "/../lib/orvalund/OrvalundVR.plugin";
    // The description file is tested rather than the directory, and the bundle beside the program
    // wins when both exist.
    if (access((beside + "/Info.ini").c_str(), F_OK) == 0) return beside;
    if (access((installed + "/Info.ini").c_str(), F_OK) == 0) return installed;
    // Neither is there: name the one the user would expect in the message.
    bool inBin = dir.size() >= 4 && dir.compare(dir.size() - 4, 4, "/bin") == 0;
    return inBin ? installed : beside;
}

// The early return for a blank string is needed: substr would throw on a start of npos. Trimming
// the carriage return as well lets files with CRLF line ends be read.
static std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Reads the version from [bundle] and the types from [mime], where a line has the form TYPE = EXT,
// EXT. Lines without an equals sign and other sections are passed over, and a description without
// a single usable type is an error.
bool ReadBundleTypes(Bundle* bundle, std::string* error) {
    std::string path = bundle->dir + "/Info.ini";
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the plug-in bundle's description " + path + ": " + strerror(errno);
        return false;
    }
    bundle->types.clear();
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            // For "[mime]" the bracket is at 5, so 4 characters from index 1 are the name. Without
            // a closing bracket the rest of the line is taken.
            section = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (section == "bundle" && Trim(line.substr(0, eq)) == "version") bundle->version = Trim(line.substr(eq + 1));
        if (section != "mime") continue;
        std::string type = Trim(line.substr(0, eq));
        std::vector<std::string> exts;
        std::string list = line.substr(eq + 1);
        size_t start = 0;
        // The start may equal the size after a trailing comma; substr allows that and gives an
        // empty string, which is dropped. The list ".a, b," therefore yields "a" and "b".
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            std::string ext = Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            // Extensions are stored without their dot, the form in which Extension returns them
            // for comparison.
            if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
            if (!ext.empty()) exts.push_back(ext);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (!type.empty() && !exts.empty()) bundle->types.emplace_back(type, exts);
    }
    if (bundle->types.empty()) {
        *error = "the plug-in bundle's description " + path + " names no file types ([mime] section)";
        return false;
    }
    return true;
}

// The extension of the last path segment; for URLs the query and fragment do not count.
static std::string Extension(const std::string& file) {
    std::string p = file;
    // In a local path '?' and '#' are ordinary characters of a file name, so they are cut off for
    // URLs only.
    if (IsURL(p)) {
        size_t cut = p.find_first_of("?#");
        if (cut != std::string::npos) p.erase(cut);
    }
    size_t slash = p.rfind('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A name without a dot or ending in one has no extension. Only the last dot counts, so "a.b.c"
    // gives "c".
    if (dot == std::string::npos || dot + 1 >= name.size()) return "";
    return name.substr(dot + 1);
}

// Matches without regard to case. If two types list the same extension, the one that comes first
// in Info.ini wins.
std::string MimeTypeFor(const Bundle& bundle, const std::string& file) {
    std::string ext = Extension(file);
    if (ext.empty()) return "";
    for (const auto& t : bundle.types)
        for (const std::string& e : t.second)
            if (strcasecmp(e.c_str(), ext.c_str()) == 0) return t.first;
    return "";
}

std::string BundleExtensions(const Bundle& bundle) {
    std::string s;
    for (const auto& t : bundle.types)
        for (const std::string& e : t.second) s += (s.empty() ? "." : ", .") + e;
    return s;
}

bool LoadBundle(Bundle* bundle, std::string* error) {
    std::string so = bundle->dir + "/OrvalundVR.so";
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not at its
    // first call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later, so
    // the entry points are looked up through the handle.
    bundle->handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!bundle->handle) {
        const char* why = dlerror();
        *error = "cannot load the plug-in " + so + ": " + (why ? why : "unknown error");
        return false;
    }
    bundle->initialize = (NP_InitializeFunc)dlsym(bundle->handle, "NP_Initialize");
    bundle->getEntryPoints = (NP_GetEntryPointsFunc)dlsym(bundle->handle, "NP_GetEntryPoints");
    bundle->shutdown = (NP_ShutdownFunc)dlsym(bundle->handle, "NP_Shutdown");
    // Names the first absent entry point only. All three are required, even the shutdown one that
    // is needed last.
    const char* missing = !bundle->initialize       ? "NP_Initialize"
                          : !bundle->getEntryPoints ? "NP_GetEntryPoints"
                          : !bundle->shutdown       ? "NP_Shutdown"
                                                    : nullptr;
    if (missing) {
        *error = "the plug-in " + so + " does not export " + missing;
        return false;
    }
    return true;
}

// ---- Browser functions ----------------------------------------------------------------

// The default user agent. The plug-in tells browsers apart by substrings of it; this one gets
// every feature.
const char* const kDefaultUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Safari/605.1.15";

static std::string gUserAgent = kDefaultUserAgent;
void SetUserAgent(const std::string& ua) { gUserAgent = ua; }
const std::string& UserAgent() { return gUserAgent; }

// The plug-in receives a pointer into gUserAgent. SetUserAgent may invalidate it, so the string
// should be settled before the plug-in first asks.
static const char* UserAgentFunc(NPP) { return gUserAgent.c_str(); }

// The table's other entries answer with an error or do nothing.
void FillBrowserFuncs(NPNetscapeFuncs* f) {
    // This must come first, since it zeroes the whole table and would erase the host's own entry.
    FillDefaultBrowserFuncs(f);
    f->uagent = UserAgentFunc;
}

// One table serves all instances. Being static it starts out zeroed, so an entry that was never
// filled in is null, which PluginFuncsComplete relies on.
static NPPluginFuncs gPluginFuncs;
NPPluginFuncs& PluginFuncs() { return gPluginFuncs; }

// The call wrappers below use these pointers unchecked, so this has to succeed before the first of
// them runs. The name is written only on failure.
bool PluginFuncsComplete(std::string* missing) {
    const NPPluginFuncs& p = gPluginFuncs;
    const char* name = !p.newp            ? "newp"
                       : !p.destroy       ? "destroy"
                       : !p.setwindow     ? "setwindow"
                       : !p.newstream     ? "newstream"
                       : !p.destroystream ? "destroystream"
                       : !p.asfile        ? "asfile"
                       : !p.writeready    ? "writeready"
                       : !p.write         ? "write"
                       : !p.event         ? "event"
                                          : nullptr;
    if (name) *missing = name;
    return name == nullptr;
}

// ---- Calls into instances ---------------------------------------------------------------

void EnterPane(Instance& inst) {
    // Before PlaceInstance has run there is no port to select.
    if (!inst.hasWindow) return;
    SetPort((GrafPtr)inst.npPort.port);
    // The negated position makes the pane's own (0, 0) fall on its corner in the window: for a
    // pane at (408, 4) the origin becomes (-408, -4). The port is shared by the panes, so this is
    // set again before each call.
    SetOrigin((SInt16)-inst.rect.x, (SInt16)-inst.rect.y);
}

NPError CallNew(Instance& inst) {
    // The argument arrays point into the strings of names and values, so those must not be changed
    // while the plug-in may still use them. There must be a value for each name.
    inst.argn.clear();
    inst.argv.clear();
    for (size_t i = 0; i < inst.names.size(); i++) {
        inst.argn.push_back(const_cast<char*>(inst.names[i].c_str()));
        inst.argv.push_back(const_cast<char*>(inst.values[i].c_str()));
    }
    // The way back from the NPP to the host's instance. It holds an address, so the Instance must
    // stay where it is in memory.
    inst.npp.ndata = &inst;
    inst.npp.pdata = nullptr;
    NPError err = gPluginFuncs.newp(const_cast<char*>(inst.mimeType.c_str()), &inst.npp, NP_EMBED,
                                    (int16_t)inst.names.size(), inst.argn.data(), inst.argv.data(), nullptr);
    NoteSwaps();
    // An instance whose creation failed stays dead: InstanceAt skips it and CallDestroy does
    // nothing for it.
    inst.alive = err == NPERR_NO_ERROR;
    return err;
}

NPError CallDestroy(Instance& inst) {
    // Makes a second call, or one after a failed CallNew, return success without reaching the
    // plug-in.
    if (!inst.alive) return NPERR_NO_ERROR;
    EnterPane(inst);
    NPSavedData* saved = nullptr;
    NPError err = gPluginFuncs.destroy(&inst.npp, &saved);
    // Nothing is kept for a later instance; what the plug-in handed back is the host's to free.
    if (saved) {
        // The buffer goes before the structure that points to it. Plain free matches the malloc
        // behind the table's memalloc entry.
        free(saved->buf);
        free(saved);
    }
    // Cleared whatever the plug-in returned, so NPP_Destroy is not tried twice.
    inst.alive = false;
    NoteSwaps();
    return err;
}

NPError CallSetWindow(Instance& inst) {
    EnterPane(inst);
    NPError err = gPluginFuncs.setwindow(&inst.npp, &inst.npWindow);
    NoteSwaps();
    return err;
}

void CallEvent(Instance& inst, EventRecord* event) {
    EnterPane(inst);
    gPluginFuncs.event(&inst.npp, event);
    NoteSwaps();
}

NPError CallNewStream(Instance& inst) {
    EnterPane(inst);
    // Set to the default before each call, because the plug-in writes the mode it wants through
    // the pointer and may leave it alone.
    inst.stream.stype = NP_NORMAL;
    NPError err = gPluginFuncs.newstream(&inst.npp, const_cast<char*>(inst.mimeType.c_str()), &inst.stream.np, 0,
                                         &inst.stream.stype);
    NoteSwaps();
    return err;
}

// The plug-in's answer is passed on as it is: the number of bytes it will take now, which the
// caller has to respect when choosing the length for CallWrite.
int32_t CallWriteReady(Instance& inst) {
    EnterPane(inst);
    int32_t n = gPluginFuncs.writeready(&inst.npp, &inst.stream.np);
    NoteSwaps();
    return n;
}

// Returns how many bytes the plug-in took. By NPAPI that may be fewer than len, and a negative
// number means an error, so the caller must advance by the result and not by len.
int32_t CallWrite(Instance& inst, int32_t offset, int32_t len, void* buffer) {
    EnterPane(inst);
    int32_t n = gPluginFuncs.write(&inst.npp, &inst.stream.np, offset, len, buffer);
    NoteSwaps();
    return n;
}

void CallStreamAsFile(Instance& inst, const char* path) {
    EnterPane(inst);
    // Measured in real time, since the platform's clock may be virtual. Any result from 0 up also
    // tells TimingReport that the call took place; the initial -1 means it did not.
    double start = RealSeconds();
    gPluginFuncs.asfile(&inst.npp, &inst.stream.np, path);
    inst.streamAsFileSeconds = RealSeconds() - start;
    NoteSwaps();
}

NPError CallDestroyStream(Instance& inst, NPReason reason) {
    EnterPane(inst);
    NPError err = gPluginFuncs.destroystream(&inst.npp, &inst.stream.np, reason);
    NoteSwaps();
    return err;
}

// Only records the geometry; the plug-in learns of it through the next CallSetWindow. The NPWindow
// points at the NP_Port inside the same instance, one more reason why an Instance must not be
// moved or copied once placed.
void PlaceInstance(Instance& inst, CGrafPtr port, const PaneRect& rect, int contentWidth, int contentHeight) {
    inst.rect = rect;
    inst.npPort.port = port;
    // The same negated offset that EnterPane gives to SetOrigin; the two have to agree.
    inst.npPort.portx = -rect.x;
    inst.npPort.porty = -rect.y;
    inst.npWindow.window = &inst.npPort;
    inst.npWindow.x = rect.x;
    inst.npWindow.y = rect.y;
    inst.npWindow.width = (uint32_t)rect.width;
    inst.npWindow.height = (uint32_t)rect.height;
    inst.npWindow.clipRect = ClipPane(rect, contentWidth, contentHeight);
    inst.npWindow.type = NPWindowTypeDrawable;
    inst.hasWindow = true;
}

// Takes window coordinates, like the clip rectangles. Should visible parts overlap, the earlier
// instance wins. The pointer is borrowed from the vector, which keeps ownership.
Instance* InstanceAt(std::vector<std::unique_ptr<Instance>>& instances, int x, int y) {
    for (auto& inst : instances)
        if (inst->alive && inst->hasWindow && PointInClip(inst->npWindow.clipRect, x, y)) return inst.get();
    return nullptr;
}

// ---- Event records -------------------------------------------------------------------

EventRecord MakeEvent(EventKind what, UInt32 message, int globalX, int globalY, UInt32 modifiers) {
    EventRecord e{};
    e.what = what;
    e.message = message;
    // Whole frames of the platform's clock, so events made within the same frame carry the same
    // time.
    e.when = (UInt32)(PlatformClockNanoseconds() / PLATFORM_FRAME_NS);
    e.where.h = (SInt16)globalX;
    e.where.v = (SInt16)globalY;
    e.modifiers = (EventModifiers)modifiers;
    return e;
}

// ---- Swaps and timing -------------------------------------------------------------------

double RealSeconds() {
    // The monotonic clock does not jump when the system time is set. Its start is arbitrary, so
    // only differences between two readings mean anything.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// The swaps already accounted for, the platform clock when the last of them was noticed, and the
// real seconds between consecutive swaps. NoteSwaps is the only writer of all three.
static unsigned long gSwapsSeen = 0;
static UInt64 gLastSwapClock = 0;
static std::vector<double> gFrameTimes;

// The platform notes the real time of every swap, so frames drawn by loops inside one call
// (a drag, a load) are timed one by one.
void NoteSwaps() {
    unsigned long swaps = PlatformSwapCount();
    // Without a new swap the last clock value has to stay as it is, because the headless run
    // measures its quiet second from it.
    if (swaps == gSwapsSeen) return;
    const UInt64* times = nullptr;
    size_t n = PlatformSwapRealTimes(&times);
    // A frame time needs two swaps, so the first one gives none. With 3 seen and 5 now, indices 3
    // and 4 add the gaps from swap 2 to 3 and from 3 to 4. The test against n guards against fewer
    // recorded times than counted swaps.
    for (size_t i = gSwapsSeen > 0 ? gSwapsSeen : 1; i < n && i < swaps; i++)
        gFrameTimes.push_back((double)(times[i] - times[i - 1]) * 1e-9);
    gSwapsSeen = swaps;
    // Read after the call has returned, so it is when the swaps were noticed, not the exact moment
    // of the last one.
    gLastSwapClock = PlatformClockNanoseconds();
}

UInt64 LastSwapClock() { return gLastSwapClock; }

// Sorts its own copy, as the frame times must keep their order. The nearest rank is used without
// interpolation: of 5 values the median is index (int)(0.5 * 4 + 0.5) = 2 and the 99th percentile
// index 4. An empty list gives 0.
static double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

std::string TimingReport(const std::vector<std::unique_ptr<Instance>>& instances) {
    char line[256];
    std::string s;
    snprintf(line, sizeof line, "frame time: median %.3f ms, 99th percentile %.3f ms (%zu frames)\n",
             Percentile(gFrameTimes, 0.5) * 1e3, Percentile(gFrameTimes, 0.99) * 1e3, gFrameTimes.size());
    s += line;
    // When the last swap fell tells whether a still picture kept drawing on idle events.
    if (PlatformVirtualClockInUse() && gSwapsSeen > 0)
        snprintf(line, sizeof line, "swaps: %lu, the last at %.3f s of virtual time\n", gSwapsSeen,
                 ((double)gLastSwapClock - (double)PlatformScriptTimeZero()) * 1e-9);
    else
        snprintf(line, sizeof line, "swaps: %lu\n", gSwapsSeen);
    s += line;
    // One line for every instance, including those that failed, so the report shows which file
    // never reached NPP_StreamAsFile.
    for (const auto& inst : instances) {
        if (inst->streamAsFileSeconds >= 0.0)
            snprintf(line, sizeof line, "instance %d: NPP_StreamAsFile took %.3f ms (%s)\n", inst->index,
                     inst->streamAsFileSeconds * 1e3, inst->file.c_str());
        else
            snprintf(line, sizeof line, "instance %d: NPP_StreamAsFile was not called (%s)\n", inst->index,
                     inst->file.c_str());
        s += line;
    }
    return s;
}

// The text is passed as an argument and not as the format, so a percent sign in a file name or URL
// is printed as it stands.
void Note(const std::string& text) { fprintf(stderr, "orvalund-view: %s\n", text.c_str()); }

}  // namespace host
