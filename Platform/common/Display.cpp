// The main display's registry, on both platforms: its video memory as a number object. Each
// platform's Display.cpp says what its renderer has; a host or test may set the figure instead.
#include <limits.h>
#include <string.h>
#include "CFObject.h"
#include "Display.h"
#include "Internal.h"

namespace {

const CFTypeID kNumberTypeID = 0x43464E6D;   // 'CFNm'
const CGDirectDisplayID kMainDisplayID = 1;
const io_service_t kMainDisplayService = 0x1001;
enum { kNumberSInt8 = 1, kNumberSInt16 = 2, kNumberSInt32 = kCFNumberSInt32Type, kNumberSInt64 = kCFNumberSInt64Type };

SInt64 gVideoMemoryOverride = 0;

struct NumberObject {
    CFObject head;
    SInt64 value;
};

void DestroyNumber(CFObject* o) { delete (NumberObject*)o; }

bool VideoMemoryBytes(long long* bytes) {
    if (gVideoMemoryOverride != 0) {
        *bytes = gVideoMemoryOverride;
        return true;
    }
    return PlatformRendererVideoMemory(bytes);
}

}  // namespace

extern "C" {

void PlatformSetVideoMemoryOverride(SInt64 bytes) { gVideoMemoryOverride = bytes; }

CGDirectDisplayID CGMainDisplayID(void) { return kMainDisplayID; }

io_service_t CGDisplayIOServicePort(CGDirectDisplayID display) {
    return display == kMainDisplayID ? kMainDisplayService : 0;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_service_t entry, CFStringRef key, CFAllocatorRef, IOOptionBits) {
    if (entry != kMainDisplayService || !key || strcmp((const char*)key, kIOFBMemorySizeKey) != 0)
        return nullptr;
    long long bytes = 0;
    if (!VideoMemoryBytes(&bytes)) return nullptr;
    NumberObject* n = new NumberObject();
    n->head.typeID = kNumberTypeID;
    n->head.destroy = DestroyNumber;
    n->value = (SInt64)bytes;
    return n;
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? ((const CFObject*)cf)->typeID : 0; }

CFTypeID CFNumberGetTypeID(void) { return kNumberTypeID; }

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    if (!number || !valuePtr || CFGetTypeID(number) != kNumberTypeID) return false;
    SInt64 v = ((const NumberObject*)number)->value;
    SInt64 lo, hi;
    switch (theType) {
    case kNumberSInt8: lo = SCHAR_MIN; hi = SCHAR_MAX; break;
    case kNumberSInt16: lo = SHRT_MIN; hi = SHRT_MAX; break;
    case kNumberSInt32: lo = INT_MIN; hi = INT_MAX; break;
    case kNumberSInt64: *(SInt64*)valuePtr = v; return true;
    default: return false;
    }
    // Out of range: the nearest value the type holds, and the conversion reported as lossy.
    bool exact = v >= lo && v <= hi;
    SInt64 c = v < lo ? lo : (v > hi ? hi : v);
    if (theType == kNumberSInt8) *(SInt8*)valuePtr = (SInt8)c;
    else if (theType == kNumberSInt16) *(SInt16*)valuePtr = (SInt16)c;
    else *(SInt32*)valuePtr = (SInt32)c;
    return exact;
}

}  // extern "C"
