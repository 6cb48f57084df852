// Movie atom reader: walks the atom tree of a movie file down to the sample tables of its
// image track (the one its panorama names, else its first video track) and leaves the position
// and size of every video sample in the tables below. A compressed movie header is inflated and
// walked in memory; the offsets in it are the file's.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "qtparse.h"
#include "Files.h"

SInt16 gMovfRefNum = 0;
UInt32 gCurrentTrackMedia = 0;
Boolean gAlreadyGotVideoMedia = false;
Boolean gFoundJPEGs = false;
Boolean gImagesAreTiled = false;
SInt32 gNumTilesPerImage = 0;
SInt64 gVideoChunkOffset[kMaxVideoSamples];
SInt32 gVideoSampleSize[kMaxVideoSamples];
Boolean gMovieRefused = false;
UInt32 gVideoFormatNotJPEG = 0;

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
const UInt32 kAtomCo64 = 0x636F3634;   // 'co64'
const UInt32 kAtomCmov = 0x636D6F76;   // 'cmov'
const UInt32 kAtomDcom = 0x64636F6D;   // 'dcom'
const UInt32 kAtomCmvd = 0x636D7664;   // 'cmvd'
const UInt32 kAtomTkhd = 0x746B6864;   // 'tkhd'
const UInt32 kAtomTref = 0x74726566;   // 'tref'
const UInt32 kAtomImgt = 0x696D6774;   // 'imgt'
const UInt32 kAtomStsd = 0x73747364;   // 'stsd'
const UInt32 kAtomPdat = 0x70646174;   // 'pdat'
const UInt32 kCompressorZlib = 0x7A6C6962;   // 'zlib'
const UInt32 kFormatJPEG = 0x6A706567;       // 'jpeg'
const UInt32 kFormatMJPEGA = 0x6D6A7061;     // 'mjpa'
const UInt32 kMediaVide = 0x76696465;  // 'vide'
const UInt32 kMediaPano = 0x70616E6F;  // 'pano'

// An inflated movie header may be this large: a cubic movie's takes a few kilobytes, an hour of
// video a few megabytes. Deflate packs at most about 1032 bytes into one, so a header claiming
// more than that of its compressed size is a bomb.
const SInt64 kMaxInflatedHeader = 64 << 20;
const SInt64 kMaxInflateRatio = 1032;
// A panorama sample holds a few hundred bytes.
const SInt64 kMaxPanoramaSample = 1 << 16;
const int kMaxScannedTracks = 64;
const int kMaxImageReferences = 16;

// Real movies nest five deep on the way to the sample tables; a file nesting far deeper is
// malformed and would otherwise cost a stack frame per 8 bytes of file.
const int kMaxAtomDepth = 32;

int sDepth = 0;
// End of the container being read (absolute file position); children must stay inside it.
// The top level has no limit, so that a file cut short still yields what it holds.
SInt64 sContainerEnd = INT64_MAX;

// Where the walk reads: the movie file, or (while sInflated is set) an inflated movie header.
const UInt8* sInflated = NULL;
SInt64 sInflatedSize = 0, sInflatedPos = 0;

// The track being walked (from its 'tkhd') and the image track its panorama names (0: none,
// the first video track is taken).
UInt32 sTrackID = 0;
UInt32 sImageTrackID = 0;

// Sample-to-chunk entries of the video track being walked; used when its 'stco' closes it.
SInt32 sStscCount = 0;
UInt32 sStscFirstChunk[kMaxVideoSamples];
UInt32 sStscSamplesPerChunk[kMaxVideoSamples];
Boolean sHaveStsc = false;

UInt32 BigEndian32(const UInt8* p) {
    return ((UInt32)p[0] << 24) | ((UInt32)p[1] << 16) | ((UInt32)p[2] << 8) | (UInt32)p[3];
}

UInt64 BigEndian64(const UInt8* p) { return ((UInt64)BigEndian32(p) << 32) | BigEndian32(p + 4); }

// The walk's reads and seeks, on the file or on the inflated header, with the file's results:
// a read that runs out gives eofErr, a seek past the end leaves the mark at the end.
OSErr WalkRead(SInt32 count, void* buffer) {
    if (!sInflated) {
        SInt32 n = count;
        return FSRead(gMovfRefNum, &n, buffer);
    }
    SInt64 left = sInflatedSize - sInflatedPos;
    SInt64 n = count < left ? count : left;
    memcpy(buffer, sInflated + sInflatedPos, (size_t)n);
    sInflatedPos += n;
    return n == count ? (OSErr)noErr : (OSErr)eofErr;
}

SInt64 WalkPosition(void) {
    if (sInflated) return sInflatedPos;
    SInt64 pos = 0;
    FSGetForkPosition(gMovfRefNum, &pos);
    return pos;
}

SInt64 WalkEnd(void) {
    if (sInflated) return sInflatedSize;
    SInt64 size = 0;
    FSGetForkSize(gMovfRefNum, &size);
    return size;
}

OSErr WalkSeek(SInt64 pos) {
    if (!sInflated) return FSSetForkPosition(gMovfRefNum, fsFromStart, pos);
    if (pos < 0) return posErr;
    if (pos > sInflatedSize) {
        sInflatedPos = sInflatedSize;
        return eofErr;
    }
    sInflatedPos = pos;
    return noErr;
}

// The atom whose payload starts at `payload`, as if it had an 8-byte header: atomSize bytes
// (its payload and 8 more), the payload from offset 8 on; null after an error. An atom that
// claims more bytes than the file has left is a read failure, found before anything is
// allocated for it.
UInt8* ReadWholeAtom(SInt64 payload, SInt64 atomSize) {
    if (atomSize < 8 || atomSize > 0x7FFFFFFF || atomSize - 8 > WalkEnd() - payload || WalkSeek(payload) != noErr)
        return NULL;
    UInt8* data = (UInt8*)malloc((size_t)atomSize);
    if (data == NULL) return NULL;
    memset(data, 0, 8);
    if (WalkRead((SInt32)(atomSize - 8), data + 8) != noErr) {
        free(data);
        return NULL;
    }
    return data;
}

// The header of the atom at `at`, inside [at, end): its type, where its payload starts and
// where it ends. False when it cannot be read or does not fit; a size 0 atom runs to `end`.
Boolean ReadChildHeader(SInt64 at, SInt64 end, UInt32* type, SInt64* payload, SInt64* next) {
    UInt8 header[16];
    if (end - at < 8 || WalkSeek(at) != noErr || WalkRead(8, header) != noErr) return false;
    UInt64 size = BigEndian32(header);
    *type = BigEndian32(header + 4);
    *payload = at + 8;
    if (size == 1) {
        if (end - at < 16 || WalkRead(8, header + 8) != noErr) return false;
        size = BigEndian64(header + 8);
        *payload = at + 16;
    } else if (size == 0) {
        size = (UInt64)(end - at);
    }
    if (size < (UInt64)(*payload - at) || size > (UInt64)(end - at)) return false;
    *next = at + (SInt64)size;
    return true;
}

// What the panorama search learns of each track.
struct ScannedTrack {
    UInt32 id, media;
    UInt32 images[kMaxImageReferences];
    int imageCount;
    SInt64 firstChunk, firstSize;   // the first sample, -1 until known
};

void ScanTrackAtoms(SInt64 from, SInt64 to, UInt32 parent, int depth, ScannedTrack* t) {
    UInt32 type = 0;
    SInt64 payload = 0, next = 0;
    UInt8 b[24];
    for (SInt64 at = from; depth < kMaxAtomDepth && ReadChildHeader(at, to, &type, &payload, &next); at = next) {
        SInt64 length = next - payload;
        if (type == kAtomMdia || type == kAtomMinf || type == kAtomStbl || type == kAtomTref) {
            ScanTrackAtoms(payload, next, type, depth + 1, t);
        } else if (type == kAtomTkhd && length >= 24 && WalkRead(24, b) == noErr) {
            t->id = BigEndian32(b + (b[0] == 1 ? 20 : 12));
        } else if (type == kAtomHdlr && parent == kAtomMdia && length >= 12 && WalkRead(12, b) == noErr) {
            t->media = BigEndian32(b + 8);
        } else if (type == kAtomImgt && parent == kAtomTref) {
            for (SInt64 i = 0; i + 4 <= length && t->imageCount < kMaxImageReferences && WalkRead(4, b) == noErr; i += 4)
                t->images[t->imageCount++] = BigEndian32(b);
        } else if (type == kAtomStco && length >= 12 && WalkRead(12, b) == noErr && BigEndian32(b + 4) > 0) {
            t->firstChunk = BigEndian32(b + 8);
        } else if (type == kAtomCo64 && length >= 16 && WalkRead(16, b) == noErr && BigEndian32(b + 4) > 0) {
            UInt64 offset = BigEndian64(b + 8);
            t->firstChunk = offset > INT64_MAX ? -1 : (SInt64)offset;
        } else if (type == kAtomStsz && length >= 16 && WalkRead(16, b) == noErr) {
            if (BigEndian32(b + 4) != 0) t->firstSize = BigEndian32(b + 4);
            else if (BigEndian32(b + 8) > 0) t->firstSize = BigEndian32(b + 12);
        }
    }
}

// The image reference index in a panorama sample: its 'pdat' atom inside the QT atom
// container (a 12-byte header, then atoms of 20-byte headers, nested by their child counts).
UInt32 ImageReferenceIndex(const UInt8* sample, SInt64 size, SInt64 from, int depth) {
    for (SInt64 at = from; depth < kMaxAtomDepth && size - at >= 20;) {
        UInt32 atomSize = BigEndian32(sample + at), type = BigEndian32(sample + at + 4);
        UInt32 children = ((UInt32)sample[at + 14] << 8) | sample[at + 15];
        if (atomSize < 20 || atomSize > size - at) return 0;
        if (type == kAtomPdat) return atomSize >= 28 ? BigEndian32(sample + at + 24) : 0;
        if (children > 0) {
            UInt32 index = ImageReferenceIndex(sample, at + atomSize, at + 20, depth + 1);
            if (index != 0) return index;
        }
        at += atomSize;
    }
    return 0;
}

// The first panorama sample of the file, read from the file whatever the walk reads.
UInt32 PanoramaImageIndex(SInt64 offset, SInt64 size) {
    SInt64 fileSize = 0, saved = 0;
    if (offset < 0 || size < 32 || size > kMaxPanoramaSample || FSGetForkSize(gMovfRefNum, &fileSize) != noErr ||
        offset > fileSize - size || FSGetForkPosition(gMovfRefNum, &saved) != noErr)
        return 0;
    UInt8* sample = (UInt8*)malloc((size_t)size);
    UInt32 index = 0;
    SInt32 count = (SInt32)size;
    if (sample && FSSetForkPosition(gMovfRefNum, fsFromStart, offset) == noErr &&
        FSRead(gMovfRefNum, &count, sample) == noErr)
        index = ImageReferenceIndex(sample, size, 12, 0);
    free(sample);
    FSSetForkPosition(gMovfRefNum, fsFromStart, saved);
    return index;
}

// The track ID of the video track that the movie's panorama track names as its image track,
// through the panorama sample's image reference index and the panorama track's 'imgt'
// references; 0 when there is none (the first video track is taken then).
UInt32 PanoramaImageTrack(SInt64 from, SInt64 to) {
    static ScannedTrack tracks[kMaxScannedTracks];
    int count = 0;
    UInt32 type = 0;
    SInt64 payload = 0, next = 0;
    for (SInt64 at = from; count < kMaxScannedTracks && ReadChildHeader(at, to, &type, &payload, &next); at = next) {
        if (type != kAtomTrak) continue;
        ScannedTrack* t = &tracks[count++];
        memset(t, 0, sizeof *t);
        t->firstChunk = t->firstSize = -1;
        ScanTrackAtoms(payload, next, kAtomTrak, sDepth + 1, t);
    }
    for (int i = 0; i < count; i++) {
        const ScannedTrack* pano = &tracks[i];
        if (pano->media != kMediaPano || pano->imageCount == 0) continue;
        UInt32 index = PanoramaImageIndex(pano->firstChunk, pano->firstSize);
        if (index < 1 || index > (UInt32)pano->imageCount) return 0;
        for (int k = 0; k < count; k++)
            if (tracks[k].id == pano->images[index - 1] && tracks[k].media == kMediaVide) return tracks[k].id;
        return 0;
    }
    return 0;
}

void ReadAtom_HDLR(SInt64 payload, SInt64 atomSize) {
    UInt8* data = ReadWholeAtom(payload, atomSize);
    if (data == NULL) {
        puts("ReadAtom_HDLR:  FSRead failed!");
        return;
    }
    if (atomSize < 20) {
        printf("ReadAtom_HDLR: atom of %d bytes is too short for its media type!\n", (int)atomSize);
        free(data);
        return;
    }
    UInt32 subtype = BigEndian32(data + 16);
    free(data);

    if (subtype == kMediaPano) {
        gCurrentTrackMedia = kMediaPano;
    } else if (subtype == kMediaVide) {
        // Where the panorama names its image track, that track is the one, wherever it stands.
        if (!gAlreadyGotVideoMedia && (sImageTrackID == 0 || sTrackID == sImageTrackID)) {
            gCurrentTrackMedia = kMediaVide;
            gAlreadyGotVideoMedia = true;
            // A track's tables start afresh.
            sHaveStsc = false;
            sStscCount = 0;
            gVideoFormatNotJPEG = 0;
        } else {
            puts("Found an additional 'vide' media track, but we're going to ignore it since it's probably the "
                 "fast-start track...");
        }
    }
}

void ReadAtom_STSZ(SInt64 payload, SInt64 atomSize) {
    // Read whatever the track: an unreadable table is reported for every track.
    UInt8* data = ReadWholeAtom(payload, atomSize);
    if (data == NULL) {
        puts("ReadAtom_STSZ:  FSRead failed!");
        return;
    }
    if (gCurrentTrackMedia != kMediaVide) {
        free(data);
        return;
    }
    if (atomSize < 20) {
        printf("ReadAtom_STSZ: atom of %d bytes is too short for its header!\n", (int)atomSize);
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

// The sample descriptions of the video track being taken: a track whose descriptions name
// formats, none of them JPEG, is an ordinary video.
void ReadAtom_STSD(SInt64 payload, SInt64 atomSize) {
    if (gCurrentTrackMedia != kMediaVide) return;
    UInt8* data = ReadWholeAtom(payload, atomSize);
    if (data == NULL) {
        puts("ReadAtom_STSD:  FSRead failed!");
        return;
    }
    UInt32 count = atomSize >= 16 ? BigEndian32(data + 12) : 0, other = 0;
    Boolean jpeg = false;
    SInt64 at = 16;
    for (UInt32 i = 0; i < count && atomSize - at >= 8; i++) {
        UInt32 size = BigEndian32(data + at), format = BigEndian32(data + at + 4);
        if (format == kFormatJPEG || format == kFormatMJPEGA) jpeg = true;
        else if (other == 0) other = format;
        if (size < 8 || size > atomSize - at) break;
        at += size;
    }
    gVideoFormatNotJPEG = jpeg ? 0 : other;
    free(data);
}

void ReadAtom_STSC(SInt64 payload, SInt64 atomSize) {
    if (gCurrentTrackMedia != kMediaVide) return;
    if (atomSize < 16) {
        printf("ReadAtom_STSC: atom of %d bytes is too short for its header!\n", (int)atomSize);
        return;
    }
    UInt8* data = ReadWholeAtom(payload, atomSize);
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

// 'stco' (32-bit chunk offsets) and 'co64' (64-bit ones, entryBytes 8).
void ReadAtom_STCO(SInt64 payload, SInt64 atomSize, int entryBytes) {
    // Read whatever the track: an unreadable table is reported and changes no state.
    UInt8* data = ReadWholeAtom(payload, atomSize);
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
        printf("ReadAtom_STCO: atom of %d bytes is too short for its header!\n", (int)atomSize);
        free(data);
        return;
    }
    UInt32 chunks = BigEndian32(data + 12);
    if (16 + (UInt64)entryBytes * chunks > (UInt64)atomSize) {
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
                    const UInt8* entry = data + 16 + (size_t)entryBytes * c;
                    UInt64 pos = entryBytes == 8 ? BigEndian64(entry) : BigEndian32(entry);
                    for (UInt32 j = 0; j < inChunk && s < n; j++, s++) {
                        // Past what a file position holds: no sample can be there.
                        gVideoChunkOffset[s] = pos > (UInt64)INT64_MAX ? -1 : (SInt64)pos;
                        if (pos <= (UInt64)INT64_MAX) pos += gVideoSampleSize[s] > 0 ? (UInt64)gVideoSampleSize[s] : 0;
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

void RefuseMovie(void) {
    gMovieRefused = true;
    gFoundJPEGs = false;
}

// Inflates a compressed movie header of `size` bytes from `packed`; null (with its message)
// when the data does not inflate to exactly that size.
UInt8* InflateHeader(const UInt8* packed, SInt64 packedSize, SInt64 size) {
    UInt8* out = (UInt8*)malloc((size_t)size);
    if (out == NULL) {
        puts("ReadAtom_CMOV: malloc failed!");
        return NULL;
    }
    z_stream z;
    memset(&z, 0, sizeof z);
    int status = inflateInit(&z);
    if (status == Z_OK) {
        z.next_in = (Bytef*)packed;
        z.avail_in = (uInt)packedSize;
        z.next_out = out;
        z.avail_out = (uInt)size;
        status = inflate(&z, Z_FINISH);
    }
    if (status != Z_STREAM_END || (SInt64)z.total_out != size) {
        const char* why = status == Z_STREAM_END                    ? "it holds less than it claims"
                          : status == Z_BUF_ERROR && z.avail_out == 0 ? "it holds more than it claims"
                          : status == Z_BUF_ERROR                     ? "its data ends early"
                          : z.msg                                     ? z.msg
                                                                      : "zlib could not read it";
        printf("ReadAtom_CMOV: the compressed movie header does not inflate (%s), refused\n", why);
        free(out);
        out = NULL;
    }
    inflateEnd(&z);
    return out;
}

// A compressed movie header: 'dcom' names the method, 'cmvd' holds the inflated size and the
// data. Inflated, it is a 'moov' walked as an uncompressed one, its offsets the file's. A
// header that cannot be read refuses the movie.
void ReadAtom_CMOV(SInt64 payload, SInt64 atomSize) {
    if (sInflated) {
        puts("ReadAtom_CMOV: a compressed movie header inside a compressed one, refused");
        RefuseMovie();
        return;
    }
    UInt8* data = ReadWholeAtom(payload, atomSize);
    if (data == NULL) {
        puts("ReadAtom_CMOV:  FSRead failed!");
        RefuseMovie();
        return;
    }
    const UInt8 *method = NULL, *packed = NULL;
    SInt64 packedSize = 0;
    for (SInt64 at = 8; atomSize - at >= 8;) {
        UInt32 size = BigEndian32(data + at), type = BigEndian32(data + at + 4);
        if (size < 8 || size > atomSize - at) break;
        if (type == kAtomDcom && size >= 12) method = data + at + 8;
        if (type == kAtomCmvd && size >= 12) {
            packed = data + at + 8;
            packedSize = size - 8;
        }
        at += size;
    }
    UInt8* inflated = NULL;
    SInt64 size = packed ? BigEndian32(packed) : 0;
    if (method == NULL || packed == NULL) {
        puts("ReadAtom_CMOV: the compressed movie header has no method ('dcom') or no data ('cmvd'), refused");
    } else if (BigEndian32(method) != kCompressorZlib) {
        PrintAtomType("ReadAtom_CMOV: the movie header is compressed with ", BigEndian32(method),
                  ", which cannot be read, refused\n");
    } else if (size < 8 || size > kMaxInflatedHeader || size > (packedSize - 4) * kMaxInflateRatio) {
        printf("ReadAtom_CMOV: the compressed movie header claims %" PRId64 " bytes from %" PRId64 ", refused\n", size,
               packedSize - 4);
    } else {
        inflated = InflateHeader(packed + 4, packedSize - 4, size);
    }
    free(data);
    if (inflated == NULL) {
        RefuseMovie();
        return;
    }
    SInt64 savedEnd = sContainerEnd;
    sInflated = inflated;
    sInflatedSize = size;
    sInflatedPos = 0;
    sContainerEnd = INT64_MAX;
    while (!gMovieRefused && ReadMovieAtom() > 0) {
    }
    sInflated = NULL;
    sContainerEnd = savedEnd;
    free(inflated);
}

}  // namespace

void PrintAtomType(const char* before, UInt32 type, const char* after) {
    char c[4];
    for (int i = 0; i < 4; i++) {
        c[i] = (char)(type >> (24 - 8 * i));
        if (c[i] < 0x20 || c[i] > 0x7E) c[i] = '?';
    }
    printf("%s'%c%c%c%c'%s", before, c[0], c[1], c[2], c[3], after);
}

void ResetMovieReader(void) {
    gCurrentTrackMedia = 0;
    gAlreadyGotVideoMedia = false;
    gFoundJPEGs = false;
    gMovieRefused = false;
    gVideoFormatNotJPEG = 0;
    sHaveStsc = false;
    sStscCount = 0;
    sDepth = 0;
    sContainerEnd = INT64_MAX;
    sInflated = NULL;
    sTrackID = 0;
    sImageTrackID = 0;
    // No size left over from an earlier movie may stand for a sample of this one.
    memset(gVideoSampleSize, 0, sizeof(gVideoSampleSize));
}

SInt64 ReadMovieAtom(void) {
    SInt64 filePos = WalkPosition();

    UInt8 header[8];
    OSErr err = WalkRead(4, header);
    if (err != noErr) {
        printf("ReadMovieAtom:  FSRead failed!  %d\n", err);
        return -1;
    }
    UInt64 atomSize = BigEndian32(header);
    err = WalkRead(4, header);
    if (err != noErr) {
        puts("ReadMovieAtom:  FSRead failed!");
        return 1;
    }
    UInt32 atomType = BigEndian32(header);
    SInt64 headerSize = 8;

    // Size 1: the size is the 64-bit value after the type, so that an atom past 4 GB (the media
    // data of a large movie) is walked or skipped as any other.
    if (atomSize == 1) {
        if (WalkRead(8, header) != noErr) {
            puts("ReadMovieAtom:  FSRead failed!");
            return -1;
        }
        atomSize = BigEndian64(header);
        headerSize = 16;
        if (atomSize < 16 || atomSize > (UInt64)INT64_MAX) {
            printf("ReadMovieAtom: extended atom size %" PRIu64 " is not a usable size!\n", atomSize);
            return -1;
        }
    } else if (atomSize > 1 && atomSize < 8) {
        printf("ReadMovieAtom: atom size %u is not a usable size!\n", (UInt32)atomSize);
        return -1;
    }
    if (atomSize > 0 && (SInt64)atomSize > sContainerEnd - filePos) {
        printf("ReadMovieAtom: atom of %" PRIu64 " bytes at %" PRId64 " runs past the end of its container!\n", atomSize,
               filePos);
        return -1;
    }
    // Size 0: the atom runs to the end of its container, or of the file at the top level (as
    // streaming writers leave a 'moov' whose size they could not know).
    const bool toTheEnd = atomSize == 0;
    SInt64 size = (SInt64)atomSize;
    if (toTheEnd) {
        SInt64 end = sContainerEnd == INT64_MAX ? WalkEnd() : sContainerEnd;
        size = end - filePos < 8 ? 8 : end - filePos;
    }
    const SInt64 payload = filePos + headerSize;
    // The parsed atoms read their payload as if their header had 8 bytes.
    const SInt64 atomBytes = size - headerSize + 8;

    if (atomType == kAtomMoov || atomType == kAtomTrak || atomType == kAtomMdia || atomType == kAtomMinf ||
        atomType == kAtomStbl || atomType == kAtomDinf) {
        if (sDepth >= kMaxAtomDepth) {
            printf("ReadMovieAtom: atoms nested deeper than %d levels!\n", kMaxAtomDepth);
            return -1;
        }
        SInt64 savedEnd = sContainerEnd;
        sContainerEnd = filePos + size;
        if (atomType == kAtomMoov) {
            sImageTrackID = PanoramaImageTrack(payload, sContainerEnd);
            WalkSeek(payload);
        }
        if (atomType == kAtomTrak) sTrackID = 0;
        sDepth++;
        // An empty container has no child; what follows it is its next sibling.
        if (atomType == kAtomDinf) {
            if (size != headerSize) ReadMovieAtom();
        } else if (size > headerSize) {
            SInt64 remainingSize = size - headerSize;
            do {
                SInt64 childSize = ReadMovieAtom();
                if (childSize <= 0 || gMovieRefused) break;
                remainingSize -= childSize;
            } while (remainingSize > 0);
        }
        sDepth--;
        sContainerEnd = savedEnd;
    } else if (atomType == kAtomTkhd) {
        UInt8 b[24];
        if (size - headerSize >= 24 && WalkRead(24, b) == noErr) sTrackID = BigEndian32(b + (b[0] == 1 ? 20 : 12));
    } else if (atomType == kAtomHdlr) {
        ReadAtom_HDLR(payload, atomBytes);
    } else if (atomType == kAtomStco) {
        ReadAtom_STCO(payload, atomBytes, 4);
    } else if (atomType == kAtomCo64) {
        ReadAtom_STCO(payload, atomBytes, 8);
    } else if (atomType == kAtomStsz) {
        ReadAtom_STSZ(payload, atomBytes);
    } else if (atomType == kAtomStsc) {
        ReadAtom_STSC(payload, atomBytes);
    } else if (atomType == kAtomStsd) {
        ReadAtom_STSD(payload, atomBytes);
    } else if (atomType == kAtomCmov) {
        ReadAtom_CMOV(payload, atomBytes);
    }
    if (gMovieRefused) return -1;

    if (toTheEnd) {
        puts("\n===== that should have been the end.");
        return -1;
    }
    if (WalkSeek(filePos + size) != noErr) {
        puts("ReadMovieAtom: SetFPos failed, probably EOF?");
        // An end that cannot be reached lies past the end of the file: go there, so that the
        // next read ends the walk instead of reading this atom again.
        WalkSeek(WalkEnd());
    }
    return size;
}
