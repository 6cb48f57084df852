// Bundle services on Linux: bundles are looked for beside every loaded shared object; their
// interface-definition files are GtkBuilder files in their Resources folder.
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <glib.h>
#include <string>
#include <utility>
#include <vector>

#include "Bundle.h"
#include "CFObject.h"
#include "Nib.h"
#include "PlatformHost.h"

namespace {

// Called by dl_iterate_phdr once per loaded object; returning 0 keeps the walk going, so even
// skipped entries must return it. The name is cut before its last slash: "/opt/x/lib/a.so" adds
// "/opt/x/lib". Two objects in one folder add it twice.
int CollectFolder(struct dl_phdr_info* info, size_t, void* data) {
    auto* folders = (std::vector<std::string>*)data;
    const char* name = info->dlpi_name;
    // The main program is normally reported with an empty name, so its folder is not collected
    // here.
    if (!name || !name[0]) return 0;
    const char* slash = strrchr(name, '/');
    if (!slash) return 0;
    folders->push_back(std::string(name, (size_t)(slash - name)));
    return 0;
}

// ---- interface-definition files ----

struct NibParse {
    OpaqueIBNibRef* nib;
    std::vector<std::string> elements;   // open elements
    // Indexes stay valid when nib->objects grows and moves its elements; pointers would not.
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
    // Taken before the push, and as a copy, since push_back may move the strings.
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
        // Objects are stored in document order, so a parent's index is below its child's; -1 marks
        // a top-level object and ends the upward walk in IsInside.
        o.parent = p->objects.empty() ? -1 : p->objects.back();
        p->nib->objects.push_back(o);
        p->objects.push_back((int)p->nib->objects.size() - 1);
    } else if (strcmp(element, "property") == 0 && parent == "object") {
        const char* name = Attr(names, values, "name");
        p->property = name ? name : "";
        p->text.clear();
    } else if (strcmp(element, "item") == 0 && parent == "items" && !p->objects.empty()) {
        const char* id = Attr(names, values, "id");
        // An item without an id is kept as an empty string; CreateWindowFromNib passes over it
        // when it gathers a list's values.
        p->nib->objects[(size_t)p->objects.back()].itemIDs.push_back(id ? id : "");
    }
}

void NibEnd(GMarkupParseContext*, const gchar* element, gpointer data, GError**) {
    NibParse* p = (NibParse*)data;
    if (strcmp(element, "object") == 0 && !p->objects.empty()) {
        p->objects.pop_back();
    } else if (strcmp(element, "property") == 0 && !p->property.empty() && !p->objects.empty()) {
        NibObject& o = p->nib->objects[(size_t)p->objects.back()];
        std::string v = PlatformTrim(p->text);
        // Both spellings are accepted, as GtkBuilder treats dash and underscore alike in property
        // names.
        if (p->property == "active-id" || p->property == "active_id") o.activeID = v;
        if (p->property == "active")
            o.active = g_ascii_strcasecmp(v.c_str(), "true") == 0 || g_ascii_strcasecmp(v.c_str(), "yes") == 0 ||
                       v == "1";
        // An empty name makes NibText ignore the whitespace between elements.
        p->property.clear();
    }
    if (!p->elements.empty()) p->elements.pop_back();
}

void NibText(GMarkupParseContext*, const gchar* text, gsize len, gpointer data, GError**) {
    NibParse* p = (NibParse*)data;
    // The parser may deliver one value in several pieces, and text is not null-terminated, hence
    // the append with a length.
    if (!p->property.empty()) p->text.append(text, len);
}

}  // namespace

// Fills nib->objects from nib->xml. Objects read before an error stay in the list, so the result
// must be checked.
bool PlatformParseNib(OpaqueIBNibRef* nib) {
    GMarkupParser parser = {};
    parser.start_element = NibStart;
    parser.end_element = NibEnd;
    parser.text = NibText;
    NibParse p;
    p.nib = nib;
    GMarkupParseContext* ctx = g_markup_parse_context_new(&parser, (GMarkupParseFlags)0, &p, nullptr);
    GError* error = nullptr;
    // end_parse runs only if the first call succeeded, so error is set at most once; it reports
    // elements left open at the end of the text.
    bool ok = g_markup_parse_context_parse(ctx, nib->xml.data(), (gssize)nib->xml.size(), &error) &&
              g_markup_parse_context_end_parse(ctx, &error);
    if (error) g_error_free(error);
    g_markup_parse_context_free(ctx);
    return ok && p.sawInterface;
}

// The result points into nib->objects, which lets CreateWindowFromNib turn it into an index by
// subtraction; it is valid only until that vector changes. With duplicate ids the first object
// wins.
const NibObject* NibFindObject(IBNibRef nib, const char* id) {
    if (!nib || !id) return nullptr;
    for (const NibObject& o : nib->objects)
        if (o.id == id) return &o;
    return nullptr;
}

void PlatformBundleFolders(std::vector<std::string>* folders) { dl_iterate_phdr(CollectFolder, folders); }
