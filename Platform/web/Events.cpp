// The pointer, the button and the modifier keys on the web. The page script keeps the pointer
// (viewport device pixels), the button and the modifier keys up to date from the browser's
// pointer and key events; the modal loops see them change at every swap, which yields to the
// browser.
#include <emscripten.h>
#include "Events.h"
#include "Internal.h"

EM_JS(void, orvalund_input_state, (int* x, int* y, int* button, int* modifiers), {
    const s = Module.orvalundInput || {x: 0, y: 0, button: false, shift: false, control: false};
    HEAP32[x >> 2] = s.x | 0;
    HEAP32[y >> 2] = s.y | 0;
    HEAP32[button >> 2] = s.button ? 1 : 0;
    HEAP32[modifiers >> 2] = (s.shift ? 0x0200 : 0) | (s.control ? 0x1000 : 0);
});

void PlatformInputState(CGrafPtr, int* x, int* y, Boolean* button, UInt32* modifiers) {
    int b = 0, m = 0;
    orvalund_input_state(x, y, &b, &m);
    *button = b != 0;
    *modifiers = (UInt32)m;
}

