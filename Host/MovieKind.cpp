/*
 * Decides from the leading bytes of a movie whether it is a panorama, a video, no movie at all, or
 * not yet decidable. ClassifyMovie walks the top-level atoms until it meets 'moov' and hands the
 * payload to KindOfMovie, which has ReadMovieHeader gather a Track for each 'trak', inflating a
 * compressed header first. The verdict rests on the sample formats of one chosen video track.
 * Bytes is a view into the caller's buffer or the inflated copy and owns neither, so that memory
 * must outlive it. Nothing is kept between calls; a caller with more bytes asks again from the
 * start.
 */
#include "MovieKind.h"

#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <vector>

namespace {

// An inflated movie header may be this large; a cubic movie's takes a few kilobytes, an hour of
// video a few megabytes.
const uint64_t kMaxInflatedHeader = 64u << 20;
// Deflate cannot pack more than about 1032 bytes into one; a header claiming more is a bomb.
const uint64_t kMaxInflateRatio = 1032;
// Bounds the recursion of ReadTrackAtoms and ImageIndexOf, so that deeply nested atoms cannot
// exhaust the stack.
const int kMaxDepth = 12;

// Packs the characters big-endian, as Be32 reads them from the file, so that types compare as
// integers: "moov" is 0x6D6F6F76.
constexpr uint32_t Code(const char (&c)[5]) {
    return (uint32_t)(unsigned char)c[0] << 24 | (uint32_t)(unsigned char)c[1] << 16 |
           (uint32_t)(unsigned char)c[2] << 8 | (uint32_t)(unsigned char)c[3];
}

uint32_t Be32(const unsigned char* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint64_t Be64(const unsigned char* p) { return (uint64_t)Be32(p) << 32 | Be32(p + 4); }

struct Bytes {
    const unsigned char* p;
    size_t n;
};

// kEnd is a stop exactly between atoms, kBad a size smaller than the atom's own header. Loops that
// test for kAtom alone keep what they read before any of the other three.
enum Step { kAtom, kEnd, kShort, kBad };

// The atom at `at` of `within`: its type, payload and the place after it. kShort: it runs past
// the bytes at hand (a size 0 atom runs to their end).
Step NextAtom(Bytes within, size_t at, uint32_t* type, Bytes* payload, size_t* next) {
    if (at >= within.n) return kEnd;
    size_t left = within.n - at;
    if (left < 8) return kShort;
    const unsigned char* p = within.p + at;
    uint64_t size = Be32(p), header = 8;
    *type = Be32(p + 4);
    if (size == 1) {
        if (left < 16) return kShort;
        size = Be64(p + 8);
        header = 16;
    } else if (size == 0) {
        size = left;
    }
    // Without this the payload length would wrap below zero, and a walk might not advance; each
    // step is at least 8 bytes.
    if (size < header) return kBad;
    // Compared with what is left, since `at + size` could overflow with a 64-bit size. The type is
    // already set here, which lets ClassifyMovie recognise a 'moov' that is cut short.
    if (size > left) return kShort;
    *payload = Bytes{p + header, (size_t)(size - header)};
    *next = at + (size_t)size;
    return kAtom;
}

struct Track {
    uint32_t id = 0;
    uint32_t media = 0;
    bool jpeg = false;         // a sample description of JPEG samples
    bool otherFormat = false;  // one of any other format
    // Track ids in file order; a panorama sample picks one by its position, counted from 1.
    std::vector<uint32_t> images;
    bool haveChunk = false, haveSize = false;
    uint64_t firstChunk = 0, firstSize = 0;
};

void ReadSampleDescriptions(Bytes b, Track* t) {
    if (b.n < 8) return;
    uint32_t count = Be32(b.p + 4);
    size_t at = 8;
    // The count comes from the file and may exceed the data, so the bytes left end the loop too.
    for (uint32_t i = 0; i < count && b.n - at >= 8; i++) {
        uint32_t size = Be32(b.p + at), format = Be32(b.p + at + 4);
        if (format == Code("jpeg") || format == Code("mjpa")) t->jpeg = true;
        else t->otherFormat = true;
        if (size < 8 || size > b.n - at) break;
        at += size;
    }
}

// The parts of a track the choice and the verdict need; `parent` is the enclosing atom's type.
void ReadTrackAtoms(Bytes b, uint32_t parent, int depth, Track* t) {
    if (depth > kMaxDepth) return;
    uint32_t type = 0;
    Bytes payload{nullptr, 0};
    size_t at = 0, next = 0;
    while (NextAtom(b, at, &type, &payload, &next) == kAtom) {
        at = next;
        if (type == Code("mdia") || type == Code("minf") || type == Code("stbl") || type == Code("tref")) {
            ReadTrackAtoms(payload, type, depth + 1, t);
        } else if (type == Code("tkhd") && payload.n >= 24) {
            // Version 1 stores the two times before the id in 64 bits each, which moves the id
            // from offset 12 to 20.
            t->id = Be32(payload.p + (payload.p[0] == 1 ? 20 : 12));
        } else if (type == Code("hdlr") && parent == Code("mdia") && payload.n >= 12) {
            // 'minf' can hold a handler atom as well, for the data handler; the parent test keeps
            // it from replacing the media type.
            t->media = Be32(payload.p + 8);
        } else if (type == Code("imgt") && parent == Code("tref")) {
            for (size_t i = 0; i + 4 <= payload.n; i += 4) t->images.push_back(Be32(payload.p + i));
        } else if (type == Code("stsd")) {
            ReadSampleDescriptions(payload, t);
        } else if ((type == Code("stco") && payload.n >= 12) || (type == Code("co64") && payload.n >= 16)) {
            if (Be32(payload.p + 4) > 0) {
                t->firstChunk = type == Code("co64") ? Be64(payload.p + 8) : Be32(payload.p + 8);
                t->haveChunk = true;
            }
        } else if (type == Code("stsz") && payload.n >= 12) {
            uint32_t common = Be32(payload.p + 4);
            // A common size of 0 means each sample has its own, in a table after the sample count;
            // its first entry is at offset 12.
            if (common != 0) t->firstSize = common, t->haveSize = true;
            else if (payload.n >= 16 && Be32(payload.p + 8) > 0) t->firstSize = Be32(payload.p + 12), t->haveSize = true;
        }
    }
}

// The image reference index of a panorama sample (a QT atom container holding 'pdat'); 0 when
// it names none.
uint32_t ImageIndexOf(Bytes sample, int depth) {
    size_t at = depth == 0 ? 12 : 0;   // the container's header, then its root atom
    while (depth <= kMaxDepth && at + 20 <= sample.n) {
        uint32_t size = Be32(sample.p + at), type = Be32(sample.p + at + 4);
        // The child count is in bytes 14 and 15 of the 20-byte atom header; a leaf has 0, and its
        // payload is not searched.
        uint16_t children = (uint16_t)(sample.p[at + 14] << 8 | sample.p[at + 15]);
        if (size < 20 || size > sample.n - at) return 0;
        Bytes inside{sample.p + at + 20, size - 20};
        if (type == Code("pdat")) return inside.n >= 8 ? Be32(inside.p + 4) : 0;
        if (children > 0) {
            uint32_t found = ImageIndexOf(inside, depth + 1);
            if (found) return found;
        }
        at += size;
    }
    return 0;
}

bool Inflate(Bytes cmov, std::vector<unsigned char>* out) {
    Bytes dcom{nullptr, 0}, cmvd{nullptr, 0}, payload{nullptr, 0};
    uint32_t type = 0;
    size_t at = 0, next = 0;
    while (NextAtom(cmov, at, &type, &payload, &next) == kAtom) {
        at = next;
        if (type == Code("dcom")) dcom = payload;
        if (type == Code("cmvd")) cmvd = payload;
    }
    if (dcom.n < 4 || Be32(dcom.p) != Code("zlib") || cmvd.n < 4) return false;
    uint64_t size = Be32(cmvd.p), packed = cmvd.n - 4;
    // Checked before the buffer is allocated: 100 packed bytes may claim at most 103200.
    if (size < 8 || size > kMaxInflatedHeader || size > packed * kMaxInflateRatio) return false;
    out->resize((size_t)size);
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<unsigned char*>(cmvd.p + 4);
    z.avail_in = packed > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uInt)packed;
    z.next_out = out->data();
    z.avail_out = (uInt)size;
    // All the input and all the output room are given at once, so a stream that is cut off, or
    // that needs more room than it claimed, does not reach Z_STREAM_END.
    int status = inflate(&z, Z_FINISH);
    bool whole = status == Z_STREAM_END && z.total_out == size;
    inflateEnd(&z);
    return whole;
}

// Collects the tracks of a movie header, the compressed one's too. False when a compressed
// header cannot be read.
bool ReadMovieHeader(Bytes moov, int depth, std::vector<Track>* tracks) {
    uint32_t type = 0;
    Bytes payload{nullptr, 0};
    size_t at = 0, next = 0;
    while (NextAtom(moov, at, &type, &payload, &next) == kAtom) {
        at = next;
        if (type == Code("trak")) {
            tracks->push_back(Track());
            ReadTrackAtoms(payload, type, 1, &tracks->back());
        } else if (type == Code("cmov")) {
            std::vector<unsigned char> inflated;
            Bytes inner{nullptr, 0};
            size_t end = 0;
            // The inflated data must itself be a 'moov' atom. The depth test refuses a compressed
            // header inside a compressed one. The buffer may go when this block ends, as Track
            // holds copied values.
            if (depth > 0 || !Inflate(payload, &inflated) ||
                NextAtom(Bytes{inflated.data(), inflated.size()}, 0, &type, &inner, &end) != kAtom ||
                type != Code("moov") || !ReadMovieHeader(inner, depth + 1, tracks))
                return false;
        }
    }
    return true;
}

MovieKind KindOfMovie(Bytes moov, Bytes file, bool complete) {
    std::vector<Track> tracks;
    if (!ReadMovieHeader(moov, 0, &tracks)) return kMovieNotAMovie;
    const Track* first = nullptr;
    bool allJpeg = true, noneJpeg = true;
    for (const Track& t : tracks) {
        if (t.media != Code("vide")) continue;
        if (!first) first = &t;
        // A track with no known format counts as JPEG, and so does one that mixes JPEG with
        // others.
        bool jpeg = t.jpeg || !t.otherFormat;
        allJpeg = allJpeg && jpeg;
        noneJpeg = noneJpeg && !jpeg;
    }
    if (!first) return tracks.empty() ? kMovieNotAMovie : kMovieVideo;
    const Track* chosen = first;
    // Which video track the panorama names matters only when the video tracks differ.
    if (!allJpeg && !noneJpeg) {
        for (const Track& pano : tracks) {
            if (pano.media != Code("pano") || pano.images.empty() || !pano.haveChunk || !pano.haveSize) continue;
            // Chunk offsets count from the start of the file. Subtracting avoids overflow: with
            // 1000 bytes at hand, offset 900 and size 200, 200 > 100 fails. The sample may still
            // arrive in an unfinished file; in a complete one the first video track stands.
            if (pano.firstChunk > file.n || pano.firstSize > file.n - pano.firstChunk) {
                if (!complete) return kMovieUndecided;
                break;
            }
            uint32_t index = ImageIndexOf(Bytes{file.p + pano.firstChunk, (size_t)pano.firstSize}, 0);
            if (index >= 1 && index <= pano.images.size())
                for (const Track& t : tracks)
                    if (t.id == pano.images[index - 1] && t.media == Code("vide")) chosen = &t;
            break;
        }
    }
    return chosen->jpeg || !chosen->otherFormat ? kMoviePanorama : kMovieVideo;
}

bool PrintableType(const unsigned char* p) {
    for (int i = 0; i < 4; i++)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

}  // namespace

MovieKind ClassifyMovie(const unsigned char* bytes, size_t length, bool complete) {
    if (!bytes) length = 0;
    const Bytes file{bytes, length};
    const MovieKind notYet = complete ? kMovieNotAMovie : kMovieUndecided;
    size_t at = 0;
    for (;;) {
        if (length - at < 8) return notYet;
        // Tested before the size, so that binary data is turned away at once and not awaited as a
        // huge atom.
        if (!PrintableType(bytes + at + 4)) return kMovieNotAMovie;
        uint32_t type = 0;
        Bytes payload{nullptr, 0};
        size_t next = 0;
        Step step = NextAtom(file, at, &type, &payload, &next);
        if (step == kBad) return kMovieNotAMovie;
        bool sizeZero = Be32(bytes + at) == 0;
        if (type == Code("moov")) {
            // Size 0 means up to the end of the file, which is unknown until the file is complete.
            if (step == kShort || (sizeZero && !complete)) {
                if (!complete) return kMovieUndecided;
                // Cut short: what there is of it.
                size_t header = Be32(bytes + at) == 1 ? 16 : 8;
                if (length - at < header) return kMovieNotAMovie;
                payload = Bytes{bytes + at + header, length - at - header};
            }
            return KindOfMovie(payload, file, complete);
        }
        // What follows a cut atom is not at hand, and nothing can follow one of size 0.
        if (step == kShort || sizeZero) return notYet;
        at = next;
    }
}
