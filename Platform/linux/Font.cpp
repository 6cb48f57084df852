// Bitmap fonts for OpenGL: fontconfig picks the face, FreeType renders each character code
// (taken as Mac Roman) and every glyph becomes one glBitmap display list.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "AGL.h"
#include "Internal.h"

namespace {

// Font family numbers of the classic system and the names fontconfig knows them by.
struct FamilyName {
    GLint id;
    const char* name;
};
const FamilyName kFamilies[] = {
    {0, "Helvetica"}, {1, "Helvetica"}, {3, "Geneva"}, {4, "Monaco"}, {20, "Times"},
    {21, "Helvetica"}, {22, "Courier"},
};

enum { kBoldStyle = 1, kItalicStyle = 2 };
// Glyph bitmaps beyond this many pixels serve no text that fits a pane and would take memory
// without bound.
const GLint kMaxFontPixels = 1024;

FT_Library gFreeType = nullptr;

// 0 for control codes, which make empty glyphs without advance.
FT_ULong UnicodeOfMacRoman(int code) {
    if (code < 0x20 || code == 0x7F) return 0;
    return (FT_ULong)PlatformUnicodeOfMacRoman((UInt8)code);
}

// The font file for a family and style, by fontconfig's best match.
bool FindFontFile(const char* family, Style face, std::vector<char>* path, int* index) {
    if (!FcInit()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)family);
    FcPatternAddInteger(pattern, FC_WEIGHT, (face & kBoldStyle) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (face & kItalicStyle) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    int faceIndex = 0;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (ok) {
        FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);
        size_t n = strlen((const char*)file);
        path->assign((const char*)file, (const char*)file + n + 1);
        *index = faceIndex;
    }
    FcPatternDestroy(match);
    return ok;
}

bool SetPixelSize(FT_Face face, GLint size) {
    if (FT_IS_SCALABLE(face)) return FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size) == 0;
    // A bitmap-only face: the nearest strike.
    int best = -1;
    long bestDiff = 0;
    for (int i = 0; i < face->num_fixed_sizes; i++) {
        long diff = labs((long)face->available_sizes[i].height - size);
        if (best < 0 || diff < bestDiff) {
            best = i;
            bestDiff = diff;
        }
    }
    return best >= 0 && FT_Select_Size(face, best) == 0;
}

// The rendered glyph as glBitmap wants it: 1 bit per pixel, most significant bit first, rows
// from the bottom up, each row padded to a byte.
void PackBitmap(const FT_Bitmap& bm, std::vector<GLubyte>* bits) {
    unsigned width = bm.width, rows = bm.rows;
    size_t rowBytes = (width + 7) / 8;
    bits->assign(rowBytes * rows, 0);
    for (unsigned r = 0; r < rows; r++) {
        // FreeType's row r counts from the top; a negative pitch stores the bottom row first.
        const unsigned char* src = bm.pitch >= 0 ? bm.buffer + (size_t)r * (size_t)bm.pitch
                                                 : bm.buffer + (size_t)(rows - 1 - r) * (size_t)(-bm.pitch);
        GLubyte* dst = bits->data() + (size_t)(rows - 1 - r) * rowBytes;
        for (unsigned c = 0; c < width; c++) {
            bool on;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                on = (src[c >> 3] >> (7 - (c & 7))) & 1;
            else
                on = src[c] >= 128;   // FT_PIXEL_MODE_GRAY, 256 levels
            if (on) dst[c >> 3] |= (GLubyte)(0x80 >> (c & 7));
        }
    }
}

void CompileGlyph(FT_Face face, int code, GLuint list, std::vector<GLubyte>* bits) {
    glNewList(list, GL_COMPILE);
    FT_ULong ucs = UnicodeOfMacRoman(code);
    if (ucs != 0 && FT_Load_Char(face, ucs, FT_LOAD_RENDER) == 0) {
        FT_GlyphSlot g = face->glyph;
        GLfloat advance = (GLfloat)((g->advance.x + 32) >> 6);
        const FT_Bitmap& bm = g->bitmap;
        bool drawable = bm.width > 0 && bm.rows > 0 && bm.buffer &&
                        (bm.pixel_mode == FT_PIXEL_MODE_GRAY || bm.pixel_mode == FT_PIXEL_MODE_MONO);
        if (drawable) {
            PackBitmap(bm, bits);
            // The origin sits on the baseline at the pen position.
            glBitmap((GLsizei)bm.width, (GLsizei)bm.rows, (GLfloat)-g->bitmap_left,
                     (GLfloat)((int)bm.rows - g->bitmap_top), advance, 0.0f, bits->data());
        } else {
            // An advance without ink. One clear bit rather than an empty bitmap: an empty one
            // is not kept in a display list by every implementation.
            static const GLubyte kNoInk[1] = {0};
            glBitmap(1, 1, 0.0f, 0.0f, advance, 0.0f, kNoInk);
        }
    }
    glEndList();
}

}  // namespace

extern "C" Boolean aglUseFont(AGLContext ctx, GLint fontID, Style face, GLint size, GLint first, GLint count,
                              GLint base) {
    const char* family = nullptr;
    for (const FamilyName& f : kFamilies)
        if (f.id == fontID) family = f.name;
    if (!family || size <= 0 || size > kMaxFontPixels || first < 0 || count < 0 || first > 256 ||
        count > 256 - first || base < 1) {
        PlatformAGLSetError(AGL_BAD_VALUE);
        return false;
    }
    OpaqueAGLContext* previous = nullptr;
    if (!PlatformAGLBindTemporarily(ctx, &previous)) {
        PlatformAGLSetError(AGL_BAD_CONTEXT);
        return false;
    }

    bool ok = false;
    std::vector<char> path;
    int index = 0;
    FT_Face ftFace = nullptr;
    if (!gFreeType && FT_Init_FreeType(&gFreeType) != 0) gFreeType = nullptr;
    if (gFreeType && FindFontFile(family, face, &path, &index) &&
        FT_New_Face(gFreeType, path.data(), index, &ftFace) == 0) {
        if (SetPixelSize(ftFace, size)) {
            GLint unpackBuffer = 0;
            glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
            glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
            glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
            std::vector<GLubyte> bits;
            for (GLint i = 0; i < count; i++) CompileGlyph(ftFace, first + i, (GLuint)(base + i), &bits);
            glPopClientAttrib();
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, (GLuint)unpackBuffer);
            ok = true;
        }
        FT_Done_Face(ftFace);
    }
    PlatformAGLRestoreBinding(previous);
    if (!ok) PlatformAGLSetError(AGL_BAD_VALUE);
    return ok;
}
