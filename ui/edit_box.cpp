// The edit field: Windows' own edit control taken over by the kit. The kit draws its
// flat frame in the non-client area (with room above and below that centres one
// line), gives it the kit's face, answers the parent's colour questions and raises
// its change notifications through the control's handler.
#include "ui/kit_internal.h"

namespace ui {

using detail::apply;
using detail::Canvas;
using detail::Widget;

namespace {

constexpr COLORREF kField = RGB(255, 255, 255);
constexpr COLORREF kFrame = RGB(160, 170, 184);
constexpr COLORREF kFocusFrame = RGB(30, 136, 229);
constexpr int kMargin = 4;  // between the frame and the text, left and right

// The height of one line of text in this font.
int line_height_of(HFONT font) {
    detail::ScreenDc dc(GetDC(nullptr));
    HGDIOBJ old = SelectObject(dc.get(), font);
    RECT r{0, 0, 1000, 1000};
    DrawTextA(dc.get(), "中", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc.get(), old);
    return r.bottom - r.top;
}

// Paints the frame of a window whose client area is `client` (window coordinates),
// w x h: the room outside the client area white, then the one-pixel frame.
void paint_frame_on(HDC dc, const RECT& client, int w, int h, COLORREF frame) {
    const Canvas c{dc, 0, 0};
    c.fill(0, 0, w, client.top, kField);
    c.fill(0, client.bottom, w, h - client.bottom, kField);
    c.fill(0, 0, client.left, h, kField);
    c.fill(client.right, 0, w - client.right, h, kField);
    c.fill(0, 0, w, 1, frame);
    c.fill(0, h - 1, w, 1, frame);
    c.fill(0, 0, 1, h, frame);
    c.fill(w - 1, 0, 1, h, frame);
}

struct EditWidget : Widget {
    WNDPROC base_proc = nullptr;  // Windows' procedure of the edit field
    detail::GdiObject<HBRUSH> field{CreateSolidBrush(kField)};
    std::function<void()> change;
    int line_height = 0;
    bool focused = false;

    LRESULT base(UINT msg, WPARAM wp, LPARAM lp) const { return CallWindowProcA(base_proc, hwnd, msg, wp, lp); }

    void apply_style() {
        const HFONT font = detail::font_for(style);
        line_height = line_height_of(font);
        base(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        base(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(kMargin, kMargin));
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    void style_changed() override { apply_style(); }

    // The client area: inside the one-pixel frame, one line high and centred.
    void inset(RECT& r) const {
        const int room = r.bottom - r.top - 2 - line_height;
        const int above = room > 0 ? room / 2 : 0, below = room > 0 ? room - above : 0;
        r.left += 1;
        r.right -= 1;
        r.top += 1 + above;
        r.bottom -= 1 + below;
    }

    void paint_frame() const {
        RECT wr, client;
        GetWindowRect(hwnd, &wr);
        GetClientRect(hwnd, &client);
        MapWindowPoints(hwnd, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
        const RECT inner{client.left - wr.left, client.top - wr.top, client.right - wr.left, client.bottom - wr.top};
        // The non-client area is reached only through the window's DC, which goes back
        // to its window (no owner of base/handles.h keeps the window beside the DC).
        HDC dc = GetWindowDC(hwnd);
        if (!dc) return;
        paint_frame_on(dc, inner, wr.right - wr.left, wr.bottom - wr.top, focused ? kFocusFrame : kFrame);
        ReleaseDC(hwnd, dc);
    }

    LRESULT message(UINT msg, WPARAM wp, LPARAM lp, bool& handled) override {
        handled = true;
        switch (msg) {
            case WM_NCCALCSIZE:
                inset(wp ? reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0] : *reinterpret_cast<RECT*>(lp));
                return 0;
            case WM_NCPAINT:
                paint_frame();
                return 0;
            case WM_NCHITTEST:  // the room above and below the line takes clicks too
                return HTCLIENT;
            case WM_SETFOCUS:
            case WM_KILLFOCUS: {
                const LRESULT r = base(msg, wp, lp);
                focused = msg == WM_SETFOCUS;
                paint_frame();
                return r;
            }
            default:
                handled = false;
                return 0;
        }
    }

    LRESULT reflected(UINT msg, WPARAM wp, LPARAM, bool& handled) override {
        handled = true;
        if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORSTATIC) {  // STATIC: disabled
            const HDC dc = reinterpret_cast<HDC>(wp);
            SetTextColor(dc, text_color);
            SetBkColor(dc, kField);
            return reinterpret_cast<LRESULT>(field.get());
        }
        if (msg == WM_COMMAND && HIWORD(wp) == EN_CHANGE) {
            std::function<void()> handler = change;
            if (handler) handler();
            return 0;
        }
        handled = false;
        return 0;
    }
};

LRESULT CALLBACK edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* w = static_cast<EditWidget*>(static_cast<Widget*>(GetPropA(hwnd, detail::kWidgetProperty)));
    if (!w) return DefWindowProcA(hwnd, msg, wp, lp);
    const WNDPROC base_proc = w->base_proc;
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base_proc));
        detail::release_control(hwnd, w);
        return CallWindowProcA(base_proc, hwnd, msg, wp, lp);
    }
    bool handled = false;
    LRESULT result = w->message(msg, wp, lp, handled);
    if (handled || detail::answer_kit_question(*w, msg, result)) return result;
    return CallWindowProcA(base_proc, hwnd, msg, wp, lp);
}

}  // namespace

bool EditBox::create(HWND parent, int id, const Place& p, const std::string& text, COLORREF color,
                     const TextStyle& style) {
    const HWND h = CreateWindowExA(0, "EDIT", text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, p.x,
                                   p.y, p.width, p.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleA(nullptr), nullptr);
    if (!h) return false;
    auto* w = new EditWidget();
    w->text_color = color;
    w->style = style;
    detail::take_over_control(h, w);
    w->base_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(edit_proc)));
    if (!w->base_proc) {
        detail::release_control(h, w);
        DestroyWindow(h);
        return false;
    }
    w->apply_style();
    hwnd_ = h;
    id_ = id;
    serial_ = w->serial;
    return true;
}

void EditBox::on_change(std::function<void()> handler) const {
    apply<EditWidget>(serial_, [handler](EditWidget& w) { w.change = handler; });
}

}  // namespace ui
