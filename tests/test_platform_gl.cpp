// The OpenGL binding on offscreen ports (no display needed), bitmap fonts, the main device and
// the display's video memory; one window-port check that runs only where an X display is set.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>
#include "AGL.h"
#include "Bundle.h"
#include "Display.h"
#include "PlatformHost.h"
#include "Timer.h"

namespace {

// The members follow the byte order of a frame pixel as PixelAt reads it.
struct RGBA {
    unsigned char r, g, b, a;
    bool operator==(const RGBA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
const RGBA kWhite = {255, 255, 255, 255};
const RGBA kRed = {255, 0, 0, 255};
const RGBA kGreen = {0, 255, 0, 255};
const RGBA kBlue = {0, 0, 255, 255};
const RGBA kBlack = {0, 0, 0, 255};

std::string Show(const RGBA& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

// Rows run from the top down with four bytes per pixel and no padding. In a frame 64 wide, pixel
// (8, 4) starts at byte (4 * 64 + 8) * 4 = 1056. The coordinates aren't checked, so callers must
// stay inside the frame.
RGBA PixelAt(CGrafPtr port, int x, int y) {
    int w = 0, h = 0;
    const unsigned char* p = PlatformPortPixels(port, &w, &h);
    const unsigned char* q = p + ((size_t)y * (size_t)w + (size_t)x) * 4;
    return RGBA{q[0], q[1], q[2], q[3]};
}

// Number of frame pixels that differ from what expected(x, y) says; the first few are reported.
template <class F>
int CountMismatches(CGrafPtr port, F expected) {
    int w = 0, h = 0;
    // Called here only for the size; PixelAt fetches the pixels itself.
    PlatformPortPixels(port, &w, &h);
    int bad = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            RGBA want = expected(x, y), got = PixelAt(port, x, y);
            // The counter rises on each mismatch, but only the first three are printed, so a
            // wholly wrong frame doesn't flood the log.
            if (!(want == got) && ++bad <= 3)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << Show(got) << ", expected " << Show(want);
        }
    return bad;
}

// A context made as the draw context makes it, bound to port and current.
AGLContext NewContext(CGrafPtr port) {
    // The list is read up to AGL_NONE, so that entry must stay last.
    static const GLint attribs[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_ALL_RENDERERS, AGL_ACCELERATED, AGL_NONE};
    GDHandle device = GetMainDevice();
    AGLPixelFormat fmt = aglChoosePixelFormat(&device, 1, attribs);
    if (!fmt) return nullptr;
    AGLContext ctx = aglCreateContext(fmt, nullptr);
    // The format is needed only to create the context, so it is released at once, whether or not
    // creation worked.
    aglDestroyPixelFormat(fmt);
    if (!ctx) return nullptr;
    // If either step fails the context is destroyed here, so a null result leaves the caller
    // nothing to release.
    if (!aglSetDrawable(ctx, port) || !aglSetCurrentContext(ctx)) {
        aglDestroyContext(ctx);
        return nullptr;
    }
    return ctx;
}

// The rectangle is x, y, width, height from the bottom-left corner of the port. It has to be both
// set and enabled, and a refused rectangle skips the enabling.
bool SetBufferRect(AGLContext ctx, int x, int y, int w, int h) {
    GLint r[4] = {x, y, w, h};
    return aglSetInteger(ctx, AGL_BUFFER_RECT, r) && aglEnable(ctx, AGL_BUFFER_RECT);
}

// Clears the buffer of whichever context is current, so callers select the context first. Alpha is
// 1 to match the opaque colour constants.
void ClearTo(float r, float g, float b) {
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Is frame pixel (x, y) (top-left origin) inside a buffer rectangle given bottom-left origin?
bool InRect(int x, int y, int portH, int rx, int ry, int rw, int rh) {
    // Flips the row: in a port 48 high, a rectangle at y 4 with height 10 covers frame rows 34 to
    // 43, because 47 - 43 = 4 and 47 - 34 = 13.
    int fromBottom = portH - 1 - y;
    return x >= rx && x < rx + rw && fromBottom >= ry && fromBottom < ry + rh;
}

// Unbinds, detaches and then destroys, so the context is neither current nor tied to a port when
// it goes.
void DisposeContext(AGLContext ctx) {
    aglSetCurrentContext(nullptr);
    aglSetDrawable(ctx, nullptr);
    aglDestroyContext(ctx);
}

// Ports and contexts made through Port and Context are recorded and released in TearDown, also
// when an ASSERT ends the test early. Anything created directly must be disposed of by the test
// itself.
class OffscreenGL : public ::testing::Test {
protected:
    // Reading the error clears it, so one left by an earlier test can't be blamed on this one.
    void SetUp() override { aglGetError(); }
    void TearDown() override {
        // Contexts go before ports, so each is detached while its port still exists.
        for (AGLContext c : contexts_) DisposeContext(c);
        for (CGrafPtr p : ports_) PlatformDisposePort(p);
    }
    CGrafPtr Port(int w, int h) {
        CGrafPtr p = PlatformNewOffscreenPort(w, h);
        if (p) ports_.push_back(p);
        return p;
    }
    AGLContext Context(CGrafPtr port) {
        AGLContext c = NewContext(port);
        if (c) contexts_.push_back(c);
        return c;
    }
    std::vector<AGLContext> contexts_;
    std::vector<CGrafPtr> ports_;
};

TEST_F(OffscreenGL, ClearReachesTheFrameOnlyAtTheSwapAndOnlyInsideTheBufferRect) {
    const int W = 64, H = 48, RX = 8, RY = 4, RW = 20, RH = 10;
    CGrafPtr port = Port(W, H);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(CountMismatches(port, [](int, int) { return kWhite; }), 0) << "a new frame is opaque white";
    AGLContext ctx = Context(port);
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(SetBufferRect(ctx, RX, RY, RW, RH));
    ClearTo(1, 0, 0);
    // Waits until the clear has really run. Without it, a white frame could just mean that the
    // drawing was still queued.
    glFinish();
    EXPECT_EQ(CountMismatches(port, [](int, int) { return kWhite; }), 0) << "nothing before the swap";

    aglSwapBuffers(ctx);
    // The clear coloured the whole back buffer, yet only columns 8 to 27 and rows 34 to 43 of the
    // frame may turn red.
    EXPECT_EQ(CountMismatches(port, [&](int x, int y) { return InRect(x, y, H, RX, RY, RW, RH) ? kRed : kWhite; }), 0);
    EXPECT_EQ(aglGetError(), (GLenum)AGL_NO_ERROR);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(OffscreenGL, TopOfTheBackBufferLandsAtTheTopOfTheRect) {
    const int W = 40, H = 30, RX = 5, RY = 6, RW = 16, RH = 12;
    CGrafPtr port = Port(W, H);
    AGLContext ctx = Context(port);
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(SetBufferRect(ctx, RX, RY, RW, RH));
    ClearTo(0, 1, 0);
    // Blue over the upper half of the buffer, in GL's bottom-up rows.
    glEnable(GL_SCISSOR_TEST);
    // Scissor coordinates count from the corner of the buffer rectangle, not of the port. Here
    // they select buffer rows 6 to 11.
    glScissor(0, RH / 2, RW, RH - RH / 2);
    ClearTo(0, 0, 1);
    glDisable(GL_SCISSOR_TEST);
    aglSwapBuffers(ctx);
    EXPECT_EQ(CountMismatches(port, [&](int x, int y) {
                  if (!InRect(x, y, H, RX, RY, RW, RH)) return kWhite;
                  // Converts a frame row to a buffer row. Frame row 12 gives 29 - 12 - 6 = 11 and
                  // row 17 gives 6, so rows 12 to 17 are blue; rows 18 to 23 give 5 to 0 and are
                  // green.
                  int fromBottom = H - 1 - y - RY;
                  return fromBottom >= RH / 2 ? kBlue : kGreen;
              }),
              0);
}

TEST_F(OffscreenGL, TwoContextsShareAPortEachInItsOwnRect) {
    const int W = 80, H = 40;
    CGrafPtr port = Port(W, H);
    AGLContext left = Context(port);
    AGLContext right = Context(port);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // The left pane fills the full height. The right one covers only the middle 20 rows, so white
    // must remain above and below it.
    ASSERT_TRUE(SetBufferRect(left, 0, 0, 40, 40));
    ASSERT_TRUE(SetBufferRect(right, 40, 10, 40, 20));

    ASSERT_TRUE(aglSetCurrentContext(left));
    EXPECT_EQ(aglGetCurrentContext(), left);
    ClearTo(1, 0, 0);
    ASSERT_TRUE(aglSetCurrentContext(right));
    EXPECT_EQ(aglGetCurrentContext(), right);
    ClearTo(0, 0, 1);
    // Each context kept its own buffer: the left one is still red after the right one cleared.
    aglSwapBuffers(left);
    aglSwapBuffers(right);
    EXPECT_EQ(aglGetCurrentContext(), right) << "a swap leaves the current context alone";
    EXPECT_EQ(CountMismatches(port, [&](int x, int y) {
                  if (InRect(x, y, H, 0, 0, 40, 40)) return kRed;
                  if (InRect(x, y, H, 40, 10, 40, 20)) return kBlue;
                  return kWhite;
              }),
              0);

    ASSERT_TRUE(aglSetCurrentContext(nullptr));
    EXPECT_EQ(aglGetCurrentContext(), nullptr);
}

// A swap only keeps its frame; the port's memory gets it when read. What a reader sees must be
// what copies at every swap would have left: overlapping panes in the order of their last swaps,
// each frame at the place it was drawn for, and a frame swapped before a move kept there.
TEST_F(OffscreenGL, FramesReachThePortAsIfCopiedAtEverySwap) {
    const int W = 60, H = 30;
    CGrafPtr port = Port(W, H);
    AGLContext a = Context(port);
    AGLContext b = Context(port);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The panes cover columns 0 to 39 and 20 to 59, so they share columns 20 to 39, where the
    // order of the swaps decides the colour.
    ASSERT_TRUE(SetBufferRect(a, 0, 0, 40, 30));
    ASSERT_TRUE(SetBufferRect(b, 20, 0, 40, 30));
    ASSERT_TRUE(aglSetCurrentContext(a));
    ClearTo(1, 0, 0);
    aglSwapBuffers(a);
    ASSERT_TRUE(aglSetCurrentContext(b));
    ClearTo(0, 0, 1);
    aglSwapBuffers(b);
    ASSERT_TRUE(aglSetCurrentContext(a));
    ClearTo(0, 1, 0);
    aglSwapBuffers(a);   // a's second frame covers b where they overlap
    EXPECT_EQ(CountMismatches(port, [](int x, int) { return x < 40 ? kGreen : kBlue; }), 0);

    // Swapped, then moved before anyone looked: the frame stays where it was drawn.
    ClearTo(1, 0, 0);
    aglSwapBuffers(a);
    // Moves the pane to columns 30 to 59 while its red frame hasn't been read yet. That frame must
    // still appear in columns 0 to 39.
    ASSERT_TRUE(SetBufferRect(a, 30, 0, 30, 30));
    EXPECT_EQ(CountMismatches(port, [](int x, int) { return x < 40 ? kRed : kBlue; }), 0);

    // A context going away leaves its last frame in the port.
    ClearTo(0, 1, 0);
    aglSwapBuffers(a);
    ASSERT_TRUE(aglSetCurrentContext(nullptr));
    // Detached before anyone reads the port, so the waiting green frame must be delivered now or
    // it would be lost. It fills columns 30 to 59, leaving red in 0 to 29.
    ASSERT_TRUE(aglSetDrawable(a, nullptr));
    EXPECT_EQ(CountMismatches(port, [](int x, int) { return x < 30 ? kRed : kGreen; }), 0);
}

TEST_F(OffscreenGL, RectsReachingOutsideThePortAreClipped) {
    const int W = 32, H = 24;
    // For the first case 5 columns and 3 rows fall outside, which leaves columns 0 to 14 and the
    // bottom 7 rows. The last two cases leave the whole frame white, and still the calls must
    // succeed.
    struct Case {
        int x, y, w, h;
    } cases[] = {
        {-5, -3, 20, 10},   // off the bottom-left corner
        {20, 15, 30, 30},   // off the top-right corner
        {-10, 5, 60, 4},    // wider than the port
        {40, 0, 10, 10},    // entirely right of it
        {0, -20, 10, 10},   // entirely below it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rect " + std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        // A new port for each case, because the check relies on a frame that starts white.
        CGrafPtr port = Port(W, H);
        AGLContext ctx = Context(port);
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(SetBufferRect(ctx, c.x, c.y, c.w, c.h));
        ClearTo(1, 0, 0);
        aglSwapBuffers(ctx);
        // No clipping is needed in the expectation: only pixels of the port are visited, and each
        // is tested against the full rectangle.
        EXPECT_EQ(CountMismatches(port, [&](int x, int y) { return InRect(x, y, H, c.x, c.y, c.w, c.h) ? kRed : kWhite; }),
                  0);
    }
}

TEST_F(OffscreenGL, WithoutARectTheWholeContentIsDrawnAndUpdateFollowsAResize) {
    CGrafPtr port = Port(20, 10);
    AGLContext ctx = Context(port);
    ASSERT_NE(ctx, nullptr);
    ClearTo(0, 1, 0);
    aglSwapBuffers(ctx);
    EXPECT_EQ(CountMismatches(port, [](int, int) { return kGreen; }), 0);

    PlatformResizePort(port, 30, 16);
    int w = 0, h = 0;
    PlatformGetPortSize(port, &w, &h);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(CountMismatches(port, [](int, int) { return kBlack; }), 0) << "a resized frame starts black";
    // The context learns of the new size only through this call; the resize changes just the port.
    ASSERT_TRUE(aglUpdateContext(ctx));
    glViewport(0, 0, 30, 16);
    ClearTo(1, 0, 0);
    aglSwapBuffers(ctx);
    EXPECT_EQ(CountMismatches(port, [](int, int) { return kRed; }), 0);
}

TEST_F(OffscreenGL, BuffersThatCannotBeAllocatedReportBadAlloc) {
    CGrafPtr probePort = Port(8, 8);
    AGLContext probe = Context(probePort);
    ASSERT_NE(probe, nullptr);
    GLint maxSize = 0;
    // The limit comes from the driver and can be queried only with a current context, which is why
    // the probe is made first.
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);

    // A port wider than any drawing buffer can be.
    CGrafPtr wide = Port(maxSize + 1, 2);
    ASSERT_NE(wide, nullptr);
    static const GLint attribs[] = {AGL_RGBA, AGL_DOUBLEBUFFER, AGL_NONE};
    AGLPixelFormat fmt = aglChoosePixelFormat(nullptr, 0, attribs);
    ASSERT_NE(fmt, nullptr);
    // Made step by step instead of through NewContext, which would hide the step that fails and
    // destroy the context.
    AGLContext ctx = aglCreateContext(fmt, nullptr);
    aglDestroyPixelFormat(fmt);
    ASSERT_NE(ctx, nullptr);
    EXPECT_FALSE(aglSetDrawable(ctx, wide));
    EXPECT_EQ(aglGetError(), (GLenum)AGL_BAD_ALLOC);
    EXPECT_EQ(aglGetError(), (GLenum)AGL_NO_ERROR) << "reading the error clears it";
    // This context was never recorded by the fixture, so it is destroyed here.
    EXPECT_TRUE(aglDestroyContext(ctx));

    // A buffer rectangle taller than that: refused, and the previous drawing area stays.
    ASSERT_TRUE(aglSetCurrentContext(probe));
    ASSERT_TRUE(SetBufferRect(probe, 0, 0, 4, 4));
    GLint huge[4] = {0, 0, 4, maxSize + 1};
    EXPECT_FALSE(aglSetInteger(probe, AGL_BUFFER_RECT, huge));
    EXPECT_EQ(aglGetError(), (GLenum)AGL_BAD_ALLOC);
    ClearTo(1, 0, 0);
    // Shows that the refused rectangle changed nothing: the red still lands in the bottom-left 4
    // by 4 pixels.
    aglSwapBuffers(probe);
    EXPECT_EQ(CountMismatches(probePort, [](int x, int y) { return InRect(x, y, 8, 0, 0, 4, 4) ? kRed : kWhite; }), 0);
}

TEST_F(OffscreenGL, MisuseIsRefusedWithTheMatchingError) {
    CGrafPtr port = Port(8, 8);
    AGLContext ctx = Context(port);
    ASSERT_NE(ctx, nullptr);
    // Static, so the lambdas below can use it without capturing it. The width of -1 is what the
    // negative-width case needs. The unknown-parameter case passes it too and still expects
    // AGL_BAD_ENUM, so the parameter name is judged before the values.
    static GLint rect[4] = {0, 0, -1, 4};
    static GLint bad[] = {AGL_RGBA, 9999, AGL_NONE};
    // A readable address that is neither a port nor a context, so the calls must tell it apart
    // from real handles.
    static int notAnObject = 0;
    struct Case {
        const char* what;
        std::function<bool(AGLContext)> call;   // true when the call claims success
        GLenum error;
    } cases[] = {
        {"unknown parameter", [](AGLContext c) { return (bool)aglSetInteger(c, 12345, rect); }, AGL_BAD_ENUM},
        {"unknown capability", [](AGLContext c) { return (bool)aglEnable(c, 12345); }, AGL_BAD_ENUM},
        {"negative width", [](AGLContext c) { return (bool)aglSetInteger(c, AGL_BUFFER_RECT, rect); }, AGL_BAD_VALUE},
        {"unknown attribute", [](AGLContext) { return aglChoosePixelFormat(nullptr, 0, bad) != nullptr; },
         AGL_BAD_ATTRIBUTE},
        {"not a port", [](AGLContext c) { return (bool)aglSetDrawable(c, (CGrafPtr)&notAnObject); }, AGL_BAD_DRAWABLE},
        {"not a context", [](AGLContext) { return (bool)aglSetCurrentContext((AGLContext)&notAnObject); },
         AGL_BAD_CONTEXT},
        {"no pixel format", [](AGLContext) { return aglCreateContext(nullptr, nullptr) != nullptr; }, AGL_BAD_PIXELFMT},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call(ctx)) << c.what;
        // Reading the error also clears it, so each case starts without the previous one's error.
        EXPECT_EQ(aglGetError(), c.error) << c.what;
    }
    EXPECT_EQ(aglGetCurrentContext(), ctx) << "failed calls leave the current context";
}

TEST_F(OffscreenGL, DisposingAPortDetachesItsContexts) {
    // Made directly, not through Port, because the test disposes of it and TearDown must not do so
    // again.
    CGrafPtr port = PlatformNewOffscreenPort(16, 16);
    AGLContext ctx = Context(port);
    ASSERT_NE(ctx, nullptr);
    unsigned long swaps = PlatformSwapCount();
    PlatformDisposePort(port);
    ClearTo(1, 0, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "drawing without a drawable is discarded";
    aglSwapBuffers(ctx);   // no drawable any more: nothing is written anywhere
    // The swap is counted even though it has nowhere to draw.
    EXPECT_EQ(PlatformSwapCount(), swaps + 1);
    CGrafPtr other = Port(16, 16);
    // Losing its port doesn't spoil a context: once attached to another one it draws as before.
    ASSERT_TRUE(aglSetDrawable(ctx, other));
    ClearTo(0, 0, 1);
    aglSwapBuffers(ctx);
    EXPECT_EQ(CountMismatches(other, [](int, int) { return kBlue; }), 0);
}

TEST_F(OffscreenGL, EverySwapStepsTheVirtualClockByOneFrame) {
    CGrafPtr port = Port(8, 8);
    AGLContext ctx = Context(port);
    ASSERT_NE(ctx, nullptr);
    PlatformUseVirtualClock(true);
    UInt64 start = PlatformClockNanoseconds();
    // The virtual clock begins at ten seconds, not at zero.
    EXPECT_EQ(start, 10000000000ULL);
    unsigned long swaps = PlatformSwapCount();
    for (int i = 0; i < 3; i++) aglSwapBuffers(ctx);
    EXPECT_EQ(PlatformSwapCount(), swaps + 3);
    EXPECT_EQ(PlatformClockNanoseconds(), start + 3 * PLATFORM_FRAME_NS);
    AbsoluteTime now = UpTime();
    // UpTime splits the count into two 32-bit halves. Ten seconds, for example, is hi 2 and lo
    // 1410065408, as 2 * 4294967296 + 1410065408 = 10000000000.
    EXPECT_EQ((((UInt64)now.hi << 32) | now.lo), start + 3 * PLATFORM_FRAME_NS);
    // The clock setting outlives the test, so it is switched back for those that follow.
    PlatformUseVirtualClock(false);
}

// ---- Bitmap fonts --------------------------------------------------------------------

class FontLists : public OffscreenGL {
protected:
    static const int W = 240, H = 80;
    void SetUp() override {
        OffscreenGL::SetUp();
        port_ = Port(W, H);
        ctx_ = Context(port_);
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on a
        // working context and font.
        ASSERT_NE(ctx_, nullptr);
        // One list for each possible byte value, so a character code can serve directly as an
        // offset from the base.
        base_ = glGenLists(256);
        ASSERT_NE(base_, 0u);
        ASSERT_TRUE(aglUseFont(ctx_, 21, bold, kSize, 0, 256, (GLint)base_));
        glViewport(0, 0, W, H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Maps one unit to one pixel, so pen positions and advances can be compared with pixel
        // columns.
        glOrtho(0, W, 0, H, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // Draws text at pen position (x, y), bottom-left origin, white on black, and swaps.
    // Returns the pen's x afterwards.
    float Draw(const std::string& text, int x, int y) {
        ClearTo(0, 0, 0);
        // The colour must be set before the raster position, because GL stores the current colour
        // for bitmaps when glRasterPos is called.
        glColor3f(1, 1, 1);
        glRasterPos2i(x, y);
        // GL adds the base to each byte of the text: "H" is 72 and runs list base_ + 72.
        glListBase(base_);
        // Bytes are taken as unsigned, so code 0x8A selects list 138 instead of a negative offset.
        glCallLists((GLsizei)text.size(), GL_UNSIGNED_BYTE, text.data());
        GLfloat pos[4] = {0, 0, 0, 0};
        // Each glyph's list moves the raster position by its advance, so after the last one this
        // is where the pen ended.
        glGetFloatv(GL_CURRENT_RASTER_POSITION, pos);
        aglSwapBuffers(ctx_);
        return pos[0];
    }
    // Bounding box of the white pixels in the frame (top-left origin); false when there are none.
    bool Ink(int* left, int* top, int* right, int* bottom, int* count = nullptr) {
        // The box starts inverted, with left and top beyond the frame and right and bottom at -1,
        // so the first white pixel sets all four sides. If there is none, the box is meaningless
        // and the return value says so.
        int n = 0;
        *left = W, *top = H, *right = -1, *bottom = -1;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                RGBA p = PixelAt(port_, x, y);
                if (p == kWhite) {
                    n++;
                    if (x < *left) *left = x;
                    if (x > *right) *right = x;
                    if (y < *top) *top = y;
                    if (y > *bottom) *bottom = y;
                } else {
                    // Glyphs are one-bit bitmaps, so any grey or coloured pixel is an error.
                    EXPECT_TRUE(p == kBlack) << "only white ink on black: " << Show(p);
                }
            }
        if (count) *count = n;
        return n > 0;
    }
    static const int kSize = 32;
    CGrafPtr port_ = nullptr;
    AGLContext ctx_ = nullptr;
    GLuint base_ = 0;
};

TEST_F(FontLists, AStringDrawsWhiteInkOnlyWhereItIsRastered) {
    const int penX = 20, baseline = 30;
    float end = Draw("Hi", penX, baseline);
    int l, t, r, b, n;
    ASSERT_TRUE(Ink(&l, &t, &r, &b, &n));
    // At size 32 the pen must end between 36 and 84, a range wide enough for whichever bold font
    // is found.
    EXPECT_GT(end, penX + kSize * 0.5f) << "the pen moved on by the advances";
    EXPECT_LT(end, penX + kSize * 2.0f);
    // The ink lies between the pen's start and end, above the baseline, capital height ~0.7 em.
    EXPECT_GE(l, penX);
    EXPECT_LE(r, (int)end);
    // Turns the bottom-up baseline into a frame row: 80 - 1 - 30 = 49.
    int baselineRow = H - 1 - baseline;
    EXPECT_EQ(b, baselineRow) << "H and i stand on the baseline";
    int height = b - t + 1;
    // In whole pixels the height must be 19 to 28, around the 22 that 0.7 of the size gives.
    EXPECT_GE(height, kSize * 6 / 10);
    EXPECT_LE(height, kSize * 9 / 10);
    EXPECT_GT(n, 100);
}

TEST_F(FontLists, GlyphRowsAreNotUpsideDown) {
    Draw("T", 20, 20);
    int l, t, r, b;
    ASSERT_TRUE(Ink(&l, &t, &r, &b));
    int topRow = 0, bottomRow = 0;
    for (int x = l; x <= r; x++) {
        // Each comparison adds 1 for a white pixel. Upside-down rows would put the wide bar at the
        // bottom and swap the two sums.
        topRow += PixelAt(port_, x, t) == kWhite;
        bottomRow += PixelAt(port_, x, b) == kWhite;
    }
    EXPECT_GT(topRow, 2 * bottomRow) << "the bar of the T is at the top";
}

TEST_F(FontLists, ControlCodesAreEmptyAndHighCodesAreMacRoman) {
    // Control codes, the tab included, must neither draw nor move the pen, while a space moves it
    // without drawing.
    struct Case {
        const char* what;
        std::string text;
        bool ink;
        bool advances;
    } cases[] = {
        {"control code", std::string("\x01", 1), false, false},
        {"tab", "\t", false, false},
        {"space", " ", false, true},
        {"a-diaeresis (0x8A)", "\x8A", true, true},
        {"bullet (0xA5)", "\xA5", true, true},
        {"ASCII letter", "W", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float end = Draw(c.text, 50, 30);
        int l, t, r, b;
        EXPECT_EQ(Ink(&l, &t, &r, &b), c.ink);
        if (c.advances)
            EXPECT_GT(end, 50.0f);
        else
            EXPECT_EQ(end, 50.0f);
    }
    // a-diaeresis carries its dots above the x-height of a plain a.
    Draw("a", 50, 30);
    // Both letters are drawn at the same pen position, so their boxes compare directly. Rows count
    // from the top, so a smaller top value means taller ink, and equal bottoms mean a shared
    // baseline.
    int l1, t1, r1, b1, l2, t2, r2, b2;
    ASSERT_TRUE(Ink(&l1, &t1, &r1, &b1));
    Draw("\x8A", 50, 30);
    ASSERT_TRUE(Ink(&l2, &t2, &r2, &b2));
    EXPECT_LT(t2, t1);
    EXPECT_EQ(b2, b1);
}

TEST_F(FontLists, PixelStoreStateIsLeftAsItWas) {
    // Alignment 8 and a row length of 17 would garble glyph bitmaps if the font code used them as
    // they are. It has to set its own values and then put these back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 17);
    GLuint more = glGenLists(96);
    // Codes 32 to 127 go into 96 lists of their own, which leaves the fixture's lists alone.
    ASSERT_TRUE(aglUseFont(ctx_, 21, bold, 12, 32, 96, (GLint)more));
    GLint alignment = 0, rowLength = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(alignment, 8);
    EXPECT_EQ(rowLength, 17);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glDeleteLists(more, 96);
}

TEST_F(FontLists, ImpossibleRequestsFail) {
    // Each case breaks one rule. In the last, 200 + 100 = 300 runs past the 256 codes a byte can
    // express.
    struct Case {
        const char* what;
        GLint font, size, first, count;
    } cases[] = {
        {"unknown family", 9999, 12, 0, 256},
        {"zero size", 21, 0, 0, 256},
        {"negative size", 21, -4, 0, 256},
        {"codes past 255", 21, 12, 200, 100},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(aglUseFont(ctx_, c.font, bold, c.size, c.first, c.count, (GLint)base_)) << c.what;
        EXPECT_EQ(aglGetError(), (GLenum)AGL_BAD_VALUE) << c.what;
    }
}

// With no fonts installed at all, aglUseFont says so instead of making empty lists. Run in a
// fresh process, whose font configuration knows no font folders.
TEST(FontsMissing, UseFontFailsWhenNoFontCanBeFound) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/orvalund-nofonts-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string conf = std::string(dir) + "/fonts.conf";
    FILE* f = fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The configuration names a cache folder but no font folder, so no font can be found through
    // it.
    fprintf(f, "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>%s</cachedir></fontconfig>\n", dir);
    fclose(f);
    // Set before the child starts, so the child has it from the beginning, before any font lookup.
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    // The threadsafe style starts the test program anew for the child instead of only forking, so
    // font settings already loaded in this process don't carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code says what happened: 0 is the expected refusal, 2 means no context, 3 that a
    // font was found after all, 4 a failure with another error and 5 that the folder could not be
    // removed.
    EXPECT_EXIT(
        {
            CGrafPtr port = PlatformNewOffscreenPort(8, 8);
            AGLContext ctx = NewContext(port);
            GLuint base = ctx ? glGenLists(256) : 0;
            bool ok = base && aglUseFont(ctx, 21, bold, 24, 0, 256, (GLint)base);
            int code = !ctx ? 2 : ok ? 3 : aglGetError() == AGL_BAD_VALUE ? 0 : 4;
            // The child runs this test from its start, so the folder here is its own.
            if (system((std::string("rm -rf ") + dir).c_str()) != 0) code = 5;
            exit(code);
        },
        ::testing::ExitedWithCode(0), "");
    // Only the child needed the setting; later tests in this process should find the usual fonts.
    unsetenv("FONTCONFIG_FILE");
    unlink(conf.c_str());
    std::string cleanup = std::string("rm -rf ") + dir;
    EXPECT_EQ(system(cleanup.c_str()), 0);
}

// ---- Video memory --------------------------------------------------------------------

// The "IOFBMemorySize" property of the main display, read as the texture policy reads it.
bool ReadVideoMemory(SInt32* value, Boolean* exact) {
    io_service_t service = CGDisplayIOServicePort(CGMainDisplayID());
    CFTypeRef prop = IORegistryEntryCreateCFProperty(service, CFSTR(kIOFBMemorySizeKey), kCFAllocatorDefault, 0);
    if (!prop) return false;
    bool isNumber = CFGetTypeID(prop) == CFNumberGetTypeID();
    if (isNumber) *exact = CFNumberGetValue((CFNumberRef)prop, kCFNumberSInt32Type, value);
    // The Create call hands over ownership, so the property is released whether or not it was a
    // number.
    CFRelease(prop);
    return isNumber;
}

// Unlike the 32-bit reader, this also returns false when the number can't be converted exactly.
bool ReadVideoMemory64(SInt64* value) {
    io_service_t service = CGDisplayIOServicePort(CGMainDisplayID());
    CFTypeRef prop = IORegistryEntryCreateCFProperty(service, CFSTR(kIOFBMemorySizeKey), kCFAllocatorDefault, 0);
    if (!prop) return false;
    bool ok = CFGetTypeID(prop) == CFNumberGetTypeID() && CFNumberGetValue((CFNumberRef)prop, kCFNumberSInt64Type, value);
    CFRelease(prop);
    return ok;
}

TEST(VideoMemory, OverrideIsReportedAndClampedToThirtyTwoBits) {
    // Values out of range must be clamped, not cut to their low 32 bits. 24 << 30 is 6 *
    // 4294967296, so cutting would give 0 instead of INT_MAX, and -(5 << 32) would likewise give 0
    // instead of INT_MIN.
    struct Case {
        SInt64 bytes;
        SInt32 value;
        bool exact;
    } cases[] = {
        {64LL << 20, 64 << 20, true},
        {INT_MAX, INT_MAX, true},
        {(SInt64)INT_MAX + 1, INT_MAX, false},
        {24LL << 30, INT_MAX, false},
        {-(5LL << 32), INT_MIN, false},
    };
    for (const Case& c : cases) {
        PlatformSetVideoMemoryOverride(c.bytes);
        SInt32 value = 0;
        Boolean exact = false;
        ASSERT_TRUE(ReadVideoMemory(&value, &exact)) << c.bytes;
        EXPECT_EQ(value, c.value) << c.bytes;
        EXPECT_EQ((bool)exact, c.exact) << c.bytes;
    }
    // The override holds for the whole process, so it is taken back before other tests read the
    // figure.
    PlatformSetVideoMemoryOverride(0);
}

TEST(VideoMemory, OnlyTheMainDisplayHasTheProperty) {
    PlatformSetVideoMemoryOverride(64LL << 20);
    io_service_t service = CGDisplayIOServicePort(CGMainDisplayID());
    EXPECT_EQ(IORegistryEntryCreateCFProperty(service, CFSTR("IOFBOtherThing"), kCFAllocatorDefault, 0), nullptr);
    // An unknown display gets service 0, and the next check shows that asking service 0 for the
    // property yields null, so the two calls can be chained without a test in between.
    EXPECT_EQ(CGDisplayIOServicePort(CGMainDisplayID() + 1), 0u);
    EXPECT_EQ(IORegistryEntryCreateCFProperty(0, CFSTR(kIOFBMemorySizeKey), kCFAllocatorDefault, 0), nullptr);
    PlatformSetVideoMemoryOverride(0);
    EXPECT_EQ(CFGetTypeID(nullptr), 0u);
    SInt32 v = 0;
    EXPECT_FALSE(CFNumberGetValue(nullptr, kCFNumberSInt32Type, &v));
}

// ---- Main device -----------------------------------------------------------------------

TEST(MainDevice, OffscreenScreenSizeAndWindowBounds) {
    if (PlatformXDisplay()) GTEST_SKIP() << "a display is open: the device is the X screen";
    Rect r = GetDeviceBounds(GetMainDevice());
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 768);
    // The size is read anew on each query, so the change shows without fetching anything else
    // first.
    PlatformSetOffscreenScreenSize(1280, 1024);
    r = GetDeviceBounds(GetMainDevice());
    EXPECT_EQ(r.right, 1280);
    EXPECT_EQ(r.bottom, 1024);
    // Puts back the default checked above, because the setting is shared by the whole process.
    PlatformSetOffscreenScreenSize(1024, 768);

    CGrafPtr port = PlatformNewOffscreenPort(300, 200);
    // With the origin at (40, 25) and a size of 300 by 200, the right edge is 40 + 300 = 340 and
    // the bottom edge 25 + 200 = 225.
    PlatformSetPortGlobalOrigin(port, 40, 25);
    WindowRef w = GetWindowFromPort(port);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsValidWindowPtr(w));
    Rect content;
    ASSERT_EQ(GetWindowBounds(w, kWindowContentRgn, &content), noErr);
    EXPECT_EQ(content.top, 25);
    EXPECT_EQ(content.left, 40);
    EXPECT_EQ(content.bottom, 225);
    EXPECT_EQ(content.right, 340);
    PlatformDisposePort(port);
    // The window handle came from the port and dies with it. It must be recognised as stale, not
    // followed.
    EXPECT_FALSE(IsValidWindowPtr(w));
    EXPECT_NE(GetWindowBounds(w, kWindowContentRgn, &content), noErr);
}

// ---- A window port on a live X display (runs under xvfb-run) ---------------------------

TEST(WindowPort, DrawsIntoAChildWindowAndAgreesOnVideoMemory) {
    const char* display = getenv("DISPLAY");
    if (!display || !display[0]) GTEST_SKIP() << "no X display";

    // The offscreen answer first, before this process opens the display.
    std::string saved = display;
    unsetenv("DISPLAY");
    PlatformSetVideoMemoryOverride(0);
    // Different starting values, so two reads that stored nothing can't compare as equal.
    SInt64 offscreen = -1, windowed = -2;
    bool haveOffscreen = ReadVideoMemory64(&offscreen);
    // Restored before the display is opened, since PlatformOpenDisplay(nullptr) names none itself.
    setenv("DISPLAY", saved.c_str(), 1);

    ASSERT_TRUE(PlatformOpenDisplay(nullptr));
    Display* dpy = (Display*)PlatformXDisplay();
    ASSERT_NE(dpy, nullptr);
    ASSERT_TRUE(ReadVideoMemory64(&windowed)) << "the display's renderer reports its memory";
    EXPECT_GT(windowed, 0);
    EXPECT_EQ(windowed % (1 << 20), 0) << "reported in whole megabytes";
    EXPECT_TRUE(haveOffscreen);
    EXPECT_EQ(offscreen, windowed) << "headless runs see the figure a window would";

    Rect screen = GetDeviceBounds(GetMainDevice());
    EXPECT_EQ(screen.right, DisplayWidth(dpy, DefaultScreen(dpy)));
    EXPECT_EQ(screen.bottom, DisplayHeight(dpy, DefaultScreen(dpy)));

    const int W = 160, H = 120;
    CGrafPtr port = PlatformNewWindowPort(W, H, "window port check");
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(PlatformPortIsOffscreen(port));
    Window win = (Window)PlatformPortXWindow(port);
    ASSERT_NE(win, 0u);
    XEvent ev;
    // Waits until the window is really on the screen; what is drawn into an unmapped window isn't
    // kept, and the screen check below would not find it.
    XWindowEvent(dpy, win, StructureNotifyMask, &ev);
    while (ev.type != MapNotify) XWindowEvent(dpy, win, StructureNotifyMask, &ev);

    // These contexts come from NewContext directly, and there is no fixture here, so the test
    // disposes of them at the end.
    AGLContext a = NewContext(port);
    AGLContext b = NewContext(port);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(SetBufferRect(a, 10, 20, 60, 40));
    ASSERT_TRUE(SetBufferRect(b, 90, 20, 60, 40));
    // An offscreen pane in the same process, drawn between the window's panes.
    CGrafPtr page = PlatformNewOffscreenPort(16, 16);
    AGLContext c = NewContext(page);
    ASSERT_NE(c, nullptr);
    aglSetCurrentContext(a);
    ClearTo(1, 0, 0);
    aglSetCurrentContext(c);
    ClearTo(0, 1, 0);
    // Swapped while the offscreen context is current, which shows that window and offscreen
    // drawing don't get into each other's buffers.
    aglSwapBuffers(a);
    aglSetCurrentContext(b);
    ClearTo(0, 0, 1);
    aglSwapBuffers(b);
    aglSwapBuffers(c);
    EXPECT_EQ(CountMismatches(page, [](int, int) { return kGreen; }), 0);
    DisposeContext(c);
    PlatformDisposePort(page);
    // Waits until the server has handled all requests, so the picture taken next contains both
    // panes.
    XSync(dpy, False);

    int gx = 0, gy = 0;
    PlatformGetPortGlobalOrigin(port, &gx, &gy);
    // Reads the root window at the port's position on the screen, so the image holds what is
    // visible there, child windows included.
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), gx, gy, W, H, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    auto rgb = [&](int x, int y) {
        // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF0000 becomes
        // (255, 0, 0). Alpha is set to 255 so that the result can equal the colour constants.
        unsigned long p = XGetPixel(img, x, y);
        return RGBA{(unsigned char)((p >> 16) & 0xFF), (unsigned char)((p >> 8) & 0xFF), (unsigned char)(p & 0xFF), 255};
    };
    // Rect y is from the content's bottom edge: rows H-20-40 .. H-20-1 from the top.
    EXPECT_TRUE(rgb(30, H - 40) == kRed) << Show(rgb(30, H - 40));
    // The panes cover rows 60 to 99, and the samples are taken at row 80. Column 30 lies in the
    // first pane (10 to 69), column 120 in the second (90 to 149) and column 80 in the gap.
    EXPECT_TRUE(rgb(120, H - 40) == kBlue) << Show(rgb(120, H - 40));
    // The window is black where no pane draws, as an empty pane is.
    EXPECT_TRUE(rgb(80, H - 40) == kBlack) << "between the panes: " << Show(rgb(80, H - 40));
    EXPECT_TRUE(rgb(30, 5) == kBlack) << "above the panes: " << Show(rgb(30, 5));
    XDestroyImage(img);

    Rect content;
    ASSERT_EQ(GetWindowBounds(GetWindowFromPort(port), kWindowContentRgn, &content), noErr);
    EXPECT_EQ(content.bottom - content.top, H);
    EXPECT_EQ(content.right - content.left, W);

    // Contexts first, then the port they draw into, in the same order as the fixture's TearDown.
    DisposeContext(a);
    DisposeContext(b);
    PlatformDisposePort(port);
}

}  // namespace
