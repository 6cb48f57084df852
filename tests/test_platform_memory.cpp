// Pixel memory: which buffers are handed back for another image, and large memory laid out on
// huge pages.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>

#include "Fixtures.h"
#include "Memory.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

const size_t kMiB = (size_t)1 << 20;

// The VmFlags line of the mapping of /proc/self/smaps that holds address; "" when none does.
std::string VmFlagsAt(const void* address) {
    std::istringstream smaps(ReadFileBytes("/proc/self/smaps"));
    uintptr_t at = (uintptr_t)address;
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.compare(0, 8, "VmFlags:") == 0) return line;
    }
    return "";
}

}  // namespace

TEST(PixelMemory, ABufferComesBackForAnImageOfAboutItsSizeAndOnlyThen) {
    struct Case {
        size_t had, wanted;
        bool kept;
    };
    const Case cases[] = {
        // Large memory may hold up to a huge page more than it was asked for.
        {12 * kMiB, 12 * kMiB, true},
        {12 * kMiB, 11 * kMiB, true},         // 1 to 3 MiB to spare
        {12 * kMiB, 5 * kMiB, false},         // 7 MiB or more would stay with the smaller image
        {12 * kMiB, 20 * kMiB, false},        // too small
        {4096, 4000, true},
        {4096, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.had) + " -> " + std::to_string(c.wanted));
        void* had = NewPixelMemory(nullptr, c.had);
        ASSERT_NE(had, nullptr);
        memset(had, 1, c.had);
        void* got = NewPixelMemory(had, c.wanted);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got == had, c.kept);
        // The memory holds what was asked for (the sanitizer build checks the bounds).
        memset(got, 2, c.wanted);
        free(got);
    }
    // Memory of the C allocator comes back too.
    void* plain = malloc(64 * 1024);
    ASSERT_NE(plain, nullptr);
    void* got = NewPixelMemory(plain, 60 * 1024);
    EXPECT_EQ(got, plain);
    free(got);
    void* none = NewPixelMemory(nullptr, 0);
    EXPECT_NE(none, nullptr);
    free(none);
}

TEST(PixelMemory, LargeMemoryStartsOnAHugePageAndAsksForHugePages) {
    const size_t bytes = 2048 * 2048 * 4 + 100;
    void* p = NewPixelMemory(nullptr, bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)p % (2 * kMiB), 0u);
    memset(p, 3, bytes);
    if (FileExists("/sys/kernel/mm/transparent_hugepage/enabled")) {
        std::string flags = VmFlagsAt(p);
        ASSERT_NE(flags, "") << "no mapping holds the memory";
        EXPECT_NE((flags + " ").find(" hg "), std::string::npos) << flags;
    }
    free(p);
    // Small memory is the allocator's as it comes, with no advice.
    void* small = NewPixelMemory(nullptr, 1000);
    ASSERT_NE(small, nullptr);
    memset(small, 4, 1000);
    free(small);
}
