// Inside the UI kit: the widget objects behind the control handles, drawing and the
// UI-thread hand-over. Not for use outside ui/.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>

#include <functional>
#include <string>

#include "ui/kit.h"
#include "ui/wire.h"

namespace ui {
namespace detail {

inline constexpr char kControlClass[] = "QelmoUiControl";
inline constexpr char kWindowClass[] = "QelmoUiWindow";

struct Messages {
    UINT get_selected, get_page, get_position, get_text_color, get_row_count, get_column_count, get_cell_text,
        click_cell, get_first_visible_row, get_timer_period, get_tray_icon, tray_callback, destroy_later,
        get_picture_sum;
};
const Messages& messages();

// Drawing onto a memory DC at an offset (the control's origin inside the DC).
struct Canvas {
    HDC dc;
    int ox, oy;
    void fill(int x, int y, int w, int h, COLORREF color) const;
    void round_fill(int x, int y, int w, int h, int radius, COLORREF color, BYTE alpha = 255) const;
    void round_frame(int x, int y, int w, int h, int radius, COLORREF color) const;
    void line(float x1, float y1, float x2, float y2, COLORREF color, float width = 1.0f) const;
    void picture(const PicturePtr& pic, int frame, int x, int y, int w, int h, bool disabled = false) const;
    void text(const std::string& s, int x, int y, int w, int h, const TextStyle& style, COLORREF color,
              UINT format) const;
};

HFONT font_for(const TextStyle& style);

// The state of one control (or kit window), owned by its window and deleted when the
// window goes. Used on the UI thread only.
struct Widget {
    virtual ~Widget() = default;
    HWND hwnd = nullptr;
    uint64_t serial = 0;
    bool opaque = false;
    bool hover = false;
    bool pressed = false;
    COLORREF text_color = RGB(51, 51, 51);
    TextStyle style;
    std::function<void()> click;

    std::string text() const {
        const int n = GetWindowTextLengthA(hwnd);
        std::string s(static_cast<size_t>(n) + 1, '\0');
        GetWindowTextA(hwnd, &s[0], n + 1);
        s.resize(static_cast<size_t>(n));
        return s;
    }
    void invalidate() const { InvalidateRect(hwnd, nullptr, FALSE); }
    // Draws the control's own content (w x h) onto the canvas.
    virtual void paint(const Canvas&, int, int) {}
    // Messages a control kind answers itself; handled = true to stop there.
    virtual LRESULT message(UINT msg, WPARAM wp, LPARAM lp, bool& handled);
    virtual bool clickable() const { return static_cast<bool>(click); }
    virtual bool hover_look() const { return false; }
    virtual void fire_click();
    virtual void destroyed() {}
};

Widget* widget_of(HWND hwnd);
uint64_t register_widget(Widget* w);
void unregister_widget(Widget* w);
// Paints a control through a memory bitmap (transparent ones over what lies below).
void paint_window(HWND hwnd, Widget* w);
Widget* find_widget(uint64_t serial);
bool alive(uint64_t serial);
// Runs fn on the UI thread (at once there); dropped when the control is gone.
void post_job(uint64_t serial, std::function<void()> fn);
// Runs fn on the UI thread and waits for it; false when it could not run.
bool call_on_ui(const std::function<void()>& fn);
void paint_under(HWND hwnd, const Canvas& canvas);
bool ready();
// Points of top-level window `top` above this height (client pixels) drag the window.
void set_drag_height(HWND top, int height);

// Applies fn to the widget of type T behind a control, on the UI thread.
template <typename T>
void apply(uint64_t serial, std::function<void(T&)> fn) {
    post_job(serial, [serial, fn]() {
        if (T* w = dynamic_cast<T*>(find_widget(serial))) fn(*w);
    });
}

// Reads a value from the widget of type T on the UI thread; fallback when gone.
template <typename T, typename R>
R read(uint64_t serial, std::function<R(T&)> fn, R fallback) {
    R result = fallback;
    call_on_ui([&]() {
        if (T* w = dynamic_cast<T*>(find_widget(serial))) result = fn(*w);
    });
    return result;
}

}  // namespace detail
}  // namespace ui
