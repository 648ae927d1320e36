// Inside the UI kit: the widget objects behind the control handles, drawing and the
// UI-thread hand-over. Not for use outside ui/.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>

#include <functional>
#include <string>

#include "base/handles.h"
#include "ui/kit.h"
#include "ui/wire.h"

namespace ui {
namespace detail {

inline constexpr char kControlClass[] = "QelmoUiControl";
inline constexpr char kWindowClass[] = "QelmoUiWindow";
// The window property that carries the widget of a Windows control the kit takes
// over (the edit field), whose class is not one of the kit's.
inline constexpr char kWidgetProperty[] = "QelmoUiWidget";

// Owners of GDI objects and device contexts.
template <typename T>
inline void delete_gdi_object(T object) {
    DeleteObject(object);
}
template <typename T>
using GdiObject = Owned<T, delete_gdi_object<T>>;
inline void delete_memory_dc(HDC dc) { DeleteDC(dc); }
using MemoryDc = Owned<HDC, delete_memory_dc>;
// A DC of the whole screen, from GetDC(nullptr).
inline void release_screen_dc(HDC dc) { ReleaseDC(nullptr, dc); }
using ScreenDc = Owned<HDC, release_screen_dc>;

// A critical section for the program's whole life: it is never deleted, as worker
// threads may still hand changes over while the program ends.
struct ProgramLock {
    ProgramLock() { InitializeCriticalSection(&section); }
    CRITICAL_SECTION section;
};

struct Messages {
    UINT get_selected, get_page, get_position, get_text_color, get_row_count, get_column_count, get_cell_text,
        click_cell, get_first_visible_row, get_timer_period, get_tray_icon, tray_callback, destroy_later,
        get_picture_sum;
};
const Messages& messages();

// Pictures drawn scaled or greyed so far (through GDI+, whose pixels then depend a
// little on where in the DC they are drawn; everything else draws the same anywhere).
extern unsigned g_placed_draws;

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
        // The length asked first may be more than the bytes copied (double-byte text).
        const int got = GetWindowTextA(hwnd, &s[0], n + 1);
        s.resize(static_cast<size_t>(got > 0 ? got : 0));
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
    // After set_text_style.
    virtual void style_changed() { invalidate(); }
    // Messages Windows sends the parent about this control (its colours, its
    // notifications), handed to the control; handled = true to stop there.
    virtual LRESULT reflected(UINT, WPARAM, LPARAM, bool& handled) {
        handled = false;
        return 0;
    }
};

// The widget of a kit window or control of this process; nullptr for any other window.
Widget* widget_of(HWND hwnd);
uint64_t register_widget(Widget* w);
void unregister_widget(Widget* w);
// Ties a widget to its kit window at WM_NCCREATE (the widget comes in the creation
// parameters), and deletes it at WM_NCDESTROY.
Widget* attach_widget(HWND hwnd, LPARAM create_struct);
void detach_widget(HWND hwnd, Widget* w);
// Ties a widget to a Windows control that the kit takes over (through
// kWidgetProperty), registers it; release_control undoes it and deletes the widget.
void take_over_control(HWND hwnd, Widget* w);
void release_control(HWND hwnd, Widget* w);
// The kit's questions every control answers (text colour, selected look).
bool answer_kit_question(const Widget& w, UINT msg, LRESULT& result);
// A parent's message about a child control of the kit, handed to the child's widget.
bool reflect_to_child(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
// A top-down 32-bit DIB section (its pixels at *bits), zeroed; nullptr when it
// cannot be made.
HBITMAP create_argb_dib(int width, int height, void** bits);
// Where a control is painted before it goes to the screen: on the UI thread the
// bitmap kept from paint to paint (cleared and clipped to width x height at its top
// left, as a fresh one would be), elsewhere or inside another paint a bitmap of its
// own. dc() is null when none could be made.
class PaintTarget {
public:
    PaintTarget(int width, int height);
    ~PaintTarget();
    PaintTarget(const PaintTarget&) = delete;
    PaintTarget& operator=(const PaintTarget&) = delete;
    HDC dc() const { return dc_; }

private:
    HDC dc_ = nullptr;
    int saved_ = 0;
    MemoryDc own_dc_;
    GdiObject<HBITMAP> own_bitmap_;
    HGDIOBJ own_old_ = nullptr;
};
// Starts making the kept paint bitmap, at least width x height, on a worker thread
// (a top-level window does so when it is made, so its first paint finds it ready).
void make_paint_buffer_ahead(int width, int height);
// Paints a control through a memory bitmap (transparent ones over what lies below).
void paint_window(HWND hwnd, Widget* w);
// Paints top-level kit window `top` with all its visible controls through one bitmap
// and marks them painted, when that gives exactly what their own paints would; false
// (nothing done) otherwise.
bool paint_at_once(HWND top);
// WM_ERASEBKGND (nothing is erased) and WM_PAINT (paint_window) of every kit window.
bool on_paint(Widget& w, UINT msg, LRESULT& result);
Widget* find_widget(uint64_t serial);
bool alive(uint64_t serial);
// Runs fn on the UI thread (at once there); dropped when the control is gone.
void post_job(uint64_t serial, std::function<void()> fn);
// How long a thread waits for the UI thread to take a call before it gives up.
inline constexpr DWORD kCallTimeLimitMs = 30000;
// Runs fn on the UI thread and waits for it; false when it could not run. A call the
// UI thread has not begun within give_up_after_ms is given up and never runs later;
// one it has begun is waited for to its end, so fn may write into the caller's frame.
bool call_on_ui(const std::function<void()>& fn, DWORD give_up_after_ms = kCallTimeLimitMs);
void paint_under(HWND hwnd, const Canvas& canvas);
// Whether the kit has started (the hand-over can run).
bool ready();
// Points of top-level window `top` above this height (client pixels) drag the window.
void set_drag_height(HWND top, int height);

// The pieces of the kit's start-up, in the order it takes them.
// The calling thread becomes the UI thread.
void adopt_ui_thread();
LRESULT CALLBACK control_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Picks the face for Chinese text among the installed ones.
void choose_face();
// Loads the face for Chinese text by drawing two of its characters off screen; safe on
// any thread (the UI thread's first text then finds the face loaded).
void warm_face();
// Waits for the pictures being decoded ahead (before GDI+ shuts down).
void wait_for_decoding_ahead();
// Creates the hidden window that runs the changes handed to the UI thread; closing
// it drops the changes still queued.
bool open_dispatcher(HINSTANCE inst);
void close_dispatcher();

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
