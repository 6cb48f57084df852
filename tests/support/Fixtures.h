// Test fixtures made by code at test time: JPEG images and cubic movies built from them.
#pragma once
#include <tiffio.h>
#include <turbojpeg.h>

#include <functional>
#include <string>
#include <vector>

namespace orvalund_test {

// Baseline JPEG bytes of w x h pixels (rows top first, in pixelFormat: TJPF_RGB or TJPF_GRAY)
// with the given chroma subsampling (TJSAMP_*) and quality; "" on failure.
std::string EncodeJPEG(const std::vector<unsigned char>& pixels, int w, int h, int subsampling, int quality,
                       int pixelFormat = TJPF_RGB, int flags = 0);

// The pixels of a JPEG decoded by TurboJPEG alone, in the buffers' byte order A, R, G, B; empty
// when it cannot be decoded.
std::vector<unsigned char> DecodeJPEGToARGB(const std::string& jpeg, int* w, int* h);

// Where the frame header (SOF0, SOF1 or SOF2) of a JPEG starts, or npos.
size_t FrameHeaderAt(const std::string& jpeg);

// Hostile JPEGs made from a real one. ClaimJPEGSize: the same data with a frame header that
// claims w x h. PadJPEG: at least `bytes` of comment segments after the start marker, so the
// file is large while its image stays small. BreakJPEGQuantTable: the first component uses a
// quantisation table that is never defined, so the header reads but decoding fails outright.
std::string ClaimJPEGSize(const std::string& jpeg, int w, int h);
std::string PadJPEG(const std::string& jpeg, size_t bytes);
std::string BreakJPEGQuantTable(const std::string& jpeg);

// A baseline JPEG (4:4:4) of w x h filled with one colour. Returns the JPEG bytes, "" on failure.
std::string MakeSolidJPEG(int w, int h, unsigned char r, unsigned char g, unsigned char b,
                          int quality = 90);

// A baseline JPEG of w x h with a deterministic pattern (gradients, bands and a marker square)
// that depends on seed, so images made with different seeds differ visibly. "" on failure.
std::string MakePatternJPEG(int w, int h, int seed);

// s quoted for /bin/sh: single quotes, with embedded single quotes closed, escaped and reopened.
std::string ShellQuote(const std::string& s);

// Runs build/tools/make_cubic_movie on the given JPEG files (one sample each, in order) and
// writes outPath. extraArgs is passed through as is (e.g. "--samples-per-chunk 4 --tiles 2").
// Returns outPath on success, "" when the tool fails.
std::string MakeCubicMovie(const std::vector<std::string>& jpegPaths, const std::string& outPath,
                           const std::string& extraArgs = "");

// A TIFF open for writing the 8-bit, contiguous samples of w x h pixels: RGB for 3 samples, RGB
// and an alpha of kind extra for 4. Null when the file cannot be made; close with TIFFClose.
TIFF* CreateRGBTIFF(const std::string& path, int w, int h, int samples, int extra = EXTRASAMPLE_UNASSALPHA);

// An uncompressed 8-bit TIFF of w x h: RGB for 3 samples, RGB with unassociated alpha for 4.
// pixel(x, y, p) fills the samples p of each pixel. False when the file cannot be written.
bool WriteTIFF(const std::string& path, int w, int h, int samples,
               const std::function<void(int x, int y, unsigned char* p)>& pixel);

// Six side x side faces of MakePatternJPEG seeds 0 to 5 as dir/face0.jpg .. face5.jpg, made into
// the cubic movie dir/room.mov. Returns its path, "" when the tool fails.
std::string MakePatternCube(const std::string& dir, int side = 64);

}  // namespace orvalund_test
