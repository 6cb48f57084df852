// Pixel memory in the module's heap: one linear memory, with no pages of its own to ask the
// kernel about, so large buffers are plain C allocator memory.
//
// A JPEG larger than a thumbnail decoded into a whole image of its own memory is kept in the
// browser as the bitmap the browser decoded, and the memory is left as it is: a texture upload
// of its pixels (a face at its texture size, a section of a panorama) takes them from the bitmap,
// a rescale by nearest pixel is drawn from it, and only when the platform reads the memory
// otherwise (a smoothed scaled copy, a draw into part of it) are they read back into it. The
// plug-in's own code reads decoded pixels directly only in thumbnails, which are read back at
// once, and in a compressed upload's buffer, which it turns into R, G, B, A on the way to that
// upload: the upload brings the pixels in in that order first. Freed memory lets its bitmap go.
#include <emscripten/emmalloc.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>

#include "Internal.h"
#include "Memory.h"
#include "WebPlatform.h"
#include "gl/FixedFunction.h"

namespace {

struct Part {
    int x, y, width, height;
};

// Pixels kept in the browser for the memory at first.
struct Kept {
    unsigned char* first = nullptr;
    size_t stride = 0;
    int width = 0, height = 0;
    int bitmap = 0;
    // The parts that went into textures; once they cover the image nothing can need it.
    static const int kMaxParts = 16;
    Part parts[kMaxParts];
    int partCount = 0;
    bool partsLost = false;   // more parts than noted: never taken as covered

    size_t bytes() const { return (size_t)(height - 1) * stride + (size_t)width * 4; }
    bool overlaps(const void* p, size_t n) const {
        const unsigned char* b = (const unsigned char*)p;
        return b < first + bytes() && first < b + n;
    }
};

const int kMaxKept = 256;
Kept gKept[kMaxKept];
int gKeptCount = 0;

void Remove(int i) {
    gKept[i] = gKept[--gKeptCount];
    gKept[gKeptCount] = Kept();
}

void LetGo(int i) {
    PlatformWebCloseBitmap(gKept[i].bitmap);
    Remove(i);
}

void BringIn(int i, int byteOrder) {
    Kept k = gKept[i];
    Remove(i);
    PlatformWebReadBitmap(k.bitmap, k.first, k.stride, byteOrder);
    PlatformWebCloseBitmap(k.bitmap);
}

// Whether the parts placed cover the image: the grid of their edges, cell by cell.
bool Covered(const Kept& k) {
    if (k.partsLost) return false;
    int xs[2 * Kept::kMaxParts + 2], ys[2 * Kept::kMaxParts + 2], nx = 0, ny = 0;
    xs[nx++] = 0, xs[nx++] = k.width, ys[ny++] = 0, ys[ny++] = k.height;
    for (int i = 0; i < k.partCount; i++) {
        xs[nx++] = k.parts[i].x, xs[nx++] = k.parts[i].x + k.parts[i].width;
        ys[ny++] = k.parts[i].y, ys[ny++] = k.parts[i].y + k.parts[i].height;
    }
    std::sort(xs, xs + nx);
    std::sort(ys, ys + ny);
    for (int i = 0; i + 1 < nx; i++)
        for (int j = 0; j + 1 < ny; j++) {
            if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1] || xs[i] >= k.width || ys[j] >= k.height) continue;
            bool in = false;
            for (int p = 0; p < k.partCount && !in; p++) {
                const Part& q = k.parts[p];
                in = xs[i] >= q.x && xs[i + 1] <= q.x + q.width && ys[j] >= q.y && ys[j + 1] <= q.y + q.height;
            }
            if (!in) return false;
        }
    return true;
}

}  // namespace

void PlatformPixelsNeeded(const void* p, size_t n) {
    for (int i = gKeptCount - 1; i >= 0; i--)
        if (gKept[i].overlaps(p, n)) BringIn(i, FF_BYTES_ARGB);
}

void PlatformPixelsReplaced(const void* p, size_t n) {
    const unsigned char* b = (const unsigned char*)p;
    for (int i = gKeptCount - 1; i >= 0; i--) {
        const Kept& k = gKept[i];
        if (!k.overlaps(p, n)) continue;
        if (k.first >= b && k.first + k.bytes() <= b + n)
            LetGo(i);
        else
            BringIn(i, FF_BYTES_ARGB);
    }
}

bool PlatformWebKeepPixels(unsigned char* first, size_t stride, int width, int height, int bitmap) {
    if (!first || width <= 0 || height <= 0 || gKeptCount >= kMaxKept) return false;
    PlatformPixelsReplaced(first, (size_t)(height - 1) * stride + (size_t)width * 4);
    Kept& k = gKept[gKeptCount++];
    k = Kept();
    k.first = first;
    k.stride = stride;
    k.width = width;
    k.height = height;
    k.bitmap = bitmap;
    return true;
}

int PlatformWebClientPixels(const void* first, unsigned long stride, int width, int height, int byteOrder, int mayPlace,
                            int x, int y, int whole) {
    if (gKeptCount == 0) return 0;
    size_t n = (size_t)(height - 1) * stride + (size_t)width * 4;
    const unsigned char* b = (const unsigned char*)first;
    for (int i = 0; i < gKeptCount; i++) {
        Kept& k = gKept[i];
        if (!k.overlaps(first, n)) continue;
        // The rows read are a part of the image: same stride, whole pixels, inside it.
        size_t offset = b >= k.first ? (size_t)(b - k.first) : 0;
        int row = (int)(offset / (k.stride ? k.stride : 1)), column = (int)(offset % (k.stride ? k.stride : 1) / 4);
        bool part = b >= k.first && stride == k.stride && offset % k.stride % 4 == 0 && column + width <= k.width &&
                    row + height <= k.height;
        if (part && mayPlace && PlatformWebPlaceBitmap(k.bitmap, column, row, width, height, x, y, whole != 0)) {
            if (k.partCount < Kept::kMaxParts)
                k.parts[k.partCount++] = Part{column, row, width, height};
            else
                k.partsLost = true;
            if (Covered(k)) LetGo(i);
            return 1;
        }
        // Read from memory: the image comes in whole, in the order the upload reads (the
        // compressed upload's buffer has been turned into R, G, B, A on the way).
        BringIn(i, part ? byteOrder : FF_BYTES_ARGB);
        PlatformPixelsNeeded(first, n);
        return 0;
    }
    return 0;
}

bool PlatformScaleKeptPixels(const void* src, size_t stride, int width, int height, unsigned char* dst,
                             size_t dstStride, double left, double top, double w, double h, int x0, int y0, int x1,
                             int y1) {
    for (int i = 0; i < gKeptCount; i++) {
        const Kept& k = gKept[i];
        if (k.first != src || k.stride != stride || k.width != width || k.height != height) continue;
        // The destination must not be the image's own memory.
        const unsigned char* end = dst + (size_t)(y1 - 1) * dstStride + (size_t)x1 * 4;
        if (dst < k.first + k.bytes() && k.first < end) return false;
        return PlatformWebScaleBitmap(k.bitmap, dst, dstStride, left, top, w, h, x0, y0, x1, y1);
    }
    return false;
}

extern "C" void* NewPixelMemory(void* reuse, size_t bytes) {
    if (reuse != NULL) {
        // As on Linux: a buffer of about the size is written again where it is.
        const size_t kSpare = (size_t)4 << 20;
        size_t usable = malloc_usable_size(reuse);
        if (usable >= bytes && usable - bytes <= kSpare) {
            // About to be written whole: what it held in the browser is not needed.
            PlatformPixelsReplaced(reuse, usable);
            return reuse;
        }
        free(reuse);
    }
    return malloc(bytes > 0 ? bytes : 1);
}

// Every free of the module: kept pixels of the memory freed are let go, so that memory taken
// again is never taken for them (the C library lets applications supply free).
extern "C" void free(void* p) {
    if (p && gKeptCount > 0) {
        size_t usable = malloc_usable_size(p);
        for (int i = gKeptCount - 1; i >= 0; i--)
            if (gKept[i].overlaps(p, usable)) LetGo(i);
    }
    emscripten_builtin_free(p);
}
