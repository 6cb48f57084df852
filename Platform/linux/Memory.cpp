// The C library's huge-page option for the whole process, chosen before anything is allocated.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
    // Through the program's own path, so that the process keeps its name (ps, top, pgrep); the
    // kernel's link serves when that path is gone.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        if (self[0] == '/' && !strstr(self, " (deleted)")) execv(self, argv);
    }
    execv("/proc/self/exe", argv);
}
