// JPEG decoding with TurboJPEG, straight into the A,R,G,B layout.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <new>
#include <thread>
#include <vector>
#include <turbojpeg.h>
#include "Internal.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// A decode into memory never touched before spends much of its time in the kernel's first-touch
// faults, one page after another. Worker threads fault the destination in first, each its own
// band, contents unchanged; the call returns only once all of them are done. Where the kernel
// cannot, the decode faults the pages itself as before.
void PrefaultForWriting(unsigned char* dst, size_t bytes) {
    const size_t kLeast = (size_t)16 << 20, kBand = (size_t)8 << 20;
    if (bytes < kLeast) return;
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    uintptr_t begin = (uintptr_t)dst / page * page, end = ((uintptr_t)dst + bytes + page - 1) / page * page;
    size_t bands = (end - begin + kBand - 1) / kBand;
    size_t workers = std::min<size_t>(bands, std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    if (workers < 2) return;
    std::vector<std::thread> threads;
    try {
        for (size_t w = 0; w < workers; w++)
            threads.emplace_back([=] {
                for (size_t b = w; b < bands; b += workers) {
                    uintptr_t from = begin + b * kBand, to = std::min<uintptr_t>(from + kBand, end);
                    madvise((void*)from, to - from, MADV_POPULATE_WRITE);
                }
            });
    } catch (const std::system_error&) {
        // Fewer workers than asked for: the bands of those missing are faulted by the decode.
    }
    for (std::thread& t : threads) t.join();
}

}  // namespace

struct PlatformJPEG {
    tjhandle tj;
};

PlatformJPEG* PlatformJPEGOpen(const void* data, size_t size, int* width, int* height) {
    if (!data || size == 0) return nullptr;
    tjhandle tj = tjInitDecompress();
    if (!tj) return nullptr;
    int subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, (const unsigned char*)data, (unsigned long)size, width, height, &subsamp,
                            &colorspace) != 0 ||
        colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {   // no conversion of those to RGB
        tjDestroy(tj);
        return nullptr;
    }
    PlatformJPEG* jpeg = new (std::nothrow) PlatformJPEG{tj};
    if (!jpeg) tjDestroy(tj);
    return jpeg;
}

bool PlatformJPEGDecodeARGB(PlatformJPEG* jpeg, const void* data, size_t size, unsigned char* dst, size_t rowBytes,
                            bool) {
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(jpeg->tj, (const unsigned char*)data, (unsigned long)size, &width, &height, &subsamp,
                            &colorspace) != 0)
        return false;
    size_t pitch = rowBytes > 0 ? rowBytes : (size_t)width * 4;
    if (height > 0) PrefaultForWriting(dst, (size_t)(height - 1) * pitch + (size_t)width * 4);
    // A warning (a truncated or slightly damaged file) still leaves the decoded rows usable.
    return tjDecompress2(jpeg->tj, (const unsigned char*)data, (unsigned long)size, dst, width, (int)rowBytes,
                         height, TJPF_ARGB, 0) == 0 ||
           tjGetErrorCode(jpeg->tj) == TJERR_WARNING;
}

void PlatformJPEGClose(PlatformJPEG* jpeg) {
    if (!jpeg) return;
    tjDestroy(jpeg->tj);
    delete jpeg;
}
