// The Carbon events the dialogs send to their handlers, on both platforms: an EventRef points
// at a PlatformEvent, an EventHandlerRef at a PlatformHandler.
#pragma once
#include <vector>
#include "Dialogs.h"

struct PlatformHandler {
    EventHandlerUPP proc;
    std::vector<EventTypeSpec> types;
    void* userData;
};

struct PlatformEvent {
    UInt32 eventClass;
    UInt32 kind;
    bool hasCommand;
    HICommand command;
};

// True when the handler was installed for the event's class and kind.
bool PlatformHandlerWants(const PlatformHandler* h, const PlatformEvent* ev);
