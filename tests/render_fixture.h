// Helpers shared by the rendering and navigation tests: a browser with panes attached through
// NPP_SetWindow, textures made in the instance's context, pixel checks.
#pragma once
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <string>
#include <vector>
#include "TestBrowser.h"
#include "ogl.h"
#include "mac_specific.h"

namespace orvalund_test {

struct Rgb {
    int r, g, b;
};

inline bool Near(const unsigned char px[4], Rgb c, int tol = 6) {
    return abs(px[0] - c.r) <= tol && abs(px[1] - c.g) <= tol && abs(px[2] - c.b) <= tol;
}

inline Rgb PixelAt(const TestPane& pane, int x, int y) {
    unsigned char px[4];
    pane.Pixel(x, y, px);
    return Rgb{px[0], px[1], px[2]};
}

inline std::string Describe(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

#define EXPECT_PIXEL(pane, x, y, colour)                                                    \
    do {                                                                                    \
        unsigned char px_[4];                                                               \
        (pane).Pixel((x), (y), px_);                                                        \
        EXPECT_TRUE(::orvalund_test::Near(px_, (colour)))                                   \
            << "pixel (" << (x) << "," << (y) << ") is "                                    \
            << ::orvalund_test::Describe(::orvalund_test::Rgb{px_[0], px_[1], px_[2]})      \
            << ", expected " << ::orvalund_test::Describe(colour);                          \
    } while (0)

// A texture of w x h texels, filled by fn(x, y) (row 0 is the top of the image), nearest
// filtering unless told otherwise so that each texel shows as a flat area. Made in the current
// context.
template <typename Fn>
GLuint MakeTexture(int w, int h, Fn fn, GLenum target = GL_TEXTURE_2D, GLint filter = GL_NEAREST) {
    std::vector<unsigned char> texels((size_t)w * (size_t)h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Rgb c = fn(x, y);
            unsigned char* p = &texels[((size_t)y * (size_t)w + (size_t)x) * 4];
            p[0] = (unsigned char)c.r;
            p[1] = (unsigned char)c.g;
            p[2] = (unsigned char)c.b;
            p[3] = 255;
        }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(target, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return name;
}

inline GLuint SolidTexture(Rgb c, GLenum target = GL_TEXTURE_2D) {
    return MakeTexture(4, 4, [c](int, int) { return c; }, target);
}

// A started browser whose instances get panes in offscreen windows.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseHeadlessPlatform();
        ASSERT_EQ(browser.Start(), NPERR_NO_ERROR);
    }
    void TearDown() override {
        for (NPP npp : npps) browser.Destroy(npp);
        npps.clear();
        for (TestPane* p : ownedPanes) {
            p->Dispose();
            delete p;
        }
        ownedPanes.clear();
    }

    NPP NewInstance(const std::vector<std::pair<std::string, std::string>>& attrs = {}) {
        NPP npp = browser.NewInstance(attrs);
        EXPECT_NE(npp, nullptr);
        if (npp) npps.push_back(npp);
        return npp;
    }

    // A window of windowW x windowH with a pane of w x h at (x, y).
    TestPane& NewPane(int windowW, int windowH, int x, int y, int w, int h) {
        TestPane* p = new TestPane();
        p->Make(windowW, windowH, x, y, w, h);
        ownedPanes.push_back(p);
        return *p;
    }

    // A second pane in the same window as 'other'.
    TestPane& NewPaneBeside(const TestPane& other, int x, int y, int w, int h) {
        TestPane* p = new TestPane();
        p->port = other.port;
        p->windowWidth = other.windowWidth;
        p->windowHeight = other.windowHeight;
        p->npPort.port = other.port;
        p->npPort.portx = -x;
        p->npPort.porty = -y;
        p->window.window = &p->npPort;
        p->window.x = x;
        p->window.y = y;
        p->window.width = (uint32_t)w;
        p->window.height = (uint32_t)h;
        p->window.type = NPWindowTypeDrawable;
        p->SetClip(y, x, y + h, x + w);
        sharedPanes.push_back(p);
        return *p;
    }

    std::string SetWindow(NPP npp, TestPane& pane) {
        return CaptureStdout([&] { browser.funcs().setwindow(npp, &pane.window); });
    }

    // An instance with a live context on a fresh pane; the record is set up for plain pictures:
    // no logo, no progress bars, no controller bar.
    NPP NewQuietInstance(TestPane& pane) {
        NPP npp = NewInstance();
        if (!npp) return nullptr;
        SetWindow(npp, pane);
        MyInstanceType& r = browser.Record(npp);
        EXPECT_NE(r.aglContext, nullptr);
        r.splashAlpha = 0.0f;
        r.isDownloading = 0;
        r.showController = 0;
        return npp;
    }

    // Face or section textures, uploaded in the instance's context; the panorama is ready.
    void GiveTextures(NPP npp, const std::vector<GLuint>& names, int texW, int texH, bool rectangle = false) {
        MyInstanceType& r = browser.Record(npp);
        for (size_t i = 0; i < names.size() && i < 8; i++) r.faceTextures[i] = names[i];
        r.textureWidth = texW;
        r.textureHeight = texH;
        r.nonPowerOfTwo = rectangle ? 1 : 0;
        r.texturesReady = 1;
    }

    void MakeCurrent(NPP npp) { aglSetCurrentContext(browser.Record(npp).aglContext); }

    // The texels of face or section texture i as the OpenGL implementation holds them, in the
    // buffers' byte order A, R, G, B, rows top first; textureWidth x textureHeight of them.
    std::vector<unsigned char> FaceTexels(NPP npp, int i) {
        MyInstanceType& r = browser.Record(npp);
        MakeCurrent(npp);
        GLenum target = r.nonPowerOfTwo ? GL_TEXTURE_RECTANGLE_EXT : GL_TEXTURE_2D;
        std::vector<unsigned char> texels((size_t)r.textureWidth * (size_t)r.textureHeight * 4);
        glBindTexture(target, r.faceTextures[i]);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(target, 0, 0x80E1 /* GL_BGRA */, 0x8035 /* GL_UNSIGNED_INT_8_8_8_8 */, texels.data());
        return texels;
    }
    Rgb FaceTexel(NPP npp, int i, int x, int y) {
        std::vector<unsigned char> texels = FaceTexels(npp, i);
        const unsigned char* p = &texels[((size_t)y * (size_t)browser.Record(npp).textureWidth + (size_t)x) * 4];
        return Rgb{p[1], p[2], p[3]};
    }

    std::string Draw(NPP npp) {
        return CaptureStdout([&] { OGL_DrawScene(browser.Slot(npp)); });
    }

    TestBrowser browser;
    std::vector<NPP> npps;
    std::vector<TestPane*> ownedPanes;

private:
    struct SharedPaneList {
        std::vector<TestPane*> list;
        ~SharedPaneList() {
            for (TestPane* p : list) delete p;
        }
        void push_back(TestPane* p) { list.push_back(p); }
    } sharedPanes;
};

}  // namespace orvalund_test
