/*
 * Builds a complete NPAPI browser function table from stubs, so that a plug-in calling through one
 * of the filled entries reaches a real function. FillDefaultBrowserFuncs clears the caller's
 * table, writes its size and version, then points the entries at file-local functions that keep no
 * state between calls. Memory requests go to malloc and free; the rest refuse or do nothing. A
 * host must call it before installing its own entries, because the clearing would wipe them.
 */
#include "BrowserFuncs.h"
#include <stdlib.h>
#include <string.h>

namespace {

NPError GetURLFunc(NPP, const char*, const char*) { return NPERR_GENERIC_ERROR; }
NPError PostURLFunc(NPP, const char*, const char*, uint32_t, const char*, NPBool) { return NPERR_GENERIC_ERROR; }
NPError RequestReadFunc(NPStream*, NPByteRange*) { return NPERR_GENERIC_ERROR; }
// The out-pointer is cleared as well, so a caller that overlooks the error finds null rather than
// an indeterminate stream.
NPError NewStreamFunc(NPP, NPMIMEType, const char*, NPStream** stream) {
    if (stream) *stream = nullptr;
    return NPERR_GENERIC_ERROR;
}
int32_t WriteFunc(NPP, NPStream*, int32_t, void*) { return -1; }
NPError DestroyStreamFunc(NPP, NPStream*, NPReason) { return NPERR_GENERIC_ERROR; }
void StatusFunc(NPP, const char*) {}
const char* UserAgentFunc(NPP) { return ""; }
// malloc(0) may return null, which a plug-in would take for exhausted memory, so a request for 0
// bytes becomes one for 1.
void* MemAllocFunc(uint32_t size) { return malloc(size ? size : 1); }
void MemFreeFunc(void* p) { free(p); }
uint32_t MemFlushFunc(uint32_t) { return 0; }
void ReloadPluginsFunc(NPBool) {}
void* GetJavaEnvFunc(void) { return nullptr; }
void* GetJavaPeerFunc(NPP) { return nullptr; }
NPError GetURLNotifyFunc(NPP, const char*, const char*, void*) { return NPERR_GENERIC_ERROR; }
NPError PostURLNotifyFunc(NPP, const char*, const char*, uint32_t, const char*, NPBool, void*) {
    return NPERR_GENERIC_ERROR;
}
NPError GetValueFunc(NPP, NPNVariable, void*) { return NPERR_GENERIC_ERROR; }
NPError SetValueFunc(NPP, NPPVariable, void*) { return NPERR_GENERIC_ERROR; }
void InvalidateRectFunc(NPP, NPRect*) {}
void InvalidateRegionFunc(NPP, NPRegion) {}
void ForceRedrawFunc(NPP) {}

}  // namespace

void FillDefaultBrowserFuncs(NPNetscapeFuncs* f) {
    memset(f, 0, sizeof *f);
    f->size = sizeof *f;
    // Major version in the high byte, minor in the low one: 1 and 2 would give 0x0102.
    f->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    f->geturl = GetURLFunc;
    f->posturl = PostURLFunc;
    f->requestread = RequestReadFunc;
    f->newstream = NewStreamFunc;
    f->write = WriteFunc;
    f->destroystream = DestroyStreamFunc;
    f->status = StatusFunc;
    f->uagent = UserAgentFunc;
    f->memalloc = MemAllocFunc;
    f->memfree = MemFreeFunc;
    f->memflush = MemFlushFunc;
    f->reloadplugins = ReloadPluginsFunc;
    f->getJavaEnv = GetJavaEnvFunc;
    f->getJavaPeer = GetJavaPeerFunc;
    f->geturlnotify = GetURLNotifyFunc;
    f->posturlnotify = PostURLNotifyFunc;
    f->getvalue = GetValueFunc;
    f->setvalue = SetValueFunc;
    f->invalidaterect = InvalidateRectFunc;
    f->invalidateregion = InvalidateRegionFunc;
    f->forceredraw = ForceRedrawFunc;
}
