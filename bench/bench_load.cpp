// Loading panoramas: the time from the start of a load to texturesReady, next to TurboJPEG
// alone decoding the same JPEG bytes, and resident memory: the process's peak (peak_rss_MB,
// which includes the libraries, the GL driver and the benchmark's own fixtures) and the most a
// single load of the case added above the memory resident when it started (load_peak_MiB; the
// first load of a case shows it whole, later ones may reuse memory freed before them).
// Ratios in the same run: x_decode, the median load over the median decode of the same bytes
// (each case's decode runs just before its load); resident_x_textures, what a load left resident
// (until its instance is destroyed) over its textures' own size; peak_x_decoded, the load's peak
// over the size of the decoded image (the equirectangular cases).
//
//   bench_load                                  all cases
//   bench_load --benchmark_filter=Equirect      one case, so that its peak memory is its own
//   bench_load --benchmark_repetitions=5        medians of five runs (the machine is noisy)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/movie_bytes.h"
#include "AuthoredMovie.h"
#include "Fixtures.h"
#include "PlatformHost.h"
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
    p.path = TheWorld().dir.file("cube" + std::to_string(tilesPerSide) + "x" + std::to_string(tileSide) + ".mov");
    WriteFileBytes(p.path, m.bytes + Atom("moov", Track("vide", VideoTables(m, 0))));
    return p;
}

Panorama MakeEquirect(int w, int h) {
    Panorama p;
    p.equirectangular = true;
    p.jpegs.push_back(PhotoJPEG(w, h, 1, TJSAMP_420, 90));
    p.path = TheWorld().dir.file("sphere" + std::to_string(w) + ".jpg");
    WriteFileBytes(p.path, p.jpegs[0]);
    return p;
}

// Medians of the manual times of one run of a case, in seconds.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
std::map<const Panorama*, double> gDecodeMedian;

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
    std::vector<double> times;
    double residentAfterKiB = 0, textureBytes = 0;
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
        long residentAfter = StatusKiB("VmRSS:");
        if (peakReset && residentBefore >= 0 && peak >= residentBefore && peak - residentBefore > loadPeakKiB)
            loadPeakKiB = peak - residentBefore;
        MyInstanceType& r = world.Record(npp);
        if (!r.texturesReady) state.SkipWithError("the panorama did not load");
        // The textures' own size: uncompressed, 4 bytes a texel.
        textureBytes = 0;
        for (int i = 0; i < (p.equirectangular ? 8 : 6); i++)
            if (r.faceTextures[i] != 0xFEEDFACE) textureBytes += (double)r.textureWidth * r.textureHeight * 4;
        residentAfterKiB = (double)(residentAfter - residentBefore);
        world.Finish(npp);
        times.push_back(std::chrono::duration<double>(end - start).count());
        state.SetIterationTime(times.back());
    }
    state.counters["peak_rss_MB"] = PeakRSSMegabytes();
    if (loadPeakKiB >= 0) state.counters["load_peak_MiB"] = (double)loadPeakKiB / 1024.0;
    if (gDecodeMedian[&p] > 0) state.counters["x_decode"] = Median(times) / gDecodeMedian[&p];
    if (textureBytes > 0) {
        state.counters["textures_MiB"] = textureBytes / 1048576.0;
        state.counters["resident_x_textures"] = residentAfterKiB * 1024.0 / textureBytes;
    }
    if (p.equirectangular && loadPeakKiB >= 0) {
        int w = 0, h = 0, subsampling = 0, colourspace = 0;
        tjhandle tj = tjInitDecompress();
        tjDecompressHeader3(tj, (const unsigned char*)p.jpegs[0].data(), (unsigned long)p.jpegs[0].size(), &w, &h,
                            &subsampling, &colourspace);
        tjDestroy(tj);
        state.counters["peak_x_decoded"] = (double)loadPeakKiB * 1024.0 / ((double)w * h * 4);
    }
}

void TimeDecodeOnly(benchmark::State& state, const Panorama& p) {
    tjhandle tj = tjInitDecompress();
    std::vector<unsigned char> pixels;
    std::vector<double> times;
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
        times.push_back(std::chrono::duration<double>(end - start).count());
        state.SetIterationTime(times.back());
    }
    gDecodeMedian[&p] = Median(times);
    tjDestroy(tj);
    state.counters["peak_rss_MB"] = PeakRSSMegabytes();
}

const Panorama& SixFaces(int side) {
    static std::map<int, Panorama> cubes;
    auto it = cubes.find(side);
    if (it == cubes.end()) it = cubes.emplace(side, MakeCube(1, side)).first;
    return it->second;
}
// The same six faces as SixFaces(side), in the combined structure of a movie flattened for the
// web: no 'ftyp', a compressed header first, QTVR and panorama tracks, a 256-pixel preview
// track before the image track, edit lists, 64-bit offsets and media data size.
const Panorama& FlattenedFaces(int side) {
    static std::map<int, Panorama> cubes;
    auto it = cubes.find(side);
    if (it == cubes.end()) {
        Panorama p;
        p.jpegs = SixFaces(side).jpegs;
        std::vector<std::string> preview;
        for (int f = 0; f < 6; f++) preview.push_back(PhotoJPEG(256, 256, f * 16, TJSAMP_420, 60));
        p.path = TheWorld().dir.file("flattened" + std::to_string(side) + ".mov");
        WriteFileBytes(p.path, MakeAuthoredMovie(p.jpegs, preview, AuthoredLayouts().back()));
        it = cubes.emplace(side, p).first;
        // Its faces decode as the clean movie's do.
        gDecodeMedian[&it->second] = gDecodeMedian[&SixFaces(side)];
    }
    return it->second;
}
const Panorama& TiledFaces() {
    static Panorama p = MakeCube(4, 512);
    return p;
}
const Panorama& Equirect(int w) {
    static std::map<int, Panorama> spheres;
    auto it = spheres.find(w);
    if (it == spheres.end()) it = spheres.emplace(w, MakeEquirect(w, w / 2)).first;
    return it->second;
}

// Each case's decode runs before its load, so that the load can give its ratio to it.
void BM_DecodeOnly_SixFaces(benchmark::State& s) { TimeDecodeOnly(s, SixFaces((int)s.range(0))); }
void BM_Load_SixFaces(benchmark::State& s) { TimeLoad(s, SixFaces((int)s.range(0))); }
void BM_Load_Flattened(benchmark::State& s) { TimeLoad(s, FlattenedFaces((int)s.range(0))); }
void BM_DecodeOnly_Tiled6x4x4x512(benchmark::State& s) { TimeDecodeOnly(s, TiledFaces()); }
void BM_Load_Tiled6x4x4x512(benchmark::State& s) { TimeLoad(s, TiledFaces()); }
void BM_DecodeOnly_Equirect(benchmark::State& s) { TimeDecodeOnly(s, Equirect((int)s.range(0))); }
void BM_Load_Equirect(benchmark::State& s) { TimeLoad(s, Equirect((int)s.range(0))); }

}  // namespace

// Six faces of 2048, tiles and the 8192 x 4096 panorama are the cases the goals name; faces of
// 1024 and 4096 and a 16384 x 8192 panorama are reported beside them.
BENCHMARK(BM_DecodeOnly_SixFaces)->Arg(2048)->Arg(1024)->Arg(4096)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Load_SixFaces)->Arg(2048)->Arg(1024)->Arg(4096)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Load_Flattened)->Arg(2048)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeOnly_Tiled6x4x4x512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Load_Tiled6x4x4x512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeOnly_Equirect)->Arg(8192)->Arg(16384)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load_Equirect)->Arg(8192)->Arg(16384)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Run as the viewer runs: with the C library asking for huge pages where the kernel offers them.
int main(int argc, char** argv) {
    PlatformRestartWithHugePageMalloc(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
