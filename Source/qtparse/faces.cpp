// Cube face extraction: the six faces of a cubic movie, one JPEG sample each or a square grid
// of JPEG tiles each, become the six face textures of an instance.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "qtparse.h"
#include "Instances.h"
#include "Files.h"
#include "mac_specific.h"
#include "ogl.h"
#include "texture.h"

GWorldPtr gTileGWorlds[kMaxTiles];
UInt8* tileBuffers[kMaxTiles];
SInt32 gTileSize[kMaxTiles];

namespace {

// The bytes of sample k, or null after a reported failure. The caller frees them.
UInt8* ReadSample(const char* who, int k) {
    OSErr err = SetFPos(gMovfRefNum, fsFromStart, gVideoChunkOffset[k]);
    if (err != noErr) {
        printf("%s:  SetFPos failed!  %d\n", who, err);
        return NULL;
    }
    // At least one byte, so that an empty sample is not taken for a failed allocation; a size
    // beyond 2^31 (kept as negative) is as impossible to allocate as it is to read.
    SInt32 size = gVideoSampleSize[k];
    UInt8* bytes = size >= 0 ? (UInt8*)malloc(size > 0 ? (size_t)size : 1) : NULL;
    if (bytes == NULL) {
        printf("%s: malloc failed!\n", who);
        return NULL;
    }
    SInt32 count = gVideoSampleSize[k];
    err = FSRead(gMovfRefNum, &count, bytes);
    if (err != noErr) {
        printf("%s:  FSRead failed!  %d\n", who, err);
        free(bytes);
        return NULL;
    }
    return bytes;
}

void SeekAndExtractImages(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    for (int i = 0; i < 6; i++) {
        inst->loadingIndex = i;
        OGL_DrawScene(instanceNum);
        UInt8* bytes = ReadSample("SeekAndExtractImages", i);
        if (bytes == NULL) continue;
        JPEGToTexture_Mac(instanceNum, i, bytes);
        free(bytes);
    }
}

// Returns the pixel memory the decoded tiles hold. They share the load's budget: each tile may
// take only what the tiles before it left.
size_t LoadTilesForFace(int first) {
    size_t held = 0;
    for (int t = 0; t < gNumTilesPerImage; t++) {
        int k = first + t;
        gTileGWorlds[t] = NULL;
        tileBuffers[t] = NULL;
        gTileSize[t] = 0;
        UInt8* bytes = ReadSample("LoadTilesForFace", k);
        if (bytes == NULL) continue;
        gImageBytesAllowed = kLoadImageBudget - held;
        OSErr err = DrawJPEGFromRAMIntoBuffer_Mac(bytes, gVideoSampleSize[k], &gTileGWorlds[t], &tileBuffers[t]);
        gImageBytesAllowed = kLoadImageBudget;
        free(bytes);
        if (err == noErr) {
            gTileSize[t] = gTempImageRect.right - gTempImageRect.left;
            held += (size_t)gTempImageRect.right * (size_t)gTempImageRect.bottom * 4;
        } else {
            gTileGWorlds[t] = NULL;
        }
    }
    return held;
}

// Everything the tiles of one face hold, including tiles the grid did not use.
void ReleaseTiles(void) {
    for (int t = 0; t < kMaxTiles; t++) {
        if (gTileGWorlds[t] != NULL) {
            DisposeGWorld(gTileGWorlds[t]);
            gTileGWorlds[t] = NULL;
        }
        free(tileBuffers[t]);
        tileBuffers[t] = NULL;
    }
    free(gTempImageBuffer);
    gTempImageBuffer = NULL;
    if (gTempImageGWorld != NULL) {
        DisposeGWorld(gTempImageGWorld);
        gTempImageGWorld = NULL;
    }
}

void ExtractTiledImages(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    puts("\n\n_______SEEK & EXTRACT TILED IMAGES_______\n");
    int tileDimensions = (int)sqrtf((float)gNumTilesPerImage);
    printf("tileDimensions = %d\n", tileDimensions);
    for (int f = 0; f < 6; f++) {
        int first = gNumTilesPerImage * f;
        printf("\nLoading tiles for Face #%d\n", f);
        inst->loadingIndex = f;
        OGL_DrawScene(instanceNum);
        size_t tileBytes = LoadTilesForFace(first);

        // The grid is sized by the first tile that decoded; a failed tile 0 does not lose the face.
        int tileWidth = 0;
        for (int t = 0; t < tileDimensions * tileDimensions && tileWidth == 0; t++) tileWidth = gTileSize[t];
        int textureSize = tileDimensions * tileWidth;
        printf("Face #%d has a composite size of %d\n", f, textureSize);
        if (tileWidth == 0) {
            printf("LoadTilesForFace: no tile of face #%d could be decoded, the face stays empty\n", f);
        } else if (textureSize > 32767) {
            printf("LoadTilesForFace: face #%d is too large to assemble (%d pixels)\n", f, textureSize);
        } else if (tileBytes + (size_t)textureSize * (size_t)textureSize * 4 > kLoadImageBudget) {
            printf("LoadTilesForFace: face #%d needs more memory than one load may take to assemble (%d pixels), "
                   "refused\n", f, textureSize);
        } else {
            CompositeTiles_Mac(f, tileDimensions, textureSize, instanceNum);
        }
        ReleaseTiles();
    }
}

}  // namespace

OSErr ParseQTMovie(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    CalcMaxTextureSizeForHardware(instanceNum);
    ResetMovieReader();
    inst->loadingIndex = 0;

    OSErr err = FSpOpenDF(&inst->dataFileSpec, fsRdPerm, &gMovfRefNum);
    if (err != noErr) {
        printf("Error opening QT movie's data fork.  %d\n", err);
        return 1;
    }
    while (ReadMovieAtom() > 0) {
    }

    if (!gImagesAreTiled) puts("\n\n_______SEEK & EXTRACT IMAGES_______\n");
    if (!gFoundJPEGs) {
        puts("No usable JPEG images were found, or we didn't find 6 which is needed to make a cubic pano");
        FSClose(gMovfRefNum);
        return 0;
    }
    if (!gImagesAreTiled) SeekAndExtractImages(instanceNum);
    else ExtractTiledImages(instanceNum);

    inst->texturesReady = 1;
    FSClose(gMovfRefNum);
    return 0;
}
