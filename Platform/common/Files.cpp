// File services over POSIX files.
//
// Volumes: only the root file system, volume 1, whose name is kRootVolumeName. Directory IDs
// are handed out by a process-wide table that maps each ID to an absolute path (the root folder
// "/" is ID 2, its imaginary parent ID 1, as the classic file system numbered them). A spec is
// (volume, parent directory ID, name); names never contain "/" and are never "." or "..", so a
// spec cannot reach outside its folder. Open files are a small table of POSIX descriptors whose
// reference numbers are the table index plus one.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Files.h"

namespace {

const SInt16 kRootVolume = 1;
const SInt32 kRootParentID = 1;   // the parent of the root folder: holds only the volume itself
const SInt32 kRootDirID = 2;
const char kRootVolumeName[] = "Root";
const UInt32 kFSRefMagic = 0x46535266;   // 'FSRf'
const OSErr kFolderBusyErr = -47;        // folder not empty (the classic fBsyErr)
const int kMaxOpenFiles = 256;
const size_t kMaxSpecName = 63;

std::mutex gLock;   // guards both tables; the browser thread is usually alone, tests are not
std::vector<std::string> gNodePaths;                 // index = ID; 0 and 1 hold no path
std::unordered_map<std::string, SInt32> gNodeIDs;

struct OpenFile {
    int fd;
    SInt8 permission;
};
std::vector<OpenFile> gOpenFiles;   // fd -1: free slot

struct RefData {
    UInt32 magic;
    SInt32 nodeID;
};
static_assert(sizeof(RefData) <= sizeof(FSRef), "FSRef too small");

SInt32 NodeIDLocked(const std::string& path) {
    if (gNodePaths.empty()) {
        gNodePaths.assign(3, std::string());
        gNodePaths[kRootDirID] = "/";
        gNodeIDs["/"] = kRootDirID;
    }
    auto it = gNodeIDs.find(path);
    if (it != gNodeIDs.end()) return it->second;
    SInt32 id = (SInt32)gNodePaths.size();
    gNodePaths.push_back(path);
    gNodeIDs[path] = id;
    return id;
}

SInt32 NodeID(const std::string& path) {
    std::lock_guard<std::mutex> hold(gLock);
    return NodeIDLocked(path);
}

bool NodePath(SInt32 id, std::string* path) {
    std::lock_guard<std::mutex> hold(gLock);
    NodeIDLocked("/");
    if (id < kRootDirID || (size_t)id >= gNodePaths.size()) return false;
    *path = gNodePaths[(size_t)id];
    return true;
}

OSErr ErrnoStatus(int e) {
    switch (e) {
    case 0: return noErr;
    case ENOENT: return fnfErr;
    case ENOTDIR: return dirNFErr;
    case EACCES:
    case EPERM: return permErr;
    case EROFS: return wPrErr;
    case ENOSPC:
    case EDQUOT: return dskFulErr;
    case EEXIST: return dupFNErr;
    case EMFILE:
    case ENFILE: return tmfoErr;
    case ENAMETOOLONG: return bdNamErr;
    case ENOTEMPTY: return kFolderBusyErr;
    default: return ioErr;
    }
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string Parent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string Leaf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name of one item inside a folder. "." and ".." would leave the folder on POSIX.
bool ValidName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

void FillSpec(FSSpec* spec, SInt16 vol, SInt32 parID, const std::string& name) {
    spec->vRefNum = vol;
    spec->parID = parID;
    size_t n = name.size() > kMaxSpecName ? kMaxSpecName : name.size();
    spec->name[0] = (unsigned char)n;
    memcpy(spec->name + 1, name.data(), n);
}

// The spec of an existing item given by its absolute path.
OSErr SpecOfPath(const std::string& path, FSSpec* spec) {
    if (path == "/") {
        FillSpec(spec, kRootVolume, kRootParentID, kRootVolumeName);
        return noErr;
    }
    std::string leaf = Leaf(path);
    if (leaf.size() > kMaxSpecName) return bdNamErr;
    FillSpec(spec, kRootVolume, NodeID(Parent(path)), leaf);
    return noErr;
}

// The folder a (volume, directory) pair stands for.
OSErr BaseFolder(SInt16 vol, SInt32 dir, std::string* path, bool* rootParent) {
    *rootParent = false;
    if (vol == 0 && dir == 0) return nsvErr;   // no default directory on this platform
    if (vol != 0 && vol != kRootVolume) return nsvErr;
    if (dir == 0) dir = kRootDirID;             // a volume with no directory: its root folder
    if (dir == kRootParentID) {
        *rootParent = true;
        return noErr;
    }
    if (!NodePath(dir, path)) return dirNFErr;
    if (!IsDirectory(*path)) return dirNFErr;
    return noErr;
}

// Resolves a name, a relative colon path or a full colon path to the absolute path of the
// item it names (which need not exist). The item's folder must exist.
OSErr ResolveItem(SInt16 vol, SInt32 dir, ConstStr255Param pname, std::string* itemPath) {
    std::string name;
    if (pname) name.assign((const char*)pname + 1, pname[0]);
    std::string cur;
    std::string rest;
    bool inRootParent = false;
    size_t colon = name.find(':');
    if (colon != std::string::npos && colon > 0) {
        // Full path: the volume's name first.
        if (strncasecmp(name.c_str(), kRootVolumeName, colon) != 0 || colon != strlen(kRootVolumeName))
            return nsvErr;
        cur = "/";
        rest = name.substr(colon + 1);
    } else {
        OSErr err = BaseFolder(vol, dir, &cur, &inRootParent);
        if (err) return err;
        rest = colon == 0 ? name.substr(1) : name;
    }

    // Tokens: a name, or a colon beyond a separator, which climbs to the parent folder.
    std::vector<std::string> tokens;   // empty token: parent
    for (size_t i = 0; i < rest.size();) {
        if (rest[i] == ':') {
            tokens.push_back(std::string());
            i++;
            continue;
        }
        size_t end = rest.find(':', i);
        if (end == std::string::npos) end = rest.size();
        tokens.push_back(rest.substr(i, end - i));
        i = end < rest.size() ? end + 1 : end;
    }

    if (inRootParent) {
        // The only item here is the root volume itself.
        if (tokens.empty() || strcasecmp(tokens[0].c_str(), kRootVolumeName) != 0) return tokens.empty() ? bdNamErr : fnfErr;
        cur = "/";
        tokens.erase(tokens.begin());
    }

    for (size_t t = 0; t < tokens.size(); t++) {
        const std::string& tok = tokens[t];
        bool last = t + 1 == tokens.size();
        if (tok.empty()) {
            if (cur == "/") return dirNFErr;
            cur = Parent(cur);
            continue;
        }
        if (!ValidName(tok)) return bdNamErr;
        std::string next = Join(cur, tok);
        if (last) {
            if (tok.size() > kMaxSpecName) return bdNamErr;
            *itemPath = next;
            return noErr;
        }
        if (!IsDirectory(next)) return dirNFErr;
        cur = next;
    }
    // The path ended on a folder (or named nothing): the item is that folder.
    *itemPath = cur;
    return noErr;
}

// The path of the file a spec names; the name must be a real item name.
OSErr SpecFilePath(const FSSpec* spec, std::string* path) {
    if (!spec) return paramErr;
    if (spec->name[0] == 0 || spec->name[0] > kMaxSpecName) return bdNamErr;
    std::string name((const char*)spec->name + 1, spec->name[0]);
    if (!ValidName(name)) return bdNamErr;
    std::string dir;
    bool rootParent;
    if (spec->vRefNum == 0) return nsvErr;
    OSErr err = BaseFolder(spec->vRefNum, spec->parID, &dir, &rootParent);
    if (err) return err;
    if (rootParent) {
        if (strcasecmp(name.c_str(), kRootVolumeName) != 0) return fnfErr;
        *path = "/";
        return noErr;
    }
    *path = Join(dir, name);
    return noErr;
}

OpenFile* FindOpenFile(SInt16 refNum) {
    if (refNum < 1 || refNum > (SInt16)gOpenFiles.size()) return nullptr;
    OpenFile* f = &gOpenFiles[(size_t)refNum - 1];
    return f->fd < 0 ? nullptr : f;
}

// Absolute path of an existing item, with its folder's symbolic links resolved so that one
// folder gets one ID.
OSErr CanonicalItem(const char* posix, std::string* out) {
    if (!posix || posix[0] != '/') return paramErr;
    if (strlen(posix) >= PATH_MAX) return bdNamErr;
    struct stat st;
    if (stat(posix, &st) != 0) return ErrnoStatus(errno) == dirNFErr ? (OSErr)fnfErr : ErrnoStatus(errno);
    std::string p = posix;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::string leaf = Leaf(p);
    char buf[PATH_MAX];
    if (p == "/" || leaf == "." || leaf == ".." || S_ISDIR(st.st_mode)) {
        if (!realpath(p.c_str(), buf)) return ErrnoStatus(errno);
        *out = buf;
        return noErr;
    }
    std::string parent = Parent(p);
    if (!realpath(parent.c_str(), buf)) return ErrnoStatus(errno);
    *out = Join(buf, leaf);
    return noErr;
}

void MakeRef(const std::string& path, FSRef* ref) {
    memset(ref, 0, sizeof(*ref));
    RefData d = {kFSRefMagic, NodeID(path)};
    memcpy(ref->hidden, &d, sizeof(d));
}

bool RefPath(const FSRef* ref, std::string* path) {
    if (!ref) return false;
    RefData d;
    memcpy(&d, ref->hidden, sizeof(d));
    return d.magic == kFSRefMagic && NodePath(d.nodeID, path);
}

OSErr CopyOut(const std::string& s, char* path, size_t pathSize) {
    if (!path || pathSize <= s.size()) return paramErr;
    memcpy(path, s.c_str(), s.size() + 1);
    return noErr;
}

}  // namespace

extern "C" OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec* spec) {
    if (!spec) return paramErr;
    std::string item;
    FSSpec result;
    memset(&result, 0, sizeof(result));
    OSErr err = ResolveItem(vRefNum, dirID, fileName, &item);
    if (!err) err = SpecOfPath(item, &result);
    // On failure the spec names nothing (volume 0, empty name), so that a caller who goes on
    // with it regardless cannot open, create or delete some other file.
    *spec = result;
    if (err) return err;
    struct stat st;
    if (stat(item.c_str(), &st) == 0) return noErr;
    if (errno == ENOENT) {
        // A dangling symbolic link also counts as missing: creating it then reports dupFNErr.
        return fnfErr;
    }
    return ErrnoStatus(errno);
}

extern "C" OSErr FSpOpenDF(const FSSpec* spec, SInt8 permission, SInt16* refNum) {
    if (!refNum) return paramErr;
    std::string path;
    OSErr err = SpecFilePath(spec, &path);
    if (err) return err;
    int flags;
    switch (permission) {
    case fsCurPerm: flags = O_RDWR; break;
    case fsRdPerm: flags = O_RDONLY; break;
    case fsWrPerm: flags = O_WRONLY; break;
    case fsRdWrPerm: flags = O_RDWR; break;
    default: return paramErr;
    }
    // Without O_NONBLOCK, opening a pipe waits for its other end, for ever if none comes.
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && permission == fsCurPerm && (errno == EACCES || errno == EROFS)) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        permission = fsRdPerm;
    } else if (permission == fsCurPerm) {
        permission = fsRdWrPerm;
    }
    if (fd < 0) return errno == EISDIR ? (OSErr)fnfErr : ErrnoStatus(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Folders and devices have no data fork.
        close(fd);
        return fnfErr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::lock_guard<std::mutex> hold(gLock);
    size_t slot = 0;
    while (slot < gOpenFiles.size() && gOpenFiles[slot].fd >= 0) slot++;
    if (slot == gOpenFiles.size()) {
        if (slot >= (size_t)kMaxOpenFiles) {
            close(fd);
            return tmfoErr;
        }
        gOpenFiles.push_back(OpenFile{-1, 0});
    }
    gOpenFiles[slot] = OpenFile{fd, permission};
    *refNum = (SInt16)(slot + 1);
    return noErr;
}

extern "C" OSErr FSRead(SInt16 refNum, SInt32* count, void* buffPtr) {
    int fd;
    {
        std::lock_guard<std::mutex> hold(gLock);
        OpenFile* f = FindOpenFile(refNum);
        if (!f) return rfNumErr;
        if (f->permission == fsWrPerm) return permErr;
        fd = f->fd;
    }
    if (!count || *count < 0 || (*count > 0 && !buffPtr)) return paramErr;
    SInt32 want = *count, done = 0;
    while (done < want) {
        ssize_t r = read(fd, (char*)buffPtr + done, (size_t)(want - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            *count = done;
            return ioErr;
        }
        if (r == 0) {
            *count = done;
            return eofErr;
        }
        done += (SInt32)r;
    }
    *count = done;
    return noErr;
}

extern "C" OSErr FSWrite(SInt16 refNum, SInt32* count, const void* buffPtr) {
    int fd;
    {
        std::lock_guard<std::mutex> hold(gLock);
        OpenFile* f = FindOpenFile(refNum);
        if (!f) return rfNumErr;
        if (f->permission == fsRdPerm) return permErr;
        fd = f->fd;
    }
    if (!count || *count < 0 || (*count > 0 && !buffPtr)) return paramErr;
    SInt32 want = *count, done = 0;
    while (done < want) {
        ssize_t r = write(fd, (const char*)buffPtr + done, (size_t)(want - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            *count = done;
            return ErrnoStatus(errno);
        }
        if (r == 0) {
            *count = done;
            return dskFulErr;
        }
        done += (SInt32)r;
    }
    *count = done;
    return noErr;
}

static int DescriptorOf(SInt16 refNum) {
    std::lock_guard<std::mutex> hold(gLock);
    OpenFile* f = FindOpenFile(refNum);
    return f ? f->fd : -1;
}

extern "C" OSErr FSGetForkPosition(SInt16 forkRefNum, SInt64* position) {
    int fd = DescriptorOf(forkRefNum);
    if (fd < 0) return rfNumErr;
    if (!position) return paramErr;
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0) return ioErr;
    *position = (SInt64)pos;
    return noErr;
}

extern "C" OSErr FSSetForkPosition(SInt16 forkRefNum, UInt16 positionMode, SInt64 positionOffset) {
    int fd = DescriptorOf(forkRefNum);
    if (fd < 0) return rfNumErr;
    struct stat st;
    if (fstat(fd, &st) != 0) return ioErr;
    off_t cur = lseek(fd, 0, SEEK_CUR);
    if (cur < 0) return ioErr;
    SInt64 base;
    switch (positionMode) {
    case fsAtMark: base = cur; positionOffset = 0; break;
    case fsFromStart: base = 0; break;
    case fsFromLEOF: base = st.st_size; break;
    case fsFromMark: base = cur; break;
    default: return paramErr;
    }
    // Compared, not added: an offset from a file can be anything a 64-bit value holds.
    if (positionOffset < -base) return posErr;   // the mark stays where it was
    if (positionOffset > (SInt64)st.st_size - base) {
        // Past the end: the mark goes to the end of the file, as far as it can.
        lseek(fd, st.st_size, SEEK_SET);
        return eofErr;
    }
    if (lseek(fd, (off_t)(base + positionOffset), SEEK_SET) < 0) return ioErr;
    return noErr;
}

extern "C" OSErr FSGetForkSize(SInt16 forkRefNum, SInt64* forkSize) {
    int fd = DescriptorOf(forkRefNum);
    if (fd < 0) return rfNumErr;
    if (!forkSize) return paramErr;
    struct stat st;
    if (fstat(fd, &st) != 0) return ioErr;
    *forkSize = (SInt64)st.st_size;
    return noErr;
}

// The classic 32-bit calls: what does not fit in 31 bits is a position error.
static OSErr Narrowed(OSErr err, SInt64 value, SInt32* out) {
    if (err != noErr) return err;
    if (!out) return paramErr;
    if (value > INT32_MAX) return posErr;
    *out = (SInt32)value;
    return noErr;
}

extern "C" OSErr GetFPos(SInt16 refNum, SInt32* filePos) {
    SInt64 pos = 0;
    OSErr err = FSGetForkPosition(refNum, &pos);
    return Narrowed(err, pos, filePos);
}

extern "C" OSErr SetFPos(SInt16 refNum, SInt16 posMode, SInt32 posOff) {
    return FSSetForkPosition(refNum, (UInt16)posMode, posOff);
}

extern "C" OSErr GetEOF(SInt16 refNum, SInt32* logEOF) {
    SInt64 size = 0;
    OSErr err = FSGetForkSize(refNum, &size);
    return Narrowed(err, size, logEOF);
}

extern "C" OSErr FSClose(SInt16 refNum) {
    std::lock_guard<std::mutex> hold(gLock);
    OpenFile* f = FindOpenFile(refNum);
    if (!f) return rfNumErr;
    int r = close(f->fd);
    f->fd = -1;
    return r == 0 ? (OSErr)noErr : (OSErr)ioErr;
}

extern "C" OSErr FSFlushFork(SInt16 forkRefNum) {
    int fd = DescriptorOf(forkRefNum);
    if (fd < 0) return rfNumErr;
    return fsync(fd) == 0 ? (OSErr)noErr : ErrnoStatus(errno);
}

extern "C" OSErr FSpReplaceFile(const FSSpec* replacement, const FSSpec* target) {
    std::string from, to;
    OSErr err = SpecFilePath(replacement, &from);
    if (!err) err = SpecFilePath(target, &to);
    if (err) return err;
    if (Parent(from) != Parent(to)) return paramErr;   // one folder: rename stays one step
    struct stat st;
    if (lstat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return notAFileErr;
    if (lstat(from.c_str(), &st) != 0) return ErrnoStatus(errno);
    if (!S_ISREG(st.st_mode)) return notAFileErr;
    if (rename(from.c_str(), to.c_str()) != 0) return ErrnoStatus(errno);
    // The new name lasts only once the folder itself is on disk.
    int dir = open(Parent(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        int r = fsync(dir);
        int e = errno;
        close(dir);
        if (r != 0 && e != EINVAL) return ErrnoStatus(e);
    }
    return noErr;
}

extern "C" OSErr FSpCreate(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode scriptTag) {
    (void)scriptTag;   // names are bytes here; the script is not kept
    std::string path;
    OSErr err = SpecFilePath(spec, &path);
    if (err) return err;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return ErrnoStatus(errno);
    // Type and creator go into extended attributes where the file system keeps them.
    char code[4];
    for (int i = 0; i < 4; i++) code[i] = (char)(fileType >> (24 - 8 * i));
    fsetxattr(fd, "user.orvalund.type", code, 4, 0);
    for (int i = 0; i < 4; i++) code[i] = (char)(creator >> (24 - 8 * i));
    fsetxattr(fd, "user.orvalund.creator", code, 4, 0);
    close(fd);
    return noErr;
}

extern "C" OSErr FSpDelete(const FSSpec* spec) {
    std::string path;
    OSErr err = SpecFilePath(spec, &path);
    if (err) return err;
    if (path == "/") return kFolderBusyErr;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return ErrnoStatus(errno);
    int r = S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());
    if (r != 0) return errno == EEXIST ? kFolderBusyErr : ErrnoStatus(errno);
    return noErr;
}

extern "C" OSErr DirCreate(SInt16 vRefNum, SInt32 parentDirID, ConstStr255Param directoryName, SInt32* createdDirID) {
    if (!directoryName || directoryName[0] == 0) return bdNamErr;
    std::string item;
    OSErr err = ResolveItem(vRefNum, parentDirID, directoryName, &item);
    if (err) return err;
    if (mkdir(item.c_str(), 0777) != 0) return ErrnoStatus(errno);
    SInt32 id = NodeID(item);
    if (createdDirID) *createdDirID = id;
    return noErr;
}

extern "C" OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16* foundVRefNum,
                            SInt32* foundDirID) {
    if (!foundVRefNum || !foundDirID) return paramErr;
    if (vRefNum != kOnSystemDisk && vRefNum != kRootVolume && vRefNum != 0) return nsvErr;
    if (folderType != kPreferencesFolderType) return fnfErr;
    std::string folder;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        folder = xdg;
    } else {
        // Relative or empty XDG_CONFIG_HOME values are ignored, as the XDG rules say.
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') {
            struct passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') return fnfErr;
        folder = std::string(home) + "/.config";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        // The user's Preferences folder always exists on the system callers were written for;
        // here it is made on first use, as the XDG rules ask, even when callers do not ask for it.
        (void)createFolder;
        if (errno != ENOENT) return fnfErr;
        // Create the missing levels, private to the user.
        for (size_t i = 1; i <= folder.size(); i++) {
            if (i == folder.size() || folder[i] == '/') {
                std::string level = folder.substr(0, i);
                if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoStatus(errno);
            }
        }
        if (stat(folder.c_str(), &st) != 0) return fnfErr;
    }
    if (!S_ISDIR(st.st_mode)) return dirNFErr;
    std::string canonical;
    OSErr err = CanonicalItem(folder.c_str(), &canonical);
    if (err) return err;
    *foundVRefNum = kRootVolume;
    *foundDirID = NodeID(canonical);
    return noErr;
}

extern "C" OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
    if (!path || !ref) return paramErr;
    std::string canonical;
    OSErr err = CanonicalItem((const char*)path, &canonical);
    if (err) return err;
    if (isDirectory) *isDirectory = IsDirectory(canonical);
    MakeRef(canonical, ref);
    return noErr;
}

// Catalog fields and the Unicode name are not offered: only the spec and the parent's reference.
extern "C" OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo, void* catalogInfo, void* outName,
                                  FSSpec* fsSpec, FSRef* parentRef) {
    (void)whichInfo;
    (void)catalogInfo;
    (void)outName;
    std::string path;
    if (!RefPath(ref, &path)) return paramErr;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return fnfErr;
    if (fsSpec) {
        FSSpec spec;
        memset(&spec, 0, sizeof(spec));
        OSErr err = SpecOfPath(path, &spec);
        if (err) return err;
        *fsSpec = spec;
    }
    if (parentRef) {
        if (path == "/")
            memset(parentRef, 0, sizeof(*parentRef));
        else
            MakeRef(Parent(path), parentRef);
    }
    return noErr;
}

extern "C" OSErr FSSpecGetPOSIXPath(const FSSpec* spec, char* path, size_t pathSize) {
    if (!spec) return paramErr;
    std::string p;
    if (spec->name[0] == 0) {
        // An empty name stands for the folder itself.
        bool rootParent;
        if (spec->vRefNum == 0) return nsvErr;
        OSErr err = BaseFolder(spec->vRefNum, spec->parID, &p, &rootParent);
        if (err) return err;
        if (rootParent) return bdNamErr;
    } else {
        OSErr err = SpecFilePath(spec, &p);
        if (err) return err;
    }
    return CopyOut(p, path, pathSize);
}

extern "C" OSErr FSRefGetPOSIXPath(const FSRef* ref, char* path, size_t pathSize) {
    std::string p;
    if (!RefPath(ref, &p)) return paramErr;
    return CopyOut(p, path, pathSize);
}
