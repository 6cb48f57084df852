// What every fuzz target shares: the input as a file (the plug-in reads files, never memory),
// quiet standard output, and a browser stand-in with one offscreen pane.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "main.h"

namespace orvalund_fuzz {

// A private folder for this process, made on first use and removed at exit.
const std::string& WorkDir();

// Writes the bytes to WorkDir()/name (replacing it) and returns the path.
std::string WriteInput(const char* name, const uint8_t* data, size_t size);

// The plug-in prints a line for nearly every step; the fuzzer's own reports go to stderr.
void QuietStdout();

// NP_Initialize with the bundle of this build, headless, on the virtual clock, with the
// preferences under WorkDir(). Returns the plug-in's functions.
const NPPluginFuncs& StartPlugin();

// A live instance with a pane of 64 x 64 pixels, its draw context made.
NPP PaneInstance();

// Gives the file to the instance as a browser does: a new stream, writes of at most what
// NPP_WriteReady allows, the local file, the end of the stream. The instance's faces or
// sections of the load before are released first, as a fresh instance would have none.
void StreamFile(NPP npp, const char* url, const char* mime, const uint8_t* data, size_t size);

}  // namespace orvalund_fuzz
