// Bitmap fonts for OpenGL on the web: the browser rasterises each character code (taken as
// Mac Roman) in the requested family, bold and italic as the style asks, on a 2D canvas, once a
// page, and every glyph becomes one glBitmap display list, as the Linux files make them with
// FreeType.
#include <emscripten.h>
#include <GL/gl.h>
#include <map>
#include <tuple>
#include <vector>
#include "AGL.h"
#include "Internal.h"

namespace {

// Font family numbers of the classic system and the CSS families that stand in for them.
struct FamilyName {
    GLint id;
    const char* css;
};
const FamilyName kFamilies[] = {
    {0, "Helvetica, Arial, 'Liberation Sans', 'Nimbus Sans', sans-serif"},
    {1, "Helvetica, Arial, 'Liberation Sans', 'Nimbus Sans', sans-serif"},
    {3, "Geneva, Verdana, 'DejaVu Sans', sans-serif"},
    {4, "Monaco, 'DejaVu Sans Mono', monospace"},
    {20, "Times, 'Times New Roman', 'Liberation Serif', serif"},
    {21, "Helvetica, Arial, 'Liberation Sans', 'Nimbus Sans', sans-serif"},
    {22, "Courier, 'Courier New', 'Liberation Mono', monospace"},
};
const GLint kMaxFontPixels = 1024;

}  // namespace

// Renders one character at size pixels; writes the ink box (width, height, left bearing,
// pixels above the baseline, advance) and, when it fits, 1-bit rows bottom up, MSB first,
// padded to bytes. Returns the bytes the bits need (0: no ink).
EM_JS(int, orvalund_glyph, (int ucs, const char* css, int style, int size, int* box, unsigned char* bits, int room), {
    const font = ((style & 2) ? 'italic ' : "") + ((style & 1) ? 'bold ' : "") + size + 'px ' + UTF8ToString(css);
    let c = Module.orvalundGlyphCanvas;
    if (!c) c = Module.orvalundGlyphCanvas = new OffscreenCanvas(8, 8);
    let g = c.getContext('2d', {willReadFrequently: true});
    g.font = font;
    const ch = String.fromCharCode(ucs);
    const m = g.measureText(ch);
    const left = Math.floor(-m.actualBoundingBoxLeft), right = Math.ceil(m.actualBoundingBoxRight);
    const ascent = Math.ceil(m.actualBoundingBoxAscent), descent = Math.ceil(m.actualBoundingBoxDescent);
    const w = right - left, h = ascent + descent;
    HEAP32[(box >> 2) + 4] = Math.round(m.width);
    if (w <= 0 || h <= 0) { HEAP32[box >> 2] = 0; HEAP32[(box >> 2) + 1] = 0; return 0; }
    if (c.width < w || c.height < h) { c.width = Math.max(c.width, w); c.height = Math.max(c.height, h); }
    g = c.getContext('2d', {willReadFrequently: true});
    g.clearRect(0, 0, c.width, c.height);
    g.font = font;
    g.fillStyle = '#fff';
    g.textBaseline = 'alphabetic';
    g.fillText(ch, -left, ascent);
    const px = g.getImageData(0, 0, w, h).data;
    const rowBytes = (w + 7) >> 3;
    const need = rowBytes * h;
    HEAP32[box >> 2] = w;
    HEAP32[(box >> 2) + 1] = h;
    HEAP32[(box >> 2) + 2] = left;
    HEAP32[(box >> 2) + 3] = ascent;
    if (need > room) return need;
    HEAPU8.fill(0, bits, bits + need);
    for (let r = 0; r < h; r++) {
        const d = bits + (h - 1 - r) * rowBytes;
        for (let x = 0; x < w; x++)
            if (px[(r * w + x) * 4 + 3] >= 128) HEAPU8[d + (x >> 3)] |= 0x80 >> (x & 7);
    }
    return need;
});

namespace {

// A rasterised glyph: its box (width, height, left bearing, pixels above the baseline, advance)
// and its rows. Every pane asks for the same font: the browser draws each glyph once a page.
struct Glyph {
    int box[5] = {0, 0, 0, 0, 0};
    std::vector<GLubyte> bits;
};
std::map<std::tuple<const char*, Style, GLint, UInt16>, Glyph> gGlyphs;

const Glyph& Rasterise(const char* css, Style face, GLint size, UInt16 ucs) {
    auto key = std::make_tuple(css, face, size, ucs);
    auto found = gGlyphs.find(key);
    if (found != gGlyphs.end()) return found->second;
    Glyph& g = gGlyphs[key];
    g.bits.resize(256);
    int need = orvalund_glyph(ucs, css, face, size, g.box, g.bits.data(), (int)g.bits.size());
    if (need > (int)g.bits.size()) {
        g.bits.resize((size_t)need);
        need = orvalund_glyph(ucs, css, face, size, g.box, g.bits.data(), (int)g.bits.size());
    }
    g.bits.resize((size_t)(need > 0 ? need : 0));
    return g;
}

void CompileGlyph(const char* css, Style face, GLint size, int code, GLuint list) {
    glNewList(list, GL_COMPILE);
    // Control codes make empty glyphs without advance.
    UInt16 ucs = (code < 0x20 || code == 0x7F) ? 0 : PlatformUnicodeOfMacRoman((UInt8)code);
    if (ucs != 0) {
        const Glyph& g = Rasterise(css, face, size, ucs);
        const int* box = g.box;
        GLfloat advance = (GLfloat)box[4];
        if (!g.bits.empty()) {
            // The origin sits on the baseline at the pen position.
            glBitmap(box[0], box[1], (GLfloat)-box[2], (GLfloat)(box[1] - box[3]), advance, 0.0f, g.bits.data());
        } else {
            static const GLubyte kNoInk[1] = {0};
            glBitmap(1, 1, 0.0f, 0.0f, advance, 0.0f, kNoInk);
        }
    }
    glEndList();
}

}  // namespace

extern "C" Boolean aglUseFont(AGLContext ctx, GLint fontID, Style face, GLint size, GLint first, GLint count,
                              GLint base) {
    const char* css = nullptr;
    for (const FamilyName& f : kFamilies)
        if (f.id == fontID) css = f.css;
    if (!css || size <= 0 || size > kMaxFontPixels || first < 0 || count < 0 || first > 256 || count > 256 - first ||
        base < 1) {
        PlatformAGLSetError(AGL_BAD_VALUE);
        return false;
    }
    OpaqueAGLContext* previous = nullptr;
    if (!PlatformAGLBindTemporarily(ctx, &previous)) {
        PlatformAGLSetError(AGL_BAD_CONTEXT);
        return false;
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (GLint i = 0; i < count; i++) CompileGlyph(css, face, size, first + i, (GLuint)(base + i));
    glPopClientAttrib();
    PlatformAGLRestoreBinding(previous);
    return true;
}
