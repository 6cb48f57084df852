// What the bundle service learns from an interface-definition file, for the dialog service.
#pragma once
#include <string>
#include <vector>
#include "CFObject.h"
#include "Bundle.h"

enum {
    kNibFileNotFoundErr = -10960,    // missing, unreadable or not a GtkBuilder file
    kNibObjectNotFoundErr = -10962   // no object of that name in the file
};

// One <object> of the file, with what the headless dialog needs to stand in for its widget.
struct NibObject {
    std::string id;
    std::string className;
    int parent = -1;               // index of the enclosing object, -1 at the top
    std::string activeID;          // "active-id" property (combo boxes)
    bool active = false;           // "active" property (check and toggle buttons)
    std::vector<std::string> itemIDs;   // ids of the <item> entries of a combo box
};

struct OpaqueIBNibRef {
    CFObject head;
    std::string path;
    std::string xml;
    std::vector<NibObject> objects;
};

const NibObject* NibFindObject(IBNibRef nib, const char* id);

// common/Bundle.cpp: reads a whole file of at most limit bytes; false when it cannot or it is larger.
bool PlatformReadWholeFile(const std::string& path, size_t limit, std::string* out);
// common/Bundle.cpp: s without the blanks at either end.
std::string PlatformTrim(const std::string& s);
// Each platform's Bundle.cpp: reads nib->xml into nib->objects; false when it is not a
// well-formed GtkBuilder file.
bool PlatformParseNib(OpaqueIBNibRef* nib);
// Each platform's Bundle.cpp: the folders where bundles are looked for before the registered ones.
void PlatformBundleFolders(std::vector<std::string>* folders);
