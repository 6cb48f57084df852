// Dialog windows from the bundle's interface file: controls by ID, command events and the modal
// loop, answered by the scripted user when headless and by GTK under a real X display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <locale.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "TestBrowser.h"

using namespace orvalund_test;

// POSIX leaves this declaration to the program. posix_spawnp needs it to hand DISPLAY on to
// xdotool.
extern char** environ;

namespace {

// Four ASCII characters each, spelling Tcom, Dfri and hiql, the same names the scripts and the GTK
// lookups below use for these controls.
const OSType kTcom = 0x54636F6D, kDfri = 0x44667269, kHiql = 0x6869716C;

// OpenPrefs passes the length of this list as a literal 4, so the two have to change together.
const EventTypeSpec kPrefsEvents[] = {
    {kEventClassWindow, kEventWindowClose},
    {kEventClassWindow, kEventWindowDrawContent},
    {kEventClassControl, kEventControlHit},
    {kEventClassCommand, kEventCommandProcess},
};

// One event as the handler met it. The control values are copied at that moment, because the
// window is usually disposed of before a test looks at them.
struct Seen {
    UInt32 eventClass;
    UInt32 kind;
    UInt32 command;   // 0 for events without one
    SInt16 tcom, dfri, hiql;
};

// What a dialog's handler saw, and how it answers: like the preferences dialog, it ends the
// loop on OK and Cancel and passes every event on.
struct Recorder {
    // Has to be set before events arrive, since the handler reads the controls and ends the loop
    // through it.
    WindowRef window = nullptr;
    std::vector<Seen> seen;
    bool quitOnCancel = true;
    OSStatus answer = eventNotHandledErr;
};

// Returns -99 when the control is not found. The tests expect values from 0 to 3, so a failed
// lookup cannot pass for a real one.
SInt16 ValueOf(WindowRef w, OSType sig) {
    ControlID id = {sig, 0};
    ControlRef c = nullptr;
    if (GetControlByID(w, &id, &c) != noErr) return -99;
    return GetControlValue(c);
}

// Returns nothing because ASSERT_EQ needs a void function. A failure leaves this helper but not
// the test that called it.
void SetValue(WindowRef w, OSType sig, SInt16 v) {
    ControlID id = {sig, 0};
    ControlRef c = nullptr;
    ASSERT_EQ(GetControlByID(w, &id, &c), noErr);
    SetControlValue(c, v);
}

// Serves all four event types with one body. Events without a command record make
// GetEventParameter fail, and command then stays 0, which is how a close event can be told from
// the Cancel that follows it.
OSStatus RecordingHandler(EventHandlerCallRef, EventRef event, void* user) {
    Recorder* r = (Recorder*)user;
    Seen s = {GetEventClass(event), GetEventKind(event), 0, 0, 0, 0};
    HICommand cmd;
    // Cleared first because the call below may fill no more than 14 bytes of the record.
    memset(&cmd, 0, sizeof(cmd));
    // 14 bytes: the record's size where the dialog code was first written.
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, 14, nullptr, &cmd) == noErr)
        s.command = cmd.commandID;
    s.tcom = ValueOf(r->window, kTcom);
    s.dfri = ValueOf(r->window, kDfri);
    s.hiql = ValueOf(r->window, kHiql);
    r->seen.push_back(s);
    // With quitOnCancel off a Cancel is recorded but does not end the loop, which lets a test see
    // whether the loop ends without the handler's help.
    if (s.command == kHICommandOK || (s.command == kHICommandCancel && r->quitOnCancel))
        QuitAppModalLoopForWindow(r->window);
    // eventNotHandledErr lets the event travel on to older handlers, while noErr stops it here.
    return r->answer;
}

// Returns null when either the bundle or the interface file cannot be used. The caller disposes of
// the reference. The bundle comes from a Get function and so is not released.
IBNibRef LoadNib() {
    PlatformRegisterBundle(BundleDir().c_str());
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR("com.lormin.vr"));
    if (!bundle) return nullptr;
    IBNibRef nib = nullptr;
    if (CreateNibReferenceWithCFBundle(bundle, CFSTR("OurResources"), &nib) != noErr) return nullptr;
    return nib;
}

// Opens "Prefs" with the recorder installed for the preferences dialog's four event types.
WindowRef OpenPrefs(IBNibRef nib, Recorder* r) {
    // The recorder is handed over as a plain pointer, so it has to outlive the window's event
    // handling. The handler is not removed by hand anywhere; disposing of the window does that.
    WindowRef w = nullptr;
    if (CreateWindowFromNib(nib, CFSTR("Prefs"), &w) != noErr) return nullptr;
    r->window = w;
    EventHandlerUPP upp = NewEventHandlerUPP(RecordingHandler);
    EventHandlerRef ref = nullptr;
    EXPECT_EQ(InstallEventHandler(GetWindowEventTarget(w), upp, 4, kPrefsEvents, r, &ref), noErr);
    EXPECT_NE(ref, nullptr);
    return w;
}

// Shortens ScriptAction for dialogs by passing 0 for the two arguments that no dialog script here
// varies.
PlatformScriptAction Action(double t, PlatformActionKind kind, const char* name, int value = 0) {
    return ScriptAction(t, kind, name, 0, 0, value);
}

// Runs dialogs without a display, on the virtual clock and with answers taken from a script. Tests
// set their own script after SetUp has loaded the interface file.
class HeadlessDialog : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessPlatform();
        nib = LoadNib();
        ASSERT_NE(nib, nullptr);
    }
    void TearDown() override {
        // Drops the script, so that one test's answers cannot reach the dialog of the next.
        PlatformSetScript(nullptr, 0, nullptr);
        // TearDown also runs after a failed SetUp, so the reference may be null here.
        DisposeNibReference(nib);
    }
    IBNibRef nib = nullptr;
};

}  // namespace

TEST(DialogWithoutDisplay, CreationFailsWhenGtkCannotStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");   // a fresh process: GTK not yet started
    // The block runs in a child process, so unsetting the display variables does not touch the
    // other tests. The child exits with 0 only if the interface file loaded, creation failed and
    // the window pointer was set to null. A failed load gives 1, so it cannot be mistaken for the
    // expected failure.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            PlatformSetHeadless(false);
            IBNibRef nib = LoadNib();
            WindowRef w = (WindowRef)1;
            OSStatus status = nib ? CreateWindowFromNib(nib, CFSTR("Prefs"), &w) : 0;
            exit(nib && status != noErr && w == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Tcom and ok do exist in the interface file, but as controls and not as windows, so finding the
// name is not enough.
TEST_F(HeadlessDialog, WindowsComeOnlyFromKnownWindowNames) {
    struct Case {
        IBNibRef nib;
        const char* name;
    } cases[] = {{nullptr, "Prefs"}, {nib, "Other"}, {nib, "Tcom"}, {nib, "ok"}, {nib, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name ? k.name : "(null)");
        // Non-null at first, so the check below proves that a failure clears it.
        WindowRef w = (WindowRef)1;
        EXPECT_NE(CreateWindowFromNib(k.nib, CFSTR(k.name), &w), noErr);
        EXPECT_EQ(w, nullptr);
    }
}

TEST_F(HeadlessDialog, ControlsByIdAndTheirValues) {
    WindowRef w = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Prefs"), &w), noErr);
    ASSERT_NE(w, nullptr);
    // Before anyone sets them, the controls show what the interface file says.
    EXPECT_EQ(ValueOf(w, kTcom), 3);
    EXPECT_EQ(ValueOf(w, kDfri), 3);
    EXPECT_EQ(ValueOf(w, kHiql), 0);

    // Both halves of the ID have to match: Tcom with number 1 is not found although Tcom with 0
    // is. The last two signatures spell "ok  ", the command code the scripts send, and "xxxx".
    struct Lookup {
        OSType sig;
        SInt32 id;
        bool found;
    } lookups[] = {{kTcom, 0, true}, {kDfri, 0, true}, {kHiql, 0, true},
                   {kTcom, 1, false}, {0x6F6B2020, 0, false}, {0x78787878, 0, false}};
    for (const Lookup& k : lookups) {
        ControlID id = {k.sig, k.id};
        ControlRef c = (ControlRef)1;
        EXPECT_EQ(GetControlByID(w, &id, &c), k.found ? (OSStatus)noErr : (OSStatus)errUnknownControl);
        EXPECT_EQ(c != nullptr, k.found);
    }

    // Lists keep their choice for values they do not offer; the check box is on for any
    // non-zero value.
    struct Set {
        // The rows share one window and build on each other. Tcom goes to 1 and then 2, refuses 0
        // and 4 and so still shows 2, and then takes 3. Reordering them changes the expected
        // values.
        OSType sig;
        SInt16 value, expect;
    } sets[] = {{kTcom, 1, 1}, {kTcom, 2, 2}, {kTcom, 0, 2}, {kTcom, 4, 2}, {kTcom, 3, 3},
                {kDfri, 2, 2}, {kDfri, -1, 2}, {kDfri, 1, 1},
                {kHiql, 1, 1}, {kHiql, 0, 0}, {kHiql, 7, 1}, {kHiql, 0, 0}};
    for (const Set& k : sets) {
        SetValue(w, k.sig, k.value);
        EXPECT_EQ(ValueOf(w, k.sig), k.expect) << "after setting " << k.value;
    }
    DisposeWindow(w);
}

TEST_F(HeadlessDialog, ScriptedUserSetsControlsAndSendsCommands) {
    Recorder r;
    WindowRef w = OpenPrefs(nib, &r);
    ASSERT_NE(w, nullptr);
    // The starting values differ from what the script sets, so the values seen at OK tell the two
    // apart: Tcom goes from 2 to 1 and hiql from 0 to 1, while Dfri keeps its 2.
    SetValue(w, kTcom, 2);
    SetValue(w, kDfri, 2);
    SetValue(w, kHiql, 0);
    PlatformScriptAction script[] = {
        Action(0.1, kPlatformSetControl, "Tcom", 1),
        Action(0.2, kPlatformSetControl, "hiql", 1),
        Action(0.2, kPlatformSetControl, "Zzzz", 1),   // no such control: noted and skipped
        Action(0.3, kPlatformCommand, "abcd"),         // not OK or Cancel: the dialog stays
        Action(0.5, kPlatformCommand, "ok  "),
        Action(0.6, kPlatformCommand, "not!"),         // after the dialog closed: never taken
    };
    PlatformSetScript(script, 6, nullptr);
    // The clock is read as a difference, since earlier tests in the same process may have moved it
    // on.
    UInt64 start = PlatformClockNanoseconds();
    ShowWindow(w);
    EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
    // One frame of virtual time per pass, up to the frame in which OK fell due.
    EXPECT_EQ(PlatformClockNanoseconds() - start, 30 * PLATFORM_FRAME_NS);
    // Two events from six actions: setting a control sends none, and the last command is due after
    // the loop has ended. The ASSERT keeps the indexing below within the list.
    ASSERT_EQ(r.seen.size(), 2u);
    EXPECT_EQ(r.seen[0].eventClass, (UInt32)kEventClassCommand);
    EXPECT_EQ(r.seen[0].kind, (UInt32)kEventCommandProcess);
    // The characters abcd as one number, the first in the highest byte.
    EXPECT_EQ(r.seen[0].command, 0x61626364u);
    EXPECT_EQ(r.seen[1].command, (UInt32)kHICommandOK);
    EXPECT_EQ(r.seen[1].tcom, 1);
    EXPECT_EQ(r.seen[1].dfri, 2);
    EXPECT_EQ(r.seen[1].hiql, 1);
    DisposeWindow(w);
}

// Without further answers the loop sends Cancel by itself after 1800 frames, which is 30 seconds
// of virtual time, so a run without a user cannot hang.
TEST_F(HeadlessDialog, SilentScriptCancelsAfterTheIdleLimit) {
    struct Case {
        bool quitOnCancel;   // a handler that ignores Cancel must not keep the run alive
        std::vector<PlatformScriptAction> script;
        // The idle time counts from the last action: a control set at 1.0 second falls on frame
        // 60, and 1800 more give 1860. A command due at 45 seconds gives 45 * 60 = 2700, past the
        // idle limit, because a script with actions left is not idle.
        UInt64 frames;
        std::vector<UInt32> commands;
    } cases[] = {
        {true, {}, 1800, {kHICommandCancel}},
        {false, {}, 1800, {kHICommandCancel}},
        {true, {Action(1.0, kPlatformSetControl, "Tcom", 1)}, 1800 + 60, {kHICommandCancel}},
        // An answer still to come is waited for, however late.
        {true, {Action(45.0, kPlatformCommand, "ok  ")}, 2700, {kHICommandOK}},
    };
    for (const Case& k : cases) {
        Recorder r;
        r.quitOnCancel = k.quitOnCancel;
        WindowRef w = OpenPrefs(nib, &r);
        ASSERT_NE(w, nullptr);
        PlatformSetScript(k.script.data(), (int)k.script.size(), nullptr);
        UInt64 start = PlatformClockNanoseconds();
        testing::internal::CaptureStderr();
        // In the second row the handler does not quit on Cancel, so returning from here shows that
        // the loop ends by itself after its own Cancel.
        EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(PlatformClockNanoseconds() - start, k.frames * PLATFORM_FRAME_NS);
        std::vector<UInt32> commands;
        for (const Seen& s : r.seen) commands.push_back(s.command);
        EXPECT_EQ(commands, k.commands);
        // A message on stderr is expected exactly when the loop had to cancel by itself. An
        // answered dialog has to stay quiet.
        EXPECT_EQ(err.empty(), k.commands[0] == (UInt32)kHICommandOK) << err;
        DisposeWindow(w);
    }
}

// Installs two recorders on one window and lets the newer one claim the event, then uses the old
// window pointer after disposal to show that nothing is still tied to it.
TEST_F(HeadlessDialog, NewestHandlerFirstAndDisposeRemovesThem) {
    Recorder older, newer;
    WindowRef w = OpenPrefs(nib, &older);
    ASSERT_NE(w, nullptr);
    newer.window = w;
    newer.answer = noErr;   // handles everything: the older one never hears of it
    EventTypeSpec commands = {kEventClassCommand, kEventCommandProcess};
    ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(w), NewEventHandlerUPP(RecordingHandler), 1, &commands, &newer,
                                  nullptr),
              noErr);
    // Due at time 0, so it is taken without waiting.
    PlatformScriptAction script[] = {Action(0.0, kPlatformCommand, "ok  ")};
    PlatformSetScript(script, 1, nullptr);
    EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
    EXPECT_EQ(newer.seen.size(), 1u);
    EXPECT_EQ(older.seen.size(), 0u);
    DisposeWindow(w);
    // The window is gone and its pointer serves as a mere key here. The lookups must fail to find
    // it and must clear their results.
    EXPECT_EQ(GetWindowEventTarget(w), nullptr);
    ControlID id = {kTcom, 0};
    ControlRef c = (ControlRef)1;
    EXPECT_EQ(GetControlByID(w, &id, &c), errUnknownControl);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(InstallEventHandler(nullptr, RecordingHandler, 1, &commands, &newer, nullptr), noErr);
}

// The checker is installed after the recorder and so hears the event first. It answers
// eventNotHandledErr, which is why the recorder is expected to see the same event once as well.
TEST(EventParameters, CommandRecordOnlyWhereThereIsOne) {
    // Handlers read the command through the same call for every event type; only command
    // events carry one.
    UseHeadlessPlatform();
    IBNibRef nib = LoadNib();
    ASSERT_NE(nib, nullptr);
    Recorder r;
    WindowRef w = OpenPrefs(nib, &r);
    ASSERT_NE(w, nullptr);
    // One way of asking for the parameter and the status it should give. Size is the room offered
    // in the buffer, not the size of the record.
    struct Probe {
        EventParamName name;
        EventParamType type;
        UInt32 size;
        OSStatus status;
    };
    // Static because a member function of a local struct cannot use the automatic variables of the
    // function around it. The last two rows spoil one thing each, first the name and then the
    // type.
    static const Probe probes[] = {
        {kEventParamDirectObject, typeHICommand, 14, noErr},
        {kEventParamDirectObject, typeHICommand, sizeof(HICommand), noErr},
        {0x6B657920, typeHICommand, 14, eventParameterNotFoundErr},
        {kEventParamDirectObject, 0x6C6F6E67, 4, eventParameterNotFoundErr},
    };
    struct Checker {
        static OSStatus Handler(EventHandlerCallRef, EventRef ev, void* user) {
            // The handler has no access to the test's locals, so it counts mismatches through the
            // user pointer and the test checks the total after the loop.
            int* failures = (int*)user;
            for (const Probe& p : probes) {
                // Eight bytes more than the record and filled with a known pattern, so that a
                // write past the offered size shows.
                unsigned char buf[sizeof(HICommand) + 8];
                memset(buf, 0xAB, sizeof(buf));
                EventParamType actual = 0;
                UInt32 size = 0;
                OSStatus s = GetEventParameter(ev, p.name, p.type, &actual, p.size, &size, buf);
                if (s != p.status) (*failures)++;
                if (s == noErr) {
                    HICommand cmd;
                    memcpy(&cmd, buf, sizeof(cmd));
                    // The reported size is the full record even when 14 bytes were offered, so a
                    // caller can learn that its buffer was short. After such a short read the rest
                    // of cmd still holds the fill pattern, and so commandID is the one field
                    // compared.
                    if (cmd.commandID != kHICommandOK || actual != typeHICommand || size != sizeof(HICommand)) (*failures)++;
                    if (buf[p.size] != 0xAB) (*failures)++;   // nothing written past the buffer
                }
            }
            return eventNotHandledErr;
        }
    };
    int failures = 0;
    EventTypeSpec commands = {kEventClassCommand, kEventCommandProcess};
    ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(w), Checker::Handler, 1, &commands, &failures, nullptr), noErr);
    PlatformScriptAction script[] = {Action(0.0, kPlatformCommand, "ok  ")};
    PlatformSetScript(script, 1, nullptr);
    EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(r.seen.size(), 1u);
    DisposeWindow(w);
    PlatformSetScript(nullptr, 0, nullptr);
    DisposeNibReference(nib);
}

// ---- The real window under an X display ----

namespace {

// Searches depth first and returns the first widget whose interface file id matches, or null. The
// widget itself is tested before its children, so the window can be found by its own name too.
GtkWidget* FindByName(GtkWidget* w, const char* name) {
    if (GTK_IS_BUILDABLE(w)) {
        const char* n = gtk_buildable_get_name(GTK_BUILDABLE(w));
        if (n && strcmp(n, name) == 0) return w;
    }
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget* found = nullptr;
    // The loop stops as soon as something is found; otherwise the next child's null would
    // overwrite it.
    for (GList* l = children; l && !found; l = l->next) found = FindByName(GTK_WIDGET(l->data), name);
    // The list belongs to the caller but the widgets in it do not, so the list alone is freed.
    g_list_free(children);
    return found;
}

GtkWidget* PrefsWindow() {
    GList* tops = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = tops; l && !found; l = l->next) {
        const char* n = gtk_buildable_get_name(GTK_BUILDABLE(l->data));
        // Hidden windows do not count, so the result is null until the dialog has been shown. Run
        // relies on this after disposal as well, to see that the window has left the screen.
        if (n && strcmp(n, "Prefs") == 0 && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
    }
    g_list_free(tops);
    return found;
}

// The user's side: each idle pass of the dialog's loop takes the next step.
struct User {
    std::vector<std::function<bool(GtkWidget*)>> steps;   // a step returns false to be tried again
    // Index of the step to take next. Once it equals the number of steps the user is done, and
    // tests use it to see whether every step ran.
    size_t next = 0;
    std::string shown;   // what the widgets showed when the window came up
};

// The return value tells GLib whether to call again. Until the window is visible it waits without
// using up a step. With two steps, next becomes 1 after the first and the source stays, then 2
// after the second and the source is removed.
gboolean UserStep(gpointer data) {
    User* u = (User*)data;
    GtkWidget* win = PrefsWindow();
    if (!win || u->next >= u->steps.size()) return u->next < u->steps.size();
    if (u->steps[u->next](win)) u->next++;
    return u->next < u->steps.size();
}

// Gives the three controls as text in the order Tcom, Dfri, hiql, for example "2,1,0". A list with
// nothing chosen shows as a dash. It reads the GTK widgets directly, so it checks what is on the
// screen and not what GetControlValue reports.
std::string Shown(GtkWidget* win) {
    const char* t = gtk_combo_box_get_active_id(GTK_COMBO_BOX(FindByName(win, "Tcom")));
    const char* d = gtk_combo_box_get_active_id(GTK_COMBO_BOX(FindByName(win, "Dfri")));
    bool h = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(FindByName(win, "hiql")));
    return std::string(t ? t : "-") + "," + (d ? d : "-") + "," + (h ? "1" : "0");
}

gboolean GiveUp(gpointer data) {
    // Only a guard against a hang if the window never answers: not a timing check.
    ADD_FAILURE() << "the dialog did not end";
    QuitAppModalLoopForWindow((WindowRef)data);
    return G_SOURCE_REMOVE;
}

// Runs the same dialog through GTK's main loop, with the user played by an idle callback. Without
// an X display its tests are skipped.
class RealDialog : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY") || !getenv("DISPLAY")[0]) GTEST_SKIP() << "no X display";
        // Keeps GTK from connecting to the accessibility bus, which a test machine may lack. It
        // has to be set before GTK starts.
        setenv("NO_AT_BRIDGE", "1", 1);
        PlatformSetHeadless(false);
        nib = LoadNib();
        ASSERT_NE(nib, nullptr);
    }
    void TearDown() override {
        // A skipped SetUp leaves the reference null.
        if (nib) DisposeNibReference(nib);
    }
    // Opens the dialog with the given values, lets the user act, and runs it to its end.
    void Run(SInt16 tcom, SInt16 dfri, SInt16 hiql, User* user, Recorder* r) {
        WindowRef w = OpenPrefs(nib, r);
        ASSERT_NE(w, nullptr);
        // The interface file's own choices, before the caller sets any.
        EXPECT_EQ(ValueOf(w, kTcom), 3);
        EXPECT_EQ(ValueOf(w, kDfri), 3);
        EXPECT_EQ(ValueOf(w, kHiql), 0);
        SetValue(w, kTcom, tcom);
        SetValue(w, kDfri, dfri);
        SetValue(w, kHiql, hiql);
        // Puts a step ahead of the test's own, so the widgets are noted before the user changes
        // them. The test's first step therefore runs on the second pass that finds the window.
        user->steps.insert(user->steps.begin(), [user](GtkWidget* win) {
            user->shown = Shown(win);
            return true;
        });
        // Added before the loop starts, but it runs inside the loop. The user object has to live
        // until the source is gone.
        guint idle = g_idle_add(UserStep, user);
        guint guard = g_timeout_add_seconds(60, GiveUp, w);
        ShowWindow(w);
        EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
        g_source_remove(guard);
        // The idle source removes itself after the last step. It is removed here only if steps are
        // left, since GLib complains about removing a source that no longer exists.
        if (user->next < user->steps.size()) g_source_remove(idle);
        DisposeWindow(w);
        EXPECT_EQ(PrefsWindow(), nullptr);   // gone from the screen
    }
    IBNibRef nib = nullptr;
};

}  // namespace

TEST(RealDialogStart, NumbersKeepTheirFormat) {
    // The plug-in reads "12.5" from embed parameters: opening a dialog must not switch the
    // process to the user's number format.
    if (!getenv("DISPLAY") || !getenv("DISPLAY")[0]) GTEST_SKIP() << "no X display";
    // A fresh process is needed because the locale belongs to the whole process and GTK sets it
    // once, when it starts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The locale name C.UTF-8 differs from plain C, so a switch of the number format shows in the
    // name, and no language with a decimal comma has to be installed. Exit code 2 means the dialog
    // could not be opened and 1 that the format changed.
    EXPECT_EXIT(
        {
            setenv("LC_ALL", "C.UTF-8", 1);
            setenv("NO_AT_BRIDGE", "1", 1);
            PlatformSetHeadless(false);
            IBNibRef nib = LoadNib();
            WindowRef w = nullptr;
            if (!nib || CreateWindowFromNib(nib, CFSTR("Prefs"), &w) != noErr) exit(2);
            DisposeWindow(w);
            exit(strcmp(setlocale(LC_NUMERIC, nullptr), "C") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Starts with 2, 1, 0 and lets the user change two of the three. The unchanged Dfri shows that OK
// reports the current state of every control and not merely the changes.
TEST_F(RealDialog, OkReportsWhatTheUserChose) {
    User user;
    user.steps.push_back([](GtkWidget* win) {
        gtk_combo_box_set_active_id(GTK_COMBO_BOX(FindByName(win, "Tcom")), "1");
        gtk_button_clicked(GTK_BUTTON(FindByName(win, "hiql")));   // toggles it on
        return true;
    });
    user.steps.push_back([](GtkWidget* win) {
        gtk_button_clicked(GTK_BUTTON(FindByName(win, "ok")));
        return true;
    });
    Recorder r;
    Run(2, 1, 0, &user, &r);
    EXPECT_EQ(user.shown, "2,1,0");
    // One event in all: changing the list and the check box sends nothing to the handler, although
    // it asked for control hits.
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].eventClass, (UInt32)kEventClassCommand);
    EXPECT_EQ(r.seen[0].command, (UInt32)kHICommandOK);
    EXPECT_EQ(r.seen[0].tcom, 1);
    EXPECT_EQ(r.seen[0].dfri, 1);
    EXPECT_EQ(r.seen[0].hiql, 1);
}

// Cancel arrives as a command by all three routes. The close box and Escape first send a window
// close event, which the recorder passes on unhandled, and the Cancel follows from that.
TEST_F(RealDialog, CancelButtonAndCloseBox) {
    enum How { kButton, kCloseBox, kEscape };
    struct Case {
        const char* what;
        How how;
        // The order counts, as the lists are compared whole. A window event has no command and so
        // stands with 0.
        std::vector<std::pair<UInt32, UInt32>> events;   // (class, command)
    } cases[] = {
        {"cancel button", kButton, {{kEventClassCommand, kHICommandCancel}}},
        {"close box", kCloseBox, {{kEventClassWindow, 0}, {kEventClassCommand, kHICommandCancel}}},
        {"escape key", kEscape, {{kEventClassWindow, 0}, {kEventClassCommand, kHICommandCancel}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        User user;
        How how = k.how;
        user.steps.push_back([how](GtkWidget* win) {
            if (how == kCloseBox) {
                gtk_window_close(GTK_WINDOW(win));   // as the window manager's close button does
            } else if (how == kEscape) {
                GdkWindow* gw = gtk_widget_get_window(win);
                // A key event needs a realised window to refer to. Returning false tries the step
                // again on the next pass.
                if (!gw) return false;
                GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
                // gdk_event_free drops a reference to the event's window, so the event needs one
                // of its own.
                ev->key.window = GDK_WINDOW(g_object_ref(gw));
                ev->key.keyval = GDK_KEY_Escape;
                // GDK expects a key event to name the keyboard it came from, so the display's
                // default one is filled in.
                gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(gw))));
                // Delivered straight to the window, so it works without a window manager giving it
                // the focus.
                gtk_widget_event(win, ev);
                gdk_event_free(ev);
            } else {
                gtk_button_clicked(GTK_BUTTON(FindByName(win, "cancel")));
            }
            return true;
        });
        Recorder r;
        Run(3, 3, 1, &user, &r);
        EXPECT_EQ(user.shown, "3,3,1");
        std::vector<std::pair<UInt32, UInt32>> events;
        for (const Seen& s : r.seen) events.push_back({s.eventClass, s.command});
        EXPECT_EQ(events, k.events);
        if (k.how != kButton) {
            ASSERT_FALSE(r.seen.empty());
            EXPECT_EQ(r.seen[0].kind, (UInt32)kEventWindowClose);
        }
    }
}

// Goes through the X server and not through gtk_button_clicked, so the window's place on the
// screen and its handling of real input are covered as well.
TEST_F(RealDialog, MouseClickOnOkThroughTheXServer) {
    // A real pointer click, sent through the X server with xdotool.
    User user;
    bool clicked = false;
    user.steps.push_back([&clicked](GtkWidget* win) {
        GtkWidget* ok = FindByName(win, "ok");
        GdkWindow* gw = gtk_widget_get_window(ok);
        // A click sent before the button is on the screen would miss it, so the step waits until
        // its window can be seen.
        if (!gtk_widget_get_mapped(ok) || !gw || !gdk_window_is_viewable(gw)) return false;
        GtkAllocation a;
        gtk_widget_get_allocation(ok, &a);
        int x = 0, y = 0;
        gdk_window_get_origin(gw, &x, &y);
        // The middle of the button in screen coordinates: the origin of the GDK window, plus the
        // button's place in it, plus half its size. With an origin of 100, an offset of 20 and a
        // width of 80, x is 100 + 20 + 40 = 160.
        std::string sx = std::to_string(x + a.x + a.width / 2), sy = std::to_string(y + a.y + a.height / 2);
        const char* argv[] = {"xdotool", "mousemove", sx.c_str(), sy.c_str(), "click", "1", nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, (char**)argv, environ) != 0) return true;
        int status;
        // Waits for xdotool to finish. The click it sent is queued and reaches the button once
        // this step has returned to the main loop.
        waitpid(pid, &status, 0);
        clicked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!clicked) gtk_button_clicked(GTK_BUTTON(ok));   // end the dialog all the same
        return true;
    });
    Recorder r;
    Run(1, 2, 0, &user, &r);
    // The fallback click would satisfy the checks below without the X server having done anything,
    // so the test is skipped instead.
    if (!clicked) GTEST_SKIP() << "xdotool could not click";
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].command, (UInt32)kHICommandOK);
    EXPECT_EQ(r.seen[0].tcom, 1);
    EXPECT_EQ(r.seen[0].dfri, 2);
}

// No handler is installed, so nobody calls QuitAppModalLoopForWindow in answer to a command.
// Closing the window has to end the loop by itself.
TEST_F(RealDialog, CloseBoxEndsAWindowNobodyHandlesCommandsFor) {
    WindowRef w = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Prefs"), &w), noErr);
    User user;
    user.steps.push_back([](GtkWidget* win) {
        gtk_button_clicked(GTK_BUTTON(FindByName(win, "ok")));   // nobody listens: nothing happens
        gtk_window_close(GTK_WINDOW(win));
        return true;
    });
    // Run is not used because it would install a recorder. With a single step the source removes
    // itself as soon as that step is done.
    g_idle_add(UserStep, &user);
    guint guard = g_timeout_add_seconds(60, GiveUp, w);
    EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);   // shows the window itself
    g_source_remove(guard);
    // Shows that the scripted step ran, so the loop ended after the close and not before the user
    // had acted.
    EXPECT_EQ(user.next, 1u);
    DisposeWindow(w);
}
