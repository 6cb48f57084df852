// Basic types shared by the platform layer and the plug-in.
#pragma once
#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef unsigned char Boolean;
typedef char* Ptr;
typedef Ptr* Handle;
typedef long Size;
typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef UInt32 ItemCount;
typedef SInt16 ScriptCode;
typedef UInt8 Style;

typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStr255Param;

enum { noErr = 0, memFullErr = -108 };
#ifndef __cplusplus
#ifndef true
#define true 1
#define false 0
#endif
#endif

// A QuickDraw point and rectangle: y downward, 16-bit fields.
typedef struct Point {
    SInt16 v;
    SInt16 h;
} Point;

typedef struct Rect {
    SInt16 top;
    SInt16 left;
    SInt16 bottom;
    SInt16 right;
} Rect;

// 64-bit unsigned value in two halves.
typedef struct UnsignedWide {
    UInt32 hi;
    UInt32 lo;
} UnsignedWide;

// Opaque platform objects.
typedef struct OpaqueGrafPtr* CGrafPtr;   // a drawing port: window port, offscreen port or offscreen image
typedef CGrafPtr GrafPtr;
typedef struct OpaqueWindowPtr* WindowRef;
typedef WindowRef WindowPtr;

// Strings handed to the bundle and dialog services are plain C strings in disguise.
typedef const struct __CFString* CFStringRef;
#define CFSTR(s) ((CFStringRef)(s))

// Pascal string helpers.
void c2pstrcpy(StringPtr dst, const char* src);      // at most 255 characters
void p2cstrcpy(char* dst, ConstStr255Param src);       // dst holds src[0] + 1 bytes

#ifdef __cplusplus
}
#endif
