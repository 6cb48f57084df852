// The bundle's shared object: the plug-in's code is linked in whole, and the version script
// keeps only the three entry points visible.
#include "main.h"

extern "C" {
// Referenced so that the linker keeps the entry points even if the archive member order changes.
__attribute__((used)) static void* const kEntryPoints[] = {(void*)&NP_Initialize, (void*)&NP_GetEntryPoints,
                                                           (void*)&NP_Shutdown};
}
