// JPEG decoding by the browser's own decoder. Opening reads only the header, with the segment
// walk the platforms share, and refuses what libjpeg's header read refuses natively: every
// question about an image's size is answered before the browser has decoded anything. Decoding
// (a draw) hands the bytes to the browser once, as an ImageBitmap, draws it a band at a time onto
// a canvas one band high and reads the pixels back, reordering R,G,B,A into A,R,G,B. A failure
// says in the console at which stage and what the browser answered.
#include <emscripten.h>
#include <new>
#include "Internal.h"

struct PlatformJPEG {
    int width, height;
};

EM_JS(void, orvalund_jpeg_refused, (size_t size, const char* why), {
    console.warn('orvalund: JPEG open: ' + (size >>> 0) + ' bytes refused: ' + UTF8ToString(why));
});

// Decodes into rows of rowBytes at dst; 0 when the browser refuses the bytes, decodes another
// size than the header's, or the pixels cannot be read back.
EM_ASYNC_JS(int, orvalund_jpeg_decode, (const unsigned char* data, size_t size, int w, int h, unsigned char* dst,
                                        size_t rowBytes), {
    // Addresses above 2 GB arrive negative.
    data >>>= 0; size >>>= 0; dst >>>= 0; rowBytes >>>= 0;
    const t0 = performance.now();
    let bitmap;
    try {
        bitmap = await createImageBitmap(new Blob([HEAPU8.subarray(data, data + size)], {type: 'image/jpeg'}),
                                         {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
    } catch (e) {
        console.warn('orvalund: JPEG decode: the browser could not decode ' + size + ' bytes: ' + e);
        return 0;
    }
    if (Module.orvalundTrace) Module.orvalundTrace.push(['decode', t0, performance.now()]);
    if (bitmap.width !== w || bitmap.height !== h) {
        console.warn('orvalund: JPEG decode: the browser decoded a ' + bitmap.width + ' x ' + bitmap.height +
                     ' image where the header says ' + w + ' x ' + h);
        bitmap.close();
        return 0;
    }
    // A canvas of about 16 MB: a large image needs no second full-size copy, and the
    // browser's limits on a canvas's size never come near.
    const band = Math.max(1, Math.min(h, Math.floor((16 << 20) / (w * 4))));
    const t1 = performance.now();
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
        console.warn('orvalund: JPEG decode: reading back the pixels of a ' + w + ' x ' + h + ' image failed: ' + e);
        return 0;
    } finally {
        bitmap.close();
    }
    if (Module.orvalundTrace) Module.orvalundTrace.push(['readback', t1, performance.now()]);
    return 1;
});

PlatformJPEG* PlatformJPEGOpen(const void* data, size_t size, int* width, int* height) {
    if (!data || size == 0) return nullptr;
    PlatformJPEGHeader h;
    if (!PlatformReadJPEGHeader(data, size, &h)) {
        orvalund_jpeg_refused(size, h.problem);
        return nullptr;
    }
    PlatformJPEG* jpeg = new (std::nothrow) PlatformJPEG{h.width, h.height};
    if (!jpeg) return nullptr;
    *width = h.width;
    *height = h.height;
    return jpeg;
}

bool PlatformJPEGDecodeARGB(PlatformJPEG* jpeg, const void* data, size_t size, unsigned char* dst, size_t rowBytes) {
    return orvalund_jpeg_decode((const unsigned char*)data, size, jpeg->width, jpeg->height, dst, rowBytes) != 0;
}

void PlatformJPEGClose(PlatformJPEG* jpeg) { delete jpeg; }
