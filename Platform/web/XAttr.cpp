// The module's file system keeps no extended attributes; its C library declares the call but
// has no body for it. Callers treat this as a file system without them.
#include <errno.h>
#include <sys/xattr.h>

extern "C" int fsetxattr(int, const char*, const void*, size_t, int) {
    errno = ENOTSUP;
    return -1;
}
