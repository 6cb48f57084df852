// Memory handles. A handle points at the first field of a small block that also keeps the
// size, so *h is the data and the block can be found again from h.
#include <stdlib.h>
#include "Internal.h"
#include "URLAccess.h"

namespace {

const OSErr kNilHandleErr = -109;
const UInt32 kHandleMagic = 0x48616E64;   // 'Hand'

struct HandleBlock {
    Ptr data;   // must stay first: a Handle is the address of this field
    Size size;
    UInt32 magic;
};

thread_local OSErr tMemError = noErr;

HandleBlock* BlockOf(Handle h) {
    if (!h) return nullptr;
    HandleBlock* b = (HandleBlock*)h;
    return b->magic == kHandleMagic ? b : nullptr;
}

}  // namespace

bool PlatformIsHandle(Handle h) { return BlockOf(h) != nullptr; }

void PlatformHandleAdopt(Handle h, char* data, Size size) {
    HandleBlock* b = BlockOf(h);
    free(b->data);
    b->data = data;
    b->size = size;
}

extern "C" Handle NewHandle(Size byteCount) {
    if (byteCount < 0) {
        tMemError = paramErr;
        return nullptr;
    }
    HandleBlock* b = (HandleBlock*)malloc(sizeof(HandleBlock));
    Ptr data = (Ptr)malloc(byteCount > 0 ? (size_t)byteCount : 1);
    if (!b || !data) {
        free(b);
        free(data);
        tMemError = memFullErr;
        return nullptr;
    }
    b->data = data;
    b->size = byteCount;
    b->magic = kHandleMagic;
    tMemError = noErr;
    return &b->data;
}

extern "C" Size GetHandleSize(Handle h) {
    HandleBlock* b = BlockOf(h);
    if (!b) {
        tMemError = kNilHandleErr;
        return 0;
    }
    tMemError = noErr;
    return b->size;
}

extern "C" void SetHandleSize(Handle h, Size newSize) {
    HandleBlock* b = BlockOf(h);
    if (!b) {
        tMemError = kNilHandleErr;
        return;
    }
    if (newSize < 0) {
        tMemError = paramErr;
        return;
    }
    Ptr data = (Ptr)realloc(b->data, newSize > 0 ? (size_t)newSize : 1);
    if (!data) {
        tMemError = memFullErr;   // the handle keeps its old size and bytes
        return;
    }
    b->data = data;
    b->size = newSize;
    tMemError = noErr;
}

extern "C" void DisposeHandle(Handle h) {
    HandleBlock* b = BlockOf(h);
    if (!b) {
        tMemError = h ? kNilHandleErr : (OSErr)noErr;
        return;
    }
    free(b->data);
    b->magic = 0;
    free(b);
    tMemError = noErr;
}

extern "C" OSErr MemError(void) { return tMemError; }

