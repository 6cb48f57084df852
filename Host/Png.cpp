// The snapshot of a headless run as a PNG file.
#include <png.h>
#include <string.h>
#include "Host.h"

namespace host {

// Checks the picture, then has libpng's simplified API write it as 8-bit RGBA; every failure
// returns false with a reason in error. The positive stride of width * 4 means packed rows, top
// row first.
bool WritePNG(const std::string& path, const unsigned char* rgba, int width, int height, std::string* error) {
    if (!rgba || width <= 0 || height <= 0) {
        *error = "no picture to write to " + path;
        return false;
    }
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba, width * 4, nullptr)) {
        *error = "cannot write " + path + ": " + image.message;
        // The reason is taken from image.message before the image is released.
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace host
