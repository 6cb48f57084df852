// JPEG and TIFF decoding into pixel buffers and the scaled copy between offscreen images.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "TestBrowser.h"
#include "mac_specific.h"
#include "movie_bytes.h"

using namespace orvalund_test;

namespace {

// Feeds generated JPEG and TIFF data to the decoding functions and offscreen images to the copy
// function, then checks pixels, error codes and printed text against known values. Pixels are four
// bytes in the order a, r, g, b, with the top row first. Image lays an offscreen world over a
// plain buffer, so the tests read and write bytes while the copy draws through the world. The
// decoders also leave their size in the shared gTempImageRect, which has to be read before another
// decode. Buffers and worlds that a decode hands back are released by the test, the world first.
struct Argb {
    int a, r, g, b;
};

// A pixel buffer with its offscreen image.
struct Image {
    int w = 0, h = 0;
    // The object owns this memory and the world over it and releases both in its destructor, so
    // functions take an Image by reference, as FillQuadrants does.
    UInt8* pixels = nullptr;
    GWorldPtr world = nullptr;
    Image(int width, int height, Argb fill) : w(width), h(height) {
        pixels = (UInt8*)malloc((size_t)w * h * 4);
        // One counter walks the rows: with w = 4, i = 6 is column 2 of row 1.
        for (int i = 0; i < w * h; i++) Set(i % w, i / w, fill);
        // A Rect lists top, left, bottom, right, so the height comes before the width. Its fields
        // are 16-bit, which limits an Image to 32767 pixels a side.
        Rect r = {0, 0, (SInt16)h, (SInt16)w};
        // Rows are w * 4 bytes apart with no padding, the same layout Set and At compute. EXPECT
        // is used because the fatal ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, pixels, w * 4), 0);
    }
    ~Image() {
        // The world refers to the pixel memory without owning it, so it goes before the memory
        // does.
        DisposeGWorld(world);
        free(pixels);
    }
    void Set(int x, int y, Argb c) {
        // The cast makes the whole offset size_t arithmetic. With w = 8, pixel (6, 2) starts at
        // byte (2 * 8 + 6) * 4 = 88.
        UInt8* p = pixels + ((size_t)y * w + x) * 4;
        p[0] = (UInt8)c.a, p[1] = (UInt8)c.r, p[2] = (UInt8)c.g, p[3] = (UInt8)c.b;
    }
    Argb At(int x, int y) const {
        const UInt8* p = pixels + ((size_t)y * w + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// The tolerance applies to each channel separately, alpha included; the default of 0 asks for
// equal values.
bool Same(Argb x, Argb y, int tol = 0) {
    return abs(x.a - y.a) <= tol && abs(x.r - y.r) <= tol && abs(x.g - y.g) <= tol && abs(x.b - y.b) <= tol;
}

std::string Show(Argb c) {
    return "(" + std::to_string(c.a) + "," + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
           std::to_string(c.b) + ")";
}

const Argb kRed = {255, 255, 0, 0}, kGreen = {255, 0, 255, 0}, kBlue = {255, 0, 0, 255}, kWhite = {255, 255, 255, 255};
// Differs from the four quadrant colours in each channel, and its alpha of 17 is neither clear nor
// opaque, so an untouched pixel cannot pass for a copied one.
const Argb kSentinel = {17, 1, 2, 3};

// Four quadrants: red, green (top), blue, white (bottom).
void FillQuadrants(Image& img) {
    // The halves split at h / 2 and w / 2: in a 512 x 512 image, row 255 is the last of the top
    // half and column 256 the first of the right half.
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++)
            img.Set(x, y, y < img.h / 2 ? (x < img.w / 2 ? kRed : kGreen) : (x < img.w / 2 ? kBlue : kWhite));
}

Rect R(int top, int left, int bottom, int right) { return Rect{(SInt16)top, (SInt16)left, (SInt16)bottom, (SInt16)right}; }

}  // namespace

TEST(DecodeJPEG, FillsANewOpaqueBufferAndTellsItsSize) {
    std::string jpeg = MakeSolidJPEG(2048, 1024, 200, 40, 10);
    UInt8* buffer = (UInt8*)malloc(16);   // a buffer passed in is given back
    GWorldPtr world = nullptr;
    // Starts as a failure, so that only a result from the call can pass; the tests that expect an
    // error start from 0 instead.
    OSErr err = 1;
    std::string out =
        CaptureStdout([&] { err = DrawJPEGFromRAMIntoBuffer_Mac(jpeg.data(), (SInt32)jpeg.size(), &world, &buffer); });
    ASSERT_EQ(err, 0);
    EXPECT_EQ(out, "JPEG data:  width/height  2048 / 1024\n");
    EXPECT_EQ(gTempImageRect.top, 0);
    EXPECT_EQ(gTempImageRect.left, 0);
    EXPECT_EQ(gTempImageRect.bottom, 1024);
    EXPECT_EQ(gTempImageRect.right, 2048);
    ASSERT_NE(world, nullptr);
    Rect bounds;
    GetPortBounds(world, &bounds);
    EXPECT_EQ(bounds.right, 2048);
    EXPECT_EQ(bounds.bottom, 1024);
    // The world must draw into the returned buffer itself, not into a copy, so that either one
    // shows changes made through the other.
    EXPECT_EQ((void*)GetPixBaseAddr(GetGWorldPixMap(world)), (void*)buffer);
    for (int k : {0, 1023 * 2048 + 2047, 512 * 2048 + 1000}) {   // first, last and a middle pixel
        const UInt8* p = buffer + (size_t)k * 4;
        EXPECT_EQ(p[0], 255);
        // JPEG is lossy, so the colours get a margin of 3, while alpha is not stored in the file
        // and must be exactly 255.
        EXPECT_NEAR(p[1], 200, 3);
        EXPECT_NEAR(p[2], 40, 3);
        EXPECT_NEAR(p[3], 10, 3);
    }
    DisposeGWorld(world);
    free(buffer);
}

TEST(DecodeJPEG, KeepsRowsTopFirstAndColumnsLeftToRight) {
    std::string jpeg = MakePatternJPEG(64, 64, 3);   // a bright marker square in the top-left quadrant
    UInt8* buffer = nullptr;
    GWorldPtr world = nullptr;
    CaptureStdout([&] { ASSERT_EQ(DrawJPEGFromRAMIntoBuffer_Mac(jpeg.data(), (SInt32)jpeg.size(), &world, &buffer), 0); });
    auto at = [&](int x, int y) { return buffer + ((size_t)y * 64 + x) * 4; };
    EXPECT_GE(at(12, 12)[1], 235);   // inside the marker (x and y 8 to 15)
    // 51 is 63 - 12, the marker's place if the image were turned upside down and mirrored. A flip
    // in one direction only would already move the marker away from (12, 12).
    EXPECT_LT(at(51, 51)[1] + at(51, 51)[2] + at(51, 51)[3], 3 * 235);
    DisposeGWorld(world);
    free(buffer);
}

TEST(DecodeJPEG, RefusesWhatItCannotDecodeAndLeavesEverythingAsItWas) {
    std::string small = MakeSolidJPEG(16, 16, 1, 2, 3);
    std::string bomb = ClaimJPEGSize(small, 32767, 32767);
    std::string bombBytes = std::to_string(bomb.size());
    // Enough data for its blocks (one bit each), but 32767 x 15168 pixels are 1.9 GB.
    std::string padded = ClaimJPEGSize(PadJPEG(small, 1000000), 32767, 15168);
    // The sizes in the messages come from one bit per 8 x 8 block: 16384 x 8192 has 2048 * 1024
    // blocks, so 262144 bytes. Sides round up to whole blocks, so 32767 counts as 4096. The padded
    // case needs 4096 * 1896 / 8 = 970752 bytes and holds at least 1000000, so it passes that
    // check and reaches the memory limit.
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;   // the line said; "" for the generic one
    } cases[] = {
        {"not a JPEG", "this is not a picture at all", ""},
        {"nothing", "", ""},
        {"cut after its header", MakeSolidJPEG(64, 64, 1, 2, 3).substr(0, 40), ""},
        {"wider than 32767 pixels", MakeSolidJPEG(40000, 8, 9, 9, 9), ""},
        {"a few hundred bytes that claim 32767 x 32767", bomb,
         "DrawJPEGFromRAMIntoBuffer:  " + bombBytes +
             " bytes cannot hold a 32767 x 32767 JPEG image (at least 2097152 needed), refused!\n"},
        {"a few hundred bytes that claim 16384 x 8192", ClaimJPEGSize(small, 16384, 8192),
         "DrawJPEGFromRAMIntoBuffer:  " + bombBytes +
             " bytes cannot hold a 16384 x 8192 JPEG image (at least 262144 needed), refused!\n"},
        // Found by fuzzing: the decoder reads past a comment of length 0, so the size check must.
        {"a zero-length comment before a header that claims 16416 x 14352",
         ReadFileBytes(std::string(ORVALUND_SOURCE_DIR) +
                  "/fuzz/reproducers/fuzz_equirect_load/zero-length-comment-claims-16416x14352.jpg"),
         "DrawJPEGFromRAMIntoBuffer:  136 bytes cannot hold a 16416 x 14352 JPEG image (at least 460161 needed), "
         "refused!\n"},
        {"more pixels than one load may take", padded,
         "DrawJPEGFromRAMIntoBuffer:  a 32767 x 15168 image needs more memory than one load may take, refused!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Planted values that match no case, so a refused load that still stored its size would
        // show.
        gTempImageRect = R(0, 0, 77, 99);
        // A refusal must neither free nor replace the caller's buffer, so the address is kept for
        // comparison and freed here afterwards.
        UInt8* before = (UInt8*)malloc(8);
        UInt8* buffer = before;
        GWorldPtr world = nullptr;
        OSErr err = 0;
        std::string out = CaptureStdout(
            [&] { err = DrawJPEGFromRAMIntoBuffer_Mac(c.bytes.data(), (SInt32)c.bytes.size(), &world, &buffer); });
        EXPECT_EQ(err, 1);
        EXPECT_EQ(buffer, before);
        EXPECT_EQ(world, nullptr);
        EXPECT_EQ(gTempImageRect.bottom, 77);
        EXPECT_EQ(gTempImageRect.right, 99);
        // Without a given message only the function's prefix is required, which leaves the wording
        // free.
        if (c.message.empty()) EXPECT_NE(out.find("DrawJPEGFromRAMIntoBuffer:  "), std::string::npos) << out;
        else EXPECT_EQ(out, c.message);
        free(before);
    }
}

TEST(DecodeJPEG, RealFilesWithTheLeastDataPerPixelStillDecode) {
    // A flat image costs the fewest bytes a pixel: progressive grey codes little more than one
    // bit per block, a flat 4:2:0 image at low quality a few.
    std::vector<unsigned char> grey((size_t)2048 * 1024, 128), rgb((size_t)2048 * 1024 * 3, 77);
    // These are 2048 x 1024, or 256 * 128 blocks, so the size check asks for 4096 bytes; real
    // encoder output has to stay above that.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"progressive grey", EncodeJPEG(grey, 2048, 1024, TJSAMP_GRAY, 75, TJPF_GRAY, TJFLAG_PROGRESSIVE)},
        {"4:2:0 at quality 50", EncodeJPEG(rgb, 2048, 1024, TJSAMP_420, 50)},
        {"baseline 4:4:4", MakeSolidJPEG(2048, 1024, 0, 0, 0, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An encoding that failed would otherwise look like a refusal by the decoder.
        ASSERT_FALSE(c.bytes.empty());
        UInt8* buffer = nullptr;
        GWorldPtr world = nullptr;
        OSErr err = 1;
        std::string out = CaptureStdout(
            [&] { err = DrawJPEGFromRAMIntoBuffer_Mac(c.bytes.data(), (SInt32)c.bytes.size(), &world, &buffer); });
        EXPECT_EQ(err, 0) << out << c.bytes.size() << " bytes";
        DisposeGWorld(world);
        free(buffer);
    }
}

TEST(DecodeJPEG, AFailedDecodeIsReportedAndATruncatedOneKeepsWhatTheDecoderWrote) {
    std::string broken = BreakJPEGQuantTable(MakePatternJPEG(64, 64, 2));
    UInt8* buffer = nullptr;
    GWorldPtr world = nullptr;
    OSErr err = 0;
    std::string out =
        CaptureStdout([&] { err = DrawJPEGFromRAMIntoBuffer_Mac(broken.data(), (SInt32)broken.size(), &world, &buffer); });
    EXPECT_EQ(err, 1);
    EXPECT_EQ(world, nullptr);
    // The size line comes first because the header is still readable; the failure only shows once
    // the pixels are decoded.
    EXPECT_EQ(out, "JPEG data:  width/height  64 / 64\nDrawJPEGFromRAMIntoBuffer:  the JPEG data could not be decoded!\n");
    // Whether a failed decode leaves a buffer is not tested, and free accepts null as well.
    free(buffer);

    // Truncated data only warns: every row is the decoder's, the missing ones filled by it.
    std::string whole = MakePatternJPEG(64, 64, 2);
    // Multiplying first matters in integer arithmetic: 6 / 10 alone would be 0.
    std::string cut = whole.substr(0, whole.size() * 6 / 10);
    std::vector<unsigned char> reference((size_t)64 * 64 * 4, 0);
    tjhandle tj = tjInitDecompress();
    // The 0 between the two sizes is the pitch and means tightly packed rows, here 64 * 4 = 256
    // bytes, as in the buffer compared below.
    tjDecompress2(tj, (const unsigned char*)cut.data(), (unsigned long)cut.size(), reference.data(), 64, 0, 64,
                  TJPF_ARGB, 0);
    // Proves that the cut really falls into the warning case and not into a fatal error. It has to
    // be asked before the handle is destroyed.
    EXPECT_EQ(tjGetErrorCode(tj), TJERR_WARNING);
    tjDestroy(tj);
    // The old buffer is already freed, and the next call would give back whatever it is passed, so
    // the pointer has to be cleared.
    buffer = nullptr;
    world = nullptr;
    CaptureStdout([&] { err = DrawJPEGFromRAMIntoBuffer_Mac(cut.data(), (SInt32)cut.size(), &world, &buffer); });
    ASSERT_EQ(err, 0);
    EXPECT_EQ(memcmp(buffer, reference.data(), reference.size()), 0);
    DisposeGWorld(world);
    free(buffer);
}

TEST(DecodeJPEG, ALargeDecodeIntoPlaceWritesItsSquareAndKeepsEveryOtherPixel) {
    // Large enough that the destination is faulted in by worker threads before the decode, in
    // new memory and in memory written before, at a place whose rows leave pixels between them.
    const int side = 4096, tile = 2048, left = 1024, top = 1536;
    std::string jpeg = MakePatternJPEG(tile, tile, 4);
    int w = 0, h = 0;
    std::vector<unsigned char> tilePixels = DecodeJPEGToARGB(jpeg, &w, &h);
    ASSERT_EQ(w, tile);
    for (bool touched : {false, true}) {
        SCOPED_TRACE(touched ? "memory written before" : "new memory");
        size_t bytes = (size_t)side * side * 4;
        // Memory straight from the kernel is zeros until written.
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        UInt8* pixels = (UInt8*)mapped;
        // The old bytes can be computed again from their index, so no second 64 MB copy is needed.
        // The i * 7 part repeats after 256 bytes and would make all rows alike; i / 4096 adds 4
        // per row of 16384 bytes, so a shifted row shows. Byte 4097 gives 28679 + 1, which is 8
        // after the cast.
        auto before = [](size_t i) { return (UInt8)(i * 7 + i / 4096); };
        if (touched)
            for (size_t i = 0; i < bytes; i++) pixels[i] = before(i);
        Rect bounds = {0, 0, side, side};
        GWorldPtr place = nullptr;
        ASSERT_EQ(QTNewGWorldFromPtr(&place, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, pixels, side * 4), noErr);
        OSErr err = 1;
        CaptureStdout([&] { err = DrawJPEGFromRAMIntoPlace_Mac(jpeg.data(), (SInt32)jpeg.size(), place, left, top, tile); });
        ASSERT_EQ(err, noErr);
        // Mismatches are counted and checked once, since an assertion for each of 67 million bytes
        // would be slow and could flood the output.
        size_t wrong = 0;
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                size_t i = ((size_t)y * side + x) * 4;
                // The far edges are exclusive: the square covers columns 1024 to 3071 and rows
                // 1536 to 3583.
                bool inside = x >= left && x < left + tile && y >= top && y < top + tile;
                // Place coordinates become tile coordinates: (1024, 1537) is column 0 of tile row
                // 1, byte 8192 of tilePixels.
                const UInt8* want = inside ? &tilePixels[((size_t)(y - top) * tile + (x - left)) * 4] : nullptr;
                for (int c = 0; c < 4; c++) {
                    UInt8 expected = want ? want[c] : touched ? before(i + c) : 0;
                    wrong += pixels[i + c] != expected;
                }
            }
        EXPECT_EQ(wrong, 0u);
        // The world still points into the mapping, so it is disposed of before the memory is
        // unmapped.
        DisposeGWorld(place);
        munmap(mapped, bytes);
    }
}

TEST(ScaledCopy, ScalesTheSourceRectangleOntoTheDestinationRectangle) {
    Image src(512, 512, kSentinel);
    FillQuadrants(src);
    struct Case {
        // The second size doubles the width and keeps the height, so a copy that used one scale
        // for both directions would fail.
        int w, h;
    } cases[] = {{1024, 1024}, {1024, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Image dst(c.w, c.h, kSentinel);
        Rect from = R(0, 0, 512, 512), to = R(0, 0, c.h, c.w);
        // Smoothing is off, because blending could tint the pixels next to the quadrant borders
        // that are probed for exact colours.
        CopyPixelsFromBufferToBuffer_Mac(src.world, dst.world, &from, &to, false);
        // Each quadrant fills the matching quadrant of the destination, right up to its edges.
        struct Probe {
            int x, y;
            Argb c;
        } probes[] = {{c.w / 2 - 1, c.h / 2 - 1, kRed}, {c.w / 2, 0, kGreen}, {0, c.h / 2, kBlue},
                      {c.w - 1, c.h - 1, kWhite},        {c.w / 4, c.h / 4, kRed}};
        for (const Probe& p : probes) EXPECT_TRUE(Same(dst.At(p.x, p.y), p.c)) << p.x << "," << p.y << " " << Show(dst.At(p.x, p.y));
    }
}

TEST(ScaledCopy, ChangesExactlyTheDestinationRectangle) {
    Image tile(256, 256, kSentinel);
    FillQuadrants(tile);
    Image dst(1024, 1024, kSentinel);
    // Covers columns 512 to 767 and rows 256 to 511, the same size as the tile. Nothing is scaled,
    // so exact colours are expected even with smoothing on.
    Rect from = R(0, 0, 256, 256), to = R(256, 512, 512, 768);
    CopyPixelsFromBufferToBuffer_Mac(tile.world, dst.world, &from, &to, true);
    EXPECT_TRUE(Same(dst.At(512, 256), kRed));
    EXPECT_TRUE(Same(dst.At(767, 256), kGreen));
    EXPECT_TRUE(Same(dst.At(512, 511), kBlue));
    EXPECT_TRUE(Same(dst.At(767, 511), kWhite));
    // The first four points lie one pixel outside the left, right, top and bottom edges; the last
    // two are far corners.
    for (auto xy : std::vector<std::pair<int, int>>{{511, 300}, {768, 300}, {600, 255}, {600, 512}, {0, 0}, {1023, 1023}})
        EXPECT_TRUE(Same(dst.At(xy.first, xy.second), kSentinel)) << xy.first << "," << xy.second;
    // The source is left alone.
    EXPECT_TRUE(Same(tile.At(0, 0), kRed));
}

TEST(ScaledCopy, EqualRectanglesDrawAtNaturalSizeInsideTheClip) {
    Image src(256, 256, kSentinel);
    FillQuadrants(src);
    Image dst(512, 256, kSentinel);
    // Takes in just the red quadrant. The source is green at (200, 50) and blue at (50, 200), so
    // drawing outside the rectangle would overwrite the sentinel there.
    Rect same = R(0, 0, 128, 128);
    CopyPixelsFromBufferToBuffer_Mac(src.world, dst.world, &same, &same, false);
    EXPECT_TRUE(Same(dst.At(0, 0), kRed));
    EXPECT_TRUE(Same(dst.At(127, 127), kRed));
    // The natural-size drawing reaches further, but only the rectangle receives it.
    EXPECT_TRUE(Same(dst.At(200, 50), kSentinel));
    EXPECT_TRUE(Same(dst.At(50, 200), kSentinel));
}

TEST(ScaledCopy, PlainSamplingPicksSourcePixelsAndSmoothingBlendsThem) {
    Image src(2, 2, kRed);
    src.Set(1, 0, kBlue);
    src.Set(0, 1, kBlue);
    Rect from = R(0, 0, 2, 2), to = R(0, 0, 16, 16);
    Image plain(16, 16, kSentinel), smooth(16, 16, kSentinel);
    CopyPixelsFromBufferToBuffer_Mac(src.world, plain.world, &from, &to, false);
    CopyPixelsFromBufferToBuffer_Mac(src.world, smooth.world, &from, &to, true);
    int blended = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // Each source pixel becomes an 8 x 8 block. At (3, 12) the two comparisons differ, so
            // blue is expected, as in source pixel (0, 1).
            Argb expected = ((x < 8) == (y < 8)) ? kRed : kBlue;
            ASSERT_TRUE(Same(plain.At(x, y), expected)) << x << "," << y << " " << Show(plain.At(x, y));
            Argb s = smooth.At(x, y);
            // Pure red has no blue and pure blue no red, so a pixel with both above 10 must be a
            // mixture. How many there are depends on the filter, so one is enough.
            if (s.r > 10 && s.b > 10) blended++;
        }
    EXPECT_GT(blended, 0);
}

TEST(ScaledCopy, WrittenPixelsAreOpaque) {
    Image src(4, 4, Argb{0, 10, 20, 30});
    Image dst(8, 8, kSentinel);
    Rect from = R(0, 0, 4, 4), to = R(0, 0, 8, 8);
    CopyPixelsFromBufferToBuffer_Mac(src.world, dst.world, &from, &to, false);
    // The source alpha of 0 must neither be copied nor fade the colours: they arrive as 10, 20, 30
    // under an alpha of 255, give or take 1.
    EXPECT_TRUE(Same(dst.At(3, 3), Argb{255, 10, 20, 30}, 1)) << Show(dst.At(3, 3));
}

namespace {

// An RGBA TIFF of w x h whose left half is transparent.
void WriteHalfClearTIFF(const std::string& path, int w, int h) {
    ASSERT_TRUE(WriteTIFF(path, w, h, 4, [w](int x, int, unsigned char* p) {
        // Using only alpha 0 with black and alpha 255 keeps the expected values the same whether
        // or not colours are multiplied by alpha.
        bool clear = x < w / 2;
        p[0] = clear ? 0 : 30;
        p[1] = clear ? 0 : 60;
        p[2] = clear ? 0 : 90;
        p[3] = clear ? 0 : 255;
    }));
}

}  // namespace

TEST(DecodeTIFF, KeepsTheFileAlphaAndTellsTheSize) {
    TempDir dir;
    WriteHalfClearTIFF(dir.file("sprite.tif"), 8, 4);
    FSSpec spec = SpecForPath(dir.file("sprite.tif"));
    UInt8* buffer = nullptr;
    OSErr err = 1;
    std::string out = CaptureStdout([&] { err = DrawTIFFIntoBuffer_Mac(&spec, &buffer); });
    ASSERT_EQ(err, 0);
    EXPECT_EQ(out, "image size = 8 x 4\n");
    EXPECT_EQ(gTempImageRect.right, 8);
    EXPECT_EQ(gTempImageRect.bottom, 4);
    ASSERT_NE(buffer, nullptr);
    // Pixel (1, 1) lies in the clear left half, columns 0 to 3, and pixel (6, 2) below in the
    // solid right half.
    const UInt8* clear = buffer + (1 * 8 + 1) * 4;
    const UInt8* solid = buffer + (2 * 8 + 6) * 4;
    EXPECT_EQ(clear[0], 0);
    EXPECT_EQ(solid[0], 255);
    // The file stores alpha last and the buffer first, so red moves from byte 0 to byte 1.
    EXPECT_EQ(solid[1], 30);
    EXPECT_EQ(solid[2], 60);
    EXPECT_EQ(solid[3], 90);
    free(buffer);
}

TEST(DecodeTIFF, AFileThatIsNoTIFFIsRefusedWithTheImportersCode) {
    TempDir dir;
    WriteFileBytes(dir.file("bad.tif"), "not a tiff");
    FSSpec spec = SpecForPath(dir.file("bad.tif"));
    UInt8* buffer = nullptr;
    OSErr err = 0;
    std::string out = CaptureStdout([&] { err = DrawTIFFIntoBuffer_Mac(&spec, &buffer); });
    // The code itself is left open, but the message below must name the same number that the
    // function returned.
    EXPECT_NE(err, 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(out, "DrawTIFFIntoBuffer: GetGraphicsImporterForFile failed! " + std::to_string(err) + "\n");
}
