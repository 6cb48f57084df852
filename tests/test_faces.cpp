// Cube faces end to end: movies parsed in an instance with a live draw context, their faces
// decoded, assembled from tiles, scaled and uploaded, with a progress frame before each face.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "AuthoredMovie.h"
#include "ClaimedGL.h"
#include "Fixtures.h"
#include "movie_bytes.h"
#include "prefs.h"
#include "mac_specific.h"
#include "qtparse.h"
#include "SwapRecorder.h"
#include "render_fixture.h"
#include "texture.h"

using namespace orvalund_test;

// The state of the instance being loaded is noted at every frame.
ORVALUND_RECORD_SWAPS()
// A test may claim client storage for the GL.
ORVALUND_CLAIMABLE_GL()

namespace {

// The tests use this text both ways: it must appear when a movie yields no faces, and it must be
// missing when a video is refused by name.
const char kNoUsable[] = "No usable JPEG images were found, or we didn't find 6 which is needed to make a cubic pano\n";
const char kUntiledHeader[] = "\n\n_______SEEK & EXTRACT IMAGES_______\n\n";

// Distinct colours for tile t of face f (steps wide enough for JPEG's small errors).
Rgb TileColour(int f, int t) { return Rgb{20 + 40 * f, 10 + 24 * (t % 10), 10 + 24 * (t / 10)}; }

// Quality 95 keeps a flat colour within the few steps per channel that the colour checks allow
// after decoding, while TileColour spaces its colours at least 24 apart, so neighbouring tiles
// cannot be mistaken for each other.
std::string SolidSample(int w, int h, Rgb c) {
    return MakeSolidJPEG(w, h, (unsigned char)c.r, (unsigned char)c.g, (unsigned char)c.b, 95);
}

// A test builds JPEG samples, wraps them in a movie file with MovieOf or WriteMovie, loads that
// file into an instance with Parse, and then compares the instance's record, its textures, the
// captured output and the recorded frames with what the samples should give.
class FacesTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The amount of video memory limits the texture side, so it is pinned here to keep results
        // the same on each machine. Tests that want scaled faces lower it themselves before they
        // parse.
        PlatformSetVideoMemoryOverride(512LL * 1024 * 1024);
        gImagesAreTiled = 0;   // a movie without a video table keeps the last movie's choice
    }
    // The override is global to the process, so it is cleared here before the base class tears
    // down; left in place it would carry over into tests of other fixtures.
    void TearDown() override {
        PlatformSetVideoMemoryOverride(0);
        RenderTest::TearDown();
    }

    // Can return null, so callers check the result before using its record. The new instance
    // becomes the last entry of npps, which is why a test that destroys it early also pops that
    // entry.
    NPP Instance() {
        TestPane& pane = NewPane(160, 120, 0, 0, 160, 120);
        return NewQuietInstance(pane);
    }

    // Points the instance at the file, runs the parser while frames are being recorded, and
    // returns what the parser printed. The parser's result goes to the optional pointer. Instance
    // must have been called first, because the record and the slot both come from npp.
    std::string Parse(NPP npp, const std::string& path, OSErr* result = nullptr) {
        MyInstanceType& r = browser.Record(npp);
        r.dataFileSpec = SpecForPath(path);
        OSErr err = 0;
        std::string out;
        SwapRecorder::Record(browser.Slot(npp), [&] { out = CaptureStdout([&] { err = ParseQTMovie(browser.Slot(npp)); }); });
        if (result) *result = err;
        return out;
    }

    // The running number gives each movie its own file, so a test that loads several does not
    // overwrite one that an earlier instance was given.
    std::string WriteMovie(const std::string& bytes) {
        std::string path = dir.file("movie" + std::to_string(movies++) + ".mov");
        WriteFileBytes(path, bytes);
        return path;
    }

    // A movie of the given samples, one per chunk.
    std::string MovieOf(const std::vector<std::string>& samples, int perChunk = 0) {
        // The sample bytes come first in the file and the movie header after them, so the chunk
        // offsets computed with the samples are already file positions and need no shift for the
        // header's length.
        MovieData m = MakeMovieDataFrom(samples);
        return WriteMovie(m.bytes + Atom("moov", Track("vide", VideoTables(m, perChunk))));
    }

    Rgb FacePixel(NPP npp, int face, int x, int y) { return FaceTexel(npp, face, x, y); }

    // The texture's size as the OpenGL implementation holds it.
    void TextureSize(NPP npp, int face, int* w, int* h) {
        // Texture names belong to a context, so the instance's own context has to be current
        // before binding. The target must be the one the texture was made with, since a rectangle
        // texture cannot be bound as a 2D one.
        MyInstanceType& r = browser.Record(npp);
        MakeCurrent(npp);
        GLenum target = r.nonPowerOfTwo ? GL_TEXTURE_RECTANGLE_EXT : GL_TEXTURE_2D;
        glBindTexture(target, r.faceTextures[face]);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, w);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, h);
    }

    TempDir dir;
    // Counts the movies written so far in this test; WriteMovie uses it to number the files.
    int movies = 0;
};

// Compares each channel on its own, and a difference equal to tol still passes. The actual
// argument is expanded several times, so a call placed there reads the texel again for each use;
// it must have no side effects.
#define EXPECT_NEAR_RGB(actual, expected, tol)                                                                  \
    EXPECT_TRUE(abs((actual).r - (expected).r) <= (tol) && abs((actual).g - (expected).g) <= (tol) &&          \
                abs((actual).b - (expected).b) <= (tol))                                                        \
        << Describe(actual) << " instead of " << Describe(expected)

// Covers a small face and a large one that both keep their size, and a large one that must shrink.
// Six 1024-pixel faces at four bytes a texel come to 24 MB, which the 16 MB case cannot hold, so
// there the side drops to 608.
TEST_F(FacesTest, SixFacesBecomeSixTexturesOfTheAllowedSizeWithAFrameBeforeEach) {
    struct Case {
        SInt64 vram;
        int faceSide;
        int textureSide;
    } cases[] = {{512LL << 20, 256, 256}, {512LL << 20, 1024, 1024}, {16LL << 20, 1024, 608}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.faceSide) + " with " + std::to_string(c.vram >> 20) + " MB");
        PlatformSetVideoMemoryOverride(c.vram);
        std::vector<std::string> samples;
        for (int f = 0; f < 6; f++) samples.push_back(SolidSample(c.faceSide, c.faceSide, TileColour(f, 0)));
        NPP npp = Instance();
        ASSERT_NE(npp, nullptr);
        // Starts at a value other than success, so the zero expected below has to come from the
        // parse.
        OSErr err = 1;
        std::string out = Parse(npp, MovieOf(samples), &err);
        MyInstanceType& r = browser.Record(npp);
        EXPECT_EQ(err, 0);
        EXPECT_NE(out.find(kUntiledHeader), std::string::npos);
        EXPECT_EQ(out.find("glGetError"), std::string::npos) << out;
        EXPECT_EQ(r.texturesReady, 1);
        EXPECT_EQ(r.textureWidth, c.textureSide);
        EXPECT_EQ(r.textureHeight, c.textureSide);
        for (int f = 0; f < 6; f++) {
            ASSERT_NE(r.faceTextures[f], kNoTexture) << f;
            int w = 0, h = 0;
            TextureSize(npp, f, &w, &h);
            EXPECT_EQ(w, c.textureSide);
            EXPECT_EQ(h, c.textureSide);
            EXPECT_NEAR_RGB(FacePixel(npp, f, c.textureSide / 2, c.textureSide / 2), TileColour(f, 0), 4);
        }
        // The entry after the six faces must stay empty, which shows that the loader stopped at
        // six.
        EXPECT_EQ(r.faceTextures[6], kNoTexture);
        // The recorder holds the frames of the latest Parse alone, so the count is six in each
        // case of the loop. Each frame carries the index of the face about to load, and
        // texturesReady is still 0 because it is set only after the faces are done.
        ASSERT_EQ(SwapRecorder::frames.size(), 6u);
        for (int f = 0; f < 6; f++) {
            EXPECT_EQ(SwapRecorder::frames[(size_t)f].loadingIndex, f);
            EXPECT_EQ(SwapRecorder::frames[(size_t)f].texturesReady, 0);
        }
    }
}

// The grid is the whole part of the square root of the tiles per face. For 54 samples that is 9
// per face and a 3 x 3 grid; for 36 it is 6 per face and a 2 x 2 grid, with two samples of each
// face left over; for 12 it is 2 per face and a single tile.
TEST_F(FacesTest, TilesAreAssembledRowByRowIntoEachFace) {
    struct Case {
        int samples;
        int tileSide;
        int grid;
    } cases[] = {{24, 64, 2}, {54, 32, 3}, {36, 48, 2}, {12, 64, 1}, {600, 16, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples");
        const int perFace = c.samples / 6;
        std::vector<std::string> samples;
        // The colours follow the sample's place within its face, so in the 36-sample case the next
        // face has to start at sample 6 and not at sample 4, where the used tiles end.
        for (int f = 0; f < 6; f++)
            for (int t = 0; t < perFace; t++) samples.push_back(SolidSample(c.tileSide, c.tileSide, TileColour(f, t)));
        NPP npp = Instance();
        ASSERT_NE(npp, nullptr);
        // Six samples go into a chunk, so chunks and faces do not line up: with 24 samples, face 1
        // takes samples 4 to 7 and crosses from the first chunk into the second. The loader has to
        // work out positions inside a chunk to find them.
        std::string out = Parse(npp, MovieOf(samples, 6));
        MyInstanceType& r = browser.Record(npp);
        EXPECT_NE(out.find("\n\n_______SEEK & EXTRACT TILED IMAGES_______\n\n"), std::string::npos);
        EXPECT_NE(out.find("tileDimensions = " + std::to_string(c.grid) + "\n"), std::string::npos);
        EXPECT_NE(out.find("Face #5 has a composite size of " + std::to_string(c.grid * c.tileSide) + "\n"),
                  std::string::npos);
        EXPECT_EQ(out.find("glGetError"), std::string::npos) << out;
        ASSERT_EQ(r.texturesReady, 1);
        // Rectangle textures keep the composite's size; power-of-two ones round it up.
        int side = c.grid * c.tileSide;
        ASSERT_GE(r.textureWidth, side);
        for (int f = 0; f < 6; f++) {
            ASSERT_NE(r.faceTextures[f], kNoTexture);
            for (int v = 0; v < c.grid; v++)
                for (int h = 0; h < c.grid; h++) {
                    // The cell is measured on the texture and not on the composite, so the test
                    // holds for both kinds of texture. If 96 is rounded up to 128, the cell is 42
                    // and the centres 21, 63 and 105 fall on composite pixels 15, 47 and 78, well
                    // inside the 32-pixel tiles.
                    int cell = r.textureWidth / c.grid;
                    Rgb got = FacePixel(npp, f, h * cell + cell / 2, v * cell + cell / 2);
                    EXPECT_NEAR_RGB(got, TileColour(f, v * c.grid + h), 6) << "face " << f << " row " << v << " col " << h;
                }
        }
        ASSERT_EQ(SwapRecorder::frames.size(), 6u);
        for (int f = 0; f < 6; f++) EXPECT_EQ(SwapRecorder::frames[(size_t)f].loadingIndex, f);
        // The tile buffers are globals shared by all instances, so a slot left filled after one
        // load would be seen by the next one. The temporary image below follows the same rule.
        for (int t = 0; t < kMaxTiles; t++) {
            ASSERT_EQ(gTileGWorlds[t], nullptr);
            ASSERT_EQ(tileBuffers[t], nullptr);
        }
        EXPECT_EQ(gTempImageBuffer, nullptr);
        EXPECT_EQ(gTempImageGWorld, nullptr);
        // The instance is destroyed inside the loop, so it is also taken off npps to keep the
        // fixture from handling a destroyed instance later.
        browser.Destroy(npp);
        npps.pop_back();
    }
}

TEST_F(FacesTest, ATileThatFailsLeavesItsPlaceBlackAndTheRestLoads) {
    // Face 0: tile 1 is not a JPEG; face 1: tile 0 is not a JPEG (the grid is sized by tile 1);
    // face 2: tile 3 reads as a JPEG but cannot be decoded, where it would be decoded in place.
    std::vector<std::string> samples;
    for (int f = 0; f < 6; f++)
        for (int t = 0; t < 4; t++) {
            bool broken = (f == 0 && t == 1) || (f == 1 && t == 0);
            samples.push_back(broken ? std::string("no picture here") : SolidSample(64, 64, TileColour(f, t)));
        }
    // Sample 11 is tile 3 of face 2. It gets past the step that rejects the plain text samples and
    // fails only in the decoder, which gives the second of the two messages checked below.
    samples[2 * 4 + 3] = BreakJPEGQuantTable(samples[2 * 4 + 3]);
    NPP npp = Instance();
    ASSERT_NE(npp, nullptr);
    std::string out = Parse(npp, MovieOf(samples));
    MyInstanceType& r = browser.Record(npp);
    EXPECT_NE(out.find("DrawJPEGFromRAMIntoBuffer:  CGImageCreateWithJPEGDataProvider failed!\n"), std::string::npos);
    // Face 1 still comes out as 2 x 64 = 128 although its first tile is unreadable, because the
    // tile size is taken from the next tile that can be read.
    EXPECT_NE(out.find("Face #1 has a composite size of 128\n"), std::string::npos);
    ASSERT_EQ(r.texturesReady, 1);
    for (int f = 0; f < 6; f++) ASSERT_NE(r.faceTextures[f], kNoTexture) << f;
    EXPECT_NEAR_RGB(FacePixel(npp, 0, 32, 32), TileColour(0, 0), 6);
    // Tile 1 is the right one of the top row, so its centre is (96, 32). The tolerance is 0
    // because the place must have been cleared, not filled with a near-black leftover. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_NEAR_RGB(FacePixel(npp, 0, 96, 32), (Rgb{0, 0, 0}), 0);
    EXPECT_NEAR_RGB(FacePixel(npp, 0, 96, 96), TileColour(0, 3), 6);
    EXPECT_NEAR_RGB(FacePixel(npp, 1, 32, 32), (Rgb{0, 0, 0}), 0);
    EXPECT_NEAR_RGB(FacePixel(npp, 1, 96, 32), TileColour(1, 1), 6);
    EXPECT_NE(out.find("DrawJPEGFromRAMIntoBuffer:  the JPEG data could not be decoded!\n"), std::string::npos);
    EXPECT_NEAR_RGB(FacePixel(npp, 2, 96, 96), (Rgb{0, 0, 0}), 0);
    EXPECT_NEAR_RGB(FacePixel(npp, 2, 32, 96), TileColour(2, 2), 6);
}

TEST_F(FacesTest, ATileOfAnotherSizeIsScaledToFillItsPlace) {
    std::vector<std::string> samples;
    for (int f = 0; f < 6; f++)
        for (int t = 0; t < 4; t++) samples.push_back(SolidSample(t == 3 ? 32 : 64, t == 3 ? 32 : 64, TileColour(f, t)));
    // Sample 2 is tile 2 of face 0. Tile 0 keeps its 64 pixels, so the grid is still sized to 128
    // and this tile has to shrink in both directions by different amounts.
    samples[2] = SolidSample(100, 80, TileColour(0, 2));   // larger and not square
    NPP npp = Instance();
    ASSERT_NE(npp, nullptr);
    Parse(npp, MovieOf(samples));
    MyInstanceType& r = browser.Record(npp);
    ASSERT_EQ(r.texturesReady, 1);
    ASSERT_EQ(r.textureWidth, 128);
    for (int f = 0; f < 6; f++) {
        // The small tile reaches the far corner of its place, the large one fits inside its own.
        EXPECT_NEAR_RGB(FacePixel(npp, f, 125, 125), TileColour(f, 3), 6) << f;
        // The four tile places meet at (64, 64). Points two pixels or so to each side of it show
        // that scaling fills a place up to its border without running into the next one. An
        // unscaled 32-pixel tile 3 would end at 95 and miss (125, 125).
        EXPECT_NEAR_RGB(FacePixel(npp, f, 66, 66), TileColour(f, 3), 6) << f;
        EXPECT_NEAR_RGB(FacePixel(npp, f, 2, 125), TileColour(f, 2), 6) << f;
        EXPECT_NEAR_RGB(FacePixel(npp, f, 62, 66), TileColour(f, 2), 6) << f;
        EXPECT_NEAR_RGB(FacePixel(npp, f, 62, 62), TileColour(f, 0), 6) << f;
    }
}

TEST_F(FacesTest, FacesThatCannotBeReadStayEmptyAndTheOthersLoad) {
    std::vector<std::string> samples;
    for (int f = 0; f < 6; f++) samples.push_back(SolidSample(64, 64, TileColour(f, 0)));
    samples[3] = "garbage";
    MovieData m = MakeMovieDataFrom(samples);
    // The tables are copied so that they can be made to disagree with the sample bytes, which stay
    // as they were written.
    std::vector<uint32_t> offsets = m.offsets, sizes = m.sizes;
    offsets[1] = 0x7FFFFFF0u;         // far beyond the end of the file
    sizes[2] = 0x7FFFFFFFu;           // more bytes than the file has
    offsets[4] = 0xFFFFFFF0u;         // beyond the end, past what a signed 32-bit position holds
    // The tables are put together by hand from sizes and chunk offsets alone, so each of the six
    // offsets stands for one sample and a bad value harms just its own face.
    std::string moov = Atom("moov", Track("vide", Stsz(sizes) + Stco(offsets)));
    std::string path = WriteMovie(m.bytes + moov);
    NPP npp = Instance();
    ASSERT_NE(npp, nullptr);
    std::string out = Parse(npp, path);
    MyInstanceType& r = browser.Record(npp);
    EXPECT_EQ(r.texturesReady, 1);
    for (int f : {0, 5}) EXPECT_NE(r.faceTextures[f], kNoTexture) << f;
    // A failed face must leave neither a texture nor a buffer behind, whichever step it failed in:
    // the seek for 1 and 4, the size check for 2, the decoder for 3.
    for (int f : {1, 2, 3, 4}) {
        EXPECT_EQ(r.faceTextures[f], kNoTexture) << f;
        EXPECT_EQ(r.faceBuffers[f], nullptr) << f;
    }
    // Past the end of the file, the seek fails; a sample running past it is refused before
    // anything is allocated or read for it.
    EXPECT_EQ(CountOf(out, "SeekAndExtractImages:  SetFPos failed!  -39\n"), 2u) << out;
    // The size printed is 0x7FFFFFFF in decimal, and the file length is the samples plus the
    // header, just as WriteMovie wrote them.
    EXPECT_NE(out.find("SeekAndExtractImages: sample 2 claims 2147483647 bytes at " + std::to_string(offsets[2]) +
                       ", past the end of the file (" + std::to_string(m.bytes.size() + moov.size()) +
                       " bytes); refused!\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("SeekAndExtractImages:  FSRead failed"), std::string::npos) << out;
    EXPECT_NE(out.find("DrawJPEGFromRAMIntoBuffer:  CGImageCreateWithJPEGDataProvider failed!\n"
                       "SeekAndExtractImages:  DrawJPEGFromRAMIntoBuffer failed!\n"),
              std::string::npos);
    EXPECT_EQ(gTempImageBuffer, nullptr);
    EXPECT_EQ(gTempImageGWorld, nullptr);
}

TEST_F(FacesTest, FacesWhoseDataCannotHoldTheirSizeOrCannotBeDecodedStayEmpty) {
    std::string small = SolidSample(16, 16, TileColour(0, 0));
    std::vector<std::string> samples;
    for (int f = 0; f < 6; f++) samples.push_back(SolidSample(64, 64, TileColour(f, 0)));
    // The header claims a huge picture while the data still belongs to a 16 x 16 one. The loader
    // has to compare the two before it reserves memory for the claimed size.
    samples[0] = ClaimJPEGSize(small, 32767, 32767);
    samples[1] = ClaimJPEGSize(small, 16384, 8192);
    samples[2] = BreakJPEGQuantTable(samples[2]);
    samples[3] = samples[3].substr(0, samples[3].size() - 20);   // truncated: decodes with a warning
    NPP npp = Instance();
    ASSERT_NE(npp, nullptr);
    std::string out = Parse(npp, MovieOf(samples));
    MyInstanceType& r = browser.Record(npp);
    EXPECT_EQ(r.texturesReady, 1);
    for (int f : {0, 1, 2}) {
        EXPECT_EQ(r.faceTextures[f], kNoTexture) << f;
        EXPECT_EQ(r.faceBuffers[f], nullptr) << f;
    }
    for (int f : {3, 4, 5}) EXPECT_NE(r.faceTextures[f], kNoTexture) << f;
    // The point lies near the top left corner because a JPEG is stored from the top down: the 20
    // bytes cut from the end can spoil the last rows, but not this one.
    EXPECT_NEAR_RGB(FacePixel(npp, 3, 5, 5), TileColour(3, 0), 6);
    const std::string failed = "SeekAndExtractImages:  DrawJPEGFromRAMIntoBuffer failed!\n";
    // The two minimums agree with one byte for each 512 pixels: 16384 x 8192 / 512 = 262144, and
    // with 32767 rounded up to 32768, 32768 x 32768 / 512 = 2097152.
    for (const std::string& line :
         {"JPEG image (at least 2097152 needed), refused!\n" + failed, "JPEG image (at least 262144 needed), refused!\n" + failed,
          "DrawJPEGFromRAMIntoBuffer:  the JPEG data could not be decoded!\n" + failed})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // The progress frame comes before the face is read, so faces that fail still count and the
    // total stays at six.
    EXPECT_EQ(SwapRecorder::frames.size(), 6u);
    EXPECT_EQ(gTempImageBuffer, nullptr);
}

TEST_F(FacesTest, TilesWhoseDataCannotHoldTheirSizeLeaveTheirFacesEmpty) {
    std::string bomb = ClaimJPEGSize(SolidSample(16, 16, TileColour(0, 0)), 16383, 16383);
    std::vector<std::string> samples(24, bomb);
    NPP npp = Instance();
    ASSERT_NE(npp, nullptr);
    std::string out = Parse(npp, MovieOf(samples));
    MyInstanceType& r = browser.Record(npp);
    // The flag says that the load has run to its end, not that there is something to show: here it
    // is 1 with all six faces empty.
    EXPECT_EQ(r.texturesReady, 1);
    for (int f = 0; f < 6; f++) {
        EXPECT_EQ(r.faceTextures[f], kNoTexture) << f;
        EXPECT_NE(out.find("LoadTilesForFace: no tile of face #" + std::to_string(f) + " could be decoded"),
                  std::string::npos);
    }
    EXPECT_NE(out.find("cannot hold a 16383 x 16383 JPEG image"), std::string::npos);
}

TEST_F(FacesTest, FaceTexturesHoldExactlyWhatTheDecoderMakesOfTheirSamples) {
    // Rectangle textures keep every size, so untiled faces are the decoded samples as they are
    // and tiled faces the decoded tiles side by side. With 9 MB of video memory the side is 256,
    // so a 300-pixel face is scaled down, as the scaled copy of the decoded sample is.
    struct Case {
        SInt64 vram;
        int tiles, side;   // tiles per face (1 = untiled), the side of each sample
    } cases[] = {{512LL << 20, 1, 96}, {512LL << 20, 4, 48}, {9000000, 1, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vram) + " bytes, " + std::to_string(c.tiles) + " tiles");
        PlatformSetVideoMemoryOverride(c.vram);
        PrefsType saved = gPrefs;
        // The mode is a global preference, so the old preferences are saved first and put back
        // right after the parse, before the checks below can leave the test early.
        gPrefs.textureMode = 3;
        std::vector<std::string> samples;
        for (int k = 0; k < 6 * c.tiles; k++) samples.push_back(MakePatternJPEG(c.side, c.side, k));
        NPP npp = Instance();
        ASSERT_NE(npp, nullptr);
        Parse(npp, MovieOf(samples));
        gPrefs = saved;
        MyInstanceType& r = browser.Record(npp);
        ASSERT_EQ(r.texturesReady, 1);
        int grid = c.tiles == 4 ? 2 : 1, faceSide = grid * c.side;
        for (int f = 0; f < 6; f++) {
            std::vector<unsigned char> face((size_t)faceSide * faceSide * 4);
            for (int t = 0; t < c.tiles; t++) {
                int w = 0, h = 0;
                std::vector<unsigned char> tile = DecodeJPEGToARGB(samples[(size_t)(f * c.tiles + t)], &w, &h);
                ASSERT_EQ(w, c.side);
                // Copies the tile row by row into its place in the face. For tile 3 of a 2 x 2
                // grid of 48-pixel tiles, row 0 goes to row 48, column 48 of a 96-pixel face,
                // which is byte (48 * 96 + 48) * 4 = 18624.
                for (int y = 0; y < h; y++)
                    memcpy(&face[(((size_t)(t / grid * c.side + y)) * faceSide + (size_t)(t % grid * c.side)) * 4],
                           &tile[(size_t)y * w * 4], (size_t)w * 4);
            }
            std::vector<unsigned char> want = face;
            if (r.textureWidth != faceSide) {
                // The reference is the scaled copy of the directly decoded face.
                want.assign((size_t)r.textureWidth * r.textureHeight * 4, 0);
                // A Rect lists top, left, bottom, right, so the height comes before the width.
                Rect from = {0, 0, (SInt16)faceSide, (SInt16)faceSide};
                Rect to = {0, 0, (SInt16)r.textureHeight, (SInt16)r.textureWidth};
                GWorldPtr src = nullptr, dst = nullptr;
                // Both worlds wrap memory owned by the vectors, so the copy writes straight into
                // want, and disposing of the worlds leaves the pixels in place for the comparison.
                QTNewGWorldFromPtr(&src, k32ARGBPixelFormat, &from, nullptr, nullptr, 0, face.data(), faceSide * 4);
                QTNewGWorldFromPtr(&dst, k32ARGBPixelFormat, &to, nullptr, nullptr, 0, want.data(), r.textureWidth * 4);
                // The reference asks the same function about interpolation that the plug-in
                // provides; with another choice the scaled pixels would differ and the exact
                // comparison would fail.
                CopyPixelsFromBufferToBuffer_Mac(src, dst, &from, &to, ShouldWeInterpolate(r.textureWidth));
                DisposeGWorld(src);
                DisposeGWorld(dst);
            }
            EXPECT_TRUE(FaceTexels(npp, f) == want) << "face " << f;
        }
        if (c.side == 300) {
            EXPECT_EQ(r.textureWidth, 256);
        }
    }
}

// Runs each case with and without client storage. Without it, the face buffers must be gone after
// the load; with it, the texture may still read them, so they must live as long as the instance
// does.
TEST_F(FacesTest, WhereTheGLReadsClientMemoryEveryFaceKeepsItsBufferUntilTheInstanceGoes) {
    // Untiled faces uploaded as decoded, faces scaled down first (9 MB of video memory gives
    // 256 for 300), and faces assembled from tiles.
    struct Case {
        SInt64 vram;
        int tiles, side;
    } cases[] = {{512LL << 20, 1, 96}, {9000000, 1, 300}, {512LL << 20, 4, 48}};
    PrefsType saved = gPrefs;
    gPrefs.textureMode = 2;   // never compressed, so the buffers keep the texels' order
    for (bool claimed : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(claimed ? "client storage, " : "no client storage, ") + std::to_string(c.tiles) +
                         " tiles of " + std::to_string(c.side));
            PlatformSetVideoMemoryOverride(c.vram);
            std::vector<std::string> samples;
            for (int k = 0; k < 6 * c.tiles; k++) samples.push_back(MakePatternJPEG(c.side, c.side, k));
            NPP npp = Instance();
            ASSERT_NE(npp, nullptr);
            // The claim starts after the instance exists and lasts to the end of the loop body, so
            // it covers the load, the reading back of the texels and the destruction of the
            // instance.
            std::optional<ClientStorageClaim> claim;
            if (claimed) claim.emplace();
            std::string out = Parse(npp, MovieOf(samples));
            MyInstanceType& r = browser.Record(npp);
            ASSERT_EQ(r.texturesReady, 1);
            EXPECT_EQ(out.find("glGetError"), std::string::npos) << out;
            // A set drops repeated pointers, so six entries at the end prove that no two faces
            // share a buffer. Sharing would let a later face overwrite the memory behind an
            // earlier texture.
            std::set<const UInt8*> buffers;
            for (int f = 0; f < 6; f++) {
                ASSERT_NE(r.faceTextures[f], kNoTexture) << f;
                if (!claimed) {
                    EXPECT_EQ(r.faceBuffers[f], nullptr) << "face " << f << " is the texture's alone";
                    continue;
                }
                ASSERT_NE(r.faceBuffers[f], nullptr) << f;
                buffers.insert(r.faceBuffers[f]);
                // The buffer holds the texels as they went up, unchanged since.
                std::vector<unsigned char> texels = FaceTexels(npp, f);
                EXPECT_EQ(memcmp(r.faceBuffers[f], texels.data(), texels.size()), 0) << "face " << f;
            }
            if (claimed) {
                EXPECT_EQ(buffers.size(), 6u) << "each face has a buffer of its own";
                EXPECT_EQ(ClientStorageClaim::Requests(), 6) << "every upload asks to read client memory";
            }
            // The reference r is still read after this call: it names the record in the browser's
            // slot, and its buffer entries have to be null once the instance is gone.
            CaptureStdout([&] { browser.Destroy(npp); });
            npps.pop_back();
            for (int f = 0; f < 8; f++) EXPECT_EQ(r.faceBuffers[f], nullptr) << "freed with the instance: " << f;
        }
    gPrefs = saved;
}

TEST_F(FacesTest, AFaceCutShortAfterAnotherOfItsSizeHoldsOnlyWhatItsOwnDecodeMakes) {
    // The faces decode one after another into the same memory; a sample cut short decodes with a
    // warning, and what the decoder makes of it (whatever the memory held before) is the face.
    PrefsType saved = gPrefs;
    gPrefs.textureMode = 3;
    std::vector<std::string> samples;
    for (int k = 0; k < 6; k++) samples.push_back(MakePatternJPEG(96, 96, k));
    // Faces 3 and 5 each follow a complete face of the same size, so stale pixels from faces 2 and
    // 4 would lie exactly where a partial decode leaves a gap.
    for (int f : {3, 5}) samples[(size_t)f] = samples[(size_t)f].substr(0, samples[(size_t)f].size() / 2);
    NPP npp = Instance();
    ASSERT_NE(npp, nullptr);
    std::string out = Parse(npp, MovieOf(samples));
    gPrefs = saved;
    MyInstanceType& r = browser.Record(npp);
    ASSERT_EQ(r.texturesReady, 1);
    ASSERT_EQ(r.textureWidth, 96);
    tjhandle tj = tjInitDecompress();
    for (int f = 0; f < 6; f++) {
        std::vector<unsigned char> want[2];
        // Each sample is decoded once over zeros and once over 0xFF. A pixel the decoder skipped
        // would keep its fill and make the two results differ, so equal results mean the expected
        // face does not depend on what the memory held before.
        for (int fill = 0; fill < 2; fill++) {
            want[fill].assign((size_t)96 * 96 * 4, fill ? 0xFF : 0x00);
            const std::string& jpeg = samples[(size_t)f];
            int status = tjDecompress2(tj, (const unsigned char*)jpeg.data(), (unsigned long)jpeg.size(),
                                       want[fill].data(), 96, 0, 96, TJPF_ARGB, 0);
            // A cut sample makes the decoder report a warning with a usable picture, so only a
            // real error stops the test here.
            ASSERT_TRUE(status == 0 || tjGetErrorCode(tj) == TJERR_WARNING) << f;
        }
        ASSERT_TRUE(want[0] == want[1]) << "the decoder writes every pixel of face " << f;
        EXPECT_TRUE(FaceTexels(npp, f) == want[0]) << "face " << f;
    }
    tjDestroy(tj);
    EXPECT_EQ(gTempImageBuffer, nullptr);
    EXPECT_EQ(gTempImageGWorld, nullptr);
}

TEST_F(FacesTest, MoviesWithoutUsableFacesMakeNothing) {
    std::vector<std::string> five;
    for (int f = 0; f < 5; f++) five.push_back(SolidSample(32, 32, TileColour(f, 0)));
    NPP npp = Instance();
    ASSERT_NE(npp, nullptr);
    std::string out = Parse(npp, MovieOf(five));
    size_t only5 = out.find("This appears to only have 5\n"), header = out.find(kUntiledHeader);
    ASSERT_NE(only5, std::string::npos) << out;
    ASSERT_NE(header, std::string::npos) << out;
    EXPECT_LT(only5, header);
    // The message must follow the header directly: anything printed between the two would mean
    // that the loader had tried to read a face.
    EXPECT_EQ(out.find(kNoUsable), header + strlen(kUntiledHeader));
    EXPECT_EQ(browser.Record(npp).texturesReady, 0);
    EXPECT_TRUE(SwapRecorder::frames.empty());

    // After a tiled movie, a movie without a video track in another instance still makes nothing.
    std::vector<std::string> tiles;
    for (int k = 0; k < 24; k++) tiles.push_back(SolidSample(16, 16, TileColour(k / 4, k % 4)));
    // Four tiles per face set the global choice for tiled images. The next movie has no video
    // track to decide it again, so the loader must cope with the value left over from this one.
    NPP tiled = Instance();
    Parse(tiled, MovieOf(tiles));
    EXPECT_EQ(browser.Record(tiled).texturesReady, 1);
    NPP other = Instance();
    MovieData m = MakeMovieData(6);
    out = Parse(other, WriteMovie(m.bytes + Atom("moov", Track("soun", VideoTables(m, 0)))));
    EXPECT_NE(out.find(kNoUsable), std::string::npos);
    EXPECT_EQ(browser.Record(other).texturesReady, 0);
    for (int f = 0; f < 6; f++) EXPECT_EQ(browser.Record(other).faceTextures[f], kNoTexture);
}

TEST_F(FacesTest, AMovieThatCannotBeOpenedEndsTheParse) {
    NPP npp = Instance();
    ASSERT_NE(npp, nullptr);
    // A value other than 0 makes the reset visible: the parse has to clear the index even though
    // it fails to open the file.
    browser.Record(npp).loadingIndex = 4;
    MyInstanceType& r = browser.Record(npp);
    FSSpec spec = SpecForPath(dir.path());
    c2pstrcpy(spec.name, "missing.mov");
    r.dataFileSpec = spec;
    OSErr err = 0;
    // Calls the parser directly, because the Parse helper would replace the file spec set above.
    // The result is a plain 1, and the system's own error, -43 for a file not found, appears only
    // in the output.
    std::string out = CaptureStdout([&] { err = ParseQTMovie(browser.Slot(npp)); });
    EXPECT_EQ(err, 1);
    EXPECT_NE(out.find("Error opening QT movie's data fork.  -43\n"), std::string::npos) << out;
    EXPECT_EQ(r.loadingIndex, 0);
    EXPECT_EQ(r.texturesReady, 0);
}

TEST_F(FacesTest, MoviesOfTheFixtureToolAndOfACommonWriterLoadWhole) {
    std::vector<std::string> jpegs;
    for (int f = 0; f < 6; f++) {
        jpegs.push_back(dir.file("face" + std::to_string(f) + ".jpg"));
        WriteFileBytes(jpegs.back(), SolidSample(128, 128, TileColour(f, 0)));
    }
    // Three samples per chunk spread the faces over two chunks, and the second video track gives
    // the parser other tables that must not replace those of the faces.
    std::string toolMovie = MakeCubicMovie(jpegs, dir.file("tool.mov"), "--samples-per-chunk 3 --second-video-track");
    ASSERT_FALSE(toolMovie.empty());
    NPP npp = Instance();
    ASSERT_NE(npp, nullptr);
    Parse(npp, toolMovie);
    for (int f = 0; f < 6; f++) EXPECT_NEAR_RGB(FacePixel(npp, f, 64, 64), TileColour(f, 0), 4) << f;

    std::string common = dir.file("common.mov");
    // Six frames of one flat colour count as six untiled faces. The tolerance below is wider than
    // elsewhere because the colour also goes through the writer's own conversion and compression.
    std::string cmd = "ffmpeg -loglevel error -f lavfi -i color=0x2040C0:s=64x64 -frames 6 -c:v mjpeg -y '" + common +
                      "' </dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ffmpeg not available";
    NPP other = Instance();
    std::string out = Parse(other, common);
    MyInstanceType& r = browser.Record(other);
    ASSERT_EQ(r.texturesReady, 1) << out;
    for (int f = 0; f < 6; f++) {
        ASSERT_NE(r.faceTextures[f], kNoTexture) << f;
        EXPECT_NEAR_RGB(FacePixel(other, f, 32, 32), (Rgb{0x20, 0x40, 0xC0}), 10) << f;
    }
}

TEST_F(FacesTest, AuthoredMoviesShowTheCleanMoviesFullResolutionFaces) {
    // Faces of 48 pixels, a preview of 16, and the same faces as 2 x 2 tiles of 24.
    std::vector<std::string> faces, preview, tiles;
    for (int f = 0; f < 6; f++) {
        faces.push_back(MakePatternJPEG(48, 48, f));
        // Preview patterns 20 to 25 differ from face patterns 0 to 5, so a preview scaled up and
        // taken for a face cannot match the expected texels.
        preview.push_back(MakePatternJPEG(16, 16, 20 + f));
        for (int t = 0; t < 4; t++) tiles.push_back(MakePatternJPEG(24, 24, 10 * f + t));
    }
    std::vector<std::pair<MovieLayout, bool>> layouts;   // and whether tiled
    for (const MovieLayout& l : AuthoredLayouts()) layouts.push_back({l, false});
    // Copies the last of the authored layouts and changes only what tiling needs, so the tiled
    // case keeps that layout's other traits.
    MovieLayout tiled = AuthoredLayouts().back();
    tiled.name = "flattened, tiles 2 x 2 with the track at tile size, two chunks per face, out of order";
    tiled.trackSide = 24;
    tiled.samplesPerChunk = 2;
    tiled.chunksReversed = tiled.twoDescriptions = true;
    tiled.format = "mjpa";
    layouts.push_back({tiled, true});

    // Index 0 holds the untiled faces and index 1 the tiled ones, so isTiled can pick the set
    // directly. Both come from movies in the default layout, loaded by the same code, which makes
    // an exact comparison possible.
    std::vector<std::vector<unsigned char>> want[2];
    for (int t = 0; t < 2; t++) {
        NPP clean = Instance();
        Parse(clean, WriteMovie(MakeAuthoredMovie(t ? tiles : faces, {}, MovieLayout())));
        ASSERT_EQ(browser.Record(clean).texturesReady, 1);
        for (int f = 0; f < 6; f++) want[t].push_back(FaceTexels(clean, f));
    }
    for (const auto& [layout, isTiled] : layouts) {
        SCOPED_TRACE(layout.name);
        std::string path = WriteMovie(MakeAuthoredMovie(isTiled ? tiles : faces, preview, layout));
        // A common reader takes each of them as a movie, with every sample of its video tracks.
        std::string said;
        int packets = 0;
        EXPECT_TRUE(ProbesCleanly(path, &packets, &said)) << said;
        // A layout with a preview has six more samples in its video tracks: 6 + 6 = 12 for untiled
        // faces, or 24 + 6 = 30 for tiled ones.
        EXPECT_EQ(packets, (isTiled ? 24 : 6) + (layout.previewFirst ? 6 : 0)) << said;
        NPP npp = Instance();
        ASSERT_NE(npp, nullptr);
        std::string out = Parse(npp, path);
        MyInstanceType& r = browser.Record(npp);
        ASSERT_EQ(r.texturesReady, 1) << out;
        EXPECT_EQ(r.textureWidth, 48);
        for (int f = 0; f < 6; f++) EXPECT_TRUE(FaceTexels(npp, f) == want[isTiled][(size_t)f]) << "face " << f;
        browser.Destroy(npp);
        npps.pop_back();
    }
}

TEST_F(FacesTest, AVideoIsNamedAndNotReadAsFaces) {
    std::vector<std::string> faces;
    for (int f = 0; f < 6; f++) faces.push_back(MakePatternJPEG(32, 32, f));
    MovieLayout layout;
    // The samples stay valid JPEGs and only the format code changes, so a refusal here shows that
    // the parser goes by the code and not by the data.
    layout.format = "avc1";
    std::string generated = WriteMovie(MakeAuthoredMovie(faces, {}, layout));
    std::string common = dir.file("h264.mov");
    // Twelve frames divide evenly into two per face, so the number of samples alone would not rule
    // this file out as a panorama.
    std::string cmd = "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=64x64:rate=6 -frames:v 12 -c:v libx264 "
                      "-pix_fmt yuv420p -y " + ShellQuote(common);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg could not write " << common;
    for (const std::string& path : {generated, common}) {
        SCOPED_TRACE(path);
        NPP npp = Instance();
        std::string out = Parse(npp, path);
        std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_NE(out.find("ParseQTMovie: " + name + " is a video ('avc1'), not a cubic panorama\n"), std::string::npos)
            << out;
        // A video gets its own message in place of the general one, so the user reads one reason
        // and not two.
        EXPECT_EQ(out.find(kNoUsable), std::string::npos);
        EXPECT_EQ(browser.Record(npp).texturesReady, 0);
        EXPECT_TRUE(SwapRecorder::frames.empty()) << "no face was loaded";
    }
}

TEST_F(FacesTest, HostileSampleTablesAreRefusedBeforeAnythingIsAllocated) {
    // Movies the fuzzers found: a few kilobytes whose tables claim 2 GB samples.
    for (const char* name : {"tiled24_stsz_2g.mov", "fuzz_movie_load-slow-unit-ecbf7322.mov", "fuzz_movie-timeout-5a80e77a.mov"}) {
        SCOPED_TRACE(name);
        NPP npp = Instance();
        std::string out = Parse(npp, ORVALUND_SOURCE_DIR "/fuzz/reproducers/fuzz_movie_load/" + std::string(name));
        // Each refusal prints a line with this text. At least 20 of them, with no failed
        // allocation or read, show that the size check comes before either is tried.
        EXPECT_GE(CountOf(out, "past the end of the file"), 20u) << out.substr(0, 3000);
        EXPECT_EQ(out.find("malloc failed"), std::string::npos);
        EXPECT_EQ(out.find("LoadTilesForFace:  FSRead failed"), std::string::npos);
        for (int f = 0; f < 6; f++) EXPECT_EQ(browser.Record(npp).faceTextures[f], kNoTexture);
    }
}

TEST_F(FacesTest, AMoviePastFourGigabytesLoads) {
    // The samples lie 4.5 GB into the media data (a sparse file, so no disk is used for it),
    // which has a 64-bit size; the movie header after it has 64-bit chunk offsets.
    std::vector<std::string> faces;
    for (int f = 0; f < 6; f++) faces.push_back(SolidSample(32, 32, TileColour(f, 0)));
    const std::string ftyp = Atom("ftyp", std::string("qt  ") + U32(0) + "qt  ");
    // 9 x 2^29 is 4831838208, or 4.5 GB, which no longer fits in 32 bits: the high half is 1 and
    // the low half 0x20000000. A reader that dropped the high half would look at 512 MB, inside
    // the hole.
    const uint64_t first = 9ull << 29;
    // The co64 table starts with a zero version and flags word and the count of six; the loop then
    // adds each offset as its high half followed by its low half.
    std::string samples, co64 = U32(0) + U32(6), sizes;
    std::vector<uint32_t> sizeList;
    for (const std::string& face : faces) {
        uint64_t at = first + samples.size();
        co64 += U32((uint32_t)(at >> 32)) + U32((uint32_t)at);
        sizeList.push_back((uint32_t)face.size());
        samples += face;
    }
    // An atom's size includes its own header. This one starts right after ftyp and ends with the
    // last sample, so ftyp's length is all that is taken off.
    const uint64_t mdatSize = first + samples.size() - ftyp.size();
    // A 32-bit size of 1 tells the reader that the real size follows the type as a 64-bit number.
    const std::string head = ftyp + U32(1) + "mdat" + U32((uint32_t)(mdatSize >> 32)) + U32((uint32_t)mdatSize);
    const std::string tail = samples + Atom("moov", Track("vide", Stsz(sizeList) + Atom("co64", co64)));
    std::string path = dir.file("large.mov");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), (ssize_t)head.size());
    // Writing at the far offset leaves a hole after the head that reads as zeros, so the samples
    // land exactly at first, where the chunk offsets point.
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), (off_t)first), (ssize_t)tail.size());
    close(fd);
    NPP npp = Instance();
    std::string out = Parse(npp, path);
    MyInstanceType& r = browser.Record(npp);
    ASSERT_EQ(r.texturesReady, 1) << out;
    for (int f = 0; f < 6; f++) EXPECT_NEAR_RGB(FacePixel(npp, f, 16, 16), TileColour(f, 0), 4) << f;
    unlink(path.c_str());
}

}  // namespace
