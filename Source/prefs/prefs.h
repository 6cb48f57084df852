// Preferences record, file and dialog.
#pragma once
#include "MacTypes.h"

typedef struct PrefsType {
    UInt8 textureMode;          // 1 compress, 2 never compress, else automatic
    UInt8 frictionMode;         // 1 always, 2 never, else the page decides
    UInt8 smoothLargeTextures;  // smooth scaling above 800 pixels
    UInt8 reserved[100];
} PrefsType;

extern PrefsType gPrefs;

void InitDefaultPrefs(void);
OSErr LoadPrefs(void);
void SavePrefs(void);
void DoPrefsDialog(int instanceNum);
// The dialog's window while it is open; null otherwise.
extern WindowRef gPrefsWindow;
