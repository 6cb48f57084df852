// Thumbnail preview: a small JPEG beside the data file, downloaded while the data file
// still arrives, with its near-black pixels keyed out.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "texture.h"
#include "Instances.h"
#include "URLAccess.h"
#include "mac_specific.h"

namespace {

const char kWrongSizeMessage[] = "Thumbnail image is not 512x512, 512x256, 256x256 or 256x128, so we can't use it!";

// 1 for a square thumbnail, 2 for one twice as wide as high, 0 for a size not offered.
int ThumbnailShape(SInt32 width, SInt32 height) {
    if ((width == 256 && height == 256) || (width == 512 && height == 512)) return 1;
    if ((width == 256 && height == 128) || (width == 512 && height == 256)) return 2;
    return 0;
}

}  // namespace

OSErr DownloadURL(const char* urlString, Handle data) {
    OSStatus err = URLSimpleDownload(urlString, NULL, data, 0, NULL, NULL);
    if (err != noErr) {
        printf("DownloadURL: URLSimpleDownload failed!  %d\n", (int)err);
        // A status that does not fit 16 bits must still read as a failure.
        return (err >= -32768 && err <= 32767) ? (OSErr)err : (OSErr)1;
    }
    return noErr;
}

void LoadThumbnail(int instanceNum, const char* urlPath) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    // An emptied thumbnail URL means the thumbnail was found unusable: it is not tried again.
    if (inst->thumbnailLoaded || urlPath == NULL || urlPath[0] == '\0' || inst->thumbnailURL[0] == '\0') return;
    if (inst->aglContext == NULL) {
        puts("Cannot show thumbnail because OpenGL draw context not created yet");
        return;
    }
    puts("LOADING THUMBNAIL-------");

    const char* slash = strrchr(urlPath, '/');
    if (slash == NULL) {
        puts("NPP_NewStream: no / in thumbnail URL");
        inst->thumbnailURL[0] = '\0';
        return;
    }
    char thumbURL[1024];
    size_t directoryLength = (size_t)(slash - urlPath) + 1;
    size_t nameLength = strnlen(inst->thumbnailURL, sizeof(inst->thumbnailURL) - 1);
    if (directoryLength + nameLength + 1 > sizeof(thumbURL)) {
        // It would not fit next time either.
        puts("LoadThumbnail: the thumbnail's URL is longer than 1023 characters, so we can't use it!");
        inst->thumbnailURL[0] = '\0';
        return;
    }
    memcpy(thumbURL, urlPath, directoryLength);
    memcpy(thumbURL + directoryLength, inst->thumbnailURL, nameLength);
    thumbURL[directoryLength + nameLength] = '\0';
    fputs("URL to thumbnail = ", stdout);
    fputs(thumbURL, stdout);
    putchar('\n');

    Handle data = NewHandle(1);
    if (data == NULL || DownloadURL(thumbURL, data) != noErr) {
        if (data != NULL) DisposeHandle(data);
        puts("Error downloading thumbnail!");
        return;
    }

    // The size is checked from the header, before any pixel memory is taken for it.
    SInt32 claimedWidth = 0, claimedHeight = 0;
    if (JPEGSizeFromRAM_Mac(*data, (SInt32)GetHandleSize(data), &claimedWidth, &claimedHeight, NULL) &&
        !ThumbnailShape(claimedWidth, claimedHeight)) {
        DisposeHandle(data);
        puts(kWrongSizeMessage);
        inst->thumbnailURL[0] = '\0';
        return;
    }

    // The decoder replaces the scratch frame; one left by another loader is let go first.
    if (gTempImageGWorld != NULL) {
        DisposeGWorld(gTempImageGWorld);
        gTempImageGWorld = NULL;
    }
    OSErr err = DrawJPEGFromRAMIntoBuffer_Mac(*data, (SInt32)GetHandleSize(data), &gTempImageGWorld,
                                              &inst->thumbnailBuffer);
    DisposeHandle(data);
    if (err != noErr) {
        inst->thumbnailURL[0] = '\0';
        return;
    }
    if (gTempImageGWorld != NULL) {
        DisposeGWorld(gTempImageGWorld);
        gTempImageGWorld = NULL;
    }

    SInt32 width = gTempImageRect.right, height = gTempImageRect.bottom;
    int shape = ThumbnailShape(width, height);
    if (shape == 0) {
        puts(kWrongSizeMessage);
        inst->thumbnailURL[0] = '\0';
        return;
    }
    inst->thumbnailShape = shape;

    // Near-black pixels are keyed out: black fully, almost black half-way.
    UInt8* p = inst->thumbnailBuffer;
    for (SInt32 k = 0; k < width * height; k++, p += 4) {
        if (p[1] <= 2 && p[2] <= 2 && p[3] <= 2) p[0] = 0;
        else if (p[1] <= 6 && p[2] <= 6 && p[3] <= 6) p[0] = 0x60;
    }
    // Our own context for the texture: the stream that started this may be another pane's turn.
    aglSetCurrentContext(inst->aglContext);
    inst->thumbnailTexture = (GLuint)MakeTextureFromBuffer(false, inst->thumbnailBuffer, width, height, false, false);
    puts("Thumbnail loaded.");
    inst->thumbnailLoaded = 1;
}
