// Bundle services, the part both platforms share: a bundle is a folder holding Info.ini (INI:
// [section] lines, key=value, # comments), found among the folders the platform offers or
// registered by the host. Each platform reads the interface-definition files its own way.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Bundle.h"
#include "CFObject.h"
#include "Nib.h"
#include "PlatformHost.h"

namespace {

// Finds bundles by the identifier in their Info.ini and gives access to their values, their
// Resources folder and the interface files in it. A lookup tries the bundles already found, then
// reads the platform's folders and the registered ones, and keeps a match for the life of the
// process. Bundles, URLs and nibs each begin with a CFObject head whose destroy function decides
// what CFRelease does. Strings travel as plain C strings cast to CFStringRef, without such a head.
// One mutex guards the found and registered lists.
const UInt32 kBundleTypeID = 0x42756E64;   // 'Bund'
const UInt32 kURLTypeID = 0x4355524C;      // 'CURL'
const size_t kMaxInfoBytes = 1 << 20;

// head must stay the first member, because references are cast between Bundle and CFObject. info
// keeps the file's order and is not changed once the bundle is in gBundles, so pointers into it
// stay valid.
struct Bundle {
    CFObject head;
    std::string path;
    std::vector<std::pair<std::string, std::string>> info;
};

struct URLObject {
    CFObject head;
    std::string path;
};

std::mutex gLock;
// Found so far, one object per bundle; each stays for the life of the process and goes with it.
std::vector<std::unique_ptr<Bundle>> gBundles;
std::vector<std::string> gRegistered;

// Section names are dropped, so equal keys from different sections end up in one list. The line
// "name = A = B" splits at the first "=" into "name" and "A = B"; lines without "=" or without a
// key are skipped. False only when the file cannot be read or is too large.
bool ParseInfo(const std::string& folder, std::vector<std::pair<std::string, std::string>>* info) {
    std::string text;
    if (!PlatformReadWholeFile(folder + "/Info.ini", kMaxInfoBytes, &text)) return false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = PlatformTrim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = PlatformTrim(line.substr(0, eq));
        if (key.empty()) continue;
        info->emplace_back(key, PlatformTrim(line.substr(eq + 1)));
    }
    return true;
}

// The first of several equal keys wins, and case matters. The result points into the bundle and is
// not the caller's to free.
const char* InfoValue(const Bundle* b, const char* key) {
    for (const auto& kv : b->info)
        if (kv.first == key) return kv.second.c_str();
    return nullptr;
}

void KeepBundle(CFObject*) {
    // Bundles are never unloaded: releasing one keeps it.
}

void DestroyURL(CFObject* o) { delete (URLObject*)o; }

const UInt32 kNibTypeID = 0x4E696220;   // 'Nib '
const size_t kMaxNibBytes = 4 << 20;

void DestroyNib(CFObject* o) { delete (OpaqueIBNibRef*)o; }

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string PlatformTrim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A file of exactly limit bytes is accepted, one byte more is not. On failure out may hold part of
// the file, or its old contents if the file did not open.
bool PlatformReadWholeFile(const std::string& path, size_t limit, std::string* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    char buf[65536];
    size_t n;
    bool ok = true;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        if (out->size() + n > limit) {
            ok = false;
            break;
        }
        out->append(buf, n);
    }
    // fread returns 0 both at the end and on an error; only ferror tells a complete file from a
    // broken read.
    if (ferror(f)) ok = false;
    fclose(f);
    return ok;
}

extern "C" void PlatformRegisterBundle(const char* bundleDir) {
    if (!bundleDir || !bundleDir[0]) return;
    // Trailing slashes go so that "/a/b/" and "/a/b" count as one folder; "/" itself is kept. The
    // comparison is by text, so other spellings of a path are separate entries.
    std::string dir = bundleDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::lock_guard<std::mutex> hold(gLock);
    for (const std::string& d : gRegistered)
        if (d == dir) return;
    gRegistered.push_back(dir);
}

extern "C" CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
    const char* want = (const char*)bundleID;
    if (!want || !want[0]) return nullptr;
    // Held through the whole search, so two threads cannot both add the same bundle. The mutex is
    // not recursive: PlatformBundleFolders must not call back into this function or
    // PlatformRegisterBundle.
    std::lock_guard<std::mutex> hold(gLock);
    for (const auto& b : gBundles) {
        const char* id = InfoValue(b.get(), "identifier");
        if (id && strcmp(id, want) == 0) return (CFBundleRef)b.get();
    }
    std::vector<std::string> folders;
    PlatformBundleFolders(&folders);
    // Registered folders come last, so the platform's own folder wins when both hold the same
    // identifier. A bundle found earlier wins over either.
    folders.insert(folders.end(), gRegistered.begin(), gRegistered.end());
    for (const std::string& folder : folders) {
        std::vector<std::pair<std::string, std::string>> info;
        // A folder without a readable Info.ini is passed over and the search goes on.
        if (!ParseInfo(folder, &info)) continue;
        const char* id = nullptr;
        for (const auto& kv : info)
            if (kv.first == "identifier") {
                id = kv.second.c_str();
                break;
            }
        if (!id || strcmp(id, want) != 0) continue;
        Bundle* b = new Bundle;
        b->head.typeID = kBundleTypeID;
        // gBundles owns the object, so CFRelease must not delete it.
        b->head.destroy = KeepBundle;
        char real[PATH_MAX];
        // The resolved path no longer depends on the current directory; the folder as given serves
        // when realpath fails.
        b->path = realpath(folder.c_str(), real) ? real : folder;
        b->info = std::move(info);
        gBundles.emplace_back(b);
        return (CFBundleRef)b;
    }
    return nullptr;
}

// The caller owns the result and gives it back with CFRelease. Null when the bundle has no
// Resources folder.
extern "C" CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle) {
    if (!bundle) return nullptr;
    std::string dir = ((Bundle*)bundle)->path + "/Resources";
    if (!IsDir(dir)) return nullptr;
    URLObject* u = new URLObject;
    u->head.typeID = kURLTypeID;
    u->head.destroy = DestroyURL;
    u->path = dir;
    return (CFURLRef)u;
}

extern "C" Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef) {
    if (!url || !fsRef) return false;
    return FSPathMakeRef((const UInt8*)((URLObject*)url)->path.c_str(), fsRef, nullptr) == noErr;
}

// There is no reference count: one release destroys a URL or nib at once. Only objects with a
// CFObject head may come here, not the C strings passed as CFStringRef.
extern "C" void CFRelease(const void* object) {
    if (!object) return;
    CFObject* o = (CFObject*)object;
    if (o->destroy) o->destroy(o);
}

// The string is borrowed from the bundle and must not be released; null when the key is absent.
extern "C" CFStringRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    if (!bundle || !key) return nullptr;
    return (CFStringRef)InfoValue((Bundle*)bundle, (const char*)key);
}

extern "C" const char* CFBundleGetPOSIXPath(CFBundleRef bundle) {
    return bundle ? ((Bundle*)bundle)->path.c_str() : nullptr;
}

extern "C" void DisposeNibReference(IBNibRef nibRef) {
    if (nibRef) nibRef->head.destroy(&nibRef->head);
}

extern "C" OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName, IBNibRef* outNibRef) {
    if (!outNibRef) return paramErr;
    *outNibRef = nullptr;
    const char* name = (const char*)nibName;
    // Refusing "/" keeps the name a single file within Resources. The bundle must be checked
    // before its path is used, since a std::string cannot be built from null.
    if (!bundle || !name || !name[0] || strchr(name, '/')) return paramErr;
    OpaqueIBNibRef* nib = new OpaqueIBNibRef;
    nib->head.typeID = kNibTypeID;
    nib->head.destroy = DestroyNib;
    // For a bundle at /opt/app and the name "main" this gives /opt/app/Resources/main.ui.
    nib->path = std::string(CFBundleGetPOSIXPath(bundle)) + "/Resources/" + name + ".ui";
    // The order matters: parsing works on the xml that the read fills in. Either failure frees the
    // nib and gives the same error, with *outNibRef left null.
    if (!PlatformReadWholeFile(nib->path, kMaxNibBytes, &nib->xml) || !PlatformParseNib(nib)) {
        delete nib;
        return kNibFileNotFoundErr;
    }
    *outNibRef = nib;
    return noErr;
}
