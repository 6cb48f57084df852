// Platform internals shared between its service files. Not seen by the plug-in.
#pragma once
#include <string>
#include "MacTypes.h"
#include "PlatformHost.h"

enum PortKind { kWindowPortKind = 1, kOffscreenPortKind = 2, kGWorldKind = 3 };

struct OpaquePixMap {
    CGrafPtr owner;
    SInt16 cmpCount;   // 3 unless set: importers write opaque pixels
};

struct OpaqueGrafPtr {
    int kind;                    // PortKind
    int width, height;           // content size (ports), image size (offscreen images)
    int globalX, globalY;        // where the content's top-left lies on the screen
    bool globalSet;
    SInt16 originH, originV;     // local coordinate of the top-left corner (SetOrigin)
    // offscreen port: the frame as R, G, B, A, rows top first
    unsigned char* frame;
    // window port
    unsigned long xwindow;
    // offscreen image (GWorld) over caller memory
    unsigned char* baseAddr;
    SInt32 rowBytes;
    Rect bounds;
    OpaquePixMap pixMap;
    struct OpaquePixMap* pixMapPtr;   // GetGWorldPixMap hands out &pixMapPtr
    WindowRef window;            // the window that owns a port
};

enum WindowKind { kBrowserWindowKind = 1, kDialogWindowKind = 2 };

struct OpaqueWindowPtr {
    int kind;          // WindowKind
    CGrafPtr port;     // browser windows: their port
    void* dialog;      // dialog windows: the dialog's own state
};

// Events.cpp: the current port (SetPort).
CGrafPtr PlatformCurrentPort(void);
// Timer.cpp: a buffer was swapped (counts it; the virtual clock steps one frame).
void PlatformNoteSwap(void);
// Script.cpp: the next scripted dialog action (set or command) that is due at the current
// clock time and not yet taken; false when none is due.
Boolean PlatformTakeDueDialogAction(PlatformScriptAction* action);
// Script.cpp: true while the script still has actions after the current time.
Boolean PlatformScriptHasFutureActions(void);
// Windows.cpp: register and check browser windows (IsValidWindowPtr).
void PlatformRegisterWindow(WindowRef w);
void PlatformUnregisterWindow(WindowRef w);

// ---- Shared between the port, GL and input files --------------------------------------
// The main graphics device (one screen).
struct OpaqueGDevice {
    int screen;
};

// Ports.cpp: the X display when one was opened (PlatformOpenDisplay), else null.
struct _XDisplay* PlatformDisplayOrNull(void);
// Ports.cpp: true when port is a live port made by PlatformNew*Port.
bool PlatformPortIsLive(CGrafPtr port);
// Ports.cpp: the screen's size in pixels (the main device's bounds).
void PlatformScreenSize(int* width, int* height);
// Windows.cpp: a new port record of that kind and size with its browser window, registered; the
// caller adds it to its platform's list of live ports. Freeing takes the window and frame too.
CGrafPtr PlatformNewPortRecord(int kind, int width, int height);
void PlatformFreePortRecord(CGrafPtr port);
// QuickDraw coordinates are 16-bit: larger values stop at the edge rather than wrap.
inline SInt16 PlatformCoordinate(long v) { return (SInt16)(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }
// Ports.cpp: an offscreen port's frame memory as it stands, without the frames still held by
// its contexts (for the copy that brings them in).
extern "C" unsigned char* PlatformPortFrameMemory(CGrafPtr port, int* width, int* height);
// AGL.cpp: copies the frames swapped into port, and not yet copied, into its frame memory.
void PlatformAGLCopyPendingFrames(CGrafPtr port);
// AGL.cpp: a port is about to go away; contexts drawing into it are detached.
void PlatformAGLPortGone(CGrafPtr port);
// Events.cpp: a port is about to go away; it stops being the current port.
void PlatformEventsPortGone(CGrafPtr port);
// Script.cpp: a port is about to go away; it stops being the pointer's port.
void PlatformScriptPortGone(CGrafPtr port);
// AGL.cpp: GL_RENDERER of the offscreen (EGL) renderer, asked of the current context or of a
// short-lived one; false when none can be made.
bool PlatformOffscreenRendererName(char* name, size_t size);
// AGL.cpp: for calls that work on a context that may not be current (fonts): binds ctx's GL
// context to the thread and gives what was bound before; false when ctx has no GL context yet.
bool PlatformAGLBindTemporarily(struct OpaqueAGLContext* ctx, struct OpaqueAGLContext** previous);
void PlatformAGLRestoreBinding(struct OpaqueAGLContext* previous);
// AGL.cpp: records an AGL error for aglGetError.
void PlatformAGLSetError(unsigned int error);
// Script.cpp: the scripted pointer in global coordinates (the pointer port's origin added), with
// the scripted button and modifiers.
void PlatformScriptGlobalState(int* x, int* y, Boolean* buttonDown, UInt32* modifiers);
// TextEncoding.cpp: the Unicode character of a Mac Roman code.
UInt16 PlatformUnicodeOfMacRoman(UInt8 code);
// TextEncoding.cpp: one code point from the n bytes of UTF-8 at s[*i], advancing *i; malformed
// input (overlong forms, surrogates, bad leads, cut sequences) reads as 0xFFFD.
UInt32 PlatformNextCodePoint(const unsigned char* s, size_t n, size_t* i);
// AGL.cpp: puts back the last frame of every pane whose Expose is queued (modal loops, which
// leave the host's events alone).
void PlatformRepaintExposedPanes(void);
// AGL.cpp: the current context's pane: its top-level X window and its place on the screen.
bool PlatformAGLCurrentPane(unsigned long* topLevel, int* x, int* y, int* width, int* height);

// Images.cpp: what the segments of a JPEG stream before its first scan say, read as the decoder
// reads them. True when they lead to a scan of an image TurboJPEG's header read accepts;
// otherwise problem says why, and the frame header's fields are there when one was read.
struct PlatformJPEGHeader {
    bool frame = false;                           // a frame header was read
    unsigned marker = 0;                          // its marker: 0xC0 baseline, 0xC2 progressive, ...
    int precision = 0, width = 0, height = 0, components = 0;
    const unsigned char* componentSpecs = nullptr;   // in the data: id, sampling, table; 3 bytes each
    bool scan = false;                            // a well-formed scan header followed
    int jfifMajor = -1;                           // the JFIF marker's major version, -1 without one
    int adobeTransform = -1;                      // the Adobe marker's colour transform, -1 without one
    bool colourProfile = false;                   // an embedded ICC profile (APP2)
    const char* problem = nullptr;
};
bool PlatformReadJPEGHeader(const void* data, size_t size, PlatformJPEGHeader* header);

// JPEG.cpp (one per platform): the platform's JPEG decoder. Open reads the size of a decodable
// RGB or greyscale JPEG (null otherwise); DecodeARGB writes its pixels as A, R, G, B (A = 255)
// into rows of rowBytes, and is false when nothing usable was decoded. With mayKeep (the rows
// are a whole image's memory of their own) the web keeps the pixels in the browser instead,
// until something reads that memory (PlatformPixelsNeeded).
struct PlatformJPEG;
PlatformJPEG* PlatformJPEGOpen(const void* data, size_t size, int* width, int* height);
bool PlatformJPEGDecodeARGB(PlatformJPEG* jpeg, const void* data, size_t size, unsigned char* dst, size_t rowBytes,
                            bool mayKeep);
void PlatformJPEGClose(PlatformJPEG* jpeg);

// Memory.cpp (one per platform): pixels a decode kept elsewhere (the web's, in the browser) are
// brought into their memory by PixelsNeeded before the platform reads any of [p, p + n) or
// writes part of it; PixelsReplaced says all of [p, p + n) is about to be written, so what is
// kept for memory wholly inside it is let go (what only overlaps it is brought in). A texture
// upload takes kept pixels from where they are. On Linux decodes write the memory: nothing to do.
void PlatformPixelsNeeded(const void* p, size_t n);
void PlatformPixelsReplaced(const void* p, size_t n);
// Memory.cpp: the whole image kept for src (width x height, rows stride bytes apart) drawn by
// nearest pixel into the rectangle (left, top, w, h) of the destination rows at dst, writing
// only [x0, x1) x [y0, y1), opaque, from where it is kept; false (nothing done) when src is not
// such an image. Linux keeps nothing.
bool PlatformScaleKeptPixels(const void* src, size_t stride, int width, int height, unsigned char* dst,
                             size_t dstStride, double left, double top, double w, double h, int x0, int y0, int x1,
                             int y1);

// Resample.cpp: one tile of a scaled copy of 32-bit pixels as pixman's composite with the
// source operator, the source's edge pixels repeated and the transform x' = scaleX * x +
// offsetX, y' = scaleY * y + offsetY (16.16 fixed point) makes it: width x height destination
// pixels from a srcWidth x srcHeight source. A copy takes whole-pixel offsets and no scale (the
// memory may overlap); a convolution takes pixman's separable filter parameters.
// PlatformResample works it out itself, bit for bit; WithPixman (not in the web build) calls
// pixman.
struct PlatformResampleTile {
    enum Filter { kCopy, kNearest, kBilinear, kConvolution } filter;
    const void* src;
    int srcWidth, srcHeight;
    size_t srcStride;
    void* dst;
    int width, height;
    size_t dstStride;
    int32_t scaleX, offsetX, scaleY, offsetY;
    const int32_t* params;
};
void PlatformResample(const PlatformResampleTile& tile);
#ifndef ORVALUND_RESAMPLE_WITHOUT_PIXMAN
void PlatformResampleWithPixman(const PlatformResampleTile& tile);
#endif

// Images.cpp: the w x h pixels of an open TIFF (a TIFF*) as libtiff's RGBA raster holds them
// (ABGR words, rows top first), and whether their colours are premultiplied by their alpha:
// noErr, noCodecErr for a layout it does not read, codecErr for data that does not decode.
// Strips reads 8-bit RGB or RGBA in strips, as the bundle's images are, straight from the
// strips; General (not in the web build) is libtiff's RGBA conversion, which reads every
// layout libtiff knows.
int PlatformReadTIFFStrips(void* tif, uint32_t w, uint32_t h, uint32_t* raster, bool* premultiplied);
#ifndef ORVALUND_TIFF_STRIPS_ONLY
int PlatformReadTIFFGeneral(void* tif, uint32_t w, uint32_t h, uint32_t* raster, bool* premultiplied);
#endif


// Handles.cpp: whether h is a live memory handle; a download's bytes (malloc'd) become h's
// data, its old data freed.
bool PlatformIsHandle(Handle h);
void PlatformHandleAdopt(Handle h, char* data, Size size);

// Signals.cpp: puts back the display-loss handler after a toolkit installed its own.
void ReassertDisplayLossHandler();

// Each platform's Display.cpp: the video memory its renderer has, in bytes; false when nothing
// tells.
bool PlatformRendererVideoMemory(long long* bytes);

// Each platform's Events.cpp: the pointer in global coordinates, the button and the modifier
// keys, as they are while port is the current port.
void PlatformInputState(CGrafPtr port, int* x, int* y, Boolean* button, UInt32* modifiers);

// InternetConfig.cpp: the selected text of an ICLaunchURL call (all of it without a selection),
// blanks at either end dropped; paramErr for no data or a selection outside it.
OSStatus PlatformURLFromSelection(const void* data, long len, const long* selStart, const long* selEnd,
                                  std::string* url);
