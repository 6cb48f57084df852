// Whole frames of a loaded panorama at 1024 x 768 on an offscreen port: clear, camera, the cube
// (or the sphere, tessellated anew), overlays and the swap with its read-back. The renderer
// works on threads of its own, so frames are timed by the wall clock.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <string.h>

#include <vector>

#include "../tests/render_fixture.h"
#include "TestBrowser.h"
#include "ogl.h"
#include "AGL.h"

namespace {

using orvalund_test::CaptureStdout;
using orvalund_test::TestBrowser;
using orvalund_test::TestPane;

// A texture of w x h texels with a coarse pattern, linearly filtered, so that sampling does
// real work.
GLuint PatternTexture(int w, int h, int seed) {
    auto texel = [w, h, seed](int x, int y) {
        return orvalund_test::Rgb{x * 255 / w, y * 255 / h, (((x >> 6) ^ (y >> 6)) & 1) ? 200 : 40 + seed * 20};
    };
    return orvalund_test::MakeTexture(w, h, texel, GL_TEXTURE_2D, GL_LINEAR);
}

enum FrameKind { kCube, kSphere, kDownloading, kSwapOnly };

void DrawFrames(benchmark::State& state, FrameKind kind) {
    bool sphere = kind == kSphere;
    orvalund_test::UseHeadlessPlatform();
    TestBrowser browser;
    if (browser.Start() != NPERR_NO_ERROR) {
        state.SkipWithError("start-up failed");
        return;
    }
    NPP npp = browser.NewInstance();
    if (!npp) {
        state.SkipWithError("no instance");
        return;
    }
    TestPane pane;
    pane.Make(1024, 768, 0, 0, 1024, 768);
    CaptureStdout([&] { browser.funcs().setwindow(npp, &pane.window); });
    MyInstanceType& r = browser.Record(npp);
    if (!r.aglContext) {
        state.SkipWithError("no draw context");
        return;
    }
    aglSetCurrentContext(r.aglContext);
    int count = sphere ? 8 : 6;
    int w = 1024, h = sphere ? 512 : 1024;
    for (int i = 0; i < count; i++) r.faceTextures[i] = PatternTexture(w, h, i);
    r.textureWidth = w;
    r.textureHeight = h;
    r.nonPowerOfTwo = 0;
    r.isEquirectangular = sphere ? 1 : 0;
    r.texturesReady = 1;
    r.fadeLevel = 1.0f;
    r.splashAlpha = 0.0f;
    r.isDownloading = 0;
    r.tilt = 10.0f;
    if (kind == kDownloading) {
        // A frame while the file arrives: background, logo and progress bars, no panorama yet.
        r.texturesReady = 0;
        r.splashAlpha = 1.0f;
        r.isDownloading = 1;
        r.streamLength = 1000000;
        r.bytesReceived = 400000;
    }

    int slot = browser.Slot(npp);
    std::string out = CaptureStdout([&] {
        for (auto _ : state) {
            r.pan += 1.0f;
            if (kind == kSwapOnly) aglSwapBuffers(r.aglContext);
            else OGL_DrawScene(slot);
        }
    });
    if (!out.empty()) state.SetLabel(out.substr(0, 60));
    state.SetItemsProcessed((int64_t)state.iterations());
    browser.Destroy(npp);
    pane.Dispose();
}

void BM_CubeFrame1024x768(benchmark::State& state) { DrawFrames(state, kCube); }
void BM_SphereFrame1024x768(benchmark::State& state) { DrawFrames(state, kSphere); }
// The progress frame of a download, and the offscreen port's swap alone (its read-back into the
// port's memory), which every frame pays.
void BM_DownloadFrame1024x768(benchmark::State& state) { DrawFrames(state, kDownloading); }
void BM_OffscreenSwap1024x768(benchmark::State& state) { DrawFrames(state, kSwapOnly); }

BENCHMARK(BM_CubeFrame1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SphereFrame1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadFrame1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OffscreenSwap1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
