// An equirectangular JPEG of any bytes, streamed to a live pane and cut into its sections.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    orvalund_fuzz::Initialize(*argc, *argv);
    orvalund_fuzz::PaneInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvalund_fuzz::InputWatch watch(data, size);
    NPP npp = orvalund_fuzz::PaneInstance();
    orvalund_fuzz::StreamFile(npp, "http://localhost/pano.jpg", "image/jpeg", data, size);
    return 0;
}
