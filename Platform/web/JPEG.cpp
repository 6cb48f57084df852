// JPEG decoding by the browser's own decoder. Opening reads only the header, with the segment
// walk the platforms share, and refuses what libjpeg's header read refuses natively: every
// question about an image's size is answered before the browser has decoded anything. Decoding
// (a draw) hands the bytes to the browser once, as an ImageBitmap. A whole image of its own
// memory stays that bitmap until something reads the memory (Memory.cpp: an upload takes the
// bitmap itself); otherwise the bitmap is drawn a band at a time onto a canvas one band high and
// read back, reordering R,G,B,A into A,R,G,B. A failure says on the module's standard error (the
// console, and the page script, which shows a picture that failed) at which stage and what the
// browser answered.
#include <emscripten.h>
#include <stdint.h>
#include <new>
#include "Internal.h"
#include "WebPlatform.h"
#include "gl/FixedFunction.h"

struct PlatformJPEG {
    int width, height;
    bool colourProfile;
};

EM_JS(void, orvalund_jpeg_refused, (size_t size, const char* why), {
    err('orvalund: JPEG open: ' + (size >>> 0) + ' bytes refused: ' + UTF8ToString(why));
});

// The browser's decode of the bytes into an ImageBitmap, kept in Module.orvalundBitmaps under
// the key returned; 0 when the browser refuses the bytes or decodes another size than the
// header's (it turns an image by its orientation tag, which the header's size and libjpeg do not).
// The colours are the file's own, as libjpeg gives them: a profile the image carries is not
// applied. Asked for that (or anything else), Chromium decodes into a copy of its own, twice the
// image in memory at once and slower; so an image without a profile, whose colours the browser
// leaves as they are, is decoded without options (premultiplied or not is the same for its
// opaque pixels).
EM_ASYNC_JS(int, orvalund_jpeg_bitmap, (const unsigned char* data, size_t size, int w, int h, int profile), {
    // Addresses above 2 GB arrive negative.
    data >>>= 0; size >>>= 0;
    const t0 = performance.now();
    const blob = new Blob([HEAPU8.subarray(data, data + size)], {type: 'image/jpeg'});
    let bitmap;
    try {
        bitmap = await (profile ? createImageBitmap(blob, {colorSpaceConversion: 'none', premultiplyAlpha: 'none'})
                                : createImageBitmap(blob));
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
            canvas.getContext('2d', {alpha: false}).drawImage(img, 0, 0);
            bitmap = canvas.transferToImageBitmap();
            err('orvalund: the browser decodes only part of a JPEG of ' + size + ' bytes (' + e + ')');
        } catch (e2) {
            err('orvalund: JPEG decode: the browser could not decode ' + size + ' bytes: ' + e);
            return 0;
        } finally {
            URL.revokeObjectURL(url);
        }
    }
    if (Module.orvalundTrace) Module.orvalundTrace.push(['decode', t0, performance.now()]);
    if (bitmap.width !== w || bitmap.height !== h) {
        err('orvalund: JPEG decode: the browser decoded a ' + bitmap.width + ' x ' + bitmap.height +
                     ' image where the header says ' + w + ' x ' + h);
        bitmap.close();
        return 0;
    }
    const table = Module.orvalundBitmaps || (Module.orvalundBitmaps = {next: 1, items: {}});
    const key = table.next++;
    table.items[key] = bitmap;
    return key;
});

// The bitmap's pixels into rows of rowBytes at dst, as A,R,G,B bytes (order 0) or R,G,B,A (1),
// drawn a band at a time onto a canvas one band high and read back; 0 when that fails.
EM_JS(int, orvalund_bitmap_read, (int key, unsigned char* dst, size_t rowBytes, int order), {
    const bitmap = Module.orvalundBitmaps && Module.orvalundBitmaps.items[key];
    if (!bitmap) return 0;
    dst >>>= 0; rowBytes >>>= 0;
    const w = bitmap.width, h = bitmap.height;
    // A canvas of about 16 MB: a large image needs no second full-size copy, and the
    // browser's limits on a canvas's size never come near.
    const band = Math.max(1, Math.min(h, Math.floor((16 << 20) / (w * 4))));
    const t0 = performance.now();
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
            if (order === 1) {
                for (let r = 0; r < rows; r++) HEAPU8.set(src.subarray(r * w * 4, (r + 1) * w * 4), dst + (y0 + r) * rowBytes);
            } else if (whole) {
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
    if (Module.orvalundTrace) Module.orvalundTrace.push(['readback', t0, performance.now()]);
    return 1;
});

// The whole bitmap drawn by nearest pixel into (left, top, w, h) of the rows at dst, of which
// [x0, x1) x [y0, y1) is written, as A,R,G,B with A = 255; 0 when that cannot be done. A 2D
// canvas would first turn the whole decoded image into a copy of its own, so WebGL 2 does it,
// on a small context of its own that lives only as long as the call: tile by tile of the
// destination, the source pixels a tile samples go up as a texture, a quad samples them at the
// destination's pixel centres, and the tile is read straight into its place (its channels moved
// to A,R,G,B by the shader).
EM_JS(int, orvalund_bitmap_scale, (int key, unsigned char* dst, size_t stride, double left, double top, double w,
                                   double h, int x0, int y0, int x1, int y1), {
    const bitmap = Module.orvalundBitmaps && Module.orvalundBitmaps.items[key];
    if (!bitmap || typeof OffscreenCanvas === 'undefined') return 0;
    dst >>>= 0; stride >>>= 0;
    const t0 = performance.now();
    const canvas = new OffscreenCanvas(1, 1);
    const gl = canvas.getContext('webgl2', {alpha: true, depth: false, stencil: false, antialias: false,
                                            premultipliedAlpha: false, preserveDrawingBuffer: false});
    if (!gl) return 0;
    let ok = false;
    try {
        const shader = (type, text) => { const s = gl.createShader(type); gl.shaderSource(s, text); gl.compileShader(s); return s; };
        const program = gl.createProgram();
        gl.attachShader(program, shader(gl.VERTEX_SHADER,
            'attribute vec2 p; uniform vec4 box; varying vec2 uv; void main() { uv = box.xy + (p * 0.5 + 0.5) * box.zw; gl_Position = vec4(p, 0.0, 1.0); }'));
        gl.attachShader(program, shader(gl.FRAGMENT_SHADER,
            'precision highp float; uniform sampler2D s; varying vec2 uv; void main() { gl_FragColor = vec4(1.0, texture2D(s, uv).rgb); }'));
        gl.bindAttribLocation(program, 0, 'p');
        gl.linkProgram(program);
        if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error('the scaling program does not build');
        gl.useProgram(program);
        gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
        gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
        gl.enableVertexAttribArray(0);
        gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
        const box = gl.getUniformLocation(program, 'box');
        const source = gl.createTexture(), target = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, source);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        const fb = gl.createFramebuffer();
        gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
        const most = Math.min(4096, gl.getParameter(gl.MAX_TEXTURE_SIZE));
        const ax = bitmap.width / w, ay = bitmap.height / h;
        // Destination tiles whose sampled source fits a texture.
        const tileW = Math.max(1, Math.min(most, Math.floor((most - 2) / Math.max(ax, 1)))), tileH = Math.max(1, Math.min(most, Math.floor((most - 2) / Math.max(ay, 1))));
        gl.pixelStorei(gl.PACK_ROW_LENGTH, stride / 4);
        for (let ty = y0; ty < y1; ty += tileH) {
            const th = Math.min(tileH, y1 - ty);
            for (let tx = x0; tx < x1; tx += tileW) {
                const tw = Math.min(tileW, x1 - tx);
                // The source pixels the tile's pixel centres fall in.
                const sx0 = Math.max(0, Math.floor((tx + 0.5 - left) * ax)), sx1 = Math.min(bitmap.width, Math.floor((tx + tw - 0.5 - left) * ax) + 1);
                const sy0 = Math.max(0, Math.floor((ty + 0.5 - top) * ay)), sy1 = Math.min(bitmap.height, Math.floor((ty + th - 0.5 - top) * ay) + 1);
                gl.bindTexture(gl.TEXTURE_2D, source);
                gl.pixelStorei(gl.UNPACK_SKIP_PIXELS, sx0);
                gl.pixelStorei(gl.UNPACK_SKIP_ROWS, sy0);
                gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, sx1 - sx0, sy1 - sy0, 0, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
                gl.bindTexture(gl.TEXTURE_2D, target);
                gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, tw, th, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
                gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
                gl.bindTexture(gl.TEXTURE_2D, source);
                gl.viewport(0, 0, tw, th);
                // Framebuffer row 0 is the tile's top row, and the quad's corners map to the
                // source coordinates of the tile's edges.
                const u0 = ((tx - left) * ax - sx0) / (sx1 - sx0), u1 = ((tx + tw - left) * ax - sx0) / (sx1 - sx0);
                const v0 = ((ty - top) * ay - sy0) / (sy1 - sy0), v1 = ((ty + th - top) * ay - sy0) / (sy1 - sy0);
                gl.uniform4f(box, u0, v0, u1 - u0, v1 - v0);
                gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
                gl.readPixels(0, 0, tw, th, gl.RGBA, gl.UNSIGNED_BYTE, HEAPU8, dst + ty * stride + tx * 4);
            }
        }
        ok = gl.getError() === gl.NO_ERROR;
        if (!ok) err('orvalund: JPEG scale: WebGL refused to scale a ' + bitmap.width + ' x ' + bitmap.height + ' image');
    } catch (e) {
        err('orvalund: JPEG scale: scaling a ' + bitmap.width + ' x ' + bitmap.height + ' image failed: ' + e);
    }
    const lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    if (Module.orvalundTrace) Module.orvalundTrace.push(['scale', t0, performance.now()]);
    return ok ? 1 : 0;
});

EM_JS(void, orvalund_bitmap_close, (int key), {
    const table = Module.orvalundBitmaps;
    if (!table || !table.items[key]) return;
    table.items[key].close();
    delete table.items[key];
});

// Part (x, y, w, h) of the bitmap into the texture bound on unit 0 of the current WebGL context
// at (tx, ty) of level 0 (a new image of the part when whole), as RGBA; WebGL 1 has no part of
// an image source, so there only whole images are placed. 1 when placed.
EM_JS(int, orvalund_bitmap_place, (int key, int x, int y, int w, int h, int tx, int ty, int whole), {
    const bitmap = Module.orvalundBitmaps && Module.orvalundBitmaps.items[key];
    const gl = typeof GLctx !== 'undefined' ? GLctx : null;
    if (!bitmap || !gl) return 0;
    const t0 = performance.now();
    const two = typeof WebGL2RenderingContext !== 'undefined' && gl instanceof WebGL2RenderingContext;
    if (two) {
        gl.pixelStorei(gl.UNPACK_SKIP_PIXELS, x);
        gl.pixelStorei(gl.UNPACK_SKIP_ROWS, y);
        if (whole) gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
        else gl.texSubImage2D(gl.TEXTURE_2D, 0, tx, ty, w, h, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
        gl.pixelStorei(gl.UNPACK_SKIP_PIXELS, 0);
        gl.pixelStorei(gl.UNPACK_SKIP_ROWS, 0);
    } else {
        if (x !== 0 || y !== 0 || w !== bitmap.width || h !== bitmap.height) return 0;
        if (whole) gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
        else gl.texSubImage2D(gl.TEXTURE_2D, 0, tx, ty, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
    }
    if (Module.orvalundTrace) Module.orvalundTrace.push(['place', t0, performance.now()]);
    return 1;
});

PlatformJPEG* PlatformJPEGOpen(const void* data, size_t size, int* width, int* height) {
    if (!data || size == 0) return nullptr;
    PlatformJPEGHeader h;
    if (!PlatformReadJPEGHeader(data, size, &h)) {
        orvalund_jpeg_refused(size, h.problem);
        return nullptr;
    }
    PlatformJPEG* jpeg = new (std::nothrow) PlatformJPEG{h.width, h.height, h.colourProfile};
    if (!jpeg) return nullptr;
    *width = h.width;
    *height = h.height;
    return jpeg;
}

bool PlatformJPEGDecodeARGB(PlatformJPEG* jpeg, const void* data, size_t size, unsigned char* dst, size_t rowBytes,
                            bool mayKeep) {
    int bitmap = orvalund_jpeg_bitmap((const unsigned char*)data, size, jpeg->width, jpeg->height, jpeg->colourProfile);
    if (bitmap == 0) return false;
    // Thumbnail-sized images are read back at once: the plug-in's own code reads those (its
    // colour key), and reading them costs little.
    const long kKeepAbove = 512 * 512;
    if (mayKeep && (long)jpeg->width * jpeg->height > kKeepAbove &&
        PlatformWebKeepPixels(dst, rowBytes, jpeg->width, jpeg->height, bitmap))
        return true;
    bool read = PlatformWebReadBitmap(bitmap, dst, rowBytes, FF_BYTES_ARGB);
    PlatformWebCloseBitmap(bitmap);
    return read;
}

bool PlatformWebReadBitmap(int bitmap, unsigned char* dst, size_t rowBytes, int byteOrder) {
    return orvalund_bitmap_read(bitmap, dst, rowBytes, byteOrder) != 0;
}

void PlatformWebCloseBitmap(int bitmap) { orvalund_bitmap_close(bitmap); }

bool PlatformWebScaleBitmap(int bitmap, unsigned char* dst, size_t stride, double left, double top, double width,
                            double height, int x0, int y0, int x1, int y1) {
    return dst && stride % 4 == 0 && (uintptr_t)dst % 4 == 0 && x1 > x0 && y1 > y0 &&
           orvalund_bitmap_scale(bitmap, dst, stride, left, top, width, height, x0, y0, x1, y1) != 0;
}

bool PlatformWebPlaceBitmap(int bitmap, int x, int y, int width, int height, int tx, int ty, bool whole) {
    return orvalund_bitmap_place(bitmap, x, y, width, height, tx, ty, whole ? 1 : 0) != 0;
}

void PlatformJPEGClose(PlatformJPEG* jpeg) { delete jpeg; }
