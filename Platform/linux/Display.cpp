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

