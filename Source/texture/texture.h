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

void LoadSpritesForInstance(int i);

void LoadThumbnail(int instanceNum, const char* urlPath);
OSErr DownloadURL(const char* urlString, Handle data);
