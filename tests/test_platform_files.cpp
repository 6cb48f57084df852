// File services: specs from names and colon paths, exact-count reads and writes, positioning,
// creation and deletion, folders, the Preferences folder and references from POSIX paths.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "Files.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// The first letter sits in the highest byte. The create test reads the stored attribute back as
// "Pref", so the type must be written high byte first, whatever the byte order of the machine.
const OSType kPrefType = 0x50726566;   // 'Pref'

// Turns a C++ string into a length-prefixed one for a single call. The buffer lives inside the
// temporary, so PStr("x").s is valid only until the end of the full expression that makes it;
// don't keep the pointer.
struct PStr {
    Str255 s;
    explicit PStr(const std::string& c) { c2pstrcpy(s, c.c_str()); }
};

std::string SpecPath(const FSSpec& spec) {
    char path[PATH_MAX];
    if (FSSpecGetPOSIXPath(&spec, path, sizeof(path)) != noErr) return "<none>";
    return path;
}

// Byte 0 holds the length and the text starts at byte 1, so the string is built from a count and
// needs no terminator.
std::string SpecName(const FSSpec& spec) { return std::string((const char*)spec.name + 1, spec.name[0]); }

// The directory ID of a folder, found the way the stream hand-off does it: a reference to a file
// inside it, turned into a spec whose parent is the folder.
SInt32 FolderID(const std::string& dir) {
    // The probe has to exist on disk first, because FSPathMakeRef answers fnfErr for a path that
    // names nothing.
    std::string probe = dir + "/.probe";
    WriteFileBytes(probe, "");
    FSRef ref;
    FSSpec spec;
    // EXPECT is used here and below because ASSERT only works in functions that return void.
    EXPECT_EQ(FSPathMakeRef((const UInt8*)probe.c_str(), &ref, nullptr), noErr);
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
    // The probe can go before the ID is used: parID names the folder, not the file. Leaving it
    // would also keep folders from being empty when a test deletes them.
    unlink(probe.c_str());
    return spec.parID;
}

// "/tmp/x/y" as the full colon path "Root:tmp:x:y".
std::string ColonPath(const std::string& posix, const char* volume = "Root") {
    // The leading slash of the resolved path becomes the colon after the volume name, so no
    // separator is added here: "Root" plus "/tmp/x" gives "Root:tmp:x".
    std::string out = volume;
    for (char c : RealPath(posix)) out += c == '/' ? ':' : c;
    return out;
}

// Gives each test a fresh tree: a.txt, sub/b.txt and the empty folder sub/deep. The member id is
// the directory ID of the root, and tests pass it with volume 1 to resolve names relative to that
// tree.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Expected paths are built from this resolved form and compared as plain strings with what
        // the file calls return.
        root = RealPath(dir.path());
        mkdir((root + "/sub").c_str(), 0755);
        mkdir((root + "/sub/deep").c_str(), 0755);
        // Each digit equals its own offset, so the bytes a read returns show where the position
        // was.
        WriteFileBytes(root + "/a.txt", "0123456789");
        WriteFileBytes(root + "/sub/b.txt", "bee");
        // Needs the root folder to exist already, since FolderID writes its probe file there.
        id = FolderID(root);
    }
    TempDir dir;
    std::string root;
    SInt32 id = 0;
};

}  // namespace

TEST(PascalStrings, ConvertBothWays) {
    // The length is one byte, so 255 characters is the limit: the 300-character case must be cut
    // to 255 instead of wrapping to 300 - 256 = 44.
    struct Case {
        std::string c;
        size_t len;
    } cases[] = {{"", 0}, {"logo.tif", 8}, {std::string(255, 'x'), 255}, {std::string(300, 'y'), 255}};
    for (const Case& k : cases) {
        Str255 p;
        // Filling with a non-zero byte keeps a length or character that was never written from
        // passing by luck.
        memset(p, 0xEE, sizeof(p));
        c2pstrcpy(p, k.c.c_str());
        EXPECT_EQ(p[0], k.len);
        EXPECT_EQ(std::string((const char*)p + 1, p[0]), k.c.substr(0, k.len));
        // Room for the longest text, 255 characters, and the terminating zero.
        char back[256];
        p2cstrcpy(back, p);
        EXPECT_EQ(std::string(back), k.c.substr(0, k.len));
    }
    // In place, as callers convert a buffer they already hold.
    unsigned char buf[256];
    strcpy((char*)buf, "in place");
    // Source and destination overlap, and the text must move up one byte to make room for the
    // length. A plain forward copy would overwrite characters before reading them.
    c2pstrcpy(buf, (const char*)buf);
    EXPECT_EQ(buf[0], 8);
    EXPECT_EQ(memcmp(buf + 1, "in place", 8), 0);
}

TEST_F(FilesTest, MakeSpecFromNamesAndColonPaths) {
    // Lets one case climb out of the root with "::" and come back in by name.
    const std::string rootName = root.substr(root.rfind('/') + 1);
    // A leading colon makes a path relative to the given folder, and each further colon in a row
    // climbs one level: ":sub:deep::b.txt" enters sub, then deep, returns to sub and names b.txt.
    // If only the last part is absent the result is fnfErr with a usable spec; an absent folder on
    // the way, or a file in its place, gives dirNFErr. Slashes and ".." are refused because they
    // would act as path syntax in POSIX. Names may have 63 characters but not 64.
    struct Case {
        std::string name;
        OSErr status;
        std::string path;   // what the spec stands for; empty when no spec is made
    } cases[] = {
        {"a.txt", noErr, root + "/a.txt"},
        {"missing", fnfErr, root + "/missing"},
        {":sub:b.txt", noErr, root + "/sub/b.txt"},
        {":sub:new.txt", fnfErr, root + "/sub/new.txt"},
        {":sub:deep::b.txt", noErr, root + "/sub/b.txt"},
        {"::" + rootName + ":a.txt", noErr, root + "/a.txt"},
        {":sub", noErr, root + "/sub"},
        {":sub:", noErr, root + "/sub"},
        {":sub:deep::", noErr, root + "/sub"},
        {":nodir:x", dirNFErr, ""},
        {":a.txt:x", dirNFErr, ""},
        {"x/y", bdNamErr, ""},
        {":sub:../a.txt", bdNamErr, ""},
        {"..", bdNamErr, ""},
        {":..:a.txt", bdNamErr, ""},
        {std::string(64, 'n'), bdNamErr, ""},
        {std::string(63, 'n'), fnfErr, root + "/" + std::string(63, 'n')},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FSSpec spec;
        // The spec starts out naming a real file. If a failing call left it untouched, the open
        // and delete below would succeed on a.txt and expose that.
        ASSERT_EQ(FSMakeFSSpec(1, id, PStr("a.txt").s, &spec), noErr);
        EXPECT_EQ(FSMakeFSSpec(1, id, PStr(k.name).s, &spec), k.status);
        if (!k.path.empty()) {
            EXPECT_EQ(SpecPath(spec), k.path);
        } else {
            // A failed call leaves no spec behind that still names a file.
            SInt16 ref;
            EXPECT_NE(FSpOpenDF(&spec, fsRdPerm, &ref), noErr);
            EXPECT_NE(FSpDelete(&spec), noErr);
        }
    }
    // Confirms that none of the delete attempts above reached the file the spec named beforehand.
    EXPECT_EQ(ReadFileBytes(root + "/a.txt"), "0123456789");
}

TEST_F(FilesTest, FullColonPathsNameTheRootVolume) {
    // A name with a colon that doesn't start with one is a full path, whose first part must match
    // the volume name; "ROOT" shows that case is ignored. Volume 1 is the root volume. Volume 0
    // with folder 0 offers no default, so partial names fail with nsvErr there, while full paths
    // still work.
    struct Case {
        SInt16 vol;
        SInt32 dir;
        std::string name;
        OSErr status;
        std::string path;
    } cases[] = {
        {0, 0, ColonPath(root + "/a.txt"), noErr, root + "/a.txt"},
        {0, 0, ColonPath(root + "/sub/b.txt", "ROOT"), noErr, root + "/sub/b.txt"},
        {0, 0, ColonPath(root + "/nothing"), fnfErr, root + "/nothing"},
        {0, 0, ColonPath(root + "/nodir/x"), dirNFErr, ""},
        {0, 0, ColonPath(root + "/a.txt", "Elsewhere"), nsvErr, ""},
        {1, 12345, ColonPath(root + "/a.txt"), noErr, root + "/a.txt"},   // a full path ignores the folder
        {0, 0, "a.txt", nsvErr, ""},      // no default folder
        {0, 0, ":a.txt", nsvErr, ""},
        {7, id, "a.txt", nsvErr, ""},     // no such volume
        {1, 99999999, "a.txt", dirNFErr, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FSSpec spec;
        memset(&spec, 0, sizeof(spec));
        EXPECT_EQ(FSMakeFSSpec(k.vol, k.dir, PStr(k.name).s, &spec), k.status);
        if (!k.path.empty()) {
            EXPECT_EQ(SpecPath(spec), k.path);
        }
    }
    // The root folder itself.
    FSSpec spec;
    // The trailing colon marks this as a volume name; a bare "Root" would be a partial name with
    // no folder to look in.
    ASSERT_EQ(FSMakeFSSpec(0, 0, PStr("Root:").s, &spec), noErr);
    EXPECT_EQ(SpecName(spec), "Root");
    // The root's own volume, parent ID and name must resolve to the root again, so a caller can
    // pass on the spec it was given.
    EXPECT_EQ(FSMakeFSSpec(spec.vRefNum, spec.parID, spec.name, &spec), noErr);
    // The root's parent ID acts as a folder holding "Root". substr(5) drops "Root:" from the full
    // path, so "Root:tmp:x:a.txt" becomes ":Root:tmp:x:a.txt", resolved from that parent.
    ASSERT_EQ(FSMakeFSSpec(spec.vRefNum, spec.parID, PStr(":Root:" + ColonPath(root + "/a.txt").substr(5)).s, &spec),
              noErr);
    EXPECT_EQ(SpecPath(spec), root + "/a.txt");
}

TEST_F(FilesTest, SpecNameMayBeTheInputName) {
    // Sprite lookups put the file name into the spec and resolve it in place.
    FSSpec spec;
    ASSERT_EQ(FSMakeFSSpec(1, id, PStr(":sub:b.txt").s, &spec), noErr);
    // Only the name changes; parID still names sub, where the first call found b.txt.
    c2pstrcpy(spec.name, "deep");
    // The input name lies inside the output spec, so the call must finish reading the name before
    // it writes the result.
    ASSERT_EQ(FSMakeFSSpec(spec.vRefNum, spec.parID, spec.name, &spec), noErr);
    EXPECT_EQ(SpecPath(spec), root + "/sub/deep");
    EXPECT_EQ(SpecName(spec), "deep");
}

TEST_F(FilesTest, MissingFileSpecCreatesOpensAndDeletes) {
    FSSpec spec;
    // fnfErr still fills in the spec, and that spec is what FSpCreate needs to make the file.
    ASSERT_EQ(FSMakeFSSpec(1, id, PStr(":sub:Prefs").s, &spec), fnfErr);
    // The creator is four spaces, 0x20 each, which the attribute check below reads back as text.
    ASSERT_EQ(FSpCreate(&spec, 0x20202020, kPrefType, smSystemScript), noErr);
    EXPECT_TRUE(FileExists(root + "/sub/Prefs"));
    EXPECT_EQ(ReadFileBytes(root + "/sub/Prefs"), "");
    EXPECT_EQ(FSMakeFSSpec(1, id, PStr(":sub:Prefs").s, &spec), noErr);
    EXPECT_EQ(FSpCreate(&spec, 0x20202020, kPrefType, smSystemScript), dupFNErr);

    char type[4];
    // Not every file system stores user attributes, so the type is checked only if it can be read.
    // Once it can, the creator must be there too.
    if (getxattr((root + "/sub/Prefs").c_str(), "user.orvalund.type", type, 4) == 4) {
        EXPECT_EQ(std::string(type, 4), "Pref");
        char creator[4];
        ASSERT_EQ(getxattr((root + "/sub/Prefs").c_str(), "user.orvalund.creator", creator, 4), 4);
        EXPECT_EQ(std::string(creator, 4), "    ");
    }

    SInt16 ref = 0;
    ASSERT_EQ(FSpOpenDF(&spec, fsRdWrPerm, &ref), noErr);
    EXPECT_GT(ref, 0);
    // The count goes in as the number of bytes wanted and comes back as the number moved.
    SInt32 count = 5;
    EXPECT_EQ(FSWrite(ref, &count, "hello"), noErr);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(FSClose(ref), noErr);
    EXPECT_EQ(ReadFileBytes(root + "/sub/Prefs"), "hello");

    EXPECT_EQ(FSpDelete(&spec), noErr);
    EXPECT_FALSE(FileExists(root + "/sub/Prefs"));
    // The spec remains well formed after its file is gone, so a second delete or an open reports
    // fnfErr.
    EXPECT_EQ(FSpDelete(&spec), fnfErr);
    EXPECT_EQ(FSpOpenDF(&spec, fsRdPerm, &ref), fnfErr);

    // A spec in a folder that has gone away cannot create anything.
    FSSpec gone;
    SInt32 tmpID = 0;
    ASSERT_EQ(DirCreate(1, id, PStr("tmpdir").s, &tmpID), noErr);
    ASSERT_EQ(FSMakeFSSpec(1, tmpID, PStr("f").s, &gone), fnfErr);
    // The folder is removed behind the file calls' back, so the spec holds an ID that no longer
    // leads anywhere. Creating must fail and must not bring the folder back.
    rmdir((root + "/tmpdir").c_str());
    EXPECT_EQ(FSpCreate(&gone, 0, 0, smSystemScript), dirNFErr);
    EXPECT_FALSE(FileExists(root + "/tmpdir"));
}

TEST_F(FilesTest, ReadsMoveExactCountsAndPositionsFollowTheModes) {
    FSSpec spec;
    ASSERT_EQ(FSMakeFSSpec(1, id, PStr("a.txt").s, &spec), noErr);
    SInt16 ref = 0;
    ASSERT_EQ(FSpOpenDF(&spec, fsRdPerm, &ref), noErr);
    // Starting at -1 shows that the call really stored a value.
    SInt32 eof = -1;
    EXPECT_EQ(GetEOF(ref, &eof), noErr);
    EXPECT_EQ(eof, 10);

    enum Op { kRead, kSeek };
    // The steps run in order on one open file, each starting where the last one ended. At position
    // 6, a read of 10 bytes returns "6789", reports eofErr and stops at 10. A seek past the end
    // also gives eofErr and lands on the end: 3 + 8 = 11 becomes 10. A seek before the start gives
    // posErr and moves nothing: 3 - 4 = -1 leaves 3. fsAtMark ignores its offset.
    struct Step {
        Op op;
        SInt16 mode;
        SInt32 arg;     // bytes to read, or the offset
        OSErr status;
        std::string bytes;
        SInt32 posAfter;
    } steps[] = {
        {kRead, 0, 4, noErr, "0123", 4},
        {kSeek, fsFromMark, 2, noErr, "", 6},
        {kRead, 0, 10, eofErr, "6789", 10},
        {kRead, 0, 1, eofErr, "", 10},
        {kSeek, fsFromStart, 2, noErr, "", 2},
        {kRead, 0, 3, noErr, "234", 5},
        {kSeek, fsFromLEOF, -1, noErr, "", 9},
        {kRead, 0, 1, noErr, "9", 10},
        {kSeek, fsFromStart, 11, eofErr, "", 10},
        {kSeek, fsFromStart, 3, noErr, "", 3},
        {kSeek, fsFromMark, 8, eofErr, "", 10},
        {kSeek, fsFromStart, 3, noErr, "", 3},
        {kSeek, fsFromMark, -4, posErr, "", 3},
        {kSeek, fsFromStart, -1, posErr, "", 3},
        {kSeek, fsAtMark, 5, noErr, "", 3},
        {kSeek, 9, 0, paramErr, "", 3},
        {kSeek, fsFromStart, 10, noErr, "", 10},
        {kRead, 0, 0, noErr, "", 10},
    };
    int n = 0;
    for (const Step& s : steps) {
        // Labels a failure with the index of the step, counted from 0.
        SCOPED_TRACE(n++);
        if (s.op == kRead) {
            char buf[32];
            // The filler lets the check below notice a write past the returned count. The longest
            // read returns six bytes or fewer, well inside the buffer.
            memset(buf, '#', sizeof(buf));
            SInt32 count = s.arg;
            EXPECT_EQ(FSRead(ref, &count, buf), s.status);
            EXPECT_EQ(std::string(buf, (size_t)count), s.bytes);
            EXPECT_EQ(buf[count], '#');   // nothing beyond what was read
        } else {
            EXPECT_EQ(SetFPos(ref, s.mode, s.arg), s.status);
        }
        // Checked after failed steps as well, since their effect on the position is part of the
        // rule.
        SInt32 pos = -1;
        EXPECT_EQ(GetFPos(ref, &pos), noErr);
        EXPECT_EQ(pos, s.posAfter);
    }
    SInt32 count = 1;
    EXPECT_EQ(FSWrite(ref, &count, "x"), permErr);   // opened for reading only
    EXPECT_EQ(FSClose(ref), noErr);
    EXPECT_EQ(ReadFileBytes(root + "/a.txt"), "0123456789");
}

TEST_F(FilesTest, WritesReplaceAndExtendAtThePosition) {
    FSSpec spec;
    ASSERT_EQ(FSMakeFSSpec(1, id, PStr("a.txt").s, &spec), noErr);
    SInt16 ref = 0;
    ASSERT_EQ(FSpOpenDF(&spec, fsRdWrPerm, &ref), noErr);
    // Four bytes from offset 8 replace "8" and "9" and add two more, so the file grows from 10 to
    // 12 bytes.
    ASSERT_EQ(SetFPos(ref, fsFromStart, 8), noErr);
    SInt32 count = 4;
    EXPECT_EQ(FSWrite(ref, &count, "WXYZ"), noErr);
    EXPECT_EQ(count, 4);
    SInt32 pos = 0, eof = 0;
    EXPECT_EQ(GetFPos(ref, &pos), noErr);
    EXPECT_EQ(pos, 12);
    EXPECT_EQ(GetEOF(ref, &eof), noErr);
    EXPECT_EQ(eof, 12);
    // Reading and writing share one position, which now stands at the end, so the read needs a
    // rewind.
    ASSERT_EQ(SetFPos(ref, fsFromStart, 0), noErr);
    char buf[12];
    count = 12;
    EXPECT_EQ(FSRead(ref, &count, buf), noErr);
    EXPECT_EQ(std::string(buf, 12), "01234567WXYZ");
    EXPECT_EQ(FSClose(ref), noErr);
}

TEST_F(FilesTest, PermissionDecidesReadingAndWriting) {
    FSSpec spec;
    ASSERT_EQ(FSMakeFSSpec(1, id, PStr("a.txt").s, &spec), noErr);
    // fsCurPerm behaves like fsRdWrPerm on this writable file.
    struct Case {
        SInt8 permission;
        bool canRead, canWrite;
    } cases[] = {{fsRdPerm, true, false}, {fsWrPerm, false, true}, {fsRdWrPerm, true, true}, {fsCurPerm, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE((int)k.permission);
        SInt16 ref = 0;
        ASSERT_EQ(FSpOpenDF(&spec, k.permission, &ref), noErr);
        char c = 0;
        SInt32 one = 1;
        EXPECT_EQ(FSRead(ref, &one, &c), k.canRead ? (OSErr)noErr : (OSErr)permErr);
        // A successful read has moved the position to 1. Rewinding makes the write hit offset 0 in
        // each case.
        ASSERT_EQ(SetFPos(ref, fsFromStart, 0), noErr);
        // The count is also an output, so it is set again after a read that may have failed.
        one = 1;
        // Writes the byte that is already there, so the cases don't disturb one another. The final
        // comparison then also shows that opening for writing doesn't empty the file.
        EXPECT_EQ(FSWrite(ref, &one, "0"), k.canWrite ? (OSErr)noErr : (OSErr)permErr);
        EXPECT_EQ(FSClose(ref), noErr);
    }
    EXPECT_EQ(ReadFileBytes(root + "/a.txt"), "0123456789");
}

TEST_F(FilesTest, ReferenceNumbersAreSmallAndChecked) {
    FSSpec a, b;
    ASSERT_EQ(FSMakeFSSpec(1, id, PStr("a.txt").s, &a), noErr);
    ASSERT_EQ(FSMakeFSSpec(1, id, PStr(":sub:b.txt").s, &b), noErr);
    SInt16 r1 = 0, r2 = 0, r3 = 0;
    ASSERT_EQ(FSpOpenDF(&a, fsRdPerm, &r1), noErr);
    ASSERT_EQ(FSpOpenDF(&b, fsRdPerm, &r2), noErr);
    EXPECT_GT(r1, 0);
    EXPECT_GT(r2, 0);
    EXPECT_LT(r1, 300);
    EXPECT_NE(r1, r2);
    // Each open file has its own position.
    char c;
    // Reading from b first would move the position of a if the two shared one.
    SInt32 one = 1;
    ASSERT_EQ(FSRead(r2, &one, &c), noErr);
    EXPECT_EQ(c, 'b');
    ASSERT_EQ(FSRead(r1, &one, &c), noErr);
    EXPECT_EQ(c, '0');
    EXPECT_EQ(FSClose(r1), noErr);
    // A closed number must be refused by later calls, not quietly accepted.
    EXPECT_EQ(FSClose(r1), rfNumErr);
    one = 1;
    EXPECT_EQ(FSRead(r1, &one, &c), rfNumErr);
    SInt32 pos;
    EXPECT_EQ(GetFPos(r1, &pos), rfNumErr);
    EXPECT_EQ(SetFPos(-3, fsFromStart, 0), rfNumErr);
    // Because a number is reused after closing, a caller that keeps an old one could end up on a
    // different file.
    ASSERT_EQ(FSpOpenDF(&a, fsRdPerm, &r3), noErr);
    EXPECT_EQ(r3, r1);   // the freed number is handed out again
    EXPECT_EQ(FSClose(r3), noErr);
    EXPECT_EQ(FSClose(r2), noErr);

    FSSpec folder;
    ASSERT_EQ(FSMakeFSSpec(1, id, PStr("sub").s, &folder), noErr);
    EXPECT_NE(FSpOpenDF(&folder, fsRdPerm, &r1), noErr);   // folders have no data
    EXPECT_EQ(FSpOpenDF(&a, 7, &r1), paramErr);
}

TEST_F(FilesTest, CreateFoldersAndDeleteThem) {
    SInt32 newID = 0;
    ASSERT_EQ(DirCreate(1, id, PStr("Orvalund").s, &newID), noErr);
    EXPECT_NE(newID, id);
    struct stat st;
    ASSERT_EQ(stat((root + "/Orvalund").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    WriteFileBytes(root + "/Orvalund/Preferences", "keep");

    // The new ID names the folder; relative paths from the parent reach the same file.
    FSSpec inside, viaParent;
    EXPECT_EQ(FSMakeFSSpec(1, newID, PStr("Preferences").s, &inside), noErr);
    EXPECT_EQ(FSMakeFSSpec(1, id, PStr(":Orvalund:Preferences").s, &viaParent), noErr);
    EXPECT_EQ(inside.parID, viaParent.parID);
    EXPECT_EQ(SpecPath(inside), root + "/Orvalund/Preferences");

    // An arbitrary value that must survive the failed call: the ID is written only on success.
    SInt32 again = 777;
    EXPECT_EQ(DirCreate(1, id, PStr("Orvalund").s, &again), dupFNErr);
    EXPECT_EQ(again, 777);
    EXPECT_EQ(ReadFileBytes(root + "/Orvalund/Preferences"), "keep");
    EXPECT_EQ(DirCreate(1, id, PStr("a.txt").s, &again), dupFNErr);
    EXPECT_EQ(DirCreate(1, id, PStr(":nodir:x").s, &again), dirNFErr);
    EXPECT_EQ(DirCreate(1, id, PStr("bad/name").s, &again), bdNamErr);
    // With volume 0 and folder 0 there is nowhere to look up a partial name.
    EXPECT_EQ(DirCreate(0, 0, PStr("Orvalund").s, &again), nsvErr);

    // Folders are deleted only when empty.
    FSSpec folder;
    ASSERT_EQ(FSMakeFSSpec(1, id, PStr("Orvalund").s, &folder), noErr);
    // The order matters: the folder is refused while it holds Preferences, and accepted once that
    // file has been deleted.
    EXPECT_NE(FSpDelete(&folder), noErr);
    EXPECT_TRUE(FileExists(root + "/Orvalund/Preferences"));
    EXPECT_EQ(FSpDelete(&inside), noErr);
    EXPECT_EQ(FSpDelete(&folder), noErr);
    EXPECT_FALSE(FileExists(root + "/Orvalund"));

    // An empty name never stands for the folder when deleting.
    FSSpec empty = viaParent;
    // In a path lookup an empty name stands for the parent folder. Deleting must refuse it, and
    // does so with bdNamErr even though this parent folder is already gone.
    empty.name[0] = 0;
    EXPECT_EQ(FSpDelete(&empty), bdNamErr);
}

TEST_F(FilesTest, PreferencesFolderFollowsTheXdgRules) {
    std::string home = root + "/home";
    mkdir(home.c_str(), 0755);
    mkdir((home + "/.config").c_str(), 0755);
    std::string xdg = root + "/xdg";
    mkdir(xdg.c_str(), 0755);
    // A trailing slash is dropped. An unset, empty or relative value falls back to .config under
    // HOME. An absolute folder that doesn't exist is accepted if it can be made, and the /proc
    // case is one that can't.
    struct Case {
        bool set;
        std::string value;
        std::string expect;   // empty: not found
    } cases[] = {
        {true, xdg, xdg},
        {true, xdg + "/", xdg},
        {false, "", home + "/.config"},
        {true, "", home + "/.config"},
        {true, "relative/dir", home + "/.config"},
        {true, root + "/absent/config", root + "/absent/config"},   // made on first use
        {true, "/proc/orvalund-cannot-be-made", ""},
    };
    ScopedEnv homeEnv("HOME", home.c_str());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.set ? k.value : "(unset)");
        ScopedEnv x("XDG_CONFIG_HOME", k.set ? k.value.c_str() : nullptr);
        SInt16 vol = 0;
        SInt32 dirID = 0;
        OSErr err = FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vol, &dirID);
        if (k.expect.empty()) {
            EXPECT_NE(err, noErr);
            continue;
        }
        ASSERT_EQ(err, noErr);
        FSSpec spec;
        // Orvalund doesn't exist yet, so a folder on the way is absent and the result is dirNFErr.
        // After DirCreate only the last part is absent, which turns it into fnfErr.
        EXPECT_EQ(FSMakeFSSpec(vol, dirID, PStr(":Orvalund:Preferences").s, &spec), dirNFErr);
        SInt32 created;
        ASSERT_EQ(DirCreate(vol, dirID, PStr("Orvalund").s, &created), noErr);
        EXPECT_EQ(FSMakeFSSpec(vol, dirID, PStr(":Orvalund:Preferences").s, &spec), fnfErr);
        EXPECT_EQ(SpecPath(spec), k.expect + "/Orvalund/Preferences");
        // Several cases share a folder, so Orvalund has to go again or the next case would not see
        // dirNFErr.
        rmdir((k.expect + "/Orvalund").c_str());
    }
    ScopedEnv x("XDG_CONFIG_HOME", xdg.c_str());
    SInt16 vol;
    SInt32 dirID;
    EXPECT_NE(FindFolder(kOnSystemDisk, 0x6465736Bu /* 'desk' */, kDontCreateFolder, &vol, &dirID), noErr);
}

TEST_F(FilesTest, ReferencesFromPosixPaths) {
    // One character over the 63 a spec can hold: a reference to the file can be made, but turning
    // it into a spec fails.
    std::string longName = std::string(64, 'L');
    WriteFileBytes(root + "/" + longName, "");
    struct Case {
        std::string path;
        OSStatus status;
        bool isDir;
        std::string name;     // spec name; empty: the catalog call fails with bdNamErr
        std::string parent;   // folder the spec's parent ID stands for
    } cases[] = {
        {root + "/a.txt", noErr, false, "a.txt", root},
        {root + "//sub/./b.txt", noErr, false, "b.txt", root + "/sub"},
        {root + "/sub/", noErr, true, "sub", root},
        {root + "/sub/deep/..", noErr, true, "sub", root},
        {root + "/" + longName, noErr, false, "", ""},
        {root + "/none", fnfErr, false, "", ""},
        {root + "/a.txt/x", fnfErr, false, "", ""},
        {"relative/a.txt", paramErr, false, "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        FSRef ref;
        // Neither true nor false, so a flag that was never written fails the comparison.
        Boolean isDir = 2;
        ASSERT_EQ(FSPathMakeRef((const UInt8*)k.path.c_str(), &ref, &isDir), k.status);
        if (k.status != noErr) continue;
        EXPECT_EQ(isDir, k.isDir);
        FSSpec spec;
        memset(&spec, 0, sizeof(spec));
        FSRef parentRef;
        OSErr err = FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, &parentRef);
        if (k.name.empty()) {
            EXPECT_EQ(err, bdNamErr);
            continue;
        }
        ASSERT_EQ(err, noErr);
        EXPECT_EQ(SpecName(spec), k.name);
        // Finds the ID again through a new probe, so this also requires a folder to keep the same
        // ID between lookups.
        EXPECT_EQ(spec.parID, FolderID(k.parent));
        char path[PATH_MAX];
        ASSERT_EQ(FSRefGetPOSIXPath(&parentRef, path, sizeof(path)), noErr);
        EXPECT_EQ(std::string(path), k.parent);
        // The spec opens what the path named.
        FSSpec again;
        EXPECT_EQ(FSMakeFSSpec(spec.vRefNum, spec.parID, spec.name, &again), noErr);
    }
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef((const UInt8*)"/", &ref, nullptr), noErr);
    FSSpec spec;
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
    EXPECT_EQ(SpecName(spec), "Root");
    // Too short for the path, so the call must fail instead of returning a cut-off one.
    char small[4];
    ASSERT_EQ(FSPathMakeRef((const UInt8*)(root + "/a.txt").c_str(), &ref, nullptr), noErr);
    EXPECT_NE(FSRefGetPOSIXPath(&ref, small, sizeof(small)), noErr);
    FSRef junk;
    // A reference that no call produced has to be rejected, not followed.
    memset(&junk, 0x5A, sizeof(junk));
    EXPECT_NE(FSGetCatalogInfo(&junk, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
}

TEST_F(FilesTest, ResourcesFolderLookupAsAtStartUp) {
    // The bundle's Resources folder as a reference, its spec, then ":Resources:logo.tif" from
    // the folder holding it: the spec's parent becomes the Resources folder itself.
    mkdir((root + "/Bundle").c_str(), 0755);
    mkdir((root + "/Bundle/Resources").c_str(), 0755);
    WriteFileBytes(root + "/Bundle/Resources/ui_bar.tif", "II*");
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef((const UInt8*)(root + "/Bundle/Resources").c_str(), &ref, nullptr), noErr);
    FSSpec folder;
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &folder, nullptr), noErr);
    // The spec is input and output at once. It enters with Bundle as parent and leaves with
    // Resources as parent; fnfErr is expected because logo.tif is never written.
    EXPECT_EQ(FSMakeFSSpec(folder.vRefNum, folder.parID, PStr(":Resources:logo.tif").s, &folder), fnfErr);
    // With an empty name the spec's path is that of its parent, which reveals the folder parID now
    // stands for.
    folder.name[0] = 0;
    EXPECT_EQ(SpecPath(folder), root + "/Bundle/Resources");
    // Work on a copy keeps the folder spec for further lookups, each of which only swaps in
    // another file name.
    FSSpec sprite = folder;
    c2pstrcpy(sprite.name, "ui_bar.tif");
    EXPECT_EQ(FSMakeFSSpec(sprite.vRefNum, sprite.parID, sprite.name, &sprite), noErr);
    EXPECT_EQ(SpecPath(sprite), root + "/Bundle/Resources/ui_bar.tif");
    c2pstrcpy(sprite.name, "logo.tif");
    EXPECT_EQ(FSMakeFSSpec(sprite.vRefNum, sprite.parID, sprite.name, &sprite), fnfErr);
}
