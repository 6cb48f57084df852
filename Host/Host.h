// orvalund-view: the browser stand-in. Shared declarations of the host's files.
#pragma once
#include <stdint.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "Events.h"
#include "PlatformHost.h"
#include "npapi.h"

namespace host {

// ---- Options (main.cpp) ---------------------------------------------------------------
struct PaneSize {
    int width = 800, height = 600;
};

const uint64_t kDefaultMaxStreamSize = 2ULL << 30;

struct Options {
    std::vector<std::string> files;
    std::vector<PaneSize> sizes;   // i-th FILE takes the i-th size; later FILEs the last one
    std::vector<std::pair<std::string, std::string>> params;
    std::string pluginDir;
    std::string userAgent;
    std::string snapshot;
    std::string scriptFile;
    bool headless = false;
    bool timing = false;
    bool version = false;
    bool verbose = false;          // a window's run prints the plug-in's lines, not the log
    double after = -1.0;           // seconds; < 0: until everything is quiet
    double rate = 0.0;             // bytes per second; 0: one block per idle tick
    int screenWidth = 0, screenHeight = 0;
    long vramMB = -1;
    uint64_t maxStreamSize = kDefaultMaxStreamSize;   // bytes
};

PaneSize PaneSizeFor(const Options& options, size_t index);

// ---- Script (Script.cpp) --------------------------------------------------------------
// Parses a whole input script; on a bad line returns false with "script FILE:LINE: ..." in error.
bool ParseScriptText(const std::string& text, const std::string& name, std::vector<PlatformScriptAction>* actions,
                     std::string* error);
bool ParseScriptFile(const std::string& path, std::vector<PlatformScriptAction>* actions, std::string* error);

// ---- Layout (Layout.cpp) --------------------------------------------------------------
enum { kPaneMargin = 4, kPanesAcross = 3 };

struct PaneRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Panes left to right, wrapping to a new row when the next one does not fit windowWidth.
std::vector<PaneRect> FlowPanes(const std::vector<PaneSize>& sizes, int windowWidth);
// The size that holds the flowed panes with their margins.
void LayoutExtent(const std::vector<PaneRect>& panes, int* width, int* height);
// Window width for up to kPanesAcross panes in the first row, at most maxWidth (0: no limit).
int DefaultWindowWidth(const std::vector<PaneSize>& sizes, int maxWidth);
// The visible part of a pane: its rectangle cut by the window's content rectangle.
NPRect ClipPane(const PaneRect& pane, int contentWidth, int contentHeight);
bool PointInClip(const NPRect& clip, int x, int y);

// A window's panes in a grid of cells that fill it: the columns that show them biggest (at most
// their wished size), the most columns among those that show them whole. At most maxColumns.
enum { kMinPaneWidth = 240, kMinPaneHeight = 180 };   // the controller bar fits at its smallest
int GridColumns(const std::vector<PaneSize>& wishes, int width, int height, int maxColumns);
std::vector<PaneRect> GridPanes(const std::vector<PaneSize>& wishes, int width, int height);
// The first size of a window on a screen area of areaWidth x areaHeight: the panes' wishes,
// shrunk to fit when needed (one pane: no margins), up to kPanesAcross in a row.
PaneSize GridWindowSize(const std::vector<PaneSize>& wishes, int areaWidth, int areaHeight);
// The smallest window at which every pane still holds the controller bar.
PaneSize GridMinimumSize(size_t panes);

// ---- Stream state ---------------------------------------------------------------------
struct Stream {
    enum State { kNotStarted, kConnecting, kOpen, kClosed };
    State state = kNotStarted;
    bool isURL = false;
    std::string url;         // what NPStream.url says
    std::string path;        // the local file handed to NPP_StreamAsFile
    bool tempFile = false;   // path is ours and goes when the instance does
    int fd = -1;
    uint64_t length = 0;     // 0 while unknown
    uint64_t received = 0;   // bytes available in path
    uint64_t delivered = 0;  // bytes the plug-in has consumed
    uint16_t stype = NP_NORMAL;
    bool transferDone = false;
    bool failed = false;
    bool overLimit = false;  // more bytes came than the stream size limit allows
    bool cutShort = false;   // still arriving when the run ended: failed, but the pane was loading
    std::string writeError;  // why the temporary file could not take the bytes
    std::string error;       // the console's line
    std::string cause;       // the same in the user's words, for the pane
    UInt64 openedAt = 0;     // clock at NPP_NewStream
    bool wrote = false;      // an NPP_Write (which draws a frame) since the window's last idle event
    void* curl = nullptr;
    char curlError[256] = {0};
    NPStream np{};
};

// ---- Instances and the plug-in (Plugin.cpp) ------------------------------------------
struct Instance {
    int index = 0;
    std::string file;            // as given on the command line
    std::string mimeType;
    std::vector<std::string> names, values;
    std::vector<char*> argn, argv;
    NPP_t npp{};
    bool alive = false;
    PaneRect rect;
    NP_Port npPort{};
    NPWindow npWindow{};
    bool hasWindow = false;
    Stream stream;
    double streamAsFileSeconds = -1.0;
    std::string contentFailure;  // what is wrong with data that arrived whole ("not a JPEG")
    int idleAfterFailure = 0;    // idle events sent since the stream ended in a failure
    unsigned long noticeWindow = 0;   // the message over a failed pane (a window's child)
};

struct Bundle {
    std::string dir;
    std::string version;   // Info.ini's [bundle] version
    std::vector<std::pair<std::string, std::vector<std::string>>> types;   // MIME type, extensions
    void* handle = nullptr;
    NP_InitializeFunc initialize = nullptr;
    NP_GetEntryPointsFunc getEntryPoints = nullptr;
    NP_ShutdownFunc shutdown = nullptr;
};

std::string DefaultBundleDir();
bool ReadBundleTypes(Bundle* bundle, std::string* error);
// The MIME type the bundle opens FILE (a path or URL) as, by extension; empty when none.
std::string MimeTypeFor(const Bundle& bundle, const std::string& file);
std::string BundleExtensions(const Bundle& bundle);
bool LoadBundle(Bundle* bundle, std::string* error);

extern const char* const kDefaultUserAgent;
void SetUserAgent(const std::string& ua);
const std::string& UserAgent();
void FillBrowserFuncs(NPNetscapeFuncs* funcs);
NPPluginFuncs& PluginFuncs();
bool PluginFuncsComplete(std::string* missing);

// Every call into an instance goes through these: they leave the port set for the pane first
// and note buffer swaps afterwards.
void EnterPane(Instance& inst);
NPError CallNew(Instance& inst);
NPError CallDestroy(Instance& inst);
NPError CallSetWindow(Instance& inst);
void CallEvent(Instance& inst, EventRecord* event);
NPError CallNewStream(Instance& inst);
int32_t CallWriteReady(Instance& inst);
int32_t CallWrite(Instance& inst, int32_t offset, int32_t len, void* buffer);
void CallStreamAsFile(Instance& inst, const char* path);
NPError CallDestroyStream(Instance& inst, NPReason reason);

// Gives an instance its pane: NP_Port and NPWindow from the layout, clipped to the content.
void PlaceInstance(Instance& inst, CGrafPtr port, const PaneRect& rect, int contentWidth, int contentHeight);
// The live instance whose visible pane holds the window point, or null.
Instance* InstanceAt(std::vector<std::unique_ptr<Instance>>& instances, int x, int y);

// An event record for the plug-in: where in global coordinates, when in frames of the clock.
EventRecord MakeEvent(EventKind what, UInt32 message, int globalX, int globalY, UInt32 modifiers);

// Swap bookkeeping: frame times (real) and the clock at the last swap seen.
void NoteSwaps();
UInt64 LastSwapClock();
std::string TimingReport(const std::vector<std::unique_ptr<Instance>>& instances);
double RealSeconds();

// ---- Streams (Streams.cpp) ------------------------------------------------------------
bool IsURL(const std::string& file);
std::string AbsolutePath(const std::string& path);
std::string FileURL(const std::string& absolutePath);
// maxSize: most bytes one stream may have; more fails the stream, so that an endless response
// cannot fill the disk.
bool StreamsInit(uint64_t maxSize, std::string* error);
void StreamsCleanup();
void StreamPrepare(Instance& inst);             // url and path, before anything runs
void StreamStart(Instance& inst);               // after the first NPP_SetWindow
void StreamsPoll(bool waitForData);             // network progress
void StreamStep(Instance& inst, double rate);   // at most a tick's worth of delivery
bool StreamEnded(const Instance& inst);
bool StreamWaitingForNetwork(const Instance& inst);
bool StreamFailed(const Instance& inst);        // ended with an error: nothing to show
void StreamTimedOut(Instance& inst, const std::string& why);   // the run ends before the data
void StreamUserBreak(Instance& inst);           // the user quits while it is open
void StreamRelease(Instance& inst);             // after NPP_Destroy: close and remove the temp file

// ---- Failures (Failure.cpp) --------------------------------------------------------------
// Looks at data that arrived whole for what the plug-in cannot show (after NPP_StreamAsFile).
void CheckContent(Instance& inst);
// Why the pane can show nothing, in the user's words; empty while nothing failed.
std::string FailureOf(const Instance& inst);
// What the message over the pane says, in one line: "NAME cannot be shown: CAUSE".
std::string NoticeText(const Instance& inst);
// Whether the pane gets idle events: not once a failed pane's last frame is shown.
bool WantsIdle(Instance& inst);

// The message over a failed pane: its place in the window and its pixels (0xAARRGGBB, rows top
// first), drawn at scale device pixels per logical one.
struct Notice {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
bool RenderNotice(const Instance& inst, double scale, Notice* notice);
void DrawNoticeInto(const Notice& notice, unsigned char* rgba, int width, int height);

// ---- Runs -----------------------------------------------------------------------------
struct Run {
    Options options;
    std::vector<PlatformScriptAction> script;
    std::vector<std::unique_ptr<Instance>> instances;
};

// SIGINT, SIGTERM and SIGHUP ask the run to end (the platform's quit request); every wait of
// the host also watches PlatformQuitFd().
inline bool QuitRequested() { return PlatformQuitRequested(); }
void InstallQuitHandlers();

// Ends every instance: open streams get the user's break, then NPP_Destroy, then the
// stream's temporary file goes (main.cpp).
void EndInstances(Run& run);

int RunHeadless(Run& run);     // Headless.cpp
int RunWindowed(Run& run);     // Windowed.cpp

// ---- Icon (Icon.cpp) -------------------------------------------------------------------
// Sets the window's icon (the program's emblem); false when its pictures cannot be read.
bool SetWindowIcon(struct _XDisplay* display, unsigned long window);

// ---- PNG (Png.cpp) --------------------------------------------------------------------
bool WritePNG(const std::string& path, const unsigned char* rgba, int width, int height, std::string* error);

// ---- Messages -------------------------------------------------------------------------
void Note(const std::string& text);   // "orvalund-view: text" on stderr

}  // namespace host
