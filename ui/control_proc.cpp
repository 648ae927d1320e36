// The window procedure shared by the kit's controls: each control kind answers its
// own messages first; then painting, the caption, hover, press and click, and the
// kit's questions from other programs are handled here alike for every kind.
#include "ui/kit_internal.h"

namespace ui {
namespace detail {

void Widget::fire_click() {
    if (!IsWindowEnabled(hwnd)) return;
    std::function<void()> handler = click;
    if (handler) handler();
}

LRESULT Widget::message(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

bool answer_kit_question(const Widget& w, UINT msg, LRESULT& result) {
    const Messages& m = messages();
    if (msg == m.get_text_color && m.get_text_color) {
        result = static_cast<LRESULT>(w.text_color);
        return true;
    }
    if (msg == m.get_selected && m.get_selected) {
        result = -1;
        return true;
    }
    return false;
}

bool reflect_to_child(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg != WM_CTLCOLOREDIT && msg != WM_CTLCOLORSTATIC && msg != WM_COMMAND) return false;
    Widget* child = lp ? widget_of(reinterpret_cast<HWND>(lp)) : nullptr;
    if (!child) return false;
    bool handled = false;
    result = child->reflected(msg, wp, lp, handled);
    return handled;
}

namespace {

// The caption and the enabled state: the control is drawn again when they change.
bool on_state_message(Widget& w, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
        case WM_SETTEXT:
            result = DefWindowProcA(w.hwnd, msg, wp, lp);
            w.invalidate();
            return true;
        case WM_ENABLE:
            w.invalidate();
            return true;
        default:
            return false;
    }
}

// The button goes up: a click when it is still over the control.
void on_button_up(Widget& w, LPARAM lp) {
    w.pressed = false;
    ReleaseCapture();
    if (w.hover_look()) w.invalidate();
    RECT rc;
    GetClientRect(w.hwnd, &rc);
    POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    if (PtInRect(&rc, pt)) w.fire_click();
}

// The mouse over a control: hand cursor on clickable ones, hover look, press and click.
bool on_mouse_message(Widget& w, UINT msg, LPARAM lp, LRESULT& result) {
    switch (msg) {
        case WM_SETCURSOR:
            if (LOWORD(lp) != HTCLIENT || !w.clickable() || !IsWindowEnabled(w.hwnd)) return false;
            SetCursor(LoadCursor(nullptr, IDC_HAND));
            result = TRUE;
            return true;
        case WM_MOUSEMOVE:
            if (!w.hover) {
                w.hover = true;
                TRACKMOUSEEVENT t = {sizeof t, TME_LEAVE, w.hwnd, 0};
                TrackMouseEvent(&t);
                if (w.hover_look()) w.invalidate();
            }
            return true;
        case WM_MOUSELEAVE:
            w.hover = false;
            if (w.hover_look()) w.invalidate();
            return true;
        case WM_LBUTTONDOWN:
            if (!w.clickable()) return false;
            w.pressed = true;
            SetCapture(w.hwnd);
            if (w.hover_look()) w.invalidate();
            return true;
        case WM_LBUTTONUP:
            if (!w.pressed) return false;
            on_button_up(w, lp);
            return true;
        case WM_CAPTURECHANGED:
            w.pressed = false;
            return true;
        case BM_CLICK:
            w.fire_click();
            return true;
        default:
            return false;
    }
}

}  // namespace

LRESULT CALLBACK control_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        register_widget(attach_widget(hwnd, lp));
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    auto* w = reinterpret_cast<Widget*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!w) return DefWindowProcA(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        detach_widget(hwnd, w);
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    bool handled = false;
    LRESULT result = w->message(msg, wp, lp, handled);
    if (handled) return result;
    result = 0;
    if (on_paint(*w, msg, result)) return result;
    if (on_state_message(*w, msg, wp, lp, result)) return result;
    if (on_mouse_message(*w, msg, lp, result)) return result;
    if (answer_kit_question(*w, msg, result)) return result;
    if (reflect_to_child(msg, wp, lp, result)) return result;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace detail
}  // namespace ui
