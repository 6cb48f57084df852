// Equirectangular panoramas end to end: the file read whole, decoded, rescaled to 4 x 2
// sections of an allowed size and cut into eight textures, with a frame before each section.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ClaimedGL.h"
#include "movie_bytes.h"
#include "prefs.h"
#include "Fixtures.h"
#include "SwapRecorder.h"
#include "render_fixture.h"
#include "sphere.h"
#include "texture.h"

using namespace orvalund_test;

// The state of the instance being loaded is noted at every frame.
ORVALUND_RECORD_SWAPS()
// A test may claim client storage for the GL.
ORVALUND_CLAIMABLE_GL()

namespace {

// Section 0 is (30, 220, 200) and section 7 is (226, 45, 40). Red alone differs by at least 28
// between two sections, so with a tolerance of 8 a section in the wrong place cannot pass for its
// neighbour.
Rgb SectionColour(int i) { return Rgb{30 + 28 * i, 220 - 25 * i, (i % 2) ? 40 : 200}; }

// A w x h JPEG whose 4 x 2 sections each have a colour of their own.
std::string SectionsJPEG(int w, int h) {
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Integer division puts the colour borders where they fall even if the width is no
            // multiple of four: at w = 2050, x = 512 still gives column 0 and x = 513 gives column
            // 1. The tests therefore sample well inside a section, not at its edges.
            int col = x * 4 / w, row = y * 2 / h;
            Rgb c = SectionColour(row * 4 + col);
            unsigned char* p = &rgb[((size_t)y * w + x) * 3];
            p[0] = (unsigned char)c.r, p[1] = (unsigned char)c.g, p[2] = (unsigned char)c.b;
        }
    // Lossy compression with halved chroma shifts the colours a little, which is why readers of
    // these images compare with a tolerance and not exactly.
    return EncodeJPEG(rgb, w, h, TJSAMP_420, 90);
}

// A test makes an instance flagged as equirectangular, writes a JPEG into the temporary directory,
// runs the loader on it through Load and then reads the instance's record, its textures and the
// captured output. The preferences are global, so they are saved and put back around each test.
class EquirectTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        saved = gPrefs;
    }
    // This runs even when an ASSERT has ended the test early, so changed preferences or a video
    // memory figure do not leak into the next test.
    void TearDown() override {
        gPrefs = saved;
        PlatformSetVideoMemoryOverride(0);
        RenderTest::TearDown();
    }

    // Returns null when no instance could be made, and the record is then left alone. The flag is
    // set here because Load does not set it.
    NPP Instance() {
        TestPane& pane = NewPane(160, 120, 0, 0, 160, 120);
        NPP npp = NewQuietInstance(pane);
        if (npp) browser.Record(npp).isEquirectangular = 1;
        return npp;
    }

    // Loads `bytes` from a file, telling the loader the file is `length` bytes long (its real
    // length when negative).
    std::string Load(NPP npp, const std::string& bytes, long long length = -1) {
        // The counter gives each load in a test a file of its own: pano0.jpg, pano1.jpg and so on.
        std::string path = dir.file("pano" + std::to_string(files++) + ".jpg");
        WriteFileBytes(path, bytes);
        MyInstanceType& r = browser.Record(npp);
        r.dataFileSpec = SpecForPath(path);
        // Only a negative length means the real one, so 0 reaches the loader as 0. The parameter
        // is a long long so that 0xFFFFFFFF stays positive and arrives as 4294967295, not as -1.
        r.streamLength = (UInt32)(length < 0 ? (long long)bytes.size() : length);
        std::string out;
        SwapRecorder::Record(browser.Slot(npp), [&] { out = CaptureStdout([&] { LoadEquirectangularImage(browser.Slot(npp)); }); });
        return out;
    }

    Rgb SectionPixel(NPP npp, int i, int x, int y) { return FaceTexel(npp, i, x, y); }

    PrefsType saved;
    TempDir dir;
    int files = 0;
};

TEST_F(EquirectTest, TheImageIsRescaledToFourByTwoAllowedSectionsAndCut) {
    struct Case {
        int w, h;
        SInt64 vram;
        UInt8 textureMode;   // 1: never rectangle textures; 3: rectangles where offered
        // A section is a quarter of the resized width and half of its height: 4096 x 2048 gives
        // 1024 x 1024. In the last case 2050 drops to 2048, which divides by four, while 1030 is
        // even and stays, giving 512 x 515. In the 32 MB case, eight sections of 1024 x 1024 at 4
        // bytes a texel would fill the 32 MB exactly, and 512 is expected.
        int resizedW, resizedH, sectionW, sectionH;
    } cases[] = {
        {3000, 1500, 512LL << 20, 1, 4096, 2048, 1024, 1024},
        {4096, 2048, 512LL << 20, 1, 4096, 2048, 1024, 1024},
        {4096, 2048, 32LL << 20, 1, 2048, 1024, 512, 512},    // the memory allows 512
        {6000, 3000, 512LL << 20, 1, 8192, 4096, 2048, 2048},  // enlarged by plain sampling
        {3000, 1500, 512LL << 20, 3, 3000, 1500, 750, 750},    // rectangle textures: not enlarged
        {2050, 1030, 512LL << 20, 3, 2048, 1030, 512, 515},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " mode " + std::to_string(c.textureMode) +
                     ", " + std::to_string(c.vram >> 20) + " MB");
        // The memory figure and the texture mode are set before the instance is made, so both its
        // set-up and its load run under them.
        PlatformSetVideoMemoryOverride(c.vram);
        gPrefs.textureMode = c.textureMode;
        NPP npp = Instance();
        ASSERT_NE(npp, nullptr);
        std::string out = Load(npp, SectionsJPEG(c.w, c.h));
        MyInstanceType& r = browser.Record(npp);
        char resize[64], section[64];
        // The closing newline is part of the match: without it, an expected height of 512 would
        // also be found in 5120.
        snprintf(resize, sizeof resize, "resizing eq image to %d x %d\n", c.resizedW, c.resizedH);
        snprintf(section, sizeof section, "eq section size = %d x %d\n", c.sectionW, c.sectionH);
        EXPECT_NE(out.find(resize), std::string::npos) << out;
        EXPECT_NE(out.find(section), std::string::npos) << out;
        EXPECT_EQ(out.find("glGetError"), std::string::npos) << out;
        EXPECT_EQ(r.nonPowerOfTwo, c.textureMode == 3 ? 1 : 0);
        // The checks below read the textures back, so the test stops here if the load did not
        // finish.
        ASSERT_EQ(r.texturesReady, 1);
        EXPECT_EQ(r.textureWidth, c.sectionW);
        EXPECT_EQ(r.textureHeight, c.sectionH);
        // The scratch rectangle is global and still has the size of the whole resized image after
        // the load: four sections wide and two high.
        EXPECT_EQ(gTempImageRect.right, c.resizedW);
        EXPECT_EQ(gTempImageRect.bottom, c.resizedH);
        for (int i = 0; i < 8; i++) {
            ASSERT_NE(r.faceTextures[i], kNoTexture) << i;
            Rgb got = SectionPixel(npp, i, c.sectionW / 2, c.sectionH / 2);
            Rgb want = SectionColour(i);
            EXPECT_TRUE(abs(got.r - want.r) <= 8 && abs(got.g - want.g) <= 8 && abs(got.b - want.b) <= 8)
                << "section " << i << " " << Describe(got);
        }
        // One frame is expected before each section, with the index of the section about to be
        // made. The ready flag must still be 0 in the eighth frame, so it may go up only after
        // that.
        ASSERT_EQ(SwapRecorder::frames.size(), 8u);
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(SwapRecorder::frames[(size_t)i].loadingIndex, i);
            EXPECT_EQ(SwapRecorder::frames[(size_t)i].texturesReady, 0);
        }
        // The instance is destroyed within the loop, so its entry must leave npps too, or the list
        // would keep a destroyed instance.
        browser.Destroy(npp);
        npps.pop_back();
    }
}

TEST_F(EquirectTest, LoadsThatFailSayWhereAndMakeNoSections) {
    const std::string jpeg = SectionsJPEG(400, 200);
    struct Case {
        const char* name;
        std::string bytes;
        // Passed on to Load: -1 stands for the real size, and other values are told to the loader
        // as they are. Ten bytes more than the file holds makes the read run into the end of the
        // file, which Mac OS reports as -39.
        long long length;
        const char* message;
    } cases[] = {
        {"file shorter than the stream", jpeg, (long long)jpeg.size() + 10,
         "LoadEquirectangularImage:  FSRead failed!  -39\n"},
        {"an empty file of a length not known", "", 0,
         "DrawJPEGFromRAMIntoBuffer:  CGImageCreateWithJPEGDataProvider failed!\n"
         "LoadEquirectangularImage:  DrawJPEGFromRAMIntoBuffer failed!\n"},
        {"not a JPEG", "GIF89a and so on", -1, "LoadEquirectangularImage:  DrawJPEGFromRAMIntoBuffer failed!\n"},
        {"no memory for the file", jpeg, 0xFFFFFFFFLL, "LoadEquirectangularImage:  malloc of 4294967295 bytes failed!\n"},
        {"a few hundred bytes that claim 32767 x 15168", ClaimJPEGSize(SectionsJPEG(64, 32), 32767, 15168), -1,
         "JPEG image (at least 970752 needed), refused!\nLoadEquirectangularImage:  DrawJPEGFromRAMIntoBuffer failed!\n"},
        {"data that cannot be decoded", BreakJPEGQuantTable(jpeg), -1,
         "DrawJPEGFromRAMIntoBuffer:  the JPEG data could not be decoded!\n"
         "LoadEquirectangularImage:  DrawJPEGFromRAMIntoBuffer failed!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NPP npp = Instance();
        ASSERT_NE(npp, nullptr);
        std::string out = Load(npp, c.bytes, c.length);
        // A substring search, so other output around the message is allowed.
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        MyInstanceType& r = browser.Record(npp);
        EXPECT_EQ(r.texturesReady, 0);
        EXPECT_EQ(r.faceTextures[0], kNoTexture);
        // No frame at all means the load gave up before it reached the first section.
        EXPECT_TRUE(SwapRecorder::frames.empty());
    }

    // Load would write the file first, so the case of a missing file sets up the record by hand
    // and calls the loader directly.
    NPP npp = Instance();
    MyInstanceType& r = browser.Record(npp);
    FSSpec spec = SpecForPath(dir.path());
    // The name in an FSSpec is a Pascal string, with its length in the first byte, hence the
    // converting copy.
    c2pstrcpy(spec.name, "missing.jpg");
    r.dataFileSpec = spec;
    r.streamLength = 100;
    std::string out = CaptureStdout([&] { LoadEquirectangularImage(browser.Slot(npp)); });
    // -43 is the Mac OS error for a file not found.
    EXPECT_NE(out.find("LoadEquirectangularImage:  FSpOpenDF failed!  -43\n"), std::string::npos) << out;
    EXPECT_EQ(r.texturesReady, 0);
}

TEST_F(EquirectTest, AStreamOfUnknownLengthLoadsTheWholeFile) {
    // A server that sends no length: the browser gives 0, and the file as it arrived is read.
    NPP npp = Instance();
    ASSERT_NE(npp, nullptr);
    std::string out = Load(npp, SectionsJPEG(400, 200), 0);
    MyInstanceType& r = browser.Record(npp);
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    ASSERT_EQ(r.texturesReady, 1);
    // The texture mode is not set in this test, so the section size is taken from the record and
    // not written out as a number.
    for (int i = 0; i < 8; i++) {
        Rgb got = SectionPixel(npp, i, r.textureWidth / 2, r.textureHeight / 2);
        Rgb want = SectionColour(i);
        EXPECT_TRUE(abs(got.r - want.r) <= 8 && abs(got.g - want.g) <= 8 && abs(got.b - want.b) <= 8)
            << "section " << i << " " << Describe(got);
    }
}

TEST_F(EquirectTest, SectionTexturesHoldExactlyWhatTheDecoderMakesOfTheFile) {
    // 800 x 400 with rectangle textures: 200 x 200 sections, neither the image nor they scaled.
    std::string jpeg = MakePatternJPEG(800, 400, 5);
    int w = 0, h = 0;
    std::vector<unsigned char> decoded = DecodeJPEGToARGB(jpeg, &w, &h);
    ASSERT_EQ(w, 800);
    gPrefs.textureMode = 3;
    NPP npp = Instance();
    ASSERT_NE(npp, nullptr);
    Load(npp, jpeg);
    MyInstanceType& r = browser.Record(npp);
    ASSERT_EQ(r.texturesReady, 1);
    // The comparison below is laid out for 200 x 200 sections; any other size would make it
    // meaningless.
    ASSERT_EQ(r.textureWidth, 200);
    ASSERT_EQ(r.textureHeight, 200);
    for (int i = 0; i < 8; i++) {
        std::vector<unsigned char> want((size_t)200 * 200 * 4);
        // Section i starts at row i / 4 * 200 and column i % 4 * 200 of the decoded image. Section
        // 5 starts at row 200, column 200, which is byte (200 * 800 + 200) * 4 = 640800.
        for (int y = 0; y < 200; y++)
            memcpy(&want[(size_t)y * 200 * 4], &decoded[(((size_t)(i / 4 * 200 + y)) * 800 + (size_t)(i % 4 * 200)) * 4],
                   200 * 4);
        // Nothing is scaled or compressed again on the way, so the bytes must be equal without any
        // tolerance.
        EXPECT_TRUE(FaceTexels(npp, i) == want) << "section " << i;
    }
}

TEST_F(EquirectTest, TheLoadedSphereDrawsPixelForPixelAsSectionsOfTheDirectDecode) {
    // The same view of the loaded panorama and of sections uploaded from TurboJPEG's own decode
    // in the sized RGBA8 format that earlier loads used: the frames must match exactly.
    std::string jpeg = MakePatternJPEG(800, 400, 7);
    int w = 0, h = 0;
    std::vector<unsigned char> decoded = DecodeJPEGToARGB(jpeg, &w, &h);
    ASSERT_EQ(w, 800);
    gPrefs.textureMode = 3;
    // Two panes of the same size, held by name because their pixels are compared at the end.
    // Instance() keeps its pane to itself, so the flags are set by hand below.
    TestPane& loadedPane = NewPane(160, 120, 0, 0, 160, 120);
    TestPane& referencePane = NewPane(160, 120, 0, 0, 160, 120);
    NPP loaded = NewQuietInstance(loadedPane), reference = NewQuietInstance(referencePane);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(reference, nullptr);
    browser.Record(loaded).isEquirectangular = 1;
    browser.Record(reference).isEquirectangular = 1;
    Load(loaded, jpeg);
    ASSERT_EQ(browser.Record(loaded).texturesReady, 1);
    ASSERT_EQ(browser.Record(loaded).textureWidth, 200);

    // Texture names belong to the current context, so the reference's must be current before they
    // are generated and filled.
    MakeCurrent(reference);
    std::vector<GLuint> names(8);
    glGenTextures(8, names.data());
    std::vector<unsigned char> section((size_t)200 * 200 * 4);
    for (int i = 0; i < 8; i++) {
        for (int y = 0; y < 200; y++)
            memcpy(&section[(size_t)y * 200 * 4], &decoded[(((size_t)(i / 4 * 200 + y)) * 800 + (size_t)(i % 4 * 200)) * 4],
                   200 * 4);
        // Rectangle textures have no mipmaps and cannot repeat. Filter and wrap also decide how
        // texels blend at section edges, so a setting unlike the loader's could make the frames
        // differ.
        glBindTexture(GL_TEXTURE_RECTANGLE_EXT, names[(size_t)i]);
        glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // On a little-endian machine this format and type read the bytes in memory as A, R, G, B,
        // the order in which the image was decoded.
        glTexImage2D(GL_TEXTURE_RECTANGLE_EXT, 0, GL_RGBA8, 200, 200, 0, 0x80E1 /* GL_BGRA */,
                     0x8035 /* GL_UNSIGNED_INT_8_8_8_8 */, section.data());
    }
    GiveTextures(reference, names, 200, 200, true);
    for (NPP npp : {loaded, reference}) {
        MyInstanceType& r = browser.Record(npp);
        // Full fade and no splash leave just the panorama in the picture. Both instances get the
        // same values, so only their textures can make a difference.
        r.fadeLevel = 1.0f;
        r.splashAlpha = 0.0f;
        r.pan = 30.0f;
        r.tilt = 20.0f;
        Draw(npp);
    }
    int differing = 0;
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 160; x++) {
            Rgb a = PixelAt(loadedPane, x, y), b = PixelAt(referencePane, x, y);
            if (a.r != b.r || a.g != b.g || a.b != b.b) differing++;
        }
    EXPECT_EQ(differing, 0);
    // Two black frames would also match exactly, so the centre must show something.
    Rgb centre = PixelAt(loadedPane, 80, 60);
    EXPECT_GT(centre.r + centre.g + centre.b, 0) << "the panorama is drawn";
}

TEST_F(EquirectTest, AfterALoadOnlyTheTexturesHoldThePanoramaWhereTheyKeepTheirOwnCopy) {
    // Mesa keeps its own copy; the claim makes the GL one that reads client memory instead.
    for (bool claimed : {false, true}) {
        SCOPED_TRACE(claimed ? "client storage" : "no client storage");
        // Declared first in the loop body, the claim is dropped last, after both instances and the
        // scratch image have gone.
        std::optional<ClientStorageClaim> claim;
        if (claimed) claim.emplace();
        NPP first = Instance();
        Load(first, SectionsJPEG(800, 400));
        ASSERT_EQ(browser.Record(first).texturesReady, 1);
        // The question about client memory is put to the current context, so the first instance's
        // has to be current.
        MakeCurrent(first);
        bool clientStorage = TexturesReadClientMemory();
        EXPECT_EQ(clientStorage, claimed);
        NPP second = Instance();
        std::string out = Load(second, SectionsJPEG(1200, 600));
        EXPECT_EQ(out.find("glGetError"), std::string::npos) << out;
        MyInstanceType& r = browser.Record(second);
        ASSERT_EQ(r.texturesReady, 1);
        // The first panorama was 800 wide, so 1200 shows that the scratch image was replaced, and
        // that this one was not enlarged.
        EXPECT_EQ(gTempImageRect.right, 1200);
        if (clientStorage) {
            // The textures read the section buffers; the scratch image is the second panorama.
            Rect bounds;
            GetPortBounds(gTempImageGWorld, &bounds);
            EXPECT_EQ(bounds.right, gTempImageRect.right);
            // The offscreen world must draw straight into the scratch buffer, not into pixels of
            // its own.
            EXPECT_EQ((void*)GetPixBaseAddr(GetGWorldPixMap(gTempImageGWorld)), (void*)gTempImageBuffer);
            for (int i = 0; i < 8; i++) {
                ASSERT_NE(r.faceBuffers[i], nullptr) << i;
                // The buffer holds the section's texels as they went up.
                std::vector<unsigned char> texels = FaceTexels(second, i);
                EXPECT_EQ(memcmp(r.faceBuffers[i], texels.data(), texels.size()), 0) << "section " << i;
            }
            // Every upload asks to read client memory: each instance's ten sprites and eight sections.
            EXPECT_EQ(ClientStorageClaim::Requests(), 2 * (10 + 8));
        } else {
            EXPECT_EQ(gTempImageGWorld, nullptr);
            EXPECT_EQ(gTempImageBuffer, nullptr);
            for (int i = 0; i < 8; i++) EXPECT_EQ(r.faceBuffers[i], nullptr) << i;
        }
        for (int i = 0; i < 8; i++) {
            // Sections here are 300 x 300, so (100, 100) is well inside one. In the pass without
            // client storage the buffers are already gone, and the colours can come only from the
            // textures.
            Rgb got = SectionPixel(second, i, 100, 100), want = SectionColour(i);
            EXPECT_TRUE(abs(got.r - want.r) <= 8 && abs(got.g - want.g) <= 8 && abs(got.b - want.b) <= 8)
                << "section " << i << " " << Describe(got);
        }
        for (NPP npp : {first, second}) {
            // The reference is taken before the instance is destroyed, because its buffers are
            // looked at afterwards.
            MyInstanceType& gone = browser.Record(npp);
            CaptureStdout([&] { browser.Destroy(npp); });
            for (int i = 0; i < 8; i++) EXPECT_EQ(gone.faceBuffers[i], nullptr) << "freed: " << i;
        }
        npps.clear();
        // With client storage the scratch image is still held at this point; releasing it lets the
        // next pass start without one.
        ReleaseScratchImage_Mac();
    }
}

}  // namespace
