// The ten interface sprites: loaded from the built bundle for every new draw context, and
// from a Resources folder with a missing, a broken and a replaced file.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <string>
#include <vector>

#include "Fixtures.h"
#include "movie_bytes.h"
#include "render_fixture.h"
#include "texture.h"

using namespace orvalund_test;

namespace {

// Order is part of the contract: kFiles[j] is checked against sprites[j], and the kSprite
// constants index both. Swapping two names compares a sprite with another file's size.
const char* const kFiles[kNumSprites] = {"ui_bar.tif",   "zoomin_off.tif", "zoomin_on.tif", "zoomout_off.tif",
                                         "zoomout_on.tif", "minimize.tif",  "maximize.tif",  "logo.tif",
                                         "prefs_off.tif", "prefs_on.tif"};

// Asks libtiff directly, so the expected size does not come from the loader under test. When the
// file can't be opened w and h stay as they were, hence the zeros and the assertion at the call.
bool TIFFSize(const std::string& path, uint32_t* w, uint32_t* h) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFClose(tif);
    return true;
}

// A failed ASSERT leaves only this helper; the calling test records the failure and runs on.
void WriteOpaqueTIFF(const std::string& path, int w, int h) {
    ASSERT_TRUE(WriteTIFF(path, w, h, 3, [](int, int, unsigned char* p) { p[0] = p[1] = p[2] = 90; }));
}

class SpritesTest : public RenderTest {};

TEST_F(SpritesTest, AllTenLoadFromTheBundleWithTheirSizes) {
    TestPane& pane = NewPane(64, 64, 0, 0, 64, 64);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    MyInstanceType& r = browser.Record(npp);
    // glIsTexture answers for the current context, so this instance's context has to be current
    // before the loop.
    MakeCurrent(npp);
    for (int j = 0; j < kNumSprites; j++) {
        SCOPED_TRACE(kFiles[j]);
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(TIFFSize(BundleDir() + "/Resources/" + kFiles[j], &w, &h));
        const MySpriteType& s = r.sprites[j];
        ASSERT_NE(s.buffer, nullptr);
        EXPECT_EQ(s.width, (SInt32)w);
        EXPECT_EQ(s.height, (SInt32)h);
        // The ratio is height over width: a 256 x 64 sprite gives 0.25, not 4.
        EXPECT_FLOAT_EQ(s.aspectRatio, (float)h / (float)w);
        ASSERT_NE(s.textureName, kNoTexture);
        EXPECT_TRUE(glIsTexture(s.textureName));
    }
    // Each instance has its own textures, in its own context.
    TestPane& other = NewPane(64, 64, 0, 0, 64, 64);
    NPP second = NewQuietInstance(other);
    ASSERT_NE(second, nullptr);
    // Buffers are compared rather than texture names, because two separate contexts may hand out
    // the same number.
    EXPECT_NE(browser.Record(second).sprites[kSpriteLogo].buffer, r.sprites[kSpriteLogo].buffer);
}

TEST_F(SpritesTest, AMissingOrBrokenFileLeavesItsSpriteEmptyAndTheOthersLoad) {
    TempDir resources;
    for (int j = 0; j < kNumSprites; j++) {
        if (j == kSpriteLogo) continue;
        // Opens with the little-endian TIFF mark but has no image behind it, so this file is found
        // and fails only when it is decoded.
        if (j == kSpritePrefsOn) WriteFileBytes(resources.file(kFiles[j]), "II*\0 broken");
        else if (j == kSpriteBar) WriteOpaqueTIFF(resources.file(kFiles[j]), 256, 64);
        else WriteOpaqueTIFF(resources.file(kFiles[j]), 16 + j, 8 + j);
    }
    TestPane& pane = NewPane(64, 64, 0, 0, 64, 64);
    NPP npp = NewQuietInstance(pane);
    ASSERT_NE(npp, nullptr);
    int slot = browser.Slot(npp);
    MyInstanceType& r = browser.Record(npp);
    MakeCurrent(npp);
    for (MySpriteType& s : r.sprites) {   // as a new record has them
        // Release what start-up loaded before the record is overwritten. Otherwise the pointers
        // would leak, and the old sprites would hide a load that failed.
        if (s.textureName != kNoTexture) glDeleteTextures(1, &s.textureName);
        free(s.buffer);
        s = MySpriteType{nullptr, 0, 0, 0.0f, kNoTexture};
    }
    // The folder is a global that other tests also use, so it is put back before the first check.
    FSSpec saved = gMyResourcesFolderFSSpec;
    // Only the parent folder of this spec is used. The first file exists in the temporary folder,
    // so its spec resolves.
    FSSpec folder = SpecForPath(resources.file(kFiles[0]));
    gMyResourcesFolderFSSpec.vRefNum = folder.vRefNum;
    gMyResourcesFolderFSSpec.parID = folder.parID;
    std::string out = CaptureStdout([&] { LoadSpritesForInstance(slot); });
    gMyResourcesFolderFSSpec = saved;

    // -43 is the classic Mac OS "file not found" code, fnfErr.
    EXPECT_NE(out.find("LoadSpritesForInstance: file not found -43 - logo.tif\n"), std::string::npos) << out;
    EXPECT_NE(out.find("LoadSpritesForInstance: DrawTIFFIntoBuffer failed\n"), std::string::npos) << out;
    for (int j : {kSpriteLogo, kSpritePrefsOn}) {
        EXPECT_EQ(r.sprites[j].textureName, kNoTexture) << j;
        EXPECT_EQ(r.sprites[j].buffer, nullptr) << j;
    }
    EXPECT_EQ(r.sprites[kSpriteBar].width, 256);
    EXPECT_EQ(r.sprites[kSpriteBar].height, 64);
    EXPECT_FLOAT_EQ(r.sprites[kSpriteBar].aspectRatio, 0.25f);
    for (int j = 0; j < kNumSprites; j++) {
        if (j == kSpriteLogo || j == kSpritePrefsOn) continue;
        EXPECT_NE(r.sprites[j].textureName, kNoTexture) << j;
        if (j != kSpriteBar) {
            EXPECT_EQ(r.sprites[j].width, 16 + j);
        }
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

}  // namespace
