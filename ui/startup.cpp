// The kit's start-up and shutdown: GDI+, the common controls, the window classes of
// the controls and windows, the registered messages the controls answer, the face
// for Chinese text and the hand-over's dispatcher.
#include "ui/kit_internal.h"

namespace ui {
namespace detail {

namespace {

// GDI+ token from GdiplusStartup. Zero means GDI+ is not running, so shutdown skips
// GdiplusShutdown after a failed start or on a second call.
ULONG_PTR g_gdiplus_token = 0;

// Registers both kit classes. A class that is already registered counts as success, so startup can
// run again after a partial failure. The window class reuses the control's structure and changes
// only its procedure, name, style and icon.
bool register_kit_classes(HINSTANCE inst) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpfnWndProc = control_proc;
    wc.lpszClassName = kControlClass;
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = kWindowClass;
    wc.style = CS_DBLCLKS;  // tray icons report double clicks only to such windows
    // Icon resource 1 of the program's module.
    wc.hIcon = LoadIconA(inst, MAKEINTRESOURCEA(1));
    return RegisterClassExA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// The ids are registered once, on the first call. RegisterWindowMessageA gives the same id for the
// same name in every process, so other programs that register the wire names reach these handlers.
// A failed registration leaves 0.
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

}  // namespace detail

bool startup() {
    // Once the kit is ready, further calls return at once.
    if (detail::ready()) return true;
    detail::adopt_ui_thread();
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&detail::g_gdiplus_token, &input, nullptr) != Gdiplus::Ok) return false;
    HINSTANCE inst = GetModuleHandleA(nullptr);
    if (!detail::register_kit_classes(inst)) return false;
    // Called only so that the ids exist before any window receives messages.
    detail::messages();
    detail::choose_face();
    return detail::open_dispatcher(inst);
}

void shutdown() {
    // The dispatcher is closed and the decoding ahead is waited for before GDI+ goes down.
    detail::close_dispatcher();
    detail::wait_for_decoding_ahead();
    if (detail::g_gdiplus_token) Gdiplus::GdiplusShutdown(detail::g_gdiplus_token);
    detail::g_gdiplus_token = 0;
}

}  // namespace ui
