// JPEG decoding by the browser's own decoder. Opening decodes the bytes into an ImageBitmap
// (kept on the browser's side); decoding draws it onto a 2D canvas and reads the pixels back,
// reordering R,G,B,A into A,R,G,B.
#include <emscripten.h>
#include <new>
#include "Internal.h"

struct PlatformJPEG {
    int bitmap;   // key of the ImageBitmap in the page script's table
};

EM_ASYNC_JS(int, orvalund_jpeg_open, (const unsigned char* data, size_t size, int* width, int* height), {
    // Only JPEG streams (start of image, then a marker) go to the decoder, which also reads
    // other formats.
    if (size < 4 || HEAPU8[data] !== 0xFF || HEAPU8[data + 1] !== 0xD8 || HEAPU8[data + 2] !== 0xFF) return 0;
    const bytes = HEAPU8.slice(data, data + size);
    let bitmap;
    try {
        bitmap = await createImageBitmap(new Blob([bytes], {type: 'image/jpeg'}),
                                         {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
    } catch (e) {
        return 0;
    }
    const table = Module.orvalundBitmaps || (Module.orvalundBitmaps = {next: 1, items: {}});
    const key = table.next++;
    table.items[key] = bitmap;
    HEAP32[width >> 2] = bitmap.width;
    HEAP32[height >> 2] = bitmap.height;
    return key;
});

EM_JS(int, orvalund_jpeg_decode, (int key, unsigned char* dst, size_t rowBytes), {
    const bitmap = Module.orvalundBitmaps && Module.orvalundBitmaps.items[key];
    if (!bitmap) return 0;
    const w = bitmap.width, h = bitmap.height;
    const canvas = new OffscreenCanvas(w, h);
    const g = canvas.getContext('2d', {alpha: false, willReadFrequently: true});
    if (!g) return 0;
    g.drawImage(bitmap, 0, 0);
    // In bands, so that a large image needs only a band's worth of extra memory at a time.
    const band = Math.max(1, Math.floor((16 << 20) / (w * 4)));
    for (let y0 = 0; y0 < h; y0 += band) {
        const rows = Math.min(band, h - y0);
        const src = g.getImageData(0, y0, w, rows).data;
        const heap = HEAPU8;
        for (let r = 0; r < rows; r++) {
            let s = r * w * 4, d = dst + (y0 + r) * rowBytes;
            for (let x = 0; x < w; x++, s += 4, d += 4) {
                heap[d] = 255;
                heap[d + 1] = src[s];
                heap[d + 2] = src[s + 1];
                heap[d + 3] = src[s + 2];
            }
        }
    }
    return 1;
});

EM_JS(void, orvalund_jpeg_close, (int key), {
    const table = Module.orvalundBitmaps;
    if (!table || !table.items[key]) return;
    table.items[key].close();
    delete table.items[key];
});

PlatformJPEG* PlatformJPEGOpen(const void* data, size_t size, int* width, int* height) {
    if (!data || size == 0) return nullptr;
    int key = orvalund_jpeg_open((const unsigned char*)data, size, width, height);
    if (key == 0) return nullptr;
    PlatformJPEG* jpeg = new (std::nothrow) PlatformJPEG{key};
    if (!jpeg) orvalund_jpeg_close(key);
    return jpeg;
}

bool PlatformJPEGDecodeARGB(PlatformJPEG* jpeg, const void*, size_t, unsigned char* dst, size_t rowBytes) {
    return orvalund_jpeg_decode(jpeg->bitmap, dst, rowBytes) != 0;
}

void PlatformJPEGClose(PlatformJPEG* jpeg) {
    if (!jpeg) return;
    orvalund_jpeg_close(jpeg->bitmap);
    delete jpeg;
}
