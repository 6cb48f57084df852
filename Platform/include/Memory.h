// Memory for pixels. Ours: how large pixel memory is best laid out (huge pages where the kernel
// gives them) is the platform's to know, not the plug-in's.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Memory for bytes bytes of pixels that are about to be written whole; free releases it. reuse
// (null, or memory of the C allocator, this call's included) is handed back as it is when it
// holds bytes with at most 4 MiB to spare: its pages are resident already, and a small image
// does not keep a large one's memory. Otherwise reuse is freed before new memory is taken.
// Null when no memory could be had (reuse is then freed too).
void* NewPixelMemory(void* reuse, size_t bytes);

#ifdef __cplusplus
}
#endif
