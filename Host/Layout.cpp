// Where the panes go in the window: a flow of rows, as a page of embeds would lay out.
#include <algorithm>
#include "Host.h"

namespace host {

// For three panes of 400x300 in a width of 1000, the first two land at x 4 and 408. The third
// would need 812 + 404 = 1216, so it starts a new row at y 308.
std::vector<PaneRect> FlowPanes(const std::vector<PaneSize>& sizes, int windowWidth) {
    std::vector<PaneRect> panes;
    int x = kPaneMargin, y = kPaneMargin, rowHeight = 0;
    for (const PaneSize& s : sizes) {
        // The first pane of a row is placed without this test; otherwise one wider than the window
        // would leave an empty row above it.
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

// Adds the right and bottom margins that FlowPanes left out of the rectangles. With no panes the
// extent is 0x0.
void LayoutExtent(const std::vector<PaneRect>& panes, int* width, int* height) {
    int w = 0, h = 0;
    for (const PaneRect& r : panes) {
        w = std::max(w, r.x + r.width + kPaneMargin);
        h = std::max(h, r.y + r.height + kPaneMargin);
    }
    *width = w;
    *height = h;
}

// Three panes of 800 and a maxWidth of 1700 grow the width from 808 to 1612; the third would make
// it 2416, so 1612 is returned.
int DefaultWindowWidth(const std::vector<PaneSize>& sizes, int maxWidth) {
    int width = kPaneMargin;
    for (size_t i = 0; i < sizes.size() && i < (size_t)kPanesAcross; i++) {
        int next = width + sizes[i].width + kPaneMargin;
        // Always room for the first pane; further ones only while the screen has room.
        if (i > 0 && maxWidth > 0 && next > maxWidth) break;
        width = next;
    }
    // The first pane was accepted unchecked, so the limit still has to be enforced here.
    if (maxWidth > 0) width = std::min(width, maxWidth);
    return width;
}

// NPRect holds unsigned 16-bit values; without the clamp 70000 would wrap to 4464.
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

// Right and bottom are exclusive, so panes that touch never both claim a point, and an empty clip
// holds none.
bool PointInClip(const NPRect& clip, int x, int y) {
    return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
}

}  // namespace host

// ---- The window's grid -----------------------------------------------------------------

namespace host {

namespace {

// The largest width and the largest height, possibly from different panes: 800x300 and 400x600
// give 800x600. Starting at 1x1 keeps FitScale from dividing by zero.
PaneSize Cell(const std::vector<PaneSize>& wishes) {
    PaneSize cell{1, 1};
    for (const PaneSize& s : wishes) {
        cell.width = std::max(cell.width, s.width);
        cell.height = std::max(cell.height, s.height);
    }
    return cell;
}

// How much the cells of a grid of the given columns must shrink to fit width x height.
double FitScale(const std::vector<PaneSize>& wishes, int columns, int width, int height) {
    // Rounded up, so a partly filled last row counts as a whole one. The columns must be at least
    // 1.
    int n = (int)wishes.size(), rows = (n + columns - 1) / columns;
    PaneSize cell = Cell(wishes);
    // The margins do not shrink, so they are taken off before dividing. Two wishes of 800x600 in
    // 1000x700 give min(988/1600, 692/600) = 0.6175 with two columns, and min(992/800, 688/1200) =
    // 0.573 with one. The result is negative when the margins alone exceed the window, which is
    // why callers cut it at 0.
    double across = (double)(width - (columns + 1) * kPaneMargin) / ((double)columns * cell.width);
    double down = (double)(height - (rows + 1) * kPaneMargin) / ((double)rows * cell.height);
    return std::min(1.0, std::min(across, down));
}

}  // namespace

int GridColumns(const std::vector<PaneSize>& wishes, int width, int height, int maxColumns) {
    int n = (int)wishes.size(), best = 1;
    double bestScale = -1.0;
    // The biggest panes win; among layouts that show them at their wished size, the widest rows,
    // as a page flows its embeds.
    for (int c = 1; c <= std::min(n, maxColumns); c++) {
        double s = FitScale(wishes, c, width, height);
        // Two layouts that both show the panes whole let the later one win, which has more
        // columns. Below full size a tie keeps the fewer columns, because the scale must grow by
        // more than the tolerance.
        bool whole = s >= 1.0 - 1e-9 && bestScale >= 1.0 - 1e-9;
        if (s > bestScale + 1e-9 || whole) {
            best = c;
            bestScale = std::max(bestScale, s);
        }
    }
    return best;
}

std::vector<PaneRect> GridPanes(const std::vector<PaneSize>& wishes, int width, int height) {
    std::vector<PaneRect> panes;
    if (wishes.empty()) return panes;
    // The panes fill the window's cells, whatever its shape: no bands of nothing beside them.
    int n = (int)wishes.size(), columns = GridColumns(wishes, width, height, n);
    int rows = (n + columns - 1) / columns;
    int across = std::max(columns, width - (columns + 1) * kPaneMargin);
    int down = std::max(rows, height - (rows + 1) * kPaneMargin);
    for (int i = 0; i < n; i++) {
        int c = i % columns, r = i / columns;
        // Edges from the whole width, so that the cells share its last pixels out evenly.
        int left = (int)((long)c * across / columns), right = (int)((long)(c + 1) * across / columns);
        int top = (int)((long)r * down / rows), bottom = (int)((long)(r + 1) * down / rows);
        PaneRect p;
        p.x = kPaneMargin + c * kPaneMargin + left;
        p.y = kPaneMargin + r * kPaneMargin + top;
        p.width = std::max(1, right - left);
        p.height = std::max(1, bottom - top);
        panes.push_back(p);
    }
    return panes;
}

PaneSize GridWindowSize(const std::vector<PaneSize>& wishes, int areaWidth, int areaHeight) {
    PaneSize size;
    if (wishes.size() == 1) {
        // One scale for both sides keeps the pane's proportions, and it is never enlarged:
        // 1600x1200 on an area of 800x900 gives min(0.5, 0.75), hence 800x600.
        double s = std::min(1.0, std::min((double)areaWidth / wishes[0].width, (double)areaHeight / wishes[0].height));
        size.width = std::max(1, (int)(wishes[0].width * s));
        size.height = std::max(1, (int)(wishes[0].height * s));
        return size;
    }
    int columns = GridColumns(wishes, areaWidth, areaHeight, kPanesAcross);
    double s = std::max(0.0, FitScale(wishes, columns, areaWidth, areaHeight));
    PaneSize cell = Cell(wishes);
    int rows = ((int)wishes.size() + columns - 1) / columns;
    // Built from the cell after rounding down, so the window matches whole-pixel cells and has no
    // stray pixels beyond the last margin.
    size.width = columns * std::max(1, (int)(cell.width * s)) + (columns + 1) * kPaneMargin;
    size.height = rows * std::max(1, (int)(cell.height * s)) + (rows + 1) * kPaneMargin;
    return size;
}

PaneSize GridMinimumSize(size_t panes) {
    PaneSize size{kMinPaneWidth, kMinPaneHeight};
    if (panes <= 1) return size;
    // The smallest column count whose square holds all panes. Five panes take 3 columns and 2
    // rows, so the minimum is 3 * 240 + 4 * 4 = 736 by 2 * 180 + 3 * 4 = 372.
    int columns = 1;
    while ((size_t)(columns * columns) < panes) columns++;
    int rows = ((int)panes + columns - 1) / columns;
    size.width = columns * kMinPaneWidth + (columns + 1) * kPaneMargin;
    size.height = rows * kMinPaneHeight + (rows + 1) * kPaneMargin;
    return size;
}

}  // namespace host
