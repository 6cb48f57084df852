// JPEG decoding by the browser's own decoder. Opening decodes the bytes into an ImageBitmap
// (kept on the browser's side); decoding draws it a band at a time onto a canvas one band high
// and reads the pixels back, reordering R,G,B,A into A,R,G,B. A failure says on the module's
// standard error (the console, and the page script, which shows a picture that failed) at which
// stage and what the browser answered.
#include <emscripten.h>
#include <new>
#include "Internal.h"

struct PlatformJPEG {
    int bitmap;   // key of the ImageBitmap in the page script's table
};

EM_ASYNC_JS(int, orvalund_jpeg_open, (const unsigned char* data, size_t size, int* width, int* height), {
    // Addresses above 2 GB arrive negative.
    data >>>= 0; size >>>= 0;
    // Only JPEG streams (start of image, then a marker) go to the decoder, which also reads
    // other formats.
    if (size < 4 || HEAPU8[data] !== 0xFF || HEAPU8[data + 1] !== 0xD8 || HEAPU8[data + 2] !== 0xFF) {
        err('orvalund: JPEG open: ' + size + ' bytes that do not start a JPEG stream');
        return 0;
    }
    const bytes = HEAPU8.slice(data, data + size);
    const blob = new Blob([bytes], {type: 'image/jpeg'});
    let bitmap;
    try {
        bitmap = await createImageBitmap(blob, {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
    } catch (e) {
        // A JPEG cut short: some browsers' createImageBitmap refuses it where their <img>
        // decodes the rows that are there, as libjpeg does natively. Those rows are taken; the
        // rest stays black.
        const url = URL.createObjectURL(blob);
        try {
            const img = new Image();
            img.src = url;
            await img.decode();
            const canvas = new OffscreenCanvas(img.naturalWidth, img.naturalHeight);
            const g = canvas.getContext('2d', {alpha: false});
            g.drawImage(img, 0, 0);
            bitmap = canvas.transferToImageBitmap();
            err('orvalund: the browser decodes only part of a JPEG of ' + size + ' bytes (' + e + ')');
        } catch (e2) {
            err('orvalund: JPEG open: the browser could not decode ' + size + ' bytes: ' + e);
            return 0;
        } finally {
            URL.revokeObjectURL(url);
        }
    }
    const table = Module.orvalundBitmaps || (Module.orvalundBitmaps = {next: 1, items: {}});
    const key = table.next++;
    table.items[key] = bitmap;
    HEAP32[width >>> 2] = bitmap.width;
    HEAP32[height >>> 2] = bitmap.height;
    return key;
});

EM_JS(int, orvalund_jpeg_decode, (int key, unsigned char* dst, size_t rowBytes), {
    const bitmap = Module.orvalundBitmaps && Module.orvalundBitmaps.items[key];
    if (!bitmap) return 0;
    dst >>>= 0; rowBytes >>>= 0;
    const w = bitmap.width, h = bitmap.height;
    // A canvas of about 16 MB: a large image needs no second full-size copy, and the
    // browser's limits on a canvas's size never come near.
    const band = Math.max(1, Math.min(h, Math.floor((16 << 20) / (w * 4))));
    try {
        const canvas = new OffscreenCanvas(w, band);
        const g = canvas.getContext('2d', {alpha: false, willReadFrequently: true});
        if (!g) throw new Error('no 2D context for a ' + w + ' x ' + band + ' canvas');
        g.imageSmoothingEnabled = false;
        // Aligned rows are written a pixel at a time: R,G,B,A read little-endian is
        // A<<24|B<<16|G<<8|R, and A,R,G,B with A = 255 is that shifted up by a byte, ORed with 255.
        const whole = dst % 4 === 0 && rowBytes % 4 === 0;
        for (let y0 = 0; y0 < h; y0 += band) {
            const rows = Math.min(band, h - y0);
            g.drawImage(bitmap, 0, y0, w, rows, 0, 0, w, rows);
            const src = g.getImageData(0, 0, w, rows).data;
            if (whole) {
                const from = new Uint32Array(src.buffer, src.byteOffset, w * rows), to = HEAPU32;
                for (let r = 0; r < rows; r++) {
                    const d = (dst + (y0 + r) * rowBytes) >>> 2, s = r * w;
                    for (let x = 0; x < w; x++) to[d + x] = (from[s + x] << 8) | 0xFF;
                }
            } else {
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
        }
    } catch (e) {
        err('orvalund: JPEG decode: reading back the pixels of a ' + w + ' x ' + h + ' image failed: ' + e);
        return 0;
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
