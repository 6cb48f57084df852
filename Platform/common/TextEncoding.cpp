// The system's 8-bit text encoding, Mac Roman: what its fonts draw and what the browser hands
// a plug-in. Conversion from UTF-8 for the browser side; characters it lacks become '?'.
#include <string.h>
#include "Internal.h"

namespace {

// Upper half of Mac Roman in Unicode.
const UInt16 kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

}  // namespace

// Decodes the character at *i and moves *i past the bytes it used. The first byte is read
// unchecked, so *i must be below n. Even a malformed sequence uses up at least one byte, so a
// caller's loop ends.
UInt32 PlatformNextCodePoint(const unsigned char* s, size_t n, size_t* i) {
    unsigned char c = s[(*i)++];
    if (c < 0x80) return c;
    // Number of continuation bytes after the lead byte, or -1 for one that cannot lead: 0x80 to
    // 0xBF, 0xC0 and 0xC1. Bytes above 0xF4 come out as 2 here and are refused by the next test.
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (extra < 0 || c > 0xF4) return 0xFFFD;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. E2 82
    // AC gives 2, then 0x82, then 0x20AC.
    UInt32 cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; k++) {
        if (*i >= n || (s[*i] & 0xC0) != 0x80) return 0xFFFD;   // the stray byte starts the next character
        cp = cp << 6 | (s[(*i)++] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static const UInt32 kLeast[4] = {0, 0x80, 0x800, 0x10000};
    // For example, E0 80 AF decodes to 0x2F, below the 0x800 a three-byte form must reach.
    if (cp < kLeast[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0xFFFD;
    return cp;
}

UInt16 PlatformUnicodeOfMacRoman(UInt8 code) { return code < 0x80 ? code : kMacRomanHigh[code - 0x80]; }

// Returns the full converted length without the terminator, even when out is null or too small, so
// a result of outSize or more means the text was cut.
extern "C" size_t PlatformMacRomanFromUTF8(const char* utf8, char* out, size_t outSize) {
    if (!utf8) utf8 = "";
    const unsigned char* s = (const unsigned char*)utf8;
    size_t n = strlen(utf8), i = 0, written = 0;
    while (i < n) {
        UInt32 cp = PlatformNextCodePoint(s, n, &i);
        unsigned char byte = '?';
        if (cp < 0x80) {
            byte = (unsigned char)cp;
        } else {
            // 0x20AC is found at k = 0x5B and becomes 0xDB. The decoder's 0xFFFD is not in the
            // table, so malformed input stays '?'.
            for (int k = 0; k < 128; k++)
                if (kMacRomanHigh[k] == cp) {
                    byte = (unsigned char)(0x80 + k);
                    break;
                }
        }
        // The + 1 keeps a place for the terminator: an outSize of 4 stores at most three
        // characters.
        if (out && written + 1 < outSize) out[written] = (char)byte;
        written++;
    }
    if (out && outSize > 0) out[written < outSize ? written : outSize - 1] = '\0';
    return written;
}
