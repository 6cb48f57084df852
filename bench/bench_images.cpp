// JPEG decoding through the platform's image calls against TurboJPEG alone, and the smooth
// scaled copy that fits a large image to a texture.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <stdlib.h>

#include <algorithm>

#include <vector>

#include <turbojpeg.h>

#include "Fixtures.h"
#include "Images.h"

namespace {

// An 8192 x 4096 panorama-like picture (gradients with fine noise), 4:2:0, quality 90.
const std::vector<unsigned char>& Panorama() {
    // Built on the first call and kept, so both decode benchmarks read the same bytes. They call
    // this before their timed loops, which keeps the slow encoding out of the results.
    static std::vector<unsigned char> jpeg;
    if (!jpeg.empty()) return jpeg;
    const int w = 8192, h = 4096;
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same picture on
            // every run.
            seed = seed * 1664525u + 1013904223u;
            // Takes the top five bits, 0 to 31, for noise from -16 to 15. The low bits of such a
            // generator repeat after short periods and would show as a pattern.
            int noise = (int)(seed >> 27) - 16;
            unsigned char* p = &rgb[((size_t)y * w + x) * 3];
            // The ramp runs from 0 at x = 0 to 254 at x = 8191, so noise can push it past either
            // end; without the clamp, -16 would wrap to 240 in the byte.
            p[0] = (unsigned char)std::min(255, std::max(0, (x * 255 / w) + noise));
            p[1] = (unsigned char)std::min(255, std::max(0, (y * 255 / h) + noise));
            p[2] = (unsigned char)std::min(255, std::max(0, ((x ^ y) & 255) / 2 + 64 + noise));
        }
    std::string bytes = orvalund_test::EncodeJPEG(rgb, w, h, TJSAMP_420, 90);
    jpeg.assign(bytes.begin(), bytes.end());
    return jpeg;
}

void BM_TurboJPEGAlone(benchmark::State& state) {
    const std::vector<unsigned char>& jpeg = Panorama();
    for (auto _ : state) {
        // The handle is made and destroyed inside the loop, so its set-up is timed too, as the
        // other benchmark times its provider and context.
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0, subsamp = 0, cs = 0;
        tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsamp, &cs);
        // malloc leaves the 128 MiB unfilled; a vector would add the time of zeroing them.
        unsigned char* buffer = (unsigned char*)malloc((size_t)w * h * 4);
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), buffer, w, w * 4, h, TJPF_ARGB, 0) != 0)
            state.SkipWithError("decode failed");
        // Reads the first byte of row 2048, halfway down, so that the decoded pixels count as
        // used.
        benchmark::DoNotOptimize(buffer[(size_t)w * h * 2]);
        free(buffer);
        tjDestroy(tj);
    }
    // Counts compressed bytes, so the rates of the two decode benchmarks compare directly.
    state.SetBytesProcessed((int64_t)state.iterations() * jpeg.size());
}
BENCHMARK(BM_TurboJPEGAlone)->Unit(benchmark::kMillisecond);

// The decoder's steps: provider over the bytes, header, buffer, offscreen image, context,
// natural-size draw, releases.
void BM_DecodeThroughPlatformCalls(benchmark::State& state) {
    const std::vector<unsigned char>& jpeg = Panorama();
    for (auto _ : state) {
        // The null release callback leaves the bytes with Panorama's static vector, which outlives
        // the provider.
        CGDataProviderRef provider =
            CGDataProviderCreateWithData((void*)jpeg.data(), jpeg.data(), jpeg.size(), nullptr);
        CGImageRef image = CGImageCreateWithJPEGDataProvider(provider, nullptr, true, kCGRenderingIntentDefault);
        if (!image) {
            state.SkipWithError("header refused");
            break;
        }
        // 8192 and 4096 fit a signed 16-bit value, whose limit is 32767. A Rect lists top, left,
        // bottom, right, hence h before w.
        SInt16 w = (SInt16)CGImageGetWidth(image), h = (SInt16)CGImageGetHeight(image);
        Rect bounds = {0, 0, h, w};
        unsigned char* buffer = (unsigned char*)malloc((size_t)w * h * 4);
        GWorldPtr gw = nullptr;
        // The offscreen image draws straight into buffer, with rows of 8192 * 4 = 32768 bytes. The
        // buffer must therefore outlive gw and is freed after DisposeGWorld.
        QTNewGWorldFromPtr(&gw, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, buffer, w * 4);
        CGContextRef ctx = nullptr;
        QDBeginCGContext(gw, &ctx);
        CGContextDrawImage(ctx, CGRectMake(0, 0, w, h), image);
        CGImageRelease(image);
        QDEndCGContext(gw, &ctx);
        CGDataProviderRelease(provider);
        CGContextRelease(ctx);
        benchmark::DoNotOptimize(buffer[(size_t)w * h * 2]);
        DisposeGWorld(gw);
        free(buffer);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * jpeg.size());
}
BENCHMARK(BM_DecodeThroughPlatformCalls)->Unit(benchmark::kMillisecond);

// The copy's steps for a whole 2048 x 2048 image onto dw x dw.
void ScaledCopy(benchmark::State& state, int dw, bool smooth) {
    const int sw = 2048;
    std::vector<uint32_t> src((size_t)sw * sw), dst((size_t)dw * dw);
    uint32_t seed = 99;
    for (uint32_t& px : src) {
        seed = seed * 1664525u + 1013904223u;
        // Sets the low byte to 255 without changing seed. On a little-endian machine that byte
        // comes first in memory, where kCGImageAlphaNoneSkipFirst ignores it.
        px = seed | 0xFF;
    }
    for (auto _ : state) {
        CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, src.data(), src.size() * 4, nullptr);
        CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceUserRGB);
        // smooth is passed as the image's interpolation flag and is all that differs between the
        // two runs at 1024.
        CGImageRef image = CGImageCreate(sw, sw, 8, 32, sw * 4, space, kCGImageAlphaNoneSkipFirst, provider, nullptr,
                                         smooth, kCGRenderingIntentDefault);
        // Draws into dst, allocated before the loop so that its allocation is not timed.
        CGContextRef ctx = CGBitmapContextCreate(dst.data(), dw, dw, 8, dw * 4, space, kCGImageAlphaPremultipliedFirst);
        CGRect destRect = CGRectMake(0, 0, dw, dw);
        CGContextSaveGState(ctx);
        CGContextClipToRect(ctx, destRect);
        CGContextDrawImage(ctx, destRect, image);
        CGContextRestoreGState(ctx);
        CGImageRelease(image);
        CGColorSpaceRelease(space);
        CGDataProviderRelease(provider);
        CGContextRelease(ctx);
        benchmark::DoNotOptimize(dst[dw * dw / 2]);
    }
}
// Argument 1 = smooth (an exact halving), 0 = nearest.
void BM_ScaledCopy2048To1024(benchmark::State& state) { ScaledCopy(state, 1024, state.range(0) != 0); }
BENCHMARK(BM_ScaledCopy2048To1024)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A reduction that is not a halving takes the area-averaging convolution.
void BM_SmoothScaledCopy2048To768(benchmark::State& state) { ScaledCopy(state, 768, true); }
// 2048 / 768 is about 2.67, so a target pixel covers a fractional number of source pixels each
// way, where 1024 gives exact 2 x 2 blocks.
BENCHMARK(BM_SmoothScaledCopy2048To768)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
