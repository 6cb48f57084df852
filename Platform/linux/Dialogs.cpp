// Dialog windows made from interface-definition files: GTK 3 when a display is at hand, a
// scripted user in headless runs. Both share the control values, the installed handlers and the
// command events; only the widgets and the modal loop differ.
//
// Controls: every object of the window whose id is four characters long and that is a combo box
// (values: the numeric ids of its items) or a check or toggle button (values 0 and 1) is the
// control with that signature and number 0. Buttons "ok" and "cancel" send the commands 'ok  '
// and 'not!'; the close box and the Escape key send ('wind', 72), which, unhandled, acts as
// Cancel.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <algorithm>
#include <string>
#include <vector>

#include "CarbonEvents.h"
#include "Dialogs.h"
#include "Internal.h"
#include "Nib.h"

namespace {

const OSStatus kDialogDisplayErr = -10963;   // no display to show the window on

enum ControlKind { kListControl, kCheckControl };

struct Dialog;

struct Control {
    OSType signature;
    ControlKind kind;
    std::vector<int> values;   // list controls: the values offered
    SInt16 value;
    GtkWidget* widget;         // null when headless
    Dialog* dialog;
};

using Handler = PlatformHandler;

struct Dialog {
    OpaqueWindowPtr* window;
    std::string name;
    bool headless;
    GtkBuilder* builder;
    GtkWidget* gtkWindow;
    std::vector<Control*> controls;
    std::vector<Handler*> handlers;   // in installation order
    bool shown;
    bool running;
    bool quit;
    GMainLoop* loop;
    int busy;              // inside a dispatch or the modal loop: disposal waits
    bool disposePending;
};

using Event = PlatformEvent;

std::vector<Dialog*> gDialogs;
int gGtkState;   // 0 not tried, 1 running, -1 failed
unsigned long gModalLoopsRun;

bool GtkReady() {
    if (gGtkState == 0) {
        // The plug-in parses and prints numbers in the C locale: GTK must not switch it.
        gtk_disable_setlocale();
        gGtkState = gtk_init_check(nullptr, nullptr) ? 1 : -1;
        ReassertDisplayLossHandler();
    }
    return gGtkState == 1;
}

Dialog* DialogOf(WindowRef w) {
    if (!w) return nullptr;
    for (Dialog* d : gDialogs)
        if ((WindowRef)d->window == w) return d;
    return nullptr;
}

Dialog* DialogOfTarget(EventTargetRef t) {
    for (Dialog* d : gDialogs)
        if ((EventTargetRef)d == t) return d;
    return nullptr;
}

OSType CodeOf(const char* s, size_t n) {
    OSType code = 0;
    for (size_t i = 0; i < 4; i++) code = (code << 8) | (UInt8)(i < n && s[i] ? s[i] : ' ');
    return code;
}

void FreeDialog(Dialog* d) {
    gDialogs.erase(std::remove(gDialogs.begin(), gDialogs.end(), d), gDialogs.end());
    for (Handler* h : d->handlers) delete h;
    for (Control* c : d->controls) delete c;
    if (d->gtkWindow) {
        gtk_widget_destroy(d->gtkWindow);
        // Let the window leave the screen now rather than at some later event.
        while (gtk_events_pending()) gtk_main_iteration();
    }
    if (d->builder) g_object_unref(d->builder);
    if (d->loop) g_main_loop_unref(d->loop);
    PlatformUnregisterWindow((WindowRef)d->window);
    delete d->window;
    delete d;
}

void Release(Dialog* d) {
    if (--d->busy == 0 && d->disposePending) FreeDialog(d);
}

// Calls the handlers registered for the event's type, newest first, until one handles it.
// Callers hold the dialog busy around it.
OSStatus Dispatch(Dialog* d, Event* ev) {
    std::vector<Handler*> handlers(d->handlers.rbegin(), d->handlers.rend());
    OSStatus result = eventNotHandledErr;
    for (Handler* h : handlers) {
        if (d->disposePending) break;
        if (!PlatformHandlerWants(h, ev)) continue;
        result = h->proc((EventHandlerCallRef)h, (EventRef)ev, h->userData);
        if (result != eventNotHandledErr) break;
    }
    return result;
}

bool HasCommandHandler(Dialog* d) {
    for (Handler* h : d->handlers)
        for (const EventTypeSpec& t : h->types)
            if (t.eventClass == kEventClassCommand && t.eventKind == kEventCommandProcess) return true;
    return false;
}

void SendCommand(Dialog* d, UInt32 commandID) {
    Event ev = {};
    ev.eventClass = kEventClassCommand;
    ev.kind = kEventCommandProcess;
    ev.hasCommand = true;
    ev.command.commandID = commandID;
    d->busy++;
    Dispatch(d, &ev);   // unhandled commands have no standard action
    Release(d);
}

void SendClose(Dialog* d) {
    Event ev = {};
    ev.eventClass = kEventClassWindow;
    ev.kind = kEventWindowClose;
    d->busy++;
    if (Dispatch(d, &ev) == eventNotHandledErr && !d->disposePending) {
        // Standard handling: the close box is Cancel. A window nobody handles commands for
        // would otherwise stay up for good, so its loop ends here.
        SendCommand(d, kHICommandCancel);
        if (!d->disposePending && d->running && !d->quit && !HasCommandHandler(d)) QuitAppModalLoopForWindow((WindowRef)d->window);
    }
    Release(d);
}

bool Offers(const Control* c, int v) {
    return std::find(c->values.begin(), c->values.end(), v) != c->values.end();
}

void StoreValue(Control* c, SInt16 v) {
    if (c->kind == kCheckControl) {
        // A check box holds a truth value: any non-zero value checks it.
        c->value = v != 0;
        if (c->widget) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), c->value != 0);
        return;
    }
    // A list keeps its choice when asked for a value it does not offer.
    if (!Offers(c, v)) return;
    c->value = v;
    if (c->widget) {
        char id[16];
        snprintf(id, sizeof(id), "%d", v);
        gtk_combo_box_set_active_id(GTK_COMBO_BOX(c->widget), id);
    }
}

SInt16 ReadValue(Control* c) {
    if (!c->widget) return c->value;
    if (c->kind == kCheckControl) {
        c->value = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget)) ? 1 : 0;
    } else {
        const gchar* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(c->widget));
        int v = id ? atoi(id) : 0;
        c->value = (SInt16)(id && Offers(c, v) ? v : 0);
    }
    return c->value;
}

bool IsInside(IBNibRef nib, int index, int ancestor) {
    for (int i = nib->objects[(size_t)index].parent; i >= 0; i = nib->objects[(size_t)i].parent)
        if (i == ancestor) return true;
    return false;
}

bool ClassIs(const std::string& cls, const char* const* names) {
    for (int i = 0; names[i]; i++)
        if (cls == names[i]) return true;
    return false;
}

const char* const kListClasses[] = {"GtkComboBoxText", "GtkComboBox", nullptr};
const char* const kCheckClasses[] = {"GtkCheckButton", "GtkToggleButton", nullptr};
const char* const kWindowClasses[] = {"GtkWindow", "GtkDialog", nullptr};

void OnButton(GtkButton*, gpointer data) {
    Dialog* d = (Dialog*)g_object_get_data(G_OBJECT(data), "orvalund-dialog");
    UInt32 cmd = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(data), "orvalund-command"));
    if (d) SendCommand(d, cmd);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    SendClose((Dialog*)data);
    return TRUE;   // the window stays until DisposeWindow
}

// Escape asks the window to close, as in any desktop dialog; Enter presses the default button
// (OK) unless a push button has the focus, which Enter then presses.
gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    if (event->keyval == GDK_KEY_Escape) {
        SendClose((Dialog*)data);
        return TRUE;
    }
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_ISO_Enter)
        return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
    if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
    // Not gtk_window_activate_default: a list's button that has the focus would take it.
    GtkWidget* ok = gtk_window_get_default_widget(GTK_WINDOW(widget));
    if (!ok || !gtk_widget_activate(ok)) SendCommand((Dialog*)data, kHICommandOK);
    return TRUE;
}

// Over the pane that opens it: transient for its window (so the window manager keeps it above)
// and centred on the pane.
void PlaceOverPane(Dialog* d) {
    unsigned long parent = 0;
    int x = 0, y = 0, w = 0, h = 0;
    GdkDisplay* display = gdk_display_get_default();
    if (!PlatformAGLCurrentPane(&parent, &x, &y, &w, &h) || !display || !GDK_IS_X11_DISPLAY(display)) return;
    GtkWindow* win = GTK_WINDOW(d->gtkWindow);
    gtk_widget_realize(d->gtkWindow);
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, (Window)parent);
    if (foreign) {
        gdk_window_set_transient_for(gtk_widget_get_window(d->gtkWindow), foreign);
        g_object_unref(foreign);
    }
    GtkRequisition size;
    gtk_widget_get_preferred_size(d->gtkWindow, nullptr, &size);
    gtk_window_set_position(win, GTK_WIN_POS_NONE);
    // The pane is in the screen's pixels, GTK places and measures in its scaled ones.
    int scale = std::max(1, gtk_widget_get_scale_factor(d->gtkWindow));
    x /= scale;
    y /= scale;
    w /= scale;
    h /= scale;
    gtk_window_move(win, std::max(0, x + (w - size.width) / 2), std::max(0, y + (h - size.height) / 2));
}

// While a dialog runs, the host's loop does not: uncovered panes are put back from here.
gboolean OnDisplayInput(gint, GIOCondition, gpointer) {
    PlatformRepaintExposedPanes();
    return G_SOURCE_CONTINUE;
}

void ConnectButton(Dialog* d, const char* id, UInt32 command) {
    GObject* o = gtk_builder_get_object(d->builder, id);
    if (!o || !GTK_IS_BUTTON(o)) return;
    g_object_set_data(o, "orvalund-dialog", d);
    g_object_set_data(o, "orvalund-command", GUINT_TO_POINTER(command));
    g_signal_connect(o, "clicked", G_CALLBACK(OnButton), o);
    if (command == kHICommandOK) {
        gtk_widget_set_can_default(GTK_WIDGET(o), TRUE);
        gtk_window_set_default(GTK_WINDOW(d->gtkWindow), GTK_WIDGET(o));
    }
}

void TakeScriptedAction(Dialog* d, const PlatformScriptAction& a) {
    size_t n = strnlen(a.name, sizeof(a.name));
    if (a.kind == kPlatformSetControl) {
        OSType sig = CodeOf(a.name, n);
        for (Control* c : d->controls)
            if (c->signature == sig) {
                StoreValue(c, (SInt16)a.value);
                return;
            }
        fprintf(stderr, "dialog script (line %d): the window has no control \"", a.line);
        fwrite(a.name, 1, n, stderr);
        fprintf(stderr, "\"\n");
    } else if (a.kind == kPlatformCommand) {
        SendCommand(d, CodeOf(a.name, n));
    }
}

gboolean EndOnQuit(gint, GIOCondition, gpointer data) {
    Dialog* d = (Dialog*)data;
    d->quit = true;
    if (d->loop) g_main_loop_quit(d->loop);
    return G_SOURCE_CONTINUE;   // removed by the loop's owner
}

// The scripted user: one frame of virtual time per pass, and Cancel when it has gone quiet.
void RunHeadless(Dialog* d) {
    const UInt64 limit = (UInt64)(PLATFORM_DIALOG_IDLE_LIMIT_SECONDS * 1e9);
    UInt64 idle = 0;
    while (!d->quit && !d->disposePending && !PlatformQuitRequested()) {
        PlatformAdvanceClock(PLATFORM_FRAME_NS);
        PlatformScriptAction a;
        bool acted = false;
        while (!d->quit && !d->disposePending && PlatformTakeDueDialogAction(&a)) {
            acted = true;
            TakeScriptedAction(d, a);
        }
        if (d->quit || d->disposePending) break;
        idle = acted ? 0 : idle + PLATFORM_FRAME_NS;
        if (idle >= limit && !PlatformScriptHasFutureActions()) {
            fprintf(stderr, "dialog \"%s\": no scripted answer for %.0f seconds, cancelling\n", d->name.c_str(),
                    PLATFORM_DIALOG_IDLE_LIMIT_SECONDS);
            SendCommand(d, kHICommandCancel);
            if (!d->quit) {
                fprintf(stderr, "dialog \"%s\": Cancel did not close it, closing it anyway\n", d->name.c_str());
                d->quit = true;
            }
        }
    }
}

}  // namespace

extern "C" OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow) {
    if (!outWindow) return paramErr;
    *outWindow = nullptr;
    const char* name = (const char*)inName;
    if (!inNibRef || !name) return paramErr;
    const NibObject* top = NibFindObject(inNibRef, name);
    if (!top || !ClassIs(top->className, kWindowClasses)) return kNibObjectNotFoundErr;
    int topIndex = (int)(top - inNibRef->objects.data());

    bool headless = PlatformIsHeadless();
    if (!headless && !GtkReady()) return kDialogDisplayErr;

    Dialog* d = new Dialog{};
    d->name = name;
    d->headless = headless;
    if (!headless) {
        d->builder = gtk_builder_new();
        gchar* ids[] = {(gchar*)name, nullptr};
        GError* error = nullptr;
        if (!gtk_builder_add_objects_from_string(d->builder, inNibRef->xml.data(), inNibRef->xml.size(), ids, &error)) {
            fprintf(stderr, "CreateWindowFromNib: %s\n", error ? error->message : "cannot build the window");
            if (error) g_error_free(error);
            g_object_unref(d->builder);
            delete d;
            return kNibFileNotFoundErr;
        }
        GObject* o = gtk_builder_get_object(d->builder, name);
        if (!o || !GTK_IS_WINDOW(o)) {
            g_object_unref(d->builder);
            delete d;
            return kNibObjectNotFoundErr;
        }
        d->gtkWindow = GTK_WIDGET(o);
    }

    for (size_t i = 0; i < inNibRef->objects.size(); i++) {
        const NibObject& o = inNibRef->objects[i];
        if (o.id.size() != 4 || !IsInside(inNibRef, (int)i, topIndex)) continue;
        bool list = ClassIs(o.className, kListClasses), check = ClassIs(o.className, kCheckClasses);
        if (!list && !check) continue;
        Control* c = new Control{};
        c->signature = CodeOf(o.id.data(), 4);
        c->kind = list ? kListControl : kCheckControl;
        c->dialog = d;
        if (list) {
            for (const std::string& item : o.itemIDs) {
                char* end = nullptr;
                long v = strtol(item.c_str(), &end, 10);
                if (!item.empty() && *end == 0 && v >= -32768 && v <= 32767) c->values.push_back((int)v);
            }
            int v = atoi(o.activeID.c_str());
            c->value = (SInt16)(!o.activeID.empty() && Offers(c, v) ? v : 0);
        } else {
            c->value = o.active ? 1 : 0;
        }
        if (d->builder) {
            GObject* w = gtk_builder_get_object(d->builder, o.id.c_str());
            bool fits = w && (list ? GTK_IS_COMBO_BOX(w) : GTK_IS_TOGGLE_BUTTON(w));
            if (!fits) {
                delete c;
                continue;
            }
            c->widget = GTK_WIDGET(w);
            ReadValue(c);
        }
        d->controls.push_back(c);
    }

    if (d->builder) {
        ConnectButton(d, "ok", kHICommandOK);
        ConnectButton(d, "cancel", kHICommandCancel);
        g_signal_connect(d->gtkWindow, "delete-event", G_CALLBACK(OnDelete), d);
        g_signal_connect(d->gtkWindow, "key-press-event", G_CALLBACK(OnKey), d);
    }

    OpaqueWindowPtr* w = new OpaqueWindowPtr{};
    w->kind = kDialogWindowKind;
    w->port = nullptr;
    w->dialog = d;
    d->window = w;
    gDialogs.push_back(d);
    PlatformRegisterWindow((WindowRef)w);
    *outWindow = (WindowRef)w;
    return noErr;
}

extern "C" OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl) {
    if (outControl) *outControl = nullptr;
    Dialog* d = DialogOf(inWindow);
    if (!d || !inID || !outControl || inID->id != 0) return errUnknownControl;
    for (Control* c : d->controls)
        if (c->signature == inID->signature) {
            *outControl = (ControlRef)c;
            return noErr;
        }
    return errUnknownControl;
}

extern "C" void SetControlValue(ControlRef theControl, SInt16 newValue) {
    if (theControl) StoreValue((Control*)theControl, newValue);
}

extern "C" SInt16 GetControlValue(ControlRef theControl) {
    return theControl ? ReadValue((Control*)theControl) : 0;
}

extern "C" EventTargetRef GetWindowEventTarget(WindowRef inWindow) {
    Dialog* d = DialogOf(inWindow);
    return d ? (EventTargetRef)d : nullptr;
}

extern "C" OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                                        const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef) {
    if (outRef) *outRef = nullptr;
    Dialog* d = DialogOfTarget(inTarget);
    if (!d || !inHandler || (inNumTypes > 0 && !inList)) return paramErr;
    Handler* h = new Handler;
    h->proc = inHandler;
    h->types.assign(inList, inList + inNumTypes);
    h->userData = inUserData;
    d->handlers.push_back(h);
    if (outRef) *outRef = (EventHandlerRef)h;
    return noErr;
}

extern "C" void ShowWindow(WindowRef window) {
    Dialog* d = DialogOf(window);
    if (!d) return;
    d->shown = true;
    if (d->gtkWindow) {
        PlaceOverPane(d);
        gtk_widget_show(d->gtkWindow);
        gtk_window_present(GTK_WINDOW(d->gtkWindow));
    }
}

extern "C" OSStatus RunAppModalLoopForWindow(WindowRef inWindow) {
    Dialog* d = DialogOf(inWindow);
    if (!d || d->running) return paramErr;
    // A modal loop for a window nobody can see could never end.
    if (!d->shown) ShowWindow(inWindow);
    d->busy++;
    d->running = true;
    d->quit = false;
    gModalLoopsRun++;
    if (d->headless) {
        RunHeadless(d);
    } else {
        gtk_window_set_modal(GTK_WINDOW(d->gtkWindow), TRUE);
        if (!d->loop) d->loop = g_main_loop_new(nullptr, FALSE);
        // A request to end the program ends the dialog as Cancel would, handlers unasked.
        guint quitWatch = 0;
        if (PlatformQuitFd() >= 0) quitWatch = g_unix_fd_add(PlatformQuitFd(), G_IO_IN, EndOnQuit, d);
        Display* dpy = PlatformDisplayOrNull();
        guint repaint = dpy ? g_unix_fd_add(ConnectionNumber(dpy), G_IO_IN, OnDisplayInput, nullptr) : 0;
        PlatformRepaintExposedPanes();
        if (!d->quit && !d->disposePending && !PlatformQuitRequested()) g_main_loop_run(d->loop);
        if (repaint) g_source_remove(repaint);
        if (quitWatch) g_source_remove(quitWatch);
    }
    d->running = false;
    Release(d);
    return noErr;
}

extern "C" unsigned long PlatformModalDialogsRun(void) { return gModalLoopsRun; }

extern "C" OSStatus QuitAppModalLoopForWindow(WindowRef inWindow) {
    Dialog* d = DialogOf(inWindow);
    if (!d) return paramErr;
    if (!d->running) return noErr;   // nothing to end
    d->quit = true;
    if (d->loop) g_main_loop_quit(d->loop);
    return noErr;
}

extern "C" void DisposeWindow(WindowRef window) {
    Dialog* d = DialogOf(window);
    if (!d || d->disposePending) return;
    d->disposePending = true;
    if (d->loop) g_main_loop_quit(d->loop);
    if (d->busy == 0) FreeDialog(d);
}


// ---- Choosing files to open ----------------------------------------------------------------

namespace {

struct ChooserQuit {
    GtkWidget* dialog;
    bool fired;
};

gboolean CancelChooserOnQuit(gint, GIOCondition, gpointer data) {
    ChooserQuit* q = (ChooserQuit*)data;
    q->fired = true;
    gtk_dialog_response(GTK_DIALOG(q->dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" int PlatformChooseFiles(const char* title, const char* filterName, const char* const* patterns,
                                   int patternCount, const char* shortcutFolder,
                                   void (*chosen)(const char* path, void* user), void* user) {
    if (!GtkReady()) return -1;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title ? title : "Open", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    if (patternCount > 0 && patterns) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, filterName ? filterName : "Panoramas");
        for (int i = 0; i < patternCount; i++)
            if (patterns[i]) gtk_file_filter_add_pattern(filter, patterns[i]);
        gtk_file_chooser_add_filter(chooser, filter);
        GtkFileFilter* all = gtk_file_filter_new();
        gtk_file_filter_set_name(all, "All files");
        gtk_file_filter_add_pattern(all, "*");
        gtk_file_chooser_add_filter(chooser, all);
        gtk_file_chooser_set_filter(chooser, filter);
    }
    if (shortcutFolder && *shortcutFolder) {
        gtk_file_chooser_add_shortcut_folder(chooser, shortcutFolder, nullptr);
        gtk_file_chooser_set_current_folder(chooser, shortcutFolder);
    }
    ChooserQuit quit = {dialog, false};
    guint quitWatch = PlatformQuitFd() >= 0 ? g_unix_fd_add(PlatformQuitFd(), G_IO_IN, CancelChooserOnQuit, &quit) : 0;
    int count = 0;
    if (!PlatformQuitRequested() && gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* f = files; f; f = f->next) {
            if (chosen) chosen((const char*)f->data, user);
            count++;
        }
        g_slist_free_full(files, g_free);
    }
    if (quitWatch && !quit.fired) g_source_remove(quitWatch);
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();   // the window goes from the screen now
    return count;
}
