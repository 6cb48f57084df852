// Everything that calls the platform's own services.
#pragma once
#include <stddef.h>

#include "MacTypes.h"
#include "Files.h"
#include "Bundle.h"
#include "Images.h"
#include "Events.h"

// Start-up and shut-down.
extern CFBundleRef gBundle;
extern IBNibRef gNibs;
extern SInt16 gPrefsFolderVRefNum;
extern SInt32 gPrefsFolderDirID;
extern FSRef gMyResourcesFolderFSRef;
extern FSSpec gMyResourcesFolderFSSpec;
OSErr DoPlatformSpecificInit_Mac(void);
void DoPlatformSpecificShutdown_Mac(void);

// Image decoding and pixel copying; the scratch image.
extern Rect gTempImageRect;
extern UInt8* gTempImageBuffer;
extern GWorldPtr gTempImageGWorld;
OSErr DrawJPEGFromRAMIntoBuffer_Mac(const void* jpegData, SInt32 size, GWorldPtr* theGWorld, UInt8** buffer);
// Decodes a side x side JPEG straight into the square at (left, top) of an offscreen image, with
// the messages of DrawJPEGFromRAMIntoBuffer_Mac; 0 done, 1 failed, 2 (nothing said or changed)
// when the JPEG is not side x side.
OSErr DrawJPEGFromRAMIntoPlace_Mac(const void* jpegData, SInt32 size, GWorldPtr place, SInt32 left, SInt32 top,
                                   SInt32 side);
// The pixel memory one load may take for the images its file claims: a real 16384 x 8192
// panorama (512 MiB decoded) fits with room to spare. gImageBytesAllowed is what the next decode
// may take; loaders holding other images of the same load lower it meanwhile.
const size_t kLoadImageBudget = (size_t)1 << 30;
extern size_t gImageBytesAllowed;
// A pixel buffer of bytes bytes for an image about to be written whole, laid out by the
// platform for cheap first use when large; free releases it. reuse (null or the C allocator's)
// comes back as it is when it holds bytes without much to spare, and is freed otherwise; null
// when no memory could be had.
UInt8* NewPixelBuffer_Mac(UInt8* reuse, size_t bytes);
// Frees the scratch image and its offscreen frame.
void ReleaseScratchImage_Mac(void);
// The size a JPEG's header claims, read without decoding; false when it is not a JPEG.
// dataHoldsIt (may be null): whether its data can hold an image of that size at all.
Boolean JPEGSizeFromRAM_Mac(const void* jpegData, SInt32 size, SInt32* width, SInt32* height, Boolean* dataHoldsIt);
OSErr DrawTIFFIntoBuffer_Mac(const FSSpec* myFSSpec, UInt8** buffer);
void CopyPixelsFromBufferToBuffer_Mac(GWorldPtr fromWorld, GWorldPtr toWorld, const Rect* fromRect,
                                      const Rect* toRect, Boolean interpolate);
SInt32 ScaleTempImageToTexture_Mac(int instanceNum, GWorldPtr gworld, UInt8* buffer, Rect textureRect,
                                   Boolean supportsCompression);

// Cube faces and equirectangular sections.
OSErr JPEGToTexture_Mac(int instanceNum, int i, const UInt8* jpegData);
void CompositeTiles_Mac(int faceNum, int tileDimensions, int textureSize, int instanceNum);
void ResizeEquirectangularImage_Mac(int instanceNum);
void ChopEquirectangularIntoTextures_Mac(int instanceNum);

// Events.
void HandleBrowserEvent_Mac(int i, EventRecord* event);
Boolean IsMouseInPluginPane(int i, int x, int y);

// Draw context.
extern GDHandle gGDevice;
OSErr OGL_CreateDrawContext_Mac(int instanceNum);
void SetPaneClipRect_Mac(int instanceNum);
void OGL_InitFont_Mac(int instanceNum);
void OGL_FreeFont_Mac(int instanceNum);
void OGL_DisposeDrawContext_Mac(int instanceNum);

// Text.
void OGL_DrawString_Mac(int instanceNum, ConstStr255Param s, GLint x, GLint y);

// Frame timer.
void CalcFramesPerSecond_Mac(int instanceNum);
