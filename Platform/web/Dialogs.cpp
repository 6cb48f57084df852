// Windows from interface-definition files on the web: an HTML <dialog> built from the same
// GtkBuilder file (its list controls become <select>s of the file's items, its check buttons
// check boxes, its ok and cancel buttons send 'ok  ' and 'not!'). The modal loop waits for the
// user's answer through Asyncify; Escape and closing the dialog are Cancel.
#include <emscripten.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "CarbonEvents.h"
#include "Dialogs.h"
#include "Files.h"
#include "Internal.h"
#include "Nib.h"

namespace {

using Handler = PlatformHandler;

// The page key, not a pointer to the Dialog, is kept so that reading or setting a value can go
// straight to the page script.
struct Control {
    OSType signature;
    int dialog;
};

// One Dialog owns its window, controls and handlers, and FreeDialog deletes them together. Its
// address doubles as the event target that GetWindowEventTarget hands out.
struct Dialog {
    OpaqueWindowPtr* window;
    int key;                          // the page script's dialog
    std::vector<Control*> controls;
    std::vector<Handler*> handlers;
    // running refuses a second modal loop on the same dialog; disposePending records that
    // DisposeWindow came while the dialog was still in use.
    bool running, disposePending;
    // Counts the modal loop and the command dispatches now using this Dialog. It is freed when the
    // count is 0, since a handler may dispose of the window it is being called for.
    int busy;
};

using Event = PlatformEvent;

std::vector<Dialog*> gDialogs;

// Compares addresses without dereferencing w, so a null or foreign window simply gives nullptr.
Dialog* DialogOf(WindowRef w) {
    for (Dialog* d : gDialogs)
        if ((WindowRef)d->window == w) return d;
    return nullptr;
}

Dialog* DialogOfTarget(EventTargetRef t) {
    for (Dialog* d : gDialogs)
        if ((EventTargetRef)d == t) return d;
    return nullptr;
}

}  // namespace

// Builds the dialog of the window named name (hidden); returns its key, 0 when the file has no
// such window or its ids do not fit (nothing is then left on the page). Writes the
// four-character ids of its controls, concatenated, into ids.
EM_JS(int, orvalund_dialog_create, (const char* xmlPtr, const char* namePtr, char* ids, int room), {
    const doc = new DOMParser().parseFromString(UTF8ToString(xmlPtr), 'application/xml');
    const name = UTF8ToString(namePtr);
    const top = Array.from(doc.getElementsByTagName('object')).find(o => o.getAttribute('id') === name);
    if (!top || !/Window|Dialog/.test(top.getAttribute('class') || "")) return 0;
    const prop = (o, p) => {
        for (const c of o.children) if (c.nodeName === 'property' && c.getAttribute('name') === p) return c.textContent;
        return null;
    };
    const text = s => (s || "").replace(/_(.)/g, '$1');
    const dlg = document.createElement('dialog');
    dlg.className = 'orvalund-dialog';
    const form = document.createElement('form');
    form.method = 'dialog';
    const title = document.createElement('h3');
    title.textContent = prop(top, 'title') || "";
    form.appendChild(title);
    let found = "";
    const labels = {};
    for (const o of top.getElementsByTagName('object'))
        if ((o.getAttribute('class') || "") === 'GtkLabel' && prop(o, 'mnemonic-widget')) labels[prop(o, 'mnemonic-widget')] = text(prop(o, 'label'));
    for (const o of top.getElementsByTagName('object')) {
        const id = o.getAttribute('id') || "", cls = o.getAttribute('class') || "";
        const row = document.createElement('p');
        if (/ComboBox/.test(cls)) {
            const label = document.createElement('label');
            // The caption comes from the GtkLabel whose mnemonic-widget names this list; without
            // one the id itself is shown.
            label.textContent = (labels[id] || id) + ' ';
            const sel = document.createElement('select');
            // The name attribute is what orvalund_dialog_set and orvalund_dialog_get search for,
            // so it has to equal the control's id.
            sel.name = id;
            for (const it of o.getElementsByTagName('item')) {
                const opt = document.createElement('option');
                opt.value = it.getAttribute('id');
                opt.textContent = it.textContent;
                sel.appendChild(opt);
            }
            // This must follow the options: a select given a value that no option has yet ends up
            // with nothing selected.
            if (prop(o, 'active-id') !== null) sel.value = prop(o, 'active-id');
            label.appendChild(sel);
            row.appendChild(label);
        } else if (/CheckButton|ToggleButton/.test(cls)) {
            const label = document.createElement('label');
            const box = document.createElement('input');
            box.type = 'checkbox';
            box.name = id;
            // The test ignores case, so "True" checks the box; a missing property becomes "" and
            // leaves it unchecked.
            box.checked = /^(true|yes|1)$/i.test(prop(o, 'active') || "");
            label.appendChild(box);
            label.appendChild(document.createTextNode(' ' + text(prop(o, 'label'))));
            row.appendChild(label);
        } else continue;
        form.appendChild(row);
        // The ids are packed without separators and CreateWindowFromNib cuts them every four
        // characters, so an id of another length is left out. Its row still appears, but
        // GetControlByID cannot find it.
        if (id.length === 4) found += id;
    }
    const buttons = document.createElement('p');
    for (const id of ['cancel', 'ok']) {
        const o = Array.from(top.getElementsByTagName('object')).find(x => x.getAttribute('id') === id);
        if (!o) continue;
        const b = document.createElement('button');
        // In a form with method "dialog", the pressed button's value becomes the dialog's
        // returnValue, which orvalund_dialog_answer compares with 'ok'.
        b.value = id;
        b.textContent = text(prop(o, 'label')) || id;
        buttons.appendChild(b);
    }
    form.appendChild(buttons);
    dlg.appendChild(form);
    if (found.length + 1 > room) return 0;
    document.body.appendChild(dlg);
    const table = Module.orvalundDialogs || (Module.orvalundDialogs = {next: 1, items: {}});
    const key = table.next++;
    table.items[key] = dlg;
    stringToUTF8(found, ids, room);
    return key;
});

// A check box takes any nonzero value as checked. A list changes when one of its options has that
// number; with options 1, 2 and 3, a value of 7 leaves the selection alone.
EM_JS(void, orvalund_dialog_set, (int key, const char* idPtr, int value), {
    const dlg = Module.orvalundDialogs.items[key];
    const el = dlg && dlg.querySelector('[name="' + UTF8ToString(idPtr) + '"]');
    if (!el) return;
    if (el.type === 'checkbox') el.checked = value !== 0;
    else if (Array.from(el.options).some(o => Number(o.value) === value)) el.value = String(value);
});

// Gives 1 or 0 for a check box and the selected option's number for a list. A missing element, an
// empty selection or a value that is not a number gives 0. Closing the dialog leaves its element
// on the page, so the answers can still be read after the loop.
EM_JS(int, orvalund_dialog_get, (int key, const char* idPtr), {
    const dlg = Module.orvalundDialogs.items[key];
    const el = dlg && dlg.querySelector('[name="' + UTF8ToString(idPtr) + '"]');
    if (!el) return 0;
    return el.type === 'checkbox' ? (el.checked ? 1 : 0) : (Number(el.value) | 0);
});

// Shows the dialog modally and waits for its answer: 1 for OK, 0 for Cancel.
EM_ASYNC_JS(int, orvalund_dialog_answer, (int key), {
    const dlg = Module.orvalundDialogs.items[key];
    if (!dlg) return 0;
    if (!dlg.open) {
        // Enter is OK wherever the focus is inside (the form's own default would be its first
        // button, Cancel); a button keeps its own Enter. Escape cancels, as the dialog does.
        if (!dlg.orvalundKeys) {
            // The element outlives a single showing, so the flag keeps a second loop on the same
            // dialog from adding the listener again.
            dlg.orvalundKeys = true;
            dlg.addEventListener('keydown', function(e) {
                if (e.key !== 'Enter' || e.target.tagName === 'BUTTON') return;
                e.preventDefault();
                dlg.close('ok');
            });
        }
        // Escape closes the dialog without touching returnValue, so an 'ok' left from an earlier
        // showing would otherwise count as this one's answer.
        dlg.returnValue = "";
        dlg.showModal();
        const ok = dlg.querySelector('button[value=ok]');
        const first = dlg.querySelector('select, input');
        (first || ok || dlg).focus();
    }
    return await new Promise(function(resolve) {
        // The listener goes away after one close, so a later showing starts with a fresh one.
        dlg.addEventListener('close', function() { resolve(dlg.returnValue === 'ok' ? 1 : 0); }, {once: true});
    });
});

EM_JS(void, orvalund_dialog_remove, (int key), {
    const dlg = Module.orvalundDialogs.items[key];
    if (!dlg) return;
    if (dlg.open) dlg.close();
    dlg.remove();
    delete Module.orvalundDialogs.items[key];
});

namespace {

// Unpacks the code from the highest byte down, the reverse of the packing in CreateWindowFromNib:
// 0x73697A65 gives "size".
std::string IdOf(OSType s) {
    std::string id(4, ' ');
    for (int i = 0; i < 4; i++) id[(size_t)i] = (char)((s >> (24 - 8 * i)) & 0xFF);
    return id;
}

// Call this when busy is 0, and do not touch d afterwards. The key and window are used before d is
// deleted, and the window is unregistered while it still exists.
void FreeDialog(Dialog* d) {
    gDialogs.erase(std::remove(gDialogs.begin(), gDialogs.end(), d), gDialogs.end());
    for (Handler* h : d->handlers) delete h;
    for (Control* c : d->controls) delete c;
    orvalund_dialog_remove(d->key);
    PlatformUnregisterWindow((WindowRef)d->window);
    delete d->window;
    delete d;
}

// Offers the command to the newest handler first. This may free d when no caller holds a busy
// count of its own; the modal loop does hold one, so d survives until the loop has finished with
// it.
void SendCommand(Dialog* d, UInt32 commandID) {
    Event ev = {};
    ev.eventClass = kEventClassCommand;
    ev.kind = kEventCommandProcess;
    ev.hasCommand = true;
    ev.command.commandID = commandID;
    d->busy++;
    // The copy keeps the iteration valid if a handler installs another one, which would grow
    // d->handlers. The busy count keeps the copied pointers alive.
    std::vector<Handler*> handlers(d->handlers.rbegin(), d->handlers.rend());
    for (Handler* h : handlers) {
        // Once a handler has disposed of the window, the older ones are not called.
        if (d->disposePending) break;
        // Any result other than eventNotHandledErr ends the chain, an error code included.
        if (PlatformHandlerWants(h, &ev) &&
            h->proc((EventHandlerCallRef)h, (EventRef)&ev, h->userData) != eventNotHandledErr)
            break;
    }
    if (--d->busy == 0 && d->disposePending) FreeDialog(d);
}

}  // namespace

extern "C" OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow) {
    if (outWindow) *outWindow = nullptr;
    const char* name = (const char*)inName;
    if (!inNibRef || !name || !outWindow) return paramErr;
    // Room for 63 ids: 63 * 4 + 1 is 253, while a 64th needs 257 bytes and makes the creation
    // fail.
    char ids[256] = "";
    int key = orvalund_dialog_create(inNibRef->xml.c_str(), name, ids, sizeof ids);
    // Nothing has been allocated on this side yet, so there is nothing to undo.
    if (key == 0) return kNibObjectNotFoundErr;
    Dialog* d = new Dialog{};
    d->key = key;
    for (size_t i = 0; i + 4 <= strlen(ids); i += 4) {
        OSType s = 0;
        // The first character ends up in the highest byte: "size" goes 0x73, 0x7369, 0x73697A,
        // 0x73697A65. The UInt8 cast keeps a byte of 0x80 or more from being sign-extended over
        // the others.
        for (size_t k = 0; k < 4; k++) s = (s << 8) | (UInt8)ids[i + k];
        d->controls.push_back(new Control{s, key});
    }
    OpaqueWindowPtr* w = new OpaqueWindowPtr{};
    w->kind = kDialogWindowKind;
    w->dialog = d;
    d->window = w;
    gDialogs.push_back(d);
    // FreeDialog makes the matching PlatformUnregisterWindow call.
    PlatformRegisterWindow((WindowRef)w);
    *outWindow = (WindowRef)w;
    return noErr;
}

extern "C" OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl) {
    if (outControl) *outControl = nullptr;
    Dialog* d = DialogOf(inWindow);
    // Controls are told apart by signature alone, so a nonzero id matches nothing.
    if (!d || !inID || !outControl || inID->id != 0) return errUnknownControl;
    for (Control* c : d->controls)
        if (c->signature == inID->signature) {
            *outControl = (ControlRef)c;
            return noErr;
        }
    return errUnknownControl;
}

extern "C" void SetControlValue(ControlRef theControl, SInt16 newValue) {
    Control* c = (Control*)theControl;
    if (c) orvalund_dialog_set(c->dialog, IdOf(c->signature).c_str(), newValue);
}

extern "C" SInt16 GetControlValue(ControlRef theControl) {
    Control* c = (Control*)theControl;
    return c ? (SInt16)orvalund_dialog_get(c->dialog, IdOf(c->signature).c_str()) : 0;
}

extern "C" EventTargetRef GetWindowEventTarget(WindowRef inWindow) {
    Dialog* d = DialogOf(inWindow);
    return d ? (EventTargetRef)d : nullptr;
}

// The type list is copied, so the caller's array need not outlive the call; it may be null when
// inNumTypes is 0. The dialog owns the new Handler and deletes it when it is freed.
extern "C" OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                                        const EventTypeSpec* inList, void* inUserData, EventHandlerRef* outRef) {
    if (outRef) *outRef = nullptr;
    Dialog* d = DialogOfTarget(inTarget);
    if (!d || !inHandler || (inNumTypes > 0 && !inList)) return paramErr;
    Handler* h = new Handler{inHandler, std::vector<EventTypeSpec>(inList, inList + inNumTypes), inUserData};
    d->handlers.push_back(h);
    if (outRef) *outRef = (EventHandlerRef)h;
    return noErr;
}

extern "C" void ShowWindow(WindowRef) {
    // The dialog opens modally when its loop runs.
}

// Returns noErr for Cancel as well as OK; the caller learns the answer through the command sent to
// its handlers. A dialog whose loop is already running is refused.
extern "C" OSStatus RunAppModalLoopForWindow(WindowRef inWindow) {
    Dialog* d = DialogOf(inWindow);
    if (!d || d->running) return paramErr;
    d->busy++;
    d->running = true;
    // One answer, handled or not, ends the loop: a dialog nobody quits would come back at once.
    if (!d->disposePending) {
        // The call is suspended here while the page goes on running. If the window is disposed of
        // meanwhile, the busy count keeps d alive and SendCommand then calls no handler.
        int ok = orvalund_dialog_answer(d->key);
        SendCommand(d, ok ? kHICommandOK : kHICommandCancel);
    }
    d->running = false;
    // A DisposeWindow made from a handler takes effect here: busy went from 1 to 2 in SendCommand
    // and back to 1, and now reaches 0. That is why running is cleared first.
    if (--d->busy == 0 && d->disposePending) FreeDialog(d);
    return noErr;
}

extern "C" OSStatus QuitAppModalLoopForWindow(WindowRef inWindow) {
    Dialog* d = DialogOf(inWindow);
    if (!d) return paramErr;
    // Nothing to flag: the loop ends after its one answer anyway.
    return noErr;
}

// Frees an idle dialog at once; otherwise whichever of SendCommand or the modal loop brings busy
// to 0 does it. An unknown window or a second call before that is ignored.
extern "C" void DisposeWindow(WindowRef window) {
    Dialog* d = DialogOf(window);
    if (!d || d->disposePending) return;
    d->disposePending = true;
    if (d->busy == 0) FreeDialog(d);
}

