// Texture size policy: compression and rectangle textures for this hardware, the largest side
// the video memory allows, and the size each image is scaled to.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "texture.h"
#include "Instances.h"
#include "Display.h"
#include "Bundle.h"
#include "AGL.h"
#include "mac_specific.h"
#include "prefs.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#endif
#ifndef GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT
#define GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT 0x84F8
#endif
#ifndef GL_NUM_COMPRESSED_TEXTURE_FORMATS
#define GL_NUM_COMPRESSED_TEXTURE_FORMATS 0x86A2
#endif
#ifndef GL_COMPRESSED_TEXTURE_FORMATS
#define GL_COMPRESSED_TEXTURE_FORMATS 0x86A3
#endif

namespace {

// 32 MB in bytes, kept as the answer when the display reports no memory size or reports it as
// something other than a number.
const SInt32 kDefaultVRAM = 0x2000000;

SInt32 VideoMemoryOfMainDisplay(void) {
    SInt32 vram = kDefaultVRAM;
    CFTypeRef property = IORegistryEntryCreateCFProperty(CGDisplayIOServicePort(CGMainDisplayID()),
                                                         CFSTR(kIOFBMemorySizeKey), kCFAllocatorDefault, 0);
    if (property != NULL) {
        if (CFGetTypeID(property) == CFNumberGetTypeID()) {
            SInt32 value = 0;
            // A value beyond 32 bits comes back clamped, which is still the best figure there is.
            CFNumberGetValue((CFNumberRef)property, kCFNumberSInt32Type, &value);
            vram = value;
        }
        // The Create call hands over a reference, so it is released whatever type the property
        // turned out to be.
        CFRelease(property);
    }
    return vram;
}

// Larger sources are cut to the maximum. Otherwise a rectangle texture keeps its exact side, while
// a power-of-two texture is rounded up so that no detail is lost: with a maximum of 2048, a side
// of 1500 becomes 2048, and 3000 also becomes 2048.
SInt32 AllowedSide(SInt32 source, SInt32 maximum, Boolean nonPowerOfTwo) {
    if (source > maximum) return maximum;
    if (nonPowerOfTwo) return source;
    if (source <= 256) return 256;
    if (source <= 512) return 512;
    if (source <= 1024) return 1024;
    if (source <= 2048) return 2048;
    return 4096;
}

}  // namespace

// Takes eight bytes per screen pixel off the video memory, holds back a reserve, and shares the
// rest among the textures; the square root of the texels each one gets is its side. With 33554432
// bytes, a 1024 x 768 screen, 6 textures and 4 bytes per texel, 999642 texels remain for each: the
// root 999 drops to 992, which a rectangle texture keeps and a power-of-two one lowers to 512.
SInt32 CalcTextureSideForMemory(SInt32 vram, SInt32 screenWidth, SInt32 screenHeight, int numTextures,
                                int bytesPerTexel, Boolean nonPowerOfTwo) {
    // Wide arithmetic: the results equal 32-bit ones wherever those do not overflow.
    SInt64 available = (SInt64)vram - (SInt64)screenWidth * screenHeight * 8;
    SInt64 reserve = (SInt64)((double)available * 0.12);
    // The floor also covers a screen that needs more than the whole memory: available is then
    // negative, perTexture follows, and the smallest side is returned.
    if (reserve < 1000000) reserve = 1000000;
    SInt64 perTexture = ((available - reserve) / numTextures) / bytesPerTexel;
    SInt64 j = 0;
    if (perTexture > 0) {
        j = (SInt64)sqrt((double)perTexture);
        j -= j % 32;
    }
    if (nonPowerOfTwo) {
        if (perTexture <= 0 || j < 256) return 256;
        return j > 0x7FFFFFFF ? 0x7FFFFFFF : (SInt32)j;
    }
    // There is no 256 step here: a side of 480 falls straight to 128.
    if (perTexture <= 0 || j < 512) return 128;
    if (j >= 4096) return 4096;
    if (j >= 2048) return 2048;
    if (j >= 1024) return 1024;
    return 512;
}

// Needs the instance's context to be current, and must run before CalcAllowedTextureSize, which
// reads the limits and the texture kind set here.
void CalcMaxTextureSizeForHardware(int instanceNum) {
    static const char* s = NULL;
    MyInstanceType* inst = &gMyInstances[instanceNum];
    s = (const char*)glGetString(GL_EXTENSIONS);
    if (s == NULL) s = "";
    inst->compressTextures = 0;

    // Mode 2 rules compression out, and mode 1 asks for it even when the instance has
    // compressionOff set.
    if (gPrefs.textureMode != 2 && (inst->compressionOff == 0 || gPrefs.textureMode == 1)) {
        if (strstr(s, "GL_ARB_texture_compression") != NULL) {
            GLint numFormats = 0;
            glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &numFormats);
            if (numFormats > 0) {
                GLint* formats = (GLint*)malloc(sizeof(GLint) * (size_t)numFormats);
                if (formats != NULL) {
                    glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats);
                    for (GLint k = 0; k < numFormats; k++) {
                        // The driver has to list this very format, because MakeTextureFromBuffer
                        // uploads compressed textures in no other.
                        if (formats[k] == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT) inst->compressTextures = 1;
                    }
                    free(formats);
                }
            }
        }
    }

    inst->nonPowerOfTwo = 0;
    // Compression and rectangle textures exclude each other: mode 1 bars rectangles, and in the
    // other modes they are considered only if compression was not chosen above.
    if (gPrefs.textureMode != 1 &&
        (!inst->compressTextures || inst->compressionOff || gPrefs.textureMode == 2)) {
        if (strstr(s, "GL_EXT_texture_rectangle") != NULL) {
            puts("GL_EXT_texture_rectangle extension found");
            inst->nonPowerOfTwo = 1;
        }
    }

    GLint maxSizeHW = 0;
    // Rectangle textures have a size limit of their own, so the kind must be settled before this
    // query.
    glGetIntegerv(inst->nonPowerOfTwo ? GL_MAX_RECTANGLE_TEXTURE_SIZE_EXT : GL_MAX_TEXTURE_SIZE, &maxSizeHW);

    SInt32 vram = VideoMemoryOfMainDisplay();
    printf("Amount of VRAM = 0x%x\n", (unsigned)vram);

    Rect screen = GetDeviceBounds(gGDevice);
    int numTextures = inst->isEquirectangular ? 8 : 6;
    int bytesPerTexel = (gPrefs.textureMode != 2 && inst->compressTextures && inst->compressionOff == 0) ? 2 : 4;
    SInt32 side = CalcTextureSideForMemory(vram, screen.right - screen.left, screen.bottom - screen.top, numTextures,
                                           bytesPerTexel, inst->nonPowerOfTwo);
    printf("Max texture size for VRAM = %d x %d\n", side, side);

    inst->maxTextureWidth = maxSizeHW < side ? maxSizeHW : side;
    inst->maxTextureHeight = inst->maxTextureWidth;
    printf("Final Max texture size = %d x %d\n", inst->maxTextureWidth, inst->maxTextureHeight);
}

// Takes right and bottom as width and height, so the source rectangle must start at 0, 0. The
// result is also stored in the instance, where DrawTheSphere uses it to scale rectangle texture
// coordinates.
void CalcAllowedTextureSize(int instanceNum, const Rect* sourceSize, Rect* allowedSize) {
    MyInstanceType* inst = &gMyInstances[instanceNum];
    SInt32 width = AllowedSide(sourceSize->right, inst->maxTextureWidth, inst->nonPowerOfTwo);
    SInt32 height = AllowedSide(sourceSize->bottom, inst->maxTextureHeight, inst->nonPowerOfTwo);
    allowedSize->top = 0;
    allowedSize->left = 0;
    allowedSize->bottom = (SInt16)height;
    allowedSize->right = (SInt16)width;
    inst->textureWidth = width;
    inst->textureHeight = height;
}

// Sides up to and including 800 are always interpolated; beyond that the user's preference
// decides.
Boolean ShouldWeInterpolate(SInt32 textureSize) {
    if (textureSize <= 800) return true;
    return gPrefs.smoothLargeTextures != 0;
}
