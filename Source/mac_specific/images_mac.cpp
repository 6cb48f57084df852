// Image decoding and pixel copying over the platform's image services, and the scratch image
// that loaders decode into.
#include <stdio.h>
#include <stdlib.h>

#include "mac_specific.h"
#include "Instances.h"
#include "Memory.h"
#include "texture.h"

// Decodes JPEG and TIFF images into 32-bit ARGB pixels, and copies or scales rectangles between
// offscreen images. Both JPEG entry points share one decoder, which either fills a buffer of its
// own or draws into a place inside an existing image. A decode leaves the image's size in
// gTempImageRect, which later copies use as their source rectangle. The scratch globals exist once
// for all instances, so one image must be used up or released before another loader decodes over
// it.
Rect gTempImageRect = {0, 0, 0, 0};
// The buffer owns the pixels and the GWorld is a frame over the same memory, so each has to be
// released separately.
UInt8* gTempImageBuffer = NULL;
GWorldPtr gTempImageGWorld = NULL;
// Limit in bytes for a JPEG that needs a new buffer. Decoding into a place is not measured against
// it, since that memory already exists.
size_t gImageBytesAllowed = kLoadImageBudget;

// Callers overwrite the pointer they pass as reuse with the result, so the old pointer must not be
// used afterwards.
UInt8* NewPixelBuffer_Mac(UInt8* reuse, size_t bytes) { return (UInt8*)NewPixelMemory(reuse, bytes); }

// Reads the dimensions through an image object without taking a pixel buffer. Width and height are
// written only when the result is true; dataHoldsIt may be null.
Boolean JPEGSizeFromRAM_Mac(const void* jpegData, SInt32 size, SInt32* width, SInt32* height, Boolean* dataHoldsIt) {
    CGDataProviderRef provider =
        CGDataProviderCreateWithData((void*)jpegData, jpegData, size > 0 ? (size_t)size : 0, NULL);
    if (provider == NULL) return false;
    CGImageRef image = CGImageCreateWithJPEGDataProvider(provider, NULL, true, kCGRenderingIntentDefault);
    // Asked before the image is released, and the null test comes first so that the size estimate
    // never sees a missing image.
    if (dataHoldsIt != NULL)
        *dataHoldsIt = image != NULL && (size_t)(size > 0 ? size : 0) >= JPEGImageLeastDataSize(image);
    if (image != NULL) {
        *width = (SInt32)CGImageGetWidth(image);
        *height = (SInt32)CGImageGetHeight(image);
        CGImageRelease(image);
    }
    CGDataProviderRelease(provider);
    return image != NULL;
}

namespace {

// One decode: into a new buffer (place null), or at (placeLeft, placeTop) of an existing offscreen
// image when the JPEG is placeSide pixels square; 2, with nothing said or changed, when it is not.
OSErr DecodeJPEG(const void* jpegData, SInt32 size, GWorldPtr place, SInt32 placeLeft, SInt32 placeTop,
                 SInt32 placeSide, GWorldPtr* theGWorld, UInt8** buffer) {
    // With no release callback the JPEG bytes stay the caller's, and they must remain valid until
    // the drawing below has ended. A negative size counts as zero.
    CGDataProviderRef provider =
        CGDataProviderCreateWithData((void*)jpegData, jpegData, size > 0 ? (size_t)size : 0, NULL);
    if (provider == NULL) {
        puts("DrawJPEGFromRAMIntoBuffer:  CGDataProviderCreateWithData failed!");
        return 1;
    }
    CGImageRef image = CGImageCreateWithJPEGDataProvider(provider, NULL, true, kCGRenderingIntentDefault);
    // Sizes live in 16-bit rectangle fields.
    if (image != NULL && (CGImageGetWidth(image) > 32767 || CGImageGetHeight(image) > 32767)) {
        // Dropping the image here sends an oversized one down the same failure path as data that
        // yields no image.
        CGImageRelease(image);
        image = NULL;
    }
    if (image == NULL) {
        puts("DrawJPEGFromRAMIntoBuffer:  CGImageCreateWithJPEGDataProvider failed!");
        CGDataProviderRelease(provider);
        return 1;
    }
    SInt16 width = (SInt16)CGImageGetWidth(image);
    SInt16 height = (SInt16)CGImageGetHeight(image);
    if (place != NULL && (width != placeSide || height != placeSide)) {
        CGImageRelease(image);
        CGDataProviderRelease(provider);
        return 2;
    }
    // Refused before any pixel memory is taken: a header that claims more pixels than its data
    // can code (a few hundred bytes would otherwise take gigabytes and seconds), or an image
    // larger than what this load may still take.
    size_t least = JPEGImageLeastDataSize(image);
    if ((size_t)(size > 0 ? size : 0) < least) {
        printf("DrawJPEGFromRAMIntoBuffer:  %d bytes cannot hold a %d x %d JPEG image (at least %zu needed), refused!\n",
               (int)size, width, height, least);
        CGImageRelease(image);
        CGDataProviderRelease(provider);
        return 1;
    }
    // The product is taken in size_t because the largest size let through, 32767 x 32767 x 4 =
    // 4294705156 bytes, does not fit a signed 32-bit integer. A 4000 x 3000 image needs 48000000
    // bytes.
    if (place == NULL && (size_t)width * (size_t)height * 4 > gImageBytesAllowed) {
        printf("DrawJPEGFromRAMIntoBuffer:  a %d x %d image needs more memory than one load may take, refused!\n",
               width, height);
        CGImageRelease(image);
        CGDataProviderRelease(provider);
        return 1;
    }
    // From here on the rectangle describes this JPEG, also when it is one tile of a larger image;
    // whoever assembles tiles has to set the full size again.
    gTempImageRect.top = 0;
    gTempImageRect.left = 0;
    gTempImageRect.bottom = height;
    gTempImageRect.right = width;
    printf("JPEG data:  width/height  %d / %d\n", width, height);

    if (place != NULL) {
        // Straight into its place: the image is drawn at its natural size there.
        Rect bounds;
        GetPortBounds(place, &bounds);
        CGContextRef context = NULL;
        OSStatus status = QDBeginCGContext(place, &context);
        if (status != noErr) {
            printf("DrawJPEGFromRAMIntoBuffer: QDBeginCGContext failed.  %d\n", (int)status);
            CGImageRelease(image);
            CGDataProviderRelease(provider);
            return 1;
        }
        // placeTop counts down from the top while Core Graphics counts up from the bottom. In an
        // image 1024 high, a 512 pixel tile with top 0 is drawn at y = 1024 - 0 - 512 = 512, and
        // one with top 512 at y = 0.
        CGContextDrawImage(context, CGRectMake(placeLeft, bounds.bottom - placeTop - height, width, height), image);
        CGImageRelease(image);
        // CGContextDrawImage returns no result, so a failed decode shows up only in the status of
        // this call.
        status = QDEndCGContext(place, &context);
        CGDataProviderRelease(provider);
        CGContextRelease(context);
        if (status == codecErr) {
            puts("DrawJPEGFromRAMIntoBuffer:  the JPEG data could not be decoded!");
            return 1;
        }
        if (status != noErr) {
            printf("DrawJPEGFromRAMIntoBuffer: QDEndCGContext failed.  %d\n", (int)status);
            return 1;
        }
        return 0;
    }

    // A buffer of this size from the image before is decoded into again: its pages are resident
    // already, and the decode writes every pixel.
    *buffer = NewPixelBuffer_Mac(*buffer, (size_t)width * (size_t)height * 4);
    if (*buffer == NULL) {
        puts("malloc failed!");
        CGImageRelease(image);
        CGDataProviderRelease(provider);
        return 1;
    }
    GWorldPtr gworld = NULL;
    // Rows are packed at width * 4 bytes, the layout the copy routine below relies on. If this
    // fails, the pixel buffer stays in *buffer for the caller to free.
    if (QTNewGWorldFromPtr(&gworld, k32ARGBPixelFormat, &gTempImageRect, NULL, NULL, 0, *buffer, width * 4) !=
            noErr ||
        gworld == NULL) {
        puts("DrawJPEGFromRAMIntoBuffer: NewGWorld failed");
        CGImageRelease(image);
        CGDataProviderRelease(provider);
        return 1;
    }

    CGContextRef context = NULL;
    OSStatus status = QDBeginCGContext(gworld, &context);
    if (status != noErr) {
        printf("DrawJPEGFromRAMIntoBuffer: QDBeginCGContext failed.  %d\n", (int)status);
        DisposeGWorld(gworld);
        CGImageRelease(image);
        CGDataProviderRelease(provider);
        return 1;
    }
    CGContextDrawImage(context, CGRectMake(0, 0, width, height), image);
    CGImageRelease(image);
    status = QDEndCGContext(gworld, &context);
    CGDataProviderRelease(provider);
    CGContextRelease(context);
    if (status == codecErr) {
        puts("DrawJPEGFromRAMIntoBuffer:  the JPEG data could not be decoded!");
        // Only the frame is disposed here. *buffer still holds its memory and *theGWorld has not
        // been written, so the caller never receives a disposed frame.
        DisposeGWorld(gworld);
        return 1;
    }
    if (status != noErr) {
        printf("DrawJPEGFromRAMIntoBuffer: QDEndCGContext failed.  %d\n", (int)status);
        DisposeGWorld(gworld);
        return 1;
    }
    *theGWorld = gworld;
    return 0;
}

}  // namespace

// The null place selects the mode that makes a buffer. *buffer must be null or an earlier pixel
// buffer, since it is offered for reuse, and *theGWorld is overwritten on success, so an older
// frame has to be disposed of first.
OSErr DrawJPEGFromRAMIntoBuffer_Mac(const void* jpegData, SInt32 size, GWorldPtr* theGWorld, UInt8** buffer) {
    return DecodeJPEG(jpegData, size, NULL, 0, 0, 0, theGWorld, buffer);
}

// place must not be null: that would select the other mode, which writes through the output
// pointers left null here. Returns 0 when drawn, 1 on failure and 2 when the JPEG is not side x
// side pixels.
OSErr DrawJPEGFromRAMIntoPlace_Mac(const void* jpegData, SInt32 size, GWorldPtr place, SInt32 left, SInt32 top,
                                   SInt32 side) {
    return DecodeJPEG(jpegData, size, place, left, top, side, NULL, NULL);
}

// Frees whatever *buffer held and replaces it, so it must be null or come from malloc. The caller
// owns the new pixels, also when a later step fails, and finds their size in gTempImageRect.
OSErr DrawTIFFIntoBuffer_Mac(const FSSpec* myFSSpec, UInt8** buffer) {
    GraphicsImportComponent importer = NULL;
    OSErr err = GetGraphicsImporterForFile(myFSSpec, &importer);
    if (err != noErr) {
        printf("DrawTIFFIntoBuffer: GetGraphicsImporterForFile failed! %d\n", err);
        return err;
    }
    if (GraphicsImportGetBoundsRect(importer, &gTempImageRect) != noErr) {
        printf("DrawTIFFIntoBuffer: GraphicsImportGetBoundsRect failed!");
    }
    printf("image size = %d x %d\n", gTempImageRect.right, gTempImageRect.bottom);

    free(*buffer);
    *buffer = NULL;
    SInt32 width = gTempImageRect.right > 0 ? gTempImageRect.right : 0;
    SInt32 height = gTempImageRect.bottom > 0 ? gTempImageRect.bottom : 0;
    *buffer = (UInt8*)malloc((size_t)width * (size_t)height * 4);
    if (*buffer == NULL) {
        puts("malloc failed!");
        CloseComponent(importer);
        return 1;
    }
    GWorldPtr gworld = NULL;
    if (QTNewGWorldFromPtr(&gworld, k32ARGBPixelFormat, &gTempImageRect, NULL, NULL, 0, *buffer, width * 4) !=
            noErr ||
        gworld == NULL) {
        puts("DrawTIFFIntoBuffer: NewGWorld failed");
        CloseComponent(importer);
        return 1;
    }
    // Four components: the importer keeps the file's alpha instead of writing opaque pixels.
    SetPixMapComponentCount(GetGWorldPixMap(gworld), 4);
    GraphicsImportSetGWorld(importer, gworld, NULL);
    GraphicsImportSetQuality(importer, codecLosslessQuality);
    err = GraphicsImportDraw(importer);
    // The importer and the frame are released before the draw's error is looked at, so success and
    // failure share one cleanup.
    CloseComponent(importer);
    // Only the pixels are kept; the frame around them is not needed by anyone.
    DisposeGWorld(gworld);
    if (err != noErr) {
        puts("DrawTIFFIntoBuffer: GraphicsImportDraw failed!");
        return err;
    }
    return 0;
}

// Wraps the source pixels as an image and the destination pixels as a bitmap context, then lets
// Core Graphics scale between them. Both worlds must be 32-bit with rows packed at width * 4
// bytes. Rectangles are given from the top left; a setup failure is printed and leaves the
// destination unchanged.
void CopyPixelsFromBufferToBuffer_Mac(GWorldPtr fromWorld, GWorldPtr toWorld, const Rect* fromRect,
                                      const Rect* toRect, Boolean interpolate) {
    Ptr fromBase = GetPixBaseAddr(GetGWorldPixMap(fromWorld));
    Ptr toBase = GetPixBaseAddr(GetGWorldPixMap(toWorld));
    Rect fromFullRect, toFullRect;
    GetPortBounds(fromWorld, &fromFullRect);
    GetPortBounds(toWorld, &toFullRect);
    SInt32 toFullWidth = toFullRect.right - toFullRect.left;
    SInt32 toFullHeight = toFullRect.bottom - toFullRect.top;
    SInt32 fromHeight = fromFullRect.bottom - fromFullRect.top;
    size_t srcWidth = fromFullRect.right > 0 ? (size_t)fromFullRect.right : 0;
    size_t srcHeight = fromFullRect.bottom > 0 ? (size_t)fromFullRect.bottom : 0;

    CGDataProviderRef provider = CGDataProviderCreateWithData(NULL, fromBase, srcWidth * srcHeight * 4, NULL);
    if (provider == NULL) {
        puts("CopyPixelsFromBufferToBuffer_Mac:  CGDataProviderCreateWithData() failed!");
        return;
    }
    CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceUserRGB);
    if (space == NULL) {
        puts("CopyPixelsFromBufferToBuffer_Mac2:  CGColorSpaceCreateDeviceRGB() failed!");
        CGDataProviderRelease(provider);
        return;
    }
    // The source's alpha byte is skipped, so its pixels count as opaque whatever that byte holds.
    CGImageRef image = CGImageCreate(srcWidth, srcHeight, 8, 32, srcWidth * 4, space, kCGImageAlphaNoneSkipFirst,
                                     provider, NULL, interpolate, kCGRenderingIntentDefault);
    if (image == NULL) {
        puts("CopyPixelsFromBufferToBuffer_Mac:  CGImageCreate() failed!");
        CGColorSpaceRelease(space);
        CGDataProviderRelease(provider);
        return;
    }
    CGContextRef context =
        CGBitmapContextCreate(toBase, toFullWidth > 0 ? (size_t)toFullWidth : 0,
                              toFullHeight > 0 ? (size_t)toFullHeight : 0, 8,
                              toFullWidth > 0 ? (size_t)toFullWidth * 4 : 0, space, kCGImageAlphaPremultipliedFirst);
    if (context == NULL) {
        puts("CopyPixelsFromBufferToBuffer_Mac2:  CGBitmapContextCreate() failed!");
        CGImageRelease(image);
        CGColorSpaceRelease(space);
        CGDataProviderRelease(provider);
        return;
    }

    // Core Graphics rectangles grow upward from the bottom edge.
    CGRect srcRect = CGRectMake(fromRect->left, fromHeight - fromRect->bottom, fromRect->right - fromRect->left,
                                fromRect->bottom - fromRect->top);
    CGRect destRect = CGRectMake(toRect->left, toFullHeight - toRect->bottom, toRect->right - toRect->left,
                                 toRect->bottom - toRect->top);
    // The whole source is drawn, placed so that srcRect lands on destRect; the clip keeps the
    // rest of the destination as it was.
    CGRect drawRect = CGRectMake(0, 0, (CGFloat)srcWidth, (CGFloat)srcHeight);
    // Equal rectangles need no scaling, and an empty source rectangle would lead to a division by
    // zero below.
    if (!CGRectEqualToRect(srcRect, destRect) && srcRect.size.width != 0 && srcRect.size.height != 0) {
        // Take a 4096 x 2048 source whose 1024 x 1024 part at left 2048, top 0 goes to a 512 x 512
        // image. srcRect starts at (2048, 1024) and both scales are 0.5, so the whole source is
        // drawn 2048 x 1024 from (-1024, -512), which puts the wanted part at (0, 0).
        float sx = destRect.size.width / srcRect.size.width;
        float sy = destRect.size.height / srcRect.size.height;
        drawRect = CGRectMake(destRect.origin.x - sx * srcRect.origin.x, destRect.origin.y - sy * srcRect.origin.y,
                              (CGFloat)srcWidth * sx, (CGFloat)srcHeight * sy);
    }
    CGContextSaveGState(context);
    CGContextClipToRect(context, destRect);
    CGContextDrawImage(context, drawRect, image);
    CGContextRestoreGState(context);

    CGImageRelease(image);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    // The context drew straight into toWorld's memory, so nothing has to be copied back.
    CGContextRelease(context);
}

// buffer must be the memory behind gworld: the copy writes through gworld and the upload reads
// buffer. Both stay with the caller, while the scratch image is used up.
SInt32 ScaleTempImageToTexture_Mac(int instanceNum, GWorldPtr gworld, UInt8* buffer, Rect textureRect,
                                   Boolean supportsCompression) {
    CopyPixelsFromBufferToBuffer_Mac(gTempImageGWorld, gworld, &gTempImageRect, &textureRect,
                                     ShouldWeInterpolate(textureRect.right));
    // The scratch pixels are no longer needed once copied, so they go before the upload. Nulling
    // both globals keeps a later release from freeing them twice.
    if (gTempImageBuffer != NULL) {
        free(gTempImageBuffer);
        gTempImageBuffer = NULL;
    }
    if (gTempImageGWorld != NULL) {
        DisposeGWorld(gTempImageGWorld);
        gTempImageGWorld = NULL;
    }
    return MakeTextureFromBuffer(gMyInstances[instanceNum].nonPowerOfTwo, buffer, textureRect.right,
                                 textureRect.bottom, false, supportsCompression);
}
