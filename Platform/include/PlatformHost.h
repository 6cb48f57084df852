// The host side of the platform: what the browser stand-in and the tests use to make ports,
// drive the clock, feed scripted input and read frames back. The plug-in never calls these.
#pragma once
#include "MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Ports ---------------------------------------------------------------------------
// A window port is a top-level X11 window of the host; contexts bound to it draw into child
// windows at their buffer rectangles, so several panes share one window.
// PlatformNewHiddenWindowPort makes the window without mapping it, so that the host can give
// the window manager its hints first. Titles are UTF-8.
// PlatformHandleXEvent takes the events of the platform's own windows (a pane uncovered: its
// last frame is put back at once); true when the event was one of those.
// An offscreen port is memory of width x height pixels; a context bound to it renders with
// EGL (surfaceless) and its swap copies the frame into that memory at the buffer rectangle.

Boolean PlatformOpenDisplay(const char* displayName);   // false when no X display can be opened
void* PlatformXDisplay(void);                           // the Display* opened above, or null
CGrafPtr PlatformNewWindowPort(int width, int height, const char* title);
CGrafPtr PlatformNewHiddenWindowPort(int width, int height, const char* title);
Boolean PlatformHandleXEvent(void* xevent);
// Modal dialogs run so far; input that queued for the host while one ran was meant for it.
unsigned long PlatformModalDialogsRun(void);
unsigned long PlatformPortXWindow(CGrafPtr port);       // the X11 Window of a window port
CGrafPtr PlatformNewOffscreenPort(int width, int height);
void PlatformDisposePort(CGrafPtr port);
Boolean PlatformPortIsOffscreen(CGrafPtr port);
// The window's content size changed (window ports: after a ConfigureNotify; offscreen: the
// memory is reallocated and cleared to black).
void PlatformResizePort(CGrafPtr port, int width, int height);
void PlatformGetPortSize(CGrafPtr port, int* width, int* height);
// Where the content's top-left corner lies in global (screen) coordinates. Offscreen ports
// start at (0, 0); window ports are asked of the X server unless set.
void PlatformSetPortGlobalOrigin(CGrafPtr port, int x, int y);
void PlatformGetPortGlobalOrigin(CGrafPtr port, int* x, int* y);
// The frame of an offscreen port as R, G, B, A bytes, rows top first, width x 4 per row.
const unsigned char* PlatformPortPixels(CGrafPtr port, int* width, int* height);

// Size of the main device for offscreen runs (default 1024 x 768).
void PlatformSetOffscreenScreenSize(int width, int height);
// Video memory reported for the display, in bytes, instead of asking the renderer (0: ask).
void PlatformSetVideoMemoryOverride(SInt64 bytes);

// ---- Clock -----------------------------------------------------------------------------
// The virtual clock advances only when told and by PLATFORM_FRAME_NS at every buffer swap.
#define PLATFORM_FRAME_NS 16666667ULL
void PlatformUseVirtualClock(Boolean on);
Boolean PlatformVirtualClockInUse(void);
void PlatformAdvanceClock(UInt64 nanoseconds);
UInt64 PlatformClockNanoseconds(void);      // UpTime in nanoseconds
UInt64 PlatformScriptTimeZero(void);        // clock value at which script time 0 lies
unsigned long PlatformSwapCount(void);      // buffer swaps so far, all contexts
// Real (monotonic) time in nanoseconds of each swap so far, up to a few million of them.
size_t PlatformSwapRealTimes(const UInt64** times);

// ---- Scripted input (offscreen ports) ---------------------------------------------------
typedef enum PlatformActionKind {
    kPlatformMove = 1,      // pointer to (x, y) in port pixels; glides from the previous move
    kPlatformPress,         // button down
    kPlatformRelease,       // button up
    kPlatformKeyDown,       // key: "shift", "control" or "F1"
    kPlatformKeyUp,
    kPlatformSetControl,    // name: control signature ("Tcom"), value
    kPlatformCommand        // name: four characters of a command ID ("ok  ", "not!")
} PlatformActionKind;

typedef struct PlatformScriptAction {
    double time;            // seconds of script time
    PlatformActionKind kind;
    int x, y;
    char name[8];
    int value;
    int line;               // line of the script file, for diagnostics
} PlatformScriptAction;

// Replaces the script; actions must be in time order. The pointer's coordinates are those of
// the given port (the host window); script time 0 is the clock's value now.
void PlatformSetScript(const PlatformScriptAction* actions, int count, CGrafPtr pointerPort);
// Pointer, button and keys as the script has them at the current clock time.
void PlatformScriptState(int* x, int* y, Boolean* buttonDown, UInt32* modifiers);
// Scripted user of a modal dialog gives up (sends Cancel) after this long without an action.
#define PLATFORM_DIALOG_IDLE_LIMIT_SECONDS 30.0

// ---- Events ----------------------------------------------------------------------------
// Queues an event record for GetNextEvent (auto-key repeats while a modal loop runs).
void PlatformPostEvent(const struct EventRecord* event);

// ---- Input the host stands in for ---------------------------------------------------------
// Where the plug-in has no input of its own, the host translates, as a browser did: modifiers
// held for the plug-in's polling (shiftKey, controlKey; 0: none), added to the real ones; and
// a drag: from the press point (global) until the plug-in's first frame after the press, then
// held at the offset, the button down for as long as the X key keycode stays down.
void PlatformSetVirtualModifiers(UInt32 modifiers);
void PlatformStartVirtualDrag(unsigned keycode, int pressX, int pressY, int offsetX, int offsetY);
void PlatformEndVirtualDrag(void);

// ---- Headless --------------------------------------------------------------------------
// Headless: no dialog windows are shown; the scripted user answers modal dialogs.
void PlatformSetHeadless(Boolean on);
Boolean PlatformIsHeadless(void);

// ---- Scale --------------------------------------------------------------------------------
// Device pixels per logical pixel of the desktop, as GTK has it: GDK_SCALE, else the desktop
// settings' window scaling factor (XSETTINGS); 1 without either.
int PlatformScaleFactor(void);

// ---- Choosing files ----------------------------------------------------------------------
// GTK's file chooser for files to open, several at once: a filter of the given patterns
// ("*.mov") first, all files second, and shortcutFolder (null: none) as a shortcut and the folder
// it starts in. Calls chosen(path, user) for each file picked, in order. Returns how many were
// picked (0: cancelled, also by a quit request), -1 when no chooser can be shown.
int PlatformChooseFiles(const char* title, const char* filterName, const char* const* patterns, int patternCount,
                        const char* shortcutFolder, void (*chosen)(const char* path, void* user), void* user);

// ---- Text ------------------------------------------------------------------------------
// UTF-8 text in the system's 8-bit encoding (Mac Roman), characters it lacks as '?'. Writes at
// most outSize - 1 bytes and a terminating zero; returns the length of the whole conversion.
size_t PlatformMacRomanFromUTF8(const char* utf8, char* out, size_t outSize);

// ---- Opening URLs ----------------------------------------------------------------------
// Openers started by ICLaunchURL that have not ended yet (they are reaped in the background).
int PlatformOpenersRunning(void);

// ---- Bundles ---------------------------------------------------------------------------
// Makes a bundle folder known to CFBundleGetBundleWithIdentifier even when its shared object
// was linked in rather than loaded (tests).
void PlatformRegisterBundle(const char* bundleDir);

// ---- Quitting --------------------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP ask the program to end: a flag, and a file descriptor that turns
// readable for good. Downloads and modal dialogs give up when asked; the host ends its run.
// A second signal while ending takes the signal's default action.
// Every other signal whose default action ends the program (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGPIPE unless ignored, a crash, ...) still ends it so, after removing the files named here.
Boolean PlatformInstallQuitSignals(void);   // false when the pipe cannot be made
// Up to 64 paths at once; false when the table is full or the path too long.
Boolean PlatformRemoveFileOnSignal(const char* path);
void PlatformKeepFileOnSignal(const char* path);
void PlatformRequestQuit(void);             // as if a signal came
Boolean PlatformQuitRequested(void);
int PlatformQuitFd(void);                   // -1 until installed
// From now on a lost X server connection (any of the program's) ends it with exit(1), so that
// atexit handlers run.
void PlatformExitOnDisplayLoss(void);

// ---- Downloads -------------------------------------------------------------------------
// Longest a URLSimpleDownload may take in all, in seconds; 0 or less, 1e9 or more or not a
// number: the default of 10 s.
#define PLATFORM_DOWNLOAD_TIME_LIMIT_SECONDS 10.0
void PlatformSetDownloadTimeLimit(double seconds);

// ---- Memory ----------------------------------------------------------------------------
// Most of what a load costs beyond decoding is the first touch of the GL's own texture memory,
// which the C library takes from the kernel in 4 KiB pages unless told to ask for transparent
// huge pages (tunable glibc.malloc.hugetlb=1, read only at program start). Called first thing
// in main: where the kernel gives huge pages on request only and the tunable is not set, sets
// it and executes the program again (same process, arguments and input); returns otherwise.
void PlatformRestartWithHugePageMalloc(char** argv);
// The GLIBC_TUNABLES value for that restart, given the kernel's mode line
// ("always [madvise] never") and the current value (null when unset), into out; false when no
// restart is wanted (huge pages not on request, or the tunable already chosen).
Boolean PlatformHugePageTunables(const char* thpModes, const char* tunables, char* out, size_t outSize);

#ifdef __cplusplus
}
#endif
