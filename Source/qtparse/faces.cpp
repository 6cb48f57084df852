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
Boolean gTilePlaced[kMaxTiles];

namespace {

// The bytes of sample k, or null after a reported failure. The caller frees them.
UInt8* ReadSample(const char* who, int k) {
    SInt64 offset = gVideoChunkOffset[k];
    OSErr err = offset < 0 ? (OSErr)posErr : FSSetForkPosition(gMovfRefNum, fsFromStart, offset);
    if (err != noErr) {
        printf("%s:  SetFPos failed!  %d\n", who, err);
        return NULL;
    }
    // A sample the file cannot hold is refused before anything is allocated for it: the tables
    // of a small file may claim samples of gigabytes. A size beyond 2^31 is kept as negative.
    SInt32 size = gVideoSampleSize[k];
    SInt64 fileSize = 0;
    if (FSGetForkSize(gMovfRefNum, &fileSize) != noErr || size < 0 || size > fileSize - offset) {
        if (size < 0)
            printf("%s: sample %d claims more than 2 GB at %lld, in a file of %lld bytes; refused!\n", who, k,
                   (long long)offset, (long long)fileSize);
        else
            printf("%s: sample %d claims %d bytes at %lld, past the end of the file (%lld bytes); refused!\n", who, k,
                   (int)size, (long long)offset, (long long)fileSize);
        return NULL;
    }
    // At least one byte, so that an empty sample is not taken for a failed allocation.
    UInt8* bytes = (UInt8*)malloc(size > 0 ? (size_t)size : 1);
    if (bytes == NULL) {
        printf("%s: malloc failed!\n", who);
        return NULL;
    }
    SInt32 count = size;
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
    // The faces may have shared one scratch image; nothing reads it once they are uploaded.
    ReleaseScratchImage_Mac();
}

// The assembled face, made before its tiles from the first tile whose header reads, so that
// tiles of that size decode straight into their places; null when that cannot be (then every
// tile is decoded on its own and copied, as before). Its tile side goes into *tileSide.
GWorldPtr PrepareAssembledFace(const UInt8* bytes, SInt32 size, int tileDimensions, SInt32* tileSide) {
    SInt32 w = 0, h = 0;
    Boolean dataHoldsIt = false;
    if (!JPEGSizeFromRAM_Mac(bytes, size, &w, &h, &dataHoldsIt) || !dataHoldsIt || w != h || w <= 0 ||
        (SInt64)w * tileDimensions > 32767)
        return NULL;
    size_t side = (size_t)w * (size_t)tileDimensions;
    if (side * side * 4 > kLoadImageBudget) return NULL;
    // The face before left its memory where it is of this size: every place of the face is
    // written again, by its tile or black. Its frame goes first, as the memory may not stay.
    if (gTempImageGWorld != NULL) {
        DisposeGWorld(gTempImageGWorld);
        gTempImageGWorld = NULL;
    }
    gTempImageBuffer = NewPixelBuffer_Mac(gTempImageBuffer, side * side * 4);
    if (gTempImageBuffer == NULL) return NULL;
    Rect bounds = {0, 0, (SInt16)side, (SInt16)side};
    GWorldPtr world = NULL;
    if (QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, NULL, NULL, 0, gTempImageBuffer, (SInt32)side * 4) !=
            noErr ||
        world == NULL)
        return NULL;
    gTempImageGWorld = world;
    *tileSide = w;
    return world;
}

// Returns the pixel memory the tiles decoded on their own hold. They share the load's budget
// with the assembled face: each may take only what the others left.
size_t LoadTilesForFace(int first, int tileDimensions) {
    size_t held = 0, assembledBytes = 0;
    GWorldPtr assembled = NULL;
    SInt32 tileSide = 0;
    bool prepared = false;
    int inGrid = tileDimensions * tileDimensions;
    for (int t = 0; t < gNumTilesPerImage; t++) {
        int k = first + t;
        gTileGWorlds[t] = NULL;
        tileBuffers[t] = NULL;
        gTileSize[t] = 0;
        gTilePlaced[t] = false;
        UInt8* bytes = ReadSample("LoadTilesForFace", k);
        if (bytes == NULL) continue;
        if (t < inGrid && !prepared) {
            prepared = true;
            assembled = PrepareAssembledFace(bytes, gVideoSampleSize[k], tileDimensions, &tileSide);
            if (assembled != NULL) assembledBytes = (size_t)tileSide * tileSide * inGrid * 4;
        }
        if (t < inGrid && assembled != NULL) {
            OSErr err = DrawJPEGFromRAMIntoPlace_Mac(bytes, gVideoSampleSize[k], assembled,
                                                     t % tileDimensions * tileSide, t / tileDimensions * tileSide,
                                                     tileSide);
            if (err != 2) {
                free(bytes);
                if (err == noErr) {
                    gTileSize[t] = tileSide;
                    gTilePlaced[t] = true;
                }
                continue;
            }
        }
        gImageBytesAllowed = kLoadImageBudget - assembledBytes - held;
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

// Everything the tiles of one face hold, including tiles the grid did not use; the assembled
// face's memory too unless the next face may take it.
void ReleaseTiles(bool keepScratchMemory) {
    for (int t = 0; t < kMaxTiles; t++) {
        if (gTileGWorlds[t] != NULL) {
            DisposeGWorld(gTileGWorlds[t]);
            gTileGWorlds[t] = NULL;
        }
        free(tileBuffers[t]);
        tileBuffers[t] = NULL;
    }
    if (!keepScratchMemory) {
        free(gTempImageBuffer);
        gTempImageBuffer = NULL;
    }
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
        size_t tileBytes = LoadTilesForFace(first, tileDimensions);

        // The grid is sized by the first tile that decoded; a failed tile 0 does not lose the face.
        // Tiles decoded into their places size it by theirs.
        int tileWidth = 0;
        for (int t = 0; t < tileDimensions * tileDimensions && tileWidth == 0; t++)
            if (gTilePlaced[t]) tileWidth = gTileSize[t];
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
        ReleaseTiles(f < 5);
    }
}

}  // namespace

OSErr ParseQTMovie(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    aglSetCurrentContext(inst->aglContext);   // the size policy and the uploads need our own context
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
    // A refused movie has said why.
    if (!gFoundJPEGs && !gMovieRefused) {
        puts("No usable JPEG images were found, or we didn't find 6 which is needed to make a cubic pano");
    } else if (gFoundJPEGs && gVideoFormatNotJPEG != 0) {
        // An ordinary video: its frames are no cube faces.
        char name[64];
        p2cstrcpy(name, inst->dataFileSpec.name);
        printf("ParseQTMovie: %s is a video (", name);
        PrintAtomType("", gVideoFormatNotJPEG, "), not a cubic panorama\n");
        gFoundJPEGs = false;
    }
    if (!gFoundJPEGs) {
        FSClose(gMovfRefNum);
        return 0;
    }
    if (!gImagesAreTiled) SeekAndExtractImages(instanceNum);
    else ExtractTiledImages(instanceNum);

    inst->texturesReady = 1;
    FSClose(gMovfRefNum);
    return 0;
}
