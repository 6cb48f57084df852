// The main display and its registry properties (video memory).
#pragma once
#include "MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 CGDirectDisplayID;
typedef UInt32 io_service_t;
typedef UInt32 CFTypeID;
typedef const void* CFTypeRef;
typedef const struct OpaqueCFNumber* CFNumberRef;
typedef const void* CFAllocatorRef;
typedef UInt32 IOOptionBits;
enum { kCFNumberSInt32Type = 3, kCFNumberSInt64Type = 4 };
typedef SInt32 CFNumberType;
#define kCFAllocatorDefault ((CFAllocatorRef)0)
#define kIOFBMemorySizeKey "IOFBMemorySize"

CGDirectDisplayID CGMainDisplayID(void);
io_service_t CGDisplayIOServicePort(CGDirectDisplayID display);
// "IOFBMemorySize": the video memory in bytes as a number (GLX_MESA_query_renderer of the
// display's renderer; offscreen runs answer what a window would). Null when unknown.
// Release with CFRelease (Bundle.h).
CFTypeRef IORegistryEntryCreateCFProperty(io_service_t entry, CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);
CFTypeID CFGetTypeID(CFTypeRef cf);
CFTypeID CFNumberGetTypeID(void);
// A value beyond the range of the asked type is clamped to it; returns false then.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);

#ifdef __cplusplus
}
#endif
