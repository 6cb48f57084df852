// The preferences record as its bytes, and a preferences file put where start-up reads it.
#pragma once
#include <sys/stat.h>

#include <string>

#include "TestBrowser.h"
#include "prefs.h"

namespace orvalund_test {

inline std::string PrefsBytes() { return std::string((const char*)&gPrefs, sizeof(gPrefs)); }

// Writes bytes as the browser's preferences file, making its folder first.
inline void PutPrefsFile(const TestBrowser& browser, const std::string& bytes) {
    mkdir((browser.ConfigHome() + "/Orvalund").c_str(), 0755);
    WriteFileBytes(browser.PrefsFile(), bytes);
}

}  // namespace orvalund_test
