// MainWindow's tray icon and menu, close request, destroy handler and exit command.
#include "app/tray.h"

#include <cstdlib>

#include "app/engine_shutdown.h"
#include "app/main_window.h"
#include "base/wait.h"
#include "state/app_state.h"

namespace {

std::function<void(int)> g_exit = [](int code) { std::exit(code); };

void end_program(int code) {
    std::function<void(int)> fn = g_exit;
    fn(code);
}

BOOL CALLBACK hide_window(HWND hwnd, LPARAM) {
    if (IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

// The program leaves the screen and the notification area before the engine's stop
// steps: these may wait many seconds for a transfer held in a read (closing its
// request does not end the read everywhere), and the user sees the program go at once
// instead of a window that no longer answers. Every window of the UI thread goes,
// the main window, its tip and any dialog over it.
void take_the_program_off_the_screen() {
    main_window().window.remove_tray_icon();
    EnumThreadWindows(GetCurrentThreadId(), hide_window, 0);
}

}  // namespace

void set_program_exit(std::function<void(int)> exit_fn) {
    g_exit = exit_fn ? exit_fn : [](int code) { std::exit(code); };
}

void on_tray_show_selected() {
    HWND hwnd = main_window().window.hwnd();
    ShowWindow(hwnd, SW_SHOW);
    if (IsIconic(hwnd) || IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    RECT r;
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(hwnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
}

void on_tray_icon_event(UINT action) {
    switch (action) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            on_tray_show_selected();
            break;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
            main_window().window.popup_menu(
                {{ids::tray_show, "显示主界面"}, {ids::tray_site, "访问Qelmo官网"}, {ids::tray_exit, "退出程序"}});
            break;
        default:
            break;
    }
}

void on_title_bar_button_click(int number) {
    if (number != 1) return;
    // The window goes to the tray: hidden, it lives on only as the tray icon.
    ShowWindow(main_window().window.hwnd(), SW_HIDE);
}

bool on_main_window_closing() {
    if (app().busy_state == BusyState::downloading) {
        return MessageBoxA(nullptr, "正在下载系统中，关闭程序将会中断下载！", "提示", MB_OKCANCEL | MB_TASKMODAL) ==
               IDOK;
    }
    if (MessageBoxA(nullptr, "是否关闭Qelmo一键重装系统！", "提示", MB_OKCANCEL | MB_TASKMODAL) != IDOK) return false;
    on_main_window_destroying();
    end_program(0);
    return false;
}

void on_main_window_destroying() {
    take_the_program_off_the_screen();
    stop_engine_on_destroy(*app().engine, app().task_handle);
    wait_pumping_messages(1000);
    dispatch_pending_messages();
}

void on_tray_exit_selected() {
    // The icon would otherwise linger in the notification area until hovered.
    take_the_program_off_the_screen();
    // Stops the task, shuts the engine down and ends our own helper process (the
    // one at the engine folder's path, never another program's of the same name).
    stop_engine_on_exit(*app().engine, app().task_handle);
    end_program(0);
}
