// A run without a display: one offscreen port, the virtual clock, scripted input, and the
// window's picture written as a PNG at the end.
#include <math.h>
#include <stdio.h>
#include <algorithm>
#include "Host.h"

namespace host {

// Gives the pointer twice: x and y in window coordinates, for finding the pane, and the same point
// shifted by the port's origin, for event records. The button state is dropped here.
static void ScriptPointer(CGrafPtr port, int* x, int* y, int* globalX, int* globalY, UInt32* modifiers) {
    Boolean down = false;
    PlatformScriptState(x, y, &down, modifiers);
    int gx = 0, gy = 0;
    PlatformGetPortGlobalOrigin(port, &gx, &gy);
    *globalX = *x + gx;
    *globalY = *y + gy;
}

// Presses and the F1 key reach the plug-in as event records; the rest of the script (pointer,
// button state, shift and control, dialog controls) is polled from the platform.
static void DeliverAction(Run& run, const PlatformScriptAction& a, CGrafPtr port) {
    bool press = a.kind == kPlatformPress;
    bool f1 = a.kind == kPlatformKeyDown && std::string(a.name) == "F1";
    if (!press && !f1) return;
    int x, y, gx, gy;
    UInt32 mods = 0;
    ScriptPointer(port, &x, &y, &gx, &gy, &mods);
    Instance* target = InstanceAt(run.instances, x, y);
    // With a single live pane F1 reaches it wherever the pointer is. A press gets no such
    // fallback, and with several panes the key needs the pointer over one of them.
    if (!target && f1 && run.instances.size() == 1 && run.instances[0]->alive) target = run.instances[0].get();
    if (!target) {
        Note("script line " + std::to_string(a.line) + ": the pointer at (" + std::to_string(x) + ", " +
             std::to_string(y) + ") is over no pane; nothing gets the " + (press ? "press" : "key"));
        return;
    }
    EventRecord e = press ? MakeEvent(mouseDown, 0, gx, gy, mods) : MakeEvent(keyDown, kF1KeyMessage, gx, gy, mods);
    CallEvent(*target, &e);
}

int RunHeadless(Run& run) {
    const Options& o = run.options;
    std::vector<PaneSize> sizes;
    for (size_t i = 0; i < run.instances.size(); i++) sizes.push_back(PaneSizeFor(o, i));
    std::vector<PaneRect> rects;
    int width = 0, height = 0;
    if (sizes.size() == 1) {
        width = sizes[0].width;
        height = sizes[0].height;
        PaneRect r;
        r.width = width;
        r.height = height;
        rects.push_back(r);
    } else {
        rects = FlowPanes(sizes, DefaultWindowWidth(sizes, 0));
        LayoutExtent(rects, &width, &height);
    }
    CGrafPtr port = PlatformNewOffscreenPort(width, height);
    if (!port) {
        Note("cannot make an offscreen window of " + std::to_string(width) + "x" + std::to_string(height));
        EndInstances(run);
        return 1;
    }
    for (size_t i = 0; i < run.instances.size(); i++) {
        Instance& inst = *run.instances[i];
        PlaceInstance(inst, port, rects[i], width, height);
        if (!inst.alive) continue;
        CallSetWindow(inst);
        StreamStart(inst);
    }

    PlatformSetScript(run.script.empty() ? nullptr : run.script.data(), (int)run.script.size(), port);
    const UInt64 zero = PlatformScriptTimeZero();
    const double lastAction = run.script.empty() ? 0.0 : run.script.back().time;
    const double limit = std::max(20.0, lastAction + 1.0);
    size_t next = 0;
    for (;;) {
        if (QuitRequested()) {
            Note("interrupted");
            break;
        }
        UInt64 now = PlatformClockNanoseconds();
        double t = (double)(now - zero) * 1e-9;
        if (o.after >= 0.0) {
            if (t >= o.after) {
                // As at the time limit: data that never arrived is as lost as data that failed.
                char msg[160];
                snprintf(msg, sizeof msg, "not delivered by the end of the run (--after %g s)", o.after);
                for (auto& inst : run.instances) StreamTimedOut(*inst, msg);
                break;
            }
        } else {
            bool ended = true;
            for (auto& inst : run.instances) ended = ended && StreamEnded(*inst);
            UInt64 quietFrom = std::max(LastSwapClock(), zero);
            if (ended && t >= lastAction && now - quietFrom >= 1000000000ULL) break;
            if (t >= limit) {
                char msg[160];
                snprintf(msg, sizeof msg, "stopping at the limit of %.0f s of virtual time (%s)", limit,
                         ended ? "the plug-in was still drawing" : "a stream was still open");
                Note(msg);
                // Data that never arrived is as lost as data that could not be fetched.
                snprintf(msg, sizeof msg, "not delivered within the time limit of %.0f s", limit);
                for (auto& inst : run.instances) StreamTimedOut(*inst, msg);
                break;
            }
        }
        unsigned long swaps = PlatformSwapCount();
        // Due exactly when the platform sees it: at the action's time in whole nanoseconds.
        while (next < run.script.size() && zero + (UInt64)llround(run.script[next].time * 1e9) <= now)
            DeliverAction(run, run.script[next++], port);
        bool waiting = false;
        for (auto& inst : run.instances) waiting = waiting || StreamWaitingForNetwork(*inst);
        StreamsPoll(waiting);
        for (auto& inst : run.instances) StreamStep(*inst, o.rate);
        int x, y, gx, gy;
        UInt32 mods = 0;
        ScriptPointer(port, &x, &y, &gx, &gy, &mods);
        for (auto& inst : run.instances) {
            if (!WantsIdle(*inst)) continue;
            EventRecord e = MakeEvent(nullEvent, 0, gx, gy, mods);
            CallEvent(*inst, &e);
        }
        if (PlatformSwapCount() == swaps) PlatformAdvanceClock(PLATFORM_FRAME_NS);
    }

    int status = 0;
    // What the picture's messages say, for whoever reads the console instead.
    for (auto& inst : run.instances)
        if (inst->alive && !FailureOf(*inst).empty()) Note("pane " + std::to_string(inst->index + 1) + ": " + NoticeText(*inst));
    bool anyAlive = false, anyShown = false;
    for (auto& inst : run.instances) {
        anyAlive = anyAlive || inst->alive;
        anyShown = anyShown || (inst->alive && !StreamFailed(*inst) && FailureOf(*inst).empty());
    }
    if (anyAlive && !anyShown && !QuitRequested()) {
        Note(run.instances.size() == 1 ? "nothing could be shown: the stream failed"
                                       : "nothing could be shown: every stream failed");
        status = 1;
    }
    std::string out = o.snapshot.empty() ? "orvalund-snapshot.png" : o.snapshot;
    int w = 0, h = 0;
    const unsigned char* frame = PlatformPortPixels(port, &w, &h);
    // The picture as the window shows it: with the message over each failed pane.
    std::vector<unsigned char> pixels(frame, frame + (frame ? (size_t)w * (size_t)h * 4 : 0));
    for (auto& inst : run.instances) {
        Notice notice;
        if (inst->hasWindow && RenderNotice(*inst, 1.0, &notice)) DrawNoticeInto(notice, pixels.data(), w, h);
    }
    std::string error;
    if (!WritePNG(out, frame ? pixels.data() : nullptr, w, h, &error)) {
        Note(error);
        status = 1;
    } else if (o.snapshot.empty()) {
        Note("the picture is in " + out);
    }
    EndInstances(run);
    PlatformDisposePort(port);
    return status;
}

}  // namespace host
