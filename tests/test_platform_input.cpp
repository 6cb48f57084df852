// The scripted user, mouse and keyboard polling, port coordinates, the event queue and the
// clock, all on offscreen ports with the virtual clock.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "../Platform/Internal.h"
#include "Events.h"
#include "PlatformHost.h"
#include "Timer.h"

namespace {

// Clock values count nanoseconds in 64 bits. A UInt64 constant keeps products such as 5 * kSecond
// whole, since 5,000,000,000 is already more than 32 bits can hold.
const UInt64 kSecond = 1000000000ULL;

// Builds one script entry from zeroed memory, so arguments left out stay 0 and the name stays
// empty. The time is in seconds from the moment the script is set, not a clock reading.
PlatformScriptAction Act(double time, PlatformActionKind kind, int x = 0, int y = 0, const char* name = "",
                         int value = 0) {
    PlatformScriptAction a;
    memset(&a, 0, sizeof a);
    a.time = time;
    a.kind = kind;
    a.x = x;
    a.y = y;
    // Stops one short of the array, so the last byte keeps its zero from memset and a longer name
    // is cut but still terminated.
    for (size_t i = 0; name[i] && i + 1 < sizeof a.name; i++) a.name[i] = name[i];
    a.value = value;
    return a;
}

// Moves the virtual clock to script time t (seconds).
void ClockTo(double t) {
    // The cast drops the fraction, so adding 0.5 first rounds to the nearest nanosecond. With time
    // zero at 13 s, t = 2.9 gives 15,900,000,000 even if the product falls a hair short.
    UInt64 target = PlatformScriptTimeZero() + (UInt64)(t * 1e9 + 0.5);
    UInt64 now = PlatformClockNanoseconds();
    // The distance below is unsigned, so a target in the past would wrap to an enormous advance.
    // Staying at the same time is allowed. A failed assertion leaves only this helper; the calling
    // test goes on.
    ASSERT_GE(target, now) << "tests only move forward";
    PlatformAdvanceClock(target - now);
}

// Fixture that gives each test a freshly started virtual clock and a 400 by 300 offscreen port
// that is already current. The tests set a script against that port, move time with ClockTo or
// stay at time zero, and then read the input calls.
class ScriptedInput : public ::testing::Test {
protected:
    void SetUp() override {
        // Switching the virtual clock on starts it again at 10 s, so a test does not depend on how
        // far an earlier one advanced it.
        PlatformUseVirtualClock(true);
        PlatformSetHeadless(true);
        pointerPort_ = PlatformNewOffscreenPort(400, 300);
        ASSERT_NE(pointerPort_, nullptr);
        // Button and GetMouse answer for the current port, and it has to be an offscreen one for
        // them to read the script.
        SetPort(pointerPort_);
    }
    void TearDown() override {
        // Undone in reverse: the script that refers to the port goes first, then the port stops
        // being current, and only then is it disposed. The clock and headless mode are
        // process-wide and would otherwise carry over into the next test.
        PlatformSetScript(nullptr, 0, nullptr);
        SetPort(nullptr);
        PlatformDisposePort(pointerPort_);
        PlatformSetHeadless(false);
        PlatformUseVirtualClock(false);
    }
    CGrafPtr pointerPort_ = nullptr;
};

TEST_F(ScriptedInput, PointerGlidesAndButtonAndKeysFollowTheTimeline) {
    PlatformClockNanoseconds();
    // Moves the clock from 10 s to 13 s, so that time zero can be told apart from the clock's own
    // starting value.
    PlatformAdvanceClock(3 * kSecond);   // script time zero is whenever the script is set
    std::vector<PlatformScriptAction> script = {
        Act(1.0, kPlatformMove, 10, 20),
        Act(1.5, kPlatformKeyDown, 0, 0, "shift"),
        Act(2.0, kPlatformPress),
        Act(2.5, kPlatformKeyDown, 0, 0, "control"),
        Act(3.0, kPlatformMove, 30, 60),
        Act(3.5, kPlatformKeyUp, 0, 0, "shift"),
        Act(3.5, kPlatformKeyDown, 0, 0, "F1"),
        Act(4.0, kPlatformRelease),
        Act(5.0, kPlatformMove, 130, 60),
        Act(5.0, kPlatformMove, 0, 0),   // a jump: two moves at one time
        Act(6.0, kPlatformKeyUp, 0, 0, "control"),
        Act(7.0, kPlatformMove, 40, 80),
    };
    PlatformSetScript(script.data(), (int)script.size(), pointerPort_);
    EXPECT_EQ(PlatformScriptTimeZero(), 13 * kSecond);

    // Between two moves the pointer glides in a straight line; a press or release between them
    // happens where it rests, and the glide starts from there. Keys do not hold it.
    struct Expect {
        // Script seconds. The rows must not go back in time, because ClockTo refuses to.
        double t;
        int x, y;
        bool down;
        // The whole modifier mask, compared for equality, so a stray bit fails as well as a
        // missing one. F1 goes down at 3.5 and must add nothing to it.
        UInt32 mods;
    } timeline[] = {
        {0.0, 10, 20, false, 0},   // before the first move: at its point
        {1.0, 10, 20, false, 0},
        {1.5, 10, 20, false, shiftKey},
        {2.0, 10, 20, true, shiftKey},   // pressed where the first move left it
        {2.5, 20, 40, true, shiftKey | controlKey},
        {2.9, 28, 56, true, shiftKey | controlKey},
        {3.0, 30, 60, true, shiftKey | controlKey},
        {3.5, 30, 60, true, controlKey},
        {4.0, 30, 60, false, controlKey},   // released there too
        {4.5, 80, 60, false, controlKey},
        {5.0, 0, 0, false, controlKey},   // of two moves at one time the last one counts
        {6.0, 20, 40, false, 0},          // half way to (40, 80): the key did not hold the pointer
        {8.0, 40, 80, false, 0},
    };
    for (const Expect& e : timeline) {
        SCOPED_TRACE("t = " + std::to_string(e.t));
        ClockTo(e.t);
        // The position and the modifiers start at values no row expects, so an output that is left
        // unwritten shows up as a failure.
        int x = -1, y = -1;
        Boolean down = false;
        UInt32 mods = 99;
        PlatformScriptState(&x, &y, &down, &mods);
        // At 2.9 the glide that left (10, 20) at 2.0 for (30, 60) at 3.0 is nine tenths done: 10 +
        // 18 = 28 and 20 + 36 = 56. At 4.5 the glide that started with the release at 4.0 is half
        // way from 30 to 130, which is 80.
        EXPECT_EQ(x, e.x);
        EXPECT_EQ(y, e.y);
        EXPECT_EQ((bool)down, e.down);
        EXPECT_EQ(mods, e.mods);
        // The toolbox calls must agree with the script state at the same instant, as the current
        // port is offscreen.
        EXPECT_EQ((bool)Button(), e.down);
        EXPECT_EQ(GetCurrentEventKeyModifiers(), e.mods);
    }
}

TEST_F(ScriptedInput, GetMouseAnswersInTheCurrentPortsLocalCoordinates) {
    PlatformSetPortGlobalOrigin(pointerPort_, 100, 50);
    CGrafPtr other = PlatformNewOffscreenPort(50, 50);
    PlatformSetPortGlobalOrigin(other, 120, 70);
    std::vector<PlatformScriptAction> script = {Act(0.0, kPlatformMove, 40, 30)};
    // Script positions are relative to the port given here. With that port at (100, 50), the move
    // to (40, 30) puts the pointer at global (140, 80) for every row below.
    PlatformSetScript(script.data(), 1, pointerPort_);

    struct Case {
        CGrafPtr port;
        SInt16 originH, originV;
        SInt16 h, v;
    } cases[] = {
        {pointerPort_, 0, 0, 40, 30},
        {other, 0, 0, 20, 10},        // global (140, 80) less the other port's (120, 70)
        {other, -5, -7, 15, 3},       // a local origin of (-5, -7) at the top-left
        {other, 100, 200, 120, 210},
    };
    for (const Case& c : cases) {
        SetPort(c.port);
        // SetOrigin changes the current port, so SetPort has to come first. Every row sets the
        // origin anew because the port keeps the one from the row before.
        SetOrigin(c.originH, c.originV);
        Point p = {-1, -1};
        // The local origin is added after the port's global position is taken off: 140 - 120 - 5 =
        // 15 and 80 - 70 - 7 = 3 in the third row.
        GetMouse(&p);
        EXPECT_EQ(p.h, c.h);
        EXPECT_EQ(p.v, c.v);
    }
    // Makes the fixture's port current again before the other one is disposed.
    SetPort(pointerPort_);
    PlatformDisposePort(other);
}

TEST_F(ScriptedInput, GlobalToLocalHonoursTheOriginAndInvertsLocalToGlobal) {
    PlatformSetPortGlobalOrigin(pointerPort_, 200, 100);
    struct Case {
        SInt16 originH, originV;
        SInt16 globalH, globalV;
        SInt16 localH, localV;   // global - content origin + local origin
    } cases[] = {
        {0, 0, 200, 100, 0, 0},
        {0, 0, 260, 150, 60, 50},
        {-30, -40, 260, 150, 30, 10},   // what a browser's port offset does to a pane
        {10, 5, 190, 90, 0, -5},
    };
    for (const Case& c : cases) {
        SetOrigin(c.originH, c.originV);
        Point p;
        p.h = c.globalH;
        p.v = c.globalV;
        // Converts in place. The third row gives 260 - 200 - 30 = 30 and 150 - 100 - 40 = 10; the
        // last one shows that a point above the content gets a negative coordinate, 90 - 100 + 5 =
        // -5.
        GlobalToLocal(&p);
        EXPECT_EQ(p.h, c.localH);
        EXPECT_EQ(p.v, c.localV);
        // Takes the result just computed, not a fresh point, so the pair must cancel out exactly.
        LocalToGlobal(&p);
        EXPECT_EQ(p.h, c.globalH);
        EXPECT_EQ(p.v, c.globalV);
    }
    // The origin belongs to the port: another port is not moved by it.
    CGrafPtr other = PlatformNewOffscreenPort(10, 10);
    // The first port still has global origin (200, 100) and local origin (10, 5) from the last
    // row. The new port has had neither set, so global and local must coincide.
    SetPort(other);
    Point p;
    p.h = 9;
    p.v = 7;
    GlobalToLocal(&p);
    EXPECT_EQ(p.h, 9);
    EXPECT_EQ(p.v, 7);
    // Disposed while it is current, which is the case the GetPort check below needs.
    PlatformDisposePort(other);
    // Starts as a non-null value, so the null can only have come from GetPort.
    GrafPtr current = (GrafPtr)1;
    GetPort(&current);
    EXPECT_EQ(current, nullptr) << "a disposed port is no longer current";
}

TEST_F(ScriptedInput, DialogActionsAreHandedOutOnceInOrderWhenDue) {
    std::vector<PlatformScriptAction> script = {
        Act(1.0, kPlatformMove, 5, 5),
        Act(2.0, kPlatformSetControl, 0, 0, "Tcom", 2),
        Act(2.0, kPlatformSetControl, 0, 0, "hiql", 1),
        Act(4.0, kPlatformCommand, 0, 0, "ok  "),
    };
    PlatformSetScript(script.data(), (int)script.size(), pointerPort_);
    PlatformScriptAction a;
    EXPECT_FALSE(PlatformTakeDueDialogAction(&a)) << "nothing due at time 0";
    EXPECT_TRUE(PlatformScriptHasFutureActions());

    ClockTo(3.0);
    // The clock went past 2.0 without stopping there, so an action stays due until it is taken.
    // The move at 1.0 is not a dialog action and is passed over; the two controls due at one time
    // come in script order.
    ASSERT_TRUE(PlatformTakeDueDialogAction(&a));
    EXPECT_EQ(a.kind, kPlatformSetControl);
    EXPECT_STREQ(a.name, "Tcom");
    EXPECT_EQ(a.value, 2);
    ASSERT_TRUE(PlatformTakeDueDialogAction(&a));
    EXPECT_STREQ(a.name, "hiql");
    EXPECT_FALSE(PlatformTakeDueDialogAction(&a)) << "the command is not due yet";
    EXPECT_TRUE(PlatformScriptHasFutureActions());

    ClockTo(4.0);
    ASSERT_TRUE(PlatformTakeDueDialogAction(&a));
    EXPECT_EQ(a.kind, kPlatformCommand);
    // Compares four bytes because the two trailing spaces are part of the name.
    EXPECT_EQ(memcmp(a.name, "ok  ", 4), 0);
    EXPECT_FALSE(PlatformTakeDueDialogAction(&a)) << "each action only once";
    EXPECT_FALSE(PlatformScriptHasFutureActions());

    // A new script starts a new timeline at the clock's time now.
    PlatformSetScript(script.data(), (int)script.size(), pointerPort_);
    EXPECT_TRUE(PlatformScriptHasFutureActions());
    // The clock stands at 14 s, which is the new time zero. The controls at 2.0 are therefore due
    // at 16 s, although the same entries were handed out before.
    EXPECT_FALSE(PlatformTakeDueDialogAction(&a));
}

TEST_F(ScriptedInput, AScriptOutOfOrderIsReadInTimeOrder) {
    std::vector<PlatformScriptAction> script = {
        Act(2.0, kPlatformMove, 100, 0),
        Act(0.0, kPlatformMove, 0, 0),
        Act(1.0, kPlatformKeyDown, 0, 0, "shift"),
    };
    PlatformSetScript(script.data(), (int)script.size(), pointerPort_);
    ClockTo(1.0);
    int x = 0, y = 0;
    UInt32 mods = 0;
    // An output that is not wanted may be null, here the button. In time order the pointer goes
    // from 0 at 0.0 to 100 at 2.0, so it is at 50 at 1.0, and the key listed last is already down.
    PlatformScriptState(&x, &y, nullptr, &mods);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(mods, shiftKey);
}

TEST_F(ScriptedInput, GetNextEventTakesOnlyMatchingRecordsInOrder) {
    PlatformSetPortGlobalOrigin(pointerPort_, 10, 20);
    std::vector<PlatformScriptAction> script = {Act(0.0, kPlatformMove, 3, 4), Act(0.0, kPlatformKeyDown, 0, 0, "shift")};
    PlatformSetScript(script.data(), 2, pointerPort_);
    // The four records are posted in this order with rising times, the two repeats lying between
    // and behind the others, so that a mask has something to skip.
    EventRecord key = {keyDown, kF1KeyMessage, 0, {0, 0}, 0};
    EventRecord repeat1 = {autoKey, 0x41, 1, {0, 0}, 0};
    EventRecord press = {mouseDown, 0, 2, {0, 0}, 0};
    // Differs from the scripted pointer's global 13, so the check further down can tell a record's
    // own position from the current one.
    press.where.h = 5;
    EventRecord repeat2 = {autoKey, 0x42, 3, {0, 0}, 0};
    for (const EventRecord* e : {&key, &repeat1, &press, &repeat2}) PlatformPostEvent(e);

    EventRecord got;
    // The key press at the head of the queue does not match. It is stepped over and left in place,
    // not discarded.
    ASSERT_TRUE(GetNextEvent(autoKeyMask, &got));
    EXPECT_EQ(got.message, 0x41u);
    ASSERT_TRUE(GetNextEvent(autoKeyMask, &got));
    EXPECT_EQ(got.message, 0x42u);
    // Two records are still queued, but neither matches. The caller gets false and a filled-in
    // null event.
    EXPECT_FALSE(GetNextEvent(autoKeyMask, &got));
    EXPECT_EQ(got.what, nullEvent);
    // The port's global origin plus the scripted point: 10 + 3 = 13 across and 20 + 4 = 24 down.
    EXPECT_EQ(got.where.h, 13) << "a null event carries the global pointer";
    EXPECT_EQ(got.where.v, 24);
    EXPECT_EQ(got.modifiers, shiftKey);

    // The key press skipped three times above is still the oldest record.
    ASSERT_TRUE(GetNextEvent(everyEvent, &got));
    EXPECT_EQ(got.what, keyDown);
    EXPECT_EQ(got.message, (UInt32)kF1KeyMessage);
    ASSERT_TRUE(GetNextEvent(mDownMask | keyDownMask, &got));
    EXPECT_EQ(got.what, mouseDown);
    EXPECT_EQ(got.where.h, 5);
    // All four records have been handed out once, so even the widest mask finds nothing.
    EXPECT_FALSE(GetNextEvent(everyEvent, &got));
}

TEST_F(ScriptedInput, AFullQueueDropsItsOldestRecords) {
    for (UInt32 i = 0; i < 100; i++) {
        // The message carries the posting number, which lets the checks below see exactly which
        // records survived.
        EventRecord e = {autoKey, i, 0, {0, 0}, 0};
        PlatformPostEvent(&e);
    }
    EventRecord got;
    std::vector<UInt32> seen;
    while (GetNextEvent(everyEvent, &got)) seen.push_back(got.message);
    ASSERT_FALSE(seen.empty());
    // Requires only that the capacity is below 100 and does not fix it. If the capacity is raised
    // to 100 or more, the loop must post more records to overflow the queue.
    EXPECT_LT(seen.size(), 100u);
    EXPECT_EQ(seen.back(), 99u) << "the newest record is kept";
    // Consecutive numbers mean that records were lost only at the old end. With room for 20, for
    // instance, the survivors would be 80 to 99.
    for (size_t i = 1; i < seen.size(); i++) EXPECT_EQ(seen[i], seen[i - 1] + 1);
}

// ---- Clock ---------------------------------------------------------------------------

UInt64 Wide(UnsignedWide w) { return ((UInt64)w.hi << 32) | w.lo; }

TEST(Clock, VirtualClockStartsAtTenSecondsAndMovesOnlyWhenTold) {
    PlatformUseVirtualClock(true);
    EXPECT_TRUE(PlatformVirtualClockInUse());
    EXPECT_EQ(Wide(UpTime()), 10 * kSecond);
    // Read twice, because reading must not move the clock.
    EXPECT_EQ(Wide(UpTime()), 10 * kSecond);
    PlatformAdvanceClock(5 * kSecond);   // past 2^32 ns: the high half is used
    AbsoluteTime later = UpTime();
    // 15,000,000,000 divided by 2^32 is 3 with 2,115,098,112 left over in the low half.
    EXPECT_EQ(later.hi, 3u);
    EXPECT_EQ(Wide(later), 15 * kSecond);
    AbsoluteTime start = {0, 0};
    // Splits 10 s by hand into high 2 and low 1,410,065,408, so the subtraction has to work across
    // both halves.
    start.hi = (UInt32)((10 * kSecond) >> 32);
    start.lo = (UInt32)(10 * kSecond);
    Nanoseconds d = AbsoluteToNanoseconds(SubAbsoluteFromAbsolute(later, start));
    EXPECT_EQ(Wide(d), 5 * kSecond);
    EXPECT_EQ(Wide(SubAbsoluteFromAbsolute(start, later)), 0 - 5 * kSecond) << "wraps like an unsigned count";
    // 5,000,000,000 - 4,294,967,296 = 705,032,704. Code that reads only the low half gets this
    // value for a 5 s interval.
    EXPECT_EQ(d.lo, (UInt32)(5 * kSecond)) << "the low half is the interval modulo 2^32 ns";
    // Switching the virtual clock on again starts it over, so every run reads the same times.
    PlatformUseVirtualClock(true);
    EXPECT_EQ(PlatformClockNanoseconds(), 10 * kSecond);
    // The clock mode is shared by the whole process, so the real clock is put back for later
    // tests.
    PlatformUseVirtualClock(false);
    EXPECT_FALSE(PlatformVirtualClockInUse());
}

TEST(Clock, RealClockIsMonotonicAndIgnoresAdvances) {
    PlatformUseVirtualClock(false);
    UInt64 a = Wide(UpTime());
    PlatformAdvanceClock(1000 * kSecond);
    UInt64 b = Wide(UpTime());
    EXPECT_GE(b, a);
    // The bound is the amount of the advance itself: had it counted, b would be at least 1000 s
    // ahead. Real time between the two reads stays far below that.
    EXPECT_LT(b - a, 1000 * kSecond) << "advancing is for the virtual clock only";
}

}  // namespace

// ---- The live X server for a window port (runs under xvfb-run) -------------------------

namespace {

TEST(LiveInput, WindowPortReadsThePointerFromTheXServer) {
    const char* display = getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(PlatformOpenDisplay(nullptr));
    Display* dpy = (Display*)PlatformXDisplay();
    CGrafPtr port = PlatformNewWindowPort(120, 90, "pointer check");
    ASSERT_NE(port, nullptr);
    Window win = (Window)PlatformPortXWindow(port);
    XEvent ev;
    // Blocks until the server reports the window as mapped, dropping other structure events on the
    // way. It relies on the port having selected those events for its window; without that the
    // loop would never end.
    do XWindowEvent(dpy, win, StructureNotifyMask, &ev);
    while (ev.type != MapNotify);

    // A script says otherwise: the live answer must win for a window port.
    PlatformUseVirtualClock(true);
    PlatformScriptAction press;
    // Leaves the time at 0, so the press is in force as soon as the script is set.
    memset(&press, 0, sizeof press);
    press.kind = kPlatformPress;
    PlatformSetScript(&press, 1, port);

    // With a destination window given, the position is relative to that window's top-left corner,
    // which is what GetMouse should return while the origin is (0, 0).
    XWarpPointer(dpy, None, win, 0, 0, 0, 0, 30, 40);
    // Waits until the server has handled the warp, so the query that follows cannot see the old
    // position.
    XSync(dpy, False);
    SetPort(port);
    SetOrigin(0, 0);
    Point p = {-1, -1};
    GetMouse(&p);
    EXPECT_EQ(p.h, 30);
    EXPECT_EQ(p.v, 40);
    SetOrigin(-5, -8);
    // The pointer has not moved; only the origin is added: 30 - 5 = 25 and 40 - 8 = 32.
    GetMouse(&p);
    EXPECT_EQ(p.h, 25);
    EXPECT_EQ(p.v, 32);
    // The script holds the button down from time 0, so false can only be the server's answer.
    EXPECT_FALSE(Button());
    EXPECT_EQ(GetCurrentEventKeyModifiers(), 0u);

    // The same pointer from an offscreen port comes from the script.
    CGrafPtr offscreen = PlatformNewOffscreenPort(10, 10);
    SetPort(offscreen);
    EXPECT_TRUE(Button());
    // The port stops being current before it is disposed, and the script is removed before the
    // window port it was set against.
    SetPort(nullptr);
    PlatformDisposePort(offscreen);
    PlatformSetScript(nullptr, 0, nullptr);
    PlatformUseVirtualClock(false);
    PlatformDisposePort(port);
}

}  // namespace
