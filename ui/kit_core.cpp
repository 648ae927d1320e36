// The UI kit's core: start-up, the UI-thread hand-over, the widget registry, the
// shared window procedure of the controls, composition of transparent controls,
// fonts, pictures and drawing helpers.
#include "ui/kit_internal.h"

#include <objidl.h>
#include <ole2.h>

#include <deque>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

namespace ui {
namespace detail {

namespace {

// A queued change; serial ties it to a widget, and that widget's existence is checked again when
// it runs.
struct Job {
    uint64_t serial;  // 0: not tied to a control
    std::function<void()> fn;
};

CRITICAL_SECTION g_lock;
// Keeps a second startup_kit from initialising the critical section again.
bool g_lock_ready = false;
DWORD g_ui_thread = 0;
HWND g_dispatcher = nullptr;
ULONG_PTR g_gdiplus_token = 0;
// Serials start at 1, so 0 stays free to mean "no control", and they only count up, so a stale
// serial never matches a newer widget.
uint64_t g_next_serial = 1;
// Filled in control_proc at WM_NCCREATE and emptied at WM_NCDESTROY.
std::unordered_map<uint64_t, Widget*> g_widgets;  // guarded by g_lock
std::deque<Job> g_jobs;                            // guarded by g_lock
std::string g_face;

// Registered message ids; they stay 0 until startup_kit, and dispatcher_proc tests them for
// non-zero so message 0 never matches.
UINT g_run_jobs = 0;
UINT g_call = 0;

class Lock {
public:
    Lock() { EnterCriticalSection(&g_lock); }
    ~Lock() { LeaveCriticalSection(&g_lock); }
};

// Pops one job at a time under the lock and runs it with the lock released, so other threads can
// keep queueing while it runs, and any job queued meanwhile runs in this same pass.
void run_jobs() {
    for (;;) {
        Job job;
        {
            Lock lock;
            if (g_jobs.empty()) return;
            job = std::move(g_jobs.front());
            g_jobs.pop_front();
        }
        // The control may have been destroyed between queueing and running, so the check is made
        // here again.
        if (job.serial != 0 && !find_widget(job.serial)) continue;  // the control is gone
        job.fn();
    }
}

LRESULT CALLBACK dispatcher_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // One posted RunJobs drains the whole queue; later RunJobs messages find it empty and return
    // at once.
    if (msg == g_run_jobs && g_run_jobs) {
        run_jobs();
        return 0;
    }
    if (msg == g_call && g_call) {
        // A sent call overtakes posted messages: the changes queued before it (by
        // the calling thread too) are made first, so a thread reads its own writes.
        run_jobs();
        (*reinterpret_cast<std::function<void()>*>(lp))();
        return 1;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

int CALLBACK collect_face(const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM lp) {
    reinterpret_cast<std::set<std::string>*>(lp)->insert(lf->lfFaceName);
    return 1;
}

// Same choice as in the fonts code: the preferred Chinese faces in order, else the first GB2312
// face by name, else the name SimSun.
std::string choose_face() {
    std::set<std::string> faces;
    HDC dc = GetDC(nullptr);
    LOGFONTA lf = {};
    lf.lfCharSet = GB2312_CHARSET;
    EnumFontFamiliesExA(dc, &lf, collect_face, reinterpret_cast<LPARAM>(&faces), 0);
    ReleaseDC(nullptr, dc);
    static const char* const preferred[] = {"微软雅黑", "Microsoft YaHei", "WenQuanYi Micro Hei", "文泉驿微米黑",
                                            "宋体", "SimSun"};
    for (const char* face : preferred)
        if (faces.count(face)) return face;
    return faces.empty() ? std::string("SimSun") : *faces.begin();
}

}  // namespace

bool ready() { return g_dispatcher != nullptr; }

// The pointer is looked up under the lock but used after it is released; the widgets here are
// deleted on the UI thread at WM_NCDESTROY, so it stays usable there until then.
Widget* find_widget(uint64_t serial) {
    Lock lock;
    auto it = g_widgets.find(serial);
    return it == g_widgets.end() ? nullptr : it->second;
}

// Only windows of the kit's two classes in this process pass, so the user data of a foreign window
// is never read as a Widget; before WM_NCCREATE has set it, the user data is 0.
Widget* widget_of(HWND hwnd) {
    if (!hwnd || !IsWindow(hwnd)) return nullptr;
    char cls[64];
    if (!GetClassNameA(hwnd, cls, sizeof cls)) return nullptr;
    if (lstrcmpA(cls, kControlClass) != 0 && lstrcmpA(cls, kWindowClass) != 0) return nullptr;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != GetCurrentProcessId()) return nullptr;
    return reinterpret_cast<Widget*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

uint64_t register_widget(Widget* w) {
    Lock lock;
    w->serial = g_next_serial++;
    g_widgets[w->serial] = w;
    return w->serial;
}

// Once erased, alive() is false, post_job drops new jobs for the serial and run_jobs skips queued
// ones.
void unregister_widget(Widget* w) {
    Lock lock;
    g_widgets.erase(w->serial);
}

bool alive(uint64_t serial) {
    Lock lock;
    return g_widgets.count(serial) != 0;
}

// On the UI thread the change runs at once if its control still exists. Elsewhere, the existence
// check and the push share one lock, and the job waits in order for the dispatcher.
void post_job(uint64_t serial, std::function<void()> fn) {
    if (on_ui_thread()) {
        if (serial == 0 || find_widget(serial)) fn();
        return;
    }
    HWND dispatcher;
    {
        Lock lock;
        if (serial != 0 && !g_widgets.count(serial)) return;
        g_jobs.push_back(Job{serial, std::move(fn)});
        dispatcher = g_dispatcher;
    }
    // Without a dispatcher the job stays queued until some later drain of the queue runs it.
    if (dispatcher) PostMessageA(dispatcher, g_run_jobs, 0, 0);
}

// Blocks until the UI thread has handled the call, for up to 30000 ms; true only when the message
// was handled and the g_call branch answered 1.
bool call_on_ui(const std::function<void()>& fn) {
    if (on_ui_thread()) {
        fn();
        return true;
    }
    HWND dispatcher = g_dispatcher;
    if (!dispatcher) return false;
    // The function is handed over by address, as a copy in this frame.
    std::function<void()> copy = fn;
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(dispatcher, g_call, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 30000, &result) &&
           result == 1;
}

// Registered on first use, and C++ makes that one-time initialisation thread-safe.
// RegisterWindowMessageA gives the same id for a name in every process, so other threads and
// programs can ask the same questions.
const Messages& messages() {
    static Messages m = [] {
        Messages r;
        r.get_selected = RegisterWindowMessageA(wire::kGetSelected);
        r.get_page = RegisterWindowMessageA(wire::kGetPage);
        r.get_position = RegisterWindowMessageA(wire::kGetPosition);
        r.get_text_color = RegisterWindowMessageA(wire::kGetTextColor);
        r.get_row_count = RegisterWindowMessageA(wire::kGetRowCount);
        r.get_column_count = RegisterWindowMessageA(wire::kGetColumnCount);
        r.get_cell_text = RegisterWindowMessageA(wire::kGetCellText);
        r.click_cell = RegisterWindowMessageA(wire::kClickCell);
        r.get_first_visible_row = RegisterWindowMessageA(wire::kGetFirstVisibleRow);
        r.get_timer_period = RegisterWindowMessageA(wire::kGetTimerPeriod);
        r.get_tray_icon = RegisterWindowMessageA(wire::kGetTrayIcon);
        r.tray_callback = RegisterWindowMessageA(wire::kTrayCallback);
        r.destroy_later = RegisterWindowMessageA("QelmoUi.DestroyLater");
        r.get_picture_sum = RegisterWindowMessageA(wire::kGetPictureSum);
        return r;
    }();
    return m;
}

// ---- fonts ----------------------------------------------------------------------

HFONT font_for(const TextStyle& style) {
    static std::map<std::tuple<std::string, int, bool, bool>, HFONT> cache;
    // The resolved face is part of the key, so an empty face and g_face share one cache entry.
    const std::string& face = style.face.empty() ? g_face : style.face;
    auto key = std::make_tuple(face, style.height, style.bold, style.underline);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // The negative height asks for character height in pixels; fonts are kept for the program's
    // life.
    HFONT f = CreateFontA(-style.height, 0, 0, 0, style.bold ? FW_BOLD : FW_NORMAL, FALSE, style.underline, FALSE,
                          GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    cache[key] = f;
    return f;
}

// ---- drawing ----------------------------------------------------------------------

void Canvas::fill(int x, int y, int w, int h, COLORREF color) const {
    // Every Canvas drawing adds the offset (ox, oy), so a widget draws in its own coordinates even
    // into a DC that paint_under shares with its parent.
    RECT r{x + ox, y + oy, x + ox + w, y + oy + h};
    HBRUSH b = CreateSolidBrush(color);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

namespace {
// Four quarter arcs of diameter 2r, going clockwise from the top-left corner at 180 degrees;
// CloseFigure joins them with the straight edges. A radius of 0 or less gives a plain rectangle.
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

void Canvas::round_fill(int x, int y, int w, int h, int radius, COLORREF color, BYTE alpha) const {
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    // alpha is the fill's opacity, 255 opaque.
    Gdiplus::SolidBrush brush(Gdiplus::Color(alpha, GetRValue(color), GetGValue(color), GetBValue(color)));
    Gdiplus::GraphicsPath path;
    rounded_path(path, static_cast<float>(x + ox), static_cast<float>(y + oy), static_cast<float>(w),
                 static_cast<float>(h), static_cast<float>(radius));
    g.FillPath(&brush, &path);
}

void Canvas::round_frame(int x, int y, int w, int h, int radius, COLORREF color) const {
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen pen(Gdiplus::Color(255, GetRValue(color), GetGValue(color), GetBValue(color)), 1.0f);
    Gdiplus::GraphicsPath path;
    // Moved by half a pixel and made one pixel smaller, so the 1-pixel pen lies on pixel centres
    // inside the box: a width of 100 runs from 0.5 to 99.5.
    rounded_path(path, x + ox + 0.5f, y + oy + 0.5f, w - 1.0f, h - 1.0f, static_cast<float>(radius));
    g.DrawPath(&pen, &path);
}

void Canvas::line(float x1, float y1, float x2, float y2, COLORREF color, float width) const {
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen pen(Gdiplus::Color(255, GetRValue(color), GetGValue(color), GetBValue(color)), width);
    g.DrawLine(&pen, x1 + ox, y1 + oy, x2 + ox, y2 + oy);
}

void Canvas::picture(const PicturePtr& pic, int frame, int x, int y, int w, int h, bool disabled) const {
    if (!pic || pic->frame_count() == 0) return;
    // An out-of-range frame index falls back to the first frame.
    if (frame < 0 || frame >= pic->frame_count()) frame = 0;
    auto* bmp = static_cast<Gdiplus::Bitmap*>(pic->frame(frame));
    Gdiplus::Graphics g(dc);
    // At the picture's own size, nearest-neighbour copies pixels unchanged; scaled, bicubic
    // smooths. The half-pixel offset lines up pixel centres.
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
    HGDIOBJ old = SelectObject(dc, font_for(style));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    // The length is passed explicitly, and DT_NOPREFIX keeps an ampersand literal instead of
    // making it an underline.
    DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &r, format | DT_NOPREFIX);
    // The old font is selected back; the cached font itself is not deleted.
    SelectObject(dc, old);
}

// ---- composition ------------------------------------------------------------------

void paint_under(HWND hwnd, const Canvas& canvas) {
    // Recursion upward: the parent's own content (and, when it is not opaque, its ancestors'
    // first), then the visible kit siblings lower in z order that overlap this control.
    HWND parent = GetParent(hwnd);
    Widget* pw = widget_of(parent);
    if (!pw) {
        // No kit parent: the offset is cancelled so the white fill starts at the DC's origin and
        // covers up to 4096 pixels each way.
        canvas.fill(-canvas.ox, -canvas.oy, 4096, 4096, RGB(255, 255, 255));
        return;
    }
    RECT r;
    GetWindowRect(hwnd, &r);
    // Maps both corners, giving the control's rectangle in the parent's client coordinates.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    Canvas under = canvas;
    // A control at (20, 30) in its parent gives ox -20 and oy -30, so the parent's pixel (20, 30)
    // lands on the control's (0, 0).
    under.ox -= r.left;
    under.oy -= r.top;
    RECT pr;
    GetClientRect(parent, &pr);
    if (!pw->opaque) paint_under(parent, under);
    pw->paint(under, pr.right, pr.bottom);
    // Siblings below this control, bottom first.
    std::vector<HWND> below;
    // GW_HWNDNEXT walks down the z order through windows below this one. The list is drawn in
    // reverse, bottom first, so higher siblings cover lower ones.
    for (HWND s = GetWindow(hwnd, GW_HWNDNEXT); s; s = GetWindow(s, GW_HWNDNEXT)) below.push_back(s);
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
        // Hidden siblings, windows that are not kit widgets, and siblings not overlapping this
        // control are skipped.
        if (!IsWindowVisible(*it)) continue;
        Widget* sw = widget_of(*it);
        if (!sw) continue;
        RECT sr;
        GetWindowRect(*it, &sr);
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&sr), 2);
        RECT overlap;
        if (!IntersectRect(&overlap, &sr, &r)) continue;
        Canvas sc = under;
        // Each sibling is drawn at its own place in the parent, into the shared canvas.
        sc.ox += sr.left;
        sc.oy += sr.top;
        sw->paint(sc, sr.right - sr.left, sr.bottom - sr.top);
    }
}

// Draws into a 32-bit DIB off screen and copies it to the window with one BitBlt, so the screen
// never shows a half-drawn state.
void paint_window(HWND hwnd, Widget* w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    // At least 1 by 1, so the DIB can still be made for an empty client area.
    const int width = rc.right > 0 ? rc.right : 1, height = rc.bottom > 0 ? rc.bottom : 1;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, row 0 at the top like the window.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // If the DC or the DIB cannot be made, nothing is drawn this time.
    if (mem && bmp) {
        HGDIOBJ old = SelectObject(mem, bmp);
        Canvas canvas{mem, 0, 0};
        if (!w->opaque) paint_under(hwnd, canvas);
        w->paint(canvas, width, height);
        BitBlt(dc, 0, 0, width, height, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
    }
    if (bmp) DeleteObject(bmp);
    if (mem) DeleteDC(mem);
    // EndPaint runs on every path, so the update region is validated even when drawing failed.
    EndPaint(hwnd, &ps);
}

// ---- the controls' window procedure ------------------------------------------------

void Widget::fire_click() {
    // Disabled controls raise no click, BM_CLICK included.
    if (!IsWindowEnabled(hwnd)) return;
    // The handler is copied first, so a handler that replaces click through on_click does not
    // destroy the function that is running.
    std::function<void()> handler = click;
    if (handler) handler();
}

LRESULT Widget::message(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

namespace {

LRESULT CALLBACK control_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The widget comes from the lpCreateParams of CreateWindowEx and is bound before any later
    // message, so every message after this finds it through the user data.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
        auto* w = static_cast<Widget*>(cs->lpCreateParams);
        w->hwnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
        register_widget(w);
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    auto* w = reinterpret_cast<Widget*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // Messages that come before WM_NCCREATE has bound a widget go to the default procedure.
    if (!w) return DefWindowProcA(hwnd, msg, wp, lp);
    // The window's last message: unregistering first stops jobs and alive() from seeing the
    // widget, and clearing the user data makes widget_of return nullptr. The widget is then told
    // and freed, since the window owns it.
    if (msg == WM_NCDESTROY) {
        unregister_widget(w);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        w->destroyed();
        delete w;
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    bool handled = false;
    // The widget's own message handler comes first; when it reports handled, none of the defaults
    // below apply.
    LRESULT r = w->message(msg, wp, lp, handled);
    if (handled) return r;
    const Messages& m = messages();
    switch (msg) {
        case WM_ERASEBKGND:
            // No erasing: paint_window covers the whole client area from its buffer, and an erase
            // would only flicker.
            return 1;
        case WM_PAINT:
            paint_window(hwnd, w);
            return 0;
        case WM_SETTEXT: {
            LRESULT res = DefWindowProcA(hwnd, msg, wp, lp);
            // Text changes repaint without erasing.
            InvalidateRect(hwnd, nullptr, FALSE);
            return res;
        }
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_SETCURSOR:
            // A hand cursor only over the client area of an enabled, clickable control; otherwise
            // the default handling shows the class's arrow.
            if (LOWORD(lp) == HTCLIENT && w->clickable() && IsWindowEnabled(hwnd)) {
                SetCursor(LoadCursor(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE:
            // hover is set once per entry and a leave notice is asked for, so exactly one
            // WM_MOUSELEAVE ends it.
            if (!w->hover) {
                w->hover = true;
                TRACKMOUSEEVENT t = {sizeof t, TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&t);
                if (w->hover_look()) InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_MOUSELEAVE:
            w->hover = false;
            if (w->hover_look()) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
            if (w->clickable()) {
                w->pressed = true;
                // Capturing the mouse sends the button-up here even when it happens outside the
                // control.
                SetCapture(hwnd);
                if (w->hover_look()) InvalidateRect(hwnd, nullptr, FALSE);
                return 0;
            }
            break;
        case WM_LBUTTONUP:
            if (w->pressed) {
                w->pressed = false;
                ReleaseCapture();
                if (w->hover_look()) InvalidateRect(hwnd, nullptr, FALSE);
                RECT rc;
                GetClientRect(hwnd, &rc);
                // Cast through short, because under capture the coordinates can be negative left
                // of or above the control; the click fires only when the release is inside.
                POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
                if (PtInRect(&rc, pt)) w->fire_click();
                return 0;
            }
            break;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window cancels the press, so no click follows.
            w->pressed = false;
            return 0;
        case BM_CLICK:
            // A click sent by another thread or program takes the same path as a mouse click.
            w->fire_click();
            return 0;
        default:
            break;
    }
    // Answers the registered question with the widget's colour, for callers on other threads or in
    // other programs.
    if (msg == m.get_text_color && m.get_text_color) return static_cast<LRESULT>(w->text_color);
    // -1 for controls without a selection; widgets with a selection answer earlier in their own
    // message().
    if (msg == m.get_selected && m.get_selected) return -1;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

// ---- start-up ------------------------------------------------------------------------

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

bool startup_kit() {
    // Once the dispatcher exists, further calls do nothing and succeed.
    if (g_dispatcher) return true;
    if (!g_lock_ready) {
        InitializeCriticalSection(&g_lock);
        g_lock_ready = true;
    }
    // The calling thread becomes the UI thread; on_ui_thread and post_job rely on this id.
    g_ui_thread = GetCurrentThreadId();
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&g_gdiplus_token, &input, nullptr) != Gdiplus::Ok) return false;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    HINSTANCE inst = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpfnWndProc = control_proc;
    wc.lpszClassName = kControlClass;
    // An existing class is accepted, so calling again after a partial failure can go on.
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    // The window class reuses wc, keeping its instance and arrow cursor, and adds double clicks
    // and icon resource 1.
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = kWindowClass;
    wc.style = CS_DBLCLKS;  // tray icons report double clicks only to such windows
    wc.hIcon = LoadIconA(inst, MAKEINTRESOURCEA(1));
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    WNDCLASSEXA dc = {};
    dc.cbSize = sizeof dc;
    dc.hInstance = inst;
    dc.lpfnWndProc = dispatcher_proc;
    dc.lpszClassName = "QelmoUiDispatcher";
    if (!RegisterClassExA(&dc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    g_run_jobs = RegisterWindowMessageA("QelmoUi.RunJobs");
    g_call = RegisterWindowMessageA("QelmoUi.Call");
    // Registers the query messages now, before any control can receive them.
    messages();
    g_face = choose_face();
    // A message-only window shows nothing and only receives messages; it is created here, so its
    // procedure runs on the UI thread.
    HWND d = CreateWindowExA(0, "QelmoUiDispatcher", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
    {
        // Published under the lock that post_job reads it with.
        Lock lock;
        g_dispatcher = d;
    }
    return d != nullptr;
}

void shutdown_kit() {
    HWND d;
    {
        // The dispatcher is taken away and unrun jobs are dropped before the window is destroyed.
        Lock lock;
        d = g_dispatcher;
        g_dispatcher = nullptr;
        g_jobs.clear();
    }
    if (d) DestroyWindow(d);
    if (g_gdiplus_token) Gdiplus::GdiplusShutdown(g_gdiplus_token);
    // A zero token makes a second shutdown skip GdiplusShutdown.
    g_gdiplus_token = 0;
}

DWORD ui_thread() { return g_ui_thread; }
const std::string& face() { return g_face; }

}  // namespace detail

// ---- public entry points -----------------------------------------------------------

bool startup() { return detail::startup_kit(); }
void shutdown() { detail::shutdown_kit(); }
// False for every thread before startup, while the id is still 0.
bool on_ui_thread() { return detail::ui_thread() != 0 && GetCurrentThreadId() == detail::ui_thread(); }
const std::string& ui_face() { return detail::face(); }
void run_on_ui(std::function<void()> fn) { detail::post_job(0, std::move(fn)); }

// ---- pictures -----------------------------------------------------------------------

PicturePtr Picture::decode(const void* data, size_t size) {
    // Null or empty input gives nullptr.
    if (!data || size == 0) return nullptr;
    // The bytes are copied into movable global memory for CreateStreamOnHGlobal. Passing TRUE
    // makes the stream free that memory on release, so only the failure path calls GlobalFree.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!mem) return nullptr;
    void* p = GlobalLock(mem);
    memcpy(p, data, size);
    GlobalUnlock(mem);
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(mem, TRUE, &stream) != S_OK) {
        GlobalFree(mem);
        return nullptr;
    }
    std::shared_ptr<Picture> pic;
    {
        // The source bitmap is scoped so it is destroyed before the stream it reads from is
        // released.
        Gdiplus::Bitmap source(stream);
        if (source.GetLastStatus() == Gdiplus::Ok && source.GetWidth() > 0 && source.GetHeight() > 0) {
            pic.reset(new Picture());
            pic->source_sum_ = wire::picture_sum(data, size);
            pic->width_ = static_cast<int>(source.GetWidth());
            pic->height_ = static_cast<int>(source.GetHeight());
            GUID dim = Gdiplus::FrameDimensionTime;
            // Animated GIFs count their frames in the time dimension; with none there, one page
            // frame is used.
            UINT frames = source.GetFrameCount(&dim);
            if (frames == 0) {
                dim = Gdiplus::FrameDimensionPage;
                frames = 1;
            }
            std::vector<int> delays(frames, 0);
            // The delay property holds 4-byte values in hundredths of a second, so 8 becomes 80
            // ms. It is read only for pictures with several frames, and frames the property does
            // not cover keep 0.
            UINT psize = source.GetPropertyItemSize(PropertyTagFrameDelay);
            if (frames > 1 && psize > 0) {
                std::vector<char> buf(psize);
                auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buf.data());
                if (source.GetPropertyItem(PropertyTagFrameDelay, psize, item) == Gdiplus::Ok) {
                    const UINT n = item->length / 4;
                    for (UINT i = 0; i < frames && i < n; ++i)
                        delays[i] = static_cast<int>(static_cast<const UINT*>(item->value)[i]) * 10;
                }
            }
            for (UINT i = 0; i < frames; ++i) {
                if (frames > 1) source.SelectActiveFrame(&dim, i);
                // Each frame is drawn onto its own cleared 32-bit premultiplied bitmap, so the
                // frames outlive the source bitmap and its stream.
                auto* copy = new Gdiplus::Bitmap(pic->width_, pic->height_, PixelFormat32bppPARGB);
                {
                    Gdiplus::Graphics g(copy);
                    g.Clear(Gdiplus::Color(0, 0, 0, 0));
                    g.DrawImage(&source, 0, 0, pic->width_, pic->height_);
                }
                pic->frames_.push_back(copy);
                pic->delays_.push_back(delays[i]);
            }
        }
    }
    stream->Release();
    // Still nullptr when GDI+ could not read the bytes or they had no size.
    return pic;
}

Picture::~Picture() {
    // The picture owns its frame bitmaps and deletes them.
    for (void* f : frames_) delete static_cast<Gdiplus::Bitmap*>(f);
}

HICON icon_from_bytes(const std::string& bytes, int size) {
    // An .ico file: a directory of images; find the entry of the wanted size.
    if (bytes.size() < 6) return nullptr;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // The ICO header is 6 bytes, with the image count little endian at 4; 16-byte directory
    // entries follow from 6.
    const int count = b[4] | (b[5] << 8);
    for (int i = 0; i < count; ++i) {
        const size_t e = 6 + static_cast<size_t>(i) * 16;
        if (e + 16 > bytes.size()) break;
        // A width byte of 0 means 256 pixels.
        const int w = b[e] ? b[e] : 256;
        const DWORD len = b[e + 8] | (b[e + 9] << 8) | (b[e + 10] << 16) | (static_cast<DWORD>(b[e + 11]) << 24);
        const DWORD off = b[e + 12] | (b[e + 13] << 8) | (b[e + 14] << 16) | (static_cast<DWORD>(b[e + 15]) << 24);
        // An entry whose image would reach past the bytes is skipped; the first entry of the
        // wanted width wins, and its height is not checked.
        if (w != size || static_cast<size_t>(off) + len > bytes.size()) continue;
        // 0x00030000 is the format version that CreateIconFromResourceEx requires for icon images.
        return CreateIconFromResourceEx(const_cast<PBYTE>(b + off), len, TRUE, 0x00030000, size, size,
                                        LR_DEFAULTCOLOR);
    }
    return nullptr;
}

}  // namespace ui
