// Plug-in core: browser entry points, parameters, stream, window, controller presses.
#pragma once
#include "Instances.h"
#include "npapi.h"   // also declares the entry points NP_Initialize, NP_GetEntryPoints, NP_Shutdown

NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* saved);
NPError NPP_Destroy(NPP instance, NPSavedData** save);
// Copies port, size and clipping into the record, makes or refreshes the draw context, then loads
// a file that NPP_StreamAsFile had to queue. A null window, a null port or an x below -1000
// changes nothing in the record and still returns NPERR_NO_ERROR.
NPError NPP_SetWindow(NPP instance, NPWindow* window);
// Sets *stype to NP_ASFILE. A URL with .jpg or .jpeg anywhere in it, all lower or all upper case,
// marks the instance equirectangular; any other goes to ParseQTMovie.
NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
// Clears isDownloading whatever the reason; the reason only selects the logged message.
NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
// Without a draw context it sets fileQueued and returns, leaving the load to a later
// NPP_SetWindow.
void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname);
int32_t NPP_WriteReady(NPP instance, NPStream* stream);
// Adds len to bytesReceived and redraws; the buffer is ignored because the loaders work from the
// finished file. Returning len reports every byte as consumed.
int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
void NPP_Print(NPP instance, NPPrint* platformPrint);
int16_t NPP_HandleEvent(NPP instance, void* event);
void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData);
NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value);
NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value);

// The browser functions kept at start-up; only NPN_UserAgent is called.
extern NPN_GetURLProcPtr NPN_GetURL;
extern NPN_PostURLProcPtr NPN_PostURL;
extern NPN_RequestReadProcPtr NPN_RequestRead;
extern NPN_NewStreamProcPtr NPN_NewStream;
extern NPN_WriteProcPtr NPN_Write;
extern NPN_DestroyStreamProcPtr NPN_DestroyStream;
extern NPN_StatusProcPtr NPN_Status;
extern NPN_UserAgentProcPtr NPN_UserAgent;
extern NPN_MemAllocProcPtr NPN_MemAlloc;
extern NPN_MemFreeProcPtr NPN_MemFree;
extern NPN_MemFlushProcPtr NPN_MemFlush;
extern NPN_ReloadPluginsProcPtr NPN_ReloadPlugins;
extern NPN_GetURLNotifyProcPtr NPN_GetURLNotify;
extern NPN_PostURLNotifyProcPtr NPN_PostURLNotify;
extern NPN_GetValueProcPtr NPN_GetValue;
extern NPN_SetValueProcPtr NPN_SetValue;
extern NPN_InvalidateRectProcPtr NPN_InvalidateRect;
extern NPN_InvalidateRegionProcPtr NPN_InvalidateRegion;
extern NPN_ForceRedrawProcPtr NPN_ForceRedraw;

// Embed parameters: applies argn/argv to a freshly defaulted record.
void ApplyEmbedParameters(int instanceNum, int16_t argc, char* argn[], char* argv[]);
// Fills the defaults of a slot being taken.
void SetInstanceDefaults(int instanceNum, SInt16 browserType);

// Controller bar presses and URL opening.
Boolean CheckClickOnControllerIcon(int i, float x, float y);
// Takes a Pascal string, so a URL has room for at most 255 characters.
OSStatus LaunchURL(ConstStr255Param urlStr);
