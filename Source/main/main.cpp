// The browser's way in: the exported entry points, the table of instances, and the small
// per-instance calls that need no other module.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <GL/gl.h>

#include "main.h"
#include "ogl.h"
#include "mac_specific.h"

// Indexed by the slot number that NPP_New picks. A record belongs to a live instance only while
// isActive is set; after NPP_Destroy its other fields may still hold old values.
MyInstanceType gMyInstances[kMaxInstances];

// The browser's functions, null until NP_Initialize copies them from the table it is handed.
NPN_GetURLProcPtr NPN_GetURL;
NPN_PostURLProcPtr NPN_PostURL;
NPN_RequestReadProcPtr NPN_RequestRead;
NPN_NewStreamProcPtr NPN_NewStream;
NPN_WriteProcPtr NPN_Write;
NPN_DestroyStreamProcPtr NPN_DestroyStream;
NPN_StatusProcPtr NPN_Status;
NPN_UserAgentProcPtr NPN_UserAgent;
NPN_MemAllocProcPtr NPN_MemAlloc;
NPN_MemFreeProcPtr NPN_MemFree;
NPN_MemFlushProcPtr NPN_MemFlush;
NPN_ReloadPluginsProcPtr NPN_ReloadPlugins;
NPN_GetURLNotifyProcPtr NPN_GetURLNotify;
NPN_PostURLNotifyProcPtr NPN_PostURLNotify;
NPN_GetValueProcPtr NPN_GetValue;
NPN_SetValueProcPtr NPN_SetValue;
NPN_InvalidateRectProcPtr NPN_InvalidateRect;
NPN_InvalidateRegionProcPtr NPN_InvalidateRegion;
NPN_ForceRedrawProcPtr NPN_ForceRedraw;

// True while an event is being handled; nested events (from the drag loop or the modal
// dialog) are dropped for every instance.
static Boolean enter = false;

// pdata carries the slot number itself, not a pointer to the record. Slot 0 therefore gives a null
// pdata, so null must not be read as "no instance".
static int SlotOf(NPP instance) { return (int)(intptr_t)instance->pdata; }

// Keeps copies of the browser's function pointers, marks every slot free and then starts the
// platform side, whose result (0 or 1) goes back to the browser as the plug-in error code.
extern "C" NPError NP_Initialize(NPNetscapeFuncs* browserFuncs) {
    NPN_GetURL = browserFuncs->geturl;
    NPN_PostURL = browserFuncs->posturl;
    NPN_RequestRead = browserFuncs->requestread;
    NPN_NewStream = browserFuncs->newstream;
    NPN_Write = browserFuncs->write;
    NPN_DestroyStream = browserFuncs->destroystream;
    NPN_Status = browserFuncs->status;
    NPN_UserAgent = browserFuncs->uagent;
    NPN_MemAlloc = browserFuncs->memalloc;
    NPN_MemFree = browserFuncs->memfree;
    NPN_MemFlush = browserFuncs->memflush;
    NPN_ReloadPlugins = browserFuncs->reloadplugins;
    NPN_GetURLNotify = browserFuncs->geturlnotify;
    NPN_PostURLNotify = browserFuncs->posturlnotify;
    NPN_GetValue = browserFuncs->getvalue;
    NPN_SetValue = browserFuncs->setvalue;
    NPN_InvalidateRect = browserFuncs->invalidaterect;
    NPN_InvalidateRegion = browserFuncs->invalidateregion;
    NPN_ForceRedraw = browserFuncs->forceredraw;

    // Clearing isActive is enough to free a slot, because SetInstanceDefaults wipes the rest of
    // the record when the slot is next taken.
    for (int i = 0; i < kMaxInstances; i++) gMyInstances[i].isActive = 0;

    return DoPlatformSpecificInit_Mac();
}

// Fills the browser's table with the per-instance entry points; from then on the browser reaches
// the NPP_ functions through these pointers.
extern "C" NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs) {
    pluginFuncs->size = sizeof(NPPluginFuncs);
    pluginFuncs->version = 11;
    pluginFuncs->newp = NPP_New;
    pluginFuncs->destroy = NPP_Destroy;
    pluginFuncs->setwindow = NPP_SetWindow;
    pluginFuncs->newstream = NPP_NewStream;
    pluginFuncs->destroystream = NPP_DestroyStream;
    pluginFuncs->asfile = NPP_StreamAsFile;
    pluginFuncs->writeready = NPP_WriteReady;
    pluginFuncs->write = NPP_Write;
    pluginFuncs->print = NPP_Print;
    pluginFuncs->event = NPP_HandleEvent;
    pluginFuncs->urlnotify = NPP_URLNotify;
    pluginFuncs->getvalue = NPP_GetValue;
    pluginFuncs->setvalue = NPP_SetValue;
    return NPERR_NO_ERROR;
}

// Releases only what the platform start-up holds. Textures, buffers and draw contexts are the
// business of NPP_Destroy, instance by instance.
extern "C" void NP_Shutdown(void) {
    DoPlatformSpecificShutdown_Mac();
    fputs("NP_Shutdown...\n\n", stdout);
    putchar('\n');
}

// The whole record is cleared first so that nothing of a slot's previous user survives,
// then the defaults are filled in.
void SetInstanceDefaults(int instanceNum, SInt16 browserType) {
    MyInstanceType* me = &gMyInstances[instanceNum];
    // Fields not named below stay zero, such as frameTime and fontListBase. A new field whose idle
    // value is not zero needs its own line here.
    memset(me, 0, sizeof(*me));

    // Claims the slot: the search in NPP_New skips it until NPP_Destroy clears the flag.
    me->isActive = 1;
    me->port = NULL;
    me->aglContext = NULL;
    me->browserType = browserType;
    me->streamURL[0] = 0;
    me->thumbnailURL[0] = 0;
    me->thumbnailLoaded = 0;
    me->thumbnailBuffer = NULL;
    me->thumbnailTexture = kNoTexture;
    me->thumbnailScale = 1.0f;
    me->overlayText[0] = 0;
    me->textAlpha = 0.0f;
    me->fontSize = 32;
    me->fontLoaded = 0;
    me->npWindow = NULL;
    me->fileQueued = 0;
    me->streamLength = 0;
    me->bytesReceived = 0;
    me->isDownloading = 1;
    me->loadingIndex = -1;
    // The starting angle lies between the two limits set next to it, 80 within 10 to 140; a
    // changed default should keep that order.
    me->fov = 80.0f;
    me->maxFOV = 140.0f;
    me->minFOV = 10.0f;
    me->fadeLevel = 0.0f;
    me->splashAlpha = 1.0f;
    me->tiltVelocity = 0.0f;
    me->panVelocity = 0.0f;
    me->tilt = 0.0f;
    me->pan = 0.0f;
    me->tiltMin = -90.0f;
    me->tiltMax = 90.0f;
    me->autoPan = 0;
    me->dragFriction = 0;
    me->paneWidth = 0;
    me->paneHeight = 0;
    me->paneAspect = 1.0f;
    me->texturesReady = 0;
    // The 8 is the length of both arrays in the record and is repeated in NPP_Destroy; all of them
    // have to change together.
    for (int t = 0; t < 8; t++) {
        me->faceTextures[t] = kNoTexture;
        me->faceBuffers[t] = NULL;
    }
    for (int s = 0; s < kNumSprites; s++) {
        me->sprites[s].buffer = NULL;
        me->sprites[s].textureName = kNoTexture;
    }
    me->zoomInHilite = 0;
    me->zoomOutHilite = 0;
    me->prefsHilite = 0;
    me->controllerMinimized = 0;
    me->showController = 1;
    me->controllerAnimating = 0;
    me->controllerScale = 200.0f;
    me->controllerX = -400.0f;
    me->controllerVelocity = 0.1f;
    me->compressTextures = 0;
    me->compressionOff = 1;
}

// Takes the first free slot, ties it to the browser's instance through pdata, sets the defaults
// and lets the page's parameters override them. No draw context is created here; aglContext is
// still null after the defaults.
NPError NPP_New(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                NPSavedData* saved) {
    (void)pluginType;
    (void)mode;
    (void)saved;

    // A browser that gives no user agent is treated as an unknown one.
    const char* userAgent = NPN_UserAgent ? NPN_UserAgent(instance) : NULL;
    // strstr and fputs below need a real string; an empty one matches no name and ends as type 3.
    if (userAgent == NULL) userAgent = "";
    fputs("Browser = ", stdout);
    fputs(userAgent, stdout);
    putchar('\n');

    SInt16 browserType;
    // The first match wins, so the order matters: a string containing both "Safari" and "Firefox"
    // gives 0.
    if (strstr(userAgent, "Safari"))
        browserType = 0;
    else if (strstr(userAgent, "Firefox"))
        browserType = 1;
    else if (strstr(userAgent, "Netscape"))
        browserType = 2;
    else
        browserType = 3;

    // Lowest free slot first: with 0 and 2 active, the new instance gets 1. If none is free, slot
    // stays -1.
    int slot = -1;
    for (int i = 0; i < kMaxInstances; i++) {
        if (gMyInstances[i].isActive == 0) {
            slot = i;
            break;
        }
    }
    // A full table is refused before pdata or any record has been touched, so the running
    // instances are unaffected.
    if (slot < 0) return NPERR_GENERIC_ERROR;

    printf("Got Instance Slot #%d\n", slot);
    instance->pdata = (void*)(intptr_t)slot;

    // Must come before ApplyEmbedParameters, since the memset inside would wipe whatever the
    // parameters had set.
    SetInstanceDefaults(slot, browserType);

    printf("# input parameters = %d\n", argc);
    if (argc < 1) return NPERR_NO_ERROR;
    ApplyEmbedParameters(slot, argc, argn, argv);
    return NPERR_NO_ERROR;
}

// Gives back everything the slot owns. Textures go while their context still exists, then the
// context itself, and the slot is marked free last. Each released field is reset to its empty
// value, so a stale name or pointer cannot be released twice.
NPError NPP_Destroy(NPP instance, NPSavedData** save) {
    (void)save;
    fputs("NPP_Destroy...\n", stdout);
    putchar('\n');
    int instanceNum = SlotOf(instance);
    MyInstanceType* me = &gMyInstances[instanceNum];

    // Texture names belong to this instance's context, so that context must be current for
    // the deletions; without a context no texture can exist.
    Boolean haveContext = me->aglContext != NULL;
    if (haveContext) aglSetCurrentContext(me->aglContext);

    for (int t = 0; t < 8; t++) {
        if (me->faceTextures[t] != kNoTexture) {
            if (haveContext) glDeleteTextures(1, &me->faceTextures[t]);
            me->faceTextures[t] = kNoTexture;
        }
        if (me->faceBuffers[t] != NULL) {
            // The record owns these buffers and they are released with free, so whatever is stored
            // here must come from the C allocator, as memory from NewPixelBuffer does.
            free(me->faceBuffers[t]);
            me->faceBuffers[t] = NULL;
        }
    }

    if (me->thumbnailTexture != kNoTexture) {
        if (haveContext) glDeleteTextures(1, &me->thumbnailTexture);
        me->thumbnailTexture = kNoTexture;
    }
    if (me->thumbnailBuffer != NULL) {
        free(me->thumbnailBuffer);
        me->thumbnailBuffer = NULL;
    }

    // A sprite's buffer and texture are tested separately, because either may exist without the
    // other, for instance when pixels were loaded but never made into a texture.
    for (int s = 0; s < kNumSprites; s++) {
        if (me->sprites[s].buffer != NULL) {
            free(me->sprites[s].buffer);
            me->sprites[s].buffer = NULL;
        }
        if (me->sprites[s].textureName != kNoTexture) {
            if (haveContext) glDeleteTextures(1, &me->sprites[s].textureName);
            me->sprites[s].textureName = kNoTexture;
        }
    }

    // Has to follow all the glDeleteTextures calls, which need the context that goes away here.
    OGL_DisposeDrawContext(instanceNum);

    // From here NPP_New may hand the slot to another instance, so nothing may touch the record on
    // behalf of the old one.
    me->isActive = 0;
    return NPERR_NO_ERROR;
}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
    (void)instance;
    (void)variable;
    (void)value;
    return NPERR_NO_ERROR;
}

NPError NPP_SetValue(NPP instance, NPNVariable variable, void* value) {
    (void)instance;
    (void)variable;
    (void)value;
    return NPERR_NO_ERROR;
}

void NPP_Print(NPP instance, NPPrint* platformPrint) {
    (void)instance;
    (void)platformPrint;
}

void NPP_URLNotify(NPP instance, const char* url, NPReason reason, void* notifyData) {
    (void)instance;
    (void)url;
    (void)reason;
    (void)notifyData;
}

// The most bytes the browser should pass in its next NPP_Write. The figure is the same for every
// stream, so longer data arrives in several pieces.
int32_t NPP_WriteReady(NPP instance, NPStream* stream) {
    (void)instance;
    (void)stream;
    return 50000;
}

// Passes the event to the platform handler with enter held. The flag is shared by all instances,
// so an event arriving during another pane's drag is reported as handled (1) without being looked
// at.
int16_t NPP_HandleEvent(NPP instance, void* event) {
    if (enter) return 1;
    enter = true;
    HandleBrowserEvent_Mac(SlotOf(instance), (EventRecord*)event);
    // Has to be reached after every handled event; if enter stayed set, all later events for all
    // panes would be dropped.
    enter = false;
    return 1;
}
