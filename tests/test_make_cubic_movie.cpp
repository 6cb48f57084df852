// The movie-making tool: its sample tables, its track layouts, and what a third-party reader
// (ffprobe / ffmpeg) makes of its movies.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// ---- a small reader of our own for the atoms the tool writes

uint32_t BE32(const std::string& s, size_t at) {
    // A read past the end gives 0. Walk treats a size of 0 as malformed, so a truncated file ends
    // the walk and not the test program.
    if (at + 4 > s.size()) return 0;
    // Each byte goes through unsigned char first, as a plain char may be signed: F4 would become
    // FFFFFFF4 and spoil the upper bytes. With the casts, 00 00 01 F4 gives 500.
    return (uint32_t)(unsigned char)s[at] << 24 | (uint32_t)(unsigned char)s[at + 1] << 16 |
           (uint32_t)(unsigned char)s[at + 2] << 8 | (uint32_t)(unsigned char)s[at + 3];
}
uint32_t BE16(const std::string& s, size_t at) {
    if (at + 2 > s.size()) return 0;
    return (uint32_t)(unsigned char)s[at] << 8 | (uint32_t)(unsigned char)s[at + 1];
}

// One run of the sample-to-chunk table. Chunk numbers count from 1, and a run holds until the next
// entry's firstChunk, or to the last chunk if no entry follows.
struct StscEntry {
    uint32_t firstChunk, samplesPerChunk, descriptionId;
};

// The tables of one trak. sizes has an entry per sample and chunkOffsets one per chunk, counted
// from the start of the file; stsc is what links the two.
struct Track {
    std::string mediaType;         // component subtype of the media handler
    std::string sampleFormat;      // format of the first sample description
    uint32_t width = 0, height = 0;
    std::vector<StscEntry> stsc;
    std::vector<uint32_t> sizes, chunkOffsets;
};

struct Movie {
    std::vector<std::string> topLevel;  // types of the top-level atoms, in order
    std::vector<Track> tracks;
    // Cleared, and never set again, when an atom is shorter than its header, runs past its parent,
    // or leaves stray bytes at the end of a container.
    bool wellFormed = true;
};

// Reads the atoms in [begin, end) and calls itself for containers. track is null outside a trak,
// and the table branches need it, so such atoms elsewhere are skipped.
void Walk(const std::string& f, size_t begin, size_t end, Movie& m, Track* track) {
    size_t pos = begin;
    while (pos + 8 <= end) {
        const uint32_t size = BE32(f, pos);
        const std::string type = f.substr(pos + 4, 4);
        // A size below 8 cannot cover its own header, and 0 would keep pos in place for ever. The
        // special sizes 0 (to the end) and 1 (64-bit size follows) are therefore also counted as
        // malformed.
        if (size < 8 || pos + size > end) {
            m.wellFormed = false;
            return;
        }
        const size_t body = pos + 8, stop = pos + size;
        // Only the outermost call has begin 0, since a nested body starts at 8 or later. The null
        // track alone would not do, because the children of moov are walked with a null track too.
        if (track == nullptr && begin == 0) m.topLevel.push_back(type);
        if (type == "moov" || type == "mdia" || type == "minf" || type == "stbl") {
            Walk(f, body, stop, m, track);
        } else if (type == "trak") {
            m.tracks.emplace_back();
            // The pointer into the vector is used during this call only; adding the next track may
            // move the elements.
            Walk(f, body, stop, m, &m.tracks.back());
        } else if (track && type == "hdlr") {
            // A QuickTime track can hold a second hdlr for its data handler, marked "dhlr".
            // Testing for "mhlr" keeps that one from replacing the media type.
            if (f.substr(body + 4, 4) == "mhlr") track->mediaType = f.substr(body + 8, 4);
        } else if (track && type == "stsd") {
            if (BE32(f, body + 4) >= 1) {
                const size_t e = body + 8;
                track->sampleFormat = f.substr(e + 4, 4);
                // The first entry starts at body + 8. Width and height at 32 and 34 belong to the
                // layout of a video description, so they are read for jpeg and not for pano.
                if (track->sampleFormat == "jpeg") {
                    track->width = BE16(f, e + 32);
                    track->height = BE16(f, e + 34);
                }
            }
        } else if (track && type == "stsc") {
            const uint32_t n = BE32(f, body + 4);
            // The count comes from the file, so the loop also stops at the end of the atom: too
            // large a count gives a short table and never reads into the next atom. Two entries
            // need 8 + 24 bytes of body.
            for (uint32_t i = 0; i < n && body + 8 + 12 * (i + 1) <= stop; ++i)
                track->stsc.push_back({BE32(f, body + 8 + 12 * i), BE32(f, body + 12 + 12 * i),
                                       BE32(f, body + 16 + 12 * i)});
        } else if (track && type == "stsz") {
            const uint32_t n = BE32(f, body + 8);
            // If the common size were not 0, it would apply to every sample and no table would
            // follow. This field also moves the table to body + 12, where stco starts at body + 8.
            EXPECT_EQ(BE32(f, body + 4), 0u) << "common sample size must be 0 for a per-sample table";
            for (uint32_t i = 0; i < n && body + 12 + 4 * (i + 1) <= stop; ++i)
                track->sizes.push_back(BE32(f, body + 12 + 4 * i));
        } else if (track && type == "stco") {
            // Only 32-bit offsets are read. A file with 64-bit ones in co64 would leave
            // chunkOffsets empty.
            const uint32_t n = BE32(f, body + 4);
            for (uint32_t i = 0; i < n && body + 8 + 4 * (i + 1) <= stop; ++i)
                track->chunkOffsets.push_back(BE32(f, body + 8 + 4 * i));
        }
        pos = stop;
    }
    // One to seven bytes left over are too few for another header, so the container does not add
    // up.
    if (pos != end) m.wellFormed = false;
}

Movie ReadMovie(const std::string& bytes) {
    // Empty input counts as well formed but has no tracks, so callers have to look at the tracks
    // as well.
    Movie m;
    Walk(bytes, 0, bytes.size(), m, nullptr);
    return m;
}

// The bytes of every sample, found the way a general reader finds them: chunk offsets, the
// sample-to-chunk runs and the sizes together.
std::vector<std::string> SampleBytes(const std::string& file, const Track& t) {
    std::vector<std::string> out;
    // Runs on across the chunks, because sizes is one list for the whole track.
    size_t sample = 0;
    for (size_t chunk = 0; chunk < t.chunkOffsets.size(); ++chunk) {
        uint32_t perChunk = 0;
        // The runs ascend, so the last one that starts at or before this chunk wins. For 7 samples
        // in threes the runs are {1, 3} and {3, 1}: chunk index 2 is chunk 3 and holds 1 sample.
        for (const StscEntry& e : t.stsc)
            if (e.firstChunk <= chunk + 1) perChunk = e.samplesPerChunk;
        size_t at = t.chunkOffsets[chunk];
        for (uint32_t k = 0; k < perChunk && sample < t.sizes.size(); ++k, ++sample) {
            // A sample that would pass the end of the file ends the search. The result is then
            // short, so callers check its length before they index it.
            if (at + t.sizes[sample] > file.size()) return out;
            out.push_back(file.substr(at, t.sizes[sample]));
            // Samples within a chunk lie back to back; only the chunk's own start is stored.
            at += t.sizes[sample];
        }
    }
    return out;
}

std::string RunAndRead(const std::string& cmd) {
    std::string out;
    // Only standard output is captured. Commands whose errors matter add 2>&1, and a pipe that
    // cannot be opened gives an empty string.
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The exit status is dropped here, so callers judge a run by its text.
    pclose(p);
    return out;
}

bool DecodedSize(const std::string& jpeg, int& w, int& h) {
    tjhandle tj = tjInitDecompress();
    int ss = 0, cs = 0;
    // Reads the header alone, so true means that the size is readable and not that the pixels
    // decode. The handle is destroyed on either result.
    bool ok = tjDecompressHeader3(tj, (const unsigned char*)jpeg.data(), (unsigned long)jpeg.size(), &w, &h, &ss,
                                  &cs) == 0;
    tjDestroy(tj);
    return ok;
}

// Writes n distinct pattern JPEGs (sizes vary a little so that the size table matters).
std::vector<std::string> WriteJpegs(const TempDir& dir, int n, int w, int h) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
        const std::string path = dir.file("s" + std::to_string(i) + ".jpg");
        // The seed i + 1 makes each image different, so samples stored in the wrong order show up
        // as differing bytes.
        WriteFileBytes(path, MakePatternJPEG(w, h, i + 1));
        paths.push_back(path);
    }
    return paths;
}

std::string Tool() { return BuildDir() + "/tools/make_cubic_movie"; }

}  // namespace

TEST(Fixtures, JpegsDecodeToTheirSizeAndSeedsDiffer) {
    int w = 0, h = 0;
    const std::string solid = MakeSolidJPEG(40, 24, 10, 200, 30);
    ASSERT_TRUE(DecodedSize(solid, w, h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 24);
    const std::string a = MakePatternJPEG(32, 32, 1), b = MakePatternJPEG(32, 32, 2);
    ASSERT_TRUE(DecodedSize(a, w, h));
    EXPECT_EQ(w, 32);
    EXPECT_NE(a, b);
    // The same seed has to give the same bytes, which makes the fixtures repeatable from run to
    // run.
    EXPECT_EQ(a, MakePatternJPEG(32, 32, 1));
    EXPECT_EQ(MakeSolidJPEG(0, 10, 0, 0, 0), "");
}

struct LayoutCase {
    int samples;
    int perChunk;
    const char* pano;      // before, after, none
    bool secondVideo;
};

class MovieLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(MovieLayout, TablesDescribeTheSamplesAndTracksComeInOrder) {
    const LayoutCase c = GetParam();
    TempDir dir;
    const std::vector<std::string> jpegs = WriteJpegs(dir, c.samples, 24, 16);
    std::string args = "--samples-per-chunk " + std::to_string(c.perChunk) + " --pano-track " + c.pano;
    if (c.secondVideo) args += " --second-video-track";
    const std::string out = MakeCubicMovie(jpegs, dir.file("m.mov"), args);
    ASSERT_FALSE(out.empty());
    const std::string file = ReadFileBytes(out);
    const Movie m = ReadMovie(file);
    ASSERT_TRUE(m.wellFormed);
    ASSERT_GE(m.topLevel.size(), 3u);
    EXPECT_EQ(m.topLevel[0], "ftyp");
    // The brand follows the size and type of ftyp, hence offset 8. It is always four characters,
    // so "qt" is filled up with two spaces.
    EXPECT_EQ(file.substr(8, 4), "qt  ");

    std::vector<std::string> order;
    for (const Track& t : m.tracks) order.push_back(t.mediaType);
    std::vector<std::string> expected;
    if (std::string(c.pano) == "before") expected.push_back("pano");
    expected.push_back("vide");
    if (c.secondVideo) expected.push_back("vide");
    if (std::string(c.pano) == "after") expected.push_back("pano");
    ASSERT_EQ(order, expected);

    const Track* video = nullptr;
    const Track* preview = nullptr;
    const Track* pano = nullptr;
    for (const Track& t : m.tracks) {
        // The conditional picks the pointer to assign: the first vide track becomes video, a later
        // one preview. The addresses stay valid because m.tracks no longer grows.
        if (t.mediaType == "vide") (video ? preview : video) = &t;
        if (t.mediaType == "pano") pano = &t;
    }
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->sampleFormat, "jpeg");
    EXPECT_EQ(video->width, 24u);
    EXPECT_EQ(video->height, 16u);

    // Division rounded up: 7 samples in threes give (7 + 2) / 3 = 3 chunks, and 5 samples in
    // eights give 12 / 8 = 1.
    const size_t chunks = (c.samples + c.perChunk - 1) / c.perChunk;
    ASSERT_EQ(video->chunkOffsets.size(), chunks);
    ASSERT_EQ(video->sizes.size(), (size_t)c.samples);
    // One run of K per chunk, then a run for a shorter last chunk.
    ASSERT_FALSE(video->stsc.empty());
    const int rest = c.samples % c.perChunk;
    // With fewer samples than one chunk holds, such as 5 in eights, there is no full chunk and the
    // first run is already the short one.
    if (c.samples >= c.perChunk) {
        EXPECT_EQ(video->stsc[0].firstChunk, 1u);
        EXPECT_EQ(video->stsc[0].samplesPerChunk, (uint32_t)c.perChunk);
    }
    // The short chunk follows the full ones: 600 in sevens makes 85 full chunks, so the last run
    // starts at chunk 86 with 5 samples.
    if (rest) {
        EXPECT_EQ(video->stsc.back().firstChunk, (uint32_t)(c.samples / c.perChunk + 1));
        EXPECT_EQ(video->stsc.back().samplesPerChunk, (uint32_t)rest);
    }
    for (const StscEntry& e : video->stsc) EXPECT_EQ(e.descriptionId, 1u);

    const std::vector<std::string> samples = SampleBytes(file, *video);
    ASSERT_EQ(samples.size(), (size_t)c.samples);
    for (int i = 0; i < c.samples; ++i) {
        const std::string input = ReadFileBytes(jpegs[i]);
        EXPECT_EQ(video->sizes[i], input.size()) << "sample " << i;
        // Compared inside EXPECT_TRUE so that a failure prints the sample number and not two
        // binary images.
        EXPECT_TRUE(samples[i] == input) << "sample " << i << " bytes differ";
    }

    if (c.secondVideo) {
        ASSERT_NE(preview, nullptr);
        ASSERT_EQ(preview->sizes.size(), 1u);
        ASSERT_EQ(preview->chunkOffsets.size(), 1u);
        const std::vector<std::string> p = SampleBytes(file, *preview);
        ASSERT_EQ(p.size(), 1u);
        int w = 0, h = 0;
        ASSERT_TRUE(DecodedSize(p[0], w, h));
        // The preview is half the size of the 24 x 16 faces in each direction.
        EXPECT_EQ(w, 12);
        EXPECT_EQ(h, 8);
        EXPECT_EQ(preview->width, 12u);
    }
    if (pano) {
        EXPECT_EQ(pano->sampleFormat, "pano");
        ASSERT_EQ(pano->sizes.size(), 1u);
        ASSERT_EQ(pano->chunkOffsets.size(), 1u);
        EXPECT_LE(pano->chunkOffsets[0] + pano->sizes[0], file.size());
        // The pano sample needs a place of its own; the same offset would mean that it overlaps
        // the first image.
        EXPECT_NE(pano->chunkOffsets[0], video->chunkOffsets[0]);
    }
}

// The pairs cover one sample per chunk, a short last chunk (7 in threes), exactly one full chunk
// (13 in thirteens), one chunk that is not full (5 in eights), and long tables of about 600
// samples.
INSTANTIATE_TEST_SUITE_P(Layouts, MovieLayout,
                         ::testing::Values(LayoutCase{6, 1, "after", false}, LayoutCase{7, 3, "before", true},
                                           LayoutCase{13, 13, "none", false}, LayoutCase{1, 1, "after", false},
                                           LayoutCase{5, 8, "before", false}, LayoutCase{601, 1, "after", true},
                                           LayoutCase{600, 7, "none", false}));

TEST(MakeCubicMovie, FfmpegReadsTheFramesBackUnchanged) {
    // With 4 per chunk the 7 frames lie in chunks of 4 and 3, so the reader has to use the runs;
    // with 1 the chunk offsets alone are enough.
    for (int perChunk : {1, 4}) {
        SCOPED_TRACE("samples per chunk " + std::to_string(perChunk));
        TempDir dir;
        const std::vector<std::string> jpegs = WriteJpegs(dir, 7, 48, 32);
        const std::string movie = MakeCubicMovie(jpegs, dir.file("m.mov"),
                                                 "--samples-per-chunk " + std::to_string(perChunk) +
                                                     " --pano-track before --second-video-track");
        ASSERT_FALSE(movie.empty());

        // v:0 leaves the preview track out. nb_frames is what the movie states, while
        // nb_read_frames, which needs -count_frames, is what could be read; both must be 7.
        const std::string probe = RunAndRead("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                             "stream=codec_name,width,height,nb_frames,nb_read_frames -of "
                                             "default=noprint_wrappers=1 '" + movie + "' 2>&1");
        EXPECT_NE(probe.find("codec_name=mjpeg"), std::string::npos) << probe;
        EXPECT_NE(probe.find("width=48"), std::string::npos) << probe;
        EXPECT_NE(probe.find("height=32"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_frames=7"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=7"), std::string::npos) << probe;

        // Copying the stream writes each packet as stored, without which the byte comparison below
        // could not hold. Passthrough keeps frames from being dropped or repeated to suit a frame
        // rate.
        const std::string cmd = "ffmpeg -nostdin -v error -i '" + movie +
                                "' -map 0:v:0 -c:v copy -fps_mode passthrough -f image2 '" + dir.path() +
                                "/out%d.jpg' 2>&1";
        const std::string log = RunAndRead(cmd);
        // At this log level ffmpeg prints nothing but errors, so any text at all is a failure.
        EXPECT_EQ(log, "");
        for (int i = 0; i < 7; ++i) {
            // The image writer numbers its files from 1, so sample 0 is out1.jpg.
            const std::string got = dir.file("out" + std::to_string(i + 1) + ".jpg");
            ASSERT_TRUE(FileExists(got)) << "frame " << i;
            EXPECT_TRUE(ReadFileBytes(got) == ReadFileBytes(jpegs[i])) << "frame " << i;
        }
        EXPECT_FALSE(FileExists(dir.file("out8.jpg")));
    }
}

TEST(MakeCubicMovie, RefusesBadCommandLines) {
    TempDir dir;
    const std::vector<std::string> jpegs = WriteJpegs(dir, 1, 8, 8);
    const std::string out = dir.file("bad.mov");
    // Status 2 stands for a command line that is refused as written, and 1 for files that cannot
    // be read or created.
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"-o '" + out + "'", 2},                                              // no JPEGs
        {"'" + jpegs[0] + "'", 2},                                            // no output
        {"--samples-per-chunk 0 -o '" + out + "' '" + jpegs[0] + "'", 2},
        {"--samples-per-chunk x -o '" + out + "' '" + jpegs[0] + "'", 2},
        {"--pano-track middle -o '" + out + "' '" + jpegs[0] + "'", 2},
        {"--tiles 0 -o '" + out + "' '" + jpegs[0] + "'", 2},
        {"--bogus -o '" + out + "' '" + jpegs[0] + "'", 2},
        {"-o '" + out + "' '" + dir.file("missing.jpg") + "'", 1},
        {"-o '" + dir.file("no/such/dir.mov") + "' '" + jpegs[0] + "'", 1},
    };
    for (const auto& c : cases) {
        const int rc = std::system(("'" + Tool() + "' " + c.args + " 2>/dev/null").c_str());
        // system returns a wait status and not the exit code. WEXITSTATUS has a meaning only after
        // a normal exit, so this is tested first.
        ASSERT_TRUE(WIFEXITED(rc)) << c.args;
        EXPECT_EQ(WEXITSTATUS(rc), c.status) << c.args;
        EXPECT_FALSE(FileExists(out)) << c.args;
    }
    const std::string help = RunAndRead("'" + Tool() + "' --help");
    EXPECT_NE(help.find("--samples-per-chunk K"), std::string::npos);
    EXPECT_NE(help.find("--pano-track before|after|none"), std::string::npos);
}

TEST(MakeCubicMovie, KeepsUnreadableSamplesAndSizesFromTheFirstGoodImage) {
    // Fixtures for decode failures put damaged bytes into a face; the tool must store them as given.
    TempDir dir;
    std::vector<std::string> paths = WriteJpegs(dir, 6, 20, 10);
    WriteFileBytes(paths[0], "not a jpeg at all");
    const std::string movie = MakeCubicMovie(paths, dir.file("m.mov"));
    ASSERT_FALSE(movie.empty());
    const std::string file = ReadFileBytes(movie);
    const Movie m = ReadMovie(file);
    ASSERT_TRUE(m.wellFormed);
    const Track* video = nullptr;
    for (const Track& t : m.tracks)
        if (t.mediaType == "vide" && !video) video = &t;
    ASSERT_NE(video, nullptr);
    // The first file has no readable header, so 20 x 10 can only come from a later one.
    EXPECT_EQ(video->width, 20u);
    EXPECT_EQ(video->height, 10u);
    const std::vector<std::string> samples = SampleBytes(file, *video);
    ASSERT_EQ(samples.size(), 6u);
    EXPECT_EQ(samples[0], "not a jpeg at all");
}
