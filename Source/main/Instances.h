// The instance record and the fixed table of 20 of them.
#pragma once
#include <GL/gl.h>
#include "MacTypes.h"
#include "Files.h"
#include "AGL.h"
#include "npapi.h"

// The bound for slot numbers: it sizes gMyInstances and the timestamps in timer_mac.cpp, and
// NPP_New turns a further instance down once this many are active.
#define kMaxInstances 20
// Marks a texture field that holds no texture. As it is not 0, a record that was merely zeroed
// does not read as empty, so SetInstanceDefaults has to store it explicitly.
#define kNoTexture 0xFEEDFACE
#define kNumSprites 10

// Sprite indexes, in the order of the files loaded for each instance.
enum {
    kSpriteBar = 0,
    kSpriteZoomInOff = 1,
    kSpriteZoomInOn = 2,
    kSpriteZoomOutOff = 3,
    kSpriteZoomOutOn = 4,
    kSpriteMinimize = 5,
    kSpriteMaximize = 6,
    kSpriteLogo = 7,
    kSpritePrefsOff = 8,
    kSpritePrefsOn = 9
};

typedef struct MySpriteType {
    UInt8* buffer;
    SInt32 width;
    SInt32 height;
    float aspectRatio;   // height / width
    GLuint textureName;
} MySpriteType;

// One slot's whole state. SetInstanceDefaults wipes it with memset, so members must stay plain
// data that tolerates being overwritten with zero bytes.
typedef struct MyInstanceType {
    UInt8 isActive;
    CGrafPtr port;
    WindowRef window;
    AGLContext aglContext;
    FSSpec dataFileSpec;
    SInt16 browserType;          // 0 Safari, 1 Firefox, 2 Netscape, 3 other
    char streamURL[1024];
    char thumbnailURL[255];
    UInt8 thumbnailLoaded;
    UInt8* thumbnailBuffer;
    GLuint thumbnailTexture;
    float thumbnailScale;
    SInt32 thumbnailShape;       // 1 square, 2 twice as wide as high
    Str255 overlayText;
    float textAlpha;
    SInt32 fontSize;
    UInt8 fontLoaded;
    NPWindow* npWindow;
    SInt32 portX;
    SInt32 portY;
    UInt8 fileQueued;
    UInt32 streamLength;
    UInt32 bytesReceived;
    UInt8 isDownloading;
    SInt32 loadingIndex;
    SInt32 maxTextureWidth;
    SInt32 maxTextureHeight;
    float fov;
    float maxFOV;
    float minFOV;
    UInt8 isEquirectangular;
    float fadeLevel;
    float splashAlpha;
    float tiltVelocity;
    float panVelocity;
    float tilt;
    float pan;
    float tiltMin;
    float tiltMax;
    UInt8 autoPan;
    UInt8 dragFriction;
    // CalcFramesPerSecond_Mac keeps this at 6 or more and sets frameTime to its reciprocal: a gap
    // of 0.5 s counts as 1/6 s.
    float framesPerSecond;
    float frameTime;
    SInt32 paneWidth;
    SInt32 paneHeight;
    NPRect clipRect;
    float paneAspect;
    GLuint fontListBase;
    UInt8 texturesReady;
    GLuint faceTextures[8];
    UInt8* faceBuffers[8];
    SInt32 textureWidth;
    SInt32 textureHeight;
    MySpriteType sprites[kNumSprites];
    UInt8 zoomInHilite;
    UInt8 zoomOutHilite;
    UInt8 prefsHilite;
    UInt8 controllerMinimized;
    UInt8 showController;
    UInt8 controllerAnimating;
    // Pixels per controller unit. At 200, a press 20 pixels from the left and 20 above the pane's
    // bottom becomes (0.1, 0.1), inside the zoom-in button of the open bar.
    float controllerScale;
    float controllerX;
    float controllerVelocity;
    UInt8 nonPowerOfTwo;
    UInt8 compressTextures;
    UInt8 compressionOff;
} MyInstanceType;

extern MyInstanceType gMyInstances[kMaxInstances];
