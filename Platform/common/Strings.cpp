// Pascal string helpers: a length byte followed by at most 255 characters.
#include <string.h>
#include "MacTypes.h"

extern "C" void c2pstrcpy(StringPtr dst, const char* src) {
    if (!dst) return;
    if (!src) {
        dst[0] = 0;
        return;
    }
    size_t n = strnlen(src, 255);
    // memmove: callers may convert a string in place.
    memmove(dst + 1, src, n);
    dst[0] = (unsigned char)n;
}

extern "C" void p2cstrcpy(char* dst, ConstStr255Param src) {
    if (!dst) return;
    if (!src) {
        dst[0] = 0;
        return;
    }
    size_t n = src[0];
    memmove(dst, src + 1, n);
    dst[n] = 0;
}
