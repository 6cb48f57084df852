// The movie atom reader on movies built byte by byte: sample counts, chunk layouts, extra
// tracks, the ends of a walk, and malformed files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

#include "AuthoredMovie.h"
#include "Fixtures.h"
#include "TestBrowser.h"
#include "movie_bytes.h"
#include "qtparse.h"

using namespace orvalund_test;

namespace {

// Must match the reader's output character for character, odd spelling included, because the tests
// count or search for the whole text. A reworded message in the reader has to be changed here too.
const char kTiledMessage[] = "_____ There are more than 6 entires in the 'vide' track, so this QTVR has tiled images!\n";
// Only the start of the line: the reader follows it with the sample count and a line break, so
// tests append, for example, "601\n" to check the number as well.
const char kTooManyPrefix[] = "THERE APPEAR TO BE TOO MANY TILE IMAGES IN THIS FILE!!!!!!!  ";
const char kNotSixMessage[] =
    "THERE ARE NOT 6 JPEGS IN THIS FILE!  We only support cubic QTVR's, and those have 6 or more JPEGs!\n";
// Expected once for each video track that is not the one taken, so its count also shows whether a
// track was read twice.
const char kFastStartMessage[] =
    "Found an additional 'vide' media track, but we're going to ignore it since it's probably the fast-start "
    "track...\n";

// Casts to int so that results compare with plain int literals without signed and unsigned
// warnings.
int Count(const std::string& text, const std::string& what) { return (int)CountOf(text, what); }

// What one walk leaves behind besides the reader's globals. topLevelAtoms counts only the
// ReadMovieAtom calls that returned a positive value; last keeps the value that stopped the loop,
// so the final -1 is in last and not in the count.
struct Walk {
    std::string out;
    int topLevelAtoms = 0;
    SInt64 last = 0;
};

// Walks the file as a parse does: reset, then ReadMovieAtom while it returns a positive value.
// A walk that went on longer than the file has atoms would be a reader that does not end.
Walk WalkBytes(const std::string& bytes) {
    TempDir dir;
    WriteFileBytes(dir.file("m.mov"), bytes);
    FSSpec spec = SpecForPath(dir.file("m.mov"));
    Walk w;
    // Both globals are cleared by hand because a movie with too few samples is checked against
    // false and 0, and values from an earlier walk in the same process would spoil that check.
    gImagesAreTiled = false;
    gNumTilesPerImage = 0;
    // EXPECT and not ASSERT, because the fatal gtest macros return without a value and so cannot
    // stand in a function that returns a Walk.
    EXPECT_EQ(FSpOpenDF(&spec, fsRdPerm, &gMovfRefNum), 0);
    // An atom has a header of at least 8 bytes, so a file of n bytes holds at most n / 8 of them;
    // the 2 is slack for short files. The loop below can count up to limit + 1, which is what
    // makes the check after it fail when the reader keeps returning positive values.
    const int limit = (int)bytes.size() / 8 + 2;
    w.out = CaptureStdout([&] {
        ResetMovieReader();
        while (w.topLevelAtoms <= limit && (w.last = ReadMovieAtom()) > 0) w.topLevelAtoms++;
    });
    EXPECT_LE(w.topLevelAtoms, limit) << "the walk did not end";
    FSClose(gMovfRefNum);
    return w;
}

// Compares the reader's first count entries with what the movie was built from. Despite its name,
// gVideoChunkOffset is checked as one position per sample, not per chunk. The count must not
// exceed the entries in m. A failed ASSERT leaves only this helper, so the calling test goes on.
void ExpectTablesOf(const MovieData& m, int count) {
    for (int i = 0; i < count; i++) {
        ASSERT_EQ(gVideoChunkOffset[i], (SInt64)m.offsets[(size_t)i]) << "sample " << i;
        ASSERT_EQ(gVideoSampleSize[i], (SInt32)m.sizes[(size_t)i]) << "sample " << i;
    }
}

}  // namespace

// The tile count is the sample count divided by 6, rounded down: 7 / 6 gives 1, which is not
// tiled, while 12 / 6 gives 2. At 601 the division still gives 100 and the tiling flag is set
// although the movie is not taken, and at 5 it gives 0. The panorama track at the end checks that
// a later chunk table leaves these results alone.
TEST(AtomReader, SampleCountsDecideTilingAndWhetherTheTableIsTaken) {
    struct Case {
        int samples;
        bool found;
        bool tiled;
        int tilesPerImage;
    } cases[] = {{6, true, false, 1},  {7, true, false, 1},   {12, true, true, 2},  {24, true, true, 4},
                 {36, true, true, 6},  {54, true, true, 9},   {600, true, true, 100}, {601, false, true, 100},
                 {5, false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        MovieData m = MakeMovieData(c.samples);
        Walk w = WalkBytes(m.bytes + Atom("moov", Track("vide", VideoTables(m, 0)) + Track("pano", Stco({8}))));
        EXPECT_EQ(gFoundJPEGs, c.found);
        EXPECT_EQ(gImagesAreTiled, c.tiled);
        EXPECT_EQ(gNumTilesPerImage, c.tilesPerImage);
        EXPECT_EQ(Count(w.out, kTiledMessage), c.tiled ? 1 : 0);
        EXPECT_EQ(Count(w.out, kTooManyPrefix), c.samples > 600 ? 1 : 0);
        if (c.samples > 600) {
            // The tiling message has to come first. Should the second text be missing, find
            // returns npos and this comparison would pass, so the next line is what proves that it
            // was printed.
            EXPECT_LT(w.out.find(kTiledMessage), w.out.find(kTooManyPrefix));
            EXPECT_NE(w.out.find(std::string(kTooManyPrefix) + "601\n"), std::string::npos);
        }
        if (c.samples < 6) {
            EXPECT_NE(w.out.find(std::string(kNotSixMessage) + "This appears to only have 5\n"), std::string::npos);
        }
        if (c.found) ExpectTablesOf(m, c.samples);
        // Reading a track's chunk table closes that track, so no media type may be left over once
        // the last track is done.
        EXPECT_EQ(gCurrentTrackMedia, 0u);
    }
}

// With several samples in a chunk, only the first one's position is in the file; the others follow
// from adding up the sizes before them. Seven samples at 3 per chunk make chunks of 3, 3 and 1.
// The 601 samples at 7 per chunk fill 85 chunks and leave 6 for the last, and the message has to
// name exactly 601. In the order strings, z is the size table, c the sample-to-chunk table and o
// the chunk offsets.
TEST(AtomReader, SamplesSharingChunksGetTheirOwnPositions) {
    struct Case {
        int samples;
        int perChunk;
        const char* order;
        bool found;
    } cases[] = {
        {6, 6, "zco", true},     // one chunk holds all faces, as common movie writers store them
        {6, 6, "czo", true},     // sample-to-chunk table before the sizes
        {24, 4, "zco", true},    {7, 3, "czo", true},   // last chunk holds the rest
        {12, 1, "zco", true},    // one sample per chunk, said explicitly
        {600, 600, "zco", true}, {601, 7, "zco", false},
        {5, 5, "zco", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples, " + std::to_string(c.perChunk) + " per chunk, " + c.order);
        MovieData m = MakeMovieData(c.samples);
        Walk w = WalkBytes(m.bytes + Atom("moov", Track("vide", VideoTables(m, c.perChunk, c.order))));
        EXPECT_EQ(gFoundJPEGs, c.found);
        if (c.found) {
            EXPECT_EQ(gNumTilesPerImage, c.samples / 6);
            ExpectTablesOf(m, c.samples);
        }
        if (c.samples > 600) {
            EXPECT_NE(w.out.find(std::string(kTooManyPrefix) + "601\n"), std::string::npos);
        }
        if (c.samples < 6) {
            EXPECT_NE(w.out.find("This appears to only have 5\n"), std::string::npos);
        }
    }
}

// The chunk table is the point at which a video track is taken, so the sizes have to be known by
// then. With the order turned round, the movie is still found and its positions are right, but the
// six sizes stay 0, which also shows that the reset cleared them.
TEST(AtomReader, SizesAfterTheChunkTableAreNotTaken) {
    MovieData m = MakeMovieData(6);
    WalkBytes(m.bytes + Atom("moov", Track("vide", VideoTables(m, 0, "oz"))));
    EXPECT_TRUE(gFoundJPEGs);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(gVideoChunkOffset[i], (SInt64)m.offsets[(size_t)i]);
        EXPECT_EQ(gVideoSampleSize[i], 0) << "sizes of an earlier movie or of a later table";
    }
}

// The two movies differ so that a mix-up shows: 12 samples give 2 tiles per image, while the 30 of
// the other would give 5. The extra tracks must add one message each and change neither the tile
// count nor a table entry.
TEST(AtomReader, OnlyTheFirstVideoTrackIsTakenAndEachExtraOneIsReported) {
    MovieData m = MakeMovieData(12);
    MovieData other = MakeMovieData(30);   // different sizes and positions
    for (int extra : {1, 2}) {
        std::string tracks = Track("vide", VideoTables(m, 2));
        for (int k = 0; k < extra; k++) tracks += Track("vide", VideoTables(other, 0));
        Walk w = WalkBytes(m.bytes + Atom("moov", tracks));
        EXPECT_EQ(Count(w.out, kFastStartMessage), extra);
        EXPECT_TRUE(gFoundJPEGs);
        EXPECT_EQ(gNumTilesPerImage, 2);
        ExpectTablesOf(m, 12);
    }
}

TEST(AtomReader, APanoramaTrackBeforeOrAfterLeavesTheVideoTables) {
    MovieData m = MakeMovieData(6);
    // The panorama track has tables of its own, which must not reach the video tables.
    std::string pano = Track("pano", Stsz({999}) + Stco({4}));
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "before" : "after");
        std::string video = Track("vide", VideoTables(m, 0));
        WalkBytes(m.bytes + Atom("moov", before ? pano + video : video + pano));
        EXPECT_TRUE(gFoundJPEGs);
        EXPECT_FALSE(gImagesAreTiled);
        ExpectTablesOf(m, 6);
        EXPECT_EQ(gCurrentTrackMedia, 0u);
    }
}

// A top-level atom of size 0 has no next atom after it, so the walk ends with -1 even though the
// movie was read well. The tables found before that point stay valid.
TEST(AtomReader, AZeroSizeLastAtomEndsTheWalk) {
    MovieData m = MakeMovieData(6);
    Walk w = WalkBytes(m.bytes + Atom("moov", Track("vide", VideoTables(m, 0))) + AtomWithSize(0, "free", "xxxx"));
    EXPECT_EQ(w.last, -1);
    EXPECT_EQ(w.topLevelAtoms, 3);
    EXPECT_NE(w.out.find("\n===== that should have been the end.\n"), std::string::npos);
    EXPECT_TRUE(gFoundJPEGs);
}

TEST(AtomReader, AFileCutInsideTheMovieAtomEndsTheWalk) {
    MovieData m = MakeMovieData(6);
    std::string whole = m.bytes + Atom("moov", Track("vide", VideoTables(m, 0)));
    // Cut just before the chunk table: the sizes are read, the offsets are not.
    std::string cut = whole.substr(0, whole.rfind("stco") - 4);
    // The file now ends exactly where the next child's header should start, so it is the header
    // read that fails. Without a chunk table the track is never taken, and the sizes already read
    // do not count as a find.
    Walk w = WalkBytes(cut);
    EXPECT_EQ(w.last, -1);
    EXPECT_NE(w.out.find("ReadMovieAtom:  FSRead failed!  -39\n"), std::string::npos);
    EXPECT_FALSE(gFoundJPEGs);

    // Cut inside the chunk table itself: the table cannot be read whole.
    w = WalkBytes(whole.substr(0, whole.size() - 6));
    EXPECT_NE(w.out.find("ReadAtom_STCO:  FSRead failed!\n"), std::string::npos);
    EXPECT_FALSE(gFoundJPEGs);
}

// The panorama track stands last, so dropping 4 bytes from the file removes the last entry of its
// table and nothing of the video track. The video tables were complete before the failed read and
// must survive it.
TEST(AtomReader, TablesOfAnyTrackThatTheFileCutsShortAreReportedAndChangeNothing) {
    MovieData m = MakeMovieData(6);
    const std::string video = Track("vide", VideoTables(m, 0));
    struct Case {
        const char* name;
        std::string table;
        const char* message;
    } cases[] = {
        {"panorama sizes", Stsz({999, 999, 999}), "ReadAtom_STSZ:  FSRead failed!\n"},
        {"panorama chunks", Stco({4, 8, 12}), "ReadAtom_STCO:  FSRead failed!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole = m.bytes + Atom("moov", video + Track("pano", c.table));
        Walk w = WalkBytes(whole.substr(0, whole.size() - 4));
        EXPECT_NE(w.out.find(c.message), std::string::npos) << w.out;
        EXPECT_TRUE(gFoundJPEGs);
        ExpectTablesOf(m, 6);
        // An unreadable chunk table does not close the panorama track.
        EXPECT_EQ(gCurrentTrackMedia, 0x70616E6Fu);
    }
}

// A container of 8 bytes has no children. A reader that looked for one anyway would take the video
// track after it as a child, and then either report an overrun or read that track a second time,
// which would bring up the message about an additional track.
TEST(AtomReader, AnEmptyContainerTakesNothingFromTheAtomAfterIt) {
    MovieData m = MakeMovieData(6);
    for (const char* empty : {"trak", "dinf"}) {
        SCOPED_TRACE(empty);
        Walk w = WalkBytes(m.bytes + Atom("moov", Atom(empty, "") + Track("vide", VideoTables(m, 0))));
        EXPECT_EQ(w.out.find("runs past the end of its container"), std::string::npos) << w.out;
        EXPECT_EQ(Count(w.out, kFastStartMessage), 0) << "the track after it was read twice";
        EXPECT_TRUE(gFoundJPEGs);
        ExpectTablesOf(m, 6);
    }
}

TEST(AtomReader, SixtyFourBitSizesAreWalkedAnywhere) {
    MovieData m = MakeMovieData(6);
    const std::string tables = VideoTables(m, 0);
    // A 32-bit size of 1 says that the real size follows the type as 64 bits, high half first,
    // which makes the header 16 bytes long. The size is passed in and not worked out from the
    // payload, so that cases can claim a wrong one; a truthful caller has to include the 16.
    auto wide = [](const char* type, const std::string& payload, uint64_t size) {
        return U32(1) + std::string(type, 4) + U32((uint32_t)(size >> 32)) + U32((uint32_t)size) + payload;
    };
    // The media data again, now with a 64-bit size: its samples move 8 bytes on.
    MovieData shifted = m;
    // The search finds the type field, and the 32-bit size stands 4 bytes before it. The samples
    // then begin 8 bytes after the atom's start, and rebuilding the header with 16 bytes in place
    // of 8 explains why each offset grows by 8.
    const size_t mdatAt = m.bytes.find("mdat") - 4;
    std::string samples = m.bytes.substr(mdatAt + 8);
    shifted.bytes = m.bytes.substr(0, mdatAt) + wide("mdat", samples, samples.size() + 16);
    for (uint32_t& o : shifted.offsets) o += 8;
    struct Case {
        const char* name;
        // A reference, so both movies have to outlive the array. Only one case uses the moved
        // samples; the others compare with the untouched movie.
        const MovieData& data;
        std::string bytes;
        bool found;
        const char* message;
    } cases[] = {
        {"an empty atom before the movie", m, m.bytes + wide("wide", "", 16) + Atom("moov", Track("vide", tables)), true, ""},
        {"the media data before the movie", shifted, shifted.bytes + Atom("moov", Track("vide", VideoTables(shifted, 0))),
         true, ""},
        {"a track inside the movie", m, m.bytes + Atom("moov", wide("trak", Track("vide", tables).substr(8), 16 + Track("vide", tables).size() - 8)),
         true, ""},
        {"media data past 4 GB after the movie", m,
         m.bytes + Atom("moov", Track("vide", tables)) + wide("mdat", "", 5ull << 30), true,
         "ReadMovieAtom: SetFPos failed, probably EOF?\n"},
        {"a size smaller than its header", m, m.bytes + wide("wide", "", 8) + Atom("moov", Track("vide", tables)), false,
         "ReadMovieAtom: extended atom size 8 is not a usable size!\n"},
        {"a size past its container", m, m.bytes + Atom("moov", wide("trak", Track("vide", tables).substr(8), 1ull << 40)),
         false, "runs past the end of its container!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w = WalkBytes(c.bytes);
        EXPECT_EQ(gFoundJPEGs, c.found) << w.out;
        if (c.found) ExpectTablesOf(c.data, 6);
        // Cases without a message give an empty string, which find locates at position 0, so the
        // check passes for them without a branch.
        EXPECT_NE(w.out.find(c.message), std::string::npos) << w.out;
        EXPECT_EQ(w.out.find("Extended size isn't supported"), std::string::npos);
    }
}

// Twelve samples at two per chunk make six chunks. Chunk 4 starts at 5 GB + 3 and holds samples 8
// and 9, so sample 9 lies one sample size further on. Chunk 5 has an offset too big for a signed
// 64-bit position, so samples 10 and 11 both get -1 and not a wrapped number. Such positions do
// not stop the movie from being found.
TEST(AtomReader, SixtyFourBitChunkOffsetsAreTakenAsTheyAre) {
    MovieData m = MakeMovieData(12);
    // Two samples per chunk; the last chunk lies beyond 4 GB and beyond what a position holds.
    std::vector<uint64_t> chunks;
    // Takes the position of each pair's first sample as the chunk's offset, which works because
    // the second sample of a pair directly follows the first.
    for (int i = 0; i < 12; i += 2) chunks.push_back(m.offsets[(size_t)i]);
    chunks[4] = (5ull << 30) + 3;
    chunks[5] = 0xFFFFFFFFFFFFFFF0ull;
    std::string co64 = U32(0) + U32((uint32_t)chunks.size());
    for (uint64_t c : chunks) co64 += U32((uint32_t)(c >> 32)) + U32((uint32_t)c);
    Walk w = WalkBytes(m.bytes + Atom("moov", Track("vide", Stsz(m.sizes) + Stsc({{1, 2}}) + Atom("co64", co64))));
    ASSERT_TRUE(gFoundJPEGs) << w.out;
    ExpectTablesOf(m, 8);
    EXPECT_EQ(gVideoChunkOffset[8], (SInt64)chunks[4]);
    EXPECT_EQ(gVideoChunkOffset[9], (SInt64)chunks[4] + (SInt64)m.sizes[8]);
    EXPECT_EQ(gVideoChunkOffset[10], -1);
    EXPECT_EQ(gVideoChunkOffset[11], -1);

    // A 'co64' too short for its table is reported as a short 'stco' is.
    w = WalkBytes(m.bytes + Atom("moov", Track("vide", Stsz(m.sizes) + Atom("co64", U32(0) + U32(12) + std::string(40, '\0')))));
    EXPECT_NE(w.out.find("ReadAtom_STCO: table of 12 entries runs past the end of its atom!\n"), std::string::npos);
    EXPECT_FALSE(gFoundJPEGs);
}

// Whether the movie is still found depends on which table is bad. Without a usable size table or
// sample-to-chunk table the six chunks still count as six samples, one each, so found is true. A
// bad media handler or chunk table leaves nothing to take. The sizes in the messages include the
// 8-byte header, so a 4-byte payload is reported as 12 bytes. Six chunks of 0xFFFFFFFF samples
// must stop at 2147483647 and not overflow.
TEST(AtomReader, MalformedAtomsAreReportedAndReadNoFurtherThanTheyReach) {
    MovieData m = MakeMovieData(6);
    const std::string tables = VideoTables(m, 0);
    std::string stszPart = Stsz(m.sizes);
    // Relies on the size table standing first in the track's tables, so that what is left begins
    // after it and a case can put a damaged atom between the two parts.
    std::string stcoPart = tables.substr(stszPart.size());
    struct Case {
        const char* name;
        std::string moov;
        const char* message;
        bool found;
    } cases[] = {
        {"media handler too short", Atom("moov", Atom("trak", Atom("mdia", Atom("hdlr", U32(0)) +
                                                                         Atom("minf", Atom("stbl", tables))))),
         "ReadAtom_HDLR: atom of 12 bytes is too short for its media type!\n", false},
        {"chunk table longer than its atom",
         Atom("moov", Track("vide", stszPart + Atom("stco", U32(0) + U32(1000) + U32(m.offsets[0])))),
         "ReadAtom_STCO: table of 1000 entries runs past the end of its atom!\n", false},
        {"size table longer than its atom",
         Atom("moov", Track("vide", Atom("stsz", U32(0) + U32(0) + U32(70000) + U32(5)) + stcoPart)),
         "ReadAtom_STSZ: table of 70000 entries runs past the end of its atom!\n", true},
        {"sample-to-chunk table longer than its atom",
         Atom("moov", Track("vide", stszPart + Atom("stsc", U32(0) + U32(50) + U32(1)) + stcoPart)),
         "ReadAtom_STSC: table of 50 entries runs past the end of its atom!\n", true},
        {"chunk table shorter than its header", Atom("moov", Track("vide", stszPart + Atom("stco", U32(0)))),
         "ReadAtom_STCO: atom of 12 bytes is too short for its header!\n", false},
        {"atom smaller than its header", Atom("moov", Track("vide", stszPart + AtomWithSize(4, "junk", "") + stcoPart)),
         "ReadMovieAtom: atom size 4 is not a usable size!\n", false},
        {"child running past its container",
         Atom("moov", AtomWithSize(100000, "trak", Track("vide", tables).substr(8))),
         "runs past the end of its container!\n", false},
        {"samples per chunk beyond any count",
         Atom("moov", Track("vide", stszPart + Stsc({{1, 0xFFFFFFFFu}}) + stcoPart)),
         "THERE APPEAR TO BE TOO MANY TILE IMAGES IN THIS FILE!!!!!!!  2147483647\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w = WalkBytes(m.bytes + c.moov);
        EXPECT_NE(w.out.find(c.message), std::string::npos) << w.out;
        EXPECT_EQ(gFoundJPEGs, c.found);
    }
}

// The size table states one size, 17, for all 12 samples. The sizes are compared with 17 directly,
// and not through ExpectTablesOf, because the movie's own sizes never reach this track.
TEST(AtomReader, ACommonSampleSizeGoesToEverySample) {
    MovieData m = MakeMovieData(12);
    std::vector<uint32_t> chunks(m.offsets.begin(), m.offsets.end());
    WalkBytes(m.bytes + Atom("moov", Track("vide", StszCommon(17, 12) + Stco(chunks))));
    ASSERT_TRUE(gFoundJPEGs);
    for (int i = 0; i < 12; i++) EXPECT_EQ(gVideoSampleSize[i], 17) << i;
}

TEST(AtomReader, MoreSizesThanTheTableHoldsAreCutAtItsEnd) {
    // 700 sizes and 700 chunks: the movie is refused, and neither table is written past its end
    // (the sanitizer build sees any write beyond).
    MovieData m = MakeMovieData(700);
    Walk w = WalkBytes(m.bytes + Atom("moov", Track("vide", VideoTables(m, 0))));
    EXPECT_FALSE(gFoundJPEGs);
    EXPECT_NE(w.out.find("THERE APPEAR TO BE TOO MANY TILE IMAGES IN THIS FILE!!!!!!!  700\n"), std::string::npos);
    // The last slot has to hold its own size, which shows that the table is filled right up to its
    // end and not cut one entry early.
    EXPECT_EQ(gVideoSampleSize[kMaxVideoSamples - 1], (SInt32)m.sizes[kMaxVideoSamples - 1]);
}

// Each 'moov' wraps the one before, giving 200 levels and far more than the 32 the reader follows.
// The limit keeps a small file from using up the stack through recursion.
TEST(AtomReader, DeepNestingEndsTheWalk) {
    std::string nested = Atom("stbl", "");
    for (int i = 0; i < 200; i++) nested = Atom("moov", nested);
    Walk w = WalkBytes(nested);
    EXPECT_NE(w.out.find("ReadMovieAtom: atoms nested deeper than 32 levels!\n"), std::string::npos);
}

// Bytes are changed only from the movie atom onwards, so the atoms before it stay whole and the
// walk always gets as far as the damage. The main check is the one inside WalkBytes that the walk
// ends. A damaged movie may still be found, but then its tile count has to stay within 1 and
// kMaxTiles, since later code may rely on that range.
TEST(AtomReader, EveryDamagedMovieEndsItsWalk) {
    MovieData m = MakeMovieData(24);
    const std::string whole =
        m.bytes + Atom("moov", Track("vide", VideoTables(m, 4, "czo")) + Track("pano", Stco({8})));
    // A fixed seed gives the same 300 movies on each run, so the variant number in a failure is
    // enough to repeat it.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so they are dropped before
        // the remainder is taken.
        return seed >> 8;
    };
    for (int variant = 0; variant < 300; variant++) {
        std::string damaged = whole;
        int changes = 1 + (int)(next() % 4);
        for (int k = 0; k < changes; k++) {
            size_t at = m.bytes.size() + next() % (whole.size() - m.bytes.size());
            damaged[at] = (char)next();
        }
        // Every fifth variant, 60 of the 300, is cut as well. The new length keeps all bytes
        // before the movie atom and loses at least one byte of it.
        if (variant % 5 == 0) damaged.resize(m.bytes.size() + next() % (whole.size() - m.bytes.size()));
        SCOPED_TRACE(variant);
        WalkBytes(damaged);
        if (gFoundJPEGs) {
            ASSERT_GE(gNumTilesPerImage, 1);
            ASSERT_LE(gNumTilesPerImage, kMaxTiles);
        }
    }
}

// Compares whole samples with the JPEG files that went in, so a wrong position, size or order
// shows at once. The images grow from 32 to 72 pixels a side, which gives each one different
// contents. With 4 samples per chunk the six images split into 4 and 2, and the tracks around them
// must not disturb that.
TEST(AtomReader, MoviesOfTheFixtureToolAndOfACommonWriterGiveEachSampleItsBytes) {
    TempDir dir;
    std::vector<std::string> jpegs;
    for (int i = 0; i < 6; i++) {
        jpegs.push_back(dir.file("f" + std::to_string(i) + ".jpg"));
        WriteFileBytes(jpegs.back(), MakePatternJPEG(32 + 8 * i, 32 + 8 * i, i));
    }
    std::vector<std::string> movies;
    for (const char* args : {"--samples-per-chunk 6", "--samples-per-chunk 4 --pano-track before --second-video-track"}) {
        std::string out = dir.file("tool" + std::to_string(movies.size()) + ".mov");
        ASSERT_EQ(MakeCubicMovie(jpegs, out, args), out) << args;
        movies.push_back(out);
    }
    for (const std::string& movie : movies) {
        SCOPED_TRACE(movie);
        std::string bytes = ReadFileBytes(movie);
        WalkBytes(bytes);
        ASSERT_TRUE(gFoundJPEGs);
        for (int i = 0; i < 6; i++) {
            std::string expected = ReadFileBytes(jpegs[(size_t)i]);
            // An offset past the end of the file, or -1 turned into a huge count, makes substr
            // throw, so the test fails and nothing outside the buffer is read.
            EXPECT_EQ(bytes.substr((size_t)gVideoChunkOffset[i], (size_t)gVideoSampleSize[i]), expected) << i;
        }
    }

    std::string ffmpegMovie = dir.file("common.mov");
    // Input comes from /dev/null because ffmpeg otherwise listens for keys on standard input and
    // could take what is meant for the test run.
    std::string cmd = "ffmpeg -loglevel error -f lavfi -i color=red:s=64x64 -frames 6 -c:v mjpeg -y '" +
                      ffmpegMovie + "' </dev/null";
    // The movies of the fixture tool have been checked by now, so only the rest of the test is
    // skipped where ffmpeg cannot run.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ffmpeg not available";
    std::string bytes = ReadFileBytes(ffmpegMovie);
    WalkBytes(bytes);
    ASSERT_TRUE(gFoundJPEGs);
    EXPECT_FALSE(gImagesAreTiled);
    for (int i = 0; i < 6; i++) {
        std::string sample = bytes.substr((size_t)gVideoChunkOffset[i], (size_t)gVideoSampleSize[i]);
        ASSERT_GE(sample.size(), 4u);
        EXPECT_EQ(sample.substr(0, 2), "\xFF\xD8") << "sample " << i << " starts a JPEG";
        EXPECT_EQ(sample.substr(sample.size() - 2), "\xFF\xD9") << "sample " << i << " ends a JPEG";
        if (i > 0) {
            // With a single track the frames lie one behind the other, so each must start where
            // the one before it ends.
            EXPECT_EQ(gVideoChunkOffset[i], gVideoChunkOffset[i - 1] + gVideoSampleSize[i - 1]);
        }
    }
}

TEST(AtomReader, AnAtomWhoseEndCannotBeReachedEndsTheWalk) {
    // Each parsed atom claims an end past 2^31: its read fails, and the walk must not come
    // back to the same atom again.
    for (const char* type : {"hdlr", "stco", "stsz", "free"}) {
        SCOPED_TRACE(type);
        Walk w = WalkBytes(Atom("free", "") + AtomWithSize(0x7FFFFFFF, type, ""));
        EXPECT_EQ(w.last, -1);
        // Two calls return a positive value, the plain 'free' atom and the one with the false end,
        // and the third returns -1. A reader that came back to the same atom would push this
        // count, and the number of seek messages, higher.
        EXPECT_EQ(w.topLevelAtoms, 2);
        EXPECT_EQ(Count(w.out, "ReadMovieAtom: SetFPos failed, probably EOF?\n"), 1) << w.out;
        EXPECT_FALSE(gFoundJPEGs);
    }
}

TEST(AtomReader, ASizeZeroAtomRunsToTheEndOfItsContainerOrOfTheFile) {
    MovieData m = MakeMovieData(6);
    // Without its first 8 bytes the track is only a payload, so a case can give it a new header
    // with size 0.
    const std::string trackBody = Track("vide", VideoTables(m, 0)).substr(8);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        // A streaming writer's last 'moov': size 0, two tracks inside.
        {"movie of size 0", m.bytes + AtomWithSize(0, "moov", Track("pano", Stco({8})) + Track("vide", VideoTables(m, 0)))},
        // The last track of a movie, of size 0: it ends where the movie ends.
        {"track of size 0", m.bytes + Atom("moov", Track("pano", Stco({8})) + AtomWithSize(0, "trak", trackBody))},
        // A size 0 container after which the file holds more than its first child.
        {"sample table of size 0",
         m.bytes + AtomWithSize(0, "moov", Atom("trak", Atom("mdia", Hdlr("mhlr", "vide") +
                                                                         AtomWithSize(0, "stbl", VideoTables(m, 0)))))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w = WalkBytes(c.bytes);
        EXPECT_TRUE(gFoundJPEGs) << w.out;
        ExpectTablesOf(m, 6);
        EXPECT_EQ(w.out.find("runs past the end of its container"), std::string::npos) << w.out;
    }
    // The size of a container of size 0 is never subtracted as a huge count from what its
    // parent has left (the sanitizer build traps a signed overflow).
    for (uint32_t childSize : {0x7FFFFFFFu, 0x7FFFFFF0u}) {
        // The parent has no size of its own to compare with, so its limit is where the file ends.
        // The child claims nearly 2^31 bytes of a 16-byte file and has to be reported as an
        // overrun.
        Walk w = WalkBytes(AtomWithSize(0, "moov", AtomWithSize(childSize, "free", "")));
        EXPECT_EQ(w.last, -1);
        EXPECT_NE(w.out.find("runs past the end of its container!\n"), std::string::npos) << w.out;
        EXPECT_FALSE(gFoundJPEGs);
    }
}

TEST(AtomReader, SampleCountsOfChunkRunsMatchChunkByChunkCounting) {
    // Entries (first chunk, samples per chunk) in orders real writers never use too: first
    // chunks that fall back, repeat, skip past the table, or runs of empty chunks.
    struct Case {
        std::vector<std::array<uint32_t, 2>> entries;
        uint32_t chunks;
    } cases[] = {
        {{{1, 2}}, 3},
        {{{1, 1}, {3, 4}}, 6},
        {{{2, 3}}, 5},                       // chunk 1 holds nothing
        {{{1, 0}, {5, 6}}, 5},               // four empty chunks, then six samples
        {{{1, 2}, {4, 1}, {2, 9}, {6, 1}}, 8},  // a first chunk that falls back
        {{{1, 3}, {1, 5}, {3, 1}}, 4},       // two entries from the same chunk
        {{{1, 1}, {9, 50}}, 7},              // an entry past the last chunk
        {{{0, 6}}, 2},
    };
    for (const Case& c : cases) {
        // What the chunks hold, counted one chunk at a time as the entries say.
        std::vector<uint32_t> perChunk;
        uint32_t total = 0;
        for (uint32_t chunk = 1; chunk <= c.chunks; chunk++) {
            uint32_t samples = 0;
            // The scan stops at the first entry that starts after this chunk, so a later entry
            // counts only once those before it are reached. For {1,2}, {4,1}, {2,9}, {6,1} and 8
            // chunks, chunks 1 to 3 hold 2 samples, chunks 4 and 5 hold 9, because the third entry
            // overrides the second, and chunks 6 to 8 hold 1. That makes 6 + 18 + 3 = 27.
            for (size_t k = 0; k < c.entries.size() && c.entries[k][0] <= chunk; k++) samples = c.entries[k][1];
            perChunk.push_back(samples);
            total += samples;
        }
        SCOPED_TRACE(total);
        std::vector<std::string> samples;
        // Lengths go 5, 6, 7 and round again, so a position worked out from the wrong neighbour's
        // size does not match by chance.
        for (uint32_t i = 0; i < total; i++) samples.push_back(std::string(5 + i % 3, (char)i));
        MovieData m = MakeMovieDataFrom(samples);
        std::vector<uint32_t> chunkOffsets;
        size_t s = 0;
        for (uint32_t held : perChunk) {
            // An empty chunk gets the position of the next sample, or 0 when no samples are left.
            // Either is harmless to the expected result, because no sample is read from that
            // chunk.
            chunkOffsets.push_back(s < m.offsets.size() ? m.offsets[s] : 0);
            s += held;
        }
        Walk w = WalkBytes(m.bytes + Atom("moov", Track("vide", Stsz(m.sizes) + Stsc(c.entries) + Stco(chunkOffsets))));
        ASSERT_EQ(gFoundJPEGs, total >= 6) << w.out;
        if (total < 6) {
            EXPECT_NE(w.out.find("This appears to only have " + std::to_string(total) + "\n"), std::string::npos);
        } else {
            ExpectTablesOf(m, (int)std::min<uint32_t>(total, 600));
        }
    }
}

TEST(AtomReader, AHugeChunkTableIsCountedByRunsAndItsFullCountReported) {
    // A million chunks of which the 600 entries of the sample-to-chunk table leave all but six
    // empty: counted chunk by chunk this took as long as the file is big times the entries.
    MovieData m = MakeMovieData(6);
    const uint32_t chunks = 1000000;
    std::vector<std::array<uint32_t, 2>> entries;
    for (uint32_t k = 0; k < 599; k++) entries.push_back({1 + k, 0});
    // Chunks 999995 to 1000000 hold one sample each, which makes six. They are the last six
    // entries of the offset table, filled in below.
    entries.push_back({chunks - 5, 1});
    std::vector<uint32_t> offsets(chunks, 0);
    for (int i = 0; i < 6; i++) offsets[chunks - 6 + (size_t)i] = m.offsets[(size_t)i];
    Walk w = WalkBytes(m.bytes + Atom("moov", Track("vide", Stsz(m.sizes) + Stsc(entries) + Stco(offsets))));
    EXPECT_TRUE(gFoundJPEGs) << w.out.substr(0, 2000);
    ExpectTablesOf(m, 6);

    // The same table with a full chunk at the end: the too-many message names the exact count.
    entries.back() = {600, 7};
    w = WalkBytes(m.bytes + Atom("moov", Track("vide", Stsz(m.sizes) + Stsc(entries) + Stco(offsets))));
    EXPECT_FALSE(gFoundJPEGs);
    // The last entry now gives 7 samples to each of the chunks 600 to 1000000. That is 999401
    // chunks and 6995807 samples, and the message must name that number and not stop counting at
    // the table's limit. The size table still lists only six, so the count comes from the chunks.
    EXPECT_NE(w.out.find(std::string(kTooManyPrefix) + std::to_string((chunks - 599) * 7) + "\n"), std::string::npos);
}

namespace {

// compressBound gives the largest size the result can have. compress2 then sets size to the bytes
// it really wrote, and the unused rest of the buffer is cut off.
std::string Pack(const std::string& bytes) {
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress2((Bytef*)&out[0], &size, (const Bytef*)bytes.data(), bytes.size(), 9);
    return out.substr(0, size);
}

// The 'cmvd' payload starts with the inflated size, followed by the compressed data. The caller
// gives that size separately, so a test can claim more or less than the data holds.
std::string CompressedMovie(const std::string& dcom, uint32_t size, const std::string& data) {
    return Atom("moov", Atom("cmov", Atom("dcom", dcom) + Atom("cmvd", U32(size) + data)));
}

// A track with its ID and, when given, the image tracks it refers to.
std::string TrackWithId(uint32_t id, const char* media, const std::string& stblChildren,
                        const std::vector<uint32_t>& images = {}) {
    std::string t = Track(media, stblChildren);
    t.replace(28, 4, U32(id));   // trak and tkhd headers, then version, two times
    if (!images.empty()) {
        std::string ids;
        for (uint32_t i : images) ids += U32(i);
        t.insert(100, Atom("tref", Atom("imgt", ids)));   // after the 'tkhd'
        // The inserted atom makes the track longer, and the first four bytes are the track's size,
        // so they have to be written again after the insertion. Otherwise the track would end too
        // early for its parent.
        t.replace(0, 4, U32((uint32_t)t.size()));
    }
    return t;
}

std::string Descriptions(const std::vector<const char*>& formats) {
    std::string p = U32(0) + U32((uint32_t)formats.size());
    // Each description is 16 bytes: 4 for the size, 4 for the format, 7 zeros and a final 1. The
    // size written in front covers all of them, so the reader can step from one to the next.
    for (const char* f : formats) p += U32(16) + std::string(f, 4) + std::string(7, '\0') + "\x01";
    return Atom("stsd", p);
}

}  // namespace

// The offsets inside a compressed header are positions in the movie file, not in the inflated
// data. With the header first, its packed length depends on the offsets it contains, so the
// samples are put at a fixed distance of 2000 bytes and the 'free' atom takes up whatever the
// header leaves.
TEST(AtomReader, ACompressedHeaderIsInflatedAndWalkedWithTheFilesOffsets) {
    for (bool first : {false, true}) {
        SCOPED_TRACE(first ? "header first" : "header last");
        MovieData m = MakeMovieData(24);
        // First, the header and a 'free' atom fill 2000 bytes before the media data.
        const uint32_t before = first ? 2000 : 0;
        for (uint32_t& o : m.offsets) o += before;
        const std::string plain = Atom("moov", Track("vide", VideoTables(m, 4)) + Track("pano", Stco({8})));
        std::string movie = CompressedMovie("zlib", (uint32_t)plain.size(), Pack(plain));
        // Leaves room for the 'free' atom's own header; without it the unsigned subtraction below
        // would wrap to a huge filler length.
        ASSERT_LT(movie.size() + 8, 2000u);
        Walk w = WalkBytes(first ? movie + Atom("free", std::string(before - movie.size() - 8, '\0')) + m.bytes
                                 : m.bytes + movie);
        ASSERT_TRUE(gFoundJPEGs) << w.out;
        EXPECT_FALSE(gMovieRefused);
        EXPECT_EQ(gNumTilesPerImage, 4);
        ExpectTablesOf(m, 24);
    }
}

// A refusal covers the whole movie. The walk ends with -1, the flag is set and no images count as
// found, even when a readable track came before the compressed header or a complete plain header
// follows it. Messages that end in an open bracket leave out the detail after it.
TEST(AtomReader, ACompressedHeaderThatCannotBeReadRefusesTheMovie) {
    MovieData m = MakeMovieData(6);
    const std::string track = Track("vide", VideoTables(m, 0));
    const std::string plain = Atom("moov", track);
    const std::string packed = Pack(plain);
    std::string junk(70000, '\0');
    // The multiplication is done before the shift. The bytes are the same on every run, which
    // keeps the failing cases repeatable.
    for (size_t i = 0; i < junk.size(); i++) junk[i] = (char)(i * 7919 >> 3);
    struct Case {
        const char* name;
        std::string moov;
        std::string message;
    } cases[] = {
        {"another method", CompressedMovie("lzss", (uint32_t)plain.size(), packed),
         "ReadAtom_CMOV: the movie header is compressed with 'lzss', which cannot be read, refused\n"},
        {"a size no deflate data reaches", CompressedMovie("zlib", 0x7FFFFFFF, packed),
         "ReadAtom_CMOV: the compressed movie header claims 2147483647 bytes from " + std::to_string(packed.size()) +
             ", refused\n"},
        {"a size past what a header may have", CompressedMovie("zlib", 70u << 20, junk),
         "ReadAtom_CMOV: the compressed movie header claims 73400320 bytes from 70000, refused\n"},
        {"data that is not deflate data", CompressedMovie("zlib", (uint32_t)plain.size(), junk.substr(0, 200)),
         "ReadAtom_CMOV: the compressed movie header does not inflate ("},
        {"a size above what the data holds", CompressedMovie("zlib", (uint32_t)plain.size() + 1, packed),
         "ReadAtom_CMOV: the compressed movie header does not inflate (it holds less than it claims), refused\n"},
        {"a size below what the data holds", CompressedMovie("zlib", (uint32_t)plain.size() - 1, packed),
         "ReadAtom_CMOV: the compressed movie header does not inflate (it holds more than it claims), refused\n"},
        {"data cut short", CompressedMovie("zlib", (uint32_t)plain.size(), packed.substr(0, packed.size() / 2)),
         "ReadAtom_CMOV: the compressed movie header does not inflate (its data ends early), refused\n"},
        {"no data", Atom("moov", Atom("cmov", Atom("dcom", "zlib"))),
         "ReadAtom_CMOV: the compressed movie header has no method ('dcom') or no data ('cmvd'), refused\n"},
        {"a compressed header inside", [&] {
             std::string inner = CompressedMovie("zlib", (uint32_t)plain.size(), packed);
             return CompressedMovie("zlib", (uint32_t)inner.size(), Pack(inner));
         }(),
         "ReadAtom_CMOV: a compressed movie header inside a compressed one, refused\n"},
        // A plain track before the compressed header is no part of a movie that is refused.
        {"a plain track before it", Atom("moov", track + Atom("cmov", Atom("dcom", "zlib") + Atom("cmvd", U32(500) + junk.substr(0, 100)))),
         "ReadAtom_CMOV: the compressed movie header does not inflate ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second, plain movie header after a refused one is not read either.
        Walk w = WalkBytes(m.bytes + c.moov + plain);
        EXPECT_NE(w.out.find(c.message), std::string::npos) << w.out;
        EXPECT_TRUE(gMovieRefused);
        EXPECT_FALSE(gFoundJPEGs);
        EXPECT_EQ(w.last, -1);
    }
}

// The panorama sample holds an index, counted from 1, into the track's list of image references.
// With references {3, 4}, index 2 names track 4, whose tables must be taken even when track 3 came
// first. When the index, the reference or the sample leads to no video track, the first video
// track is taken, which is the preview in those cases.
TEST(AtomReader, TheImageTrackThePanoramaNamesIsTakenWhereverItStands) {
    MovieData m = MakeMovieData(6), preview = MakeMovieData(12);   // other sizes and positions
    const std::string image = TrackWithId(4, "vide", VideoTables(m, 0));
    const std::string small = TrackWithId(3, "vide", VideoTables(preview, 0));
    // The panorama sample sits in a 'free' atom after the media data.
    auto movie = [&](uint32_t index, std::vector<uint32_t> images, bool sampleInFile, bool imageFirst) {
        std::string sample = PanoramaSample(index, 0, 64);
        // Adds 8 to step over the header of the 'free' atom that holds the sample. The other value
        // lies far past the end of the file, so reading the sample there has to fail.
        uint32_t at = sampleInFile ? (uint32_t)m.bytes.size() + 8 : 0x7FFFFF00u;
        std::string pano = TrackWithId(2, "pano", Stsz({(uint32_t)sample.size()}) + Stco({at}), images);
        return m.bytes + Atom("free", sample) + Atom("moov", pano + (imageFirst ? image + small : small + image));
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool image;   // the image track's tables, else the preview's
    } cases[] = {
        {"the second reference, after the preview", movie(2, {3, 4}, true, false), true},
        {"the second reference, before the preview", movie(2, {3, 4}, true, true), true},
        {"the first reference", movie(1, {3, 4}, true, false), false},
        {"a reference to no track", movie(1, {9}, true, false), false},
        {"a reference to the panorama track itself", movie(1, {2}, true, false), false},
        {"an index past the references", movie(3, {3, 4}, true, false), false},
        {"a panorama sample outside the file", movie(2, {3, 4}, false, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w = WalkBytes(c.bytes);
        ASSERT_TRUE(gFoundJPEGs) << w.out;
        if (c.image) ExpectTablesOf(m, 6);
        else ExpectTablesOf(preview, 12);
        EXPECT_EQ(Count(w.out, kFastStartMessage), 1) << "the other video track is named as before";
    }
}

// One description in a JPEG format is enough for 0, wherever it stands in the list, and so is a
// list with no descriptions. Otherwise the value is the first format's four letters as one number:
// "mp4v" before "avc1" gives 0x6D703476. The images still count as found in each case, so the
// format has to be looked at separately.
TEST(AtomReader, TheTakenTracksDescriptionsTellAVideoFromJPEGs) {
    MovieData m = MakeMovieData(6);
    struct Case {
        std::vector<const char*> formats;
        UInt32 notJPEG;
    } cases[] = {{{"jpeg"}, 0},         {{"mjpa"}, 0}, {{"avc1"}, 0x61766331}, {{"avc1", "jpeg"}, 0},
                 {{"mp4v", "avc1"}, 0x6D703476}, {{}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formats.empty() ? "none" : c.formats[0]);
        WalkBytes(m.bytes + Atom("moov", Track("vide", Descriptions(c.formats) + VideoTables(m, 0))));
        EXPECT_TRUE(gFoundJPEGs);
        EXPECT_EQ(gVideoFormatNotJPEG, c.notJPEG);
    }
    // Only the taken track counts: a second video track of another codec changes nothing.
    WalkBytes(m.bytes + Atom("moov", Track("vide", Descriptions({"jpeg"}) + VideoTables(m, 0)) +
                                         Track("vide", Descriptions({"avc1"}) + VideoTables(m, 0))));
    EXPECT_EQ(gVideoFormatNotJPEG, 0u);
}
