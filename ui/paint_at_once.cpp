// A window shown with all its controls painted at once: one bitmap, composed bottom
// first, goes to the screen in one copy, in place of a paint of its own for every
// control (each of which draws again all that lies below it). It paints exactly what
// the controls' own paints would: where that cannot be promised, nothing is done
// and the controls paint themselves as always.
#include "ui/kit_internal.h"

#include <vector>

namespace ui {
namespace detail {

namespace {

struct Node {
    HWND hwnd;
    Widget* widget;
    int parent;     // index in the list; -1 for the window itself
    RECT place;     // in the window's client coordinates
    RECT shows;     // place, within every parent's
    int end;        // one past its last descendant in the list
};

RECT place_in(HWND hwnd, HWND top) {
    RECT r;
    GetWindowRect(hwnd, &r);
    MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool is_control(HWND hwnd) {
    char cls[32] = {0};
    GetClassNameA(hwnd, cls, sizeof cls);
    return lstrcmpA(cls, kControlClass) == 0;
}

// Adds the visible children of nodes[parent] below it, bottom first, each followed by
// its own; false when one of them is not a kit control that paints itself plainly.
bool add_children(std::vector<Node>& nodes, int parent, HWND top) {
    std::vector<HWND> children;
    for (HWND c = GetWindow(nodes[parent].hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!IsWindowVisible(*it)) continue;
        Widget* w = is_control(*it) ? widget_of(*it) : nullptr;
        if (!w) return false;
        Node n{*it, w, parent, place_in(*it, top), RECT{}, 0};
        IntersectRect(&n.shows, &n.place, &nodes[parent].shows);
        nodes.push_back(n);
        const int index = static_cast<int>(nodes.size()) - 1;
        if (!add_children(nodes, index, top)) return false;
        nodes[index].end = static_cast<int>(nodes.size());
    }
    return true;
}

// Whether any descendant of nodes[s] shows within `area`.
bool descendant_shows_in(const std::vector<Node>& nodes, int s, const RECT& area) {
    RECT overlap;
    for (int d = s + 1; d < nodes[s].end; ++d)
        if (IntersectRect(&overlap, &nodes[d].shows, &area)) return true;
    return false;
}

// A transparent control's own paint draws over its parent and the siblings below it,
// but not over their children. Composed bottom first, what lies below it would also
// hold such a child; then the two would differ.
bool composes_as_painted(const std::vector<Node>& nodes) {
    for (int x = 1; x < static_cast<int>(nodes.size()); ++x) {
        if (nodes[x].widget->opaque) continue;
        for (int m = x; m > 0; m = nodes[m].parent) {
            const int parent = nodes[m].parent;
            for (int s = parent + 1; s < m; s = nodes[s].end)
                if (descendant_shows_in(nodes, s, nodes[x].shows)) return false;
            if (parent < 0 || nodes[parent].widget->opaque) break;
        }
    }
    return true;
}

void compose(const std::vector<Node>& nodes, HDC dc) {
    for (const Node& n : nodes) {
        if (IsRectEmpty(&n.shows)) continue;
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, n.shows.left, n.shows.top, n.shows.right, n.shows.bottom);
        // An opaque control is painted onto nothing, as on a bitmap of its own.
        if (n.widget->opaque) FillRect(dc, &n.shows, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        Canvas canvas{dc, n.place.left, n.place.top};
        n.widget->paint(canvas, n.place.right - n.place.left, n.place.bottom - n.place.top);
        RestoreDC(dc, saved);
    }
}

}  // namespace

bool paint_at_once(HWND top) {
    Widget* tw = widget_of(top);
    RECT client;
    if (!tw || !tw->opaque || !GetClientRect(top, &client) || IsRectEmpty(&client)) return false;
    std::vector<Node> nodes{Node{top, tw, -1, client, client, 0}};
    if (!add_children(nodes, 0, top)) return false;
    nodes[0].end = static_cast<int>(nodes.size());
    if (!composes_as_painted(nodes)) return false;
    PaintTarget target(client.right, client.bottom);
    HDC screen = GetDCEx(top, nullptr, DCX_CACHE);  // the children are not left out
    if (!target.dc() || !screen) {
        if (screen) ReleaseDC(top, screen);
        return false;
    }
    // A control that draws a picture scaled or greyed paints it a little differently
    // at another place in the bitmap than on its own: then the controls paint
    // themselves.
    const unsigned placed_before = g_placed_draws;
    compose(nodes, target.dc());
    if (g_placed_draws != placed_before) {
        ReleaseDC(top, screen);
        return false;
    }
    BitBlt(screen, 0, 0, client.right, client.bottom, target.dc(), 0, 0, SRCCOPY);
    ReleaseDC(top, screen);
    for (const Node& n : nodes) ValidateRect(n.hwnd, nullptr);
    return true;
}

}  // namespace detail
}  // namespace ui
