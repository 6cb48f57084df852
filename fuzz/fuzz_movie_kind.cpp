// The movie kind both browsers ask of downloaded bytes, on any bytes: it reads nothing outside
// them, and an answer given while the file arrives is the answer for the whole file.
#include "FuzzSupport.h"
#include "MovieKind.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    orvalund_fuzz::Initialize(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvalund_fuzz::InputWatch watch(data, size);
    const MovieKind whole = ClassifyMovie(data, size, true);
    if (whole == kMovieUndecided) __builtin_trap();
    // A place to cut it from its last bytes, so that the fuzzer moves it as it changes them.
    size_t cut = size;
    if (size >= 4) cut = ((size_t)data[size - 1] << 16 | (size_t)data[size - 2] << 8 | data[size - 3]) % (size + 1);
    for (size_t arrived : {cut, size}) {
        MovieKind early = ClassifyMovie(data, arrived, false);
        if (early != kMovieUndecided && early != whole) __builtin_trap();
    }
    return 0;
}
