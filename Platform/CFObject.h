// Common head of every Core Foundation stand-in object, so that one CFRelease
// can free objects made by any platform file.
#pragma once
#include "include/MacTypes.h"

struct CFObject {
    UInt32 typeID;
    void (*destroy)(CFObject*);
};
