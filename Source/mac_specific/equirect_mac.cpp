// Equirectangular panoramas: the scratch image rescaled to 4 x 2 sections of an allowed
// texture size, then cut into those eight section textures.
#include <stdio.h>
#include <stdlib.h>

#include "mac_specific.h"
#include "Instances.h"
#include "ogl.h"
#include "texture.h"

// Fits the scratch panorama to a grid of four by two equal sections, then turns those sections
// into the instance's eight face textures, top row first. Both steps work on the shared scratch
// globals: the resize swaps in a new image, buffer and rectangle together, and the cut reads its
// section size back from that rectangle. Resizing comes first, so that the sections can be
// uploaded without scaling each one. If the resize fails, the old image stays in place and the cut
// scales section by section instead.
void ResizeEquirectangularImage_Mac(int instanceNum) {
    Rect r = {0, 0, (SInt16)(gTempImageRect.bottom / 2), (SInt16)(gTempImageRect.right / 4)};
    CalcAllowedTextureSize(instanceNum, &r, &r);
    // Multiplying the allowed section size back up makes the width divisible by 4 and the height
    // by 2. A 5000 x 2500 panorama has sections of 1250 x 1250; if 1024 x 1024 is allowed, the new
    // image is 4096 x 2048.
    SInt32 tempBufferWidth = 4 * r.right;
    SInt32 tempBufferHeight = 2 * r.bottom;
    printf("resizing eq image to %d x %d\n", tempBufferWidth, tempBufferHeight);
    // At its own size the copy would change nothing (decoded pixels are opaque already).
    if (tempBufferWidth == gTempImageRect.right && tempBufferHeight == gTempImageRect.bottom &&
        gTempImageGWorld != NULL)
        return;

    // A separate buffer is needed because the scratch image is still the source of the copy.
    UInt8* tempBuffer = NewPixelBuffer_Mac(NULL, (size_t)tempBufferWidth * (size_t)tempBufferHeight * 4);
    if (tempBuffer == NULL) {
        puts("ResizeEquirectangularImage_Mac malloc failed!");
        return;
    }
    Rect bounds = {0, 0, (SInt16)tempBufferHeight, (SInt16)tempBufferWidth};
    GWorldPtr tempGWorld = NULL;
    OSErr err = QTNewGWorldFromPtr(&tempGWorld, k32ARGBPixelFormat, &bounds, NULL, NULL, 0, tempBuffer,
                                   4 * tempBufferWidth);
    if (err != noErr || tempGWorld == NULL) {
        printf("ResizeEquirectangularImage_Mac: QTNewGWorldFromPtr failed.  %d\n", err);
        free(tempBuffer);
        return;
    }
    // Smooth below 6000 pixels of width, plain sampling from there up.
    CopyPixelsFromBufferToBuffer_Mac(gTempImageGWorld, tempGWorld, &gTempImageRect, &bounds,
                                     tempBufferWidth <= 5999);
    // The old image can go only now that its pixels are copied. The globals take over the new
    // image, its buffer and its bounds together, so they keep describing the same pixels.
    DisposeGWorld(gTempImageGWorld);
    free(gTempImageBuffer);
    gTempImageGWorld = tempGWorld;
    gTempImageBuffer = tempBuffer;
    gTempImageRect = bounds;
}

void ChopEquirectangularIntoTextures_Mac(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    SInt32 sectionWidth = gTempImageRect.right / 4;
    SInt32 sectionHeight = gTempImageRect.bottom / 2;
    printf("eq section size = %d x %d\n", sectionWidth, sectionHeight);

    Rect r = {0, 0, (SInt16)sectionHeight, (SInt16)sectionWidth};
    CalcAllowedTextureSize(instanceNum, &r, &r);
    SInt32 w = r.right, h = r.bottom;
    Boolean interpolate = ShouldWeInterpolate(w);
    // Where the implementation keeps its own copy of the texels, sections of the allowed size are
    // uploaded straight from the panorama, and nothing of the load is kept once uploaded.
    Boolean keepBuffers = TexturesReadClientMemory();
    // A direct upload needs sections that require neither scaling nor compression, and no later
    // reads from client memory, because the panorama is freed at the end.
    Boolean inPlace = !keepBuffers && !inst->compressTextures && w == sectionWidth && h == sectionHeight &&
                      gTempImageBuffer != NULL;

    for (int row = 0; row < 2; row++) {
        for (int col = 0; col < 4; col++) {
            // Sections count left to right, then down: row 1, column 2 is index 6.
            int i = 4 * row + col;
            inst->loadingIndex = i;
            OGL_DrawScene(instanceNum);
            if (inPlace) {
                inst->faceTextures[i] = (GLuint)MakeTextureFromImagePart(
                    inst->nonPowerOfTwo, gTempImageBuffer, gTempImageRect.right, col * sectionWidth,
                    row * sectionHeight, w, h);
                continue;
            }

            UInt8* buffer = NewPixelBuffer_Mac(NULL, (size_t)(w > 0 ? w : 0) * (size_t)(h > 0 ? h : 0) * 4);
            if (buffer == NULL) {
                puts("ChopEquirectangularIntoTextures: malloc failed!");
                return;
            }
            // Stored before the offscreen image is made, so the instance holds the buffer even if
            // that step fails.
            inst->faceBuffers[i] = buffer;
            GWorldPtr gworld = NULL;
            OSErr err = QTNewGWorldFromPtr(&gworld, k32ARGBPixelFormat, &r, NULL, NULL, 0, buffer, 4 * w);
            if (err != noErr || gworld == NULL) {
                printf("ChopEquirectangularIntoTextures: NewGWorld failed.  %d\n", err);
                return;
            }
            Rect srcRect;
            srcRect.top = (SInt16)(row * sectionHeight);
            srcRect.left = (SInt16)(col * sectionWidth);
            srcRect.bottom = (SInt16)(srcRect.top + sectionHeight);
            srcRect.right = (SInt16)(srcRect.left + sectionWidth);
            CopyPixelsFromBufferToBuffer_Mac(gTempImageGWorld, gworld, &srcRect, &r, interpolate);
            DisposeGWorld(gworld);
            inst->faceTextures[i] =
                (GLuint)MakeTextureFromBuffer(inst->nonPowerOfTwo, buffer, w, h, false, inst->compressTextures);
            if (!keepBuffers) {
                free(buffer);
                inst->faceBuffers[i] = NULL;
            }
        }
    }
    // An early return above skips this, so the flag is set only after the loop has gone through
    // all eight sections.
    inst->texturesReady = 1;
    if (!keepBuffers) {
        // The panorama is in the textures; its size stays in gTempImageRect.
        DisposeGWorld(gTempImageGWorld);
        gTempImageGWorld = NULL;
        free(gTempImageBuffer);
        gTempImageBuffer = NULL;
    }
}
