// The texture size policy: the memory arithmetic, the decisions for given hardware answers,
// the allowed sizes of images and the smoothing rule. No OpenGL context: this program answers
// the two OpenGL queries the policy makes itself.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <string>
#include <vector>

#include "Instances.h"
#include "PlatformHost.h"
#include "TestBrowser.h"
#include "mac_specific.h"
#include "prefs.h"
#include "texture.h"

using namespace orvalund_test;

namespace {

// The answers are global because the OpenGL queries take no argument that could carry them. A test
// fills this in before it calls the policy.
struct FakeHardware {
    std::string extensions;
    std::vector<GLint> compressedFormats;
    GLint maxTextureSize = 8192;
    GLint maxRectangleSize = 8192;
} gFake;

}  // namespace

// The queries of the policy, answered from gFake.
extern "C" const GLubyte* glGetString(GLenum name) {
    // The pointer refers to the string inside gFake and goes stale once extensions is assigned
    // again.
    if (name == GL_EXTENSIONS) return (const GLubyte*)gFake.extensions.c_str();
    return (const GLubyte*)"";
}

// C linkage gives this function the name the policy's own call refers to, so the call lands here
// and needs no context.
extern "C" void glGetIntegerv(GLenum pname, GLint* data) {
    switch (pname) {
    // The first query gives the number of formats and the next writes that many values into data.
    // A caller has to size its array from the first answer.
    case 0x86A2: *data = (GLint)gFake.compressedFormats.size(); break;
    case 0x86A3:
        for (size_t i = 0; i < gFake.compressedFormats.size(); i++) data[i] = gFake.compressedFormats[i];
        break;
    case 0x84F8: *data = gFake.maxRectangleSize; break;
    case GL_MAX_TEXTURE_SIZE: *data = gFake.maxTextureSize; break;
    // A query with no prepared answer reads as 0 rather than leaving the caller's variable unset.
    default: *data = 0;
    }
}

namespace {

const GLint kDXT1 = 0x83F1, kDXT3 = 0x83F2, kDXT5 = 0x83F3;
// Three sets of extensions let a case offer compression and rectangles together or one without the
// other. An empty string offers neither.
const char kBoth[] = "GL_ARB_multitexture GL_ARB_texture_compression GL_EXT_texture_rectangle GL_EXT_bgra";
const char kCompressionOnly[] = "GL_ARB_texture_compression GL_EXT_bgra";
const char kRectangleOnly[] = "GL_EXT_texture_rectangle";

TEST(TextureSideForMemory, FollowsTheMemoryArithmetic) {
    // Fits 32 bits for the sizes used here. 2048 * MB would already overflow, so the largest cases
    // spell out 0x7FFFFFFF instead.
    const SInt32 MB = 1024 * 1024;
    // The rectangle side is one whose square fits in the share of one texture: 1472 x 1472 =
    // 2,166,784 is within 2,229,971. Two bytes a texel instead of four double that share, and 2080
    // x 2080 = 4,326,400 is within 4,459,943. The other column holds powers of two: 1472 drops to
    // 1024 and 2080 to 2048, while 12512 still gives 4096.
    struct Case {
        SInt32 vram;
        int w, h, textures, bytesPerTexel;
        SInt32 powerOfTwo, rectangle;
    } cases[] = {
        {64 * MB, 1024, 768, 6, 4, 1024, 1472},   // perTexture 2,229,971, j 1472
        {64 * MB, 1024, 768, 6, 2, 2048, 2080},   // perTexture 4,459,943, j 2080
        {16 * MB, 1280, 1024, 6, 4, 128, 448},    // 256 to 511 gives 128, not 256
        {8 * MB, 1280, 1024, 6, 4, 128, 256},     // more screen than memory
        {64 * MB, 1024, 768, 8, 4, 1024, 1280},   // a sphere's eight textures
        {512 * MB, 1024, 768, 6, 4, 4096, 4384},
        {0x7FFFFFFF, 32767, 32767, 6, 4, 128, 256},   // no overflow on absurd screens
        {0x7FFFFFFF, 640, 480, 6, 2, 4096, 12512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vram) + " bytes, " + std::to_string(c.w) + "x" + std::to_string(c.h) + ", " +
                     std::to_string(c.textures) + " textures, " + std::to_string(c.bytesPerTexel) + " bytes");
        // Both calls take the same numbers; only the last argument, which selects rectangle sides,
        // differs.
        EXPECT_EQ(CalcTextureSideForMemory(c.vram, c.w, c.h, c.textures, c.bytesPerTexel, false), c.powerOfTwo);
        EXPECT_EQ(CalcTextureSideForMemory(c.vram, c.w, c.h, c.textures, c.bytesPerTexel, true), c.rectangle);
    }
}

// Works on slot 0 of the instance table directly, without starting a browser or making an
// instance.
class TexturePolicy : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessPlatform();
        gGDevice = GetMainDevice();
        saved = gPrefs;
        // A zeroed record keeps the sizes and flags of one test out of the next.
        memset(&gMyInstances[0], 0, sizeof(MyInstanceType));
    }
    // Preferences, video memory and screen size belong to the whole process, so they are reset
    // here for whichever test runs next.
    void TearDown() override {
        gPrefs = saved;
        PlatformSetVideoMemoryOverride(0);
        PlatformSetOffscreenScreenSize(1024, 768);
    }
    PrefsType saved;
};

TEST_F(TexturePolicy, HardwareAndPreferencesDecideCompressionRectanglesAndTheLargestSide) {
    // 64 bits wide, because the last case multiplies it by 8192.
    const SInt64 MB = 1024 * 1024;
    // Mode 3 follows the page: compressionOff = 0 asks for compression. Mode 1 compresses whenever
    // it can and mode 2 refuses. Compression needs both the extension and DXT3 among the formats.
    // Where compression wins, rectangle stays 0 even if the hardware offers both. finalSide is the
    // smaller of memorySide and the limit for the chosen kind of texture: 4384 with a rectangle
    // limit of 2048 gives 2048.
    struct Case {
        const char* name;
        SInt64 vram;
        int screenW, screenH;
        UInt8 textureMode, compressionOff, isEquirectangular;
        const char* extensions;
        std::vector<GLint> formats;
        GLint maxTexture, maxRectangle;
        UInt8 compress, rectangle;
        SInt32 memorySide, finalSide;
    } cases[] = {
        {"64 MB cube, uncompressed, power of two", 64 * MB, 1024, 768, 3, 1, 0, kCompressionOnly, {kDXT3}, 8192, 8192,
         0, 0, 1024, 1024},
        {"64 MB cube, rectangle textures", 64 * MB, 1024, 768, 3, 1, 0, kBoth, {kDXT3}, 8192, 8192, 0, 1, 1472, 1472},
        {"64 MB cube, compression asked for", 64 * MB, 1024, 768, 3, 0, 0, kBoth, {kDXT1, kDXT3, kDXT5}, 8192, 8192,
         1, 0, 2048, 2048},
        {"asked for, but no DXT3: rectangles instead", 64 * MB, 1024, 768, 3, 0, 0, kBoth, {kDXT1, kDXT5}, 8192,
         8192, 0, 1, 1472, 1472},
        {"16 MB, 1280 x 1024", 16 * MB, 1280, 1024, 3, 1, 0, kCompressionOnly, {}, 8192, 8192, 0, 0, 128, 128},
        {"16 MB, 1280 x 1024, rectangles", 16 * MB, 1280, 1024, 3, 1, 0, kRectangleOnly, {}, 8192, 8192, 0, 1, 448,
         448},
        {"8 MB, 1280 x 1024", 8 * MB, 1280, 1024, 3, 1, 0, "", {}, 8192, 8192, 0, 0, 128, 128},
        {"8 MB, 1280 x 1024, rectangles", 8 * MB, 1280, 1024, 3, 1, 0, kRectangleOnly, {}, 8192, 8192, 0, 1, 256,
         256},
        {"hardware limit below the memory side", 512 * MB, 1024, 768, 3, 1, 0, "", {}, 2048, 8192, 0, 0, 4096, 2048},
        {"rectangle limit below the memory side", 512 * MB, 1024, 768, 3, 1, 0, kBoth, {}, 8192, 2048, 0, 1, 4384,
         2048},
        {"mode 1 compresses without the page asking, at 4 bytes a texel", 64 * MB, 1024, 768, 1, 1, 0, kBoth,
         {kDXT3}, 8192, 8192, 1, 0, 1024, 1024},
        {"mode 1 never uses rectangles", 64 * MB, 1024, 768, 1, 1, 0, kRectangleOnly, {}, 8192, 8192, 0, 0, 1024,
         1024},
        {"mode 2 never compresses", 64 * MB, 1024, 768, 2, 0, 0, kBoth, {kDXT3}, 8192, 8192, 0, 1, 1472, 1472},
        {"a sphere has eight textures", 64 * MB, 1024, 768, 3, 1, 1, kRectangleOnly, {}, 8192, 8192, 0, 1, 1280,
         1280},
        {"more than 32 bits of video memory", 8192 * MB, 1024, 768, 3, 1, 0, "", {}, 8192, 8192, 0, 0, 4096, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gFake.extensions = c.extensions;
        gFake.compressedFormats = c.formats;
        gFake.maxTextureSize = c.maxTexture;
        gFake.maxRectangleSize = c.maxRectangle;
        PlatformSetVideoMemoryOverride(c.vram);
        PlatformSetOffscreenScreenSize(c.screenW, c.screenH);
        gPrefs.textureMode = c.textureMode;
        MyInstanceType& r = gMyInstances[0];
        r.compressionOff = c.compressionOff;
        r.isEquirectangular = c.isEquirectangular;
        // Both flags start raised, so a case that expects 0 proves that the function clears them.
        r.compressTextures = 1;   // decided afresh
        r.nonPowerOfTwo = 1;
        std::string out = CaptureStdout([] { CalcMaxTextureSizeForHardware(0); });
        EXPECT_EQ(r.compressTextures, c.compress);
        EXPECT_EQ(r.nonPowerOfTwo, c.rectangle);
        EXPECT_EQ(r.maxTextureWidth, c.finalSide);
        EXPECT_EQ(r.maxTextureHeight, c.finalSide);
        // The amount is printed after clipping to 31 bits: 64 MB reads 0x4000000, and 8192 MB
        // reads 0x7fffffff.
        char vram[64];
        snprintf(vram, sizeof vram, "Amount of VRAM = 0x%x\n",
                 c.vram > 0x7FFFFFFF ? 0x7FFFFFFFu : (unsigned)c.vram);
        // The rectangle line is expected only when rectangles are chosen, not whenever the
        // extension is present. The two size lines tell the memory result from the one after the
        // hardware limit.
        std::string expected = std::string(c.rectangle ? "GL_EXT_texture_rectangle extension found\n" : "") + vram +
                               "Max texture size for VRAM = " + std::to_string(c.memorySide) + " x " +
                               std::to_string(c.memorySide) + "\nFinal Max texture size = " +
                               std::to_string(c.finalSide) + " x " + std::to_string(c.finalSide) + "\n";
        EXPECT_EQ(out, expected);
    }
}

TEST_F(TexturePolicy, AllowedSizesRoundUpToTheStepsOrDownToTheLimit) {
    // Without rectangles each side is rounded on its own: under a limit of 1024, 200 becomes 256
    // and 257 becomes 512, while 1025 is held at 1024. With rectangles a side is only cut to the
    // limit. 3000 x 1500 becomes 2048 x 1500, so the proportions may change.
    struct Case {
        SInt32 maxSide;
        UInt8 rectangle;
        SInt16 w, h;
        SInt16 allowedW, allowedH;
    } cases[] = {
        {1024, 0, 1000, 1000, 1024, 1024}, {1024, 0, 1025, 600, 1024, 1024}, {1024, 0, 200, 257, 256, 512},
        {4096, 0, 2049, 1, 4096, 256},     {4096, 0, 512, 513, 512, 1024},   {128, 0, 128, 100, 256, 256},
        {128, 0, 129, 128, 128, 256},      {2048, 1, 3000, 1500, 2048, 1500}, {2048, 1, 750, 333, 750, 333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " max " + std::to_string(c.maxSide) +
                     (c.rectangle ? " rectangle" : ""));
        MyInstanceType& r = gMyInstances[0];
        r.maxTextureWidth = r.maxTextureHeight = c.maxSide;
        r.nonPowerOfTwo = c.rectangle;
        // A Rect lists top, left, bottom, right, which puts the height before the width.
        Rect source = {0, 0, c.h, c.w};
        // Filled with other numbers so that all four edges must be written, the zero corner
        // included.
        Rect allowed = {1, 2, 3, 4};
        CalcAllowedTextureSize(0, &source, &allowed);
        EXPECT_EQ(allowed.top, 0);
        EXPECT_EQ(allowed.left, 0);
        EXPECT_EQ(allowed.right, c.allowedW);
        EXPECT_EQ(allowed.bottom, c.allowedH);
        // The result also goes into the record, and the two copies have to agree.
        EXPECT_EQ(r.textureWidth, c.allowedW);
        EXPECT_EQ(r.textureHeight, c.allowedH);
    }
}

TEST_F(TexturePolicy, SmoothingUpTo800PixelsAndAboveItAsThePreferenceSays) {
    // 800 is the last size that is smoothed regardless of the preference; from 801 on the answer
    // is the preference itself.
    for (UInt8 smooth : {0, 1}) {
        gPrefs.smoothLargeTextures = smooth;
        EXPECT_TRUE(ShouldWeInterpolate(256));
        EXPECT_TRUE(ShouldWeInterpolate(800));
        EXPECT_EQ(ShouldWeInterpolate(801), smooth != 0);
        EXPECT_EQ(ShouldWeInterpolate(4096), smooth != 0);
    }
}

}  // namespace
