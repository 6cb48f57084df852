// Movie atom reader and cube face extraction.
#pragma once
#include "MacTypes.h"
#include "Images.h"

#define kMaxVideoSamples 600
#define kMaxTiles 100

// Reader state, shared by all instances.
extern SInt16 gMovfRefNum;
extern UInt32 gCurrentTrackMedia;
extern Boolean gAlreadyGotVideoMedia;
extern Boolean gFoundJPEGs;
extern Boolean gImagesAreTiled;
extern SInt32 gNumTilesPerImage;
extern SInt32 gVideoChunkOffset[kMaxVideoSamples];
extern SInt32 gVideoSampleSize[kMaxVideoSamples];

// Tile tables of the face being assembled.
extern GWorldPtr gTileGWorlds[kMaxTiles];
extern UInt8* tileBuffers[kMaxTiles];
extern SInt32 gTileSize[kMaxTiles];
// Tiles decoded straight into their place in the assembled face (the scratch image).
extern Boolean gTilePlaced[kMaxTiles];

SInt32 ReadMovieAtom(void);
void ResetMovieReader(void);   // the walk state a parse starts from

OSErr ParseQTMovie(int instanceNum);
