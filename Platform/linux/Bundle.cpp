// Bundle services: a bundle is a folder holding Info.ini (INI: [section] lines, key=value,
// # comments), beside a loaded shared object or registered by the host. Its interface-definition
// files are GtkBuilder files in its Resources folder.
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <glib.h>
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

const UInt32 kBundleTypeID = 0x42756E64;   // 'Bund'
const UInt32 kURLTypeID = 0x4355524C;      // 'CURL'
const UInt32 kNibTypeID = 0x4E696220;      // 'Nib '
const size_t kMaxInfoBytes = 1 << 20;
const size_t kMaxNibBytes = 4 << 20;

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

bool ReadWhole(const std::string& path, size_t limit, std::string* out) {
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
    if (ferror(f)) ok = false;
    fclose(f);
    return ok;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool ParseInfo(const std::string& folder, std::vector<std::pair<std::string, std::string>>* info) {
    std::string text;
    if (!ReadWhole(folder + "/Info.ini", kMaxInfoBytes, &text)) return false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        info->emplace_back(key, Trim(line.substr(eq + 1)));
    }
    return true;
}

const char* InfoValue(const Bundle* b, const char* key) {
    for (const auto& kv : b->info)
        if (kv.first == key) return kv.second.c_str();
    return nullptr;
}

void KeepBundle(CFObject*) {
    // Bundles are never unloaded: releasing one keeps it.
}

void DestroyURL(CFObject* o) { delete (URLObject*)o; }

void DestroyNib(CFObject* o) { delete (OpaqueIBNibRef*)o; }

int CollectFolder(struct dl_phdr_info* info, size_t, void* data) {
    auto* folders = (std::vector<std::string>*)data;
    const char* name = info->dlpi_name;
    if (!name || !name[0]) return 0;
    const char* slash = strrchr(name, '/');
    if (!slash) return 0;
    folders->push_back(std::string(name, (size_t)(slash - name)));
    return 0;
}

bool IsDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- interface-definition files ----

struct NibParse {
    OpaqueIBNibRef* nib;
    std::vector<std::string> elements;   // open elements
    std::vector<int> objects;            // open <object>s, as indexes into nib->objects
    std::string property;                // name of the open <property> of the innermost object
    std::string text;
    bool sawInterface = false;
};

const char* Attr(const gchar** names, const gchar** values, const char* want) {
    for (int i = 0; names[i]; i++)
        if (strcmp(names[i], want) == 0) return values[i];
    return nullptr;
}

void NibStart(GMarkupParseContext*, const gchar* element, const gchar** names, const gchar** values,
              gpointer data, GError** error) {
    NibParse* p = (NibParse*)data;
    if (p->elements.empty()) {
        if (strcmp(element, "interface") != 0) {
            g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_UNKNOWN_ELEMENT, "not a GtkBuilder file");
            return;
        }
        p->sawInterface = true;
    }
    const std::string parent = p->elements.empty() ? std::string() : p->elements.back();
    p->elements.push_back(element);
    if (strcmp(element, "object") == 0) {
        NibObject o;
        const char* cls = Attr(names, values, "class");
        const char* id = Attr(names, values, "id");
        if (!cls) {
            g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_MISSING_ATTRIBUTE, "object without class");
            return;
        }
        o.className = cls;
        if (id) o.id = id;
        o.parent = p->objects.empty() ? -1 : p->objects.back();
        p->nib->objects.push_back(o);
        p->objects.push_back((int)p->nib->objects.size() - 1);
    } else if (strcmp(element, "property") == 0 && parent == "object") {
        const char* name = Attr(names, values, "name");
        p->property = name ? name : "";
        p->text.clear();
    } else if (strcmp(element, "item") == 0 && parent == "items" && !p->objects.empty()) {
        const char* id = Attr(names, values, "id");
        p->nib->objects[(size_t)p->objects.back()].itemIDs.push_back(id ? id : "");
    }
}

void NibEnd(GMarkupParseContext*, const gchar* element, gpointer data, GError**) {
    NibParse* p = (NibParse*)data;
    if (strcmp(element, "object") == 0 && !p->objects.empty()) {
        p->objects.pop_back();
    } else if (strcmp(element, "property") == 0 && !p->property.empty() && !p->objects.empty()) {
        NibObject& o = p->nib->objects[(size_t)p->objects.back()];
        std::string v = Trim(p->text);
        if (p->property == "active-id" || p->property == "active_id") o.activeID = v;
        if (p->property == "active")
            o.active = g_ascii_strcasecmp(v.c_str(), "true") == 0 || g_ascii_strcasecmp(v.c_str(), "yes") == 0 ||
                       v == "1";
        p->property.clear();
    }
    if (!p->elements.empty()) p->elements.pop_back();
}

void NibText(GMarkupParseContext*, const gchar* text, gsize len, gpointer data, GError**) {
    NibParse* p = (NibParse*)data;
    if (!p->property.empty()) p->text.append(text, len);
}

bool ParseNib(OpaqueIBNibRef* nib) {
    GMarkupParser parser = {};
    parser.start_element = NibStart;
    parser.end_element = NibEnd;
    parser.text = NibText;
    NibParse p;
    p.nib = nib;
    GMarkupParseContext* ctx = g_markup_parse_context_new(&parser, (GMarkupParseFlags)0, &p, nullptr);
    GError* error = nullptr;
    bool ok = g_markup_parse_context_parse(ctx, nib->xml.data(), (gssize)nib->xml.size(), &error) &&
              g_markup_parse_context_end_parse(ctx, &error);
    if (error) g_error_free(error);
    g_markup_parse_context_free(ctx);
    return ok && p.sawInterface;
}

}  // namespace

const NibObject* NibFindObject(IBNibRef nib, const char* id) {
    if (!nib || !id) return nullptr;
    for (const NibObject& o : nib->objects)
        if (o.id == id) return &o;
    return nullptr;
}

extern "C" void PlatformRegisterBundle(const char* bundleDir) {
    if (!bundleDir || !bundleDir[0]) return;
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
    std::lock_guard<std::mutex> hold(gLock);
    for (const auto& b : gBundles) {
        const char* id = InfoValue(b.get(), "identifier");
        if (id && strcmp(id, want) == 0) return (CFBundleRef)b.get();
    }
    std::vector<std::string> folders;
    dl_iterate_phdr(CollectFolder, &folders);
    folders.insert(folders.end(), gRegistered.begin(), gRegistered.end());
    for (const std::string& folder : folders) {
        std::vector<std::pair<std::string, std::string>> info;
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
        b->head.destroy = KeepBundle;
        char real[PATH_MAX];
        b->path = realpath(folder.c_str(), real) ? real : folder;
        b->info = std::move(info);
        gBundles.emplace_back(b);
        return (CFBundleRef)b;
    }
    return nullptr;
}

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

extern "C" void CFRelease(const void* object) {
    if (!object) return;
    CFObject* o = (CFObject*)object;
    if (o->destroy) o->destroy(o);
}

extern "C" CFStringRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    if (!bundle || !key) return nullptr;
    return (CFStringRef)InfoValue((Bundle*)bundle, (const char*)key);
}

extern "C" const char* CFBundleGetPOSIXPath(CFBundleRef bundle) {
    return bundle ? ((Bundle*)bundle)->path.c_str() : nullptr;
}

extern "C" OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName, IBNibRef* outNibRef) {
    if (!outNibRef) return paramErr;
    *outNibRef = nullptr;
    const char* name = (const char*)nibName;
    if (!bundle || !name || !name[0] || strchr(name, '/')) return paramErr;
    OpaqueIBNibRef* nib = new OpaqueIBNibRef;
    nib->head.typeID = kNibTypeID;
    nib->head.destroy = DestroyNib;
    nib->path = ((Bundle*)bundle)->path + "/Resources/" + name + ".ui";
    if (!ReadWhole(nib->path, kMaxNibBytes, &nib->xml) || !ParseNib(nib)) {
        delete nib;
        return kNibFileNotFoundErr;
    }
    *outNibRef = nib;
    return noErr;
}

extern "C" void DisposeNibReference(IBNibRef nibRef) {
    if (nibRef) nibRef->head.destroy(&nibRef->head);
}
