// Bundle services: lookup by identifier, Info.ini values, the Resources folder and the
// interface-definition files inside it.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Bundle.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// A fresh identifier per bundle: found bundles stay known for the life of the process.
std::string NewIdentifier() {
    // The process number keeps parallel runs apart and the counter keeps bundles within one run
    // apart.
    static int n = 0;
    return "test.orvalund.bundle" + std::to_string(getpid()) + "." + std::to_string(++n);
}

// A small interface file that is expected to be accepted: an interface root with one object that
// has both a class and an id. The refused contents further down each lack some part of this.
const char kSmallNib[] =
    "<?xml version=\"1.0\"?>\n<interface>\n  <object class=\"GtkWindow\" id=\"Prefs\">\n"
    "    <property name=\"title\">t</property>\n  </object>\n</interface>\n";

// A bundle folder on disk, registered on construction. The members are initialised in order, so
// both the folder and the identifier exist when the constructor body writes Info.ini. Nothing here
// takes the registration back.
struct TempBundle {
    TempDir dir;
    std::string id = NewIdentifier();
    explicit TempBundle(bool resources = true, const std::string& extra = "") {
        // The text holds the cases the reader must get right: a commented identifier, blanks
        // around a key and its value, a value with its own equals sign, a second name in a later
        // section and a line with no equals sign.
        WriteFileBytes(dir.file("Info.ini"), "# made by the test\n#identifier=not.this\n[bundle]\n  identifier = " + id +
                                                  "  \nname=Test Bundle\n\n[urls]\nhomepage = https://a.example/x?y=1\n"
                                                  "name=Second\nbroken line without equals\n" + extra);
        if (resources) mkdir(dir.file("Resources").c_str(), 0755);
        PlatformRegisterBundle(dir.path().c_str());
    }
};

}  // namespace

// The other bundle is registered first, so the search has to compare identifiers and cannot simply
// return the first or the latest folder.
TEST(Bundle, FoundByIdentifierAmongRegisteredFolders) {
    TempBundle other;
    TempBundle b;
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR(b.id.c_str()));
    ASSERT_NE(bundle, nullptr);
    // Both sides are resolved paths, because the temporary folder may be reached through a
    // symbolic link.
    EXPECT_EQ(std::string(CFBundleGetPOSIXPath(bundle)), RealPath(b.dir.path()));
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR(b.id.c_str())), bundle);   // the same object each time
    CFBundleRef first = CFBundleGetBundleWithIdentifier(CFSTR(other.id.c_str()));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, bundle);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("not.this")), nullptr);   // a comment, not a key
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("test.orvalund.none")), nullptr);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(nullptr), nullptr);
}

// Runs the same lookup on the bundle the build produced, so a wrong identifier or a broken
// interface file there shows up here and not first in a browser.
TEST(Bundle, BuiltPluginBundleIsFound) {
    PlatformRegisterBundle(BundleDir().c_str());
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR("com.lormin.vr"));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(std::string(CFBundleGetPOSIXPath(bundle)), RealPath(BundleDir()));
    IBNibRef nib = nullptr;
    EXPECT_EQ(CreateNibReferenceWithCFBundle(bundle, CFSTR("OurResources"), &nib), noErr);
    EXPECT_NE(nib, nullptr);
    DisposeNibReference(nib);
}

TEST(Bundle, FoundBesideALoadedSharedObject) {
    // Any shared object will do: a copy of the compression library, loaded from a bundle folder
    // that was never registered.
    const char* candidates[] = {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"};
    std::string library;
    // Takes the last path that exists; where both lead to the same library it makes no difference.
    for (const char* c : candidates)
        if (FileExists(c)) library = c;
    if (library.empty()) GTEST_SKIP() << "no shared object to copy";
    TempDir dir;
    std::string id = NewIdentifier();
    WriteFileBytes(dir.file("Info.ini"), "[bundle]\nidentifier=" + id + "\n");
    // The library is copied next to Info.ini because the loaded object's own path has to lead to
    // the bundle folder.
    WriteFileBytes(dir.file("Probe.so"), ReadFileBytes(library));
    // Asked before loading, so that the later success can come from nothing but dlopen. It also
    // shows that a failed lookup is not remembered.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR(id.c_str())), nullptr);
    // RTLD_LOCAL keeps the copy's symbols from being used to resolve those of libraries loaded
    // later.
    void* so = dlopen(dir.file("Probe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(so, nullptr) << dlerror();
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR(id.c_str()));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(std::string(CFBundleGetPOSIXPath(bundle)), RealPath(dir.path()));
    dlclose(so);
}

// Sections do not separate keys: name is found under [bundle] before the one under [urls], and
// homepage is found with no section given. A section's own name is not a key. The homepage value
// keeps everything after the first equals sign, x?y=1 included.
TEST(Bundle, InfoValuesComeFromTheFirstKeyInAnySection) {
    TempBundle b;
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR(b.id.c_str()));
    ASSERT_NE(bundle, nullptr);
    struct Case {
        const char* key;
        const char* value;   // null: no such key
    } cases[] = {
        {"identifier", b.id.c_str()},
        {"name", "Test Bundle"},
        {"homepage", "https://a.example/x?y=1"},
        {"broken line without equals", nullptr},
        {"missing", nullptr},
        {"bundle", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        const char* v = (const char*)CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR(k.key));
        if (!k.value) {
            EXPECT_EQ(v, nullptr);
        } else {
            EXPECT_STREQ(v, k.value);
        }
    }
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(nullptr, CFSTR("name")), nullptr);
}

// Follows the path a caller takes from bundle to URL to file reference to path, then the points
// where it must stop: no folder, no bundle, and a folder that has gone.
TEST(Bundle, ResourcesFolderUrlAndReference) {
    TempBundle with;
    TempBundle without(false);
    CFBundleRef a = CFBundleGetBundleWithIdentifier(CFSTR(with.id.c_str()));
    CFBundleRef b = CFBundleGetBundleWithIdentifier(CFSTR(without.id.c_str()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    CFURLRef url = CFBundleCopyResourcesDirectoryURL(a);
    ASSERT_NE(url, nullptr);
    FSRef ref;
    ASSERT_TRUE(CFURLGetFSRef(url, &ref));
    char path[PATH_MAX];
    ASSERT_EQ(FSRefGetPOSIXPath(&ref, path, sizeof(path)), noErr);
    EXPECT_EQ(std::string(path), RealPath(with.dir.file("Resources")));
    // The function has Copy in its name, so the caller owns the URL and releases it.
    CFRelease(url);
    EXPECT_EQ(CFBundleCopyResourcesDirectoryURL(b), nullptr);
    EXPECT_EQ(CFBundleCopyResourcesDirectoryURL(nullptr), nullptr);

    // A folder removed after the URL was made gives no reference.
    url = CFBundleCopyResourcesDirectoryURL(a);
    ASSERT_NE(url, nullptr);
    // rmdir works because nothing was put into this folder. The URL still exists, so the failure
    // has to come from looking at the disk again when the reference is made.
    rmdir(with.dir.file("Resources").c_str());
    EXPECT_FALSE(CFURLGetFSRef(url, &ref));
    CFRelease(url);
    // Null has to be accepted here, whereas Apple's own CFRelease crashes on it.
    CFRelease(nullptr);
}

TEST(Bundle, InterfaceDefinitionMustExistAndParse) {
    struct Case {
        const char* what;
        bool write;
        std::string content;
        bool ok;
    } cases[] = {
        {"missing", false, "", false},
        {"small GtkBuilder file", true, kSmallNib, true},
        {"not XML", true, "this is not a user interface", false},
        {"unclosed element", true, "<interface><object class=\"GtkWindow\" id=\"Prefs\">", false},
        {"other XML", true, "<?xml version=\"1.0\"?><html><body/></html>", false},
        {"object without class", true, "<interface><object id=\"Prefs\"/></interface>", false},
        {"empty file", true, "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new bundle for each row, so the file one row wrote cannot be found by the next.
        TempBundle b;
        // The missing row still has its Resources folder, so it tests an absent file and not an
        // absent folder.
        if (k.write) WriteFileBytes(b.dir.file("Resources/OurResources.ui"), k.content);
        CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR(b.id.c_str()));
        ASSERT_NE(bundle, nullptr);
        // Starts as a non-null value, so a failing call passes only if it writes null itself.
        IBNibRef nib = (IBNibRef)1;
        OSStatus status = CreateNibReferenceWithCFBundle(bundle, CFSTR("OurResources"), &nib);
        if (k.ok) {
            EXPECT_EQ(status, noErr);
            EXPECT_NE(nib, nullptr);
        } else {
            EXPECT_NE(status, noErr);
            EXPECT_EQ(nib, nullptr);
        }
        // Reached on the failing rows as well, with a null reference, which has to be accepted.
        DisposeNibReference(nib);
    }
    IBNibRef nib;
    EXPECT_NE(CreateNibReferenceWithCFBundle(nullptr, CFSTR("OurResources"), &nib), noErr);
    TempBundle b;
    // A valid file just outside Resources, where ../Escape would lead. As its content is good, a
    // refusal has to come from the name or the place.
    WriteFileBytes(b.dir.path() + "/Escape.ui", kSmallNib);
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR(b.id.c_str()));
    EXPECT_NE(CreateNibReferenceWithCFBundle(bundle, CFSTR("../Escape"), &nib), noErr);
}
