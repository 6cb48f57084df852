// Pixel memory on huge pages, and the C library's huge-page option for the whole process,
// chosen before anything is allocated.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Memory.h"
#include "PlatformHost.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_OWN_MALLOC 0
#endif
#endif
#ifndef PLATFORM_OWN_MALLOC
#define PLATFORM_OWN_MALLOC 1
#endif

namespace {
const char kHugePageTunable[] = "glibc.malloc.hugetlb";
const size_t kHugePage = (size_t)2 << 20;
}

extern "C" void* NewPixelMemory(void* reuse, size_t bytes) {
    if (reuse != NULL) {
        // At most 4 MiB to spare, so that a small image does not keep a large one's memory; the
        // same size always fits (its rounding is less than a huge page).
        size_t usable = malloc_usable_size(reuse);
        if (usable >= bytes && usable - bytes <= 2 * kHugePage) return reuse;
        free(reuse);
    }
    // Large memory starts on a huge-page boundary and asks for huge pages: its first touch then
    // costs one fault per 2 MiB instead of one per 4 KiB, which is most of the time a decode into
    // new memory takes. Still the C allocator's memory, released with free.
    if (bytes < kHugePage) return malloc(bytes > 0 ? bytes : 1);
    size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = aligned_alloc(kHugePage, rounded);
    if (p != NULL) madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

extern "C" Boolean PlatformHugePageTunables(const char* thpModes, const char* tunables, char* out,
                                            size_t outSize) {
    // With "[always]" the kernel gives huge pages without being asked; with "[never]" not at all.
    if (thpModes == NULL || strstr(thpModes, "[madvise]") == NULL) return false;
    // Whoever set the tunable, to any value, has chosen.
    if (tunables != NULL && strstr(tunables, kHugePageTunable) != NULL) return false;
    int n = tunables != NULL && tunables[0] != '\0'
                ? snprintf(out, outSize, "%s:%s=1", tunables, kHugePageTunable)
                : snprintf(out, outSize, "%s=1", kHugePageTunable);
    return n > 0 && (size_t)n < outSize;
}

extern "C" void PlatformRestartWithHugePageMalloc(char** argv) {
    // A sanitizer's allocator replaces the C library's, and ignores its tunables.
    if (!PLATFORM_OWN_MALLOC || argv == NULL || argv[0] == NULL) return;
    char modes[128] = "";
    FILE* f = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (f == NULL) return;
    bool read = fgets(modes, sizeof modes, f) != NULL;
    fclose(f);
    if (!read) return;
    char value[4096];
    if (!PlatformHugePageTunables(modes, getenv("GLIBC_TUNABLES"), value, sizeof value)) return;
    // Set before the attempt, so that a program that could not be executed again is not tried
    // twice; it then runs on as it is.
    if (setenv("GLIBC_TUNABLES", value, 1) != 0) return;
    execv("/proc/self/exe", argv);
}
