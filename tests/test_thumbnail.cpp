// The thumbnail preview: its URL beside the stream's, downloaded over http from a server this
// test starts and over file URLs, its accepted sizes, its colour key and its retries.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Fixtures.h"
#include "LoopbackServer.h"
#include "render_fixture.h"
#include "texture.h"

using namespace orvalund_test;

namespace {

// A static file server on 127.0.0.1 over a folder, with its request log.
class HttpServer {
public:
    // Takes a port from BindLoopback, closes that socket so the port is free again, then forks a
    // child that runs Python's http.server on it over root. The constructor waits for the server
    // to answer but reports no failure itself, so a test must check ready() before it relies on
    // the server.
    explicit HttpServer(const std::string& root) : log_(logDir_.file("requests.log")) {
        int s = BindLoopback(&port_);
        if (s >= 0) close(s);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons((uint16_t)port_);
        std::string port = std::to_string(port_);
        pid_ = fork();
        if (pid_ == 0) {
            // Standard output and standard error both go to the log, since http.server writes its
            // request lines to standard error. O_TRUNC starts the log empty.
            int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execlp("python3", "python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", root.c_str(),
                   port.c_str(), (char*)nullptr);
            // Reached when execlp fails. _exit ends the child at once, without running the exit
            // handlers and static destructors it inherited from the test program.
            _exit(127);
        }
        // Ready once it accepts a connection.
        for (int tries = 0; tries < 400 && !ready_; tries++) {
            // Each try takes a new socket, because a socket whose connect failed can't be relied
            // on for another attempt. The sleeps add up to at most 400 * 25 ms = 10 s, after which
            // ready_ stays false.
            int c = socket(AF_INET, SOCK_STREAM, 0);
            ready_ = connect(c, (sockaddr*)&addr, sizeof addr) == 0;
            close(c);
            if (!ready_) usleep(25000);
        }
    }
    ~HttpServer() {
        // After a failed fork pid_ is -1, and kill(-1, ...) would signal every process this user
        // may signal, so the check matters. waitpid then reaps the child, which has ended before
        // the members below are destroyed.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Reads the log anew at each call, so a test can compare what was requested before and after a
    // step.
    std::string requests() const { return ReadFileBytes(log_); }

private:
    // Must stay declared before log_: members are initialised in declaration order, and the path
    // in log_ is made from this folder.
    TempDir logDir_;
    std::string log_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// A JPEG made of eight horizontal bands of 32 rows (best quality, no subsampling). A grey one
// holds one component and decodes to exactly its levels; colours may come back one step off.
std::string BandsJPEG(const std::vector<Rgb>& bands, bool grey) {
    // bands needs at least eight entries, as y / 32 runs from 0 to 7 over the 256 rows. The
    // 256x256 size is one the thumbnail loader accepts.
    const int w = 256, h = 256;
    const int components = grey ? 1 : 3;
    std::vector<unsigned char> pixels((size_t)w * h * components);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Rgb c = bands[(size_t)(y / 32)];
            // Rows are packed without padding. For x = 100, y = 16 the offset is (16 * 256 + 100)
            // * 3 = 12588 in colour and 4196 in grey.
            unsigned char* p = &pixels[((size_t)y * w + x) * components];
            p[0] = (unsigned char)c.r;
            // A grey image takes its level from the red value alone, so its bands should have
            // three equal values.
            if (!grey) p[1] = (unsigned char)c.g, p[2] = (unsigned char)c.b;
        }
    return EncodeJPEG(pixels, w, h, grey ? TJSAMP_GRAY : TJSAMP_444, 100, grey ? TJPF_GRAY : TJPF_RGB);
}

// The tests put images in site and reach them through an HttpServer over it or through file URLs.
// Instance stores the THUMBNAIL value, Load or NewStream starts the loading, and the checks then
// read the instance's record and the captured output.
class ThumbnailTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // mkdir makes one level at a time, so the parents come first.
        mkdir(site.file("pano").c_str(), 0700);
        mkdir(site.file("pano/tour").c_str(), 0700);
        mkdir(site.file("pano/tour/thumbs").c_str(), 0700);
    }
    // An instance with a draw context and the given THUMBNAIL value.
    NPP Instance(const std::string& thumbnail) {
        NPP npp = NewInstance({{"THUMBNAIL", thumbnail}});
        // A fatal gtest assertion can't be used in a function that returns a value, so failure is
        // passed on as null and the callers assert on it.
        if (!npp) return nullptr;
        TestPane& pane = NewPane(64, 64, 0, 0, 64, 64);
        SetWindow(npp, pane);
        return npp;
    }
    // Calls LoadThumbnail directly, without a stream, and returns what it wrote. The tests take an
    // empty result as the sign that the call had nothing left to do.
    std::string Load(NPP npp, const std::string& streamURL) {
        return CaptureStdout([&] { LoadThumbnail(browser.Slot(npp), streamURL.c_str()); });
    }
    // NPP_NewStream of a 1000-byte movie at url, as a browser starts it; stream, which the caller
    // keeps until the stream ends, points at url. Returns what the plug-in wrote.
    std::string NewStream(NPP npp, const std::string& url, NPStream* stream) {
        *stream = NPStream{};
        stream->url = url.c_str();
        stream->end = 1000;
        uint16_t stype = 0;
        char mime[] = "video/quicktime";
        return CaptureStdout([&] { browser.funcs().newstream(npp, mime, stream, false, &stype); });
    }
    TempDir site;
};

TEST_F(ThumbnailTest, TheURLIsTheStreamsDirectoryFollowedByTheValue) {
    HttpServer server(site.path());
    ASSERT_TRUE(server.ready());
    WriteFileBytes(site.file("pano/tour/thumbs/room.jpg"), MakeSolidJPEG(512, 256, 90, 120, 200));
    struct Case {
        std::string value;
        std::string expectedURL;
        bool loads;
    } cases[] = {
        {"thumbs/room.jpg", server.base() + "/pano/tour/thumbs/room.jpg", true},
        // A full URL is appended all the same (and is found nowhere there).
        {"http://example.invalid/thumbs/room.jpg", server.base() + "/pano/tour/http://example.invalid/thumbs/room.jpg",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case has its own instance, because a load changes the record: a success sets
        // thumbnailLoaded and a refusal empties thumbnailURL.
        NPP npp = Instance(c.value);
        ASSERT_NE(npp, nullptr);
        std::string out = Load(npp, server.base() + "/pano/tour/room.mov");
        MyInstanceType& r = browser.Record(npp);
        // The stream URL is cut after its last slash, so ".../pano/tour/room.mov" gives
        // ".../pano/tour/" plus the value. The newline at the end of the searched text proves that
        // nothing follows the URL.
        EXPECT_NE(out.find("LOADING THUMBNAIL-------\nURL to thumbnail = " + c.expectedURL + "\n"), std::string::npos)
            << out;
        EXPECT_EQ(r.thumbnailLoaded, c.loads ? 1 : 0);
        if (c.loads) {
            EXPECT_NE(out.find("Thumbnail loaded.\n"), std::string::npos);
            EXPECT_EQ(r.thumbnailShape, 2);
            ASSERT_NE(r.thumbnailTexture, kNoTexture);
            // glIsTexture answers for the current context, so the instance's own context has to be
            // current first.
            MakeCurrent(npp);
            EXPECT_TRUE(glIsTexture(r.thumbnailTexture));
            EXPECT_EQ(gTempImageGWorld, nullptr);
        } else {
            EXPECT_NE(out.find("DownloadURL: URLSimpleDownload failed!  "), std::string::npos) << out;
            EXPECT_NE(out.find("Error downloading thumbnail!\n"), std::string::npos);
            // A failed download leaves the value in place, while a refusal empties it; that
            // difference decides whether a later call tries again.
            EXPECT_EQ(std::string(r.thumbnailURL), c.value) << "kept for another try";
            EXPECT_EQ(r.thumbnailTexture, kNoTexture);
        }
    }
}

TEST_F(ThumbnailTest, AStreamURLWithoutASlashGivesUpForGood) {
    NPP npp = Instance("thumb.jpg");
    ASSERT_NE(npp, nullptr);
    std::string out = Load(npp, "room.mov");
    EXPECT_EQ(out, "LOADING THUMBNAIL-------\nNPP_NewStream: no / in thumbnail URL\n");
    EXPECT_EQ(browser.Record(npp).thumbnailURL[0], '\0');
    // This URL does have slashes, so the silence comes from the emptied thumbnailURL and not from
    // the same complaint being met again.
    EXPECT_EQ(Load(npp, "file:///tmp/room.mov"), "");
}

TEST_F(ThumbnailTest, OnlyTheFourSizesAreAcceptedAndARefusalIsFinal) {
    struct Case {
        int w, h;
        // Shape 1 is a square and 2 an image twice as wide as high. The order counts: 512x256 is
        // accepted and 256x512 refused.
        SInt32 shape;   // 0: refused
    } cases[] = {{512, 512, 1}, {256, 256, 1}, {512, 256, 2}, {256, 128, 2}, {300, 300, 0}, {256, 512, 0},
                 {32767, 32767, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::string name = "t" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".jpg";
        // The largest size is only claimed, by a small image's header: the size is refused
        // from the header, before any pixel memory is taken.
        WriteFileBytes(site.file(name), c.w > 512 ? ClaimJPEGSize(MakeSolidJPEG(16, 16, 200, 200, 200), c.w, c.h)
                                                  : MakeSolidJPEG(c.w, c.h, 200, 200, 200));
        NPP npp = Instance(name);
        ASSERT_NE(npp, nullptr);
        // No pano.jpg is ever written: the stream's URL lends its folder and its last part is
        // dropped.
        std::string url = "file://" + site.file("pano.jpg");
        std::string out = Load(npp, url);
        MyInstanceType& r = browser.Record(npp);
        if (c.shape != 0) {
            EXPECT_EQ(r.thumbnailLoaded, 1);
            EXPECT_EQ(r.thumbnailShape, c.shape);
        } else {
            EXPECT_NE(out.find("Thumbnail image is not 512x512, 512x256, 256x256 or 256x128, so we can't use it!\n"),
                      std::string::npos);
            EXPECT_EQ(r.thumbnailLoaded, 0);
            EXPECT_EQ(r.thumbnailURL[0], '\0');
            EXPECT_EQ(r.thumbnailTexture, kNoTexture);
            EXPECT_EQ(r.thumbnailBuffer, nullptr);
            EXPECT_EQ(out.find("JPEG data:"), std::string::npos) << "decoded although refused";
            EXPECT_EQ(Load(npp, url), "") << "not tried again";
        }
    }
    // Bytes that are no JPEG give up for good too.
    WriteFileBytes(site.file("bad.jpg"), "not a picture");
    NPP npp = Instance("bad.jpg");
    std::string out = Load(npp, "file://" + site.file("pano.jpg"));
    EXPECT_NE(out.find("DrawJPEGFromRAMIntoBuffer:  CGImageCreateWithJPEGDataProvider failed!\n"), std::string::npos);
    EXPECT_EQ(browser.Record(npp).thumbnailURL[0], '\0');
}

TEST_F(ThumbnailTest, NearBlackPixelsAreKeyedOut) {
    struct Band {
        Rgb colour;
        int alpha;
    };
    // Grey levels on both sides of both limits; colours well inside their ranges.
    const std::vector<Band> grey = {{{0, 0, 0}, 0},     {{2, 2, 2}, 0},       {{3, 3, 3}, 96},    {{6, 6, 6}, 96},
                                    {{7, 7, 7}, 255},   {{200, 200, 200}, 255}, {{1, 1, 1}, 0},   {{5, 5, 5}, 96}};
    // One channel out of the dark range is enough for full alpha: {12, 0, 0} and {4, 12, 4} expect
    // 255 although their other channels are near black.
    const std::vector<Band> colour = {{{1, 0, 0}, 0},     {{0, 1, 1}, 0},      {{4, 5, 3}, 96},   {{4, 4, 5}, 96},
                                      {{12, 0, 0}, 255},  {{0, 0, 12}, 255},   {{4, 12, 4}, 255}, {{90, 120, 200}, 255}};
    for (bool isGrey : {true, false}) {
        SCOPED_TRACE(isGrey ? "grey" : "colour");
        const std::vector<Band>& bands = isGrey ? grey : colour;
        std::vector<Rgb> colours;
        for (const Band& b : bands) colours.push_back(b.colour);
        std::string name = isGrey ? "grey.jpg" : "colour.jpg";
        WriteFileBytes(site.file(name), BandsJPEG(colours, isGrey));
        NPP npp = Instance(name);
        ASSERT_NE(npp, nullptr);
        Load(npp, "file://" + site.file("pano.jpg"));
        MyInstanceType& r = browser.Record(npp);
        ASSERT_EQ(r.thumbnailLoaded, 1);
        const int tolerance = isGrey ? 0 : 1;
        for (size_t i = 0; i < bands.size(); i++) {
            // Samples column 100 of the middle row of band i, away from the band's edges, at four
            // bytes a pixel. For i = 2 that is row 80, so the offset is (80 * 256 + 100) * 4 =
            // 82320.
            const UInt8* p = r.thumbnailBuffer + ((size_t)(32 * i + 16) * 256 + 100) * 4;
            SCOPED_TRACE(Describe(bands[i].colour));
            // The colour bytes stay as decoded.
            ASSERT_NEAR(p[1], bands[i].colour.r, tolerance);
            ASSERT_NEAR(p[2], bands[i].colour.g, tolerance);
            ASSERT_NEAR(p[3], bands[i].colour.b, tolerance);
            // Alpha is the first byte of a pixel, before red, green and blue. It is checked after
            // the colours, as a wrongly decoded colour would make the expected alpha meaningless.
            EXPECT_EQ(p[0], bands[i].alpha);
        }
    }
}

TEST_F(ThumbnailTest, NothingIsFetchedBeforeTheDrawContextAndTheContextsCallLoadsIt) {
    HttpServer server(site.path());
    ASSERT_TRUE(server.ready());
    WriteFileBytes(site.file("pano/tour/thumbs/room.jpg"), MakeSolidJPEG(256, 128, 10, 20, 30));
    // Uses NewInstance and not Instance, which would already give the plug-in a pane and with it a
    // draw context.
    NPP npp = NewInstance({{"THUMBNAIL", "thumbs/room.jpg"}});
    ASSERT_NE(npp, nullptr);
    std::string url = server.base() + "/pano/tour/room.mov";
    NPStream stream;
    std::string out = NewStream(npp, url, &stream);
    EXPECT_NE(out.find("Cannot show thumbnail because OpenGL draw context not created yet\n"), std::string::npos)
        << out;
    EXPECT_EQ(server.requests().find("room.jpg"), std::string::npos);

    TestPane& pane = NewPane(64, 64, 0, 0, 64, 64);
    // The stream is still open here, and this call alone brings the thumbnail in: the test passes
    // no URL again. url and stream must therefore live until destroystream below.
    out = SetWindow(npp, pane);
    MyInstanceType& r = browser.Record(npp);
    EXPECT_NE(out.find("Thumbnail loaded.\n"), std::string::npos) << out;
    EXPECT_EQ(r.thumbnailLoaded, 1);
    EXPECT_EQ(r.thumbnailShape, 2);
    EXPECT_NE(server.requests().find("GET /pano/tour/thumbs/room.jpg"), std::string::npos);
    CaptureStdout([&] { browser.funcs().destroystream(npp, &stream, NPRES_DONE); });
}

TEST_F(ThumbnailTest, AStreamsThumbnailIsMadeInItsOwnInstancesContext) {
    // Two panes: the second one's stream starts, and its thumbnail arrives, while the first
    // one's context was the last made current.
    WriteFileBytes(site.file("thumbs.jpg"), MakeSolidJPEG(256, 128, 200, 40, 40));
    NPP second = Instance("thumbs.jpg");
    ASSERT_NE(second, nullptr);
    NPP first = Instance("");
    ASSERT_NE(first, nullptr);
    // Drawing first leaves its context current, so the load for second has to switch contexts
    // itself.
    Draw(first);
    std::string url = "file://" + site.file("room.mov");
    NPStream stream;
    std::string out = NewStream(second, url, &stream);
    MyInstanceType& r = browser.Record(second);
    ASSERT_EQ(r.thumbnailLoaded, 1) << out;
    GLuint name = r.thumbnailTexture;
    // Gives the size of the texture called name as seen in npp's context, or "0 x 0" when that
    // context has no such texture.
    auto sizeIn = [&](NPP npp) {
        MakeCurrent(npp);
        GLint w = 0, h = 0;
        if (glIsTexture(name)) {
            glBindTexture(GL_TEXTURE_2D, name);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        }
        return std::to_string(w) + " x " + std::to_string(h);
    };
    EXPECT_EQ(sizeIn(second), "256 x 128");
    // Compares sizes because texture names are plain numbers that each context may hand out for
    // itself: the first context can own an unrelated texture with the same name.
    EXPECT_NE(sizeIn(first), "256 x 128");
    CaptureStdout([&] { browser.funcs().destroystream(second, &stream, NPRES_DONE); });
}

TEST_F(ThumbnailTest, AFailedDownloadIsTriedAgainByTheNextCall) {
    HttpServer server(site.path());
    ASSERT_TRUE(server.ready());
    NPP npp = Instance("thumbs/later.jpg");
    ASSERT_NE(npp, nullptr);
    std::string url = server.base() + "/pano/tour/room.mov";
    std::string out = Load(npp, url);
    EXPECT_NE(out.find("Error downloading thumbnail!\n"), std::string::npos) << out;
    MyInstanceType& r = browser.Record(npp);
    EXPECT_EQ(r.thumbnailLoaded, 0);
    // The file appears between the two calls, so the same instance and URL that failed before now
    // succeed.
    WriteFileBytes(site.file("pano/tour/thumbs/later.jpg"), MakeSolidJPEG(512, 512, 10, 20, 30));
    out = Load(npp, url);
    EXPECT_NE(out.find("Thumbnail loaded.\n"), std::string::npos) << out;
    EXPECT_EQ(r.thumbnailShape, 1);
    // Once loaded, further calls do nothing.
    EXPECT_EQ(Load(npp, url), "");
}

TEST_F(ThumbnailTest, AURLTooLongForItsBufferIsRefusedForGood) {
    NPP npp = Instance("t.jpg");
    ASSERT_NE(npp, nullptr);
    // The folder part alone is 8 + 1020 + 1 = 1029 characters, and "t.jpg" makes it 1034, past the
    // limit of 1023.
    std::string url = "file:///" + std::string(1020, 'd') + "/room.mov";
    std::string out = Load(npp, url);
    EXPECT_NE(out.find("LoadThumbnail: the thumbnail's URL is longer than 1023 characters, so we can't use it!\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(browser.Record(npp).thumbnailURL[0], '\0');
}

}  // namespace
