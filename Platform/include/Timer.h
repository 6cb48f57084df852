// The uptime clock: monotonic, or the virtual clock of headless runs.
#pragma once
#include "MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UnsignedWide AbsoluteTime;   // nanoseconds since start-up
typedef UnsignedWide Nanoseconds;

AbsoluteTime UpTime(void);
AbsoluteTime SubAbsoluteFromAbsolute(AbsoluteTime leftTime, AbsoluteTime rightTime);
Nanoseconds AbsoluteToNanoseconds(AbsoluteTime absoluteTime);

#ifdef __cplusplus
}
#endif
