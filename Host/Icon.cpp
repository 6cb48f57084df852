// The window's icon: the square emblem of the installed icons (compiled in from
// packaging/icons), at a few sizes, handed to the window manager as _NET_WM_ICON (32-bit ARGB,
// one long per pixel).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <png.h>
#include <string.h>
#include <vector>
#include "Host.h"

namespace host {

struct EmbeddedIcon {
    int side;
    const unsigned char* png;
    size_t size;
};
extern const EmbeddedIcon kEmbeddedIcons[];
extern const int kEmbeddedIconCount;

namespace {

// One icon's width, height and pixels appended to out; false when its picture does not decode.
bool AddIcon(const EmbeddedIcon& icon, std::vector<unsigned long>* out) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, icon.png, icon.size)) return false;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    if (image.width != (png_uint_32)icon.side || image.height != (png_uint_32)icon.side ||
        !png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    out->push_back(image.width);
    out->push_back(image.height);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        out->push_back((unsigned long)rgba[i + 3] << 24 | (unsigned long)rgba[i] << 16 |
                       (unsigned long)rgba[i + 1] << 8 | rgba[i + 2]);
    return true;
}

}  // namespace

bool SetWindowIcon(Display* display, unsigned long window) {
    std::vector<unsigned long> data;
    for (int i = 0; i < kEmbeddedIconCount; i++)
        if (!AddIcon(kEmbeddedIcons[i], &data)) return false;
    if (data.empty()) return false;
    XChangeProperty(display, (::Window)window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, (const unsigned char*)data.data(), (int)data.size());
    return true;
}

}  // namespace host
