// The scripted user of headless runs: a timeline of pointer moves, button and key changes and
// dialog actions, read against the clock (virtual in headless runs).
#include <math.h>
#include <string.h>
#include <algorithm>
#include <vector>
#include "Events.h"
#include "Internal.h"

namespace {

std::vector<PlatformScriptAction> gActions;
std::vector<UInt64> gActionTimes;   // clock value of each action
CGrafPtr gPointerPort = nullptr;
UInt64 gTimeZero = 0;
size_t gNextDialogAction = 0;
bool gHeadless = false;

bool NameIs(const PlatformScriptAction& a, const char* name) {
    char n[sizeof a.name + 1];
    memcpy(n, a.name, sizeof a.name);
    n[sizeof a.name] = '\0';
    return strcmp(n, name) == 0;
}

UInt32 ModifierOf(const PlatformScriptAction& a) {
    if (NameIs(a, "shift")) return shiftKey;
    if (NameIs(a, "control")) return controlKey;
    return 0;   // other keys (F1) are delivered as key events by the host
}

// The pointer rests at a move's point, then glides in a straight line to the next move's point,
// arriving at that move's time. The glide starts at the previous move, or at the last press or
// release after it: a press between two moves happens where the pointer rests, so that
// "move, press, move" drags from the first point to the second.
void PointerAt(UInt64 now, int* x, int* y) {
    long prev = -1, next = -1;
    for (size_t i = 0; i < gActions.size(); i++) {
        if (gActions[i].kind != kPlatformMove) continue;
        if (gActionTimes[i] <= now) {
            prev = (long)i;
        } else {
            next = (long)i;
            break;
        }
    }
    if (prev < 0 && next < 0) {
        *x = *y = 0;
        return;
    }
    if (prev < 0 || next < 0) {   // before the first move, or after the last one
        const PlatformScriptAction& a = gActions[(size_t)(prev < 0 ? next : prev)];
        *x = a.x;
        *y = a.y;
        return;
    }
    UInt64 start = gActionTimes[(size_t)prev], end = gActionTimes[(size_t)next];
    for (long i = prev + 1; i < next; i++) {
        PlatformActionKind k = gActions[(size_t)i].kind;
        if ((k == kPlatformPress || k == kPlatformRelease) && gActionTimes[(size_t)i] > start)
            start = gActionTimes[(size_t)i];
    }
    const PlatformScriptAction& a = gActions[(size_t)prev];
    const PlatformScriptAction& b = gActions[(size_t)next];
    if (now <= start || end <= start) {
        *x = a.x;
        *y = a.y;
        return;
    }
    double f = (double)(now - start) / (double)(end - start);
    *x = (int)lround(a.x + (b.x - a.x) * f);
    *y = (int)lround(a.y + (b.y - a.y) * f);
}

}  // namespace

void PlatformScriptPortGone(CGrafPtr port) {
    if (gPointerPort == port) gPointerPort = nullptr;
}

Boolean PlatformTakeDueDialogAction(PlatformScriptAction* action) {
    UInt64 now = PlatformClockNanoseconds();
    for (size_t i = gNextDialogAction; i < gActions.size(); i++) {
        PlatformActionKind k = gActions[i].kind;
        if (k != kPlatformSetControl && k != kPlatformCommand) continue;
        if (gActionTimes[i] > now) return false;
        if (action) *action = gActions[i];
        gNextDialogAction = i + 1;
        return true;
    }
    return false;
}

Boolean PlatformScriptHasFutureActions(void) {
    UInt64 now = PlatformClockNanoseconds();
    for (UInt64 t : gActionTimes)
        if (t > now) return true;
    return false;
}

void PlatformScriptGlobalState(int* x, int* y, Boolean* buttonDown, UInt32* modifiers) {
    int px = 0, py = 0;
    PlatformScriptState(&px, &py, buttonDown, modifiers);
    int ox = 0, oy = 0;
    if (gPointerPort) PlatformGetPortGlobalOrigin(gPointerPort, &ox, &oy);
    if (x) *x = ox + px;
    if (y) *y = oy + py;
}

extern "C" {

void PlatformSetScript(const PlatformScriptAction* actions, int count, CGrafPtr pointerPort) {
    gActions.clear();
    gActionTimes.clear();
    if (actions && count > 0) gActions.assign(actions, actions + count);
    // Keep the timeline in order even if the caller did not.
    std::stable_sort(gActions.begin(), gActions.end(),
                     [](const PlatformScriptAction& a, const PlatformScriptAction& b) { return a.time < b.time; });
    gTimeZero = PlatformClockNanoseconds();
    for (const PlatformScriptAction& a : gActions) {
        double ns = a.time > 0 ? a.time * 1e9 : 0.0;
        gActionTimes.push_back(gTimeZero + (UInt64)llround(ns));
    }
    gPointerPort = pointerPort;
    gNextDialogAction = 0;
}

void PlatformScriptState(int* x, int* y, Boolean* buttonDown, UInt32* modifiers) {
    UInt64 now = PlatformClockNanoseconds();
    int px = 0, py = 0;
    PointerAt(now, &px, &py);
    bool down = false;
    UInt32 mods = 0;
    for (size_t i = 0; i < gActions.size() && gActionTimes[i] <= now; i++) {
        const PlatformScriptAction& a = gActions[i];
        if (a.kind == kPlatformPress) down = true;
        else if (a.kind == kPlatformRelease) down = false;
        else if (a.kind == kPlatformKeyDown) mods |= ModifierOf(a);
        else if (a.kind == kPlatformKeyUp) mods &= ~ModifierOf(a);
    }
    if (x) *x = px;
    if (y) *y = py;
    if (buttonDown) *buttonDown = down;
    if (modifiers) *modifiers = mods;
}

UInt64 PlatformScriptTimeZero(void) { return gTimeZero; }

void PlatformSetHeadless(Boolean on) { gHeadless = on != 0; }

Boolean PlatformIsHeadless(void) { return gHeadless; }

}  // extern "C"
