#include "HostRun.h"

#include <png.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "TestBrowser.h"

namespace orvalund_test {

static std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

HostResult RunHost(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    TempDir dir;
    std::string cmd = "env";
    for (const auto& e : env) cmd += " " + ShellQuote(e);
    cmd += " " + ShellQuote(BuildDir() + "/orvalund-view");
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    cmd += " </dev/null >" + dir.file("out") + " 2>" + dir.file("err");
    int raw = system(cmd.c_str());
    HostResult r;
    r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFileBytes(dir.file("out"));
    r.err = ReadFileBytes(dir.file("err"));
    return r;
}

bool Picture::Load(const std::string& pngPath) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, pngPath.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    width = (int)image.width;
    height = (int)image.height;
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool Picture::Near(int x, int y, int r, int g, int b, int tolerance) const {
    const unsigned char* p = At(x, y);
    return abs(p[0] - r) <= tolerance && abs(p[1] - g) <= tolerance && abs(p[2] - b) <= tolerance;
}

}  // namespace orvalund_test
