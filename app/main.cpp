// Program entry: state, main window, message loop.
#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "app/shortcut.h"
#include "base/system_library.h"
#include "base/text_helpers.h"
#include "state/app_state.h"
#include "ui/kit.h"

namespace {

void enter_program_folder() {
    std::string exe = own_executable_path();
    std::string::size_type slash = find_last_char(exe, '\\');
    if (slash != std::string::npos) SetCurrentDirectoryA(exe.substr(0, slash + 1).c_str());
}

void on_exit() { free_app_state(); }

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything loads a library by name: never from the current folder, and
    // from the system folder alone where Windows offers it.
    restrict_dll_search();
    begin_desktop_shortcut();
    OleInitialize(nullptr);
    enter_program_folder();
    if (!ui::startup()) return 1;
    init_app_state();
    std::atexit(on_exit);

    if (!load_main_window()) return 1;

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
