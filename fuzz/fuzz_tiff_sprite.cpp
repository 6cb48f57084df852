// An interface image of any bytes through the TIFF import the sprites use.
#include <stdlib.h>

#include "FuzzSupport.h"
#include "Files.h"
#include "mac_specific.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    orvalund_fuzz::Initialize(*argc, *argv);
    orvalund_fuzz::QuietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvalund_fuzz::InputWatch watch(data, size);
    std::string path = orvalund_fuzz::WriteInput("sprite.tif", data, size);
    FSRef ref;
    FSSpec spec;
    if (FSPathMakeRef((const UInt8*)path.c_str(), &ref, NULL) != noErr ||
        FSGetCatalogInfo(&ref, kFSCatInfoNone, NULL, NULL, &spec, NULL) != noErr)
        abort();
    UInt8* buffer = NULL;
    if (DrawTIFFIntoBuffer_Mac(&spec, &buffer) == noErr) {
        // A decoded image fills its buffer: every byte is read once (the sanitizer sees any
        // that lies outside it).
        volatile UInt8 sum = 0;
        size_t bytes = (size_t)gTempImageRect.right * (size_t)gTempImageRect.bottom * 4;
        for (size_t i = 0; i < bytes; i++) sum = (UInt8)(sum + buffer[i]);
    }
    free(buffer);
    return 0;
}
