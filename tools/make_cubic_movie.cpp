// make_cubic_movie: writes a cubic panorama movie from JPEG files, one video sample per file.
//
// Used by the tests (as fixtures with unusual layouts) and to build the bundled sample. The
// movie is a plain QuickTime file: 'ftyp', 'mdat' with the samples, then 'moov' with a JPEG video
// track, optionally a panorama track before or after it and a one-sample preview track.
#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Turns a list of JPEG files into a movie by working out every sample's file offset first and then
// building the nested atoms as byte strings, from the innermost outwards. main reads the options,
// loads the files, hands out track ids and offsets, and passes them to the track builders, which
// join the smaller header and table builders. Everything goes through a big-endian byte buffer and
// a function that puts a size and type in front of a finished payload. The offsets are computed
// before the file is put together, so the samples must later be appended in exactly the order in
// which they were counted.
const char kUsage[] =
    "usage: make_cubic_movie [options] -o OUT.mov JPEG...\n"
    "\n"
    "Writes a cubic panorama movie whose first video track holds one sample per JPEG file, in\n"
    "the order given: faces front, right, back, left, top, bottom; for tiled faces the tiles of\n"
    "face 0 row by row, then those of face 1, and so on. Any number of files (at least one) is\n"
    "accepted. The sample description takes its width and height from the first readable JPEG;\n"
    "the other files are stored as they are, without being decoded.\n"
    "\n"
    "options:\n"
    "  -o OUT.mov                  the movie to write (required)\n"
    "  --samples-per-chunk K       K consecutive samples per chunk (default 1); the last chunk\n"
    "                              holds the rest, so the chunk table has ceil(n / K) entries\n"
    "  --pano-track before|after|none\n"
    "                              where the panorama track goes relative to the video track\n"
    "                              (default after); none leaves it out\n"
    "  --second-video-track        add a one-sample preview video track after the first one\n"
    "                              (the first image at half size)\n"
    "  --tiles N                   record N x N tiles per face in the panorama sample (default 1;\n"
    "                              informational only, the samples are written as given)\n"
    "  -h, --help                  show this text\n"
    "\n"
    "Exit status 0 on success, 1 when a file cannot be read or written, 2 on a usage error.\n";

// ---- big-endian atom building

struct Buf {
    std::string b;
    // Keeps only the low byte. The wider writers rest on this: u32(0x20050300) becomes the bytes
    // 20 05 03 00, whatever the byte order of the machine.
    void u8(uint32_t v) { b.push_back((char)(v & 0xFF)); }
    void u16(uint32_t v) { u8(v >> 8); u8(v); }
    void u32(uint32_t v) { u16(v >> 16); u16(v); }
    // Copies exactly four characters, so shorter codes must be padded by the caller, as "qt  " is.
    void fourcc(const char* c) { b.append(c, 4); }
    void zeros(size_t n) { b.append(n, '\0'); }
    void bytes(const std::string& s) { b += s; }
    // fieldSize counts the length byte and must be at least 1. Longer text is cut to fieldSize - 1
    // characters and shorter text is padded with zeros, so the field always has the same length:
    // "Photo - JPEG" in 32 bytes is the length 12, 12 characters and 19 zeros.
    void pascal(const std::string& s, size_t fieldSize) {  // fixed-size field, length byte first
        size_t n = s.size() < fieldSize - 1 ? s.size() : fieldSize - 1;
        u8((uint32_t)n);
        b.append(s, 0, n);
        zeros(fieldSize - 1 - n);
    }
    void matrix() {  // the identity display matrix
        // The first two columns are 16.16 fixed point, where 1.0 is 0x10000; the last column is
        // 2.30, where 1.0 is 0x40000000.
        const uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
        for (uint32_t v : m) u32(v);
    }
};

// The size in front includes the 8 bytes of size and type, so an empty payload gives an atom of
// size 8. The payload must be complete when it is passed in, which is why the atoms are built from
// the inside out.
std::string Atom(const char* type, const std::string& payload) {
    Buf a;
    a.u32((uint32_t)(payload.size() + 8));
    a.fourcc(type);
    a.bytes(payload);
    return a.b;
}

// The movie header and every media header use this same scale, so one duration value can be
// written to the movie, track and media headers without conversion.
const uint32_t kTimeScale = 600;
const uint32_t kSampleDuration = 60;  // ten samples a second, so players step through the faces

// nextTrackId has to be above every id in use; main passes its counter after all the ids have been
// handed out.
std::string Mvhd(uint32_t duration, uint32_t nextTrackId) {
    Buf p;
    p.u32(0);                 // version, flags
    p.u32(0); p.u32(0);       // creation, modification time
    p.u32(kTimeScale);
    p.u32(duration);
    p.u32(0x10000);           // preferred rate 1.0
    p.u16(0x100);             // preferred volume 1.0
    p.zeros(10);
    p.matrix();
    p.u32(0); p.u32(0);       // preview time, duration
    p.u32(0);                 // poster time
    p.u32(0); p.u32(0);       // selection time, duration
    p.u32(0);                 // current time
    p.u32(nextTrackId);
    return Atom("mvhd", p.b);
}

std::string Tkhd(uint32_t trackId, uint32_t duration, uint32_t width, uint32_t height, bool enabled) {
    Buf p;
    // The two values differ only in the lowest bit, the one that enables the track.
    p.u32(enabled ? 0x0000000F : 0x0000000E);  // enabled, in movie, in preview, in poster
    p.u32(0); p.u32(0);
    p.u32(trackId);
    p.u32(0);
    p.u32(duration);
    p.zeros(8);
    p.u16(0);                 // layer
    p.u16(0);                 // alternate group
    p.u16(0);                 // volume (not a sound track)
    p.u16(0);
    p.matrix();
    // The track size is 16.16 fixed point, so a width of 512 is stored as 0x02000000.
    p.u32(width << 16);
    p.u32(height << 16);
    return Atom("tkhd", p.b);
}

std::string Mdhd(uint32_t duration) {
    Buf p;
    p.u32(0);
    p.u32(0); p.u32(0);
    p.u32(kTimeScale);
    p.u32(duration);
    p.u16(0);                 // language
    p.u16(0);                 // quality
    return Atom("mdhd", p.b);
}

std::string Hdlr(const char* componentType, const char* subtype, const std::string& name) {
    Buf p;
    p.u32(0);
    p.fourcc(componentType);
    p.fourcc(subtype);
    p.u32(0);                 // manufacturer
    p.u32(0); p.u32(0);       // component flags, flags mask
    // The name is stored with a one-byte length and no padding, so it must not be longer than 255
    // characters.
    p.u8((uint32_t)name.size());
    p.bytes(name);
    return Atom("hdlr", p.b);
}

// Builds a table with a single data reference. The sample descriptions name it by the index 1, so
// the two have to change together.
std::string Dinf() {
    Buf entry;
    entry.u32(1);             // flags: the data is in this file
    Buf dref;
    dref.u32(0);
    dref.u32(1);
    dref.bytes(Atom("alis", entry.b));
    return Atom("dinf", Atom("dref", dref.b));
}

// The sample-time, sample-to-chunk, size and chunk-offset tables for samples laid out in chunks
// of perChunk consecutive samples starting at the given file offsets.
std::string SampleTables(const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& chunkOffsets,
                         uint32_t perChunk) {
    // perChunk must not be zero, because it divides below; main accepts only counts from 1 up, and
    // the one-sample tracks pass 1.
    const uint32_t n = (uint32_t)sizes.size();
    std::string out;

    Buf stts;
    stts.u32(0);
    stts.u32(1);
    // All samples last equally long, so one run of n samples describes the whole track.
    stts.u32(n);
    stts.u32(kSampleDuration);
    out += Atom("stts", stts.b);

    Buf stsc;
    // Each entry holds the first chunk it applies to (counted from 1), the samples per chunk and
    // the description index, and is valid until the next entry. Seven samples in chunks of 3 give
    // the entries (1, 3, 1) and (3, 1, 1): two full chunks, then a third with one sample. Six
    // samples in chunks of 10 give only (1, 6, 1), as there is no full chunk.
    const uint32_t fullChunks = n / perChunk, rest = n % perChunk;
    const uint32_t entries = (fullChunks > 0 ? 1 : 0) + (rest > 0 ? 1 : 0);
    stsc.u32(0);
    stsc.u32(entries);
    if (fullChunks > 0) { stsc.u32(1); stsc.u32(perChunk); stsc.u32(1); }
    if (rest > 0) { stsc.u32(fullChunks + 1); stsc.u32(rest); stsc.u32(1); }
    out += Atom("stsc", stsc.b);

    Buf stsz;
    stsz.u32(0);
    stsz.u32(0);              // sizes differ: one entry per sample
    stsz.u32(n);
    for (uint32_t s : sizes) stsz.u32(s);
    out += Atom("stsz", stsz.b);

    Buf stco;
    stco.u32(0);
    // The count must agree with the chunks described above, that is n / perChunk rounded up; the
    // caller has to supply the offsets to match.
    stco.u32((uint32_t)chunkOffsets.size());
    for (uint32_t o : chunkOffsets) stco.u32(o);
    out += Atom("stco", stco.b);
    return out;
}

std::string JpegSampleDescription(uint32_t width, uint32_t height) {
    Buf e;
    e.fourcc("jpeg");
    e.zeros(6);
    e.u16(1);                 // data reference index
    e.u16(0); e.u16(0);       // version, revision
    e.u32(0);                 // vendor
    e.u32(0);                 // temporal quality
    e.u32(512);               // spatial quality (normal)
    e.u16(width);
    e.u16(height);
    e.u32(72 << 16); e.u32(72 << 16);
    e.u32(0);                 // data size
    e.u16(1);                 // frames per sample
    e.pascal("Photo - JPEG", 32);
    e.u16(24);                // depth
    e.u16(0xFFFF);            // no colour table
    Buf entry;
    // The entry's size counts its own four bytes: 82 bytes of fields give 86.
    entry.u32((uint32_t)(e.b.size() + 4));
    entry.bytes(e.b);
    Buf stsd;
    stsd.u32(0);
    stsd.u32(1);
    stsd.bytes(entry.b);
    return Atom("stsd", stsd.b);
}

std::string VideoTrak(uint32_t trackId, uint32_t width, uint32_t height, const std::vector<uint32_t>& sizes,
                      const std::vector<uint32_t>& chunkOffsets, uint32_t perChunk) {
    // Follows from the number of samples: six faces last 360 units, or 0.6 seconds, and a
    // one-sample preview lasts 60.
    const uint32_t duration = (uint32_t)sizes.size() * kSampleDuration;
    Buf vmhd;
    vmhd.u32(1);              // flags: no lean ahead
    vmhd.u16(0x40);           // graphics mode: dither copy
    vmhd.zeros(6);            // op colour
    const std::string stbl = Atom("stbl", JpegSampleDescription(width, height) +
                                              SampleTables(sizes, chunkOffsets, perChunk));
    const std::string minf = Atom("minf", Atom("vmhd", vmhd.b) + Hdlr("dhlr", "alis", "Data Handler") +
                                              Dinf() + stbl);
    const std::string mdia = Atom("mdia", Mdhd(duration) + Hdlr("mhlr", "vide", "Video Media Handler") + minf);
    return Atom("trak", Tkhd(trackId, duration, width, height, true) + mdia);
}

// The panorama track's one sample: a small 'cpan' atom describing the cube layout. The plug-in
// does not read it; it is there so that the movie has the track layout panorama movies have.
std::string PanoSample(uint32_t videoTrackId, uint32_t tiles, uint32_t faceWidth, uint32_t faceHeight) {
    Buf p;
    p.u16(1);                 // layout version
    p.u16(0);
    p.u32(videoTrackId);      // the track that holds the faces
    p.u32(6);                 // faces
    p.u32(tiles);             // tiles across and down each face
    p.u32(tiles);
    // The sizes passed in are those of one tile, so 256 pixels with 4 tiles across are recorded as
    // 1024.
    p.u32(faceWidth * tiles); // assembled face size
    p.u32(faceHeight * tiles);
    p.u32(0);                 // default pan, tilt (degrees, 16.16)
    p.u32(0);
    p.u32(90u << 16);         // default field of view
    return Atom("cpan", p.b);
}

// The single size and offset are passed on as one-element lists, so SampleTables describes one
// chunk with one sample. The offset counts from the start of the file.
std::string PanoTrak(uint32_t trackId, uint32_t duration, uint32_t sampleSize, uint32_t sampleOffset) {
    Buf entry;
    entry.fourcc("pano");
    entry.zeros(6);
    entry.u16(1);
    Buf e;
    e.u32((uint32_t)(entry.b.size() + 4));
    e.bytes(entry.b);
    Buf stsd;
    stsd.u32(0);
    stsd.u32(1);
    stsd.bytes(e.b);
    Buf gmin;
    gmin.u32(0);
    gmin.u16(0x40);
    gmin.zeros(6);            // op colour
    gmin.u16(0);              // balance
    gmin.u16(0);
    const std::string gmhd = Atom("gmhd", Atom("gmin", gmin.b));
    const std::string stbl = Atom("stbl", Atom("stsd", stsd.b) + SampleTables({sampleSize}, {sampleOffset}, 1));
    const std::string minf = Atom("minf", gmhd + Hdlr("dhlr", "alis", "Data Handler") + Dinf() + stbl);
    const std::string mdia = Atom("mdia", Mdhd(duration) + Hdlr("mhlr", "pano", "Panorama Media Handler") + minf);
    return Atom("trak", Tkhd(trackId, duration, 0, 0, true) + mdia);
}

// An empty file counts as read and gives an empty sample; only JpegSize decides whether the
// content is usable.
bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// Looks at the header alone, so an image with damaged picture data can still supply a size. w and
// h mean something only when the result is true.
bool JpegSize(const std::string& jpeg, int& w, int& h) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return false;
    int subsamp = 0, colorspace = 0;
    bool ok = tjDecompressHeader3(tj, (const unsigned char*)jpeg.data(), (unsigned long)jpeg.size(), &w, &h,
                                  &subsamp, &colorspace) == 0;
    tjDestroy(tj);
    return ok && w > 0 && h > 0;
}

// The preview: the image decoded at half size (a scale TurboJPEG always has) and compressed again.
bool HalfSizeJpeg(const std::string& jpeg, std::string& out) {
    int w = 0, h = 0;
    if (!JpegSize(jpeg, w, h)) return false;
    const tjscalingfactor half = {1, 2};
    // TJSCALED rounds up, so 101 pixels become 51 and a single pixel stays 1; neither side can
    // reach zero.
    const int hw = TJSCALED(w, half), hh = TJSCALED(h, half);
    tjhandle d = tjInitDecompress();
    if (!d) return false;
    // Three bytes per pixel without row padding, which matches the pitch of 0 given to both
    // TurboJPEG calls.
    std::vector<unsigned char> rgb((size_t)hw * hh * 3);
    bool ok = tjDecompress2(d, (const unsigned char*)jpeg.data(), (unsigned long)jpeg.size(), rgb.data(), hw, 0,
                            hh, TJPF_RGB, 0) == 0;
    tjDestroy(d);
    if (!ok) return false;
    tjhandle c = tjInitCompress();
    if (!c) return false;
    // Starting from null lets TurboJPEG allocate the output, so it must be released with tjFree,
    // after the bytes have been copied to out.
    unsigned char* jbuf = nullptr;
    unsigned long jsize = 0;
    ok = tjCompress2(c, rgb.data(), hw, 0, hh, TJPF_RGB, &jbuf, &jsize, TJSAMP_420, 80, 0) == 0;
    if (ok) out.assign((const char*)jbuf, jsize);
    tjFree(jbuf);
    tjDestroy(c);
    return ok;
}

// The whole text must be a number: "4x" fails because strtol stops at the x. A value too large for
// long is clamped to the largest one and then fails the range test. out is left alone on failure,
// so the default stays.
bool ParseCount(const char* s, long min, long max, long& out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < min || v > max) return false;
    out = v;
    return true;
}

// Returns the exit status, so callers can report and leave in one statement.
int UsageError(const char* msg) {
    std::fprintf(stderr, "make_cubic_movie: %s\n\n%s", msg, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outPath, panoPlace = "after";
    long perChunk = 1, tiles = 1;
    bool secondVideo = false;
    std::vector<std::string> inputs;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i on to the value, so the loop does not see it again as an option or file. The
        // value is taken even if it begins with a dash. On null the message is already printed and
        // the caller only has to return 2.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "make_cubic_movie: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "-o") {
            const char* v = value("-o");
            if (!v) return 2;
            outPath = v;
        } else if (a == "--samples-per-chunk") {
            const char* v = value("--samples-per-chunk");
            if (!v) return 2;
            if (!ParseCount(v, 1, 1000000, perChunk)) return UsageError("--samples-per-chunk needs a count of at least 1");
        } else if (a == "--pano-track") {
            const char* v = value("--pano-track");
            if (!v) return 2;
            panoPlace = v;
            if (panoPlace != "before" && panoPlace != "after" && panoPlace != "none")
                return UsageError("--pano-track takes before, after or none");
        } else if (a == "--second-video-track") {
            secondVideo = true;
        } else if (a == "--tiles") {
            const char* v = value("--tiles");
            if (!v) return 2;
            if (!ParseCount(v, 1, 100, tiles)) return UsageError("--tiles needs a count from 1 to 100");
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError(("unknown option " + a).c_str());
        } else {
            // A lone "-" also ends up here and is treated as a file name.
            inputs.push_back(a);
        }
    }
    if (outPath.empty()) return UsageError("no output file (-o OUT.mov)");
    if (inputs.empty()) return UsageError("no JPEG files");

    // All files are held in memory, because their sizes are needed for the offsets and atom sizes
    // before anything is written.
    std::vector<std::string> samples(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!ReadWholeFile(inputs[i], samples[i])) {
            std::fprintf(stderr, "make_cubic_movie: cannot read %s\n", inputs[i].c_str());
            return 1;
        }
    }

    // Tests also build movies with damaged samples, so only one readable image is needed.
    int width = 0, height = 0;
    // The value samples.size() stands for "none found" and is tested that way below.
    size_t firstReadable = samples.size();
    for (size_t i = 0; i < samples.size(); ++i) {
        if (JpegSize(samples[i], width, height)) { firstReadable = i; break; }
    }
    if (firstReadable == samples.size()) {
        // Failed header reads may have left something in these variables.
        width = height = 0;
        std::fprintf(stderr, "make_cubic_movie: warning: no readable JPEG, the sample description says 0 x 0\n");
    } else if (firstReadable != 0) {
        std::fprintf(stderr, "make_cubic_movie: warning: %s is not a readable JPEG; size taken from %s\n",
                     inputs[0].c_str(), inputs[firstReadable].c_str());
    }

    std::string preview;
    if (secondVideo) {
        // The first test must come first: without a readable image the index would be past the
        // end.
        if (firstReadable == samples.size() || !HalfSizeJpeg(samples[firstReadable], preview))
            preview = samples[0];  // nothing to shrink: the first sample as it is
    }

    // File layout: 'ftyp', 'mdat' (video samples, preview sample, panorama sample), 'moov'.
    Buf ftyp;
    ftyp.fourcc("qt  ");
    ftyp.u32(0x20050300);
    ftyp.fourcc("qt  ");
    const std::string ftypAtom = Atom("ftyp", ftyp.b);

    // Track ids follow the order of the tracks in the file.
    const uint32_t n = (uint32_t)samples.size();
    // The order of these statements sets the ids. With the panorama before and a preview, they are
    // panorama 1, video 2, preview 3, and nextId ends at 4; with the panorama after, video 1,
    // preview 2, panorama 3. An id of 0 means that the track is absent.
    uint32_t nextId = 1;
    const uint32_t panoIdBefore = panoPlace == "before" ? nextId++ : 0;
    const uint32_t videoId = nextId++;
    const uint32_t previewId = secondVideo ? nextId++ : 0;
    const uint32_t panoIdAfter = panoPlace == "after" ? nextId++ : 0;

    std::string pano;
    if (panoPlace != "none") pano = PanoSample(videoId, (uint32_t)tiles, (uint32_t)width, (uint32_t)height);
    // Summed in 64 bits so that large inputs cannot wrap before the limit is tested. Passing that
    // test is what makes the 32-bit casts of offsets and sizes below lossless.
    uint64_t mdatPayload = pano.size() + preview.size();
    for (const std::string& s : samples) mdatPayload += s.size();
    if (mdatPayload + ftypAtom.size() + 8 > 0xFFFFFFF0ull) {
        std::fprintf(stderr, "make_cubic_movie: the samples are too large for a 32-bit movie\n");
        return 1;
    }

    // The first sample follows the 20-byte 'ftyp' atom and the 8-byte 'mdat' header, at offset 28.
    uint64_t pos = ftypAtom.size() + 8;
    std::vector<uint32_t> sizes(n), chunkOffsets;
    for (uint32_t i = 0; i < n; ++i) {
        // Only the first sample of each chunk gets an offset; readers find the others by adding
        // sizes. Samples of 100, 200 and 300 bytes in chunks of 2 give the chunk offsets 28 and
        // 328, and the preview then starts at 628.
        if (i % perChunk == 0) chunkOffsets.push_back((uint32_t)pos);
        sizes[i] = (uint32_t)samples[i].size();
        pos += samples[i].size();
    }
    const uint32_t previewOffset = (uint32_t)pos;
    pos += preview.size();
    const uint32_t panoOffset = (uint32_t)pos;

    const uint32_t duration = n * kSampleDuration;
    std::string moov = Mvhd(duration, nextId);
    if (panoIdBefore) moov += PanoTrak(panoIdBefore, duration, (uint32_t)pano.size(), panoOffset);
    moov += VideoTrak(videoId, (uint32_t)width, (uint32_t)height, sizes, chunkOffsets, (uint32_t)perChunk);
    if (secondVideo) {
        int pw = width, ph = height;
        // A preview that is a copy of an unreadable first sample has no size of its own, so it
        // takes that of the main track.
        if (!JpegSize(preview, pw, ph)) pw = width, ph = height;
        moov += VideoTrak(previewId, (uint32_t)pw, (uint32_t)ph, {(uint32_t)preview.size()}, {previewOffset}, 1);
    }
    if (panoIdAfter) moov += PanoTrak(panoIdAfter, duration, (uint32_t)pano.size(), panoOffset);

    std::string file = ftypAtom;
    Buf mdatHeader;
    mdatHeader.u32((uint32_t)(mdatPayload + 8));
    mdatHeader.fourcc("mdat");
    file += mdatHeader.b;
    // Samples, preview and panorama must be appended in the order in which pos advanced above, or
    // the offsets already stored in moov would point at the wrong bytes.
    for (const std::string& s : samples) file += s;
    file += preview;
    file += pano;
    file += Atom("moov", moov);

    // The output is opened only now, so a usage error or unreadable input leaves an existing file
    // untouched. The flush brings out write errors while they can still change the exit status.
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(file.data(), (std::streamsize)file.size()) || !out.flush()) {
        std::fprintf(stderr, "make_cubic_movie: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}
