// What the user sees when a pane cannot show its panorama: the browser's part, as a browser shows
// a plug-in's failed stream. The plug-in keeps its loading screen; the host names the file and
// the cause in a message over the pane (in a window and in a snapshot alike) and stops sending
// the pane idle events once its last frame is shown.
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <algorithm>
#include "Host.h"
#include "MovieKind.h"

namespace host {

// The plug-in takes a stream for an equirectangular JPEG by these in its URL, and for a cubic
// movie otherwise; the check of the data follows the same rule.
static bool TakenAsJPEG(const std::string& url) {
    for (const char* ext : {".jpeg", ".JPEG", ".jpg", ".JPG"})
        if (url.find(ext) != std::string::npos) return true;
    return false;
}

// Whether the bytes start with a JPEG header that reads (a truncated picture still does).
static bool HasJPEGHeader(const unsigned char* bytes, size_t length) {
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return false;
    tjhandle tj = tjInitDecompress();
    if (!tj) return true;   // nothing to tell with: leave it to the plug-in
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    bool ok = tjDecompressHeader3(tj, bytes, (unsigned long)std::min<size_t>(length, 0xFFFFFFFFul), &w, &h, &subsamp,
                                  &colorspace) == 0 && w > 0 && h > 0;
    tjDestroy(tj);
    return ok;
}

void CheckContent(Instance& inst) {
    const Stream& s = inst.stream;
    if (s.failed || !inst.contentFailure.empty() || s.path.empty()) return;
    int fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        return;   // the stream said what it could
    }
    size_t length = (size_t)st.st_size;
    void* map = length ? mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    close(fd);
    if (map == MAP_FAILED) return;
    const unsigned char* bytes = (const unsigned char*)map;
    if (length == 0) {
        inst.contentFailure = "the file is empty";
    } else if (TakenAsJPEG(s.url)) {
        if (!HasJPEGHeader(bytes, length)) inst.contentFailure = "not a JPEG";
    } else {
        MovieKind kind = ClassifyMovie(bytes, length, true);
        if (kind == kMovieVideo) inst.contentFailure = "is a video, not a cubic panorama";
        else if (kind != kMoviePanorama) inst.contentFailure = "not a panorama";
    }
    if (map) munmap(map, length);
    if (!inst.contentFailure.empty()) Note(inst.file + ": " + inst.contentFailure);
}

std::string FailureOf(const Instance& inst) {
    // A stream the end of the run cut short still shows what it was: its loading screen.
    if (inst.stream.cutShort) return "";
    if (inst.stream.failed) return inst.stream.cause.empty() ? inst.stream.error : inst.stream.cause;
    return inst.contentFailure;
}

bool WantsIdle(Instance& inst) {
    if (!inst.alive) return false;
    if (FailureOf(inst).empty()) return true;
    // One more, so that the frame without the progress bar is what stays.
    if (inst.stream.state != Stream::kClosed) return true;
    return inst.idleAfterFailure++ < 1;
}

// ---- The message ------------------------------------------------------------------------

static std::string Escaped(const std::string& text) {
    char* e = g_markup_escape_text(text.c_str(), (gssize)text.size());
    std::string out = e ? e : "";
    g_free(e);
    return out;
}

// The name the user gave the pane's file: the address, or the file's own name.
static std::string ShownName(const Instance& inst) {
    if (IsURL(inst.file)) return inst.file;
    size_t slash = inst.file.rfind('/');
    return slash == std::string::npos ? inst.file : inst.file.substr(slash + 1);
}

std::string NoticeText(const Instance& inst) {
    std::string cause = FailureOf(inst);
    return cause.empty() ? "" : ShownName(inst) + " cannot be shown: " + cause;
}

bool RenderNotice(const Instance& inst, double scale, Notice* notice) {
    std::string cause = FailureOf(inst);
    if (cause.empty() || inst.rect.width <= 0 || inst.rect.height <= 0) return false;
    const int pad = (int)(10 * scale + 0.5);
    int maxWidth = std::max(1, std::min(inst.rect.width - 2 * pad, (int)(460 * scale)));
    // Laid out once to learn its size, then drawn into a surface of exactly that size.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(probe);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, 13.0 * scale * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, (maxWidth - 2 * pad) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    std::string markup = "<b>" + Escaped(ShownName(inst)) + "</b>\n" + Escaped("cannot be shown: " + cause);
    pango_layout_set_markup(layout, markup.c_str(), -1);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    notice->width = std::min(inst.rect.width, tw + 2 * pad);
    notice->height = std::min(inst.rect.height, th + 2 * pad);
    notice->x = inst.rect.x + (inst.rect.width - notice->width) / 2;
    notice->y = inst.rect.y + (inst.rect.height - notice->height) / 2;
    cairo_destroy(cr);
    cairo_surface_destroy(probe);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, notice->width, notice->height);
    cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.16, 0.16, 0.17);
    cairo_paint(cr);
    double line = std::max(1.0, scale);
    cairo_set_line_width(cr, 2 * line);
    cairo_set_source_rgb(cr, 0.85, 0.25, 0.2);
    cairo_rectangle(cr, line, line, notice->width - 2 * line, notice->height - 2 * line);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, pad, pad);
    pango_cairo_update_layout(cr, layout);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(surface);
    notice->pixels.resize((size_t)notice->width * (size_t)notice->height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < notice->height; y++)
        memcpy(&notice->pixels[(size_t)y * (size_t)notice->width], data + (size_t)y * (size_t)stride,
               (size_t)notice->width * 4);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return true;
}

void DrawNoticeInto(const Notice& notice, unsigned char* rgba, int width, int height) {
    for (int y = 0; y < notice.height; y++) {
        int py = notice.y + y;
        if (py < 0 || py >= height) continue;
        for (int x = 0; x < notice.width; x++) {
            int px = notice.x + x;
            if (px < 0 || px >= width) continue;
            uint32_t p = notice.pixels[(size_t)y * (size_t)notice.width + (size_t)x];
            unsigned char* d = rgba + ((size_t)py * (size_t)width + (size_t)px) * 4;
            d[0] = (unsigned char)(p >> 16);
            d[1] = (unsigned char)(p >> 8);
            d[2] = (unsigned char)p;
            d[3] = 255;
        }
    }
}

}  // namespace host
