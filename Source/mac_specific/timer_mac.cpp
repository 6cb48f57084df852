// The frame timer: the time since the previous frame of any instance, as the step of all
// motion and fading, never more than 1/6 s.
#include "Timer.h"
#include "Instances.h"
#include "mac_specific.h"

// One timestamp for the whole plug-in: any instance's update restarts the interval.
static AbsoluteTime time = {0, 0};

void CalcFramesPerSecond_Mac(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    AbsoluteTime now = UpTime();
    Nanoseconds elapsed = AbsoluteToNanoseconds(SubAbsoluteFromAbsolute(now, time));
    // Only the low half counts: intervals of 2^32 ns or more wrap, and are capped below anyway.
    float nanos = (float)elapsed.lo;
    inst->framesPerSecond = 1000000000.0f / nanos;
    if (inst->framesPerSecond < 6.0f) inst->framesPerSecond = 6.0f;
    inst->frameTime = 1.0f / inst->framesPerSecond;
    time = now;
}
