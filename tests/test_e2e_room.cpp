// The bundled courtyard (examples/scene/room.pov) through orvalund-view, headless: the cube,
// its 3 x 3 tiled twin and the equirectangular image side by side at the same view. Where the
// scene put its signs, floor marks and sun, every one of the three must show them; a mirrored
// or turned face, a wrong scale or a misplaced tile moves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "HostRun.h"
#include "TestBrowser.h"

using namespace orvalund_test;

namespace {

// Panes of 600 x 450 side by side, 4 pixels apart.
const int kW = 600, kH = 450, kMargin = 4;
const char* const kFiles[] = {"room.mov", "room_tiled.mov", "room_equirect.jpg"};
const char* const kNames[] = {"cube", "tiled cube", "sphere"};

// What the scene says (metres, the eye at the origin): each wall's sign carries a magenta mark
// from 2.0 to 1.65 m left of its centre and a cyan one from 1.65 to 2.0 m right of it, 0.05 m
// below to 0.55 m above the eye, on a face 5.92 m away. Floor marks 1.6 m below the eye, 1.5 m
// out in each direction (red ahead, green right, blue behind, yellow left), marks of the same
// colours 2.99 m above it; all 0.5 m square. The sun's disc 30 degrees right of ahead, 32 up,
// 3 degrees in radius.
const double kSignDepth = 5.92, kMarkNear = 1.65, kMarkFar = 2.0, kMarkLow = -0.05, kMarkHigh = 0.55;
const double kFloor = 1.6, kOverhead = 2.99, kMarkOut = 1.5, kMarkHalf = 0.25;
const double kSunPan = 30, kSunTilt = 32, kSunRadius = 3;

struct Colour {
    int r, g, b;
};
const Colour kMagenta = {255, 0, 255}, kCyan = {0, 255, 255};
const Colour kAhead = {255, 0, 0}, kRight = {0, 255, 0}, kBehind = {0, 0, 255}, kLeft = {255, 255, 0};
const Colour kSun = {255, 237, 140};

// The samples of a movie's first video track, found through its sample size and chunk offset
// tables (one sample per chunk, as make_cubic_movie writes them).
uint32_t BE32(const std::string& b, size_t at) {
    return (uint32_t)(unsigned char)b[at] << 24 | (uint32_t)(unsigned char)b[at + 1] << 16 |
           (uint32_t)(unsigned char)b[at + 2] << 8 | (uint32_t)(unsigned char)b[at + 3];
}
void FindTables(const std::string& b, size_t from, size_t to, std::string* media, size_t* stsz, size_t* stco) {
    for (size_t at = from; at + 8 <= to;) {
        size_t size = BE32(b, at);
        std::string type = b.substr(at + 4, 4);
        if (size < 8 || at + size > to) return;
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
            if (type == "trak" && *stco) return;   // the first video track's tables are found
            FindTables(b, at + 8, at + size, media, stsz, stco);
        } else if (type == "hdlr" && b.substr(at + 12, 4) != "dhlr") {   // the media's, not the data's
            *media = b.substr(at + 16, 4);
        } else if (*media == "vide" && type == "stsz") {
            *stsz = at;
        } else if (*media == "vide" && type == "stco") {
            *stco = at;
        }
        at += size;
    }
}
std::vector<std::string> VideoSamples(const std::string& movie) {
    std::string media;
    size_t stsz = 0, stco = 0;
    FindTables(movie, 0, movie.size(), &media, &stsz, &stco);
    std::vector<std::string> samples;
    if (!stsz || !stco || BE32(movie, stsz + 16) != BE32(movie, stco + 12)) return samples;
    for (uint32_t i = 0; i < BE32(movie, stco + 12); i++)
        samples.push_back(movie.substr(BE32(movie, stco + 16 + 4 * i), BE32(movie, stsz + 20 + 4 * i)));
    return samples;
}

std::vector<unsigned char> Decode(const std::string& jpeg, int* w, int* h) {
    std::vector<unsigned char> rgb;
    tjhandle tj = tjInitDecompress();
    int subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, (const unsigned char*)jpeg.data(), (unsigned long)jpeg.size(), w, h, &subsamp,
                            &colorspace) == 0) {
        rgb.resize((size_t)*w * (size_t)*h * 3);
        if (tjDecompress2(tj, (const unsigned char*)jpeg.data(), (unsigned long)jpeg.size(), rgb.data(), *w, 0, *h,
                          TJPF_RGB, TJFLAG_ACCURATEDCT) != 0)
            rgb.clear();
    }
    tjDestroy(tj);
    return rgb;
}

double Focal(double fovDegrees) { return (kH / 2.0) / tan(fovDegrees / 2 * M_PI / 180); }

class Courtyard : public ::testing::Test {
protected:
    // One run showing the files (by default the three samples) side by side with the given
    // embed parameters.
    void Look(const std::vector<std::string>& params, std::vector<std::string> files = {}) {
        if (files.empty())
            for (const char* f : kFiles) files.push_back(SourceDir() + "/examples/" + f);
        std::vector<std::string> args = {"--snapshot", dir.file("shot.png"),
                                         "--size", std::to_string(kW) + "x" + std::to_string(kH)};
        for (const auto& p : params) {
            args.push_back("--param");
            args.push_back(p);
        }
        // Delivered at once, the files are loaded and faded in after some 8 s of the virtual
        // clock; the picture is still from then on.
        args.insert(args.end(), {"--rate", "100000000", "--after", "12"});
        args.insert(args.end(), files.begin(), files.end());
        HostResult r = RunHost(args, {"XDG_CONFIG_HOME=" + dir.path()});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(pic.Load(dir.file("shot.png")));
        ASSERT_EQ(pic.width, kMargin + (int)files.size() * (kW + kMargin));
    }
    const unsigned char* At(int pane, int x, int y) const {
        return pic.At(kMargin + pane * (kW + kMargin) + x, kMargin + y);
    }
    bool Is(int pane, int x, int y, Colour c, int tolerance = 40) const {
        const unsigned char* p = At(pane, x, y);
        return abs(p[0] - c.r) <= tolerance && abs(p[1] - c.g) <= tolerance && abs(p[2] - c.b) <= tolerance;
    }
    std::string Describe(int pane, int x, int y) const {
        const unsigned char* p = At(pane, x, y);
        return std::string(kNames[pane]) + " at " + std::to_string(x) + "," + std::to_string(y) + " is " +
               std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
    // First and last column of row y in the pane that have colour c (-1, -1 when none does).
    void Run(int pane, int y, Colour c, int* first, int* last) const {
        *first = *last = -1;
        for (int x = 0; x < kW; x++)
            if (Is(pane, x, y, c)) {
                if (*first < 0) *first = x;
                *last = x;
            }
    }
    TempDir dir;
    Picture pic;
};

}  // namespace

TEST_F(Courtyard, EachWallsSignReadsLeftToRightAndItsFloorMarkIsAhead) {
    const double f = Focal(100);
    const int markRow = (int)lround(kH / 2.0 - f * (kMarkLow + kMarkHigh) / 2 / kSignDepth);
    const int magentaFrom = (int)lround(kW / 2.0 - f * kMarkFar / kSignDepth);
    const int magentaTo = (int)lround(kW / 2.0 - f * kMarkNear / kSignDepth);
    const int cyanFrom = (int)lround(kW / 2.0 + f * kMarkNear / kSignDepth);
    const int cyanTo = (int)lround(kW / 2.0 + f * kMarkFar / kSignDepth);
    // The floor mark ahead, half way between its far edge and the bottom of the pane.
    const int floorRow = (int)lround((kH / 2.0 + f * kFloor / (kMarkOut + kMarkHalf) + kH) / 2);
    struct Case {
        const char* pan;
        Colour ahead;
    } cases[] = {{"0", kAhead}, {"90", kRight}, {"180", kBehind}, {"270", kLeft}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("pan ") + c.pan);
        Look({std::string("PAN=") + c.pan, "FOV=100"});
        for (int pane = 0; pane < 3; pane++) {
            SCOPED_TRACE(kNames[pane]);
            int first, last;
            Run(pane, markRow, kMagenta, &first, &last);
            EXPECT_NEAR(first, magentaFrom, 2);
            EXPECT_NEAR(last, magentaTo, 2);
            Run(pane, markRow, kCyan, &first, &last);
            EXPECT_NEAR(first, cyanFrom, 2);
            EXPECT_NEAR(last, cyanTo, 2);
            EXPECT_TRUE(Is(pane, kW / 2, floorRow, c.ahead)) << Describe(pane, kW / 2, floorRow);
        }
    }
}

TEST_F(Courtyard, LookingDownAndUpShowsTheMarksAroundWithAheadTowardsTheFront) {
    const double f = Focal(100);
    struct Case {
        const char* tilt;
        double height;    // of the marks above (+) or below (-) the eye
        int aheadSign;    // +1: ahead is up the picture, -1: down it
    } cases[] = {{"-90", -kFloor, 1}, {"90", kOverhead, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("tilt ") + c.tilt);
        Look({"PAN=0", std::string("TILT=") + c.tilt, "FOV=100"});
        const int out = (int)lround(f * kMarkOut / fabs(c.height));
        struct Mark {
            int dx, dy;
            Colour colour;
        } marks[] = {{0, -c.aheadSign * out, kAhead}, {out, 0, kRight}, {0, c.aheadSign * out, kBehind},
                     {-out, 0, kLeft}};
        for (int pane = 0; pane < 3; pane++)
            for (const Mark& m : marks) {
                int x = kW / 2 + m.dx, y = kH / 2 + m.dy;
                EXPECT_TRUE(Is(pane, x, y, m.colour)) << Describe(pane, x, y);
            }
    }
}

TEST_F(Courtyard, TheSunIsWhereTheSceneStandsIt) {
    Look({"PAN=" + std::to_string((int)kSunPan), "TILT=" + std::to_string((int)kSunTilt)});
    // Its disc, seen head on: round, as wide as the scene made it.
    const int r = (int)lround(Focal(80) * tan(kSunRadius * M_PI / 180));
    for (int pane = 0; pane < 3; pane++) {
        SCOPED_TRACE(kNames[pane]);
        int first, last;
        Run(pane, kH / 2, kSun, &first, &last);
        EXPECT_NEAR(first, kW / 2 - r, 2);
        EXPECT_NEAR(last, kW / 2 + r, 2);
        for (int dy : {-r + 3, r - 3}) EXPECT_TRUE(Is(pane, kW / 2, kH / 2 + dy, kSun)) << Describe(pane, kW / 2, kH / 2 + dy);
        for (int dy : {-r - 4, r + 4}) EXPECT_FALSE(Is(pane, kW / 2, kH / 2 + dy, kSun)) << Describe(pane, kW / 2, kH / 2 + dy);
    }
}

TEST_F(Courtyard, TheTiledCubeShowsItsTilesPutTogetherWithoutSeams) {
    // The reference: the tiled movie's 3 x 3 tiles of every face put together here into whole
    // faces, made into an untiled movie. Both panes must then show the same picture, but for the
    // small differences of compressing the faces again; a tile out of place, turned, or a gap or
    // an overlap at a seam shows as lines of large differences.
    std::vector<std::string> tiles = VideoSamples(ReadFileBytes(SourceDir() + "/examples/room_tiled.mov"));
    ASSERT_EQ(tiles.size(), 54u);
    std::vector<std::string> faces;
    for (int face = 0; face < 6; face++) {
        std::vector<unsigned char> whole;
        int side = 0;
        for (int t = 0; t < 9; t++) {
            int w = 0, h = 0;
            std::vector<unsigned char> rgb = Decode(tiles[(size_t)(face * 9 + t)], &w, &h);
            ASSERT_EQ(w, h);
            if (t == 0) {
                side = 3 * w;
                whole.assign((size_t)side * side * 3, 0);
            }
            ASSERT_EQ(3 * w, side);
            for (int y = 0; y < h; y++)
                std::copy_n(&rgb[(size_t)y * w * 3], (size_t)w * 3,
                            &whole[(((size_t)(t / 3) * h + y) * side + (size_t)(t % 3) * w) * 3]);
        }
        faces.push_back(dir.file("face" + std::to_string(face) + ".jpg"));
        WriteFileBytes(faces.back(), EncodeJPEG(whole, side, side, TJSAMP_444, 98));
    }
    const std::string reference = dir.file("assembled.mov");
    ASSERT_EQ(MakeCubicMovie(faces, reference), reference);

    // Views across tile seams (every face has two each way), face edges and corners.
    struct Case {
        const char* pan;
        const char* tilt;
    } cases[] = {{"15", "10"}, {"45", "35"}, {"-100", "-50"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("pan ") + c.pan + " tilt " + c.tilt);
        Look({std::string("PAN=") + c.pan, std::string("TILT=") + c.tilt, "FOV=100", "CONTROLLER=FALSE"},
             {reference, SourceDir() + "/examples/room_tiled.mov"});
        // Compressed again at quality 98, the faces differ from their tiles by a few levels; a tile
        // moved by one pixel, or a line at a seam, by a hundred and more.
        int worst = 0, worstX = 0, worstY = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const unsigned char *a = At(0, x, y), *b = At(1, x, y);
                int d = std::max({abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])});
                if (d > worst) worst = d, worstX = x, worstY = y;
            }
        EXPECT_LE(worst, 24) << "at " << worstX << "," << worstY;
    }
}
