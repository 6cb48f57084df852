// The uptime clock: CLOCK_MONOTONIC, or a virtual clock that moves only when told and by one
// frame at every buffer swap, so headless runs are repeatable.
#include <time.h>
#include <vector>
#include "Internal.h"
#include "Timer.h"

namespace {

// Where the virtual clock starts: far enough from zero that the first frame measures a
// plausible interval, the same in every run.
const UInt64 kVirtualClockStart = 10000000000ULL;

bool gVirtual = false;
UInt64 gVirtualNow = 0;
unsigned long gSwaps = 0;
// Real time of every swap, for frame-time measurements of loops that run inside one call.
std::vector<UInt64> gSwapRealTimes;
const size_t kMaxSwapTimes = 1u << 22;

UInt64 RealNanoseconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (UInt64)ts.tv_sec * 1000000000ULL + (UInt64)ts.tv_nsec;
}

UInt64 NowNanoseconds() { return gVirtual ? gVirtualNow : RealNanoseconds(); }

UnsignedWide ToWide(UInt64 v) {
    UnsignedWide w;
    w.hi = (UInt32)(v >> 32);
    w.lo = (UInt32)v;
    return w;
}

UInt64 FromWide(UnsignedWide w) { return ((UInt64)w.hi << 32) | w.lo; }

}  // namespace

void PlatformNoteSwap(void) {
    gSwaps++;
    if (gSwapRealTimes.size() < kMaxSwapTimes) gSwapRealTimes.push_back(RealNanoseconds());
    if (gVirtual) gVirtualNow += PLATFORM_FRAME_NS;
}

extern "C" {

size_t PlatformSwapRealTimes(const UInt64** times) {
    *times = gSwapRealTimes.data();
    return gSwapRealTimes.size();
}

AbsoluteTime UpTime(void) { return ToWide(NowNanoseconds()); }

AbsoluteTime SubAbsoluteFromAbsolute(AbsoluteTime leftTime, AbsoluteTime rightTime) {
    return ToWide(FromWide(leftTime) - FromWide(rightTime));
}

Nanoseconds AbsoluteToNanoseconds(AbsoluteTime absoluteTime) { return absoluteTime; }

void PlatformUseVirtualClock(Boolean on) {
    gVirtual = on != 0;
    if (gVirtual) gVirtualNow = kVirtualClockStart;
}

Boolean PlatformVirtualClockInUse(void) { return gVirtual; }

void PlatformAdvanceClock(UInt64 nanoseconds) {
    if (gVirtual) gVirtualNow += nanoseconds;
}

UInt64 PlatformClockNanoseconds(void) { return NowNanoseconds(); }

unsigned long PlatformSwapCount(void) { return gSwaps; }

}  // extern "C"
