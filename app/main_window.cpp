// The main window and the start-up steps that run when it is created.
#include "app/main_window.h"

#include "app/app_state.h"
#include "app/data_folder.h"
#include "app/engine_files.h"
#include "app/engine_shutdown.h"
#include "engine/download_engine.h"
#include "app/settings.h"
#include "app/shortcut.h"
#include "app/system_info.h"

const char kMainWindowClass[] = "QelmoMainWindow";

namespace {

const int kWidth = 888;
const int kHeight = 682;

LRESULT CALLBACK main_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            on_main_window_created(hwnd);
            return 0;
        case WM_DESTROY:
            stop_engine_on_destroy(*app().engine, app().task_handle);
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

void init_main_window(HWND) {
    HANDLE writer = CreateThread(nullptr, 0, run_engine_unpack_thread, nullptr, 0, nullptr);
    if (writer) CloseHandle(writer);
    app().data_folder = choose_data_folder();
    app().system_info = read_system_info();
    app().list_icons.make(56, 53);
}

void on_main_window_created(HWND window) {
    app().site_url = kSiteUrl;
    app().version_text = kVersionText;
    app().product_name = kProductName;
    init_main_window(window);
    create_desktop_shortcut(app().product_name);
}

HWND create_main_window(HINSTANCE instance) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = main_window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kMainWindowClass;
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    return CreateWindowExA(0, kMainWindowClass, kProductName, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                           x < 0 ? 0 : x, y < 0 ? 0 : y, kWidth, kHeight, nullptr, nullptr, instance, nullptr);
}
