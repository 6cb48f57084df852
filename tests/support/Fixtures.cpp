/*
 * Makes the JPEG, TIFF and cubic movie inputs that tests need at run time. Solid and patterned
 * pictures are filled as RGB buffers and go through one TurboJPEG encoder, while the odd variants
 * edit the bytes of a finished JPEG at fixed offsets from its frame header. Movies come from a
 * separate tool run through the shell, so paths are quoted before they join its command line. A
 * failure to encode, to find the frame header or to run the tool comes back as an empty string.
 */
#include "Fixtures.h"

#include <tiffio.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "TestBrowser.h"

namespace orvalund_test {

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // A backslash means nothing between single quotes, so the quote has to be closed first:
        // a'b becomes 'a'\''b'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

std::string EncodeJPEG(const std::vector<unsigned char>& pixels, int w, int h, int subsampling, int quality,
                       int pixelFormat, int flags) {
    tjhandle tj = tjInitCompress();
    if (!tj) return "";
    // A null buffer of size 0 makes TurboJPEG allocate the output, which is why the bytes are
    // copied into out before tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::string out;
    // The 0 after w is the pitch: rows are packed with no padding, so pixels must hold w * h whole
    // pixels.
    if (tjCompress2(tj, pixels.data(), w, 0, h, pixelFormat, &jpeg, &size, subsampling, quality, flags) == 0)
        out.assign((const char*)jpeg, size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

size_t FrameHeaderAt(const std::string& jpeg) {
    // The first two bytes are the start marker, which has no length field.
    size_t pos = 2;
    // Four bytes must remain, two for the marker and two for the length, so the reads below stay
    // inside the string.
    while (pos + 4 <= jpeg.size() && (unsigned char)jpeg[pos] == 0xFF) {
        unsigned marker = (unsigned char)jpeg[pos + 1];
        if (marker >= 0xC0 && marker <= 0xC2) return pos;
        // The big-endian length counts its own two bytes but not the marker, hence the extra 2. A
        // segment FF E0 00 10 at position 2 takes 2 + 16 bytes, so the next one starts at 20. Even
        // a length of 0 moves forward, so the loop ends.
        pos += 2 + (((size_t)(unsigned char)jpeg[pos + 2] << 8) | (unsigned char)jpeg[pos + 3]);
    }
    return std::string::npos;
}

std::vector<unsigned char> DecodeJPEGToARGB(const std::string& jpeg, int* w, int* h) {
    std::vector<unsigned char> pixels;
    tjhandle tj = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    if (tj && tjDecompressHeader3(tj, (const unsigned char*)jpeg.data(), (unsigned long)jpeg.size(), w, h,
                                  &subsampling, &colourspace) == 0) {
        // The header has to be read first, because it supplies the size of the buffer: four bytes
        // a pixel.
        pixels.resize((size_t)*w * (size_t)*h * 4);
        if (tjDecompress2(tj, (const unsigned char*)jpeg.data(), (unsigned long)jpeg.size(), pixels.data(), *w, 0, *h,
                          TJPF_ARGB, 0) != 0)
            pixels.clear();
    }
    if (tj) tjDestroy(tj);
    return pixels;
}

std::string ClaimJPEGSize(const std::string& jpeg, int w, int h) {
    std::string out = jpeg;
    size_t sof = FrameHeaderAt(out);
    if (sof == std::string::npos) return "";
    // From the marker, two bytes of marker, two of length and one of precision come before the
    // height, then the width, both big-endian. A height of 300 is stored as 1 and 44; bits above
    // the sixteenth are dropped.
    out[sof + 5] = (char)(h >> 8);
    out[sof + 6] = (char)h;
    out[sof + 7] = (char)(w >> 8);
    out[sof + 8] = (char)w;
    return out;
}

std::string PadJPEG(const std::string& jpeg, size_t bytes) {
    std::string padding;
    // One round adds 2 + 65535 = 65537 bytes, so asking for 100000 gives two segments and 131074
    // bytes, and asking for 0 adds nothing.
    while (padding.size() < bytes) {
        const size_t length = 65535;   // the largest segment: its length field counts itself
        padding += std::string("\xFF\xFE", 2) + (char)(length >> 8) + (char)(length & 0xFF);
        padding += std::string(length - 2, 'x');
    }
    // The start marker must stay first, so the padding goes in behind it. The input needs at least
    // two bytes, or substr throws.
    return jpeg.substr(0, 2) + padding + jpeg.substr(2);
}

std::string BreakJPEGQuantTable(const std::string& jpeg) {
    std::string out = jpeg;
    size_t sof = FrameHeaderAt(out);
    if (sof == std::string::npos) return "";
    out[sof + 12] = 3;   // first component's table selector: table 3 is never defined
    return out;
}

std::string MakeSolidJPEG(int w, int h, unsigned char r, unsigned char g, unsigned char b, int quality) {
    if (w <= 0 || h <= 0) return "";
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    return EncodeJPEG(rgb, w, h, TJSAMP_444, quality);
}

std::string MakePatternJPEG(int w, int h, int seed) {
    if (w <= 0 || h <= 0) return "";
    // Seed-dependent base colour and band spacing; a bright square marks the top-left quadrant so
    // that flips and turns show.
    const unsigned s = (unsigned)seed * 2654435761u;
    // Three bytes of the hash give bases from 40 to 189. Seed 0 hashes to 0, so its bases are all
    // 40 and its band is 4 pixels.
    const int baseR = 40 + (int)(s % 150), baseG = 40 + (int)((s >> 8) % 150), baseB = 40 + (int)((s >> 16) % 150);
    const int band = 4 + (int)((s >> 24) % 12);
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[((size_t)y * w + x) * 3];
            const bool stripe = ((x + y) / band) % 2 == 0;
            // The gradient adds at most 63, so red and green reach 252 at the highest and do not
            // wrap.
            p[0] = (unsigned char)((baseR + x * 64 / w) & 0xFF);
            p[1] = (unsigned char)((baseG + y * 64 / h) & 0xFF);
            p[2] = (unsigned char)(stripe ? baseB : 255 - baseB);
            // For a 64 x 64 picture the square covers pixels 8 to 15 both ways, off centre, so a
            // mirrored or turned copy has it elsewhere.
            if (x >= w / 8 && x < w / 4 && y >= h / 8 && y < h / 4) p[0] = p[1] = p[2] = 250;
        }
    }
    return EncodeJPEG(rgb, w, h, TJSAMP_444, 92);
}

std::string MakeCubicMovie(const std::vector<std::string>& jpegPaths, const std::string& outPath,
                           const std::string& extraArgs) {
    const std::string tool = BuildDir() + "/tools/make_cubic_movie";
    if (!FileExists(tool)) {
        std::fprintf(stderr, "MakeCubicMovie: %s is not built (build the make_cubic_movie target)\n", tool.c_str());
        return "";
    }
    std::string cmd = ShellQuote(tool);
    // Left unquoted so that the shell splits it into separate options.
    if (!extraArgs.empty()) cmd += " " + extraArgs;
    cmd += " -o " + ShellQuote(outPath);
    for (const std::string& p : jpegPaths) cmd += " " + ShellQuote(p);
    // A zero exit status is not enough: the movie must exist as well.
    if (std::system(cmd.c_str()) != 0 || !FileExists(outPath)) return "";
    return outPath;
}

TIFF* CreateRGBTIFF(const std::string& path, int w, int h, int samples, int extra) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // RGB accounts for three samples, so a fourth has to be declared as an extra one, with its
    // kind.
    if (samples == 4) {
        uint16_t kinds[1] = {(uint16_t)extra};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, (uint16_t)1, kinds);
    }
    return tif;
}

bool WriteTIFF(const std::string& path, int w, int h, int samples,
               const std::function<void(int x, int y, unsigned char* p)>& pixel) {
    TIFF* tif = CreateRGBTIFF(path, w, h, samples);
    if (!tif) return false;
    // One row buffer serves the whole image, so pixel must set every sample; one it skips keeps
    // the value from the row above.
    std::vector<unsigned char> row((size_t)w * (size_t)samples);
    bool ok = true;
    for (int y = 0; y < h && ok; y++) {
        for (int x = 0; x < w; x++) pixel(x, y, &row[(size_t)x * (size_t)samples]);
        ok = TIFFWriteScanline(tif, row.data(), (uint32_t)y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

std::string MakePatternCube(const std::string& dir, int side) {
    std::vector<std::string> faces;
    for (int f = 0; f < 6; f++) {
        // The face number is both the seed and the place in the list, so it also fixes the order
        // of the movie's samples.
        faces.push_back(dir + "/face" + std::to_string(f) + ".jpg");
        WriteFileBytes(faces.back(), MakePatternJPEG(side, side, f));
    }
    return MakeCubicMovie(faces, dir + "/room.mov");
}

}  // namespace orvalund_test
