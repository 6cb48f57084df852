// The one data stream of an instance: its kind by URL, byte counting for the progress bar,
// and the hand-off of the finished file to the cube or sphere loader.
#include <stdio.h>
#include <string.h>

#include "main.h"
#include "ogl.h"
#include "qtparse.h"
#include "sphere.h"
#include "texture.h"

NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype) {
    (void)type;
    (void)seekable;
    int instanceNum = (int)(intptr_t)instance->pdata;
    MyInstanceType* me = &gMyInstances[instanceNum];
    const char* url = stream->url ? stream->url : "";

    me->streamLength = stream->end;
    me->bytesReceived = 0;

    // The kept copy feeds the thumbnail's URL later; a cut copy would point at the wrong
    // folder, so a URL that does not fit is not kept at all.
    Boolean urlKept = strlen(url) < sizeof(me->streamURL);
    if (urlKept)
        strcpy(me->streamURL, url);
    else
        me->streamURL[0] = 0;

    puts("NPP_NewStream was called...");
    fputs(url, stdout);
    putchar('\n');
    if (!urlKept) puts("NPP_NewStream: URL longer than 1023 characters, not kept");

    if (strstr(url, ".jpeg") || strstr(url, ".JPEG") || strstr(url, ".jpg") || strstr(url, ".JPG"))
        me->isEquirectangular = 1;
    else
        me->isEquirectangular = 0;

    printf("Stream length = %d\n", (int)me->streamLength);

    *stype = NP_ASFILE;

    if (me->thumbnailURL[0] != 0) LoadThumbnail(instanceNum, url);

    return NPERR_NO_ERROR;
}

int32_t NPP_Write(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer) {
    (void)stream;
    (void)offset;
    (void)buffer;
    int instanceNum = (int)(intptr_t)instance->pdata;
    gMyInstances[instanceNum].bytesReceived += (UInt32)len;
    OGL_DrawScene(instanceNum);
    return len;
}

NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason) {
    (void)stream;
    int instanceNum = (int)(intptr_t)instance->pdata;
    switch (reason) {
        case NPRES_DONE:
            puts("NPP_DestroyStream - Done!");
            break;
        case NPRES_USER_BREAK:
            puts("NPP_DestroyStream - user canceled steam!");
            break;
        case NPRES_NETWORK_ERR:
            puts("NPP_DestroyStream - network error!");
            break;
        default:
            break;
    }
    gMyInstances[instanceNum].isDownloading = 0;
    return NPERR_NO_ERROR;
}

void NPP_StreamAsFile(NPP instance, NPStream* stream, const char* fname) {
    (void)stream;
    int instanceNum = (int)(intptr_t)instance->pdata;
    MyInstanceType* me = &gMyInstances[instanceNum];

    // The browser passes no name when it could not make the local file.
    if (fname == NULL) {
        puts("NPP_StreamAsFile: no local file was made!");
        return;
    }

    fputs("NPP_StreamAsFile:  ", stdout);
    fputs(fname, stdout);
    putchar('\n');

    if (fname[0] == '/') {
        FSRef fref;
        OSStatus err = FSPathMakeRef((const UInt8*)fname, &fref, NULL);
        if (err != 0) {
            printf("NPP_StreamAsFile: FSPathMakeRef failed %d\n", (int)(SInt16)err);
            return;
        }
        OSErr iErr = FSGetCatalogInfo(&fref, kFSCatInfoNone, NULL, NULL, &me->dataFileSpec, NULL);
        if (iErr != 0) {
            printf("NPP_StreamAsFile: FSGetCatalogInfo failed %d\n", (int)iErr);
            return;
        }
    } else {
        // A Pascal string holds 255 characters; a cut path would name another file.
        if (strlen(fname) > 255) {
            puts("NPP_StreamAsFile: path longer than 255 characters!");
            return;
        }
        Str255 path;
        c2pstrcpy(path, fname);
        OSErr iErr = FSMakeFSSpec(0, 0, path, &me->dataFileSpec);
        if (iErr != 0) {
            puts("NPP_StreamAsFile: FSMakeFSSpec failed!");
            printf("%d", (int)iErr);
            putchar('\n');
            return;
        }
    }

    if (me->aglContext == NULL) {
        puts("No Draw Context exists yet, so queuing the file for later...");
        me->fileQueued = 1;
        return;
    }

    if (me->isEquirectangular)
        LoadEquirectangularImage(instanceNum);
    else
        ParseQTMovie(instanceNum);

    OGL_DrawScene(instanceNum);
}
