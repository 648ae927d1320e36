// The UI kit's top-level windows: close request (also Windows' end-of-session
// question), destroy event, commands, tray icon and menu, timers, modal showing,
// the skinned message box and the balloon tip.
#include "ui/kit_internal.h"

#include <shellapi.h>

#include <map>
#include <vector>

namespace ui {

using detail::Canvas;
using detail::Widget;

namespace detail {

// State of one top-level kit window. window_proc reads it, and with_window jobs and call_on_ui
// change it.
struct WindowWidget : Widget {
    COLORREF background = RGB(255, 255, 255);
    // Returns false to keep the window open. It also answers Windows' end-of-session question.
    std::function<bool()> close_request;
    // When set, this handles WM_CLOSE alone: close_request is not asked and the kit does not
    // destroy the window.
    std::function<void()> close_box;
    std::function<void()> destroying;
    // When set, destroying the window posts WM_QUIT, and a consented end of session destroys the
    // window.
    bool quit = false;
    // Keyed by the command id taken from the low word of WM_COMMAND's wParam.
    std::map<int, std::function<void()>> commands;
    std::function<void(UINT)> tray_event;
    bool tray = false;
    struct TimerState {
        int period = 0;
        std::function<void()> tick;
    };
    // Keyed by the timer id, which is also the id given to SetTimer on this window. A period of 0
    // means stopped.
    std::map<int, TimerState> timers;
    std::vector<HWND> tips;  // balloon tips this window owns

    // Client rows above this y act as a caption, so the captionless popup can be dragged. 0 turns
    // this off.
    int drag_height = 0;
    bool has_border = false;
    COLORREF border = 0;
    // With a border, the window is filled with the border colour and then with the background
    // inset by one pixel. For example, 380x190 gets its background at 1,1 with size 378x188.
    void paint(const Canvas& c, int w, int h) override {
        if (has_border) {
            c.fill(0, 0, w, h, border);
            c.fill(1, 1, w - 2, h - 2, background);
        } else {
            c.fill(0, 0, w, h, background);
        }
    }

    // Does nothing without an icon. NIM_DELETE only needs the same window and id that were used to
    // add the icon.
    void remove_tray() {
        if (!tray) return;
        NOTIFYICONDATAA nid = {};
        nid.cbSize = NOTIFYICONDATAA_V2_SIZE;
        nid.hWnd = hwnd;
        nid.uID = wire::kTrayIconId;
        Shell_NotifyIconA(NIM_DELETE, &nid);
        tray = false;
    }
};

// Takes a balloon tip down (its timed hiding with it).
constexpr UINT_PTR kTipHideTimer = 0x7AB1;
// Deactivates tracking with the owner and tool id 1 that BalloonTip::create registered. The tip
// window stays and can be shown again.
void take_down_tip(HWND tip, HWND owner) {
    // The tip may already be gone with its owner.
    if (!IsWindow(tip)) return;
    KillTimer(tip, kTipHideTimer);
    TOOLINFOA ti = {};
    ti.cbSize = sizeof ti;
    ti.hwnd = owner;
    ti.uId = 1;
    SendMessageA(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
}

// The hide timer is set on the tip window itself, so the owner is read back from the tip.
void CALLBACK on_tip_hide_timer(HWND tip, UINT, UINT_PTR, DWORD) { take_down_tip(tip, GetWindow(tip, GW_OWNER)); }

namespace {

// A window that is hidden or minimised takes its balloon tips down: they would float
// alone over other programs, and Windows would show them again with the window.
void take_down_tips_when_hidden(WindowWidget& w, UINT msg, WPARAM wp, LPARAM lp) {
    // Three messages report a hide. The WINDOWPOS in lParam is read only for WM_WINDOWPOSCHANGED,
    // because of the short-circuit.
    const bool hidden = (msg == WM_SHOWWINDOW && !wp) || (msg == WM_SIZE && wp == SIZE_MINIMIZED) ||
                        (msg == WM_WINDOWPOSCHANGED && (reinterpret_cast<const WINDOWPOS*>(lp)->flags & SWP_HIDEWINDOW));
    if (!hidden) return;
    for (HWND tip : w.tips) take_down_tip(tip, w.hwnd);
}

// Forwards the mouse wheel to the kit control under the mouse (a list scrolls
// without being clicked first).
bool forward_wheel(HWND top, WPARAM wp, LPARAM lp) {
    // Screen coordinates are signed: they can be negative on monitors left of or above the primary
    // one.
    POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    HWND under = WindowFromPoint(pt);
    // Only a descendant of this same top-level window qualifies. Sending to the window itself
    // would loop back here; other windows are left to the default handling.
    if (!under || under == top || GetAncestor(under, GA_ROOT) != top) return false;
    SendMessageA(under, WM_MOUSEWHEEL, wp, lp);
    return true;
}

// Closing: the close box, Windows' end-of-session question and the end of the
// session, and the window's destroy steps.
bool on_closing_message(WindowWidget& w, UINT msg, WPARAM wp, LRESULT& result) {
    switch (msg) {
        case WM_CLOSE: {
            // The handle is copied first, because a handler may free the widget that w refers to.
            const HWND hwnd = w.hwnd;  // a handler may destroy the window and its widget
            // Handlers are copied so that they stay alive even if they replace themselves or
            // destroy the window.
            std::function<void()> box = w.close_box;
            if (box) {
                box();
                return true;
            }
            std::function<bool()> request = w.close_request;
            if (request && !request()) return true;
            // IsWindow is checked because the request handler may already have destroyed the
            // window.
            if (IsWindow(hwnd)) DestroyWindow(hwnd);
            return true;
        }
        case WM_QUERYENDSESSION: {
            std::function<bool()> request = w.close_request;
            // TRUE lets the session end. With no handler the answer is yes.
            result = (!request || request()) ? TRUE : FALSE;
            return true;
        }
        case WM_ENDSESSION:
            // The session ends with the program's consent: the window goes as on a
            // close, so its destroy steps run before Windows ends the process.
            if (wp && w.quit && IsWindow(w.hwnd)) DestroyWindow(w.hwnd);
            return true;
        case WM_DESTROY: {
            std::function<void()> destroying = w.destroying;
            if (destroying) destroying();
            // Every timer the map knows is killed before the window goes.
            for (auto& t : w.timers) KillTimer(w.hwnd, static_cast<UINT_PTR>(t.first));
            w.remove_tray();
            // The quit is posted after the destroy handler has run.
            if (w.quit) PostQuitMessage(0);
            return true;
        }
        default:
            return false;
    }
}

bool on_command(WindowWidget& w, WPARAM wp, LPARAM lp) {
    auto it = w.commands.find(LOWORD(wp));
    // A nonzero lParam marks a control notification rather than a menu or accelerator command, so
    // it is left to the later handlers.
    if (it == w.commands.end() || lp != 0) return false;
    std::function<void()> handler = it->second;
    handler();
    return true;
}

bool on_timer(WindowWidget& w, WPARAM wp) {
    auto it = w.timers.find(static_cast<int>(wp));
    // An unknown timer id is not consumed here, so it reaches DefWindowProc.
    if (it == w.timers.end()) return false;
    std::function<void()> tick = it->second.tick;
    if (tick) tick();
    return true;
}

// Commands, timers, the wheel and the header that drags the window.
bool on_window_message(WindowWidget& w, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
        case WM_COMMAND:
            return on_command(w, wp, lp);
        case WM_TIMER:
            return on_timer(w, wp);
        case WM_MOUSEWHEEL:
            return forward_wheel(w.hwnd, wp, lp);
        case WM_NCHITTEST: {
            // The default hit test runs first, so results outside the client area stay as they
            // are. For example, with drag_height 40 a client point at y 12 becomes HTCAPTION and
            // one at y 60 stays HTCLIENT.
            const LRESULT hit = DefWindowProcA(w.hwnd, msg, wp, lp);
            POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            ScreenToClient(w.hwnd, &pt);
            result = hit == HTCLIENT && pt.y < w.drag_height ? HTCAPTION : hit;
            return true;
        }
        default:
            return false;
    }
}

// The kit's own messages to a window: tray events, and questions from other programs.
bool on_kit_message(WindowWidget& w, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    const Messages& m = messages();
    // A zero id stands for a failed registration, so it must not match a zero field.
    if (!msg) return false;
    if (msg == m.tray_callback) {
        std::function<void(UINT)> handler = w.tray_event;
        // The low word of lParam is the mouse message the shell reports.
        if (handler) handler(static_cast<UINT>(LOWORD(lp)));
    } else if (msg == m.get_tray_icon) {
        result = w.tray ? 1 : 0;
    } else if (msg == m.get_timer_period) {
        auto it = w.timers.find(static_cast<int>(wp));
        result = it == w.timers.end() ? 0 : it->second.period;
    } else if (msg == m.destroy_later) {
        // Reached from Window::destroy_later after the posting code has returned.
        DestroyWindow(w.hwnd);
    } else if (msg == m.get_text_color) {
        result = static_cast<LRESULT>(w.text_color);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// The handlers are tried in order; the first one that takes the message decides the result.
LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        // The widget pointer passed to CreateWindowExA is bound to the window here, before any
        // other kit handling.
        attach_widget(hwnd, lp);
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    // dynamic_cast rejects widgets of other kinds, which then get default handling.
    auto* w = dynamic_cast<WindowWidget*>(reinterpret_cast<Widget*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)));
    if (!w) return DefWindowProcA(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        // WM_NCDESTROY is the window's last message, so the widget is detached here.
        detach_widget(hwnd, w);
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    LRESULT result = 0;
    // Runs for every message and consumes none.
    take_down_tips_when_hidden(*w, msg, wp, lp);
    if (on_paint(*w, msg, result)) return result;
    if (on_closing_message(*w, msg, wp, result)) return result;
    if (on_window_message(*w, msg, wp, lp, result)) return result;
    if (on_kit_message(*w, msg, wp, lp, result)) return result;
    // Messages no handler took are offered for reflection to a child before default handling.
    if (reflect_to_child(msg, wp, lp, result)) return result;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Windows that are not kit windows are ignored.
void set_drag_height(HWND top, int height) {
    if (auto* w = dynamic_cast<WindowWidget*>(widget_of(top))) w->drag_height = height;
}

}  // namespace detail

using detail::WindowWidget;

namespace {

// Adapter that lets Owned free the menu.
void destroy_menu(HMENU menu) { DestroyMenu(menu); }

template <typename Fn>
void with_window(HWND hwnd, Fn fn) {
    // A nonzero serial means the handle resolved to a kit widget here. Either way fn runs later,
    // as a posted job.
    const uint64_t serial = [&] {
        Widget* w = detail::widget_of(hwnd);
        return w ? w->serial : 0;
    }();
    if (!serial) {
        // Not a kit window of this process, or asked from another thread: hand over.
        detail::post_job(0, [hwnd, fn]() {
            // The widget is looked up by handle again when the job runs; if that no longer yields
            // a WindowWidget, fn is skipped.
            if (auto* w = dynamic_cast<WindowWidget*>(detail::widget_of(hwnd))) fn(*w);
        });
        return;
    }
    detail::post_job(serial, [serial, fn]() {
        // The widget is looked up by serial when the job runs; if that no longer yields a
        // WindowWidget, fn is skipped.
        if (auto* w = dynamic_cast<WindowWidget*>(detail::find_widget(serial))) fn(*w);
    });
}

}  // namespace

bool Window::create(const std::string& caption, int width, int height, COLORREF background, HICON icon) {
    // The widget is deleted here only if the window could not be made.
    auto* w = new WindowWidget();
    w->opaque = true;
    w->background = background;
    // Centred on the screen and clamped at 0. For example, width 380 on a 1920 screen gives x 770,
    // and width 2000 gives -40, which becomes 0.
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // WS_POPUP has no caption, so dragging comes from drag_height. WS_EX_APPWINDOW gives the
    // window a taskbar button.
    hwnd_ = CreateWindowExA(WS_EX_APPWINDOW, detail::kWindowClass, caption.c_str(),
                            WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, x < 0 ? 0 : x, y < 0 ? 0 : y,
                            width, height, nullptr, nullptr, GetModuleHandleA(nullptr), w);
    if (!hwnd_) {
        delete w;
        return false;
    }
    detail::register_widget(w);
    // The paint buffer for this size is prepared ahead of the first paint.
    detail::make_paint_buffer_ahead(width, height);
    if (icon) {
        SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageA(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    return true;
}

void Window::set_border(COLORREF color) const {
    with_window(hwnd_, [color](WindowWidget& w) {
        w.has_border = true;
        w.border = color;
        InvalidateRect(w.hwnd, nullptr, TRUE);
    });
}

void Window::show() const {
    with_window(hwnd_, [](WindowWidget& w) {
        ShowWindow(w.hwnd, SW_SHOW);
        // Painted through the kit at once, before UpdateWindow flushes any pending paint.
        detail::paint_at_once(w.hwnd);
        UpdateWindow(w.hwnd);
        // What is painted goes to the screen now, not only when the thread next waits
        // for messages (Wine holds a window's drawing until then). A wait of no time
        // for no object dispatches nothing.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_PAINT);
    });
}

void Window::hide() const {
    with_window(hwnd_, [](WindowWidget& w) { ShowWindow(w.hwnd, SW_HIDE); });
}

void Window::on_close_request(std::function<bool()> handler) const {
    with_window(hwnd_, [handler](WindowWidget& w) { w.close_request = handler; });
}

void Window::on_close_box(std::function<void()> handler) const {
    with_window(hwnd_, [handler](WindowWidget& w) { w.close_box = handler; });
}

void Window::on_destroy(std::function<void()> handler) const {
    with_window(hwnd_, [handler](WindowWidget& w) { w.destroying = handler; });
}

void Window::quit_on_destroy(bool quit) const {
    with_window(hwnd_, [quit](WindowWidget& w) { w.quit = quit; });
}

void Window::on_command(int id, std::function<void()> handler) const {
    with_window(hwnd_, [id, handler](WindowWidget& w) { w.commands[id] = handler; });
}

bool Window::add_tray_icon(HICON icon, const std::string& tip) const {
    // Runs through call_on_ui, and ok is read after it returns, so the result is known when this
    // method returns.
    bool ok = false;
    detail::call_on_ui([&]() {
        auto* w = dynamic_cast<WindowWidget*>(detail::widget_of(hwnd_));
        if (!w) return;
        NOTIFYICONDATAA nid = {};
        nid.cbSize = NOTIFYICONDATAA_V2_SIZE;
        nid.hWnd = hwnd_;
        nid.uID = wire::kTrayIconId;
        nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
        nid.uCallbackMessage = detail::messages().tray_callback;
        nid.hIcon = icon;
        // Truncated to fit szTip with its terminator.
        lstrcpynA(nid.szTip, tip.c_str(), sizeof nid.szTip);
        // Shown already while the shell is asked: the window answers other programs'
        // questions while it waits for the shell's answer.
        const bool had = w->tray;
        w->tray = true;
        ok = Shell_NotifyIconA(had ? NIM_MODIFY : NIM_ADD, &nid) != FALSE;
        // Looked up again, because the window may have gone during the shell call. tray stays true
        // if the call succeeded or an icon existed before; for example, a failed first add leaves
        // it false.
        if (auto* again = dynamic_cast<WindowWidget*>(detail::widget_of(hwnd_))) again->tray = ok || had;
    });
    return ok;
}

void Window::remove_tray_icon() const {
    detail::call_on_ui([&]() {
        if (auto* w = dynamic_cast<WindowWidget*>(detail::widget_of(hwnd_))) w->remove_tray();
    });
}

bool Window::has_tray_icon() const {
    bool has = false;
    detail::call_on_ui([&]() {
        if (auto* w = dynamic_cast<WindowWidget*>(detail::widget_of(hwnd_))) has = w->tray;
    });
    return has;
}

void Window::on_tray_event(std::function<void(UINT)> handler) const {
    with_window(hwnd_, [handler](WindowWidget& w) { w.tray_event = handler; });
}

void Window::popup_menu(const std::vector<std::pair<int, std::string>>& items) const {
    // Owned destroys the menu when this method returns, after tracking ends.
    Owned<HMENU, destroy_menu> menu(CreatePopupMenu());
    if (!menu) return;
    for (const auto& item : items)
        AppendMenuA(menu.get(), MF_STRING, static_cast<UINT_PTR>(item.first), item.second.c_str());
    POINT pt;
    GetCursorPos(&pt);
    // The menu closes when the user clicks elsewhere only if the window is foreground.
    SetForegroundWindow(hwnd_);
    // A chosen item arrives at hwnd_ as a WM_COMMAND with the item's id and lParam 0, which
    // on_command dispatches.
    TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd_, nullptr);
    // The posted empty message gives the window's thread a message to process after the menu ends.
    PostMessageA(hwnd_, WM_NULL, 0, 0);
}

// Posted, so a handler of the window itself can call this and the window goes only after the
// current message returns.
void Window::destroy_later() const { PostMessageA(hwnd_, detail::messages().destroy_later, 0, 0); }

namespace {

// Records the windows run_modal disabled, so that only those are enabled again.
struct Disabled {
    HWND self;
    std::vector<HWND> windows;
};

BOOL CALLBACK disable_other(HWND hwnd, LPARAM lp) {
    auto* d = reinterpret_cast<Disabled*>(lp);
    // Only visible, enabled windows are touched, so windows that were already disabled stay
    // disabled afterwards.
    if (hwnd != d->self && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        EnableWindow(hwnd, FALSE);
        d->windows.push_back(hwnd);
    }
    return TRUE;
}

}  // namespace

void Window::run_modal() const {
    Disabled d{hwnd_, {}};
    // Enumerates the top-level windows of the calling thread.
    EnumThreadWindows(GetCurrentThreadId(), disable_other, reinterpret_cast<LPARAM>(&d));
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    bool quit = false;
    WPARAM quit_code = 0;
    MSG msg;
    // The loop ends when the window is destroyed or when GetMessageA fails or returns WM_QUIT.
    while (IsWindow(hwnd_)) {
        const BOOL r = GetMessageA(&msg, nullptr, 0, 0);
        if (r <= 0) {
            // GetMessageA returns 0 for WM_QUIT and -1 on failure; only WM_QUIT is passed on.
            quit = r == 0;
            quit_code = msg.wParam;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    for (HWND h : d.windows)
        if (IsWindow(h)) EnableWindow(h, TRUE);
    // A WM_QUIT taken by this loop is posted again with its code, so the outer loop ends too.
    if (quit) PostQuitMessage(static_cast<int>(quit_code));
}

// ---- timers ----------------------------------------------------------------------------

void Timer::set_period(int milliseconds) const {
    // The id is copied because the job runs later.
    const int id = id_;
    with_window(window_, [id, milliseconds](WindowWidget& w) {
        // A stop records 0, so the period query answers 0. Negative values are treated as 0.
        w.timers[id].period = milliseconds > 0 ? milliseconds : 0;
        // SetTimer with an id that already runs restarts it with the new period.
        if (milliseconds > 0) SetTimer(w.hwnd, static_cast<UINT_PTR>(id), static_cast<UINT>(milliseconds), nullptr);
        else KillTimer(w.hwnd, static_cast<UINT_PTR>(id));
    });
}

int Timer::period() const {
    int period = 0;
    const int id = id_;
    const HWND window = window_;
    // period is read after call_on_ui returns, so the lookup has been done by then.
    detail::call_on_ui([&]() {
        auto* w = dynamic_cast<WindowWidget*>(detail::widget_of(window));
        if (!w) return;
        auto it = w->timers.find(id);
        if (it != w->timers.end()) period = it->second.period;
    });
    return period;
}

void Timer::on_tick(std::function<void()> handler) const {
    const int id = id_;
    // An entry is made by either set_period or on_tick, so they may be called in either order.
    with_window(window_, [id, handler](WindowWidget& w) { w.timers[id].tick = handler; });
}

// ---- balloon tip ------------------------------------------------------------------------

namespace {

// The common controls (the tip's window class) are loaded when the first tip is made,
// not at start. By name: the program's manifest asks for their version 6, which
// Windows takes from its side-by-side store before it looks anywhere else.
bool common_controls_ready() {
    // Made once. A failure is cached too, so every later tip also fails.
    static const bool ready = [] {
        HMODULE module = LoadLibraryA("comctl32.dll");
        const auto init = module ? reinterpret_cast<decltype(&::InitCommonControlsEx)>(reinterpret_cast<void*>(
                                       GetProcAddress(module, "InitCommonControlsEx")))
                                 : nullptr;
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
        // init is null when the library or its export could not be found.
        return init && init(&icc);
    }();
    return ready;
}

}  // namespace

bool BalloonTip::create(HWND owner) {
    owner_ = owner;
    if (!common_controls_ready()) return false;
    // Owned by owner and topmost.
    tip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_BALLOON | TTS_ALWAYSTIP,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
    if (!tip_) return false;
    TOOLINFOA ti = {};
    ti.cbSize = sizeof ti;
    // TTF_TRACK with TTF_ABSOLUTE: the tip shows only when activated, and at exactly the position
    // given.
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = owner;
    // Tool id 1 with this owner is the key that show and take_down_tip use again.
    ti.uId = 1;
    ti.lpszText = const_cast<char*>("");
    SendMessageA(tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    // Text wraps at 320 pixels.
    SendMessageA(tip_, TTM_SETMAXTIPWIDTH, 0, 320);
    const HWND tip = tip_;
    // Listed with its owner so that hiding the owner takes the tip down.
    with_window(owner, [tip](WindowWidget& w) { w.tips.push_back(tip); });
    return true;
}

void BalloonTip::show(const std::string& title, const std::string& text, POINT pt, int hide_after_ms) const {
    const HWND tip = tip_, owner = owner_;
    detail::post_job(0, [tip, owner, title, text, pt, hide_after_ms]() {
        if (!IsWindow(tip)) return;
        TOOLINFOA ti = {};
        ti.cbSize = sizeof ti;
        ti.hwnd = owner;
        ti.uId = 1;
        ti.lpszText = const_cast<char*>(text.c_str());
        SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
        // wParam chooses the icon: 0 for none when there is no title, 1 otherwise.
        SendMessageA(tip, TTM_SETTITLEA, title.empty() ? 0 : 1, reinterpret_cast<LPARAM>(title.c_str()));
        SendMessageA(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(pt.x, pt.y));
        SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
        // Each show restarts the hide timer. A non-positive delay keeps the tip up until it is
        // hidden.
        if (hide_after_ms > 0) SetTimer(tip, detail::kTipHideTimer, static_cast<UINT>(hide_after_ms), detail::on_tip_hide_timer);
        else KillTimer(tip, detail::kTipHideTimer);
    });
}

void BalloonTip::hide() const {
    const HWND tip = tip_, owner = owner_;
    detail::post_job(0, [tip, owner]() { detail::take_down_tip(tip, owner); });
}

// Read directly, not through a job.
bool BalloonTip::visible() const { return tip_ && IsWindowVisible(tip_); }

// ---- skinned message box -----------------------------------------------------------------

int skinned_message_box(const std::string& text, const std::string& caption, UINT buttons) {
    const int width = 380, height = 190;
    Window box;
    // If the box cannot be made, the answer is IDCANCEL.
    if (!box.create(caption.empty() ? std::string("信息：") : caption, width, height, RGB(255, 255, 255))) return IDCANCEL;
    // Stays IDCANCEL unless OK is clicked. Cancel and closing destroy the box without changing it.
    int result = IDCANCEL;
    Label header, message;
    TextStyle bold;
    bold.bold = true;
    box.set_border(RGB(30, 136, 229));
    header.create(box.hwnd(), 100, Place{1, 1, width - 2, 40}, "  " + (caption.empty() ? std::string("信息：") : caption),
                  RGB(255, 255, 255), bold);
    header.set_background(RGB(30, 136, 229));
    message.create(box.hwnd(), 101, Place{24, 56, width - 48, 70}, text, RGB(51, 51, 51));
    message.set_wrap(true);
    ButtonLook look;
    Button ok, cancel;
    // The low four bits give the button set: MB_OKCANCEL makes two buttons and any other set makes
    // OK alone. For width 380, OK sits at x 180 next to Cancel at 276, or alone at 276.
    const bool two = (buttons & 0x0F) == MB_OKCANCEL;
    const HWND h = box.hwnd();
    ok.create(h, IDOK, Place{two ? width - 200 : width - 104, height - 50, 84, 32}, "确定", look);
    // result is a local of this function. The handler can only run inside run_modal, before the
    // function returns.
    ok.on_click([&result, h]() {
        result = IDOK;
        DestroyWindow(h);
    });
    if (two) {
        ButtonLook grey;
        grey.fill = RGB(150, 160, 172);
        cancel.create(h, IDCANCEL, Place{width - 104, height - 50, 84, 32}, "取消", grey);
        cancel.on_click([h]() { DestroyWindow(h); });
    }
    // Closing is always allowed, so the close box destroys the box with result unchanged.
    box.on_close_request([]() { return true; });
    // Returns once the box has been destroyed.
    box.run_modal();
    return result;
}

}  // namespace ui
