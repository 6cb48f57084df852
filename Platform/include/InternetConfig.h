// Opening a URL in the user's browser: $BROWSER when set, else xdg-open, always started
// with an argument vector.
#pragma once
#include "MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueICInstance* ICInstance;
enum {
    icPrefNotFoundErr = -666,
    icNoURLErr = -673,
    icConfigNotFoundErr = -674,
    icConfigInappropriateErr = -675
};

OSStatus ICStart(ICInstance* inst, OSType signature);
OSStatus ICLaunchURL(ICInstance inst, ConstStr255Param hint, const void* data, long len, long* selStart,
                     long* selEnd);
OSStatus ICStop(ICInstance inst);

#ifdef __cplusplus
}
#endif
