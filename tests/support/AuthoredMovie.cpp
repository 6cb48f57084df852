/*
 * Builds complete cubic panorama movies in memory from JPEG samples, in many container layouts,
 * and has ffprobe judge whether a file's container reads without complaint. MakeAuthoredMovie
 * describes each track in a TrackData, groups the samples into chunks and gives every chunk its
 * place in the file. Only then can MovieHeader and Track write the header, because the chunk
 * offsets they store come from that placement. The atoms are strings nested from the inside out,
 * so each size is known when its atom is closed. AuthoredLayouts lists the layouts to go through.
 */
#include "AuthoredMovie.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../movie_bytes.h"
#include "Fixtures.h"

namespace orvalund_test {

namespace {

// Times count in units of 1/600 s, so a sample of 60 units lasts a tenth of a second and six of
// them 0.6 s.
const uint32_t kTimeScale = 600, kSampleDuration = 60;
const uint32_t kQtvrId = 1, kPanoId = 2, kPreviewId = 3, kImageId = 4;

std::string U16(uint32_t v) { return std::string{(char)(v >> 8), (char)v}; }
std::string U64(uint64_t v) { return U32((uint32_t)(v >> 32)) + U32((uint32_t)v); }
std::string Zeros(size_t n) { return std::string(n, '\0'); }
std::string Matrix() { return U32(0x10000) + U32(0) + U32(0) + U32(0) + U32(0x10000) + U32(0) + U32(0) + U32(0) + U32(0x40000000); }

// A QT atom (the atom containers of VR samples): size, type, ID, two reserved fields and the
// child count around the children or the data.
std::string QTAtom(const char* type, uint32_t id, const std::string& data, uint16_t children) {
    // The size counts the 20 header bytes as well (4 + 4 + 4 + 2 + 2 + 4), so 16 bytes of data
    // give 36. A child count of 0 marks an atom that holds data.
    return U32((uint32_t)data.size() + 20) + std::string(type, 4) + U32(id) + U16(0) + U16(children) + U32(0) + data;
}
// Twelve bytes of container header come first, then a single root atom whose child count must
// match the number of atoms joined in its body.
std::string QTContainer(const std::vector<std::string>& atoms) {
    std::string body;
    for (const std::string& a : atoms) body += a;
    return Zeros(10) + U16(0) + QTAtom("sean", 1, body, (uint16_t)atoms.size());
}

}  // namespace

// Both indexes are 1-based places in the panorama track's list of image tracks, not track IDs:
// with the list {3, 4}, index 2 means track 4. A previewIndex of 0 leaves the preview's reference
// out.
std::string PanoramaSample(uint32_t imageIndex, uint32_t previewIndex, int faceSide) {
    std::string pdat = U16(2) + U16(0) + U32(imageIndex) + U32(0);
    const float angles[] = {0, 360, -90, 90, 5, 120, 0, 0, 90};
    for (float a : angles) {
        // The float's bits are copied unchanged and U32 then writes them high byte first, whatever
        // the host's order: 90 becomes 42 B4 00 00.
        uint32_t bits = 0;
        memcpy(&bits, &a, 4);
        pdat += U32(bits);
    }
    pdat += U32((uint32_t)faceSide) + U32((uint32_t)faceSide) + U16(1) + U16(6) + U32(0) + U32(0) + U16(0) + U16(0) +
            U32(0) + "cube" + U32(0);
    std::vector<std::string> atoms = {QTAtom("pdat", 1, pdat, 0)};
    if (previewIndex) atoms.push_back(QTAtom("tref", 1, "imgt" + U16(0x8000) + U32(previewIndex), 0));
    return QTContainer(atoms);
}

namespace {

// Width and height are 16.16 fixed point, hence the shift: a side of 256 is stored as 0x01000000.
std::string Tkhd(uint32_t id, uint32_t duration, uint32_t side) {
    return Atom("tkhd", U32(0xF) + U32(0) + U32(0) + U32(id) + U32(0) + U32(duration) + Zeros(8) + U16(0) + U16(0) +
                            U16(0) + U16(0) + Matrix() + U32(side << 16) + U32(side << 16));
}

// The name is a Pascal string, one length byte and then the text, so it must stay below 256
// characters. Type and subtype are appended as they are and must have exactly four, or the fields
// after them shift.
std::string Hdlr(const char* type, const char* subtype, const char* name) {
    return Atom("hdlr", U32(0) + type + subtype + U32(0) + U32(0) + U32(0) + (char)strlen(name) + name);
}

std::string Description(const char* format, uint32_t side, bool video) {
    // The size written at the end includes its own 4 bytes: 16 for a track without pictures, 86
    // for a video track with its 70 further bytes.
    std::string e = std::string(format, 4) + Zeros(6) + U16(1);
    if (video) {
        std::string name(32, '\0');
        name[0] = 12;
        memcpy(&name[1], "Photo - JPEG", 12);
        e += U16(0) + U16(0) + "appl" + U32(0) + U32(512) + U16(side) + U16(side) + U32(72 << 16) + U32(72 << 16) +
             U32(0) + U16(1) + name + U16(24) + U16(0xFFFF);
    }
    return U32((uint32_t)e.size() + 4) + e;
}

// What one track needs to be written. The chunk offsets start empty and must be filled in before
// Track turns them into a table.
struct TrackData {
    uint32_t id;
    const char* media;           // 'vide', 'pano', 'qtvr'
    const char* format;
    uint32_t side;
    std::vector<std::string> samples;
    std::vector<uint32_t> refs;  // the 'tref' of the track: its image tracks, or the QTVR track's nodes
    const char* refType;
    // Where each chunk landed (filled when the media data is laid out).
    std::vector<uint64_t> chunkOffsets;
    // At least 1: it divides the sample count in Track and is the step of the loop that cuts
    // chunks.
    int perChunk = 1;
};

std::string Track(const TrackData& t, const MovieLayout& layout, bool twoDescriptions) {
    const uint32_t n = (uint32_t)t.samples.size(), duration = n * kSampleDuration;
    bool video = strcmp(t.media, "vide") == 0;
    std::string stsd = U32(0) + U32(twoDescriptions ? 2 : 1) + Description(t.format, t.side, video);
    // The second description has twice the side, and no chunk uses it: every 'stsc' entry below
    // names description 1.
    if (twoDescriptions) stsd += Description(t.format, t.side * 2, video);
    std::string stsz = U32(0) + U32(0) + U32(n);
    for (const std::string& s : t.samples) stsz += U32((uint32_t)s.size());
    // Full chunks form one run and a shorter last chunk another. Seven samples at 2 per chunk give
    // full = 3 and rest = 1, so the entries are (first chunk 1, 2 samples) and (first chunk 4, 1
    // sample).
    const uint32_t full = n / (uint32_t)t.perChunk, rest = n % (uint32_t)t.perChunk;
    std::string stsc = U32(0) + U32((full ? 1 : 0) + (rest ? 1 : 0));
    if (full) stsc += U32(1) + U32((uint32_t)t.perChunk) + U32(1);
    if (rest) stsc += U32(full + 1) + U32(rest) + U32(1);
    std::string offsets = U32(0) + U32((uint32_t)t.chunkOffsets.size());
    for (uint64_t o : t.chunkOffsets) offsets += layout.co64 ? U64(o) : U32((uint32_t)o);
    std::string stbl = Atom("stsd", stsd) + Atom("stts", U32(0) + U32(1) + U32(n) + U32(kSampleDuration)) +
                       Atom("stsc", stsc) + Atom("stsz", stsz) + Atom(layout.co64 ? "co64" : "stco", offsets);
    std::string header = video ? Atom("vmhd", U32(1) + U16(0x40) + Zeros(6))
                               : Atom("gmhd", Atom("gmin", U32(0) + U16(0x40) + Zeros(6) + U16(0) + U16(0)));
    std::string minf = header + Hdlr("dhlr", "alis", "Data Handler") +
                       Atom("dinf", Atom("dref", U32(0) + U32(1) + Atom("alis", U32(1)))) + Atom("stbl", stbl);
    std::string mdia = Atom("mdhd", U32(0) + U32(0) + U32(0) + U32(kTimeScale) + U32(duration) + U16(0) + U16(0)) +
                       Hdlr("mhlr", t.media, "Media Handler") + Atom("minf", minf);
    std::string trak = Tkhd(t.id, duration, t.side);
    if (layout.editLists)
        trak += Atom("edts", Atom("elst", U32(0) + U32(1) + U32(duration) + U32(0) + U32(0x10000)));
    // Tracks without references carry an empty refType, from which Atom could not take four
    // characters, so the atom is made only when there are IDs.
    if (!t.refs.empty()) {
        std::string ids;
        for (uint32_t id : t.refs) ids += U32(id);
        trak += Atom("tref", Atom(t.refType, ids));
    }
    return Atom("trak", trak + Atom("mdia", mdia));
}

std::string MovieHeader(const std::vector<TrackData>& tracks, const MovieLayout& layout) {
    uint32_t duration = 6 * kSampleDuration;
    std::string moov = Atom("mvhd", U32(0) + U32(0) + U32(0) + U32(kTimeScale) + U32(duration) + U32(0x10000) +
                                        U16(0x100) + Zeros(10) + Matrix() + Zeros(24) + U32(kImageId + 1));
    for (const TrackData& t : tracks) moov += Track(t, layout, layout.twoDescriptions && t.id == kImageId);
    if (!layout.compressedHeader) return Atom("moov", moov);
    std::string plain = Atom("moov", moov);
    // packedSize goes into compress2 as the room available and comes out as the bytes used, to
    // which the string is then cut. The whole 'moov' atom is packed, its own header included, and
    // its plain size is stored in front of the packed bytes.
    uLongf packedSize = compressBound((uLong)plain.size());
    std::string packed(packedSize, '\0');
    compress2((Bytef*)&packed[0], &packedSize, (const Bytef*)plain.data(), (uLong)plain.size(), 9);
    packed.resize(packedSize);
    return Atom("moov", Atom("cmov", Atom("dcom", "zlib") + Atom("cmvd", U32((uint32_t)plain.size()) + packed)));
}

// A Motion-JPEG A field: the JPEG with the format's marker segment after its start marker,
// which gives the field's size and where its tables, frame header, scan and data begin.
std::string MotionJPEGA(const std::string& jpeg) {
    // The fields built below must come to exactly 40 bytes (ten of 4), since every offset stored
    // in them already counts the segment.
    const size_t kSegment = 44;   // marker, length, and 40 bytes of fields
    const uint32_t size = (uint32_t)(jpeg.size() + kSegment);
    // Finds a marker after the two-byte start marker and gives its place once the segment is
    // inserted: one at byte 20 of the JPEG is reported as 64. The answer is 0 when there is none.
    auto at = [&](unsigned char marker) -> uint32_t {
        for (size_t i = 2; i + 1 < jpeg.size(); i++)
            if ((unsigned char)jpeg[i] == 0xFF && (unsigned char)jpeg[i + 1] == marker) return (uint32_t)(i + kSegment);
        return 0;
    };
    uint32_t sos = at(0xDA);
    // The scan data follows the marker (2 bytes) and the scan header, whose length counts itself.
    // Subtracting kSegment leads back to the bytes of the original JPEG: a marker at 600 gives sos
    // = 644, and a length of 12 puts the data at 658.
    uint32_t data = sos ? sos + 2 + (((unsigned char)jpeg[sos - kSegment + 2] << 8) | (unsigned char)jpeg[sos - kSegment + 3]) : 0;
    std::string fields = U32(0) + "mjpg" + U32(size) + U32(size) + U32(0) + U32(at(0xDB)) + U32(at(0xC4)) +
                         U32(at(0xC0)) + U32(sos) + U32(data);
    return jpeg.substr(0, 2) + "\xFF\xE1" + U16((uint32_t)fields.size() + 2) + fields + jpeg.substr(2);
}

// The width alone stands for the side, so pictures are taken to be square. Without a decompressor
// the result is 0.
int SideOf(const std::string& jpeg) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    if (tj) tjDecompressHeader3(tj, (const unsigned char*)jpeg.data(), (unsigned long)jpeg.size(), &w, &h, &sub, &cs);
    if (tj) tjDestroy(tj);
    return w;
}

}  // namespace

// Needs at least one sample: at(0) throws on an empty list. The preview is used only when the
// layout asks for it and pictures were given.
std::string MakeAuthoredMovie(const std::vector<std::string>& samples, const std::vector<std::string>& preview,
                              const MovieLayout& layout) {
    std::vector<TrackData> tracks;
    // With 24 samples each of the six faces has four, two by two, so a face is twice as wide as a
    // sample: 256 becomes 512.
    const int faceSide = SideOf(samples.at(0)) * (samples.size() >= 24 ? 2 : 1);
    const bool withPreview = layout.previewFirst && !preview.empty();
    if (layout.qtvrTracks) {
        tracks.push_back({kQtvrId, "qtvr", "qtvr", 0, {QTContainer({QTAtom("vrsc", 1, Zeros(16), 0)})}, {kPanoId}, "pano", {}});
        // The preview is listed first, so that only the sample's index finds the image track.
        std::vector<uint32_t> images = withPreview ? std::vector<uint32_t>{kPreviewId, kImageId} : std::vector<uint32_t>{kImageId};
        tracks.push_back({kPanoId, "pano", "pano", 0, {PanoramaSample(withPreview ? 2 : 1, withPreview ? 1 : 0, faceSide)},
                          images, "imgt", {}});
    }
    if (withPreview)
        tracks.push_back({kPreviewId, "vide", "jpeg", (uint32_t)SideOf(preview[0]), preview, {}, "", {}});
    TrackData image{kImageId, "vide", layout.format,
                    (uint32_t)(layout.trackSide ? layout.trackSide : SideOf(samples[0])), samples, {}, "", {}};
    // Must come before the chunks are cut, because every sample grows by 44 bytes and both the
    // size table and the offsets count them. The preview stays plain JPEG.
    if (strcmp(layout.format, "mjpa") == 0)
        for (std::string& s : image.samples) s = MotionJPEGA(s);
    image.perChunk = layout.samplesPerChunk;
    tracks.push_back(image);

    // The media data: each track's chunks in turn (the image track's last first when asked).
    struct Chunk {
        // Points into `tracks`, so that vector must not grow once chunks exist.
        TrackData* track;
        // The chunk's number within its track, given before any reversal, so its offset lands in
        // the right table entry wherever the bytes are stored.
        size_t index;
        std::string bytes;
    };
    std::vector<Chunk> chunks;
    for (TrackData& t : tracks) {
        std::vector<Chunk> own;
        for (size_t i = 0; i < t.samples.size(); i += (size_t)t.perChunk) {
            std::string bytes;
            for (size_t j = i; j < i + (size_t)t.perChunk && j < t.samples.size(); j++) bytes += t.samples[j];
            own.push_back({&t, own.size(), bytes});
        }
        // Gives the offset table its final length, which the loop below relies on when it stores
        // by index.
        t.chunkOffsets.assign(own.size(), 0);
        if (layout.chunksReversed && t.id == kImageId) std::reverse(own.begin(), own.end());
        chunks.insert(chunks.end(), own.begin(), own.end());
    }
    uint64_t payload = 0;
    for (const Chunk& c : chunks) payload += c.bytes.size();
    const std::string ftyp = layout.ftyp ? Atom("ftyp", std::string("qt  ") + U32(0x20050300) + "qt  ") : "";
    const size_t mdatHeader = layout.largeMdat ? 16 : 8;
    const std::string gaps = layout.freeWide ? Atom("free", "") + Atom("wide", "") : "";

    // Where the media data starts depends on the header before it, whose offsets depend on where
    // the media data starts: a 'free' atom takes up what a smaller header leaves.
    uint64_t dataStart = ftyp.size() + gaps.size() + mdatHeader;
    std::string header, padding;
    // Example with 'ftyp' (20 bytes), an 8-byte 'mdat' header and a 1000-byte movie header: the
    // first round assumes the data at 28, finds 1028 and tries 1092. The second finds 1028 again
    // and fills the 64 bytes between with a 'free' atom of 8 + 56. A gap of 1 to 7 bytes cannot
    // hold an atom and takes another round. The spare 64 bytes leave room for a compressed header,
    // whose length can change with the offsets in it.
    for (;;) {
        uint64_t at = dataStart;
        for (const Chunk& c : chunks) {
            c.track->chunkOffsets[c.index] = at;
            at += c.bytes.size();
        }
        header = MovieHeader(tracks, layout);
        // With the movie header at the end nothing before the data depends on it, so the first
        // offsets are final.
        if (!layout.moovFirst) break;
        uint64_t before = ftyp.size() + header.size() + gaps.size() + mdatHeader;
        if (before == dataStart || before + 8 <= dataStart) {
            if (before != dataStart) padding = Atom("free", Zeros((size_t)(dataStart - before - 8)));
            break;
        }
        dataStart = before + 64;
    }

    // A size field of 1 says that the real size follows the type as 64 bits, which makes this
    // header 16 bytes long instead of 8.
    std::string mdat = layout.largeMdat ? U32(1) + "mdat" + U64(payload + 16) : U32((uint32_t)(payload + 8)) + "mdat";
    for (const Chunk& c : chunks) mdat += c.bytes;
    // These parts must be the same as those summed in `before`, plus the padding, or the stored
    // offsets miss the data.
    if (layout.moovFirst) return ftyp + header + padding + gaps + mdat;
    return ftyp + gaps + mdat + header;
}

std::vector<MovieLayout> AuthoredLayouts() {
    std::vector<MovieLayout> all;
    // Each variant starts from a fresh MovieLayout, so a change made for one never carries over to
    // the next.
    auto add = [&](const char* name, auto change) {
        MovieLayout l;
        l.name = name;
        change(l);
        all.push_back(l);
    };
    add("clean", [](MovieLayout&) {});
    add("compressed header", [](MovieLayout& l) { l.compressedHeader = true; });
    add("compressed header first", [](MovieLayout& l) { l.compressedHeader = l.moovFirst = true; });
    add("preview before the image track", [](MovieLayout& l) { l.qtvrTracks = l.previewFirst = true; });
    add("64-bit chunk offsets", [](MovieLayout& l) { l.co64 = true; });
    add("64-bit media data size", [](MovieLayout& l) { l.largeMdat = true; });
    add("QTVR tracks, edit lists, padding", [](MovieLayout& l) { l.qtvrTracks = l.editLists = l.freeWide = true; });
    // With 24 samples, four to a face, this makes 12 chunks, two per face, and the last is stored
    // first.
    add("two chunks per face, out of order", [](MovieLayout& l) { l.samplesPerChunk = 2; l.chunksReversed = true; });
    add("two sample descriptions", [](MovieLayout& l) { l.twoDescriptions = true; });
    add("Motion-JPEG A samples", [](MovieLayout& l) { l.format = "mjpa"; });
    add("flattened for the web", [](MovieLayout& l) {
        l.ftyp = false;
        l.moovFirst = l.compressedHeader = l.freeWide = l.qtvrTracks = l.previewFirst = l.editLists = true;
        l.largeMdat = l.co64 = true;
    });
    return all;
}

// Passes only if ffprobe exits with 0 and prints no complaint about the container. If it cannot be
// started, the result is false and neither output is touched. videoPackets must not be null;
// errors may be.
bool ProbesCleanly(const std::string& path, int* videoPackets, std::string* errors) {
    std::string cmd = "ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets -of csv " +
                      ShellQuote(path) + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    // The container reader's complaints count; the decoders' (ffprobe decodes a frame or two to
    // learn what the stream holds) are about the pictures, which the plug-in's tests judge.
    std::string problems;
    *videoPackets = 0;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        // The prefix is 13 characters long and the packet count comes right after it. Counts add
        // up over the video streams, so a preview of 6 and an image track of 24 give 30.
        if (line.rfind("stream,video,", 0) == 0) *videoPackets += atoi(line.c_str() + 13);
        else if (!line.empty() && line.rfind("stream,", 0) != 0 && line.rfind("[mjpeg @", 0) != 0) problems += line + "\n";
        start = end + 1;
    }
    // Filled on success too, with the complete output, so it also shows the decoder lines that
    // were not held against the file.
    if (errors) *errors = out + "(exit status " + std::to_string(status) + ")\n";
    return status == 0 && problems.empty();
}

}  // namespace orvalund_test
