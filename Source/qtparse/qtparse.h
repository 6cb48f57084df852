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
// File positions are 64-bit: 'co64' tables and 'stco' ones past 2 GB reach beyond 32 bits.
extern SInt64 gVideoChunkOffset[kMaxVideoSamples];
extern SInt32 gVideoSampleSize[kMaxVideoSamples];
// The movie as a whole is refused (a compressed header that cannot be read): no table is taken.
extern Boolean gMovieRefused;
// The format of the taken video track when its sample descriptions name formats and none of
// them is JPEG (an ordinary video); 0 when they are JPEG or say nothing.
extern UInt32 gVideoFormatNotJPEG;

// Tile tables of the face being assembled.
extern GWorldPtr gTileGWorlds[kMaxTiles];
extern UInt8* tileBuffers[kMaxTiles];
extern SInt32 gTileSize[kMaxTiles];
// Tiles decoded straight into their place in the assembled face (the scratch image).
extern Boolean gTilePlaced[kMaxTiles];

// The atom's size (positive), -1 at the end of the walk, 1 when its type cannot be read.
SInt64 ReadMovieAtom(void);
void ResetMovieReader(void);   // the walk state a parse starts from
// Prints before, the four characters of type in quotes ('?' for any unprintable one), after.
void PrintAtomType(const char* before, UInt32 type, const char* after);

OSErr ParseQTMovie(int instanceNum);
