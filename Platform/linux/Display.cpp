// The main display's registry: its video memory as a number object. The figure comes from the
// renderer (GLX_MESA_query_renderer); offscreen runs answer what a window on the same machine
// would, so that headless and windowed runs choose the same texture sizes.
#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "CFObject.h"
#include "Display.h"
#include "Internal.h"

namespace {

const CFTypeID kNumberTypeID = 0x43464E6D;   // 'CFNm'
const CGDirectDisplayID kMainDisplayID = 1;
const io_service_t kMainDisplayService = 0x1001;
enum { kNumberSInt8 = 1, kNumberSInt16 = 2, kNumberSInt32 = kCFNumberSInt32Type, kNumberSInt64 = kCFNumberSInt64Type };

SInt64 gVideoMemoryOverride = 0;

struct NumberObject {
    CFObject head;
    SInt64 value;
};

void DestroyNumber(CFObject* o) { delete (NumberObject*)o; }

// Megabytes of video memory the display's renderer reports, or -1.
long long QueryRendererMegabytes(Display* dpy) {
    int screen = DefaultScreen(dpy);
    const char* extensions = glXQueryExtensionsString(dpy, screen);
    if (!extensions || !strstr(extensions, "GLX_MESA_query_renderer")) return -1;
    PFNGLXQUERYRENDERERINTEGERMESAPROC query = (PFNGLXQUERYRENDERERINTEGERMESAPROC)glXGetProcAddressARB(
        (const GLubyte*)"glXQueryRendererIntegerMESA");
    if (!query) return -1;
    unsigned int value[1] = {0};
    if (!query(dpy, screen, 0, GLX_RENDERER_VIDEO_MEMORY_MESA, value)) return -1;
    return (long long)value[0];
}

// The software rasteriser reports the machine's physical memory as its video memory.
long long PhysicalMemoryMegabytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return -1;
    return (long long)(((unsigned long long)pages * (unsigned long long)pageSize) >> 20);
}

// The display's video memory in bytes; false when nothing answers.
bool VideoMemoryBytes(long long* bytes) {
    if (gVideoMemoryOverride != 0) {
        *bytes = gVideoMemoryOverride;
        return true;
    }
    long long mb = -1;
    if (Display* dpy = PlatformDisplayOrNull()) {
        mb = QueryRendererMegabytes(dpy);
    } else if (const char* name = getenv("DISPLAY")) {
        if (name[0]) {
            if (Display* own = XOpenDisplay(name)) {
                mb = QueryRendererMegabytes(own);
                XCloseDisplay(own);
            }
        }
    }
    if (mb < 0) {
        char renderer[256];
        if (PlatformOffscreenRendererName(renderer, sizeof renderer) && strstr(renderer, "llvmpipe"))
            mb = PhysicalMemoryMegabytes();
    }
    if (mb < 0) return false;
    *bytes = mb * 1024 * 1024;
    return true;
}

}  // namespace

extern "C" {

void PlatformSetVideoMemoryOverride(SInt64 bytes) { gVideoMemoryOverride = bytes; }

CGDirectDisplayID CGMainDisplayID(void) { return kMainDisplayID; }

io_service_t CGDisplayIOServicePort(CGDirectDisplayID display) {
    return display == kMainDisplayID ? kMainDisplayService : 0;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_service_t entry, CFStringRef key, CFAllocatorRef, IOOptionBits) {
    if (entry != kMainDisplayService || !key || strcmp((const char*)key, kIOFBMemorySizeKey) != 0)
        return nullptr;
    long long bytes = 0;
    if (!VideoMemoryBytes(&bytes)) return nullptr;
    NumberObject* n = new NumberObject();
    n->head.typeID = kNumberTypeID;
    n->head.destroy = DestroyNumber;
    n->value = (SInt64)bytes;
    return n;
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? ((const CFObject*)cf)->typeID : 0; }

CFTypeID CFNumberGetTypeID(void) { return kNumberTypeID; }

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    if (!number || !valuePtr || CFGetTypeID(number) != kNumberTypeID) return false;
    SInt64 v = ((const NumberObject*)number)->value;
    SInt64 lo, hi;
    switch (theType) {
    case kNumberSInt8: lo = SCHAR_MIN; hi = SCHAR_MAX; break;
    case kNumberSInt16: lo = SHRT_MIN; hi = SHRT_MAX; break;
    case kNumberSInt32: lo = INT_MIN; hi = INT_MAX; break;
    case kNumberSInt64: *(SInt64*)valuePtr = v; return true;
    default: return false;
    }
    // Out of range: the nearest value the type holds, and the conversion reported as lossy.
    bool exact = v >= lo && v <= hi;
    SInt64 c = v < lo ? lo : (v > hi ? hi : v);
    if (theType == kNumberSInt8) *(SInt8*)valuePtr = (SInt8)c;
    else if (theType == kNumberSInt16) *(SInt16*)valuePtr = (SInt16)c;
    else *(SInt32*)valuePtr = (SInt32)c;
    return exact;
}

}  // extern "C"
