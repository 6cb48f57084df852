// Movie atom reader: walks the atom tree of a movie file down to the sample tables of its
// first video track and leaves the position and size of every video sample in the tables below.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qtparse.h"
#include "Files.h"

SInt16 gMovfRefNum = 0;
UInt32 gCurrentTrackMedia = 0;
Boolean gAlreadyGotVideoMedia = false;
Boolean gFoundJPEGs = false;
Boolean gImagesAreTiled = false;
SInt32 gNumTilesPerImage = 0;
SInt32 gVideoChunkOffset[kMaxVideoSamples];
SInt32 gVideoSampleSize[kMaxVideoSamples];

namespace {

const UInt32 kAtomMoov = 0x6D6F6F76;   // 'moov'
const UInt32 kAtomTrak = 0x7472616B;   // 'trak'
const UInt32 kAtomMdia = 0x6D646961;   // 'mdia'
const UInt32 kAtomMinf = 0x6D696E66;   // 'minf'
const UInt32 kAtomStbl = 0x7374626C;   // 'stbl'
const UInt32 kAtomDinf = 0x64696E66;   // 'dinf'
const UInt32 kAtomHdlr = 0x68646C72;   // 'hdlr'
const UInt32 kAtomStco = 0x7374636F;   // 'stco'
const UInt32 kAtomStsz = 0x7374737A;   // 'stsz'
const UInt32 kAtomStsc = 0x73747363;   // 'stsc'
const UInt32 kMediaVide = 0x76696465;  // 'vide'
const UInt32 kMediaPano = 0x70616E6F;  // 'pano'

// Real movies nest five deep on the way to the sample tables; a file nesting far deeper is
// malformed and would otherwise cost a stack frame per 8 bytes of file.
const int kMaxAtomDepth = 32;

int sDepth = 0;
// End of the container being read (absolute file position); children must stay inside it.
// The top level has no limit, so that a file cut short still yields what it holds.
SInt64 sContainerEnd = INT64_MAX;

// Sample-to-chunk entries of the video track being walked; used when its 'stco' closes it.
SInt32 sStscCount = 0;
UInt32 sStscFirstChunk[kMaxVideoSamples];
UInt32 sStscSamplesPerChunk[kMaxVideoSamples];
Boolean sHaveStsc = false;

UInt32 BigEndian32(const UInt8* p) {
    return ((UInt32)p[0] << 24) | ((UInt32)p[1] << 16) | ((UInt32)p[2] << 8) | (UInt32)p[3];
}

// The whole atom (atomSize bytes, header included) from its start, 8 bytes back; null after an
// error. An atom that claims more bytes than the file has left is a read failure, found before
// anything is allocated for it.
UInt8* ReadWholeAtom(SInt32 atomSize) {
    SInt32 pos = 0, eof = 0;
    if (SetFPos(gMovfRefNum, fsFromMark, -8) != noErr) return NULL;
    if (GetFPos(gMovfRefNum, &pos) != noErr || GetEOF(gMovfRefNum, &eof) != noErr) return NULL;
    if ((SInt64)pos + atomSize > eof) return NULL;
    // At least one byte, so that an atom of size 0 is not taken for a failed allocation.
    UInt8* data = (UInt8*)malloc(atomSize > 0 ? (size_t)atomSize : 1);
    if (data == NULL) return NULL;
    SInt32 count = atomSize;
    if (FSRead(gMovfRefNum, &count, data) != noErr) {
        free(data);
        return NULL;
    }
    return data;
}

void ReadAtom_HDLR(SInt32 atomSize) {
    UInt8* data = ReadWholeAtom(atomSize);
    if (data == NULL) {
        puts("ReadAtom_HDLR:  FSRead failed!");
        return;
    }
    if (atomSize < 20) {
        printf("ReadAtom_HDLR: atom of %d bytes is too short for its media type!\n", atomSize);
        free(data);
        return;
    }
    UInt32 subtype = BigEndian32(data + 16);
    free(data);

    if (subtype == kMediaPano) {
        gCurrentTrackMedia = kMediaPano;
    } else if (subtype == kMediaVide) {
        if (!gAlreadyGotVideoMedia) {
            gCurrentTrackMedia = kMediaVide;
            gAlreadyGotVideoMedia = true;
            // A track's tables start afresh.
            sHaveStsc = false;
            sStscCount = 0;
        } else {
            puts("Found an additional 'vide' media track, but we're going to ignore it since it's probably the "
                 "fast-start track...");
        }
    }
}

void ReadAtom_STSZ(SInt32 atomSize) {
    // Read whatever the track: an unreadable table is reported for every track.
    UInt8* data = ReadWholeAtom(atomSize);
    if (data == NULL) {
        puts("ReadAtom_STSZ:  FSRead failed!");
        return;
    }
    if (gCurrentTrackMedia != kMediaVide) {
        free(data);
        return;
    }
    if (atomSize < 20) {
        printf("ReadAtom_STSZ: atom of %d bytes is too short for its header!\n", atomSize);
        free(data);
        return;
    }
    UInt32 commonSize = BigEndian32(data + 12);
    UInt32 n = BigEndian32(data + 16);
    if (commonSize == 0 && 20 + 4 * (UInt64)n > (UInt64)atomSize) {
        printf("ReadAtom_STSZ: table of %u entries runs past the end of its atom!\n", n);
        free(data);
        return;
    }
    if (n > kMaxVideoSamples) {
        printf("ReadAtom_STSZ: %u sample sizes, only the first %d are kept\n", n, kMaxVideoSamples);
    }
    UInt32 kept = n > kMaxVideoSamples ? kMaxVideoSamples : n;
    if (kept > 0) memset(gVideoSampleSize, 0, sizeof(gVideoSampleSize));
    for (UInt32 i = 0; i < kept; i++) {
        // One size for every sample when the sizes are all equal; no table follows then.
        UInt32 size = commonSize != 0 ? commonSize : BigEndian32(data + 20 + 4 * i);
        gVideoSampleSize[i] = size > 0x7FFFFFFF ? -1 : (SInt32)size;
    }
    free(data);
}

void ReadAtom_STSC(SInt32 atomSize) {
    if (gCurrentTrackMedia != kMediaVide) return;
    if (atomSize < 16) {
        printf("ReadAtom_STSC: atom of %d bytes is too short for its header!\n", atomSize);
        return;
    }
    UInt8* data = ReadWholeAtom(atomSize);
    if (data == NULL) {
        puts("ReadAtom_STSC:  FSRead failed!");
        return;
    }
    UInt32 n = BigEndian32(data + 12);
    if (16 + 12 * (UInt64)n > (UInt64)atomSize) {
        printf("ReadAtom_STSC: table of %u entries runs past the end of its atom!\n", n);
        free(data);
        return;
    }
    // Entries start at strictly increasing chunks, so past 600 entries every further chunk
    // lies beyond the 600 samples that can be used.
    UInt32 kept = n > kMaxVideoSamples ? kMaxVideoSamples : n;
    for (UInt32 i = 0; i < kept; i++) {
        sStscFirstChunk[i] = BigEndian32(data + 16 + 12 * i);
        sStscSamplesPerChunk[i] = BigEndian32(data + 16 + 12 * i + 4);
    }
    sStscCount = (SInt32)kept;
    sHaveStsc = true;
    free(data);
}

// The chunks (1-based, inclusive, at most `chunks`) that take their sample count from entry k.
// A chunk takes the last of the leading entries whose first chunk is at most its number, so
// entry k rules from the highest first chunk of entries 0..k to just before entry k+1's first
// chunk. False when it rules no chunk.
Boolean StscRun(SInt32 k, UInt32 chunks, UInt32* from, UInt32* to) {
    UInt32 start = 0;
    for (SInt32 i = 0; i <= k; i++)
        if (sStscFirstChunk[i] > start) start = sStscFirstChunk[i];
    if (start == 0) start = 1;
    UInt64 end = chunks;
    if (k + 1 < sStscCount) {
        if (sStscFirstChunk[k + 1] <= start) return false;   // the next entry rules from the same chunk
        if ((UInt64)sStscFirstChunk[k + 1] - 1 < end) end = sStscFirstChunk[k + 1] - 1;
    }
    if (start > end) return false;
    *from = start;
    *to = (UInt32)end;
    return true;
}

void ReadAtom_STCO(SInt32 atomSize) {
    // Read whatever the track: an unreadable table is reported and changes no state.
    UInt8* data = ReadWholeAtom(atomSize);
    if (data == NULL) {
        puts("ReadAtom_STCO:  FSRead failed!");
        return;
    }
    if (gCurrentTrackMedia == kMediaPano) {
        // The panorama track is done; its table is not used.
        gCurrentTrackMedia = 0;
        free(data);
        return;
    }
    if (gCurrentTrackMedia != kMediaVide) {
        free(data);
        return;
    }
    if (atomSize < 16) {
        printf("ReadAtom_STCO: atom of %d bytes is too short for its header!\n", atomSize);
        free(data);
        return;
    }
    UInt32 chunks = BigEndian32(data + 12);
    if (16 + 4 * (UInt64)chunks > (UInt64)atomSize) {
        printf("ReadAtom_STCO: table of %u entries runs past the end of its atom!\n", chunks);
        free(data);
        return;
    }

    // Several samples may share a chunk: count samples, not chunks, a run of equal chunks at a
    // time, and stop once the count is past what a signed count can show.
    UInt64 samples = 0;
    if (sHaveStsc) {
        for (SInt32 k = 0; k < sStscCount && samples <= 0x7FFFFFFF; k++) {
            UInt32 from = 0, to = 0;
            if (!StscRun(k, chunks, &from, &to)) continue;
            samples += (UInt64)(to - from + 1) * sStscSamplesPerChunk[k];
        }
    } else {
        samples = chunks;
    }
    SInt32 n = samples > 0x7FFFFFFF ? 0x7FFFFFFF : (SInt32)samples;

    if (n < 6) {
        puts("THERE ARE NOT 6 JPEGS IN THIS FILE!  We only support cubic QTVR's, and those have 6 or more JPEGs!");
        printf("This appears to only have %d\n", n);
    } else {
        gNumTilesPerImage = n / 6;
        if (gNumTilesPerImage > 1) {
            puts("_____ There are more than 6 entires in the 'vide' track, so this QTVR has tiled images!");
            gImagesAreTiled = true;
        } else {
            gImagesAreTiled = false;
        }
        if (n > kMaxVideoSamples) {
            printf("THERE APPEAR TO BE TOO MANY TILE IMAGES IN THIS FILE!!!!!!!  %d\n", n);
        } else {
            // Each sample lies after the samples before it in its chunk. Runs of empty chunks
            // are passed over whole, so only chunks that hold a sample are visited.
            SInt32 s = 0;
            SInt32 runs = sHaveStsc ? sStscCount : 1;
            for (SInt32 k = 0; k < runs && s < n; k++) {
                UInt32 from = 1, to = chunks, inChunk = 1;
                if (sHaveStsc) {
                    if (!StscRun(k, chunks, &from, &to)) continue;
                    inChunk = sStscSamplesPerChunk[k];
                    if (inChunk == 0) continue;
                }
                for (UInt32 c = from - 1; c < to && s < n; c++) {
                    SInt64 pos = BigEndian32(data + 16 + 4 * c);
                    for (UInt32 j = 0; j < inChunk && s < n; j++, s++) {
                        gVideoChunkOffset[s] = pos > 0x7FFFFFFF ? -1 : (SInt32)pos;
                        pos += gVideoSampleSize[s] > 0 ? gVideoSampleSize[s] : 0;
                    }
                }
            }
            gFoundJPEGs = true;
            gCurrentTrackMedia = 0;
        }
    }
    sHaveStsc = false;
    sStscCount = 0;
    free(data);
}

}  // namespace

void ResetMovieReader(void) {
    gCurrentTrackMedia = 0;
    gAlreadyGotVideoMedia = false;
    gFoundJPEGs = false;
    sHaveStsc = false;
    sStscCount = 0;
    sDepth = 0;
    sContainerEnd = INT64_MAX;
    // No size left over from an earlier movie may stand for a sample of this one.
    memset(gVideoSampleSize, 0, sizeof(gVideoSampleSize));
}

SInt32 ReadMovieAtom(void) {
    SInt32 filePos = 0;
    GetFPos(gMovfRefNum, &filePos);

    UInt8 header[4];
    SInt32 count = 4;
    OSErr err = FSRead(gMovfRefNum, &count, header);
    if (err != noErr) {
        printf("ReadMovieAtom:  FSRead failed!  %d\n", err);
        return -1;
    }
    SInt32 atomSize = (SInt32)BigEndian32(header);
    count = 4;
    err = FSRead(gMovfRefNum, &count, header);
    if (err != noErr) {
        puts("ReadMovieAtom:  FSRead failed!");
        return 1;
    }
    UInt32 atomType = BigEndian32(header);

    if (atomSize == 1) {
        puts("ReadMovieAtom: Extended size isn't supported yet...");
        return 1;
    }
    if (atomSize < 0 || (atomSize > 1 && atomSize < 8)) {
        printf("ReadMovieAtom: atom size %u is not a usable size!\n", (UInt32)atomSize);
        return -1;
    }
    if (atomSize > 0 && (SInt64)filePos + atomSize > sContainerEnd) {
        printf("ReadMovieAtom: atom of %d bytes at %d runs past the end of its container!\n", atomSize, filePos);
        return -1;
    }
    // Size 0: the atom runs to the end of its container, or of the file at the top level (as
    // streaming writers leave a 'moov' whose size they could not know).
    SInt32 fieldSize = atomSize;
    if (atomSize == 0) {
        SInt32 eof = 0;
        SInt64 end = sContainerEnd;
        if (end == INT64_MAX) end = GetEOF(gMovfRefNum, &eof) == noErr ? eof : filePos + 8;
        atomSize = end - filePos < 8 ? 8 : (SInt32)(end - filePos);
    }

    if (atomType == kAtomMoov || atomType == kAtomTrak || atomType == kAtomMdia || atomType == kAtomMinf ||
        atomType == kAtomStbl || atomType == kAtomDinf) {
        if (sDepth >= kMaxAtomDepth) {
            printf("ReadMovieAtom: atoms nested deeper than %d levels!\n", kMaxAtomDepth);
            return -1;
        }
        SInt64 savedEnd = sContainerEnd;
        if (atomSize > 0) sContainerEnd = (SInt64)filePos + atomSize;
        sDepth++;
        // An empty container has no child; what follows it is its next sibling.
        if (atomType == kAtomDinf) {
            if (atomSize != 8) ReadMovieAtom();
        } else if (atomSize > 8) {
            SInt64 remainingSize = (SInt64)atomSize - 8;
            do {
                SInt32 childSize = ReadMovieAtom();
                if (childSize <= 0) break;
                remainingSize -= childSize;
            } while (remainingSize > 0);
        }
        sDepth--;
        sContainerEnd = savedEnd;
    } else if (atomType == kAtomHdlr) {
        ReadAtom_HDLR(atomSize);
    } else if (atomType == kAtomStco) {
        ReadAtom_STCO(atomSize);
    } else if (atomType == kAtomStsz) {
        ReadAtom_STSZ(atomSize);
    } else if (atomType == kAtomStsc) {
        ReadAtom_STSC(atomSize);
    }

    if (fieldSize == 0) {
        puts("\n===== that should have been the end.");
        return -1;
    }
    SInt64 end = (SInt64)filePos + atomSize;
    if (end > 0x7FFFFFFF || SetFPos(gMovfRefNum, fsFromStart, (SInt32)end) != noErr) {
        puts("ReadMovieAtom: SetFPos failed, probably EOF?");
        // An end that cannot be reached lies past the end of the file: go there, so that the
        // next read ends the walk instead of reading this atom again.
        SetFPos(gMovfRefNum, fsFromLEOF, 0);
    }
    return atomSize;
}
