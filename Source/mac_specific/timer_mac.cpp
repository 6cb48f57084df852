// The frame timer: the time since the instance's previous frame, as the step of all motion
// and fading, never more than 1/6 s.
#include "Timer.h"
#include "Instances.h"
#include "mac_specific.h"

// One timestamp per instance slot: with one shared by all, every pane's step was the time since
// any pane's last frame, and n panes moved at 1/n speed. A slot keeps its timestamp when its
// instance goes, so a single pane measures exactly as it would with one shared timestamp.
static AbsoluteTime time[kMaxInstances];

void CalcFramesPerSecond_Mac(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    AbsoluteTime now = UpTime();
    Nanoseconds elapsed = AbsoluteToNanoseconds(SubAbsoluteFromAbsolute(now, time[instanceNum]));
    // Only the low half counts: intervals of 2^32 ns or more wrap, and are capped below anyway.
    float nanos = (float)elapsed.lo;
    inst->framesPerSecond = 1000000000.0f / nanos;
    if (inst->framesPerSecond < 6.0f) inst->framesPerSecond = 6.0f;
    inst->frameTime = 1.0f / inst->framesPerSecond;
    time[instanceNum] = now;
}
