// Offscreen images over caller memory, the Core Graphics subset (JPEG decoding by the
// platform's decoder, scaled drawing in tiles made by Resample.cpp: pixman, or on the web the
// same arithmetic of our own) and the TIFF graphics importer (libtiff).
//
// Pixel memory everywhere is 32-bit with bytes A, R, G, B; rows top first. pixman only has fast
// paths for its native 32-bit layouts, so our buffers are handed to it as a8r8g8b8: on this
// little-endian machine pixman then sees our A byte as its blue channel, and so on. Scaling and
// filtering work per channel, so the bytes come out in the right places; only the alpha byte
// (byte 0) is forced to opaque afterwards inside the written rectangle.
#include "Images.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <pixman.h>
#include <tiffio.h>

#include "CFObject.h"
#include "Internal.h"

namespace {

const int kMaxImageSide = 32767;   // sizes live in the signed 16-bit fields of a Rect

enum {
    kTypeDataProvider = 0x43474450,   // 'CGDP'
    kTypeImage = 0x4347494D,          // 'CGIM'
    kTypeColorSpace = 0x43474353,     // 'CGCS'
    kTypeContext = 0x43474358         // 'CGCX'
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The segments of a JPEG stream before its first scan, walked as libjpeg walks them: fill bytes
// are passed over, tables and headers are checked as it checks them, and a segment it would
// refuse ends the walk with the reason. Stray bytes before a marker are only a warning to
// libjpeg, but TurboJPEG's header read fails on any warning: they end it too. What it accepts
// is what TurboJPEG's header read accepts, sampling layouts aside (it also refuses some it
// cannot name).

namespace {

const char* ReadJPEGSegments(const unsigned char* d, size_t n, PlatformJPEGHeader* h) {
    if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) return "no start of image";
    size_t pos = 2;
    for (;;) {
        if (pos < n && d[pos] != 0xFF) return "stray bytes before a marker";
        while (pos < n && d[pos] == 0xFF) pos++;
        if (pos >= n) return "the data ends before the first scan";
        unsigned marker = d[pos++];
        if (marker == 0x00) return "stray bytes before a marker";
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;   // no length
        if (marker == 0xD8) return "a second start of image";
        if (marker == 0xD9) return "the image ends before its first scan";
        if (pos + 2 > n) return "the data ends inside a marker";
        size_t length = ((size_t)d[pos] << 8) | d[pos + 1];
        bool known = (marker >= 0xC0 && marker <= 0xCF) || marker == 0xDA || marker == 0xDB || marker == 0xDD ||
                     marker == 0xDC || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
        if (!known) return "a marker the decoder does not know";
        if (marker >= 0xE0 || marker == 0xDC) {   // application data, comments, a line count
            const unsigned char* s = d + pos + 2;
            size_t left = length > 2 && pos + length <= n ? length - 2 : 0;
            if (marker == 0xE0 && left >= 14 && memcmp(s, "JFIF", 5) == 0) h->jfifMajor = s[5];
            if (marker == 0xEE && left >= 12 && memcmp(s, "Adobe", 5) == 0) h->adobeTransform = s[11];
            if (marker == 0xE2 && left >= 12 && memcmp(s, "ICC_PROFILE", 12) == 0) h->colourProfile = true;
            pos += length < 2 ? 2 : length;
            continue;
        }
        if (length < 2 || pos + length > n) return "a table or header runs past the data";
        const unsigned char* s = d + pos + 2;
        size_t left = length - 2;
        pos += length;
        bool isFrame = marker != 0xC4 && marker != 0xC8 && marker != 0xCC && marker <= 0xCF;
        if (marker == 0xC8) return "a reserved frame marker";
        if (isFrame) {
            if (h->frame) return "a second frame header";
            if (left < 6) return "a short frame header";
            h->frame = true;
            h->marker = marker;
            h->precision = s[0];
            h->height = (s[1] << 8) | s[2];
            h->width = (s[3] << 8) | s[4];
            h->components = s[5];
            if (left != 6 + 3 * (size_t)h->components) return "a frame header of the wrong length";
            h->componentSpecs = s + 6;
            if (marker == 0xC3 || (marker >= 0xC5 && marker <= 0xC7) || marker >= 0xCB)
                return "a lossless or hierarchical frame, which the decoder does not read";
            if (h->width == 0 || h->height == 0 || h->components == 0) return "an empty frame";
        } else if (marker == 0xC4) {   // Huffman tables
            while (left > 16) {
                unsigned index = s[0] & 0xEF;
                size_t count = 0;
                for (int i = 1; i <= 16; i++) count += s[i];
                if (count > 256 || count > left - 17) return "a Huffman table that does not fit";
                if (index > 3) return "a Huffman table number above 3";
                s += 17 + count;
                left -= 17 + count;
            }
            if (left != 0) return "a Huffman table segment of the wrong length";
        } else if (marker == 0xDB) {   // quantisation tables
            while (left > 0) {
                unsigned precision = s[0] >> 4, index = s[0] & 15;
                size_t size = 1 + 64 * (precision ? 2 : 1);
                if (index > 3) return "a quantisation table number above 3";
                if (size > left) return "a quantisation table that does not fit";
                s += size;
                left -= size;
            }
        } else if (marker == 0xDD) {
            if (left != 2) return "a restart interval of the wrong length";
        } else if (marker == 0xDA) {
            if (!h->frame) return "a scan before the frame header";
            if (left < 1) return "a short scan header";
            int count = s[0];
            if (count < 1 || count > 4 || left != 4 + 2 * (size_t)count) return "a scan header of the wrong length";
            for (int i = 0; i < count; i++) {
                bool found = false;
                for (int k = 0; k < h->components; k++) found = found || h->componentSpecs[3 * k] == s[1 + 2 * i];
                if (!found) return "a scan of a component the frame does not have";
            }
            h->scan = true;
            // What libjpeg checks as it reaches the first scan, the colour spaces TurboJPEG turns
            // into RGB (no CMYK or YCCK), and the markers it only warns about: TurboJPEG's
            // header read fails on a warning.
            if (h->precision != 8) return "not 8 bits a sample";
            if (h->components != 1 && h->components != 3) return "neither greyscale nor three colour components";
            if (h->width > 65500 || h->height > 65500) return "a side above 65500";
            for (int i = 0; i < h->components; i++) {
                int ch = h->componentSpecs[3 * i + 1] >> 4, cv = h->componentSpecs[3 * i + 1] & 15;
                if (ch < 1 || ch > 4 || cv < 1 || cv > 4) return "a sampling factor outside 1 to 4";
            }
            if (h->jfifMajor >= 0 && h->jfifMajor != 1) return "a JFIF version the decoder does not know";
            // A JFIF marker says YCbCr whatever an Adobe marker says.
            if (h->components == 3 && h->jfifMajor < 0 && h->adobeTransform > 1)
                return "an Adobe colour transform the decoder does not know";
            return nullptr;
        }
    }
}

}  // namespace

bool PlatformReadJPEGHeader(const void* data, size_t size, PlatformJPEGHeader* header) {
    *header = PlatformJPEGHeader();
    header->problem = data ? ReadJPEGSegments((const unsigned char*)data, size, header) : "no data";
    return header->problem == nullptr;
}

// ---------------------------------------------------------------------------------------------
// Core Graphics objects. Each starts with the common CF head, so CFRelease drops one reference
// just as the object's own release call does.

struct OpaqueCGDataProvider {
    CFObject head;
    int refs;
    void* info;
    const void* data;
    size_t size;
    CGDataProviderReleaseDataCallback releaseData;
};

struct OpaqueCGColorSpace {
    CFObject head;
    int refs;
};

struct OpaqueCGImage {
    CFObject head;
    int refs;
    bool isJPEG;
    size_t width, height;
    size_t bytesPerRow;          // raw images
    bool interpolate;
    CGDataProviderRef provider;  // retained
    PlatformJPEG* decoder;       // JPEG images
    size_t leastDataSize;        // JPEG images: the fewest bytes that can code them
};

namespace {
const int kMaxGStates = 64;
}

struct OpaqueCGContext {
    CFObject head;
    int refs;
    unsigned char* data;
    size_t width, height, bytesPerRow;
    CGrafPtr port;               // set for contexts made by QDBeginCGContext
    CGRect clip;                 // in context coordinates (y upward)
    CGRect savedClips[kMaxGStates];
    int savedCount;
    int unmatchedSaves;          // saves beyond the stack depth, so restores stay paired
    bool drawFailed;             // an image drawn into it could not be decoded
};

namespace {

void DestroyProvider(CFObject* o) { CGDataProviderRelease((CGDataProviderRef)o); }
void DestroyImage(CFObject* o) { CGImageRelease((CGImageRef)o); }
void DestroyColorSpace(CFObject* o) { CGColorSpaceRelease((CGColorSpaceRef)o); }
void DestroyContext(CFObject* o) { CGContextRelease((CGContextRef)o); }

CGRect Standardize(CGRect r) {
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

bool RectIsFinite(CGRect r) {
    return isfinite(r.origin.x) && isfinite(r.origin.y) && isfinite(r.size.width) && isfinite(r.size.height);
}

CGRect Intersect(CGRect a, CGRect b) {
    double x0 = fmax(a.origin.x, b.origin.x);
    double y0 = fmax(a.origin.y, b.origin.y);
    double x1 = fmin((double)a.origin.x + a.size.width, (double)b.origin.x + b.size.width);
    double y1 = fmin((double)a.origin.y + a.size.height, (double)b.origin.y + b.size.height);
    if (x1 <= x0 || y1 <= y0) return CGRect{{(CGFloat)x0, (CGFloat)y0}, {0, 0}};
    return CGRect{{(CGFloat)x0, (CGFloat)y0}, {(CGFloat)(x1 - x0), (CGFloat)(y1 - y0)}};
}

// The pixels of a context whose centres lie inside a span [lo, hi) of top-down coordinates.
void PixelSpan(double lo, double hi, int limit, int* first, int* end) {
    double a = ceil(lo - 0.5), b = ceil(hi - 0.5);
    a = fmin(fmax(a, 0.0), (double)limit);
    b = fmin(fmax(b, 0.0), (double)limit);
    *first = (int)a;
    *end = b > a ? (int)b : (int)a;
}

// Where a drawn rectangle lands in the context's pixels, top-down, and which pixels of it
// survive the clip.
struct Placement {
    double left, top, width, height;   // the drawn rectangle, top-down
    int x0, y0, x1, y1;                // written pixels: [x0, x1) x [y0, y1)
};

bool Place(CGContextRef c, CGRect rect, Placement* p) {
    if (!RectIsFinite(rect)) return false;
    rect = Standardize(rect);
    if (rect.size.width <= 0 || rect.size.height <= 0) return false;
    CGRect visible = Intersect(rect, c->clip);
    if (visible.size.width <= 0 || visible.size.height <= 0) return false;
    double H = (double)c->height;
    p->left = rect.origin.x;
    p->width = rect.size.width;
    p->height = rect.size.height;
    p->top = H - ((double)rect.origin.y + rect.size.height);
    double vTop = H - ((double)visible.origin.y + visible.size.height);
    PixelSpan(visible.origin.x, (double)visible.origin.x + visible.size.width, (int)c->width, &p->x0, &p->x1);
    PixelSpan(vTop, vTop + visible.size.height, (int)c->height, &p->y0, &p->y1);
    return p->x1 > p->x0 && p->y1 > p->y0;
}

// The alpha byte (byte 0 in memory) of a pixel read as a native 32-bit word.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const uint32_t kAlphaBits = 0x000000FFu;
#else
const uint32_t kAlphaBits = 0xFF000000u;
#endif

// Sets the alpha byte of every pixel in the rectangle, a word at a time.
void ForceOpaque(CGContextRef c, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; y++) {
        uint32_t* row = (uint32_t*)(c->data + (size_t)y * c->bytesPerRow);
        for (int x = x0; x < x1; x++) row[x] |= kAlphaBits;
    }
}

// A copy at the natural size on whole pixels: each row is copied with its alpha bytes set on
// the way, one pass over the memory where a blit and then an alpha pass took two. False, with
// nothing written, when the rows needed are not all inside the source or the two memories
// overlap; the general path handles those.
bool CopyRowsOpaque(CGContextRef c, const Placement& p, const unsigned char* src, int width, int height,
                    size_t stride) {
    double sx = p.x0 - p.left, sy = p.y0 - p.top;
    int n = p.x1 - p.x0, rows = p.y1 - p.y0;
    if (sx < 0 || sy < 0 || sx + n > width || sy + rows > height) return false;
    const unsigned char* srcFirst = src + (size_t)sy * stride + (size_t)sx * 4;
    const unsigned char* srcEnd = srcFirst + (size_t)(rows - 1) * stride + (size_t)n * 4;
    unsigned char* dstFirst = c->data + (size_t)p.y0 * c->bytesPerRow + (size_t)p.x0 * 4;
    unsigned char* dstEnd = dstFirst + (size_t)(rows - 1) * c->bytesPerRow + (size_t)n * 4;
    if (srcFirst < dstEnd && dstFirst < srcEnd) return false;
    for (int y = 0; y < rows; y++) {
        const uint32_t* __restrict s = (const uint32_t*)(srcFirst + (size_t)y * stride);
        uint32_t* __restrict d = (uint32_t*)(dstFirst + (size_t)y * c->bytesPerRow);
        for (int x = 0; x < n; x++) d[x] = s[x] | kAlphaBits;
    }
    return true;
}

// Bilinear filtering is exact for enlargements, and for a reduction to exactly half whose
// samples fall on the boundaries between source pixels it is the 2 x 2 average, without the
// cost of a convolution. Other reductions would skip source pixels and alias.
bool BilinearIsEnough(double scale, double offset) {
    return scale <= 1.0 || (scale == 2.0 && offset == floor(offset));
}

pixman_fixed_t ToFixed(double v) {
    double f = fmin(fmax(v * 65536.0, -2147483647.0), 2147483647.0);
    return (pixman_fixed_t)llround(f);
}

// The source pixels [lo, hi) along one axis that a run of n destination pixels samples, with
// room for the filter; offset is the source coordinate of the run's leading edge relative to lo.
struct Window {
    int lo, hi;
    double offset;
};

Window SourceWindow(double scale, double edge, int n, int margin, int limit) {
    double first = edge + scale * 0.5, last = edge + scale * (n - 0.5);
    Window w;
    w.lo = (int)fmax(0.0, fmin((double)limit, floor(first) - margin));
    w.hi = (int)fmax(0.0, fmin((double)limit, ceil(last) + margin + 1));
    w.offset = edge - w.lo;
    return w;
}

// Scales the whole source image into the placement's rectangle; writes only the placement's
// pixels. Source pixels: width x height, rows of stride bytes, 4-byte aligned.
//
// pixman addresses an image with int byte offsets and sides below 32767, so the work goes in
// tiles of the destination, each over a window of the source pixels it samples (with room for
// the filter): images of any size the rectangles allow draw, and the results do not depend on
// the tiling.
void DrawPixels(CGContextRef c, const Placement& p, const unsigned char* src, int width, int height,
                size_t stride, bool interpolate) {
    // Source pixels per destination pixel, and the source coordinate at the left edge of the
    // written pixels. pixman samples destination pixel i at (i - dest_x + src_x + 0.5), so with
    // src_x = 0 the transform maps that to (i + 0.5 - left) * ax: pixel centres map exactly, and
    // both terms stay within the source's extent. Rows likewise; each tile takes its own offsets.
    double ax = width / p.width, ay = height / p.height;
    double bx = ax * (p.x0 - p.left), by = ay * (p.y0 - p.top);
    bool oneToOne = ax == 1.0 && ay == 1.0 && bx == floor(bx) && by == floor(by);

    if (oneToOne && CopyRowsOpaque(c, p, src, width, height, stride)) return;

    PlatformResampleTile::Filter filter;
    if (oneToOne)
        filter = PlatformResampleTile::kCopy;   // integer offsets, no transform
    else if (!interpolate || ax > 32766.0 || ay > 32766.0)   // or a rectangle under a pixel wide
        filter = PlatformResampleTile::kNearest;
    else if (BilinearIsEnough(ax, bx) && BilinearIsEnough(ay, by))
        filter = PlatformResampleTile::kBilinear;
    else
        filter = PlatformResampleTile::kConvolution;

    pixman_fixed_t* params = NULL;
    int nParams = 0;
    // pixman rounds each tap's weight to 16 bits, so a box much wider than 32 source pixels per
    // axis loses its weights; wider reductions average the middle 32 pixels.
    const double kWidestBox = 32.0;
    double boxX = fmin(ax, kWidestBox), boxY = fmin(ay, kWidestBox);
    if (filter == PlatformResampleTile::kConvolution) {
        // Reduction: average over the area each destination pixel covers (box reconstruction,
        // box sampling), which does not alias; an axis that is enlarged stays bilinear.
        bool shrinkX = ax > 1.0, shrinkY = ay > 1.0;
        params = pixman_filter_create_separable_convolution(
            &nParams, ToFixed(shrinkX ? boxX : 1.0), ToFixed(shrinkY ? boxY : 1.0),
            shrinkX ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_LINEAR, shrinkY ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_LINEAR,
            shrinkX ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE, shrinkY ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE,
            4, 4);
        if (!params) filter = PlatformResampleTile::kBilinear;
    }

    // Source pixels a filter reaches beyond a sample position.
    int margin = filter == PlatformResampleTile::kCopy ? 0
                 : filter == PlatformResampleTile::kConvolution ? (int)ceil((2.0 + fmax(boxX, boxY)) / 2.0) + 2
                                                                 : 2;
    const double kMaxBytes = 2147483647.0, kMaxSide = 32766.0;
    double rows = fmin(1024.0, floor(kMaxBytes / c->bytesPerRow));
    rows = fmin(rows, floor((fmin(kMaxSide, floor(kMaxBytes / stride)) - 2.0 * margin - 2.0) / ay));
    double cols = fmin(1024.0, floor((kMaxSide - 2.0 * margin - 2.0) / ax));
    int tileRows = rows < 1 ? 1 : (int)rows, tileCols = cols < 1 ? 1 : (int)cols;

    for (int y0 = p.y0; y0 < p.y1; y0 += tileRows) {
        int y1 = p.y1 - y0 < tileRows ? p.y1 : y0 + tileRows;
        for (int x0 = p.x0; x0 < p.x1; x0 += tileCols) {
            int x1 = p.x1 - x0 < tileCols ? p.x1 : x0 + tileCols;
            Window wx = SourceWindow(ax, ax * (x0 - p.left), x1 - x0, margin, width);
            Window wy = SourceWindow(ay, ay * (y0 - p.top), y1 - y0, margin, height);
            if (wx.hi <= wx.lo || wy.hi <= wy.lo || wx.hi - wx.lo > kMaxSide || wy.hi - wy.lo > kMaxSide ||
                (double)(wy.hi - wy.lo) * stride > kMaxBytes) {
                ForceOpaque(c, x0, y0, x1, y1);
                continue;
            }
            PlatformResampleTile tile;
            tile.filter = filter;
            tile.src = src + (size_t)wy.lo * stride + (size_t)wx.lo * 4;
            tile.srcWidth = wx.hi - wx.lo;
            tile.srcHeight = wy.hi - wy.lo;
            tile.srcStride = stride;
            tile.dst = c->data + (size_t)y0 * c->bytesPerRow + (size_t)x0 * 4;
            tile.width = x1 - x0;
            tile.height = y1 - y0;
            tile.dstStride = c->bytesPerRow;
            tile.scaleX = filter == PlatformResampleTile::kCopy ? pixman_fixed_1 : ToFixed(ax);
            tile.offsetX = ToFixed(wx.offset);
            tile.scaleY = filter == PlatformResampleTile::kCopy ? pixman_fixed_1 : ToFixed(ay);
            tile.offsetY = ToFixed(wy.offset);
            tile.params = params;
#ifdef ORVALUND_RESAMPLE_WITHOUT_PIXMAN
            PlatformResample(tile);
#else
            PlatformResampleWithPixman(tile);
#endif
            // While the tile is still in the cache.
            ForceOpaque(c, x0, y0, x1, y1);
        }
    }
    free(params);
}

bool IsAlphaFirst(UInt32 alphaInfo) {
    return alphaInfo == kCGImageAlphaPremultipliedFirst || alphaInfo == kCGImageAlphaFirst ||
           alphaInfo == kCGImageAlphaNoneSkipFirst;
}

// The fewest bytes of data that any JPEG of this header needs for its image. With Huffman
// coding (baseline, extended, progressive, lossless) every 8 x 8 block of every component costs
// at least one bit: a one-bit code for its DC difference. The largest component alone is
// counted, and at one bit a block, so that no real file falls below the bound. Arithmetic coding
// has no such floor: 0. Where no frame header reads, the image size alone gives the bound: no
// component is smaller than a quarter of it each way.
size_t LeastJPEGDataSize(const unsigned char* d, size_t n, int width, int height) {
    const size_t sizeOnly = (size_t)(((uint64_t)width + 31) / 32 * (((uint64_t)height + 31) / 32) / 8);
    PlatformJPEGHeader h;
    PlatformReadJPEGHeader(d, n, &h);
    if (!h.frame) return sizeOnly;
    if (h.marker >= 0xC9) return 0;   // arithmetic coding
    if (!h.componentSpecs) return sizeOnly;
    int hMax = 1, vMax = 1;
    for (int i = 0; i < h.components; i++) {
        int ch = h.componentSpecs[3 * i + 1] >> 4, cv = h.componentSpecs[3 * i + 1] & 15;
        if (ch > hMax) hMax = ch;
        if (cv > vMax) vMax = cv;
    }
    uint64_t mostBlocks = 0;
    for (int i = 0; i < h.components; i++) {
        int ch = h.componentSpecs[3 * i + 1] >> 4, cv = h.componentSpecs[3 * i + 1] & 15;
        if (ch < 1 || cv < 1) return sizeOnly;
        uint64_t w = ((uint64_t)width * ch + hMax - 1) / hMax, ht = ((uint64_t)height * cv + vMax - 1) / vMax;
        uint64_t blocks = ((w + 7) / 8) * ((ht + 7) / 8);
        if (blocks > mostBlocks) mostBlocks = blocks;
    }
    return (size_t)(mostBlocks / 8);
}

CGContextRef NewContext(void* data, size_t width, size_t height, size_t bytesPerRow) {
    if (!data || width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return NULL;
    if (bytesPerRow < width * 4 || bytesPerRow % 4 != 0 || bytesPerRow > 0x7FFFFFFF) return NULL;
    if ((uintptr_t)data % 4 != 0) return NULL;   // pixman addresses whole 32-bit pixels
    CGContextRef c = (CGContextRef)calloc(1, sizeof(OpaqueCGContext));
    if (!c) return NULL;
    c->head.typeID = kTypeContext;
    c->head.destroy = DestroyContext;
    c->refs = 1;
    c->data = (unsigned char*)data;
    c->width = width;
    c->height = height;
    c->bytesPerRow = bytesPerRow;
    c->clip = CGRectMake(0, 0, (CGFloat)width, (CGFloat)height);
    return c;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------------------------
// Offscreen images.

OSErr QTNewGWorldFromPtr(GWorldPtr* gw, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
                         GDHandle aGDevice, GWorldFlags flags, void* baseAddr, SInt32 rowBytes) {
    (void)cTable;
    (void)aGDevice;
    (void)flags;
    if (!gw) return paramErr;
    *gw = NULL;
    if (pixelFormat != k32ARGBPixelFormat || !boundsRect || !baseAddr) return paramErr;
    int width = boundsRect->right - boundsRect->left;
    int height = boundsRect->bottom - boundsRect->top;
    if (width <= 0 || height <= 0 || rowBytes != width * 4) return paramErr;
    GWorldPtr g = (GWorldPtr)calloc(1, sizeof(OpaqueGrafPtr));
    if (!g) return memFullErr;
    g->kind = kGWorldKind;
    g->width = width;
    g->height = height;
    g->baseAddr = (unsigned char*)baseAddr;
    g->rowBytes = rowBytes;
    g->bounds = *boundsRect;
    g->pixMap.owner = g;
    g->pixMap.cmpCount = 3;
    g->pixMapPtr = &g->pixMap;
    *gw = g;
    return noErr;
}

void DisposeGWorld(GWorldPtr offscreenGWorld) {
    if (!offscreenGWorld || offscreenGWorld->kind != kGWorldKind) return;
    offscreenGWorld->kind = 0;
    free(offscreenGWorld);
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld) {
    if (!offscreenGWorld || offscreenGWorld->kind != kGWorldKind) return NULL;
    return &offscreenGWorld->pixMapPtr;
}

Ptr GetPixBaseAddr(PixMapHandle pm) {
    if (!pm || !*pm || !(*pm)->owner || (*pm)->owner->kind != kGWorldKind) return NULL;
    return (Ptr)(*pm)->owner->baseAddr;
}

Rect* GetPortBounds(CGrafPtr port, Rect* rect) {
    if (!rect) return NULL;
    Rect r = {0, 0, 0, 0};
    if (port) {
        if (port->kind == kGWorldKind) {
            r = port->bounds;
        } else if (port->kind == kWindowPortKind || port->kind == kOffscreenPortKind) {
            r.bottom = (SInt16)port->height;
            r.right = (SInt16)port->width;
        }
    }
    *rect = r;
    return rect;
}

void SetPixMapComponentCount(PixMapHandle pm, SInt16 cmpCount) {
    if (pm && *pm) (*pm)->cmpCount = cmpCount;
}

// ---------------------------------------------------------------------------------------------
// Rectangles.

CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    CGRect r;
    r.origin.x = x;
    r.origin.y = y;
    r.size.width = width;
    r.size.height = height;
    return r;
}

Boolean CGRectEqualToRect(CGRect a, CGRect b) {
    a = Standardize(a);
    b = Standardize(b);
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

// ---------------------------------------------------------------------------------------------
// Data providers, colour spaces, images.

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData) {
    if (!data && size > 0) return NULL;
    CGDataProviderRef p = (CGDataProviderRef)calloc(1, sizeof(OpaqueCGDataProvider));
    if (!p) return NULL;
    p->head.typeID = kTypeDataProvider;
    p->head.destroy = DestroyProvider;
    p->refs = 1;
    p->info = info;
    p->data = data;
    p->size = size;
    p->releaseData = releaseData;
    return p;
}

void CGDataProviderRelease(CGDataProviderRef provider) {
    if (!provider || --provider->refs > 0) return;
    if (provider->releaseData) provider->releaseData(provider->info, provider->data, provider->size);
    free(provider);
}

CGImageRef CGImageCreateWithJPEGDataProvider(CGDataProviderRef source, const CGFloat* decode,
                                             Boolean shouldInterpolate, CGColorRenderingIntent intent) {
    (void)decode;
    (void)intent;
    if (!source || !source->data || source->size == 0) return NULL;
    int width = 0, height = 0;
    PlatformJPEG* jpeg = PlatformJPEGOpen(source->data, source->size, &width, &height);
    if (!jpeg) return NULL;
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        PlatformJPEGClose(jpeg);
        return NULL;
    }
    CGImageRef image = (CGImageRef)calloc(1, sizeof(OpaqueCGImage));
    if (!image) {
        PlatformJPEGClose(jpeg);
        return NULL;
    }
    image->head.typeID = kTypeImage;
    image->head.destroy = DestroyImage;
    image->refs = 1;
    image->isJPEG = true;
    image->width = (size_t)width;
    image->height = (size_t)height;
    image->bytesPerRow = (size_t)width * 4;
    image->interpolate = shouldInterpolate != 0;
    image->provider = source;
    source->refs++;
    image->decoder = jpeg;
    image->leastDataSize = LeastJPEGDataSize((const unsigned char*)source->data, source->size, width, height);
    return image;
}

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                         CGDataProviderRef provider, const CGFloat* decode, Boolean shouldInterpolate,
                         CGColorRenderingIntent intent) {
    (void)decode;
    (void)intent;
    if (!provider || !space || width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
        return NULL;
    if (bitsPerComponent != 8 || bitsPerPixel != 32 || !IsAlphaFirst(bitmapInfo)) return NULL;
    if (bytesPerRow < width * 4 || bytesPerRow > 0x7FFFFFFF) return NULL;
    // Every row the image describes must lie inside the provider's bytes.
    if (!provider->data || provider->size < bytesPerRow * (height - 1) + width * 4) return NULL;
    CGImageRef image = (CGImageRef)calloc(1, sizeof(OpaqueCGImage));
    if (!image) return NULL;
    image->head.typeID = kTypeImage;
    image->head.destroy = DestroyImage;
    image->refs = 1;
    image->isJPEG = false;
    image->width = width;
    image->height = height;
    image->bytesPerRow = bytesPerRow;
    image->interpolate = shouldInterpolate != 0;
    image->provider = provider;
    provider->refs++;
    return image;
}

size_t JPEGImageLeastDataSize(CGImageRef image) { return image && image->isJPEG ? image->leastDataSize : 0; }

size_t CGImageGetWidth(CGImageRef image) { return image ? image->width : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? image->height : 0; }

void CGImageRelease(CGImageRef image) {
    if (!image || --image->refs > 0) return;
    if (image->decoder) PlatformJPEGClose(image->decoder);
    CGDataProviderRelease(image->provider);
    free(image);
}

CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name) {
    if (!name) return NULL;
    const char* n = (const char*)name;
    if (strcmp(n, "kCGColorSpaceUserRGB") != 0 && strcmp(n, "kCGColorSpaceGenericRGB") != 0 &&
        strcmp(n, "kCGColorSpaceSRGB") != 0)
        return NULL;
    return CGColorSpaceCreateDeviceRGB();
}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) {
    CGColorSpaceRef s = (CGColorSpaceRef)calloc(1, sizeof(OpaqueCGColorSpace));
    if (!s) return NULL;
    s->head.typeID = kTypeColorSpace;
    s->head.destroy = DestroyColorSpace;
    s->refs = 1;
    return s;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
    if (!space || --space->refs > 0) return;
    free(space);
}

// ---------------------------------------------------------------------------------------------
// Bitmap contexts.

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo) {
    if (!space || bitsPerComponent != 8) return NULL;
    // Contexts hold alpha-first pixels, premultiplied or with the alpha byte ignored.
    if (bitmapInfo != kCGImageAlphaPremultipliedFirst && bitmapInfo != kCGImageAlphaNoneSkipFirst) return NULL;
    return NewContext(data, width, height, bytesPerRow);
}

void CGContextRelease(CGContextRef c) {
    if (!c || --c->refs > 0) return;
    free(c);
}

void CGContextSaveGState(CGContextRef c) {
    if (!c) return;
    if (c->savedCount < kMaxGStates)
        c->savedClips[c->savedCount++] = c->clip;
    else
        c->unmatchedSaves++;
}

void CGContextRestoreGState(CGContextRef c) {
    if (!c) return;
    if (c->unmatchedSaves > 0)
        c->unmatchedSaves--;
    else if (c->savedCount > 0)
        c->clip = c->savedClips[--c->savedCount];
}

void CGContextClipToRect(CGContextRef c, CGRect rect) {
    if (!c) return;
    if (!RectIsFinite(rect)) rect = CGRectMake(0, 0, 0, 0);
    c->clip = Intersect(c->clip, Standardize(rect));
}

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
    if (!c || !image) return;
    Placement p;
    if (!Place(c, rect, &p)) return;
    const unsigned char* bytes = (const unsigned char*)image->provider->data;
    int w = (int)image->width, h = (int)image->height;
    // Pixels kept elsewhere for the context's memory: let go where every one is written, else
    // brought in, as what is not written stays.
    size_t contextBytes = (c->height - 1) * c->bytesPerRow + c->width * 4;
    bool writesAll = p.x0 == 0 && p.y0 == 0 && p.x1 == (int)c->width && p.y1 == (int)c->height;
    if (writesAll)
        PlatformPixelsReplaced(c->data, contextBytes);
    else
        PlatformPixelsNeeded(c->data, contextBytes);

    if (image->isJPEG) {
        // A decode that fails outright leaves the context's pixels as they were (the decoder may
        // have written none) and marks the context, so that its end reports the failure. One that
        // only warns (truncated or corrupt data) has written every row: those pixels are kept.
        // Natural size on whole pixels and entirely visible: decode straight into the
        // context's memory, alpha bytes 255.
        if (p.width == w && p.height == h && p.left == p.x0 && p.top == p.y0 && p.x1 - p.x0 == w &&
            p.y1 - p.y0 == h) {
            unsigned char* dst = c->data + (size_t)p.y0 * c->bytesPerRow + (size_t)p.x0 * 4;
            if (!PlatformJPEGDecodeARGB(image->decoder, bytes, image->provider->size, dst, c->bytesPerRow, writesAll)) {
                // What the decoder left half-written is cleared, so nothing undefined remains.
                for (int y = 0; y < h; y++) memset(dst + (size_t)y * c->bytesPerRow, 0, (size_t)w * 4);
                c->drawFailed = true;
            }
            return;
        }
        unsigned char* temp = (unsigned char*)malloc((size_t)w * h * 4);
        if (!temp) {
            c->drawFailed = true;
            return;
        }
        if (!PlatformJPEGDecodeARGB(image->decoder, bytes, image->provider->size, temp, (size_t)w * 4, false)) {
            free(temp);   // nothing usable was decoded: leave the context as it was
            c->drawFailed = true;
            return;
        }
        DrawPixels(c, p, temp, w, h, (size_t)w * 4, image->interpolate);
        free(temp);
        return;
    }

    // An image kept elsewhere, drawn by nearest pixel, is drawn from there (a panorama's
    // rescale); anything else reads the memory.
    if (!image->interpolate && PlatformScaleKeptPixels(bytes, image->bytesPerRow, w, h, c->data, c->bytesPerRow, p.left,
                                                       p.top, p.width, p.height, p.x0, p.y0, p.x1, p.y1))
        return;
    PlatformPixelsNeeded(bytes, image->provider->size);
    if ((uintptr_t)bytes % 4 == 0 && image->bytesPerRow % 4 == 0) {
        DrawPixels(c, p, bytes, w, h, image->bytesPerRow, image->interpolate);
        return;
    }
    // pixman needs whole aligned pixels: take an aligned copy of unusual memory.
    unsigned char* temp = (unsigned char*)malloc((size_t)w * h * 4);
    if (!temp) return;
    for (int y = 0; y < h; y++) memcpy(temp + (size_t)y * w * 4, bytes + (size_t)y * image->bytesPerRow, (size_t)w * 4);
    DrawPixels(c, p, temp, w, h, (size_t)w * 4, image->interpolate);
    free(temp);
}

OSStatus QDBeginCGContext(CGrafPtr port, CGContextRef* contextPtr) {
    if (!contextPtr) return paramErr;
    *contextPtr = NULL;
    if (!port || port->kind != kGWorldKind) return paramErr;
    CGContextRef c = NewContext(port->baseAddr, (size_t)port->width, (size_t)port->height, (size_t)port->rowBytes);
    if (!c) return memFullErr;
    c->port = port;
    *contextPtr = c;
    return noErr;
}

// Ends and frees the context; the caller's reference is cleared, so a CGContextRelease that
// follows is harmless.
OSStatus QDEndCGContext(CGrafPtr port, CGContextRef* contextPtr) {
    if (!contextPtr || !*contextPtr || !port || (*contextPtr)->port != port) return paramErr;
    bool failed = (*contextPtr)->drawFailed;
    CGContextRelease(*contextPtr);
    *contextPtr = NULL;
    return failed ? (OSStatus)codecErr : (OSStatus)noErr;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// Graphics importer for TIFF files.

struct OpaqueComponentInstance {
    TIFF* tif;
    uint32_t width, height;
    CGrafPtr port;
    UInt32 quality;
};

namespace {

// libtiff's own messages would go to standard error; the importer reports through its codes.
int QuietTIFFHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

#ifndef ORVALUND_TIFF_STRIPS_ONLY
// Unassociated alpha, 8-bit contiguous RGB: keep the file's samples as they are (libtiff's own
// routine would premultiply them).
void PutUnassociatedRGBA8(TIFFRGBAImage* img, uint32_t* cp, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                          int32_t fromskew, int32_t toskew, unsigned char* pp) {
    (void)x;
    (void)y;
    int spp = img->samplesperpixel;
    for (; h > 0; --h) {
        for (uint32_t i = 0; i < w; i++) {
            *cp++ = (uint32_t)pp[0] | ((uint32_t)pp[1] << 8) | ((uint32_t)pp[2] << 16) | ((uint32_t)pp[3] << 24);
            pp += spp;
        }
        cp += toskew;
        pp += (ptrdiff_t)fromskew * spp;
    }
}
#endif

unsigned char Unpremultiply(unsigned v, unsigned a) {
    unsigned r = (v * 255 + a / 2) / a;
    return (unsigned char)(r > 255 ? 255 : r);
}

}  // namespace

int PlatformReadTIFFStrips(void* file, uint32_t w, uint32_t h, uint32_t* raster, bool* premultiplied) {
    TIFF* tif = (TIFF*)file;
    uint16_t bits = 0, spp = 0, photometric = 0, planar = 0, orientation = 0, extras = 0;
    uint16_t* extraKinds = NULL;
    uint32_t rowsPerStrip = 0;
    if (!TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp) ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &extraKinds) ||
        !TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip))
        return noCodecErr;
    // RGB, or RGB and one alpha that says which kind it is, as the bundle's images are.
    bool alpha = spp == 4 && extras == 1 &&
                 (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA);
    if (TIFFIsTiled(tif) || bits != 8 || photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG ||
        orientation != ORIENTATION_TOPLEFT || !(alpha || (spp == 3 && extras == 0)) || rowsPerStrip == 0)
        return noCodecErr;
    *premultiplied = alpha && extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    if (rowsPerStrip > h) rowsPerStrip = h;
    size_t row = (size_t)w * spp;
    unsigned char* strip = (unsigned char*)malloc(row * rowsPerStrip);
    if (!strip) return memFullErr;
    int err = noErr;
    for (uint32_t y = 0; y < h && err == noErr; y += rowsPerStrip) {
        uint32_t rows = h - y < rowsPerStrip ? h - y : rowsPerStrip;
        tmsize_t want = (tmsize_t)(row * rows);
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, 0), strip, want) != want) {
            err = codecErr;
            break;
        }
        for (uint32_t r = 0; r < rows; r++) {
            const unsigned char* p = strip + r * row;
            uint32_t* d = raster + (size_t)(y + r) * w;
            for (uint32_t x = 0; x < w; x++, p += spp)
                d[x] = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)(alpha ? p[3] : 255) << 24);
        }
    }
    free(strip);
    return err;
}

#ifndef ORVALUND_TIFF_STRIPS_ONLY
int PlatformReadTIFFGeneral(void* file, uint32_t w, uint32_t h, uint32_t* raster, bool* premultiplied) {
    TIFF* tif = (TIFF*)file;
    char message[1024];
    if (!TIFFRGBAImageOK(tif, message)) return noCodecErr;
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif, 1, message)) return noCodecErr;
    img.req_orientation = ORIENTATION_TOPLEFT;
    *premultiplied = img.alpha == EXTRASAMPLE_ASSOCALPHA || img.alpha == EXTRASAMPLE_UNASSALPHA;
    if (img.alpha == EXTRASAMPLE_UNASSALPHA && img.isContig && img.photometric == PHOTOMETRIC_RGB &&
        img.bitspersample == 8 && img.samplesperpixel >= 4) {
        img.put.contig = PutUnassociatedRGBA8;
        *premultiplied = false;
    }
    int ok = TIFFRGBAImageGet(&img, raster, w, h);
    TIFFRGBAImageEnd(&img);
    return ok ? (int)noErr : (int)codecErr;
}
#endif

extern "C" {

OSErr GetGraphicsImporterForFile(const FSSpec* theFile, GraphicsImportComponent* gi) {
    if (!gi) return paramErr;
    *gi = NULL;
    if (!theFile) return paramErr;
    char path[4096];
    path[0] = 0;
    OSErr err = FSSpecGetPOSIXPath(theFile, path, sizeof path);
    if (err != noErr) return err;
    struct stat st;
    if (!path[0] || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return fnfErr;

    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return memFullErr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, QuietTIFFHandler, NULL);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, QuietTIFFHandler, NULL);
    TIFF* tif = TIFFOpenExt(path, "r", opts);
    TIFFOpenOptionsFree(opts);
    if (!tif) return noCodecErr;

    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
        TIFFClose(tif);
        return noCodecErr;
    }
    GraphicsImportComponent c = (GraphicsImportComponent)calloc(1, sizeof(OpaqueComponentInstance));
    if (!c) {
        TIFFClose(tif);
        return memFullErr;
    }
    c->tif = tif;
    c->width = width;
    c->height = height;
    *gi = c;
    return noErr;
}

ComponentResult GraphicsImportGetBoundsRect(GraphicsImportComponent ci, Rect* bounds) {
    if (!ci || !bounds) return paramErr;
    bounds->top = 0;
    bounds->left = 0;
    bounds->bottom = (SInt16)ci->height;
    bounds->right = (SInt16)ci->width;
    return noErr;
}

ComponentResult GraphicsImportSetGWorld(GraphicsImportComponent ci, CGrafPtr port, GDHandle gd) {
    (void)gd;
    if (!ci) return paramErr;
    if (port && port->kind != kGWorldKind) return paramErr;
    ci->port = port;
    return noErr;
}

ComponentResult GraphicsImportSetQuality(GraphicsImportComponent ci, UInt32 quality) {
    if (!ci) return paramErr;
    ci->quality = quality;   // always lossless
    return noErr;
}

// Writes the image at the top-left of the offscreen image, clipped to it. With the pixmap's
// component count 4 the file's alpha is kept (not premultiplied); otherwise the alpha byte is 255
// and the colour bytes are the same.
ComponentResult GraphicsImportDraw(GraphicsImportComponent ci) {
    if (!ci || !ci->port || ci->port->kind != kGWorldKind || !ci->port->baseAddr) return paramErr;
    CGrafPtr port = ci->port;
    bool keepAlpha = port->pixMap.cmpCount == 4;

    uint32_t w = ci->width, h = ci->height;
    uint32_t* raster = (uint32_t*)malloc((size_t)w * h * 4);
    if (!raster) return memFullErr;
    bool premultiplied = false;
#ifdef ORVALUND_TIFF_STRIPS_ONLY
    int err = PlatformReadTIFFStrips(ci->tif, w, h, raster, &premultiplied);
#else
    int err = PlatformReadTIFFGeneral(ci->tif, w, h, raster, &premultiplied);
#endif
    if (err != noErr) {
        free(raster);
        return (ComponentResult)err;
    }

    uint32_t cw = w < (uint32_t)port->width ? w : (uint32_t)port->width;
    uint32_t ch = h < (uint32_t)port->height ? h : (uint32_t)port->height;
    PlatformPixelsNeeded(port->baseAddr, (size_t)port->rowBytes * (size_t)port->height);
    for (uint32_t y = 0; y < ch; y++) {
        const uint32_t* s = raster + (size_t)y * w;
        unsigned char* d = port->baseAddr + (size_t)y * port->rowBytes;
        for (uint32_t x = 0; x < cw; x++, d += 4) {
            uint32_t px = s[x];
            unsigned a = TIFFGetA(px), r = TIFFGetR(px), g = TIFFGetG(px), b = TIFFGetB(px);
            if (premultiplied && a != 255) {
                if (a == 0) {
                    r = g = b = 0;
                } else {
                    r = Unpremultiply(r, a);
                    g = Unpremultiply(g, a);
                    b = Unpremultiply(b, a);
                }
            }
            d[0] = keepAlpha ? (unsigned char)a : 255;
            d[1] = (unsigned char)r;
            d[2] = (unsigned char)g;
            d[3] = (unsigned char)b;
        }
    }
    free(raster);
    return noErr;
}

OSErr CloseComponent(ComponentInstance aComponentInstance) {
    if (!aComponentInstance) return paramErr;
    TIFFClose(aComponentInstance->tif);
    free(aComponentInstance);
    return noErr;
}

}  // extern "C"
