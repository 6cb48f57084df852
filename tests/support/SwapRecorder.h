// A look inside every frame the plug-in shows, before the frame goes on to the platform.
//
// The look needs aglSwapBuffers interposed, and an executable may define that only once, so it
// lives in no library object: a test file that wants it writes ORVALUND_RECORD_SWAPS() once at
// file scope.
#pragma once
#include <dlfcn.h>

#include <functional>
#include <utility>
#include <vector>

#include "AGL.h"
#include "Instances.h"

namespace orvalund_test {

struct SwapRecorder {
    // The loading state of the recorded instance at one frame.
    struct Frame {
        SInt32 loadingIndex;
        UInt8 texturesReady;
    };

    // Runs fn with the state of slot noted at each frame; the frames are left in 'frames'.
    template <typename Fn>
    static void Record(int slot, Fn&& fn) {
        frames.clear();
        recordSlot = slot;
        std::forward<Fn>(fn)();
        recordSlot = -1;
    }

    // Run once from inside the next frame.
    static inline std::function<void()> insideNextSwap;

    static inline int recordSlot = -1;
    static inline std::vector<Frame> frames;

    static void OnSwap() {
        if (insideNextSwap) {
            std::function<void()> inside = insideNextSwap;
            insideNextSwap = nullptr;
            inside();
        }
        if (recordSlot >= 0) frames.push_back({gMyInstances[recordSlot].loadingIndex, gMyInstances[recordSlot].texturesReady});
    }
};

}  // namespace orvalund_test

#define ORVALUND_RECORD_SWAPS()                                                                      \
    extern "C" void aglSwapBuffers(AGLContext ctx) {                                                \
        static void (*real)(AGLContext) = (void (*)(AGLContext))dlsym(RTLD_NEXT, "aglSwapBuffers"); \
        ::orvalund_test::SwapRecorder::OnSwap();                                                     \
        real(ctx);                                                                                   \
    }
