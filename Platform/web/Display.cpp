// The video memory of the renderer on the web. Browsers do not tell a page how much
// memory the graphics card has; a software renderer (SwiftShader) draws from the machine's
// memory, which the browser does tell (navigator.deviceMemory), as the Linux files answer for
// llvmpipe. Elsewhere nothing answers and the plug-in keeps its default.
#include <emscripten.h>
#include <string.h>
#include "Display.h"
#include "Internal.h"
#include "gl/FixedFunction.h"

// Megabytes, or -1 when the renderer is not a software one or the memory is not told. The
// renderer is the current WebGL context's (the plug-in asks with its context current), so no
// context is made for the question.
EM_JS(int, orvalund_software_renderer_megabytes, (), {
    let name = "";
    try {
        const gl = typeof GLctx !== 'undefined' ? GLctx : null;
        if (gl) {
            const info = gl.getExtension('WEBGL_debug_renderer_info');
            name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
        }
    } catch (e) {}
    if (!/SwiftShader|llvmpipe/i.test(name) || !navigator.deviceMemory) return -1;
    return Math.round(navigator.deviceMemory * 1024);
});

bool PlatformRendererVideoMemory(long long* bytes) {
    static int megabytes = -2;
    if (megabytes == -2) {
        megabytes = orvalund_software_renderer_megabytes();
        // Asked again next time when no context was current to answer.
        if (megabytes < 0 && !FFGetCurrentContext()) {
            megabytes = -2;
            return false;
        }
    }
    if (megabytes < 0) return false;
    *bytes = (long long)megabytes * 1024 * 1024;
    return true;
}
