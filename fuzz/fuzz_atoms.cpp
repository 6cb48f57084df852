// The movie atom walk on any bytes: it must end (each top-level atom moves the walk on), and
// any table it takes must describe a face layout the extraction can use.
#include <stdlib.h>

#include "FuzzSupport.h"
#include "Files.h"
#include "qtparse.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    orvalund_fuzz::Initialize(*argc, *argv);
    orvalund_fuzz::QuietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvalund_fuzz::InputWatch watch(data, size);
    std::string path = orvalund_fuzz::WriteInput("movie.mov", data, size);
    FSRef ref;
    FSSpec spec;
    if (FSPathMakeRef((const UInt8*)path.c_str(), &ref, NULL) != noErr ||
        FSGetCatalogInfo(&ref, kFSCatInfoNone, NULL, NULL, &spec, NULL) != noErr ||
        FSpOpenDF(&spec, fsRdPerm, &gMovfRefNum) != noErr)
        abort();
    ResetMovieReader();
    // Every top-level atom takes at least 8 bytes of the file; more atoms than that is a walk
    // that reads something again.
    size_t atoms = 0;
    while (ReadMovieAtom() > 0)
        if (++atoms > size / 8 + 1) __builtin_trap();
    FSClose(gMovfRefNum);
    if (gFoundJPEGs && (gNumTilesPerImage < 1 || gNumTilesPerImage > kMaxTiles)) __builtin_trap();
    return 0;
}
