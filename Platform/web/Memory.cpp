// Pixel memory in the module's heap: one linear memory, with no pages of its own to ask the
// kernel about, so large buffers are plain C allocator memory.
#include <malloc.h>
#include <stdlib.h>

#include "Memory.h"

extern "C" void* NewPixelMemory(void* reuse, size_t bytes) {
    if (reuse != NULL) {
        // As on Linux: a buffer of about the size is written again where it is.
        const size_t kSpare = (size_t)4 << 20;
        size_t usable = malloc_usable_size(reuse);
        if (usable >= bytes && usable - bytes <= kSpare) return reuse;
        free(reuse);
    }
    return malloc(bytes > 0 ? bytes : 1);
}
