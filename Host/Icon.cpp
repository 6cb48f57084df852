// The window's icon: the logo artwork of the bundle, fitted into squares of a few sizes and
// handed to the window manager as _NET_WM_ICON (32-bit ARGB, one long per pixel).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <tiffio.h>
#include <algorithm>
#include <vector>
#include "Host.h"

namespace host {

namespace {

// Takes the place of libtiff's error and warning handlers, which would otherwise print to stderr.
void Silent(const char*, const char*, va_list) {}

// The image centred in a side x side square with a box filter, alpha-weighted.
void AddIcon(const std::vector<uint32_t>& abgr, int w, int h, int side, std::vector<unsigned long>* out) {
    // Source pixels per icon pixel, set by the longer side so that the whole image fits. For
    // 200x100 in a square of 32 the scale is 6.25, the image covers 32x16, and 8 transparent rows
    // remain above and below.
    double scale = std::max((double)w, (double)h) / side;
    int dw = std::max(1, (int)(w / scale)), dh = std::max(1, (int)(h / scale));
    int ox = (side - dw) / 2, oy = (side - dh) / 2;
    // Each icon in the property starts with its width and height, so one call appends 2 + side *
    // side values and calls for several sizes can follow one another.
    out->push_back((unsigned long)side);
    out->push_back((unsigned long)side);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            double sum[4] = {0, 0, 0, 0};
            int count = 0;
            if (x >= ox && x < ox + dw && y >= oy && y < oy + dh) {
                // The source range has at least one pixel even when a small image is enlarged: at
                // a scale of 0.25, icon column 1 would span 0 to 0 and becomes 0 to 1.
                int x0 = (int)((x - ox) * scale), x1 = std::max(x0 + 1, (int)((x - ox + 1) * scale));
                int y0 = (int)((y - oy) * scale), y1 = std::max(y0 + 1, (int)((y - oy + 1) * scale));
                for (int sy = y0; sy < y1 && sy < h; sy++)
                    for (int sx = x0; sx < x1 && sx < w; sx++) {
                        uint32_t p = abgr[(size_t)sy * (size_t)w + (size_t)sx];
                        double a = TIFFGetA(p) / 255.0;
                        sum[0] += TIFFGetR(p) * a;
                        sum[1] += TIFFGetG(p) * a;
                        sum[2] += TIFFGetB(p) * a;
                        sum[3] += a;
                        count++;
                    }
            }
            unsigned long pixel = 0;
            // A square with no source pixels, or only fully transparent ones, stays 0; the test
            // also keeps the colour division away from zero.
            if (count > 0 && sum[3] > 0) {
                unsigned long a = (unsigned long)(sum[3] / count * 255.0 + 0.5);
                unsigned long r = (unsigned long)(sum[0] / sum[3] + 0.5), g = (unsigned long)(sum[1] / sum[3] + 0.5),
                              b = (unsigned long)(sum[2] / sum[3] + 0.5);
                pixel = a << 24 | r << 16 | g << 8 | b;
            }
            out->push_back(pixel);
        }
}

}  // namespace

bool SetWindowIcon(Display* display, unsigned long window, const std::string& tiffPath) {
    // libtiff's handlers are global to the process, so the old ones are kept and put back below
    // before success or failure is decided.
    TIFFErrorHandler oldError = TIFFSetErrorHandler(Silent), oldWarning = TIFFSetWarningHandler(Silent);
    TIFF* tif = TIFFOpen(tiffPath.c_str(), "r");
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> abgr;
    bool ok = false;
    // The product is formed in 64 bits so that huge dimensions cannot wrap past the limit of 2^24
    // pixels, which is 4096x4096 or 64 MiB of raster.
    if (tif && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) && w > 0 &&
        h > 0 && (uint64_t)w * h <= (1u << 24)) {
        abgr.resize((size_t)w * h);
        // Row 0 has to be the top one, as AddIcon indexes the raster; libtiff's plain RGBA call
        // would put the bottom row first.
        ok = TIFFReadRGBAImageOriented(tif, w, h, abgr.data(), ORIENTATION_TOPLEFT, 0) != 0;
    }
    if (tif) TIFFClose(tif);
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    if (!ok) return false;
    std::vector<unsigned long> data;
    for (int side : {16, 32, 64, 128}) AddIcon(abgr, (int)w, (int)h, side, &data);
    // For format 32 Xlib expects an array of long, even where long has 64 bits. That is why the
    // data is unsigned long and the length counts elements, not bytes.
    XChangeProperty(display, (::Window)window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, (const unsigned char*)data.data(), (int)data.size());
    return true;
}

}  // namespace host
