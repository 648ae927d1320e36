// Composition: a control is painted through a memory bitmap, and a transparent one
// first gets what lies below it (its parent and the siblings under it).
#include "ui/kit_internal.h"

#include <vector>

namespace ui {
namespace detail {

namespace {

// The visible kit controls below `hwnd` among its siblings that overlap `area`
// (parent coordinates), painted bottom first.
void paint_siblings_below(HWND hwnd, const RECT& area, const Canvas& under) {
    HWND parent = GetParent(hwnd);
    std::vector<HWND> below;
    for (HWND s = GetWindow(hwnd, GW_HWNDNEXT); s; s = GetWindow(s, GW_HWNDNEXT)) below.push_back(s);
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
        if (!IsWindowVisible(*it)) continue;
        Widget* sw = widget_of(*it);
        if (!sw) continue;
        RECT sr;
        GetWindowRect(*it, &sr);
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&sr), 2);
        RECT overlap;
        if (!IntersectRect(&overlap, &sr, &area)) continue;
        Canvas sc = under;
        sc.ox += sr.left;
        sc.oy += sr.top;
        sw->paint(sc, sr.right - sr.left, sr.bottom - sr.top);
    }
}

}  // namespace

void paint_under(HWND hwnd, const Canvas& canvas) {
    HWND parent = GetParent(hwnd);
    Widget* pw = widget_of(parent);
    if (!pw) {
        canvas.fill(-canvas.ox, -canvas.oy, 4096, 4096, RGB(255, 255, 255));
        return;
    }
    RECT r;
    GetWindowRect(hwnd, &r);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    Canvas under = canvas;
    under.ox -= r.left;
    under.oy -= r.top;
    RECT pr;
    GetClientRect(parent, &pr);
    if (!pw->opaque) paint_under(parent, under);
    pw->paint(under, pr.right, pr.bottom);
    paint_siblings_below(hwnd, r, under);
}

HBITMAP create_argb_dib(int width, int height, void** bits) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

void paint_window(HWND hwnd, Widget* w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int width = rc.right > 0 ? rc.right : 1, height = rc.bottom > 0 ? rc.bottom : 1;
    // Only the part that shows is drawn: what the children cover or lies outside
    // the update is left out (a page under its full-size background, most of the
    // window under its frame).
    RECT shows;
    const int region = GetClipBox(dc, &shows);
    if (region == NULLREGION) {
        EndPaint(hwnd, &ps);
        return;
    }
    if (region == ERROR) shows = RECT{0, 0, width, height};
    const int sw = shows.right - shows.left, sh = shows.bottom - shows.top;
    PaintTarget target(sw, sh);
    if (target.dc()) {
        Canvas canvas{target.dc(), -shows.left, -shows.top};
        if (!w->opaque) paint_under(hwnd, canvas);
        w->paint(canvas, width, height);
        BitBlt(dc, shows.left, shows.top, sw, sh, target.dc(), 0, 0, SRCCOPY);
    }
    EndPaint(hwnd, &ps);
}

bool on_paint(Widget& w, UINT msg, LRESULT& result) {
    if (msg == WM_ERASEBKGND) {
        result = 1;
        return true;
    }
    if (msg != WM_PAINT) return false;
    paint_window(w.hwnd, &w);
    result = 0;
    return true;
}

}  // namespace detail
}  // namespace ui
