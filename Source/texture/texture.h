// Texture size policy, texture upload, interface sprites, thumbnail preview.
#pragma once
#include <GL/gl.h>
#include "MacTypes.h"

#ifndef GL_TEXTURE_RECTANGLE_EXT
#define GL_TEXTURE_RECTANGLE_EXT 0x84F5
#endif

void CalcMaxTextureSizeForHardware(int instanceNum);
void CalcAllowedTextureSize(int instanceNum, const Rect* sourceSize, Rect* allowedSize);
Boolean ShouldWeInterpolate(SInt32 textureSize);
// The side the video memory allows (step 7 of the policy), for tests of the arithmetic.
SInt32 CalcTextureSideForMemory(SInt32 vram, SInt32 screenWidth, SInt32 screenHeight, int numTextures,
                                int bytesPerTexel, Boolean nonPowerOfTwo);

SInt32 MakeTextureFromBuffer(Boolean nonPower2, UInt8* buffer, SInt32 width, SInt32 height, Boolean hasAlpha,
                             Boolean compressIt);
// An uncompressed texture of the width x height part at (left, top) of an image imageWidth pixels
// wide, read in place. Only for implementations that keep their own copy of the texels.
SInt32 MakeTextureFromImagePart(Boolean nonPower2, const UInt8* image, SInt32 imageWidth, SInt32 left, SInt32 top,
                                SInt32 width, SInt32 height);
// The implementation reads textures from the caller's buffers (client storage), so those
// buffers must live as long as their textures; otherwise it keeps a copy and they may go.
Boolean TexturesReadClientMemory(void);

void LoadSpritesForInstance(int i);

void LoadThumbnail(int instanceNum, const char* urlPath);
OSErr DownloadURL(const char* urlString, Handle data);
