// Where the panes go in the window: a flow of rows, as a page of embeds would lay out.
#include <algorithm>
#include "Host.h"

namespace host {

std::vector<PaneRect> FlowPanes(const std::vector<PaneSize>& sizes, int windowWidth) {
    std::vector<PaneRect> panes;
    int x = kPaneMargin, y = kPaneMargin, rowHeight = 0;
    for (const PaneSize& s : sizes) {
        if (x > kPaneMargin && x + s.width + kPaneMargin > windowWidth) {
            y += rowHeight + kPaneMargin;
            x = kPaneMargin;
            rowHeight = 0;
        }
        PaneRect r;
        r.x = x;
        r.y = y;
        r.width = s.width;
        r.height = s.height;
        panes.push_back(r);
        x += s.width + kPaneMargin;
        rowHeight = std::max(rowHeight, s.height);
    }
    return panes;
}

void LayoutExtent(const std::vector<PaneRect>& panes, int* width, int* height) {
    int w = 0, h = 0;
    for (const PaneRect& r : panes) {
        w = std::max(w, r.x + r.width + kPaneMargin);
        h = std::max(h, r.y + r.height + kPaneMargin);
    }
    *width = w;
    *height = h;
}

int DefaultWindowWidth(const std::vector<PaneSize>& sizes, int maxWidth) {
    int width = kPaneMargin;
    for (size_t i = 0; i < sizes.size() && i < (size_t)kPanesAcross; i++) {
        int next = width + sizes[i].width + kPaneMargin;
        // Always room for the first pane; further ones only while the screen has room.
        if (i > 0 && maxWidth > 0 && next > maxWidth) break;
        width = next;
    }
    if (maxWidth > 0) width = std::min(width, maxWidth);
    return width;
}

static uint16_t Clamp16(int v) { return (uint16_t)std::max(0, std::min(v, 65535)); }

NPRect ClipPane(const PaneRect& pane, int contentWidth, int contentHeight) {
    int left = std::max(pane.x, 0);
    int top = std::max(pane.y, 0);
    int right = std::min(pane.x + pane.width, contentWidth);
    int bottom = std::min(pane.y + pane.height, contentHeight);
    // A pane wholly outside keeps an empty rectangle at its corner rather than a negative one.
    if (right < left) right = left;
    if (bottom < top) bottom = top;
    NPRect clip;
    clip.top = Clamp16(top);
    clip.left = Clamp16(left);
    clip.bottom = Clamp16(bottom);
    clip.right = Clamp16(right);
    return clip;
}

bool PointInClip(const NPRect& clip, int x, int y) {
    return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
}

}  // namespace host
