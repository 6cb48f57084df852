// The video memory of the renderer on the web. Browsers do not tell a page how much
// memory the graphics card has; a software renderer (SwiftShader) draws from the machine's
// memory, which the browser does tell (navigator.deviceMemory), as the Linux files answer for
// llvmpipe. Elsewhere nothing answers and the plug-in keeps its default.
#include <emscripten.h>
#include <string.h>
#include "Display.h"
#include "Internal.h"

// Megabytes, or -1 when the renderer is not a software one or the memory is not told.
EM_JS(int, orvalund_software_renderer_megabytes, (), {
    let name = "";
    try {
        const gl = document.createElement('canvas').getContext('webgl');
        if (gl) {
            const info = gl.getExtension('WEBGL_debug_renderer_info');
            name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
            const lose = gl.getExtension('WEBGL_lose_context');
            if (lose) lose.loseContext();
        }
    } catch (e) {}
    if (!/SwiftShader|llvmpipe/i.test(name) || !navigator.deviceMemory) return -1;
    return Math.round(navigator.deviceMemory * 1024);
});

bool PlatformRendererVideoMemory(long long* bytes) {
    static int megabytes = -2;
    if (megabytes == -2) megabytes = orvalund_software_renderer_megabytes();
    if (megabytes < 0) return false;
    *bytes = (long long)megabytes * 1024 * 1024;
    return true;
}
