// Pixel transfer: glPixelStorei's unpack state, the conversion of the accepted upload formats,
// and DXT3 compression (stb_dxt).
#include "Context.h"

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#include <stb_dxt.h>
#pragma clang diagnostic pop

using namespace ff;

namespace {

size_t RowStride(const PixelStore& ps, GLsizei width, size_t bytesPerPixel) {
    size_t pixels = ps.rowLength > 0 ? (size_t)ps.rowLength : (size_t)width;
    size_t bytes = pixels * bytesPerPixel;
    size_t a = (size_t)ps.alignment;
    return (bytes + a - 1) / a * a;
}

}  // namespace

namespace ff {

// Pixels of the accepted formats to tightly packed R, G, B, A bytes.
void ConvertToRGBA(const PixelStore& ps, GLsizei w, GLsizei h, GLenum format, GLenum type, const void* pixels,
                   bool opaque, std::vector<uint8_t>* out) {
    if (!pixels) {
        out->assign((size_t)w * (size_t)h * 4, 0);
        return;
    }
    bool packed = type == GL_UNSIGNED_INT_8_8_8_8 || type == GL_UNSIGNED_INT_8_8_8_8_REV;
    bool reversed = type == GL_UNSIGNED_INT_8_8_8_8_REV;
    if (packed && ps.swapBytes) reversed = !reversed;
    // A packed 32-bit pixel lists its components from the most significant byte down
    // (or up, for _REV); this little-endian machine stores the least significant first.
    // Where red lies in memory tells the layout: R,G,B,A; A,R,G,B; B,G,R,A; A,B,G,R.
    bool lsbFirst = type == GL_UNSIGNED_BYTE || (packed && reversed);
    int red = format == GL_BGRA ? (lsbFirst ? 2 : 1) : (lsbFirst ? 0 : 3);
    out->resize((size_t)w * (size_t)h * 4);
    size_t stride = RowStride(ps, w, 4);
    const uint8_t* base = (const uint8_t*)pixels + (size_t)ps.skipRows * stride + (size_t)ps.skipPixels * 4;
    // Whole 32-bit pixels moved at once, one loop per layout: a face of the plug-in is
    // millions of them.
    const uint32_t alphaOr = opaque ? 0xff000000u : 0u;
    auto rows = [&](auto move) {
        uint32_t* dst = (uint32_t*)out->data();
        for (GLsizei y = 0; y < h; y++) {
            const uint8_t* src = base + (size_t)y * stride;
            for (GLsizei x = 0; x < w; x++, src += 4) {
                uint32_t v;
                memcpy(&v, src, 4);
                *dst++ = move(v) | alphaOr;
            }
        }
    };
    if (red == 0)
        rows([](uint32_t v) { return v; });
    else if (red == 1)
        rows([](uint32_t v) { return (v >> 8) | (v << 24); });   // A,R,G,B
    else if (red == 2)
        rows([](uint32_t v) { return (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16); });
    else
        rows([](uint32_t v) { return __builtin_bswap32(v); });   // A,B,G,R
}

// DXT3: four bits of alpha per texel, then the colour block.
void CompressDXT3(const std::vector<uint8_t>& rgba, GLsizei w, GLsizei h, std::vector<uint8_t>* out) {
    GLsizei bw = (w + 3) / 4, bh = (h + 3) / 4;
    out->assign((size_t)bw * (size_t)bh * 16, 0);
    uint8_t block[64];
    uint8_t* dst = out->data();
    for (GLsizei by = 0; by < bh; by++)
        for (GLsizei bx = 0; bx < bw; bx++, dst += 16) {
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    // Edge blocks repeat their last row and column.
                    GLsizei sx = bx * 4 + x < w ? bx * 4 + x : w - 1;
                    GLsizei sy = by * 4 + y < h ? by * 4 + y : h - 1;
                    memcpy(block + (y * 4 + x) * 4, &rgba[((size_t)sy * (size_t)w + (size_t)sx) * 4], 4);
                }
            for (int i = 0; i < 16; i += 2) {
                uint8_t a0 = (uint8_t)((block[i * 4 + 3] * 15 + 127) / 255);
                uint8_t a1 = (uint8_t)((block[(i + 1) * 4 + 3] * 15 + 127) / 255);
                dst[i / 2] = (uint8_t)(a0 | (a1 << 4));
            }
            // The plain mode: the refinement steps of the other would double the load time for little gain.
            stb_compress_dxt_block(dst + 8, block, 0, STB_DXT_NORMAL);
        }
}

bool AcceptedUpload(GLenum format, GLenum type) {
    if (format != GL_BGRA && format != GL_RGBA) return false;
    return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_INT_8_8_8_8 || type == GL_UNSIGNED_INT_8_8_8_8_REV;
}

}  // namespace ff

extern "C" void glPixelStorei(GLenum pname, GLint param) {
    FF_CONTEXT_OUTSIDE_BEGIN(c);
    switch (pname) {
        case GL_UNPACK_ALIGNMENT:
            if (param != 1 && param != 2 && param != 4 && param != 8) {
                SetError(c, GL_INVALID_VALUE);
                return;
            }
            c->unpack.alignment = param;
            break;
        case GL_UNPACK_ROW_LENGTH:
        case GL_UNPACK_SKIP_ROWS:
        case GL_UNPACK_SKIP_PIXELS:
            if (param < 0) {
                SetError(c, GL_INVALID_VALUE);
                return;
            }
            (pname == GL_UNPACK_ROW_LENGTH ? c->unpack.rowLength
                                           : pname == GL_UNPACK_SKIP_ROWS ? c->unpack.skipRows : c->unpack.skipPixels) =
                param;
            break;
        case GL_UNPACK_LSB_FIRST:
            c->unpack.lsbFirst = param != 0;
            break;
        case GL_UNPACK_SWAP_BYTES:
            c->unpack.swapBytes = param != 0;
            break;
        default:
            // Packing (read-back) is not offered, nor client storage.
            SetError(c, GL_INVALID_ENUM);
            break;
    }
}
