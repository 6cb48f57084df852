// Equirectangular loading: the whole JPEG file is read, decoded into the scratch image,
// rescaled and cut into the eight section textures of the sphere.
#include <stdio.h>
#include <stdlib.h>

#include "sphere.h"
#include "Instances.h"
#include "Files.h"
#include "mac_specific.h"
#include "qtparse.h"
#include "texture.h"

void LoadEquirectangularImage(int instanceNum) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    UInt32 count = inst->streamLength;
    aglSetCurrentContext(inst->aglContext);   // the size policy and the uploads need our own context
    CalcMaxTextureSizeForHardware(instanceNum);

    // A stream whose length the browser did not know (a server that sent none) still arrived
    // whole: the file's own length is read.
    if (count == 0) {
        SInt16 refNum = 0;
        SInt32 eof = 0;
        if (FSpOpenDF(&inst->dataFileSpec, fsRdPerm, &refNum) == noErr) {
            if (GetEOF(refNum, &eof) == noErr && eof > 0) count = (UInt32)eof;
            FSClose(refNum);
        }
    }

    // At least one byte, so that a length of 0 is not taken for a failed allocation.
    UInt8* buffer = count <= 0x7FFFFFFF ? (UInt8*)malloc(count > 0 ? count : 1) : NULL;
    if (buffer == NULL) {
        printf("LoadEquirectangularImage:  malloc of %u bytes failed!\n", count);
        return;
    }
    OSErr err = FSpOpenDF(&inst->dataFileSpec, fsRdPerm, &gMovfRefNum);
    if (err != noErr) {
        printf("LoadEquirectangularImage:  FSpOpenDF failed!  %d\n", err);
        free(buffer);
        return;
    }
    SInt32 readCount = (SInt32)count;
    err = noErr;
    if (count > 0) err = FSRead(gMovfRefNum, &readCount, buffer);
    FSClose(gMovfRefNum);
    if (err != noErr) {
        printf("LoadEquirectangularImage:  FSRead failed!  %d\n", err);
        free(buffer);
        return;
    }

    // The decoder frees the pixels found in the scratch image; its old frame goes here.
    if (gTempImageGWorld != NULL) {
        DisposeGWorld(gTempImageGWorld);
        gTempImageGWorld = NULL;
    }
    if (DrawJPEGFromRAMIntoBuffer_Mac(buffer, (SInt32)count, &gTempImageGWorld, &gTempImageBuffer) != noErr) {
        puts("LoadEquirectangularImage:  DrawJPEGFromRAMIntoBuffer failed!");
        free(buffer);
        return;
    }
    free(buffer);
    ResizeEquirectangularImage_Mac(instanceNum);
    ChopEquirectangularIntoTextures_Mac(instanceNum);
}
