// JPEG decoding with TurboJPEG, straight into the A,R,G,B layout.
#include <new>
#include <turbojpeg.h>
#include "Internal.h"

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

bool PlatformJPEGDecodeARGB(PlatformJPEG* jpeg, const void* data, size_t size, unsigned char* dst, size_t rowBytes) {
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(jpeg->tj, (const unsigned char*)data, (unsigned long)size, &width, &height, &subsamp,
                            &colorspace) != 0)
        return false;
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
