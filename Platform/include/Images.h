// Offscreen images around caller-owned pixel buffers, JPEG decoding and scaled drawing
// (a Core Graphics subset), and TIFF decoding (a graphics importer subset).
// Pixels are 32-bit, bytes in memory alpha, red, green, blue; rows top first.
#pragma once
#include "MacTypes.h"
#include "Files.h"
#include "AGL.h"

#ifdef __cplusplus
extern "C" {
#endif

// Offscreen images. A GWorld is a port, so GetPortBounds works on it.
typedef CGrafPtr GWorldPtr;
typedef struct OpaquePixMap** PixMapHandle;
typedef void* CTabHandle;
typedef UInt32 GWorldFlags;
enum { k32ARGBPixelFormat = 32 };
enum { cantCreatePickerWindow = -5000 };   // memFullErr: MacTypes.h

// Pixel format 32 only; rowBytes must be width x 4. Disposing leaves baseAddr alone.
OSErr QTNewGWorldFromPtr(GWorldPtr* gw, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
                         GDHandle aGDevice, GWorldFlags flags, void* baseAddr, SInt32 rowBytes);
void DisposeGWorld(GWorldPtr offscreenGWorld);
PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
Ptr GetPixBaseAddr(PixMapHandle pm);
Rect* GetPortBounds(CGrafPtr port, Rect* rect);
// The component count of a pixmap: 4 makes importers keep the image's alpha, 3 (the
// default) makes them write opaque pixels.
void SetPixMapComponentCount(PixMapHandle pm, SInt16 cmpCount);

// Core Graphics subset. Coordinates of a context grow upward from its bottom edge.
typedef float CGFloat;
typedef struct CGPoint { CGFloat x, y; } CGPoint;
typedef struct CGSize { CGFloat width, height; } CGSize;
typedef struct CGRect { CGPoint origin; CGSize size; } CGRect;
CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height);
Boolean CGRectEqualToRect(CGRect a, CGRect b);

typedef struct OpaqueCGDataProvider* CGDataProviderRef;
typedef struct OpaqueCGImage* CGImageRef;
typedef struct OpaqueCGColorSpace* CGColorSpaceRef;
typedef struct OpaqueCGContext* CGContextRef;
typedef void (*CGDataProviderReleaseDataCallback)(void* info, const void* data, size_t size);
typedef UInt32 CGBitmapInfo;
typedef SInt32 CGColorRenderingIntent;
enum { kCGRenderingIntentDefault = 0 };
enum {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6
};
#define kCGColorSpaceUserRGB CFSTR("kCGColorSpaceUserRGB")

// Wraps the caller's bytes without copying.
CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData);
void CGDataProviderRelease(CGDataProviderRef provider);
// Reads the JPEG header only; null for bytes that are not a decodable JPEG, or for an image
// wider or higher than 32767 pixels. Decoding happens when the image is drawn.
CGImageRef CGImageCreateWithJPEGDataProvider(CGDataProviderRef source, const CGFloat* decode,
                                             Boolean shouldInterpolate, CGColorRenderingIntent intent);
// Ours: the fewest bytes of data that a JPEG with this image's header needs to code its pixels
// (one bit per 8 x 8 block of its largest component with Huffman coding; 0 where no such floor
// is known, as with arithmetic coding). Data shorter than that cannot hold the image it claims.
size_t JPEGImageLeastDataSize(CGImageRef image);
// An image over raw pixels of the provider (8 bits per component, 32 per pixel, alpha first).
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat* decode, Boolean shouldInterpolate,
                         CGColorRenderingIntent intent);
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
void CGImageRelease(CGImageRef image);
CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name);
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
void CGColorSpaceRelease(CGColorSpaceRef space);
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo);
void CGContextRelease(CGContextRef c);
void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);
void CGContextClipToRect(CGContextRef c, CGRect rect);
// Draws the whole image into rect (scaled independently in x and y), inside the clip.
// Nearest pixel when the image was made without interpolation, a smoothing filter with it.
// Pixels written are opaque.
void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image);
// A context over an offscreen image's pixels. Ending it returns codecErr when an image drawn
// into it could not be decoded (its pixels in the context are then left cleared or untouched).
OSStatus QDBeginCGContext(CGrafPtr port, CGContextRef* contextPtr);
OSStatus QDEndCGContext(CGrafPtr port, CGContextRef* contextPtr);

// Graphics importer subset (TIFF files, libtiff).
typedef struct OpaqueComponentInstance* ComponentInstance;
typedef ComponentInstance GraphicsImportComponent;
typedef OSErr ComponentResult;
enum { codecLosslessQuality = 0x400 };
enum { codecErr = -8960, noCodecErr = -8961, invalidImageIndexErr = -8972 };

OSErr GetGraphicsImporterForFile(const FSSpec* theFile, GraphicsImportComponent* gi);
ComponentResult GraphicsImportGetBoundsRect(GraphicsImportComponent ci, Rect* bounds);
ComponentResult GraphicsImportSetGWorld(GraphicsImportComponent ci, CGrafPtr port, GDHandle gd);
ComponentResult GraphicsImportSetQuality(GraphicsImportComponent ci, UInt32 quality);
ComponentResult GraphicsImportDraw(GraphicsImportComponent ci);
OSErr CloseComponent(ComponentInstance aComponentInstance);

#ifdef __cplusplus
}
#endif
