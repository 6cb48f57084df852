// What both platforms' ICLaunchURL take from the caller's text.
#include <string>
#include "Files.h"
#include "Internal.h"
#include "Nib.h"

// A null selStart stands for 0 and a null selEnd for len, so with both null the whole text is
// trimmed. On paramErr *url keeps its old value.
OSStatus PlatformURLFromSelection(const void* data, long len, const long* selStart, const long* selEnd,
                                  std::string* url) {
    if (!data || len < 0) return paramErr;
    long from = selStart ? *selStart : 0, to = selEnd ? *selEnd : len;
    if (from < 0 || to > len || from > to) return paramErr;
    *url = PlatformTrim(std::string((const char*)data + from, (size_t)(to - from)));
    return noErr;
}
