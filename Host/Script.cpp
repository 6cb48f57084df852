// The input script of headless runs: one timed action per line, read whole before anything runs.
#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <fstream>
#include <sstream>
#include "Host.h"

namespace host {

// Turns script text into a list of timed actions. The file reader passes its whole content to the
// text parser, which cuts comments, splits each line into words and has the line parser check them
// and fill one action. The first bad line ends the parse with the script's name and line number in
// the error; the actions before it stay in the list.
static bool ParseInt(const std::string& word, int lo, int hi, int* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(word.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = (int)v;
    return true;
}

// The whole word must be a number from 0 to 1e6. An overflow such as 1e999 comes back from strtod
// as infinity, so isfinite refuses it without a look at errno.
static bool ParseTime(const std::string& word, double* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    double v = strtod(word.c_str(), &end);
    if (*end != '\0' || !isfinite(v) || v < 0.0 || v > 1e6) return false;
    *out = v;
    return true;
}

// Copying one byte less than the zeroed field holds keeps the name terminated; a longer name is
// cut.
static void SetName(PlatformScriptAction* a, const char* name) {
    memset(a->name, 0, sizeof a->name);
    strncpy(a->name, name, sizeof a->name - 1);
}

// One line without its comment; false with a reason when it is not an action.
static bool ParseLine(const std::vector<std::string>& w, PlatformScriptAction* a, std::string* why) {
    // The caller skips lines without words, so w[0] exists.
    if (!ParseTime(w[0], &a->time)) {
        *why = "'" + w[0] + "' is not a time in seconds";
        return false;
    }
    if (w.size() < 2) {
        *why = "an action must follow the time";
        return false;
    }
    const std::string& verb = w[1];
    // Counts all words of the line, time and verb included: "1.5 move 10 20" has 4.
    size_t want = 0;
    if (verb == "move") {
        a->kind = kPlatformMove;
        want = 4;
    } else if (verb == "press") {
        a->kind = kPlatformPress;
        want = 2;
    } else if (verb == "release") {
        a->kind = kPlatformRelease;
        want = 2;
    } else if (verb == "down" || verb == "up") {
        a->kind = verb == "down" ? kPlatformKeyDown : kPlatformKeyUp;
        want = 3;
    } else if (verb == "set") {
        a->kind = kPlatformSetControl;
        want = 4;
    } else if (verb == "command") {
        a->kind = kPlatformCommand;
        want = 3;
    } else {
        *why = "unknown action '" + verb + "' (move, press, release, down, up, set, command)";
        return false;
    }
    // The cases below read w[2] and w[3] relying on this count.
    if (w.size() != want) {
        // Indexed by a->kind, so the order here must match the values of the kind constants.
        static const char* const kUsage[] = {"",           "move X Y",          "press",   "release",
                                             "down KEY",   "up KEY",            "set NAME VALUE",
                                             "command ID"};
        *why = std::string("expected 'T ") + kUsage[a->kind] + "'";
        return false;
    }
    switch (a->kind) {
        case kPlatformMove:
            if (!ParseInt(w[2], -32768, 32767, &a->x) || !ParseInt(w[3], -32768, 32767, &a->y)) {
                *why = "move needs whole pixel coordinates X Y";
                return false;
            }
            break;
        case kPlatformKeyDown:
        case kPlatformKeyUp: {
            static const char* const kKeys[] = {"shift", "control", "F1"};
            bool found = false;
            // Case is ignored, but the table's spelling is stored: "SHIFT" becomes "shift".
            for (const char* k : kKeys)
                if (strcasecmp(w[2].c_str(), k) == 0) {
                    SetName(a, k);
                    found = true;
                }
            if (!found) {
                *why = "unknown key '" + w[2] + "' (shift, control, F1)";
                return false;
            }
            break;
        }
        case kPlatformSetControl: {
            // Unlike keys, control names must match in case.
            if (w[2] != "Tcom" && w[2] != "Dfri" && w[2] != "hiql") {
                *why = "unknown control '" + w[2] + "' (Tcom, Dfri, hiql)";
                return false;
            }
            SetName(a, w[2].c_str());
            if (!ParseInt(w[3], -2147483647, 2147483647, &a->value)) {
                *why = "'" + w[3] + "' is not a whole number";
                return false;
            }
            break;
        }
        case kPlatformCommand:
            // Words are split at blanks, so a script cannot spell the padded "ok  " itself; the
            // short words stand for the four-character codes.
            if (w[2] == "ok")
                SetName(a, "ok  ");
            else if (w[2] == "cancel")
                SetName(a, "not!");
            else if (w[2].size() == 4)
                SetName(a, w[2].c_str());
            else {
                *why = "a command is ok, cancel or exactly four characters, not '" + w[2] + "'";
                return false;
            }
            break;
        default:
            break;
    }
    return true;
}

bool ParseScriptText(const std::string& text, const std::string& name, std::vector<PlatformScriptAction>* actions,
                     std::string* error) {
    actions->clear();
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    double lastTime = 0.0;
    while (std::getline(in, line)) {
        lineNo++;
        // A '#' starts a comment even inside a word, so "1 command a#bc" is left with "a" and
        // refused.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        // Splitting at whitespace also drops the carriage return of CRLF line ends.
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) w.push_back(word);
        // Blank and comment lines give no action but still count in lineNo.
        if (w.empty()) continue;
        PlatformScriptAction a;
        // Fields the verb does not use stay zero.
        memset(&a, 0, sizeof a);
        a.line = lineNo;
        std::string why;
        if (!ParseLine(w, &a, &why)) {
            *error = "script " + name + ":" + std::to_string(lineNo) + ": " + why;
            return false;
        }
        // The platform plays actions in the order given, so the times must not go back.
        if (a.time < lastTime) {
            *error = "script " + name + ":" + std::to_string(lineNo) + ": time " + w[0] +
                     " is earlier than the action before it";
            return false;
        }
        // Equal times pass and keep their script order: 2.0, 2.0 is accepted, a following 1.5 is
        // not.
        lastTime = a.time;
        actions->push_back(a);
    }
    return true;
}

bool ParseScriptFile(const std::string& path, std::vector<PlatformScriptAction>* actions, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "script " + path + ": " + strerror(errno);
        return false;
    }
    std::ostringstream s;
    // An empty file gives empty text, which parses to no actions and succeeds.
    s << in.rdbuf();
    return ParseScriptText(s.str(), path, actions, error);
}

}  // namespace host
