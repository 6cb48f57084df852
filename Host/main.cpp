// orvalund-view: plays the browser for the Orvalund VR plug-in bundle. Options, start-up and
// shut-down; the runs themselves are in Headless.cpp and Windowed.cpp.
#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include "Host.h"

namespace host {

// A failed watch is only noted and the run goes on. When the file chooser is used this runs twice,
// once from ChooseFiles and again from Main. Setting a signal to ignored a second time changes
// nothing.
void InstallQuitHandlers() {
    if (!PlatformInstallQuitSignals()) Note("cannot watch for SIGINT and SIGTERM: " + std::string(strerror(errno)));
    // A reader that closed standard output does not end the run; the plug-in's lines just go.
    signal(SIGPIPE, SIG_IGN);
    // A download past the file size limit is a failed write the stream reports, not a kill that
    // would leave its temporary file behind.
    signal(SIGXFSZ, SIG_IGN);
}

// The size wished for the FILE at this position. An index past the end takes the last size: with
// 800x600 and 400x300 given, index 5 becomes min(5, 1) = 1, so 400x300. The empty list has to be
// handled first, because size() - 1 is unsigned and would wrap to a huge index.
PaneSize PaneSizeFor(const Options& options, size_t index) {
    if (options.sizes.empty()) return PaneSize();
    return options.sizes[std::min(index, options.sizes.size() - 1)];
}

// Three separate passes, so that every stream is broken off before the first instance is
// destroyed, and no stream is released until the last instance is gone. RunWindowed calls this on
// its early error returns as well, and before it disposes of the port the panes draw into.
void EndInstances(Run& run) {
    for (auto& inst : run.instances) StreamUserBreak(*inst);
    for (auto& inst : run.instances) CallDestroy(*inst);
    for (auto& inst : run.instances) StreamRelease(*inst);
}

// Written by hand beside the parser: an option added to kFlags or kValued, or a limit changed in
// ParseOptions, has to be changed here too. Asked for with --help it goes to standard output with
// status 0; a usage error prints just a pointer to it on standard error.
static const char kUsage[] =
    "Usage: orvalund-view [options] [FILE...]\n"
    "Shows each FILE (a panorama file or an http(s) URL) in a pane of the Orvalund\n"
    "VR plug-in. With a display, the panes share one resizable window, and with no\n"
    "FILE a file chooser asks for some. Without a display (DISPLAY unset), or with\n"
    "--snapshot, the run is headless on a virtual clock and ends with a PNG of the\n"
    "window, its panes left to right with 4-pixel margins, up to three across. A\n"
    "DISPLAY that cannot be opened is an error. A pane that cannot show its file\n"
    "says why over it.\n"
    "\n"
    "Options:\n"
    "  --plugin DIR          the plug-in bundle folder (default: OrvalundVR.plugin\n"
    "                        beside this program, else\n"
    "                        ../lib/orvalund/OrvalundVR.plugin from it)\n"
    "  --size WxH            pane size (default 800x600); repeat to give the FILEs\n"
    "                        their own sizes in turn, later FILEs take the last. A\n"
    "                        single FILE fills the window and follows its size.\n"
    "  --param NAME=VALUE    an embed attribute for every pane (repeatable); the\n"
    "                        plug-in gets src, width, height, type, then these in\n"
    "                        order\n"
    "  --user-agent UA       what the plug-in is told the browser is\n"
    "  --rate BYTES          deliver each stream at this many bytes per second\n"
    "                        (virtual seconds when headless); default: one block per\n"
    "                        idle tick\n"
    "  --snapshot OUT.png    run headless and write the window's picture to OUT.png\n"
    "  --headless            run headless even with a display (picture:\n"
    "                        orvalund-snapshot.png)\n"
    "  --after SECONDS       end the run after this long (virtual time when\n"
    "                        headless); a stream not delivered by then has failed.\n"
    "                        By default a headless run ends once every stream has\n"
    "                        ended, the script is played and nothing was drawn for 1\n"
    "                        s (at most 20 s, or 1 s past the script's last action);\n"
    "                        a window stays until closed\n"
    "  --script FILE         timed input for a headless run (implies headless), see\n"
    "                        below\n"
    "  --screen WxH          screen size the plug-in sees in headless runs (default\n"
    "                        1024x768)\n"
    "  --vram MB             video memory the plug-in is told the display has\n"
    "  --max-stream-size N   most bytes a stream may bring (default 2G); a bigger\n"
    "                        one fails. N is bytes, or KiB, MiB, GiB with a K, M or\n"
    "                        G after it\n"
    "  --verbose             in a window, print the plug-in's console lines on\n"
    "                        standard output, as headless runs do; otherwise they go\n"
    "                        to the log,\n"
    "                        $XDG_STATE_HOME/orvalund-view/orvalund-view.log (by\n"
    "                        default ~/.local/state/orvalund-view/orvalund-view.log)\n"
    "  --timing              at exit, print to stderr the median and 99th-percentile\n"
    "                        real time between frames and how long each\n"
    "                        NPP_StreamAsFile took\n"
    "  --version             print the program's version and the plug-in bundle's,\n"
    "                        then exit\n"
    "  --help                this text\n"
    "\n"
    "In a window (keys go to the pane under the pointer, else the pane clicked\n"
    "last):\n"
    "  drag with button 1    turn the view; let go while moving and it coasts to a\n"
    "                        stop\n"
    "  arrow keys            turn the view while held\n"
    "  wheel, + and -        zoom in (wheel away from you, +) and out\n"
    "  shift / control       zoom in / out while held, with the pointer over a pane\n"
    "  controller bar        zoom in / zoom out while pressed; a click on the logo\n"
    "                        opens the home page, the globe the panorama directory;\n"
    "                        preferences; minimize / maximize the bar\n"
    "  F1                    the preferences dialog (Enter: OK, Escape: Cancel)\n"
    "  F11                   full screen, and back\n"
    "  q, Escape, Ctrl-Q, Ctrl-W, the window's close button, or Ctrl-C in the\n"
    "  terminal end the run. Several panes share the window in a grid that fits the\n"
    "  screen and reflows when the window is resized; --size is each pane's wish.\n"
    "\n"
    "Script format: one action per line, '#' starts a comment, blank lines are\n"
    "ignored. Each line starts with its time T in seconds from the start of the run;\n"
    "times must not decrease.\n"
    "  T move X Y            pointer to (X, Y) in window pixels, gliding from the\n"
    "                        last move\n"
    "  T press               button down (the pane under the pointer gets the press)\n"
    "  T release             button up\n"
    "  T down KEY            KEY held down: shift, control or F1 (F1 goes to the\n"
    "                        pane under the pointer, or the only pane)\n"
    "  T up KEY              KEY let go\n"
    "  T set NAME VALUE      set a control of the open dialog: Tcom, Dfri or hiql\n"
    "  T command ID          press a dialog button: ok, cancel, or a four-character\n"
    "                        ID\n"
    "Example:\n"
    "  0.5 move 400 300\n"
    "  1.0 press\n"
    "  1.5 move 600 300   # drag to the right\n"
    "  2.0 release\n"
    "\n"
    "Exit status: 0 success, 1 the plug-in could not be loaded or started (or the\n"
    "run failed; headless, also when every stream failed: each failure is named on\n"
    "standard error), 2 a usage error, a FILE that does not exist (a headless run\n"
    "still shows the others first) or a DISPLAY that cannot be opened.\n";

// Reports and returns false, but does not end the program: the caller still has to return status 2
// itself.
static bool UsageError(const std::string& text) {
    Note(text);
    fprintf(stderr, "Try 'orvalund-view --help'.\n");
    return false;
}

// Reads WIDTHxHEIGHT with both numbers within lo and hi. The outputs are written after the last
// check, so a refused text leaves the caller's values as they were.
static bool ParseSize(const std::string& s, int lo, int hi, int* w, int* h) {
    int a = 0, b = 0;
    char x = 0, extra = 0;
    // The count must be exactly 3. The fourth conversion is there to catch trailing text:
    // "800x600" converts 3 items, "800x600p" converts 4 and is refused, "800x" stops at 2.
    if (sscanf(s.c_str(), "%d%c%d%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X')) return false;
    if (a < lo || a > hi || b < lo || b > hi) return false;
    // %d would also take signs and leading blanks, so "+800x600" or "800x 600" gets as far as this
    // line and is turned away here.
    if (s.find_first_not_of("0123456789xX") != std::string::npos) return false;
    *w = a;
    *h = b;
    return true;
}

// Takes the whole string as one finite number from lo to hi, both included, and leaves *out alone
// on failure.
static bool ParseNumber(const std::string& s, double lo, double hi, double* out) {
    // strtod gives 0 for an empty string and stops at its terminator, so without this test an
    // empty value would pass as 0 wherever lo is 0, as it is for --after.
    if (s.empty()) return false;
    char* end = nullptr;
    double v = strtod(s.c_str(), &end);
    // Text left over after the number, as in "1.5s", fails on *end. isfinite turns away "inf" and
    // "nan", and also "1e999", which strtod returns as infinity.
    if (*end != '\0' || !isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A desktop's %U hands local files over as file: URLs; the plug-in wants their paths.
static std::string LocalFile(const std::string& arg) {
    std::string p;
    if (strncasecmp(arg.c_str(), "file:///", 8) == 0) p = arg.substr(7);
    else if (strncasecmp(arg.c_str(), "file://localhost/", 17) == 0) p = arg.substr(16);
    else return arg;
    std::string out;
    for (size_t i = 0; i < p.size(); i++) {
        int v = 0;
        // Both hex digits must be there, so a "%" or "%4" at the end of the path is copied as it
        // stands. Decoded text is not looked at again: "%2541" gives "%41", not "A".
        if (p[i] == '%' && i + 2 < p.size() && isxdigit((unsigned char)p[i + 1]) && isxdigit((unsigned char)p[i + 2]) &&
            (v = (int)strtol(p.substr(i + 1, 2).c_str(), nullptr, 16)) != 0) {
            out += (char)v;   // %00 stays as it is: a path cannot hold it
            // Together with the loop's own step this passes all three characters of the escape.
            i += 2;
        } else {
            out += p[i];
        }
    }
    return out;
}

// Bytes, or KiB, MiB, GiB with a K, M or G after the whole number.
static bool ParseByteCount(const std::string& s, uint64_t* out) {
    // The position of the first character that is not a digit, or npos when the text is all digits
    // or empty; hence the separate test for empty on the next line.
    size_t digits = s.find_first_not_of("0123456789");
    if (s.empty() || digits == 0) return false;
    // At most one character may follow the digits: in "512K" digits is 3 and the length 4, while
    // "512KB" has length 5 and is refused.
    if (digits != std::string::npos && digits + 1 != s.size()) return false;
    unsigned shift = 0;
    if (digits != std::string::npos) {
        char unit = (char)toupper((unsigned char)s[digits]);
        shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : 0;
        // A shift of 0 here can only mean an unknown unit, since a plain number without a unit
        // does not enter this block.
        if (!shift) return false;
    }
    // strtoull reports overflow through errno, and its result then equals the largest valid value,
    // so errno has to be cleared before the call to tell the two apart.
    errno = 0;
    unsigned long long v = strtoull(s.substr(0, digits).c_str(), nullptr, 10);
    // Compares before shifting, so the shift cannot lose high bits. For G the limit is UINT64_MAX
    // >> 30 = 17179869183; one more would need 65 bits. Zero is refused as well.
    if (errno == ERANGE || v == 0 || v > (UINT64_MAX >> shift)) return false;
    *out = (uint64_t)v << shift;
    return true;
}

// What Main does next: kParsed goes on, kHelp prints the usage text and ends with 0, kBad ends
// with 2, its message already printed by Bad.
enum ParseResult { kParsed, kHelp, kBad };

// Lets a branch of ParseOptions report its error and leave in one statement.
static ParseResult Bad(const std::string& text) {
    UsageError(text);
    return kBad;
}

// Works from left to right and stops at the first error or --help, so what comes after --help is
// not checked. The options are filled in on the way and may be half set when kBad comes back.
// Repeated --size and --param add up, in order; for the other valued options the last one given
// wins.
static ParseResult ParseOptions(int argc, char** argv, Options* o) {
    bool optionsEnd = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // A lone "-" or an empty argument counts as a FILE, and so does everything after "--",
        // which is how a file whose name starts with a dash can be given.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            o->files.push_back(LocalFile(arg));
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        size_t eq = arg.find('=');
        // The first "=" alone separates name from value, so "--param=a=b" gives the value "a=b",
        // which the --param branch then splits for itself.
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        static const char* const kFlags[] = {"--help", "--headless", "--timing", "--version", "--verbose"};
        static const char* const kValued[] = {"--plugin", "--size",   "--param",  "--user-agent", "--rate",
                                              "--snapshot", "--after", "--script", "--screen",     "--vram",
                                              "--max-stream-size"};
        bool flag = false, valued = false;
        for (const char* f : kFlags) flag = flag || name == f;
        for (const char* f : kValued) valued = valued || name == f;
        // Set after the table lookups because -h is in neither table; as --help it then goes
        // through the ordinary flag path.
        if (name == "-h") flag = true, name = "--help";
        if (!flag && !valued) return Bad("unknown option '" + arg + "'");
        if (flag) {
            if (inlineValue) return Bad("option " + name + " takes no value");
            if (name == "--help") return kHelp;
            if (name == "--headless") o->headless = true;
            if (name == "--timing") o->timing = true;
            if (name == "--version") o->version = true;
            if (name == "--verbose") o->verbose = true;
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) return Bad("option " + name + " needs a value");
            // The next argument is taken as the value whatever it looks like, a leading dash
            // included, and stepping i keeps it from being read again as an option or FILE.
            value = argv[++i];
        }
        if (name == "--plugin") {
            o->pluginDir = value;
        } else if (name == "--size") {
            PaneSize s;
            if (!ParseSize(value, 1, 8192, &s.width, &s.height))
                return Bad("--size wants WIDTHxHEIGHT in pixels (1 to 8192), not '" + value + "'");
            o->sizes.push_back(s);
        } else if (name == "--param") {
            // Splits at the first "=": "a=b=c" is the attribute a with the value "b=c". An empty
            // value is allowed, an empty name is not.
            size_t e = value.find('=');
            if (e == std::string::npos || e == 0)
                return Bad("--param wants NAME=VALUE, not '" + value + "'");
            o->params.emplace_back(value.substr(0, e), value.substr(e + 1));
        } else if (name == "--user-agent") {
            o->userAgent = value;
        } else if (name == "--rate") {
            if (!ParseNumber(value, 1.0, 1e12, &o->rate))
                return Bad("--rate wants bytes per second (at least 1), not '" + value + "'");
        } else if (name == "--snapshot") {
            if (value.empty()) return Bad("--snapshot wants a file name");
            o->snapshot = value;
        } else if (name == "--after") {
            if (!ParseNumber(value, 0.0, 1e6, &o->after))
                return Bad("--after wants seconds (0 or more), not '" + value + "'");
        } else if (name == "--script") {
            o->scriptFile = value;
        } else if (name == "--screen") {
            if (!ParseSize(value, 1, 16384, &o->screenWidth, &o->screenHeight))
                return Bad("--screen wants WIDTHxHEIGHT in pixels, not '" + value + "'");
        } else if (name == "--vram") {
            double mb = 0;
            // ParseNumber also lets fractions through; comparing with floor refuses 1.5 but takes
            // "1e3" as 1000.
            if (!ParseNumber(value, 1.0, 1048576.0, &mb) || mb != floor(mb))
                return Bad("--vram wants whole megabytes (1 to 1048576), not '" + value + "'");
            o->vramMB = (long)mb;
        } else if (name == "--max-stream-size") {
            if (!ParseByteCount(value, &o->maxStreamSize))
                return Bad("--max-stream-size wants a number of bytes (at least 1), with K, M or G for KiB, MiB "
                           "or GiB, not '" + value + "'");
        }
    }
    return kParsed;
}

// In a window the plug-in's console lines go to the viewer's own log, a file of a few runs:
// $XDG_STATE_HOME/orvalund-view/orvalund-view.log, the previous one beside it once it grows
// past 1 MiB. Headless runs keep them on standard output, where scripts read them.
std::string LogPath() {
    // XDG_STATE_HOME counts only as an absolute path; unset, empty or relative, it gives way to
    // HOME. With neither usable the result is empty, and ConsoleToLog then leaves standard output
    // alone.
    const char* state = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    std::string dir;
    if (state && state[0] == '/') dir = state;
    else if (home && *home) dir = std::string(home) + "/.local/state";
    else return "";
    return dir + "/orvalund-view/orvalund-view.log";
}

// Redirects descriptor 1 itself rather than the stdout stream, so output written straight to the
// descriptor goes to the log too. Main calls this before it initializes the plug-in, so the
// plug-in's first lines are caught.
static void ConsoleToLog(const Options& o) {
    std::string path = LogPath();
    if (path.empty()) return;
    // Makes each parent folder in turn, starting after the leading slash: for /home/u/x.log that
    // is /home, then /home/u. The file's own name has no slash after it and is left to open. A
    // folder that could not be made shows up as a failure of open below.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);   // what exists already stays as it is
    struct stat st;
    // Has to come before open: a descriptor opened earlier would follow the renamed file. rename
    // replaces an older .old, so one previous log is kept. The size is looked at once per run, so
    // a long run can take the log well past the limit.
    if (stat(path.c_str(), &st) == 0 && st.st_size > (1 << 20)) rename(path.c_str(), (path + ".old").c_str());
    // O_APPEND puts each write at the current end, so viewers running side by side do not
    // overwrite one another. The close-on-exec flag belongs to this descriptor; the copy dup2
    // makes as standard output does not carry it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        Note("cannot write the log " + path + " (" + strerror(errno) + "); the plug-in's lines stay here");
        return;
    }
    // Text still buffered from before belongs to the old standard output; flushed after dup2 it
    // would land in the log.
    fflush(stdout);
    std::string head = "---- orvalund-view " ORVALUND_VERSION ", process " + std::to_string(getpid()) + ":";
    for (const std::string& f : o.files) head += " " + f;
    head += "\n";
    ssize_t n = write(fd, head.data(), head.size());
    (void)n;
    if (dup2(fd, STDOUT_FILENO) < 0) Note("cannot write the log " + path + ": " + strerror(errno));
    close(fd);
    // A line at a time, as on a terminal: the log says what happened while the window is open.
    setvbuf(stdout, nullptr, _IOLBF, 0);
}

// Where the sample panoramas are: installed beside the program's share folder, else (a program
// run from its build folder) the source tree's.
static std::string SamplesDir() {
    // Three levels up from the bundle: /usr/lib/orvalund/OrvalundVR.plugin leads to
    // /usr/share/orvalund/examples. It starts from the default bundle even when --plugin names
    // another.
    std::string bundle = DefaultBundleDir();
    std::string installed = AbsolutePath(bundle + "/../../../share/orvalund/examples");
    struct stat st;
    if (stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return installed;
#ifdef ORVALUND_SOURCE_EXAMPLES
    if (stat(ORVALUND_SOURCE_EXAMPLES, &st) == 0 && S_ISDIR(st.st_mode)) return ORVALUND_SOURCE_EXAMPLES;
#endif
    // Empty means no samples folder was found; ChooseFiles then passes a null start folder.
    return "";
}

// Called back with the Options that ChooseFiles handed over as user. The path is copied into a
// string of its own, and is added as given, without the file: URL decoding that command line
// arguments get.
static void AddChosen(const char* path, void* user) { ((Options*)user)->files.push_back(path); }

// No FILE given: GTK's file chooser, for the types the bundle opens. How many were chosen; 0
// when the user cancelled, -1 when no chooser could be shown (no display).
static int ChooseFiles(Options* o) {
    // This bundle is read just for its file types and dropped again; nothing is loaded from it,
    // and Main reads the types afresh into its own.
    Bundle bundle;
    bundle.dir = AbsolutePath(o->pluginDir.empty() ? DefaultBundleDir() : o->pluginDir);
    std::string error;
    if (!ReadBundleTypes(&bundle, &error)) return -1;
    std::vector<std::string> patterns;
    for (const auto& t : bundle.types)
        for (const std::string& e : t.second) {
            // Both cases, as cameras and old systems name them.
            std::string lower = e, upper = e;
            // The cast matters: tolower and toupper are undefined for negative values, which a
            // plain char outside ASCII can have.
            for (char& c : lower) c = (char)tolower((unsigned char)c);
            for (char& c : upper) c = (char)toupper((unsigned char)c);
            patterns.push_back("*." + lower);
            patterns.push_back("*." + upper);
        }
    std::vector<const char*> list;
    // These pointers lead into the strings of patterns, so the list is built once patterns is
    // complete; adding to patterns afterwards could move the strings and leave the pointers
    // dangling.
    for (const std::string& p : patterns) list.push_back(p.c_str());
    std::string samples = SamplesDir();
    // Main installs the handlers much later, so this covers the time the chooser is open.
    InstallQuitHandlers();
    return PlatformChooseFiles("Open a panorama - Orvalund VR", "Panoramas", list.data(), (int)list.size(),
                               samples.empty() ? nullptr : samples.c_str(), AddChosen, o);
}

// The program's version (from the build) and the bundle's (from its Info.ini).
static int PrintVersion(const Options& o) {
    // Printed before the bundle is read, so the program's own version appears even when the bundle
    // cannot be read and the status is 1.
    printf("orvalund-view %s\n", ORVALUND_VERSION);
    Bundle bundle;
    bundle.dir = AbsolutePath(o.pluginDir.empty() ? DefaultBundleDir() : o.pluginDir);
    std::string error;
    if (!ReadBundleTypes(&bundle, &error)) {
        Note(error);
        return 1;
    }
    printf("Orvalund VR plug-in %s (%s)\n", bundle.version.empty() ? "of no stated version" : bundle.version.c_str(),
           bundle.dir.c_str());
    return 0;
}

// Goes from cheap checks to costly steps: options, files, script and types are settled before the
// plug-in is loaded, and the platform is set up before it is initialized. Each early return undoes
// just what was done so far: StreamsCleanup once StreamsInit has succeeded, bundle.shutdown once
// NP_Initialize has.
static int Main(int argc, char** argv) {
    Run run;
    Options& o = run.options;
    ParseResult parsed = ParseOptions(argc, argv, &o);
    if (parsed == kHelp) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (parsed == kBad) return 2;
    // Comes before the test for files, so --version needs no FILE and opens no chooser.
    if (o.version) return PrintVersion(o);
    bool headlessAsked = o.headless || !o.snapshot.empty() || !o.scriptFile.empty();
    if (o.files.empty()) {
        // Started from a menu: the user picks what to see.
        int picked = headlessAsked ? -1 : ChooseFiles(&o);
        // Cancelling the chooser is a normal end, not a usage error.
        if (picked == 0) return 0;
        if (picked < 0) {
            UsageError("no FILE to show");
            return 2;
        }
    }
    // A FILE that is not there: with others, its pane says so and the rest open.
    size_t missingFiles = 0;
    for (const std::string& f : o.files) {
        if (IsURL(f)) continue;
        struct stat st;
        if (stat(f.c_str(), &st) != 0) {
            Note(f + ": " + strerror(errno));
            missingFiles++;
        } else if (S_ISDIR(st.st_mode)) {
            Note(f + ": is a folder, not a file");
            missingFiles++;
        }
    }
    // URLs are not counted as missing, so one URL beside a missing file still runs. The list
    // cannot be empty here, so 0 == 0 does not arise.
    if (missingFiles == o.files.size()) return 2;
    if (!o.scriptFile.empty()) {
        std::string error;
        if (!ParseScriptFile(o.scriptFile, &run.script, &error)) {
            Note(error);
            return 2;
        }
    }

    Bundle bundle;
    bundle.dir = AbsolutePath(o.pluginDir.empty() ? DefaultBundleDir() : o.pluginDir);
    std::string error;
    if (!ReadBundleTypes(&bundle, &error)) {
        Note(error);
        return 1;
    }
    std::vector<std::string> types;
    // Missing files go through this as well, which keeps types in step with o.files; the instance
    // loop below pairs them by index. One FILE of a type the plug-in does not open ends the whole
    // run.
    for (const std::string& f : o.files) {
        std::string type = MimeTypeFor(bundle, f);
        if (type.empty()) {
            UsageError(f + ": the plug-in does not open this type of file (it opens " + BundleExtensions(bundle) +
                       ")");
            return 2;
        }
        types.push_back(type);
    }
    if (!LoadBundle(&bundle, &error)) {
        Note(error);
        return 1;
    }
    if (!StreamsInit(o.maxStreamSize, &error)) {
        Note(error);
        return 1;
    }
    if (!o.userAgent.empty()) SetUserAgent(o.userAgent);
    InstallQuitHandlers();

    // The platform is set up before the plug-in starts, so it sees one world from the beginning.
    PlatformRegisterBundle(bundle.dir.c_str());
    // Worked out again as a variable, because failing to open a display may still turn it true
    // below.
    bool headless = o.headless || !o.snapshot.empty() || !o.scriptFile.empty();
    if (!headless && !PlatformOpenDisplay(nullptr)) {
        const char* display = getenv("DISPLAY");
        // A DISPLAY that is set says the user wanted a window, so failing to open it is an error;
        // with none set the run falls back to headless.
        if (display && *display) {
            Note(std::string("cannot open the display '") + display + "' (DISPLAY); use --snapshot or --headless "
                 "to run without one");
            StreamsCleanup();
            return 2;
        }
        Note("no display could be opened; running headless");
        headless = true;
    }
    if (!headless) PlatformExitOnDisplayLoss();   // the temporary files go even then
    if (!headless && !o.verbose) ConsoleToLog(o);
    if (headless) {
        PlatformSetHeadless(true);
        PlatformUseVirtualClock(true);
        // ParseSize sets both numbers together and refuses anything below 1, so testing the width
        // is enough.
        if (o.screenWidth > 0) PlatformSetOffscreenScreenSize(o.screenWidth, o.screenHeight);
    }
    // Widened before multiplying, so the product is worked out in 64 bits: the largest value
    // allowed, 1048576 MB, is 2^40 bytes. 64 MB comes to 67108864.
    if (o.vramMB > 0) PlatformSetVideoMemoryOverride((SInt64)o.vramMB * 1024 * 1024);

    // Static, so the table outlives this function and its address stays valid for a plug-in that
    // keeps it.
    static NPNetscapeFuncs browserFuncs;
    FillBrowserFuncs(&browserFuncs);
    NPError err = bundle.initialize(&browserFuncs);
    if (err != NPERR_NO_ERROR) {
        Note("NP_Initialize of the plug-in failed (error " + std::to_string(err) + ")");
        StreamsCleanup();
        return 1;
    }
    NPPluginFuncs& funcs = PluginFuncs();
    // Cleared first, so an entry point the plug-in does not fill in reads as null; size tells the
    // plug-in how much of the table it may write.
    memset(&funcs, 0, sizeof funcs);
    funcs.size = sizeof funcs;
    err = bundle.getEntryPoints(&funcs);
    std::string missing;
    if (err != NPERR_NO_ERROR || !PluginFuncsComplete(&missing)) {
        Note(err != NPERR_NO_ERROR ? "NP_GetEntryPoints of the plug-in failed (error " + std::to_string(err) + ")"
                                   : "the plug-in gave no '" + missing + "' entry point");
        // NP_Initialize has succeeded by now, so it is paired with a shutdown; the failure above
        // it returns without one.
        bundle.shutdown();
        StreamsCleanup();
        return 1;
    }

    int status = 0;
    bool single = o.files.size() == 1;
    for (size_t i = 0; i < o.files.size(); i++) {
        auto inst = std::make_unique<Instance>();
        inst->index = (int)i;
        inst->file = o.files[i];
        inst->mimeType = types[i];
        PaneSize size = PaneSizeFor(o, i);
        // The attributes of an embed element, in the order a browser passes them.
        inst->names = {"src", "width", "height", "type"};
        // A single pane fills the window and follows its size, hence 100%. With several, each is
        // told its wished size, say "800" and "600". Names and values must stay equally long, as
        // they are matched by position.
        inst->values = {o.files[i], single ? "100%" : std::to_string(size.width),
                        single ? "100%" : std::to_string(size.height), types[i]};
        // As a browser hands a page's text to a plug-in: in the system's encoding.
        for (const auto& p : o.params) {
            inst->names.push_back(p.first);
            // Converted in two calls: the first, without a buffer, gives the length to make room
            // for, plus one byte; the second fills the buffer, and the string is cut to the length
            // that call returns.
            std::string text(PlatformMacRomanFromUTF8(p.second.c_str(), nullptr, 0) + 1, '\0');
            text.resize(PlatformMacRomanFromUTF8(p.second.c_str(), &text[0], text.size()));
            inst->values.push_back(text);
        }
        StreamPrepare(*inst);
        err = CallNew(*inst);
        // A failed instance is kept in the list, so the other panes hold their places in the grid,
        // and the status stays 1 even if the run itself ends well.
        if (err != NPERR_NO_ERROR) {
            Note("the plug-in could not make an instance for " + inst->file + " (NPP_New error " +
                 std::to_string(err) + "); its pane stays empty");
            status = 1;
        }
        // Moves the owning pointer, not the Instance: its address stays the same while the list
        // grows, which matters because the window code keeps raw Instance pointers. inst is empty
        // after this line.
        run.instances.push_back(std::move(inst));
    }

    int runStatus = headless ? RunHeadless(run) : RunWindowed(run);
    // A run that went well does not wipe out the 1 from a failed NPP_New above.
    if (runStatus != 0) status = runStatus;
    if (missingFiles && headless) status = 2;   // as when nothing opened: a FILE that does not exist
    bundle.shutdown();
    StreamsCleanup();
    // The report reads the Instance objects, which still exist here: EndInstances ends their
    // plug-in side but leaves them in run.instances.
    if (o.timing) fputs(TimingReport(run.instances).c_str(), stderr);
    fflush(stdout);
    return status;
}

}  // namespace host

int main(int argc, char** argv) {
    // Comes ahead of everything in Main, so no option has been read and no plug-in or display
    // opened when it is called.
    PlatformRestartWithHugePageMalloc(argv);
    return host::Main(argc, argv);
}
