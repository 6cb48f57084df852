// Cube faces: one decoded JPEG sample, or one grid of decoded tiles, scaled to the allowed
// texture size and uploaded.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mac_specific.h"
#include "Instances.h"
#include "qtparse.h"
#include "texture.h"

namespace {

void ReleaseTempImage(void) {
    free(gTempImageBuffer);
    gTempImageBuffer = NULL;
    if (gTempImageGWorld != NULL) {
        DisposeGWorld(gTempImageGWorld);
        gTempImageGWorld = NULL;
    }
}

// An offscreen image of the given size over a new buffer; both null after a reported failure.
// The buffer is stored in *buffer at once.
GWorldPtr NewImageForTexture(const char* who, const Rect* r, UInt8** buffer) {
    *buffer = NewPixelBuffer_Mac(NULL, (size_t)(r->right > 0 ? r->right : 0) * (size_t)(r->bottom > 0 ? r->bottom : 0) * 4);
    if (*buffer == NULL) {
        printf("%s: malloc failed!\n", who);
        return NULL;
    }
    GWorldPtr gworld = NULL;
    OSErr err = QTNewGWorldFromPtr(&gworld, k32ARGBPixelFormat, r, NULL, NULL, 0, *buffer, r->right * 4);
    if (err != noErr || gworld == NULL) {
        printf("%s: NewGWorld failed.  %d\n", who, err);
        free(*buffer);
        *buffer = NULL;
        return NULL;
    }
    return gworld;
}

// The scratch image becomes the face's buffer when it already has the texture's size: the copy
// would change nothing.
bool TakeScratchImageAsFace(const Rect* r, UInt8** faceBuffer) {
    if (gTempImageBuffer == NULL || r->right != gTempImageRect.right || r->bottom != gTempImageRect.bottom)
        return false;
    *faceBuffer = gTempImageBuffer;
    gTempImageBuffer = NULL;
    ReleaseTempImage();
    return true;
}

// Where the implementation keeps its own copy of the texels, nothing reads the face's buffer again.
void ReleaseUploadedBuffer(UInt8** buffer) {
    if (TexturesReadClientMemory()) return;
    free(*buffer);
    *buffer = NULL;
}

// Uploads the scratch image as the face's texture when it already has the texture's size r;
// false when it must be scaled first.
bool UploadScratchImage(MyInstanceType* inst, int face, const Rect* r) {
    if (!TexturesReadClientMemory() && r->right == gTempImageRect.right && r->bottom == gTempImageRect.bottom) {
        // Nothing reads the face's pixels after the upload: the scratch image is uploaded as it
        // is and kept for the next face to decode or assemble into.
        inst->faceTextures[face] = (GLuint)MakeTextureFromBuffer(inst->nonPowerOfTwo, gTempImageBuffer, r->right,
                                                                 r->bottom, false, inst->compressTextures);
        return true;
    }
    // The implementation reads the texels from client memory: the face keeps them.
    if (TakeScratchImageAsFace(r, &inst->faceBuffers[face])) {
        inst->faceTextures[face] = (GLuint)MakeTextureFromBuffer(inst->nonPowerOfTwo, inst->faceBuffers[face],
                                                                 r->right, r->bottom, false, inst->compressTextures);
        return true;
    }
    return false;
}

}  // namespace

void ReleaseScratchImage_Mac(void) { ReleaseTempImage(); }

OSErr JPEGToTexture_Mac(int instanceNum, int i, const UInt8* jpegData) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    // A scratch frame left by another loader would be lost when the decoder replaces it.
    if (gTempImageGWorld != NULL) {
        DisposeGWorld(gTempImageGWorld);
        gTempImageGWorld = NULL;
    }
    if (DrawJPEGFromRAMIntoBuffer_Mac(jpegData, gVideoSampleSize[i], &gTempImageGWorld, &gTempImageBuffer) != noErr) {
        puts("SeekAndExtractImages:  DrawJPEGFromRAMIntoBuffer failed!");
        ReleaseTempImage();
        return 1;
    }
    Rect r;
    CalcAllowedTextureSize(instanceNum, &gTempImageRect, &r);
    if (UploadScratchImage(inst, i, &r)) return 0;
    GWorldPtr gworld = NewImageForTexture("SeekAndExtractImages", &r, &inst->faceBuffers[i]);
    if (gworld == NULL) {
        ReleaseTempImage();
        return 1;
    }
    CopyPixelsFromBufferToBuffer_Mac(gTempImageGWorld, gworld, &gTempImageRect, &r, ShouldWeInterpolate(r.right));
    ReleaseTempImage();
    inst->faceTextures[i] = (GLuint)MakeTextureFromBuffer(inst->nonPowerOfTwo, inst->faceBuffers[i], r.right,
                                                          r.bottom, false, inst->compressTextures);
    DisposeGWorld(gworld);
    ReleaseUploadedBuffer(&inst->faceBuffers[i]);
    return 0;
}

void CompositeTiles_Mac(int faceNum, int tileDimensions, int textureSize, int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    // Tiles may already have been decoded into their places in an image of this size.
    Rect assembled = {0, 0, 0, 0};
    if (gTempImageGWorld != NULL) GetPortBounds(gTempImageGWorld, &assembled);
    bool placed = gTempImageBuffer != NULL && assembled.right == textureSize && assembled.bottom == textureSize;
    if (!placed) {
        if (gTempImageGWorld != NULL) {
            DisposeGWorld(gTempImageGWorld);
            gTempImageGWorld = NULL;
        }
        // Every place is written below, by a copy or black: memory of the size is taken again.
        gTempImageBuffer = NewPixelBuffer_Mac(gTempImageBuffer, (size_t)textureSize * (size_t)textureSize * 4);
        if (gTempImageBuffer == NULL) {
            puts("CompositeTiles: malloc failed!");
            return;
        }
    }
    gTempImageRect.top = 0;
    gTempImageRect.left = 0;
    gTempImageRect.bottom = (SInt16)textureSize;
    gTempImageRect.right = (SInt16)textureSize;
    if (!placed) {
        OSErr err = QTNewGWorldFromPtr(&gTempImageGWorld, k32ARGBPixelFormat, &gTempImageRect, NULL, NULL, 0,
                                       gTempImageBuffer, textureSize * 4);
        if (err != noErr || gTempImageGWorld == NULL) {
            printf("CompositeTiles: NewGWorld failed.  %d\n", err);
            gTempImageGWorld = NULL;
            return;
        }
    }

    int tileSize = textureSize / tileDimensions;
    for (int v = 0; v < tileDimensions; v++) {
        for (int h = 0; h < tileDimensions; h++) {
            int t = v * tileDimensions + h;
            if (placed && gTilePlaced[t]) continue;
            if (gTileGWorlds[t] == NULL) {
                // The place of a tile that could not be decoded stays black. Only such places are
                // cleared: the copies overwrite the others, so clearing the whole image first would
                // write its memory twice.
                for (int y = v * tileSize; y < v * tileSize + tileSize; y++)
                    memset(gTempImageBuffer + ((size_t)y * textureSize + (size_t)h * tileSize) * 4, 0,
                           (size_t)tileSize * 4);
                continue;
            }
            Rect toRect = {(SInt16)(v * tileSize), (SInt16)(h * tileSize), (SInt16)(v * tileSize + tileSize),
                           (SInt16)(h * tileSize + tileSize)};
            // A tile of another size than the first is scaled to fill its place.
            Rect fromRect;
            GetPortBounds(gTileGWorlds[t], &fromRect);
            CopyPixelsFromBufferToBuffer_Mac(gTileGWorlds[t], gTempImageGWorld, &fromRect, &toRect, false);
            DisposeGWorld(gTileGWorlds[t]);
            gTileGWorlds[t] = NULL;
        }
    }

    Rect scaledRect;
    CalcAllowedTextureSize(instanceNum, &gTempImageRect, &scaledRect);
    if (UploadScratchImage(inst, faceNum, &scaledRect)) return;
    GWorldPtr gworld = NewImageForTexture("CompositeTiles", &scaledRect, &inst->faceBuffers[faceNum]);
    if (gworld == NULL) return;
    CopyPixelsFromBufferToBuffer_Mac(gTempImageGWorld, gworld, &gTempImageRect, &scaledRect,
                                     ShouldWeInterpolate(scaledRect.right));
    ReleaseTempImage();
    inst->faceTextures[faceNum] =
        (GLuint)MakeTextureFromBuffer(inst->nonPowerOfTwo, inst->faceBuffers[faceNum], scaledRect.right,
                                      scaledRect.bottom, false, inst->compressTextures);
    DisposeGWorld(gworld);
    ReleaseUploadedBuffer(&inst->faceBuffers[faceNum]);
}
