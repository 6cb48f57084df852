// Bundle services on the web. The bundle is laid out in the module's file system at
// /OrvalundVR.plugin (Info.ini, Resources/), as the web build packs it; the interface-definition
// file is checked with the browser's XML parser, and the dialog builds its form from it.
#include <emscripten.h>
#include <string.h>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CFObject.h"
#include "Nib.h"
#include "PlatformHost.h"

namespace {

const char* const kPackedBundle = "/OrvalundVR.plugin";

}  // namespace

// True when text is a well-formed GtkBuilder file (root element <interface>).
EM_JS(int, orvalund_nib_well_formed, (const char* text), {
    const doc = new DOMParser().parseFromString(UTF8ToString(text), 'application/xml');
    return doc.getElementsByTagName('parsererror').length === 0 && doc.documentElement &&
                   doc.documentElement.nodeName === 'interface' ? 1 : 0;
});

void PlatformBundleFolders(std::vector<std::string>* folders) { folders->push_back(kPackedBundle); }

// The page's parser reads the text up to its first NUL: a file with one inside is refused.
bool PlatformParseNib(OpaqueIBNibRef* nib) {
    return strlen(nib->xml.c_str()) == nib->xml.size() && orvalund_nib_well_formed(nib->xml.c_str());
}
