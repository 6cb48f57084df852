// Offscreen images, JPEG decoding, scaled drawing with clip, and the TIFF importer.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <pixman.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include "Bundle.h"
#include "Files.h"
#include "Fixtures.h"
#include "Images.h"
#include "TestBrowser.h"
#include "../Platform/Internal.h"

using orvalund_test::TempDir;

namespace {

// Channels are plain ints so that a colour callback can return arithmetic such as x * 5 without
// casts. EncodeJPEG narrows them to bytes, so a callback has to stay within 0..255 to get the
// colour it names.
struct RGB {
    int r, g, b;
};

// A pixel buffer as the system keeps them: A,R,G,B bytes, rows of width x 4, top first.
// Held in 32-bit words so that it is aligned like a malloc'ed buffer.
struct Pixels {
    // These must agree with words, which the constructor sizes once as width x height. Rows carry
    // no padding, which is why callers pass width * 4 as the row bytes when they wrap the buffer
    // in a port or context.
    int width = 0, height = 0;
    std::vector<uint32_t> words;
    // The fill is stored as whole words in the machine's byte order, so a test for an untouched
    // pixel compares word() with the same constant rather than looking at single channels.
    Pixels(int w, int h, uint32_t fill = 0) : width(w), height(h), words((size_t)w * h, fill) {}
    unsigned char* data() { return (unsigned char*)words.data(); }
    // The pointer addresses the pixel's alpha byte, with red, green and blue at +1, +2 and +3. In
    // a buffer 7 wide, (2, 1) is at byte (7 + 2) * 4 = 36. There is no range check, so x and y
    // must lie inside the image.
    unsigned char* at(int x, int y) { return data() + ((size_t)y * width + x) * 4; }
    // Writing byte by byte fixes the order A,R,G,B in memory whatever the machine's endianness; a
    // packed 32-bit constant would not.
    void set(int x, int y, int a, int r, int g, int b) {
        unsigned char* p = at(x, y);
        p[0] = (unsigned char)a;
        p[1] = (unsigned char)r;
        p[2] = (unsigned char)g;
        p[3] = (unsigned char)b;
    }
    // Meant for comparing a pixel with a fill value as a whole. The place of a channel within the
    // word depends on the machine's byte order, so channel checks go through at().
    uint32_t word(int x, int y) const { return words[(size_t)y * width + x]; }
};

// The callback is asked for one colour per pixel, row by row, with y = 0 at the top. The default
// quality of 95 keeps the loss small enough for the narrow colour tolerances of the tests that use
// it.
std::vector<unsigned char> EncodeJPEG(int w, int h, int subsamp, const std::function<RGB(int, int)>& colour,
                                      int quality = 95) {
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            RGB c = colour(x, y);
            unsigned char* p = &rgb[((size_t)y * w + x) * 3];
            p[0] = (unsigned char)c.r;
            p[1] = (unsigned char)c.g;
            p[2] = (unsigned char)c.b;
        }
    tjhandle tj = tjInitCompress();
    // Starting from a null pointer, with no flag that forbids reallocation, makes TurboJPEG
    // allocate the output itself. That memory must go back through tjFree, so the bytes are copied
    // into a vector first.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(tj, rgb.data(), w, w * 3, h, TJPF_RGB, &out, &size, subsamp, quality, 0);
    EXPECT_EQ(rc, 0) << tjGetErrorStr2(tj);
    std::vector<unsigned char> bytes(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// The provider comes back through the pointer even when the image is refused, so callers release
// both in either case. The null release callback leaves ownership of the bytes with the caller,
// who must keep the vector alive and unchanged until image and provider are gone.
CGImageRef MakeJPEGImage(const std::vector<unsigned char>& bytes, CGDataProviderRef* provider) {
    *provider = CGDataProviderCreateWithData((void*)bytes.data(), bytes.data(), bytes.size(), nullptr);
    if (!*provider) return nullptr;
    return CGImageCreateWithJPEGDataProvider(*provider, nullptr, true, kCGRenderingIntentDefault);
}

// Draws a JPEG into the whole of an offscreen image's context at rect, the way the decoder does.
void DrawJPEGInto(const std::vector<unsigned char>& bytes, Pixels& dst, CGRect rect, const CGRect* clip = nullptr) {
    CGDataProviderRef provider;
    CGImageRef image = MakeJPEGImage(bytes, &provider);
    ASSERT_NE(image, nullptr);
    // A Rect lists top, left, bottom, right, so the height comes before the width, the reverse of
    // the order in Pixels and CGRectMake.
    Rect bounds = {0, 0, (SInt16)dst.height, (SInt16)dst.width};
    GWorldPtr gw = nullptr;
    // The port is laid over dst's own memory, so the drawing lands in dst and no pixels have to be
    // copied back afterwards.
    ASSERT_EQ(QTNewGWorldFromPtr(&gw, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, dst.data(), dst.width * 4), 0);
    CGContextRef ctx = nullptr;
    ASSERT_EQ(QDBeginCGContext(gw, &ctx), 0);
    // The clip has to be set before the draw, since it affects only later drawing. It is in
    // context coordinates, with y growing upward from the bottom edge.
    if (clip) CGContextClipToRect(ctx, *clip);
    CGContextDrawImage(ctx, rect, image);
    CGImageRelease(image);
    EXPECT_EQ(QDEndCGContext(gw, &ctx), 0);
    CGDataProviderRelease(provider);
    CGContextRelease(ctx);
    // The port goes last, after the context that draws into it has been ended and released. The
    // pixels themselves stay with dst.
    DisposeGWorld(gw);
}

// The scaled copy of one rectangle of an image into a rectangle of another, made of the calls
// the way the plug-in makes it: the whole source drawn so that fromRect lands on toRect, clipped
// to toRect.
void ScaledCopy(Pixels& src, Pixels& dst, Rect fromRect, Rect toRect, bool interpolate) {
    // Sides are narrowed to SInt16, the type of a Rect's fields, so neither image may be wider or
    // higher than 32767.
    Rect sb = {0, 0, (SInt16)src.height, (SInt16)src.width}, db = {0, 0, (SInt16)dst.height, (SInt16)dst.width};
    GWorldPtr from = nullptr, to = nullptr;
    ASSERT_EQ(QTNewGWorldFromPtr(&from, k32ARGBPixelFormat, &sb, nullptr, nullptr, 0, src.data(), src.width * 4), 0);
    ASSERT_EQ(QTNewGWorldFromPtr(&to, k32ARGBPixelFormat, &db, nullptr, nullptr, 0, dst.data(), dst.width * 4), 0);
    Rect fromFull, toFull;
    GetPortBounds(from, &fromFull);
    GetPortBounds(to, &toFull);
    int toW = toFull.right - toFull.left, toH = toFull.bottom - toFull.top;
    // Needed to turn the top-down source rectangle into bottom-up coordinates further down; the
    // destination uses toH in the same way.
    int srcH = fromFull.bottom - fromFull.top;
    Ptr srcBase = GetPixBaseAddr(GetGWorldPixMap(from));
    Ptr dstBase = GetPixBaseAddr(GetGWorldPixMap(to));
    // The image and the context below are built on these base addresses instead of the ports, so
    // the copy reaches src and dst only if the ports hand back the very memory they were given.
    ASSERT_EQ(srcBase, (Ptr)src.data());
    ASSERT_EQ(dstBase, (Ptr)dst.data());

    // Using right and bottom as width and height is correct because both ports were made with
    // their top left corner at (0, 0).
    CGDataProviderRef provider =
        CGDataProviderCreateWithData(nullptr, srcBase, (size_t)fromFull.right * fromFull.bottom * 4, nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceUserRGB);
    ASSERT_NE(provider, nullptr);
    ASSERT_NE(space, nullptr);
    // The skip-first format makes the source's alpha byte meaningless: a pixel stored with alpha
    // 0x11 still counts as opaque and must arrive with alpha 255.
    CGImageRef image = CGImageCreate(fromFull.right, fromFull.bottom, 8, 32, fromFull.right * 4, space,
                                     kCGImageAlphaNoneSkipFirst, provider, nullptr, interpolate,
                                     kCGRenderingIntentDefault);
    CGContextRef ctx = CGBitmapContextCreate(dstBase, toW, toH, 8, toW * 4, space, kCGImageAlphaPremultipliedFirst);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(ctx, nullptr);

    // QuickDraw rectangles count rows down from the top and Core Graphics counts up from the
    // bottom, so the lower edge, height - bottom, becomes the origin. A rectangle with top 256 and
    // bottom 512 in an image 1024 high gets y = 1024 - 512 = 512 and height 256.
    CGRect srcRect = CGRectMake(fromRect.left, srcH - fromRect.bottom, fromRect.right - fromRect.left,
                                fromRect.bottom - fromRect.top);
    CGRect destRect = CGRectMake(toRect.left, toH - toRect.bottom, toRect.right - toRect.left, toRect.bottom - toRect.top);
    CGFloat W = (CGFloat)CGImageGetWidth(image), H = (CGFloat)CGImageGetHeight(image);
    CGRect drawRect = CGRectMake(0, 0, W, H);
    // The rectangles are compared after the flip, so they match only if they also sit at the same
    // distance from the bottom of their images. Then the whole image is drawn unscaled at (0, 0),
    // and the clip alone picks out the section.
    if (!CGRectEqualToRect(srcRect, destRect)) {
        // The whole image is placed so that srcRect's origin, once scaled, falls on destRect's.
        // For {0, 256, 256, 512} of a 512 square onto a 128 square, srcRect is (256, 256, 256,
        // 256) and both scales are 0.5, so drawRect becomes (-128, -128, 256, 256). Its upper
        // right quarter covers the destination exactly.
        float sx = destRect.size.width / srcRect.size.width;
        float sy = destRect.size.height / srcRect.size.height;
        drawRect = CGRectMake(destRect.origin.x - sx * srcRect.origin.x, destRect.origin.y - sy * srcRect.origin.y,
                              W * sx, H * sy);
    }
    CGContextSaveGState(ctx);
    // Without the clip the rest of the image, which drawRect also covers, would be painted around
    // the wanted section.
    CGContextClipToRect(ctx, destRect);
    CGContextDrawImage(ctx, drawRect, image);
    CGContextRestoreGState(ctx);

    CGImageRelease(image);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    CGContextRelease(ctx);
    DisposeGWorld(from);
    DisposeGWorld(to);
}

// A source whose every pixel is told apart by its colour bytes; its alpha byte is not opaque,
// so the copy's opaque output is visible.
Pixels Numbered(int w, int h) {
    // Red and green hold the low 8 bits of x and y, and blue packs bits 8 to 11 of both. Pixel
    // (300, 700) becomes red 44, green 188 and blue 0x21, that is 1 from x and 2 from y. The
    // pattern repeats after 4096 columns or rows, so in the 32767-wide case a shift by exactly
    // that much would not show.
    Pixels p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p.set(x, y, 0x11, x & 255, y & 255, ((x >> 8) & 15) | (((y >> 8) & 15) << 4));
    return p;
}

// Fills a destination so that pixels a draw must not touch can be recognised. None of its bytes is
// 0xFF, so a pixel written with opaque alpha cannot be mistaken for it in either byte order.
const uint32_t kSentinel = 0x5A3C1E07;


// Left and top are inside, right and bottom are not. Rect {4, 8, 36, 72} therefore holds columns 8
// to 71 and rows 4 to 35, and two rectangles sharing an edge have no pixel in common.
bool InRect(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Converts in two steps, path to FSRef to FSSpec. An FSRef can be made only for something that
// exists, so a test that needs the spec of a missing file has to take the spec first and delete
// the file afterwards. On false, spec must not be used.
bool SpecForPath(const std::string& path, FSSpec* spec) {
    FSRef ref;
    Boolean isDir = false;
    if (FSPathMakeRef((const UInt8*)path.c_str(), &ref, &isDir) != 0) return false;
    return FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr) == 0;
}

// ---------------------------------------------------------------------------------------------
// Offscreen images

TEST(PlatformImages, OffscreenImageOverCallerMemory) {
    // Seven pixels of 4 bytes make the 28 row bytes passed below. The sentinel fill lets the end
    // of the test show that neither creating nor disposing the port changed a pixel.
    Pixels buf(7, 5, kSentinel);
    Rect bounds = {0, 0, 5, 7};
    GWorldPtr gw = nullptr;
    ASSERT_EQ(QTNewGWorldFromPtr(&gw, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, buf.data(), 28), 0);
    ASSERT_NE(gw, nullptr);
    // Starting from 9 in all four fields shows that GetPortBounds really writes each edge, the
    // zeros included.
    Rect r = {9, 9, 9, 9};
    EXPECT_EQ(GetPortBounds(gw, &r), &r);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 5);
    EXPECT_EQ(r.right, 7);
    PixMapHandle pm = GetGWorldPixMap(gw);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(GetPixBaseAddr(pm), (Ptr)buf.data());
    // A new port reports 3 components, colour without alpha. Raising the count to 4 is how
    // ImportTiff asks for the file's alpha to be kept.
    EXPECT_EQ((*pm)->cmpCount, 3);
    SetPixMapComponentCount(pm, 4);
    EXPECT_EQ((*pm)->cmpCount, 4);
    DisposeGWorld(gw);
    for (uint32_t w : buf.words) ASSERT_EQ(w, kSentinel);   // disposing leaves the pixels alone
}

TEST(PlatformImages, OffscreenImageRefusesBadArguments) {
    Pixels buf(8, 8);
    // The empty rectangle has top equal to bottom: 8 wide but no rows.
    Rect good = {0, 0, 8, 8}, empty = {0, 0, 0, 8};
    // Each case departs in one argument from a valid call (ARGB, 8 x 8, 8 * 4 = 32 row bytes,
    // memory present), so a refusal can be put down to that argument.
    struct Case {
        const char* what;
        OSType format;
        const Rect* bounds;
        void* base;
        SInt32 rowBytes;
    } cases[] = {
        {"pixel format 16", 16, &good, buf.data(), 32},
        {"row bytes not width x 4", k32ARGBPixelFormat, &good, buf.data(), 36},
        {"no memory", k32ARGBPixelFormat, &good, nullptr, 32},
        {"no rectangle", k32ARGBPixelFormat, nullptr, buf.data(), 32},
        {"empty rectangle", k32ARGBPixelFormat, &empty, buf.data(), 32},
    };
    for (const Case& c : cases) {
        // Starting from a non-null value proves that a failed call clears the result and does not
        // merely leave it alone.
        GWorldPtr gw = (GWorldPtr)1;
        EXPECT_NE(QTNewGWorldFromPtr(&gw, c.format, c.bounds, nullptr, nullptr, 0, c.base, c.rowBytes), 0) << c.what;
        EXPECT_EQ(gw, nullptr) << c.what;
    }
}

TEST(PlatformImages, PortBoundsOfWindowAndOffscreenPorts) {
    for (int kind : {(int)kWindowPortKind, (int)kOffscreenPortKind}) {
        OpaqueGrafPtr port;
        // The port is built by hand, so everything the test does not set is zeroed first and
        // cannot influence the result.
        memset(&port, 0, sizeof port);
        port.kind = kind;
        port.width = 640;
        port.height = 480;
        port.originH = 10;   // the local origin does not move the content's size
        Rect r;
        GetPortBounds(&port, &r);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.bottom, 480);
        EXPECT_EQ(r.right, 640);
        // Preset to non-null, so the null found afterwards must have been written by the refusing
        // call.
        CGContextRef ctx = (CGContextRef)1;
        EXPECT_NE(QDBeginCGContext(&port, &ctx), 0);   // only offscreen images have a context
        EXPECT_EQ(ctx, nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// JPEG

TEST(PlatformImages, JpegDecodesToOpaquePixelsOfItsColour) {
    // The cases cover halved chroma on a large image, sides of 37 and 23 that do not fill the last
    // 8 x 8 blocks, and a single-component file. The last one needs equal channels, because
    // greyscale cannot carry a hue.
    struct Case {
        int w, h, subsamp;
        RGB colour;
    } cases[] = {
        {2048, 1024, TJSAMP_420, {200, 30, 90}},
        {37, 23, TJSAMP_444, {10, 250, 128}},
        {16, 16, TJSAMP_GRAY, {128, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " subsampling " << c.subsamp);
        std::vector<unsigned char> jpeg = EncodeJPEG(c.w, c.h, c.subsamp, [&](int, int) { return c.colour; });
        CGDataProviderRef provider;
        CGImageRef image = MakeJPEGImage(jpeg, &provider);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(CGImageGetWidth(image), (size_t)c.w);
        EXPECT_EQ(CGImageGetHeight(image), (size_t)c.h);
        CGImageRelease(image);
        CGDataProviderRelease(provider);

        // Alpha starts at 0 here, so the 255 checked below can only come from the drawing.
        Pixels buf(c.w, c.h, 0);
        DrawJPEGInto(jpeg, buf, CGRectMake(0, 0, c.w, c.h));
        // The largest error is collected and judged once, so a wrong colour gives one failure and
        // not one for each of the 2,097,152 pixels of the first case.
        int worst = 0;
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                unsigned char* p = buf.at(x, y);
                ASSERT_EQ(p[0], 255) << x << "," << y;
                worst = std::max({worst, abs(p[1] - c.colour.r), abs(p[2] - c.colour.g), abs(p[3] - c.colour.b)});
            }
        // JPEG is lossy even for a flat colour, since converting to luma and chroma and quantising
        // both round. A difference of up to 3 per channel is accepted.
        EXPECT_LE(worst, 3);
    }
}

TEST(PlatformImages, JpegRowsLandTopFirstAndOnlyWhereDrawn) {
    // Top half red, bottom half blue; drawn at natural size at (0, 0) of a larger context, it
    // sits at the context's bottom-left (coordinates grow upward).
    const int w = 32, h = 16, cw = 40, ch = 30;
    // Full-resolution chroma (4:4:4) keeps red and blue from mixing across the change at row 8, as
    // shared chroma samples could.
    std::vector<unsigned char> jpeg =
        EncodeJPEG(w, h, TJSAMP_444, [](int, int y) { return y < 8 ? RGB{255, 0, 0} : RGB{0, 0, 255}; });
    Pixels buf(cw, ch, kSentinel);
    DrawJPEGInto(jpeg, buf, CGRectMake(0, 0, w, h));
    for (int y = 0; y < ch; y++)
        for (int x = 0; x < cw; x++) {
            // With a context 30 high and an image 16 high, the image fills rows 14 to 29 as
            // counted from the top, in columns 0 to 31.
            bool inside = x < w && y >= ch - h;
            if (!inside) {
                ASSERT_EQ(buf.word(x, y), kSentinel) << x << "," << y;
                continue;
            }
            unsigned char* p = buf.at(x, y);
            ASSERT_EQ(p[0], 255);
            // y - (ch - h) is the row within the picture. Rows 0 to 5 must be red and 10 to 15
            // blue; rows 6 to 9, on either side of the change, are checked for alpha only.
            if (y - (ch - h) < 6) {
                EXPECT_GT(p[1], 240) << x << "," << y;
                EXPECT_LT(p[3], 15) << x << "," << y;
            }
            if (y - (ch - h) >= 10) {
                EXPECT_LT(p[1], 15) << x << "," << y;
                EXPECT_GT(p[3], 240) << x << "," << y;
            }
        }
}

TEST(PlatformImages, JpegScaledOrClippedDrawsOnlyInside) {
    // Left half red, right half blue, 32 x 16.
    std::vector<unsigned char> jpeg =
        EncodeJPEG(32, 16, TJSAMP_444, [](int x, int) { return x < 16 ? RGB{255, 0, 0} : RGB{0, 0, 255}; });
    {
        SCOPED_TRACE("enlarged to 64 x 32 at (8, 4) of a 80 x 40 context");
        Pixels buf(80, 40, kSentinel);
        // The flip leaves this rectangle's top where its y is: 40 - 4 - 32 = 4. The doubled
        // picture changes from red to blue at x = 8 + 16 * 2 = 40.
        DrawJPEGInto(jpeg, buf, CGRectMake(8, 4, 64, 32));
        // Top-down the drawn rectangle spans x 8..71, y 4..35.
        Rect drawn = {4, 8, 36, 72};
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 80; x++)
                if (!InRect(drawn, x, y)) ASSERT_EQ(buf.word(x, y), kSentinel) << x << "," << y;
                else ASSERT_EQ(buf.at(x, y)[0], 255);
        // Both samples lie 28 pixels from the colour change at x = 40, so smoothing around it
        // cannot affect them.
        EXPECT_GT(buf.at(12, 20)[1], 240);
        EXPECT_GT(buf.at(68, 20)[3], 240);
    }
    {
        SCOPED_TRACE("natural size, clipped to the left half");
        Pixels buf(32, 16, kSentinel);
        // The clip ends exactly where red turns to blue, so a draw that ignored it would put blue
        // over the sentinel.
        CGRect clip = CGRectMake(0, 0, 16, 16);
        DrawJPEGInto(jpeg, buf, CGRectMake(0, 0, 32, 16), &clip);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 32; x++)
                if (x >= 16) ASSERT_EQ(buf.word(x, y), kSentinel) << x << "," << y;
                else ASSERT_GT(buf.at(x, y)[1], 240) << x << "," << y;
    }
}

TEST(PlatformImages, JpegRefusesBytesThatAreNotAJpegHeader) {
    std::vector<unsigned char> good = EncodeJPEG(16, 16, TJSAMP_420, [](int, int) { return RGB{1, 2, 3}; });
    // The offset of the frame header, which carries the picture's size, lets the last two cases
    // cut the file just before it and within it.
    size_t sof = orvalund_test::FrameHeaderAt(std::string(good.begin(), good.end()));
    ASSERT_NE(sof, std::string::npos);
    // A complete PNG signature followed by the start of its first chunk: a real image format, but
    // not this one.
    const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    std::string text = "this is plainly not an image, just some words in a file";
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"text", std::vector<unsigned char>(text.begin(), text.end())},
        {"png signature", std::vector<unsigned char>(png, png + sizeof png)},
        {"start-of-image marker only", std::vector<unsigned char>(good.begin(), good.begin() + 2)},
        {"cut before the frame header", std::vector<unsigned char>(good.begin(), good.begin() + sof)},
        {"cut inside the frame header", std::vector<unsigned char>(good.begin(), good.begin() + sof + 6)},
    };
    for (const Case& c : cases) {
        CGDataProviderRef provider;
        CGImageRef image = MakeJPEGImage(c.bytes, &provider);
        EXPECT_EQ(image, nullptr) << c.what;
        // The image is null in the expected outcome, which CGImageRelease accepts. The provider
        // was created all the same and has to be released for each case.
        CGImageRelease(image);
        CGDataProviderRelease(provider);
    }
    // No bytes at all.
    CGDataProviderRef empty = CGDataProviderCreateWithData(nullptr, good.data(), 0, nullptr);
    // The empty provider was given a valid pointer with a length of 0, so it is the missing bytes
    // that cause the refusal and not a null address.
    EXPECT_EQ(CGImageCreateWithJPEGDataProvider(empty, nullptr, true, kCGRenderingIntentDefault), nullptr);
    CGDataProviderRelease(empty);
}

TEST(PlatformImages, JpegRefusesSidesAbove32767) {
    std::vector<unsigned char> good = EncodeJPEG(16, 16, TJSAMP_420, [](int, int) { return RGB{1, 2, 3}; });
    // 32767 is the largest value a Rect's SInt16 fields can hold. The limit is tried from both
    // sides and for width and height apart, so a check of only one of them would be noticed.
    struct Case {
        int w, h;
        bool accepted;
    } cases[] = {{32768, 16, false}, {16, 32768, false}, {60000, 60000, false}, {32767, 16, true}, {16, 32767, true}};
    for (const Case& c : cases) {
        // Only the size in the header changes; the compressed data still describes 16 x 16 pixels.
        // The accepted cases are therefore opened and measured but not drawn.
        std::string claimed = orvalund_test::ClaimJPEGSize(std::string(good.begin(), good.end()), c.w, c.h);
        ASSERT_FALSE(claimed.empty()) << "no frame header";
        std::vector<unsigned char> j(claimed.begin(), claimed.end());
        CGDataProviderRef provider;
        CGImageRef image = MakeJPEGImage(j, &provider);
        if (c.accepted) {
            ASSERT_NE(image, nullptr) << c.w << "x" << c.h;
            EXPECT_EQ(CGImageGetWidth(image), (size_t)c.w);
            EXPECT_EQ(CGImageGetHeight(image), (size_t)c.h);
        } else {
            EXPECT_EQ(image, nullptr) << c.w << "x" << c.h;
        }
        CGImageRelease(image);
        CGDataProviderRelease(provider);
    }
}

// The shared walk of a JPEG's segments (the web's JPEG open answers from it alone) refuses what
// TurboJPEG's header read refuses, and reads the same size from what it accepts.
TEST(PlatformImages, JpegHeaderWalkAgreesWithTheDecodersHeaderRead) {
    // At 48 x 32 the largest channel values are 47 * 5 = 235 and 31 * 7 = 217, so nothing wraps
    // when the encoder narrows to bytes.
    std::vector<unsigned char> v = EncodeJPEG(48, 32, TJSAMP_420, [](int x, int y) { return RGB{x * 5, y * 7, 90}; });
    const std::string good(v.begin(), v.end());
    // Where the first segment with this marker starts (its 0xFF).
    auto at = [](const std::string& j, unsigned marker) {
        // The walk starts behind the two-byte start-of-image marker. It gives npos if it meets a
        // byte that is not 0xFF or runs out of room for a marker and its length.
        size_t pos = 2;
        while (pos + 4 <= j.size() && (unsigned char)j[pos] == 0xFF) {
            if ((unsigned char)j[pos + 1] == marker) return pos;
            // A segment's big-endian length counts its own two bytes but not the marker's, hence
            // the extra 2. A JFIF segment at offset 2 with length 16 is followed by the next
            // marker at 2 + 2 + 16 = 20.
            pos += 2 + (((size_t)(unsigned char)j[pos + 2] << 8) | (unsigned char)j[pos + 3]);
        }
        return std::string::npos;
    };
    // These are the baseline frame header, the first Huffman table, the first quantisation table
    // and the scan header. The cases below are made by patching the good file at offsets counted
    // from them.
    const size_t sof = at(good, 0xC0), dht = at(good, 0xC4), dqt = at(good, 0xDB), sos = at(good, 0xDA);
    ASSERT_TRUE(sof != std::string::npos && dht != std::string::npos && dqt != std::string::npos && sos != std::string::npos);
    // Overwrites as many bytes as it is given, so the file keeps its length and the other segments
    // keep their places.
    auto with = [&](size_t pos, const std::string& bytes) { std::string j = good; j.replace(pos, bytes.size(), bytes); return j; };
    // Inserting moves what follows, which does no harm because both helpers start from a fresh
    // copy of the good file and the offsets are used once per copy.
    auto insert = [&](size_t pos, const std::string& bytes) { std::string j = good; j.insert(pos, bytes); return j; };
    std::vector<unsigned char> p = EncodeJPEG(40, 24, TJSAMP_444, [](int x, int) { return RGB{x, 0, 0}; });
    std::string progressive;
    {
        tjhandle tj = tjInitTransform();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // Zeroing the structure selects no rotation, no crop and no custom filter, so the
        // transform only rewrites the same coefficients as a progressive file.
        tjtransform t{};
        t.options = TJXOPT_PROGRESSIVE;
        ASSERT_EQ(tjTransform(tj, p.data(), p.size(), 1, &out, &size, &t, 0), 0);
        progressive.assign((const char*)out, size);
        tjFree(out);
        tjDestroy(tj);
    }
    // The length 0x000E covers itself, the 5 letters, 6 bytes of version and flags, and the
    // transform: 2 + 5 + 6 + 1 = 14. The literal is split before Adobe because the A would
    // otherwise be read as part of the hex escape, and the explicit 15 keeps the embedded zeros.
    auto adobe = [](int transform) { return std::string("\xFF\xEE\x00\x0E" "Adobe\x00\x64\x00\x00\x00\x00", 15) + (char)transform; };
    // The JFIF marker (the first segment) replaced by an Adobe one.
    auto adobeOnly = [&](int transform) {
        std::string j = good;
        // The count comes to the first segment's length plus 2 for its marker, so the whole
        // segment goes. With a length of 16, the 18 bytes from offset 2 give way to the 16 of the
        // Adobe segment.
        return j.replace(2, 4 + (((size_t)(unsigned char)j[4] << 8) | (unsigned char)j[5]) - 2, adobe(transform));
    };
    // The fixture's encoder takes raw samples and a pixel format. The local one builds RGB from a
    // callback and could not produce a file of four components.
    const std::string cmyk = orvalund_test::EncodeJPEG(std::vector<unsigned char>(16 * 8 * 4, 77), 16, 8, TJSAMP_444, 90,
                                                       TJPF_CMYK);
    const std::string grey = orvalund_test::EncodeJPEG(std::vector<unsigned char>(20 * 12, 128), 20, 12, TJSAMP_GRAY, 90,
                                                       TJPF_GRAY);
    // Offsets in a frame header, from its 0xFF: length at 2, sample precision at 4, height at 5,
    // width at 7, and the first component's sampling factors at 11. Three components give a length
    // of 8 + 3 * 3 = 17, so 0x14 = 20 claims room for a fourth. Sampling 0x51 means 5 across and 1
    // down, where 4 is the largest factor allowed.
    struct Case {
        const char* what;
        // For the other segments: a Huffman table's code counts start at 5, a quantisation table's
        // number is at 4 and may be 0 to 3, and a scan's first component id is at 5. Offset 11 of
        // the file is the JFIF major version, after 2 bytes of start marker, 4 of marker and
        // length, and the 5 of the zero-terminated name. A restart interval has length 4, and a
        // comment's length cannot be below 2.
        std::string bytes;
    } cases[] = {
        {"a baseline JPEG", good},
        {"a progressive one", progressive},
        {"a greyscale one", grey},
        {"stray bytes before a marker", insert(dqt, "xx")},
        {"the header alone: cut before the scan", good.substr(0, sos)},
        {"cut inside the scan header", good.substr(0, sos + 6)},
        {"cut inside a Huffman table", good.substr(0, dht + 10)},
        {"a Huffman table counting more codes than it holds", with(dht + 5, std::string(1, '\xF0'))},
        {"a quantisation table numbered 5", with(dqt + 4, std::string(1, '\x05'))},
        {"a frame header one component too long", with(sof + 2, std::string("\x00\x14", 2))},
        {"a width of 0", with(sof + 7, std::string("\x00\x00", 2))},
        {"a lossless frame", with(sof + 1, std::string(1, '\xC3'))},
        {"a second start of image", insert(2, "\xFF\xD8")},
        {"an end of image before the scan", insert(sos, "\xFF\xD9")},
        {"a marker the decoder does not know", insert(sos, std::string("\xFF\xF3\x00\x04\x00\x00", 6))},
        {"a scan of a component the frame lacks", with(sos + 5, std::string(1, '\x09'))},
        {"a restart interval of the wrong length", insert(sos, std::string("\xFF\xDD\x00\x05\x00\x10\x00", 7))},
        {"a short comment length", insert(sos, std::string("\xFF\xFE\x00\x01", 4))},
        {"a stuffed zero before a marker", insert(sos, std::string("\xFF\x00", 2))},
        {"12 bits a sample", with(sof + 4, std::string(1, '\x0C'))},
        {"a sampling factor of 5", with(sof + 11, std::string(1, '\x51'))},
        {"JFIF version 2", with(11, std::string(1, '\x02'))},
        {"an Adobe colour transform of 2 beside JFIF", insert(sos, adobe(2))},
        {"an Adobe colour transform of 2 alone", adobeOnly(2)},
        {"an Adobe colour transform of 1 alone", adobeOnly(1)},
        {"four components (CMYK)", cmyk},
    };
    for (const Case& c : cases) {
        // A handle of its own, as each open has natively: a handle keeps a warning from one read to the next.
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0, subsamp = 0, colourspace = 0;
        // The Linux platform's open: TurboJPEG's header, no CMYK or YCCK.
        bool native = tjDecompressHeader3(tj, (const unsigned char*)c.bytes.data(), (unsigned long)c.bytes.size(), &w,
                                          &h, &subsamp, &colourspace) == 0 &&
                      colourspace != TJCS_CMYK && colourspace != TJCS_YCCK;
        tjDestroy(tj);
        PlatformJPEGHeader header;
        bool shared = PlatformReadJPEGHeader(c.bytes.data(), c.bytes.size(), &header);
        // The cases carry no expected verdict: TurboJPEG's answer is the reference, and the shared
        // reader must give the same one. The reader's own reason is added to the message when it
        // has one.
        EXPECT_EQ(shared, native) << c.what << (header.problem ? std::string(": ") + header.problem : std::string());
        // The sizes mean something only where both accepted the header.
        if (shared && native) {
            EXPECT_TRUE(header.width == w && header.height == h) << c.what;
        }
    }
}

TEST(PlatformImages, DataProviderWrapsBytesAndReleasesThemWithTheLastReference) {
    // The callback is a plain C function and cannot capture anything, so it reports through this
    // record, passed in as the provider's info pointer.
    struct Record {
        int calls = 0;
        void* info = nullptr;
        const void* data = nullptr;
        size_t size = 0;
    } record;
    Pixels src(4, 4);
    CGDataProviderRef provider = CGDataProviderCreateWithData(
        &record, src.data(), 64, [](void* info, const void* data, size_t size) {
            Record* r = (Record*)info;
            r->calls++;
            r->info = info;
            r->data = data;
            r->size = size;
        });
    ASSERT_NE(provider, nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef image = CGImageCreate(4, 4, 8, 32, 16, space, kCGImageAlphaNoneSkipFirst, provider, nullptr, false,
                                     kCGRenderingIntentDefault);
    ASSERT_NE(image, nullptr);
    // This drops the creator's reference only. The image took its own when it was made, so the
    // bytes must not be released yet.
    CGDataProviderRelease(provider);
    EXPECT_EQ(record.calls, 0);   // the image still holds it
    CFRelease(image);             // the common release drops the image's reference as well
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.info, &record);
    EXPECT_EQ(record.data, src.data());
    EXPECT_EQ(record.size, 64u);
    CGColorSpaceRelease(space);
}

TEST(PlatformImages, RawImageAndContextRefuseWhatTheyCannotDescribe) {
    Pixels buf(16, 16);
    CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceUserRGB);
    ASSERT_NE(space, nullptr);
    // The full provider holds exactly 16 rows of 64 bytes, 1024 in all, and the other is a single
    // byte short of that.
    CGDataProviderRef full = CGDataProviderCreateWithData(nullptr, buf.data(), 16 * 16 * 4, nullptr);
    CGDataProviderRef tooSmall = CGDataProviderCreateWithData(nullptr, buf.data(), 16 * 16 * 4 - 1, nullptr);
    // Each case spoils one thing in a valid description of 16 x 16 pixels. Rows of 68 bytes are
    // acceptable in themselves, but even with an unpadded last row they need 15 * 68 + 64 = 1084
    // bytes, more than the provider's 1024.
    struct Case {
        const char* what;
        size_t w, h, bpc, bpp, rowBytes;
        CGBitmapInfo info;
        CGDataProviderRef provider;
    } cases[] = {
        {"bytes shorter than the rows", 16, 16, 8, 32, 64, kCGImageAlphaNoneSkipFirst, tooSmall},
        {"rows wider than the bytes", 16, 16, 8, 32, 68, kCGImageAlphaNoneSkipFirst, full},
        {"row bytes below width x 4", 16, 16, 8, 32, 60, kCGImageAlphaNoneSkipFirst, full},
        {"24 bits per pixel", 16, 16, 8, 24, 48, kCGImageAlphaNoneSkipFirst, full},
        {"alpha last", 16, 16, 8, 32, 64, kCGImageAlphaLast, full},
        {"no width", 0, 16, 8, 32, 64, kCGImageAlphaNoneSkipFirst, full},
        {"no provider", 16, 16, 8, 32, 64, kCGImageAlphaNoneSkipFirst, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGImageCreate(c.w, c.h, c.bpc, c.bpp, c.rowBytes, space, c.info, c.provider, nullptr, false,
                                kCGRenderingIntentDefault),
                  nullptr)
            << c.what;
    // The same arguments with nothing spoiled must succeed, which shows that the refusals above
    // were not caused by the colour space or the provider.
    CGImageRef ok = CGImageCreate(16, 16, 8, 32, 64, space, kCGImageAlphaNoneSkipFirst, full, nullptr, false,
                                  kCGRenderingIntentDefault);
    EXPECT_NE(ok, nullptr);
    CGImageRelease(ok);

    // The context refuses in the same way: rows shorter than 16 * 4, no memory to draw into, or
    // alpha stored last.
    EXPECT_EQ(CGBitmapContextCreate(buf.data(), 16, 16, 8, 60, space, kCGImageAlphaPremultipliedFirst), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(nullptr, 16, 16, 8, 64, space, kCGImageAlphaPremultipliedFirst), nullptr);
    EXPECT_EQ(CGBitmapContextCreate(buf.data(), 16, 16, 8, 64, space, kCGImageAlphaLast), nullptr);
    EXPECT_EQ(CGColorSpaceCreateWithName(CFSTR("kCGColorSpaceGenericCMYK")), nullptr);
    CGDataProviderRelease(full);
    CGDataProviderRelease(tooSmall);
    CGColorSpaceRelease(space);
}

// ---------------------------------------------------------------------------------------------
// Scaled copies

// Nearest sampling: destination pixel centre u (in source pixels) takes the source pixel that
// contains it, the left/upper one on a boundary.
int NearestIndex(double u, int limit) {
    // Taking ceil(u) - 1 rather than floor(u) is what settles boundaries to the left: u = 1.5
    // gives 1, and u = 2.0 gives 1 as well, where floor would give 2. The clamp covers u = 0,
    // which would otherwise give -1, and values past the end.
    int i = (int)ceil(u) - 1;
    return i < 0 ? 0 : (i >= limit ? limit - 1 : i);
}

struct CopyCase {
    const char* what;
    int srcW, srcH, dstW, dstH;
    // Both are in the order top, left, bottom, right, counted from the top. {0, 256, 256, 512} is
    // thus the upper right quarter of a 512 square.
    Rect from, to;
};

// Used by the nearest and the smooth test alike. Where a case has room around the target
// rectangle, that room proves that nothing outside it is written.
const CopyCase kCopyCases[] = {
    {"512 square doubled onto 1024 square", 512, 512, 1024, 1024, {0, 0, 512, 512}, {0, 0, 1024, 1024}},
    {"512 square stretched onto 1024 x 512", 512, 512, 1024, 512, {0, 0, 512, 512}, {0, 0, 512, 1024}},
    {"256 tile into a square of a 1024 image", 256, 256, 1024, 1024, {0, 0, 256, 256}, {256, 512, 512, 768}},
    {"equal rectangles: natural size, clipped", 64, 64, 64, 64, {16, 8, 48, 40}, {16, 8, 48, 40}},
    {"lower right section at its size into another place", 96, 64, 56, 48, {32, 48, 64, 96}, {9, 3, 41, 51}},
    {"right half of the top reduced to the whole", 512, 512, 128, 128, {0, 256, 256, 512}, {0, 0, 128, 128}},
    {"whole 300 x 200 reduced to 128 square", 300, 200, 128, 128, {0, 0, 200, 300}, {0, 0, 128, 128}},
    {"section enlarged into the middle", 300, 200, 200, 100, {100, 150, 200, 300}, {10, 20, 90, 180}},
    {"tall enlargement, many rows", 16, 640, 8, 2560, {0, 0, 640, 16}, {0, 0, 2560, 8}},
    {"tall reduction of a lower part", 8, 3000, 8, 1300, {700, 0, 3000, 8}, {50, 0, 1250, 8}},
    {"the widest image reduced", 32767, 2, 1024, 2, {0, 0, 2, 32767}, {0, 0, 2, 1024}},
};

TEST(PlatformImages, NearestCopyMapsPixelCentresAndLeavesTheRest) {
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.what);
        Pixels src = Numbered(c.srcW, c.srcH);
        Pixels dst(c.dstW, c.dstH, kSentinel);
        ScaledCopy(src, dst, c.from, c.to, false);
        // Source pixels per destination pixel: below 1 for an enlargement, above 1 for a
        // reduction.
        double ax = double(c.from.right - c.from.left) / (c.to.right - c.to.left);
        double ay = double(c.from.bottom - c.from.top) / (c.to.bottom - c.to.top);
        for (int y = 0; y < c.dstH; y++)
            for (int x = 0; x < c.dstW; x++) {
                if (!InRect(c.to, x, y)) {
                    ASSERT_EQ(dst.word(x, y), kSentinel) << x << "," << y;
                    continue;
                }
                // The position is worked out inside the section and then moved by its left edge,
                // so the clamp holds at the section's sides and not the image's. For a doubling,
                // column 3 has its centre at 3.5 * 0.5 = 1.75 and takes source column 1.
                int sx = c.from.left + NearestIndex((x - c.to.left + 0.5) * ax, c.from.right - c.from.left);
                int sy = c.from.top + NearestIndex((y - c.to.top + 0.5) * ay, c.from.bottom - c.from.top);
                const unsigned char* d = dst.at(x, y);
                const unsigned char* s = src.at(sx, sy);
                // The source's alpha byte is 0x11, so a 255 here shows that it was not carried
                // over.
                ASSERT_EQ(d[0], 255) << x << "," << y;
                ASSERT_TRUE(d[1] == s[1] && d[2] == s[2] && d[3] == s[3])
                    << "dest " << x << "," << y << " expected source " << sx << "," << sy;
            }
    }
}

TEST(PlatformImages, ExactDoublingRepeatsEachSourcePixelTwice) {
    Pixels src = Numbered(8, 8);
    Pixels dst(16, 16, kSentinel);
    ScaledCopy(src, dst, {0, 0, 8, 8}, {0, 0, 16, 16}, false);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const unsigned char* d = dst.at(x, y);
            // The expected value is written out directly, independent of NearestIndex, so a
            // mistake in that helper could not hide here. Blue is left out because it is 0 for
            // coordinates below 256.
            ASSERT_EQ(d[1], x / 2) << x << "," << y;
            ASSERT_EQ(d[2], y / 2) << x << "," << y;
        }
}

TEST(PlatformImages, SmoothCopyStaysInsideAndIsExactWithoutScaling) {
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.what);
        Pixels src = Numbered(c.srcW, c.srcH);
        Pixels dst(c.dstW, c.dstH, kSentinel);
        ScaledCopy(src, dst, c.from, c.to, true);
        // Only the sizes have to match. A section copied to another place at its own size counts
        // as unscaled too, and smoothing must then not blur it.
        bool unscaled = c.from.right - c.from.left == c.to.right - c.to.left &&
                        c.from.bottom - c.from.top == c.to.bottom - c.to.top;
        for (int y = 0; y < c.dstH; y++)
            for (int x = 0; x < c.dstW; x++) {
                if (!InRect(c.to, x, y)) {
                    ASSERT_EQ(dst.word(x, y), kSentinel) << x << "," << y;
                    continue;
                }
                ASSERT_EQ(dst.at(x, y)[0], 255) << x << "," << y;
                if (unscaled) {
                    // For the section {32, 48, 64, 96} copied to {9, 3, 41, 51}, destination (3,
                    // 9) must hold source (48, 32).
                    const unsigned char* s = src.at(x - c.to.left + c.from.left, y - c.to.top + c.from.top);
                    // The comparison starts at the second byte because alpha is meant to differ:
                    // 0x11 in the source, 255 in the copy.
                    ASSERT_EQ(0, memcmp(dst.at(x, y) + 1, s + 1, 3)) << x << "," << y;
                }
            }
    }
}

TEST(PlatformImages, SmoothingAveragesWhereNearestPicks) {
    // A one-pixel checkerboard: reduced, nearest keeps pure black and white (aliasing), the
    // smoothing filter gives grey; enlarged, only smoothing makes in-between values.
    auto checker = [](int w, int h) {
        Pixels p(w, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Neighbours across and down always differ, so a 2 x 2 block holds two white and
                // two black pixels and averages 127.5.
                int v = (x + y) % 2 ? 255 : 0;
                p.set(x, y, 255, v, v, v);
            }
        return p;
    };
    // Ratios of 2, 4, 2.56 and about 2.34 are tried. With the last two, a destination pixel covers
    // parts of source pixels, so its average is not exactly half.
    struct Case {
        int srcSide, dstSide;
    } reductions[] = {{256, 128}, {256, 64}, {256, 100}, {300, 128}};
    for (const Case& c : reductions) {
        SCOPED_TRACE(testing::Message() << c.srcSide << " -> " << c.dstSide);
        Pixels src = checker(c.srcSide, c.srcSide);
        Rect from = {0, 0, (SInt16)c.srcSide, (SInt16)c.srcSide}, to = {0, 0, (SInt16)c.dstSide, (SInt16)c.dstSide};
        Pixels nearest(c.dstSide, c.dstSide), smooth(c.dstSide, c.dstSide);
        ScaledCopy(src, nearest, from, to, false);
        ScaledCopy(src, smooth, from, to, true);
        for (int y = 0; y < c.dstSide; y++)
            for (int x = 0; x < c.dstSide; x++) {
                // One channel is enough, since the checkerboard writes the same value to all
                // three.
                int n = nearest.at(x, y)[1], s = smooth.at(x, y)[1];
                ASSERT_TRUE(n == 0 || n == 255) << x << "," << y;
                // The band of 100 to 155 lies around 127.5 and leaves room for the uneven weights
                // of the fractional ratios.
                ASSERT_GE(s, 100) << x << "," << y;
                ASSERT_LE(s, 155) << x << "," << y;
            }
    }
    Pixels src = checker(16, 16);
    Pixels nearest(64, 64), smooth(64, 64);
    ScaledCopy(src, nearest, {0, 0, 16, 16}, {0, 0, 64, 64}, false);
    ScaledCopy(src, smooth, {0, 0, 16, 16}, {0, 0, 64, 64}, true);
    int between = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int n = nearest.at(x, y)[1], s = smooth.at(x, y)[1];
            // Each source pixel fills a 4 x 4 block of the enlargement, so dividing by 4 leads
            // back to the checkerboard's own rule.
            ASSERT_EQ(n, ((x / 4 + y / 4) % 2) ? 255 : 0);
            // Values from 21 to 234 count as mixtures, so near-black and near-white results do not
            // pass for smoothing.
            if (s > 20 && s < 235) between++;
        }
    // More than half of the 4096 pixels must be mixtures, so that smoothing along a few block
    // edges only would not satisfy the test.
    EXPECT_GT(between, 64 * 64 / 2);
}

TEST(PlatformImages, SmoothScalingKeepsASolidColourToTheEdges) {
    // Samples beyond the source's edges must repeat the edge, not bring in black or clear.
    struct Case {
        // The set mixes directions and extremes: 40 x 10 onto 10 x 40 shrinks across while it
        // enlarges down, 2048 onto 40 spans 51.2 source pixels per destination pixel, and 4000
        // onto 3 about 1333.
        int srcW, srcH, dstW, dstH;
    } cases[] = {{16, 16, 100, 100}, {300, 300, 64, 64}, {40, 10, 10, 40}, {2048, 2048, 40, 40}, {4000, 8, 3, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH);
        Pixels src(c.srcW, c.srcH);
        // The source's alpha is 0, so treating it as real transparency would darken or clear the
        // result.
        for (int y = 0; y < c.srcH; y++)
            for (int x = 0; x < c.srcW; x++) src.set(x, y, 0, 180, 60, 20);
        Pixels dst(c.dstW, c.dstH, kSentinel);
        ScaledCopy(src, dst, {0, 0, (SInt16)c.srcH, (SInt16)c.srcW}, {0, 0, (SInt16)c.dstH, (SInt16)c.dstW}, true);
        for (int y = 0; y < c.dstH; y++)
            for (int x = 0; x < c.dstW; x++) {
                const unsigned char* d = dst.at(x, y);
                // The match has to be exact. If the filter's weights did not add up to one, even a
                // flat colour would come out slightly changed.
                ASSERT_TRUE(d[0] == 255 && d[1] == 180 && d[2] == 60 && d[3] == 20) << x << "," << y;
            }
    }
}

TEST(PlatformImages, SmoothScalingFollowsARamp) {
    // Source row (or column) r holds the value r * 255 / (n - 1); smoothly scaled, every
    // destination row (column) holds the ramp's value at its centre, for images of many rows
    // and for the widest image.
    struct Case {
        // The length along the ramp; the other side is 4 pixels in source and destination, so only
        // one direction is scaled.
        int srcLen, dstLen;
        bool across;
    } cases[] = {{256, 2500, false}, {3000, 1100, false}, {2048, 1024, false}, {600, 600, false},
                 {32767, 1000, true}, {100, 3000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcLen << " -> " << c.dstLen << (c.across ? " across" : " down"));
        int sw = c.across ? c.srcLen : 4, sh = c.across ? 4 : c.srcLen;
        int dw = c.across ? c.dstLen : 4, dh = c.across ? 4 : c.dstLen;
        Pixels src(sw, sh);
        // The ramp runs through green alone, from 0 at the first pixel to exactly 255 at the last,
        // rounded to whole values.
        for (int y = 0; y < sh; y++)
            for (int x = 0; x < sw; x++)
                src.set(x, y, 255, 0, (int)lround((c.across ? x : y) * 255.0 / (c.srcLen - 1)), 0);
        Pixels dst(dw, dh, kSentinel);
        ScaledCopy(src, dst, {0, 0, (SInt16)sh, (SInt16)sw}, {0, 0, (SInt16)dh, (SInt16)dw}, true);
        double a = double(c.srcLen) / c.dstLen;
        for (int i = 0; i < c.dstLen; i++) {
            // The value of source pixel r belongs to its centre at r + 0.5, so half a pixel is
            // taken off to turn a position into an index. For 3000 onto 1100, a is about 2.73, and
            // destination row 10 lands at 10.5 * 2.73 - 0.5, about 28.1.
            double centre = (i + 0.5) * a - 0.5;   // in source pixels
            // Within one destination pixel's span of an end, the filter may reach beyond the
            // source and average in repeated edge values, which bends the ramp there.
            if (centre < a || centre > c.srcLen - 1 - a) continue;   // the edges repeat the edge pixel
            double want = centre * 255.0 / (c.srcLen - 1);
            ASSERT_NEAR(c.across ? dst.at(i, 1)[2] : dst.at(1, i)[2], want, 1.6) << "at " << i;
        }
    }
}

// The web build's own arithmetic against pixman's, tile by tile: the same pixels to the bit for
// every filter, enlargements and reductions, fractional and negative offsets (the edges repeat),
// a destination reaching past the source, padded rows, and the memmove of an overlapping copy.
TEST(PlatformImages, OwnResamplingIsPixmansToTheBit) {
    struct Case {
        const char* what;
        PlatformResampleTile::Filter filter;
        double scaleX, offsetX, scaleY, offsetY;
        int srcW, srcH, dstW, dstH;
    } cases[] = {
        {"nearest doubling", PlatformResampleTile::kNearest, 0.5, 0.0, 0.5, 0.0, 40, 30, 80, 60},
        {"nearest enlarged off-centre", PlatformResampleTile::kNearest, 0.37, -0.41, 0.61, 0.3, 33, 21, 100, 40},
        {"nearest reduced past the edges", PlatformResampleTile::kNearest, 3.7, -1.2, 17.3, 5.55, 300, 400, 90, 30},
        {"nearest at one to one, half a pixel off", PlatformResampleTile::kNearest, 1.0, 0.5, 1.0, -0.5, 20, 20, 24, 22},
        // The first centre lands on a boundary only if the scale's half pixel is rounded up.
        {"nearest, an odd scale's half pixel", PlatformResampleTile::kNearest, 1.5 + 1.0 / 65536, 0.25, 1.0, 0.0, 20, 4, 12, 4},
        {"bilinear doubling", PlatformResampleTile::kBilinear, 0.5, 0.0, 0.5, 0.0, 40, 30, 80, 60},
        {"bilinear odd enlargement", PlatformResampleTile::kBilinear, 0.731, -0.2, 0.29, 1.7, 35, 19, 60, 70},
        {"bilinear exact half", PlatformResampleTile::kBilinear, 2.0, 3.0, 2.0, 0.0, 64, 48, 40, 30},
        {"box reduction by 1.5", PlatformResampleTile::kConvolution, 1.5, 0.0, 1.5, 0.25, 90, 60, 64, 44},
        {"box reduction by 3.3 past the edges", PlatformResampleTile::kConvolution, 3.3, -2.1, 3.3, 4.4, 200, 150, 70, 50},
        {"box across, linear down", PlatformResampleTile::kConvolution, 7.9, 0.6, 0.45, -0.3, 400, 20, 52, 50},
        {"widest box", PlatformResampleTile::kConvolution, 40.0, 1.0, 32.0, 0.0, 2000, 700, 50, 22},
        {"copy", PlatformResampleTile::kCopy, 1.0, 3.0, 1.0, 2.0, 30, 20, 20, 15},
    };
    // A fixed seed gives the same pixels on each run, so a difference can be reproduced. The
    // multiplication below relies on unsigned arithmetic wrapping at 32 bits.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // 16.16 fixed point, as pixman uses: 0.5 becomes 32768, and 1.5 + 1/65536 becomes 98305, an
    // odd number whose half is not whole.
    auto fixed = [](double v) { return (int32_t)lround(v * 65536.0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows are padded by 3 pixels in the source and 5 in the destination, so code that takes
        // the width for the stride goes wrong from the second row on.
        size_t srcStride = (size_t)(c.srcW + 3) * 4, dstStride = (size_t)(c.dstW + 5) * 4;
        std::vector<uint32_t> src(srcStride / 4 * c.srcH);
        for (uint32_t& w : src) w = next();
        pixman_fixed_t* params = nullptr;
        if (c.filter == PlatformResampleTile::kConvolution) {
            // The axes choose their kernels separately: a box where the image shrinks, linear
            // where it does not. This is what allows a tile that reduces across and enlarges down.
            bool shrinkX = c.scaleX > 1.0, shrinkY = c.scaleY > 1.0;
            int n = 0;
            // The scale handed to the filter stops at 32 while the tile keeps its real scale, so
            // at 40 the box covers 32 source pixels of each step of 40.
            params = pixman_filter_create_separable_convolution(
                &n, fixed(shrinkX ? fmin(c.scaleX, 32.0) : 1.0), fixed(shrinkY ? fmin(c.scaleY, 32.0) : 1.0),
                shrinkX ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_LINEAR, shrinkY ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_LINEAR,
                shrinkX ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE, shrinkY ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE,
                4, 4);
            ASSERT_NE(params, nullptr);
        }
        // Both outputs start out identical, padding included. Comparing the whole vectors
        // therefore also catches a write past the end of a row.
        std::vector<uint32_t> ours(dstStride / 4 * c.dstH, 0xDEADBEEF), theirs(ours);
        // The destination is left null here because the same tile is run twice, first into one
        // buffer and then into the other, with everything else unchanged.
        PlatformResampleTile tile{c.filter, src.data(), c.srcW, c.srcH, srcStride, nullptr, c.dstW, c.dstH,
                                  dstStride, fixed(c.scaleX), fixed(c.offsetX), fixed(c.scaleY), fixed(c.offsetY),
                                  params};
        tile.dst = ours.data();
        PlatformResample(tile);
        tile.dst = theirs.data();
        PlatformResampleWithPixman(tile);
        size_t differing = 0;
        for (size_t i = 0; i < ours.size(); i++) differing += ours[i] != theirs[i];
        EXPECT_EQ(differing, 0u);
        // The parameter block is allocated by pixman and belongs to the caller. For the other
        // filters it is null, which free ignores.
        free(params);
    }
    // A copy within one image, two rows down and three pixels right: rows are moved, as
    // memmove moves them, in the order pixman writes them.
    const int w = 16, h = 12;
    std::vector<uint32_t> image((size_t)w * h);
    // Each word holds its own index, so a wrong word in the result tells where it was taken from.
    for (size_t i = 0; i < image.size(); i++) image[i] = (uint32_t)i;
    std::vector<uint32_t> expected(image);
    // The expected result is computed from the untouched image before the copy runs. Word 0 must
    // end up holding 2 * 16 + 3 = 35.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 10; x++) expected[(size_t)y * w + x] = image[(size_t)(y + 2) * w + x + 3];
    // Rows 2 to 9 are read while rows 0 to 7 are written. Going from the top down is what makes
    // this work, because a row is read before it is overwritten. The scale 65536 is 1.0, and the
    // offsets are 3 and 2 whole pixels.
    PlatformResampleTile within{PlatformResampleTile::kCopy, image.data(), w, h, w * 4, image.data(), 10, 8, w * 4,
                                65536, 3 << 16, 65536, 2 << 16, nullptr};
    PlatformResample(within);
    EXPECT_EQ(image, expected);
}

TEST(PlatformImages, RawImagesWithPaddedRowsOrOddAddressesDrawTheirPixels) {
    // Rows of bytesPerRow bytes, the first pixel at byte offset `shift` of the memory.
    struct Case {
        const char* what;
        // With rows of 22 bytes starting at offset 1, the rows begin at bytes 1, 23 and 45, so no
        // pixel of that case is aligned for a 32-bit read.
        int bytesPerRow, shift;
    } cases[] = {{"packed", 20, 0}, {"rows padded by 12 bytes", 32, 0}, {"odd address, rows of 22 bytes", 22, 1}};
    const int w = 5, h = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 8 extra bytes leave room for the shift, and the fill marks the padding, so a reader
        // that runs into it draws a colour no pixel has.
        std::vector<uint32_t> store((c.bytesPerRow * h + 8) / 4 + 1, 0xEEEEEEEE);
        unsigned char* base = (unsigned char*)store.data() + c.shift;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                unsigned char* px = base + y * c.bytesPerRow + x * 4;
                px[0] = 0;
                px[1] = (unsigned char)(10 * x);
                px[2] = (unsigned char)(10 * y);
                px[3] = 99;
            }
        // The last row is counted without its padding: for rows of 32 bytes that is 2 * 32 + 20 =
        // 84 and not 96. Image creation has to accept a provider of this shorter length.
        CGDataProviderRef provider =
            CGDataProviderCreateWithData(nullptr, base, (size_t)c.bytesPerRow * (h - 1) + w * 4, nullptr);
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        CGImageRef image = CGImageCreate(w, h, 8, 32, c.bytesPerRow, space, kCGImageAlphaNoneSkipFirst, provider,
                                         nullptr, false, kCGRenderingIntentDefault);
        ASSERT_NE(image, nullptr);
        Pixels dst(w, h, kSentinel);
        CGContextRef ctx = CGBitmapContextCreate(dst.data(), w, h, 8, w * 4, space, kCGImageAlphaPremultipliedFirst);
        CGContextDrawImage(ctx, CGRectMake(0, 0, w, h), image);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const unsigned char* d = dst.at(x, y);
                ASSERT_TRUE(d[0] == 255 && d[1] == 10 * x && d[2] == 10 * y && d[3] == 99) << x << "," << y;
            }
        CGContextRelease(ctx);
        CGImageRelease(image);
        CGDataProviderRelease(provider);
        CGColorSpaceRelease(space);
    }
}

TEST(PlatformImages, DrawnRectanglesWriteThePixelsWhoseCentresTheyCover) {
    Pixels src(300, 300);
    // With a source of one colour, every pixel that gets written must hold the same four bytes,
    // whatever part of the image it was sampled from. The test can then simply count pixels.
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 300; x++) src.set(x, y, 255, 1, 2, 3);
    // Pixel centres lie at n + 0.5. The span 0.6 to 1.4 holds none, so nothing is written; 2.4 to
    // 2.6 across and 0.4 to 0.6 down hold one each, so one pixel is. The rectangle at (4, 4) sized
    // (-4, -2) covers x 0 to 4 and y 2 to 4, which makes 4 * 2 = 8 pixels.
    struct Case {
        const char* what;
        CGRect rect;
        int written;
    } cases[] = {
        {"not a number", CGRectMake(NAN, 0, 4, 4), 0},
        {"no width", CGRectMake(1, 1, 0, 4), 0},
        {"between pixel centres", CGRectMake(0.6f, 0.6f, 0.8f, 0.8f), 0},
        {"a fifth of a pixel over one centre", CGRectMake(2.4f, 0.4f, 0.2f, 0.2f), 1},
        {"negative sizes count from the other corner", CGRectMake(4, 4, -4, -2), 8},
        {"far beyond the context", CGRectMake(-1e9f, -1e9f, 4e9f, 4e9f), 64},
        {"outside", CGRectMake(9, 0, 4, 4), 0},
    };
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, src.data(), 300 * 300 * 4, nullptr);
    // Coverage must not depend on the filter, so the same counts hold for nearest and smooth
    // drawing.
    for (bool smooth : {false, true}) {
        CGImageRef image = CGImageCreate(300, 300, 8, 32, 1200, space, kCGImageAlphaNoneSkipFirst, provider, nullptr,
                                         smooth, kCGRenderingIntentDefault);
        for (const Case& c : cases) {
            Pixels dst(8, 8, kSentinel);
            CGContextRef ctx = CGBitmapContextCreate(dst.data(), 8, 8, 8, 32, space, kCGImageAlphaPremultipliedFirst);
            CGContextDrawImage(ctx, c.rect, image);
            CGContextRelease(ctx);
            int written = 0;
            for (uint32_t w : dst.words)
                if (w != kSentinel) {
                    written++;
                    // The constant is compared in memory order A,R,G,B, which keeps the check
                    // independent of the machine's byte order.
                    EXPECT_EQ(0, memcmp(&w, "\xff\x01\x02\x03", 4)) << c.what;
                }
            EXPECT_EQ(written, c.written) << c.what << (smooth ? " smooth" : " nearest");
        }
        CGImageRelease(image);
    }
    CGDataProviderRelease(provider);
    CGColorSpaceRelease(space);
}

TEST(PlatformImages, RestoringTheStateUndoesAClip) {
    Pixels src(4, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) src.set(x, y, 255, 9, 9, 9);
    Pixels dst(4, 4, kSentinel);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, src.data(), 64, nullptr);
    CGImageRef image = CGImageCreate(4, 4, 8, 32, 16, space, kCGImageAlphaNoneSkipFirst, provider, nullptr, false,
                                     kCGRenderingIntentDefault);
    CGContextRef ctx = CGBitmapContextCreate(dst.data(), 4, 4, 8, 16, space, kCGImageAlphaPremultipliedFirst);
    ASSERT_NE(ctx, nullptr);
    CGContextClipToRect(ctx, CGRectMake(0, 0, 4, 2));   // bottom two rows
    // Saving here puts the two-row clip into the saved state. Restoring must bring back exactly
    // that: a narrower clip left in force would paint one pixel, and a clip lost altogether would
    // paint the top rows too.
    CGContextSaveGState(ctx);
    CGContextClipToRect(ctx, CGRectMake(0, 0, 1, 1));
    CGContextRestoreGState(ctx);
    CGContextDrawImage(ctx, CGRectMake(0, 0, 4, 4), image);
    // Rows run from the top here, so the clip's bottom two rows are y = 2 and 3.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            if (y < 2) EXPECT_EQ(dst.word(x, y), kSentinel) << x << "," << y;
            else EXPECT_EQ(dst.at(x, y)[1], 9) << x << "," << y;
    CGImageRelease(image);
    CGDataProviderRelease(provider);
    CGContextRelease(ctx);
    CGColorSpaceRelease(space);
}

// ---------------------------------------------------------------------------------------------
// TIFF

struct TiffPixel {
    // The values as stored in the file, so for associated alpha the colours are already
    // multiplied. The alpha is ignored when a file has 3 samples per pixel.
    int r, g, b, a;
};

// Writes an 8-bit RGB or RGBA TIFF; extra is the alpha kind for 4 samples.
void WriteTiff(const std::string& path, int w, int h, int samples, int extra, bool tiled,
               const std::function<TiffPixel(int, int)>& pixel) {
    TIFF* tif = orvalund_test::CreateRGBTIFF(path, w, h, samples, extra);
    ASSERT_NE(tif, nullptr);
    // The compression has to be chosen before the first strip or tile is written.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    auto sample = [&](int x, int y, unsigned char* out) {
        TiffPixel p = pixel(x, y);
        out[0] = (unsigned char)p.r;
        out[1] = (unsigned char)p.g;
        out[2] = (unsigned char)p.b;
        if (samples == 4) out[3] = (unsigned char)p.a;
    };
    if (tiled) {
        // TIFF tile sides must be multiples of 16, so this is the smallest tile there is.
        const int t = 16;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, (uint32_t)t);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, (uint32_t)t);
        std::vector<unsigned char> tile((size_t)t * t * samples);
        for (int ty = 0; ty < h; ty += t)
            for (int tx = 0; tx < w; tx += t) {
                // Tiles at the right and bottom reach past the image, and clearing stops the
                // previous tile's pixels from being written there. An image of 20 x 18 takes four
                // tiles, of which the second holds only 4 columns of picture.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = 0; y < t; y++)
                    for (int x = 0; x < t; x++)
                        if (tx + x < w && ty + y < h) sample(tx + x, ty + y, &tile[((size_t)y * t + x) * samples]);
                ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0), 0);
            }
    } else {
        // Three rows a strip leave a short last strip for most heights: 11 rows make strips of 3,
        // 3, 3 and 2.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, (uint32_t)3);
        std::vector<unsigned char> row((size_t)w * samples);
        // Scanlines are written strictly from the top, as a compressed strip can only be added to
        // in order.
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) sample(x, y, &row[(size_t)x * samples]);
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
        }
    }
    TIFFClose(tif);
}

// Decodes a TIFF through the importer into a buffer of its own size (or of bufW x bufH).
OSErr ImportTiff(const std::string& path, SInt16 cmpCount, Pixels* out, Rect* bounds, int bufW = 0, int bufH = 0) {
    FSSpec spec;
    EXPECT_TRUE(SpecForPath(path, &spec)) << path;
    GraphicsImportComponent gi = nullptr;
    OSErr err = GetGraphicsImporterForFile(&spec, &gi);
    // Nothing has been opened at this point, so there is nothing to close, and out and bounds are
    // left as they were.
    if (err) return err;
    EXPECT_EQ(GraphicsImportGetBoundsRect(gi, bounds), 0);
    // A width of 0 asks for a buffer of the image's own size. The bounds start at (0, 0), so right
    // and bottom serve as width and height.
    if (!bufW) {
        bufW = bounds->right;
        bufH = bounds->bottom;
    }
    *out = Pixels(bufW, bufH, kSentinel);
    Rect r = {0, 0, (SInt16)bufH, (SInt16)bufW};
    GWorldPtr gw = nullptr;
    EXPECT_EQ(QTNewGWorldFromPtr(&gw, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, out->data(), bufW * 4), 0);
    // This has to come before the draw, because the count decides whether the file's alpha is kept
    // (4) or the pixels come out opaque (3).
    SetPixMapComponentCount(GetGWorldPixMap(gw), cmpCount);
    EXPECT_EQ(GraphicsImportSetGWorld(gi, gw, nullptr), 0);
    EXPECT_EQ(GraphicsImportSetQuality(gi, codecLosslessQuality), 0);
    // The result is held until the importer is closed and the port disposed, so a failed draw is
    // cleaned up like a successful one.
    err = GraphicsImportDraw(gi);
    // The importer goes before the port, since it was told to draw into that port.
    EXPECT_EQ(CloseComponent(gi), 0);
    DisposeGWorld(gw);
    return err;
}

// A badge: transparent background, an opaque square, one half-transparent pixel.
TiffPixel Badge(int x, int y) {
    if (x == 1 && y == 1) return {90, 60, 30, 128};
    if (x >= 4 && x < 12 && y >= 3 && y < 9) return {200, 100, 50, 255};
    // The transparent background still has a colour. That lets the tests see that colour survives
    // under an alpha of 0 and is not cleared to black.
    return {10, 20, 30, 0};
}

TEST(PlatformImages, TiffKeepsItsAlphaWithFourComponents) {
    TempDir dir;
    struct Case {
        const char* what;
        bool tiled;
        int w, h;
    } cases[] = {{"strips", false, 14, 11}, {"tiles", true, 20, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file(std::string(c.what) + ".tif");
        WriteTiff(path, c.w, c.h, 4, EXTRASAMPLE_UNASSALPHA, c.tiled, Badge);
        // Only a placeholder, since Pixels has no default constructor; ImportTiff replaces it with
        // a buffer of the right size.
        Pixels px(1, 1);
        Rect bounds;
        ASSERT_EQ(ImportTiff(path, 4, &px, &bounds), 0);
        EXPECT_EQ(bounds.top, 0);
        EXPECT_EQ(bounds.left, 0);
        EXPECT_EQ(bounds.bottom, c.h);
        EXPECT_EQ(bounds.right, c.w);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                TiffPixel want = Badge(x, y);
                const unsigned char* d = px.at(x, y);
                // The buffer stores alpha first while TiffPixel lists it last, so the fields are
                // compared crosswise.
                ASSERT_TRUE(d[0] == want.a && d[1] == want.r && d[2] == want.g && d[3] == want.b)
                    << x << "," << y << ": " << (int)d[0] << " " << (int)d[1] << " " << (int)d[2] << " " << (int)d[3];
            }
        // With the default component count the same file comes out opaque.
        ASSERT_EQ(ImportTiff(path, 3, &px, &bounds), 0);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                TiffPixel want = Badge(x, y);
                const unsigned char* d = px.at(x, y);
                ASSERT_TRUE(d[0] == 255 && d[1] == want.r && d[2] == want.g && d[3] == want.b) << x << "," << y;
            }
    }
}

TEST(PlatformImages, TiffWithPremultipliedAlphaComesOutStraight) {
    TempDir dir;
    std::string path = dir.file("assoc.tif");
    // Three kinds of alpha on one row: 0, where dividing by it is impossible, 128, where the
    // colour has to be scaled back up, and 255, where nothing may change.
    WriteTiff(path, 3, 1, 4, EXTRASAMPLE_ASSOCALPHA, false, [](int x, int) {
        if (x == 0) return TiffPixel{0, 0, 0, 0};
        if (x == 1) return TiffPixel{100, 50, 25, 128};   // straight (199, 100, 50) at half alpha
        return TiffPixel{1, 2, 3, 255};
    });
    Pixels px(1, 1);
    Rect bounds;
    ASSERT_EQ(ImportTiff(path, 4, &px, &bounds), 0);
    // Only the alpha is checked here, as a fully transparent premultiplied pixel has no colour to
    // recover.
    EXPECT_EQ(px.at(0, 0)[0], 0);
    const unsigned char* half = px.at(1, 0);
    EXPECT_EQ(half[0], 128);
    // Undoing the multiplication gives 100 * 255 / 128 = 199.2, and likewise 99.6 and 49.8 for the
    // others. The tolerance of 1 allows either way of rounding.
    EXPECT_NEAR(half[1], 199, 1);
    EXPECT_NEAR(half[2], 100, 1);
    EXPECT_NEAR(half[3], 50, 1);
    EXPECT_EQ(0, memcmp(px.at(2, 0), "\xff\x01\x02\x03", 4));
}

TEST(PlatformImages, RgbTiffDecodesOpaque) {
    TempDir dir;
    std::string path = dir.file("rgb.tif");
    // The alpha of 0 is not written for 3 samples. The largest channels are 8 * 20 = 160 and 6 *
    // 30 = 180, both within a byte.
    auto colour = [](int x, int y) { return TiffPixel{x * 20, y * 30, 77, 0}; };
    WriteTiff(path, 9, 7, 3, 0, false, colour);
    // Asking for four components must not make a file without alpha transparent, so both counts
    // expect 255.
    for (SInt16 cmp : {3, 4}) {
        Pixels px(1, 1);
        Rect bounds;
        ASSERT_EQ(ImportTiff(path, cmp, &px, &bounds), 0);
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < 9; x++) {
                const unsigned char* d = px.at(x, y);
                ASSERT_TRUE(d[0] == 255 && d[1] == x * 20 && d[2] == y * 30 && d[3] == 77) << x << "," << y;
            }
    }
}

TEST(PlatformImages, TiffDrawStaysInsideASmallerOffscreenImage) {
    TempDir dir;
    std::string path = dir.file("big.tif");
    WriteTiff(path, 14, 11, 4, EXTRASAMPLE_UNASSALPHA, false, Badge);
    Pixels px(1, 1);
    Rect bounds;
    // The buffer of 6 x 4 is smaller than the 14 x 11 image. The picture is cut to its top left
    // part and not shrunk to fit.
    ASSERT_EQ(ImportTiff(path, 4, &px, &bounds, 6, 4), 0);
    // Alpha alone shows the placement: 128 at (1, 1), 255 at (4, 3) and (5, 3) where the square
    // begins, and 0 elsewhere.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) ASSERT_EQ(px.at(x, y)[0], Badge(x, y).a) << x << "," << y;
}

// The web build reads TIFFs straight from their strips: for the bundle's images and every strip
// layout it takes, it must give libtiff's RGBA conversion to the bit; other layouts it refuses.
TEST(PlatformImages, TiffStripReaderMatchesLibtiffsConversion) {
    TempDir dir;
    // The colours are not limited by the alpha: (0, 0) has blue 77 with alpha 0. The associated
    // file therefore holds values that proper premultiplying would not give, and both readers must
    // still agree on them. Results above 255 wrap when WriteTiff narrows them.
    auto colour = [](int x, int y) { return TiffPixel{x * 20, y * 30, 77, (x * 37 + y * 11) & 255}; };
    std::vector<std::string> files;
    const char* kinds[] = {"rgb", "unassociated", "associated"};
    for (int k = 0; k < 3; k++) {
        files.push_back(dir.file(std::string(kinds[k]) + ".tif"));
        // The first file has 3 samples, so its alpha kind has no effect. Ten rows in strips of 3
        // leave a last strip of a single row.
        WriteTiff(files.back(), 13, 10, k ? 4 : 3, k == 1 ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA, false, colour);
    }
    for (const char* name : {"logo", "ui_bar", "maximize", "minimize", "prefs_off", "prefs_on", "zoomin_off",
                             "zoomin_on", "zoomout_off", "zoomout_on"})
        files.push_back(std::string(ORVALUND_SOURCE_DIR) + "/Resources/" + name + ".tif");
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        // The two rasters start with different fills, so pixels that neither reader wrote would
        // not compare equal.
        std::vector<uint32_t> general((size_t)w * h, 1), strips((size_t)w * h, 2);
        // The flags also start out opposite, so a reader that forgot to set its own would be
        // noticed.
        bool generalPremultiplied = false, stripsPremultiplied = true;
        ASSERT_EQ(PlatformReadTIFFGeneral(tif, w, h, general.data(), &generalPremultiplied), noErr);
        ASSERT_EQ(PlatformReadTIFFStrips(tif, w, h, strips.data(), &stripsPremultiplied), noErr);
        EXPECT_EQ(stripsPremultiplied, generalPremultiplied);
        EXPECT_TRUE(strips == general);
        TIFFClose(tif);
    }

    // A tiled file is not the strip reader's; a strip cut short does not decode.
    std::string tiled = dir.file("tiled.tif"), cut = dir.file("cut.tif");
    WriteTiff(tiled, 20, 18, 4, EXTRASAMPLE_UNASSALPHA, true, Badge);
    WriteTiff(cut, 40, 40, 3, 0, false, colour);
    std::string bytes = orvalund_test::ReadFileBytes(cut);
    TIFF* probe = TIFFOpen(cut.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(probe, TIFFTAG_STRIPOFFSETS, &offsets));
    uint64_t* counts = nullptr;
    ASSERT_TRUE(TIFFGetField(probe, TIFFTAG_STRIPBYTECOUNTS, &counts));
    uint32_t last = TIFFNumberOfStrips(probe) - 1;
    // The offset and count arrays belong to the open TIFF, so the two numbers needed are copied
    // out before it is closed.
    uint64_t lastStrip = offsets[last], lastCount = counts[last];
    TIFFClose(probe);
    // The last strip's codes past the first are ones LZW never makes.
    for (uint64_t i = lastStrip + 2; i < lastStrip + lastCount; i++) bytes[i] = '\xff';
    orvalund_test::WriteFileBytes(cut, bytes);
    // The two codes keep different situations apart: noCodecErr for a layout this reader does not
    // take, codecErr for a layout it takes whose data will not decode.
    struct Refusal {
        std::string path;
        int err;
    } refusals[] = {{tiled, noCodecErr}, {cut, codecErr}};
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.path);
        // Stops libtiff from printing its messages for the expected decoding failure. The handler
        // is global to the process, so the setting outlasts this test.
        TIFFSetErrorHandler(nullptr);
        TIFF* tif = TIFFOpen(r.path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint32_t> raster((size_t)w * h);
        bool premultiplied = false;
        EXPECT_EQ(PlatformReadTIFFStrips(tif, w, h, raster.data(), &premultiplied), r.err);
        TIFFClose(tif);
    }
}

TEST(PlatformImages, TiffImporterFailuresReturnCodes) {
    TempDir dir;
    FSSpec spec;
    // Non-null to begin with, so that the null seen after a failure shows the call cleared it.
    GraphicsImportComponent gi = (GraphicsImportComponent)1;

    std::string text = dir.file("notes.tif");
    orvalund_test::WriteFileBytes(text, "not a tagged image file at all");
    ASSERT_TRUE(SpecForPath(text, &spec));
    EXPECT_EQ(GetGraphicsImporterForFile(&spec, &gi), noCodecErr);
    EXPECT_EQ(gi, nullptr);

    std::string gone = dir.file("gone.tif");
    WriteTiff(gone, 2, 2, 3, 0, false, [](int, int) { return TiffPixel{1, 1, 1, 1}; });
    // The spec has to be taken while the file still exists; the unlink that follows then leaves a
    // valid spec pointing at nothing, which must give fnfErr and not noCodecErr.
    ASSERT_TRUE(SpecForPath(gone, &spec));
    unlink(gone.c_str());
    // Set again because the failed call before it left the pointer null, which would make the next
    // check meaningless.
    gi = (GraphicsImportComponent)1;
    EXPECT_EQ(GetGraphicsImporterForFile(&spec, &gi), fnfErr);
    EXPECT_EQ(gi, nullptr);

    std::string ok = dir.file("ok.tif");
    WriteTiff(ok, 2, 2, 3, 0, false, [](int, int) { return TiffPixel{1, 1, 1, 1}; });
    ASSERT_TRUE(SpecForPath(ok, &spec));
    ASSERT_EQ(GetGraphicsImporterForFile(&spec, &gi), 0);
    EXPECT_NE(GraphicsImportDraw(gi), 0);   // no offscreen image to draw into
    // A refused draw leaves the importer open, so it still has to be closed, and closing must
    // succeed.
    EXPECT_EQ(CloseComponent(gi), 0);
}

}  // namespace
