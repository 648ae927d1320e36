// Drawing helpers: fills, rounded shapes, lines, pictures (greyed when disabled) and
// text onto a control's memory bitmap, at the control's origin.
#include "ui/kit_internal.h"

namespace ui {
namespace detail {

// Counts only the pictures drawn through GDI+ DrawImage, meaning scaled or disabled ones; the
// unscaled alpha-blend path in picture leaves it unchanged.
unsigned g_placed_draws = 0;

namespace {

Gdiplus::Color gdiplus_color(COLORREF color, BYTE alpha = 255) {
    return Gdiplus::Color(alpha, GetRValue(color), GetGValue(color), GetBValue(color));
}

// Builds the outline from four quarter arcs of diameter 2r, going clockwise from the top-left
// corner, and a radius of zero or less gives a plain rectangle. For example, x=0, w=10, r=3 gives
// d=6, so the top-right arc starts at x=4.
void rounded_path(Gdiplus::GraphicsPath& path, float x, float y, float w, float h, float r) {
    if (r <= 0) {
        path.AddRectangle(Gdiplus::RectF(x, y, w, h));
        return;
    }
    const float d = r * 2;
    path.AddArc(x, y, d, d, 180, 90);
    path.AddArc(x + w - d, y, d, d, 270, 90);
    path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
    path.AddArc(x, y + h - d, d, d, 90, 90);
    path.CloseFigure();
}

}  // namespace

void Canvas::fill(int x, int y, int w, int h, COLORREF color) const {
    // The rectangle is moved by the canvas origin. FillRect leaves out the right and bottom edges,
    // so exactly w by h pixels are filled.
    RECT r{x + ox, y + oy, x + ox + w, y + oy + h};
    GdiObject<HBRUSH> b(CreateSolidBrush(color));
    FillRect(dc, &r, b.get());
}

void Canvas::round_fill(int x, int y, int w, int h, int radius, COLORREF color, BYTE alpha) const {
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::SolidBrush brush(gdiplus_color(color, alpha));
    Gdiplus::GraphicsPath path;
    rounded_path(path, static_cast<float>(x + ox), static_cast<float>(y + oy), static_cast<float>(w),
                 static_cast<float>(h), static_cast<float>(radius));
    g.FillPath(&brush, &path);
}

void Canvas::round_frame(int x, int y, int w, int h, int radius, COLORREF color) const {
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen pen(gdiplus_color(color), 1.0f);
    Gdiplus::GraphicsPath path;
    // Moving in half a pixel and shrinking by one puts a 1-pixel pen on pixel centres. For x=0 and
    // w=10, the path runs from 0.5 to 9.5, and the stroke stays within pixels 0 to 9.
    rounded_path(path, x + ox + 0.5f, y + oy + 0.5f, w - 1.0f, h - 1.0f, static_cast<float>(radius));
    g.DrawPath(&pen, &path);
}

void Canvas::line(float x1, float y1, float x2, float y2, COLORREF color, float width) const {
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen pen(gdiplus_color(color), width);
    g.DrawLine(&pen, x1 + ox, y1 + oy, x2 + ox, y2 + oy);
}

void Canvas::picture(const PicturePtr& pic, int frame, int x, int y, int w, int h, bool disabled) const {
    if (!pic || pic->frame_count() == 0) return;
    // A frame index out of range falls back to the first frame instead of skipping the draw.
    if (frame < 0 || frame >= pic->frame_count()) frame = 0;
    if (!disabled && w == pic->width() && h == pic->height()) {
        // Unscaled: blended straight from the premultiplied pixels, as GDI+ would.
        HBITMAP dib = pic->frame_dib(frame);
        // No DC is created when the frame has no DIB, so the check below returns without drawing.
        MemoryDc source(dib ? CreateCompatibleDC(dc) : nullptr);
        if (!source) return;
        HGDIOBJ old = SelectObject(source.get(), dib);
        const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        GdiAlphaBlend(dc, x + ox, y + oy, w, h, source.get(), 0, 0, w, h, blend);
        // Puts the original bitmap back into the temporary DC before it goes out of scope.
        SelectObject(source.get(), old);
        return;
    }
    auto* bmp = static_cast<Gdiplus::Bitmap*>(pic->frame(frame));
    if (!bmp) return;
    ++g_placed_draws;
    Gdiplus::Graphics g(dc);
    // This is only reached at natural size when the picture is disabled. Nearest neighbour then
    // keeps pixels sharp, and bicubic is used for any scaling.
    g.SetInterpolationMode(w == pic->width() && h == pic->height() ? Gdiplus::InterpolationModeNearestNeighbor
                                                                   : Gdiplus::InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    Gdiplus::Rect dest(x + ox, y + oy, w, h);
    if (!disabled) {
        g.DrawImage(bmp, dest, 0, 0, pic->width(), pic->height(), Gdiplus::UnitPixel);
        return;
    }
    // Disabled: grey and lighter.
    Gdiplus::ColorMatrix m = {{{0.3f, 0.3f, 0.3f, 0, 0},
                               {0.59f, 0.59f, 0.59f, 0, 0},
                               {0.11f, 0.11f, 0.11f, 0, 0},
                               {0, 0, 0, 0.55f, 0},
                               {0.15f, 0.15f, 0.15f, 0, 1}}};
    Gdiplus::ImageAttributes attr;
    attr.SetColorMatrix(&m);
    g.DrawImage(bmp, dest, 0, 0, pic->width(), pic->height(), Gdiplus::UnitPixel, &attr);
}

void Canvas::text(const std::string& s, int x, int y, int w, int h, const TextStyle& style, COLORREF color,
                  UINT format) const {
    RECT r{x + ox, y + oy, x + ox + w, y + oy + h};
    // The style's font is selected only for this call and the previous font is restored
    // afterwards, so the DC's state is left as it was.
    HGDIOBJ old = SelectObject(dc, font_for(style));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    // DT_NOPREFIX is always added, so '&' is drawn literally rather than turned into an underline.
    DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &r, format | DT_NOPREFIX);
    SelectObject(dc, old);
}

}  // namespace detail
}  // namespace ui
