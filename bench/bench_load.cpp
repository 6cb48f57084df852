// Loading panoramas: the time from the start of a load to texturesReady, next to TurboJPEG
// alone decoding the same JPEG bytes, and resident memory: the process's peak (peak_rss_MB,
// which includes the libraries, the GL driver and the benchmark's own fixtures) and the most a
// single load of the case added above the memory resident when it started (load_peak_MiB; the
// first load of a case shows it whole, later ones may reuse memory freed before them).
//
//   bench_load                                  all cases
//   bench_load --benchmark_filter=Equirect      one case, so that its peak memory is its own
//   bench_load --benchmark_repetitions=5        medians of five runs (the machine is noisy)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <chrono>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/movie_bytes.h"
#include "Fixtures.h"
#include "TestBrowser.h"
#include "qtparse.h"
#include "sphere.h"

using namespace orvalund_test;

namespace {

// Photographic enough for a decoder: smooth gradients with some detail on top.
std::string PhotoJPEG(int w, int h, int seed, int subsampling, int quality) {
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char* p = &rgb[((size_t)y * w + x) * 3];
            p[0] = (unsigned char)((x * 255 / w + seed * 37) & 0xFF);
            p[1] = (unsigned char)((y * 255 / h + ((x / 7 + y / 5) % 9) * 6) & 0xFF);
            p[2] = (unsigned char)(((x ^ y) & 0x3F) + 96 + seed * 11);
        }
    return EncodeJPEG(rgb, w, h, subsampling, quality);
}

struct Panorama {
    std::string path;
    std::vector<std::string> jpegs;   // what TurboJPEG alone decodes
    bool equirectangular = false;
};

class World {
public:
    World() {
        UseHeadlessPlatform();
        // Enough video memory that 2048-pixel faces and sections are kept at their size.
        PlatformSetVideoMemoryOverride(1LL << 30);
        browser_.Start();
    }

    // A fresh instance with a draw context, the file ready for loading.
    NPP NewLoadingInstance(const Panorama& p) {
        NPP npp = browser_.NewInstance();
        if (!npp) return nullptr;
        pane_.Make(320, 240, 0, 0, 320, 240);
        CaptureStdout([&] { browser_.funcs().setwindow(npp, &pane_.window); });
        MyInstanceType& r = browser_.Record(npp);
        r.dataFileSpec = SpecForPath(p.path);
        r.isEquirectangular = p.equirectangular ? 1 : 0;
        r.streamLength = (UInt32)ReadFileBytes(p.path).size();
        return npp;
    }
    void Finish(NPP npp) {
        browser_.Destroy(npp);
        pane_.Dispose();
    }
    int Slot(NPP npp) { return browser_.Slot(npp); }
    MyInstanceType& Record(NPP npp) { return browser_.Record(npp); }
    TempDir dir;

private:
    TestBrowser browser_;
    TestPane pane_;
};

World& TheWorld() {
    static World world;
    return world;
}

Panorama MakeCube(int tilesPerSide, int tileSide) {
    Panorama p;
    for (int f = 0; f < 6; f++)
        for (int t = 0; t < tilesPerSide * tilesPerSide; t++)
            p.jpegs.push_back(PhotoJPEG(tileSide, tileSide, f * 16 + t, TJSAMP_420, 90));
    MovieData m = MakeMovieDataFrom(p.jpegs);
    p.path = TheWorld().dir.file("cube" + std::to_string(tilesPerSide) + ".mov");
    WriteFileBytes(p.path, m.bytes + Atom("moov", Track("vide", VideoTables(m, 0))));
    return p;
}

Panorama MakeEquirect() {
    Panorama p;
    p.equirectangular = true;
    p.jpegs.push_back(PhotoJPEG(8192, 4096, 1, TJSAMP_420, 90));
    p.path = TheWorld().dir.file("sphere.jpg");
    WriteFileBytes(p.path, p.jpegs[0]);
    return p;
}

// The most the process has had resident, also across the resets of ResetPeakRSS.
long gPeakBeforeResetsKiB = 0;

double PeakRSSMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    long peak = usage.ru_maxrss > gPeakBeforeResetsKiB ? usage.ru_maxrss : gPeakBeforeResetsKiB;
    return (double)peak / 1024.0;
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
long StatusKiB(const char* name) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    size_t length = strlen(name);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, name, length) == 0) value = atol(line + length);
    fclose(f);
    return value;
}

// Lowers the kernel's record of the peak resident memory to what is resident now, so that the
// peak read after a load is that load's own; false where the kernel does not offer it.
bool ResetPeakRSS() {
    long peak = StatusKiB("VmHWM:");
    if (peak > gPeakBeforeResetsKiB) gPeakBeforeResetsKiB = peak;
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    bool written = fputs("5", f) >= 0;
    return fclose(f) == 0 && written;
}

void TimeLoad(benchmark::State& state, const Panorama& p) {
    World& world = TheWorld();
    static std::map<const Panorama*, long> mostAddedKiB;   // over every repetition of a case
    long& loadPeakKiB = mostAddedKiB.emplace(&p, -1).first->second;
    for (auto _ : state) {
        NPP npp = world.NewLoadingInstance(p);
        if (!npp) {
            state.SkipWithError("no instance");
            return;
        }
        int slot = world.Slot(npp);
        bool peakReset = ResetPeakRSS();
        long residentBefore = StatusKiB("VmRSS:");
        auto start = std::chrono::steady_clock::now();
        CaptureStdout([&] {
            if (p.equirectangular) LoadEquirectangularImage(slot);
            else ParseQTMovie(slot);
        });
        auto end = std::chrono::steady_clock::now();
        long peak = StatusKiB("VmHWM:");
        if (peakReset && residentBefore >= 0 && peak >= residentBefore && peak - residentBefore > loadPeakKiB)
            loadPeakKiB = peak - residentBefore;
        if (!world.Record(npp).texturesReady) state.SkipWithError("the panorama did not load");
        world.Finish(npp);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["peak_rss_MB"] = PeakRSSMegabytes();
    if (loadPeakKiB >= 0) state.counters["load_peak_MiB"] = (double)loadPeakKiB / 1024.0;
}

void TimeDecodeOnly(benchmark::State& state, const Panorama& p) {
    tjhandle tj = tjInitDecompress();
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const std::string& jpeg : p.jpegs) {
            int w = 0, h = 0, subsampling = 0, colourspace = 0;
            tjDecompressHeader3(tj, (const unsigned char*)jpeg.data(), (unsigned long)jpeg.size(), &w, &h, &subsampling,
                                &colourspace);
            pixels.resize((size_t)w * h * 4);
            tjDecompress2(tj, (const unsigned char*)jpeg.data(), (unsigned long)jpeg.size(), pixels.data(), w, 0, h,
                          TJPF_ARGB, 0);
            benchmark::DoNotOptimize(pixels.data());
        }
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    tjDestroy(tj);
    state.counters["peak_rss_MB"] = PeakRSSMegabytes();
}

const Panorama& SixFaces() {
    static Panorama p = MakeCube(1, 2048);
    return p;
}
const Panorama& TiledFaces() {
    static Panorama p = MakeCube(4, 512);
    return p;
}
const Panorama& Equirect() {
    static Panorama p = MakeEquirect();
    return p;
}

void BM_Load_SixFaces2048(benchmark::State& s) { TimeLoad(s, SixFaces()); }
void BM_DecodeOnly_SixFaces2048(benchmark::State& s) { TimeDecodeOnly(s, SixFaces()); }
void BM_Load_Tiled6x4x4x512(benchmark::State& s) { TimeLoad(s, TiledFaces()); }
void BM_DecodeOnly_Tiled6x4x4x512(benchmark::State& s) { TimeDecodeOnly(s, TiledFaces()); }
void BM_Load_Equirect8192x4096(benchmark::State& s) { TimeLoad(s, Equirect()); }
void BM_DecodeOnly_Equirect8192x4096(benchmark::State& s) { TimeDecodeOnly(s, Equirect()); }

}  // namespace

BENCHMARK(BM_Load_SixFaces2048)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeOnly_SixFaces2048)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Load_Tiled6x4x4x512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeOnly_Tiled6x4x4x512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Load_Equirect8192x4096)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeOnly_Equirect8192x4096)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
