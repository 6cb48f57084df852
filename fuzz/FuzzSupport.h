// What every fuzz target shares: the input as a file (the plug-in reads files, never memory),
// quiet standard output, and a browser stand-in with one offscreen pane.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "main.h"

namespace orvalund_fuzz {

// Every target's LLVMFuzzerInitialize calls this first, with libFuzzer's arguments: it takes the
// time limit of one input from -timeout=N (libFuzzer's default when absent, none for 0).
void Initialize(int argc, char** argv);

// Held for the whole of one input. libFuzzer looks at how long an input has run only on a
// timer of N/2 + 1 seconds, so an input is sure to be caught only after 1.5 N + 1 s (an input
// of 33 s passed under -timeout=20); this arms a timer of exactly the limit on the fuzzing
// thread, whose signal has libFuzzer's own check find the limit reached and report the
// timeout as it reports any. With ORVALUND_FUZZ_STALL set (the hang check of fuzz/run.sh), an
// input starting "STALL <milliseconds>" waits that long first.
class InputWatch {
public:
    InputWatch(const uint8_t* data, size_t size);
    ~InputWatch();
};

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
// NPP_WriteReady allows, the local file, the end of the stream. The faces or sections it loads
// are released before it returns, so that an input leaves nothing behind: libFuzzer runs an
// input a second time (its time then counted as two inputs) whenever it made more allocations
// than it freed.
void StreamFile(NPP npp, const char* url, const char* mime, const uint8_t* data, size_t size);

}  // namespace orvalund_fuzz
