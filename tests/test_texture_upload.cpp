// Texture upload in a live context: targets and sizes, the byte order of both upload paths,
// and no OpenGL error raised by any of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Fixtures.h"
#include "render_fixture.h"
#include "texture.h"

using namespace orvalund_test;

namespace {

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#endif

// Adds a small window, an instance and a current context to the render fixture, so the tests can
// call OpenGL straight away.
class UploadTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        TestPane& pane = NewPane(64, 64, 0, 0, 64, 64);
        npp = NewQuietInstance(pane);
        ASSERT_NE(npp, nullptr);
        MakeCurrent(npp);
        // OpenGL keeps an error until it is read. Draining the ones left by set-up means a later
        // check reports the upload alone.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // A w x h buffer with every pixel the bytes a, r, g, b.
    std::vector<UInt8> Buffer(int w, int h, UInt8 a, UInt8 r, UInt8 g, UInt8 b) {
        // The cast comes first so that the product is computed as size_t and not as int.
        std::vector<UInt8> v((size_t)w * h * 4);
        for (size_t i = 0; i < v.size(); i += 4) v[i] = a, v[i + 1] = r, v[i + 2] = g, v[i + 3] = b;
        return v;
    }
    NPP npp = nullptr;
};

TEST_F(UploadTest, UncompressedBuffersBecomeTexturesOfTheirTargetAndSize) {
    for (Boolean rectangle : {false, true}) {
        SCOPED_TRACE(rectangle ? "rectangle" : "power of two");
        GLenum target = rectangle ? GL_TEXTURE_RECTANGLE_EXT : GL_TEXTURE_2D;
        std::vector<UInt8> pixels = Buffer(1024, 512, 128, 16, 32, 48);
        // One pixel unlike the rest reveals swapped channels or a shifted start: bytes 255, 200,
        // 100, 50 must read back as 200, 100, 50, 255.
        pixels[4] = 255, pixels[5] = 200, pixels[6] = 100, pixels[7] = 50;   // pixel (1, 0)
        // The copy is compared after the upload, which must not reorder the caller's pixels on
        // this path.
        std::vector<UInt8> before = pixels;
        GLuint name = (GLuint)MakeTextureFromBuffer(rectangle, pixels.data(), 1024, 512, false, false);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        EXPECT_TRUE(glIsTexture(name));
        GLint bound = 0;
        glGetIntegerv(rectangle ? 0x84F6 : GL_TEXTURE_BINDING_2D, &bound);   // the new texture stays bound
        EXPECT_EQ((GLuint)bound, name);
        GLint w = 0, h = 0, minFilter = 0, wrap = 0;
        // Level queries act on the bound texture, so they rely on the binding checked just above.
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexParameteriv(target, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(target, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(h, 512);
        EXPECT_EQ(minFilter, GL_LINEAR);
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
        std::vector<UInt8> back((size_t)1024 * 512 * 4);
        glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        // Alpha, red, green, blue in the buffer read back as red, green, blue, alpha.
        EXPECT_EQ(back[0], 16);
        EXPECT_EQ(back[1], 32);
        EXPECT_EQ(back[2], 48);
        EXPECT_EQ(back[3], 128);
        EXPECT_EQ(back[4], 200);
        EXPECT_EQ(back[5], 100);
        EXPECT_EQ(back[6], 50);
        EXPECT_EQ(back[7], 255);
        EXPECT_EQ(pixels, before) << "an uncompressed upload leaves the buffer alone";
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(UploadTest, CompressedUploadsReorderTheBufferAndStoreDXT3) {
    std::vector<UInt8> pixels = Buffer(64, 32, 128, 16, 32, 48);
    GLuint name = (GLuint)MakeTextureFromBuffer(false, pixels.data(), 64, 32, false, true);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // This path reorders in place: 128, 16, 32, 48 becomes 16, 32, 48, 128. A caller can't go on
    // treating the buffer as alpha-first afterwards.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 16) << i;
        ASSERT_EQ(pixels[i + 1], 32) << i;
        ASSERT_EQ(pixels[i + 2], 48) << i;
        ASSERT_EQ(pixels[i + 3], 128) << i;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    GLint compressed = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_TRUE(compressed);
    EXPECT_EQ(format, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
    std::vector<UInt8> back((size_t)64 * 32 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    // DXT3 keeps 5-6-5 colour and 4-bit alpha.
    EXPECT_NEAR(back[0], 16, 8);
    EXPECT_NEAR(back[1], 32, 4);
    EXPECT_NEAR(back[2], 48, 8);
    EXPECT_NEAR(back[3], 128, 17);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(UploadTest, EveryUploadGetsANameOfItsOwn) {
    std::vector<UInt8> a = Buffer(4, 4, 255, 1, 2, 3), b = Buffer(4, 4, 255, 4, 5, 6);
    // The first texture is still alive when the second is made, so equal names would mean that one
    // upload had replaced the other.
    GLuint first = (GLuint)MakeTextureFromBuffer(false, a.data(), 4, 4, true, false);
    GLuint second = (GLuint)MakeTextureFromBuffer(false, b.data(), 4, 4, true, false);
    EXPECT_NE(first, second);
    EXPECT_NE(first, kNoTexture);
}

TEST_F(UploadTest, TheScratchImageIsScaledIntoTheTextureBufferAndReleased) {
    std::string jpeg = MakeSolidJPEG(300, 200, 10, 200, 90);
    // An ASSERT inside the lambda leaves only the lambda, so a failed decode is recorded and the
    // test goes on.
    CaptureStdout([&] {
        // Fills the two scratch globals that the scaling step below reads and then gives up.
        ASSERT_EQ(DrawJPEGFromRAMIntoBuffer_Mac(jpeg.data(), (SInt32)jpeg.size(), &gTempImageGWorld, &gTempImageBuffer), 0);
    });
    std::vector<UInt8> pixels((size_t)512 * 256 * 4, 0);
    Rect r = {0, 0, 256, 512};
    GWorldPtr world = nullptr;
    // The world draws straight into the vector's memory, at 512 * 4 = 2048 bytes a row. The vector
    // must therefore keep its size and outlive the world.
    ASSERT_EQ(QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, pixels.data(), 512 * 4), 0);
    browser.Record(npp).nonPowerOfTwo = 0;
    GLuint name = (GLuint)ScaleTempImageToTexture_Mac(browser.Slot(npp), world, pixels.data(), r, false);
    DisposeGWorld(world);
    // Both globals must be null again, which shows that the scaling step let go of the scratch
    // image.
    EXPECT_EQ(gTempImageBuffer, nullptr);
    EXPECT_EQ(gTempImageGWorld, nullptr);
    // The first and the last pixel, number 131071, show that the 300 x 200 picture was stretched
    // over the whole 512 x 256 buffer. The margin of 3 allows for JPEG loss.
    for (size_t k : {(size_t)0, (size_t)512 * 256 - 1}) {
        EXPECT_EQ(pixels[k * 4], 255);
        EXPECT_NEAR(pixels[k * 4 + 1], 10, 3);
        EXPECT_NEAR(pixels[k * 4 + 2], 200, 3);
        EXPECT_NEAR(pixels[k * 4 + 3], 90, 3);
    }
    glBindTexture(GL_TEXTURE_2D, name);
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
