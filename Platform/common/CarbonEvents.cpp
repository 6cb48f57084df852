// Reading the events the dialogs send, and the handlers' procedure pointers, on both platforms.
#include <string.h>
#include <algorithm>
#include "CarbonEvents.h"
#include "Files.h"

bool PlatformHandlerWants(const PlatformHandler* h, const PlatformEvent* ev) {
    for (const EventTypeSpec& t : h->types)
        if (t.eventClass == ev->eventClass && t.eventKind == ev->kind) return true;
    return false;
}

extern "C" {

// The routine itself serves as its universal procedure pointer on these platforms.
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) { return userRoutine; }

void DisposeEventHandlerUPP(EventHandlerUPP userUPP) { (void)userUPP; }

UInt32 GetEventKind(EventRef inEvent) { return inEvent ? ((PlatformEvent*)inEvent)->kind : 0; }

UInt32 GetEventClass(EventRef inEvent) { return inEvent ? ((PlatformEvent*)inEvent)->eventClass : 0; }

OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                           EventParamType* outActualType, UInt32 inBufferSize, UInt32* outActualSize, void* outData) {
    PlatformEvent* ev = (PlatformEvent*)inEvent;
    if (!ev) return paramErr;
    if (inName != kEventParamDirectObject || inDesiredType != typeHICommand || !ev->hasCommand)
        return eventParameterNotFoundErr;
    if (outActualType) *outActualType = typeHICommand;
    if (outActualSize) *outActualSize = (UInt32)sizeof(HICommand);
    // Callers written for a smaller record (14 bytes) get its leading fields.
    if (outData) memcpy(outData, &ev->command, std::min<size_t>(inBufferSize, sizeof(HICommand)));
    return noErr;
}

}  // extern "C"
