// A cubic movie of any bytes, streamed to a live pane as a browser streams it and loaded into
// textures.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    orvalund_fuzz::Initialize(*argc, *argv);
    orvalund_fuzz::PaneInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvalund_fuzz::InputWatch watch(data, size);
    NPP npp = orvalund_fuzz::PaneInstance();
    orvalund_fuzz::StreamFile(npp, "http://localhost/pano.mov", "video/quicktime", data, size);
    return 0;
}
