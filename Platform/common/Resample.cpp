// One tile of a scaled copy (source operator, 32-bit pixels, edge pixels repeated, a
// scale-and-offset transform), made by pixman, and the same worked out here as pixman works it
// out, to the bit: the web build draws its scaled copies with the latter instead of linking
// pixman's compositing code, which was a third of the module the page downloads before its
// first frame. pixman still supplies the convolution's weights there. Every byte of a pixel is
// filtered alike.
#include <stdlib.h>
#include <string.h>

#include <vector>

#ifndef ORVALUND_RESAMPLE_WITHOUT_PIXMAN
#include <pixman.h>
#endif

#include "Internal.h"

namespace {

const int32_t kFixedOne = 0x10000;
const int32_t kFixedEpsilon = 1;

inline int Clamp(int v, int limit) { return v < 0 ? 0 : (v >= limit ? limit - 1 : v); }

// The source coordinate (16.16) at the centre of destination pixel i: pixman's transform of
// i + 1/2 rounds the product of the scale and the half pixel once, then steps by the scale.
inline int32_t Centre(int32_t scale, int32_t offset, int i) {
    int64_t half = ((int64_t)scale * 0x8000 + 0x8000) >> 16;
    return (int32_t)((int64_t)scale * i + offset + half);
}

inline const uint32_t* Row(const PlatformResampleTile& t, int y) {
    return (const uint32_t*)((const unsigned char*)t.src + (size_t)y * t.srcStride);
}

inline uint32_t* DestRow(const PlatformResampleTile& t, int y) {
    return (uint32_t*)((unsigned char*)t.dst + (size_t)y * t.dstStride);
}

void Copy(const PlatformResampleTile& t) {
    for (int y = 0; y < t.height; y++)
        memmove(DestRow(t, y), Row(t, y + (t.offsetY >> 16)) + (t.offsetX >> 16), (size_t)t.width * 4);
}

// The destination pixels [0, n) split by where their source coordinate v + i * step (16.16)
// falls: before the source's first pixel (lead), on it (body), after it (tail); here v is
// already taken to the pixel it samples (its integer part is the pixel).
struct Spans {
    int lead, body;
};
Spans Split(int32_t v, int32_t step, int n, int limit) {
    // the first i with v + i * step >= 0, then the first with v + i * step >= limit << 16; a
    // scale too small for a 16.16 step leaves every pixel on the first one's source pixel
    auto first = [&](int64_t at) {
        int64_t d = at - v;
        if (d <= 0) return 0;
        if (step <= 0) return n;
        int64_t i = (d + step - 1) / step;
        return (int)(i < n ? i : n);
    };
    int lead = first(0), end = first((int64_t)limit << 16);
    return Spans{lead, end - lead};
}

// The source pixel whose area holds the centre (the upper or left one on a boundary).
void Nearest(const PlatformResampleTile& t) {
    int32_t vx = Centre(t.scaleX, t.offsetX, 0) - kFixedEpsilon;
    Spans s = Split(vx, t.scaleX, t.width, t.srcWidth);
    for (int y = 0; y < t.height; y++) {
        const uint32_t* row = Row(t, Clamp((Centre(t.scaleY, t.offsetY, y) - kFixedEpsilon) >> 16, t.srcHeight));
        uint32_t* d = DestRow(t, y);
        int i = 0;
        for (; i < s.lead; i++) d[i] = row[0];
        int32_t x = vx + s.lead * t.scaleX;
        for (int end = s.lead + s.body; i < end; i++, x += t.scaleX) d[i] = row[x >> 16];
        for (uint32_t last = row[t.srcWidth - 1]; i < t.width; i++) d[i] = last;
    }
}

// The four pixels around the centre with 7-bit weights, the sum truncated: each source row is
// first interpolated across (its four bytes in 16-bit lanes of one 64-bit word, value * 256),
// then two such rows down (in 32-bit lanes), as pixman's own fast path does; a row stays for
// the next destination row that needs it.
struct Line {
    int y = -1;
    std::vector<uint64_t> values;
};

inline uint64_t Lanes(uint32_t p) { return ((uint64_t)(p & 0xFF00FF00u) << 24) | (p & 0x00FF00FFu); }

// Destination columns by their left source pixel (non-decreasing): those left of the source's
// first pixel and those whose right neighbour lies past its last repeat one edge pixel.
struct Columns {
    std::vector<int> left;
    std::vector<uint32_t> weight;   // of the right neighbour, in 1/256
    int lead = 0, body = 0;
};

void Across(const PlatformResampleTile& t, int y, const Columns& c, Line* line) {
    const uint32_t* row = Row(t, y);
    uint64_t* out = line->values.data();
    int i = 0;
    for (uint64_t edge = Lanes(row[0]) << 8; i < c.lead; i++) out[i] = edge;
    for (int end = c.lead + c.body; i < end; i++) {
        uint64_t l = Lanes(row[c.left[(size_t)i]]), r = Lanes(row[c.left[(size_t)i] + 1]);
        out[i] = (l << 8) + c.weight[(size_t)i] * (r - l);
    }
    for (uint64_t edge = Lanes(row[t.srcWidth - 1]) << 8; i < t.width; i++) out[i] = edge;
    line->y = y;
}

void Bilinear(const PlatformResampleTile& t) {
    Columns c;
    c.left.resize((size_t)t.width);
    c.weight.resize((size_t)t.width);
    for (int i = 0; i < t.width; i++) {
        int32_t v = Centre(t.scaleX, t.offsetX, i) - kFixedOne / 2;
        c.left[(size_t)i] = v >> 16;
        c.weight[(size_t)i] = ((uint32_t)(v >> 9) & 0x7F) << 1;
        if (c.left[(size_t)i] < 0)
            c.lead++;
        else if (c.left[(size_t)i] + 1 < t.srcWidth)
            c.body++;
    }
    Line lines[2];
    for (Line& l : lines) l.values.resize((size_t)t.width);
    for (int y = 0; y < t.height; y++) {
        int32_t v = Centre(t.scaleY, t.offsetY, y) - kFixedOne / 2;
        int top = Clamp(v >> 16, t.srcHeight), bottom = Clamp((v >> 16) + 1, t.srcHeight);
        uint64_t dy = ((uint64_t)(v >> 9) & 0x7F) << 1;
        Line* a = lines[0].y == top ? &lines[0] : lines[1].y == top ? &lines[1] : nullptr;
        if (!a) {
            a = lines[0].y == bottom ? &lines[1] : &lines[0];
            Across(t, top, c, a);
        }
        Line* b = a == &lines[0] ? &lines[1] : &lines[0];
        if (b->y != bottom) Across(t, bottom, c, b);
        const uint64_t* tv = a->values.data();
        const uint64_t* bv = b->values.data();
        uint32_t* d = DestRow(t, y);
        for (int i = 0; i < t.width; i++) {
            uint64_t tar = (tv[i] & 0xFFFF0000FFFF0000ull) >> 16, bar = (bv[i] & 0xFFFF0000FFFF0000ull) >> 16;
            uint64_t tgb = tv[i] & 0x0000FFFF0000FFFFull, bgb = bv[i] & 0x0000FFFF0000FFFFull;
            uint64_t ar = (tar << 8) + dy * (bar - tar), gb = (tgb << 8) + dy * (bgb - tgb);
            d[i] = (uint32_t)(((ar >> 24) & 0xFF000000u) | (ar & 0x00FF0000u) | ((gb >> 40) & 0x0000FF00u) |
                              ((gb >> 16) & 0x000000FFu));
        }
    }
}

// pixman's separable convolution: the centre is moved to the middle of its phase, the phase
// picks a row of weights per axis, each tap weighs the product of its two weights (rounded to
// 16 bits) and the sums are rounded and clamped.
void Convolution(const PlatformResampleTile& t) {
    const int32_t* params = t.params;
    int cw = params[0] >> 16, ch = params[1] >> 16;
    int xBits = params[2] >> 16, yBits = params[3] >> 16;
    int xShift = 16 - xBits, yShift = 16 - yBits;
    int32_t xOff = ((cw << 16) - kFixedOne) >> 1, yOff = ((ch << 16) - kFixedOne) >> 1;
    const int32_t* xFilters = params + 4;
    const int32_t* yFilters = xFilters + (size_t)(1 << xBits) * cw;

    struct Start {
        int first, phase;
    };
    auto start = [](int32_t centre, int shift, int32_t off) {
        int32_t v = (centre & ~((1 << shift) - 1)) + ((1 << shift) >> 1);   // down to its phase, then its middle
        return Start{(v - kFixedEpsilon - off) >> 16, (v & 0xFFFF) >> shift};
    };
    std::vector<Start> columns((size_t)t.width);
    for (int i = 0; i < t.width; i++) columns[(size_t)i] = start(Centre(t.scaleX, t.offsetX, i), xShift, xOff);
    // The tap weights of one destination row, for every horizontal phase, and its source rows.
    int xPhases = 1 << xBits;
    std::vector<int32_t> weights((size_t)xPhases * ch * cw);
    std::vector<const uint32_t*> rows((size_t)ch);
    for (int y = 0; y < t.height; y++) {
        Start r = start(Centre(t.scaleY, t.offsetY, y), yShift, yOff);
        const int32_t* fy = yFilters + (size_t)r.phase * ch;
        for (int p = 0; p < xPhases; p++)
            for (int k = 0; k < ch; k++)
                for (int j = 0; j < cw; j++)
                    weights[((size_t)p * ch + k) * cw + j] =
                        (int32_t)(((int64_t)xFilters[(size_t)p * cw + j] * fy[k] + 0x8000) >> 16);
        for (int k = 0; k < ch; k++) rows[(size_t)k] = Row(t, Clamp(r.first + k, t.srcHeight));
        uint32_t* d = DestRow(t, y);
        for (int i = 0; i < t.width; i++) {
            const Start& c = columns[(size_t)i];
            const int32_t* w = &weights[(size_t)c.phase * ch * cw];
            bool inside = c.first >= 0 && c.first + cw <= t.srcWidth;
            int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (int k = 0; k < ch; k++, w += cw) {
                const uint32_t* row = rows[(size_t)k];
                if (inside) {
                    const uint32_t* p = row + c.first;
                    for (int j = 0; j < cw; j++) {
                        uint32_t v = p[j];
                        int32_t f = w[j];
                        s0 += (int)(v & 0xFF) * f;
                        s1 += (int)((v >> 8) & 0xFF) * f;
                        s2 += (int)((v >> 16) & 0xFF) * f;
                        s3 += (int)(v >> 24) * f;
                    }
                } else {
                    for (int j = 0; j < cw; j++) {
                        uint32_t v = row[Clamp(c.first + j, t.srcWidth)];
                        int32_t f = w[j];
                        s0 += (int)(v & 0xFF) * f;
                        s1 += (int)((v >> 8) & 0xFF) * f;
                        s2 += (int)((v >> 16) & 0xFF) * f;
                        s3 += (int)(v >> 24) * f;
                    }
                }
            }
            auto channel = [](int sum) {
                int v = (sum + 0x8000) >> 16;
                return (uint32_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
            };
            d[i] = channel(s0) | channel(s1) << 8 | channel(s2) << 16 | channel(s3) << 24;
        }
    }
}

}  // namespace

void PlatformResample(const PlatformResampleTile& tile) {
    if (tile.width <= 0 || tile.height <= 0 || tile.srcWidth <= 0 || tile.srcHeight <= 0) return;
    switch (tile.filter) {
        case PlatformResampleTile::kCopy: Copy(tile); break;
        case PlatformResampleTile::kNearest: Nearest(tile); break;
        case PlatformResampleTile::kBilinear: Bilinear(tile); break;
        case PlatformResampleTile::kConvolution:
            if (tile.params) Convolution(tile);
            break;
    }
}

#ifndef ORVALUND_RESAMPLE_WITHOUT_PIXMAN
// Our bytes A, R, G, B are handed over as a8r8g8b8: pixman sees our A byte as its blue, and so
// on, which the filters do not mind.
void PlatformResampleWithPixman(const PlatformResampleTile& tile) {
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, tile.srcWidth, tile.srcHeight,
                                                   (uint32_t*)tile.src, (int)tile.srcStride);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, tile.width, tile.height, (uint32_t*)tile.dst, (int)tile.dstStride);
    if (src && dst) {
        int srcX = 0, srcY = 0;
        if (tile.filter == PlatformResampleTile::kCopy) {
            srcX = tile.offsetX >> 16;
            srcY = tile.offsetY >> 16;
            pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, NULL, 0);
        } else {
            pixman_transform_t t;
            pixman_transform_init_identity(&t);
            t.matrix[0][0] = tile.scaleX;
            t.matrix[0][2] = tile.offsetX;
            t.matrix[1][1] = tile.scaleY;
            t.matrix[1][2] = tile.offsetY;
            pixman_image_set_transform(src, &t);
            pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
            if (tile.filter == PlatformResampleTile::kNearest) {
                pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, NULL, 0);
            } else if (tile.filter == PlatformResampleTile::kBilinear) {
                pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, NULL, 0);
            } else {
                int n = 4 + (tile.params[0] >> 16) * (1 << (tile.params[2] >> 16)) +
                        (tile.params[1] >> 16) * (1 << (tile.params[3] >> 16));
                pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, tile.params, n);
            }
        }
        pixman_image_composite32(PIXMAN_OP_SRC, src, NULL, dst, srcX, srcY, 0, 0, 0, 0, tile.width, tile.height);
    }
    if (src) pixman_image_unref(src);
    if (dst) pixman_image_unref(dst);
}
#endif
