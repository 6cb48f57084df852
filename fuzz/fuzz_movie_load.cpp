// A cubic movie of any bytes, streamed to a live pane as a browser streams it and loaded into
// textures.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NPP npp = orvalund_fuzz::PaneInstance();
    orvalund_fuzz::StreamFile(npp, "http://localhost/pano.mov", "video/quicktime", data, size);
    return 0;
}
