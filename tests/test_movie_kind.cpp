// The movie kind both browsers ask before they hand a movie to the plug-in: cubic movies as the
// authoring tools wrote them, videos of a common writer, junk, and every movie as it arrives.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>

#include "AuthoredMovie.h"
#include "Fixtures.h"
#include "MovieKind.h"
#include "TestBrowser.h"
#include "movie_bytes.h"

using namespace orvalund_test;

namespace {

// With complete false the bytes are a prefix of a movie still arriving, so kMovieUndecided is an
// expected answer; with complete true no more will come.
MovieKind Kind(const std::string& bytes, bool complete = true) {
    return ClassifyMovie((const unsigned char*)bytes.data(), bytes.size(), complete);
}

// Face f is drawn from seed + f, so Faces(32, 0) uses seeds 0 to 5 and Faces(8, 10) uses 10 to 15,
// and the two sets share no seed.
std::vector<std::string> Faces(int side, int seed) {
    std::vector<std::string> faces;
    for (int f = 0; f < 6; f++) faces.push_back(MakePatternJPEG(side, side, seed + f));
    return faces;
}

// Where the movie header ends in the file (the last byte the kind may need, unless the
// panorama's sample lies beyond).
size_t MovieHeaderEnd(const std::string& bytes) {
    // Walks the top-level atoms by their big-endian size, which counts the atom's own header:
    // bytes 00 00 01 00 move 256 bytes on.
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint64_t size = ((uint64_t)(unsigned char)bytes[at] << 24) | ((unsigned char)bytes[at + 1] << 16) |
                        ((unsigned char)bytes[at + 2] << 8) | (unsigned char)bytes[at + 3];
        // A size of 1 means the real size is the 64-bit number after the type, in bytes 8 to 15 of
        // the atom.
        if (size == 1) {
            size = 0;
            for (int i = 8; i < 16; i++) size = size << 8 | (unsigned char)bytes[at + (size_t)i];
        }
        // The result is one past the header's last byte, so substr(0, end) holds the whole header
        // and end - 1 cuts its last byte off.
        if (bytes.compare(at + 4, 4, "moov") == 0) return at + (size_t)size;
        at += (size_t)size;
    }
    return std::string::npos;
}

// The extension in name picks the container. codecArgs goes in unquoted so that the shell splits
// it into separate options. A failed run gives an empty string, which callers must check.
std::string Ffmpeg(const TempDir& dir, const std::string& name, const std::string& codecArgs) {
    std::string path = dir.file(name);
    std::string cmd = "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=64x64:rate=6 -frames:v 6 " +
                      codecArgs + " -y " + ShellQuote(path);
    return std::system(cmd.c_str()) == 0 ? ReadFileBytes(path) : "";
}

}  // namespace

TEST(MovieKind, AuthoredCubicMoviesArePanoramasOnceTheirHeaderHasArrived) {
    const std::vector<std::string> faces = Faces(32, 0), preview = Faces(8, 10);
    for (const MovieLayout& layout : AuthoredLayouts()) {
        SCOPED_TRACE(layout.name);
        std::string movie = MakeAuthoredMovie(faces, preview, layout);
        EXPECT_EQ(Kind(movie), kMoviePanorama);
        size_t end = MovieHeaderEnd(movie);
        ASSERT_NE(end, std::string::npos);
        // 7 bytes are one short of an atom's size and type, and end - 1 is one short of the whole
        // header. The casts give the list a single element type.
        for (size_t cut : {(size_t)0, (size_t)7, end / 2, end - 1})
            EXPECT_EQ(Kind(movie.substr(0, cut), false), kMovieUndecided) << cut;
        EXPECT_EQ(Kind(movie.substr(0, end), false), kMoviePanorama);
    }
}

TEST(MovieKind, TheTrackThePanoramaNamesDecides) {
    // A JPEG preview first and an image track of another codec: the movie is what its image
    // track is, and that needs the panorama's sample, which lies after the header here.
    MovieLayout layout;
    layout.qtvrTracks = layout.previewFirst = layout.moovFirst = true;
    layout.format = "avc1";
    std::string movie = MakeAuthoredMovie(Faces(32, 0), Faces(8, 10), layout);
    EXPECT_EQ(Kind(movie), kMovieVideo);
    EXPECT_EQ(Kind(movie.substr(0, MovieHeaderEnd(movie)), false), kMovieUndecided);

    // Without a panorama track the first video track is the one: here the JPEG preview.
    layout.qtvrTracks = false;
    // previewFirst is still set, so the JPEG preview now decides, although the avc1 track is
    // unchanged.
    EXPECT_EQ(Kind(MakeAuthoredMovie(Faces(32, 0), Faces(8, 10), layout)), kMoviePanorama);
    layout.previewFirst = false;
    EXPECT_EQ(Kind(MakeAuthoredMovie(Faces(32, 0), {}, layout)), kMovieVideo);
}

TEST(MovieKind, MoviesOfACommonWriter) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* args;
        MovieKind kind;
    } cases[] = {
        {"h264.mov", "-c:v libx264 -pix_fmt yuv420p", kMovieVideo},
        {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p", kMovieVideo},
        {"mjpeg.mov", "-c:v mjpeg", kMoviePanorama},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string movie = Ffmpeg(dir, c.name, c.args);
        ASSERT_FALSE(movie.empty()) << "ffmpeg could not write it";
        EXPECT_EQ(Kind(movie), c.kind);
        // ffmpeg writes moov after the media data by default, so the first half of the file has no
        // header to judge by.
        EXPECT_EQ(Kind(movie.substr(0, movie.size() / 2), false), kMovieUndecided) << "the header comes last";
    }
}

TEST(MovieKind, WhatIsNotAMovie) {
    std::string jpeg = MakeSolidJPEG(16, 16, 1, 2, 3);
    std::string moovOf = Atom("moov", Atom("mvhd", std::string(100, '\0')));
    std::string plain = Atom("moov", Atom("trak", Atom("tkhd", std::string(84, '\0'))));
    // The claimed size is passed apart from the data, so a case can state a length that the
    // inflated bytes do not have.
    auto cmov = [](const std::string& dcom, uint32_t size, const std::string& data) {
        return Atom("moov", Atom("cmov", Atom("dcom", dcom) + Atom("cmvd", U32(size) + data)));
    };
    // compressBound gives the worst-case length; compress2 then sets size to the length really
    // used, and the rest is cut off.
    auto pack = [](const std::string& bytes) {
        uLongf size = compressBound(bytes.size());
        std::string out(size, '\0');
        compress2((Bytef*)&out[0], &size, (const Bytef*)bytes.data(), bytes.size(), 9);
        return out.substr(0, size);
    };
    const std::string packed = pack(plain);
    // A valid compressed header in itself. Packed once more in the last case, it must be refused,
    // as only one level is unpacked.
    const std::string twice = cmov("zlib", (uint32_t)plain.size(), packed);
    struct Case {
        const char* name;
        std::string bytes;
        MovieKind kind;
    } cases[] = {
        {"nothing", "", kMovieNotAMovie},
        {"a JPEG", jpeg, kMovieNotAMovie},
        {"a web page", "<!DOCTYPE html><html><body>Not found</body></html>\n", kMovieNotAMovie},
        {"atoms without a movie header", Atom("ftyp", "qt  ") + Atom("mdat", "data"), kMovieNotAMovie},
        {"an atom smaller than its header", U32(4) + "moov", kMovieNotAMovie},
        {"a movie header without tracks", moovOf, kMovieNotAMovie},
        {"a compressed header", cmov("zlib", (uint32_t)plain.size(), packed), kMovieVideo},
        {"a compressed header of another method", cmov("lzss", (uint32_t)plain.size(), packed), kMovieNotAMovie},
        {"a compressed header claiming a bomb's size", cmov("zlib", 0x7FFFFFFF, packed), kMovieNotAMovie},
        {"a compressed header claiming less", cmov("zlib", (uint32_t)plain.size() - 1, packed), kMovieNotAMovie},
        {"a compressed header that does not inflate", cmov("zlib", (uint32_t)plain.size(), std::string(40, 'x')),
         kMovieNotAMovie},
        {"a compressed header of a compressed header", cmov("zlib", (uint32_t)twice.size(), pack(twice)),
         kMovieNotAMovie},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Kind(c.bytes), c.kind);
    }
    EXPECT_EQ(Kind(jpeg, false), kMovieNotAMovie) << "known from its first bytes";
    // The same empty input is kMovieNotAMovie in the table above, where it counts as complete.
    EXPECT_EQ(Kind("", false), kMovieUndecided);
    // Called directly because a std::string cannot supply a null pointer with a length of 100.
    EXPECT_EQ(ClassifyMovie(nullptr, 100, true), kMovieNotAMovie);
}

TEST(MovieKind, DamagedMoviesGetAnAnswer) {
    // The sanitizer build checks that no damage makes it read outside the bytes.
    MovieLayout layout = AuthoredLayouts().back();
    // Left uncompressed, the header takes the damage in its atom fields instead of in a zlib
    // stream that would mostly just fail to inflate.
    layout.compressedHeader = false;
    const std::string whole = MakeAuthoredMovie(Faces(8, 0), Faces(8, 10), layout);
    uint32_t seed = 777;
    // A fixed seed and unsigned wrap-around repeat the same damage on each run, so a failing
    // variant number can be reproduced. The shift drops the low bits, which vary least.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int variant = 0; variant < 400; variant++) {
        std::string damaged = whole;
        // The limit is drawn again before each pass: k = 0 always passes and k = 4 never does, so
        // one to four bytes are overwritten.
        for (int k = 0; k < 1 + (int)(next() % 4); k++) damaged[next() % damaged.size()] = (char)next();
        // The new length is 0 to size - 1, so the movie always gets shorter and may become empty.
        // Multiples of 4 are even, so cut movies are always judged as complete.
        if (variant % 4 == 0) damaged.resize(next() % damaged.size());
        MovieKind kind = Kind(damaged, variant % 2 == 0);
        // The range check relies on kMovieUndecided being the lowest kind and kMovieNotAMovie the
        // highest.
        ASSERT_TRUE(kind >= kMovieUndecided && kind <= kMovieNotAMovie) << variant;
    }
}
