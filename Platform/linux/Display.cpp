// The video memory of the display's renderer on Linux (GLX_MESA_query_renderer); offscreen runs
// answer what a window on the same machine would, so that headless and windowed runs choose the
// same texture sizes.
#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include "Display.h"
#include "Internal.h"

namespace {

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

}  // namespace

// The display's video memory in bytes; false when nothing answers.
bool PlatformRendererVideoMemory(long long* bytes) {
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


// ---- The desktop's scale ---------------------------------------------------------------
// What GTK takes, without starting GTK (which would make windows of its own): GDK_SCALE, else
// the Gdk/WindowScalingFactor the desktop's settings manager publishes (XSETTINGS).
namespace {

int XSettingsScale(Display* dpy) {
    Atom selection = XInternAtom(dpy, ("_XSETTINGS_S" + std::to_string(DefaultScreen(dpy))).c_str(), False);
    Window owner = XGetSelectionOwner(dpy, selection);
    if (owner == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom settings = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
    if (XGetWindowProperty(dpy, owner, settings, 0, 1 << 16, False, settings, &type, &format, &count, &after, &data) !=
            Success || !data || format != 8) {
        if (data) XFree(data);
        return 0;
    }
    // Byte order, 3 unused, serial, number of settings; then each: type, unused, name length,
    // name (padded to 4), last change; an integer's value is 4 bytes.
    const unsigned char* p = data;
    size_t n = count;
    bool big = n > 0 && p[0] == 1;   // MSBFirst
    auto card32 = [&](size_t at) -> uint32_t {
        return big ? (uint32_t)p[at] << 24 | (uint32_t)p[at + 1] << 16 | (uint32_t)p[at + 2] << 8 | p[at + 3]
                   : (uint32_t)p[at + 3] << 24 | (uint32_t)p[at + 2] << 16 | (uint32_t)p[at + 1] << 8 | p[at];
    };
    auto card16 = [&](size_t at) -> uint32_t { return big ? (uint32_t)p[at] << 8 | p[at + 1] : (uint32_t)p[at + 1] << 8 | p[at]; };
    int scale = 0;
    if (n >= 12) {
        uint32_t settingsCount = card32(8);
        size_t at = 12;
        for (uint32_t i = 0; i < settingsCount && at + 4 <= n; i++) {
            int kind = p[at];
            size_t nameLength = card16(at + 2);
            size_t nameAt = at + 4;
            at = nameAt + ((nameLength + 3) & ~(size_t)3) + 4;
            if (at > n) break;
            std::string name((const char*)p + nameAt, nameLength);
            size_t valueSize = 0;
            if (kind == 0) valueSize = 4;                                         // integer
            else if (kind == 1 && at + 4 <= n) valueSize = 4 + ((card32(at) + 3) & ~3u);   // string
            else if (kind == 2) valueSize = 8;                                    // colour
            else break;
            if (at + valueSize > n) break;
            if (kind == 0 && name == "Gdk/WindowScalingFactor") scale = (int)card32(at);
            at += valueSize;
        }
    }
    XFree(data);
    return scale;
}

}  // namespace

int PlatformScaleFactor(void) {
    const char* env = getenv("GDK_SCALE");
    if (env && *env) {
        int v = atoi(env);
        if (v >= 1 && v <= 8) return v;
    }
    Display* dpy = PlatformDisplayOrNull();
    int scale = dpy ? XSettingsScale(dpy) : 0;
    return scale >= 1 && scale <= 8 ? scale : 1;
}
