// The program with its main window, opening RestartDialog right after start, as a
// finished download will: the end-to-end tests of the countdown drive it from
// outside (with the argument "tools" it stays closed). The image is "win7" in the data folder "D:\merrin".
// With the argument "boot-ini-loader" it takes its loader for one that starts from
// "boot.ini", as a packager's build does, so that the boot.ini route deploys.
#include <windows.h>
#include <ole2.h>

#include <string>

#include "state/app_state.h"
#include "app/main_window.h"
#include "app/shortcut.h"
#include "deploy/deployment.h"
#include "deploy/restart_dialog.h"
#include "ui/kit.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
    OleInitialize(nullptr);
    std::string exe = own_executable_path();
    SetCurrentDirectoryA(exe.substr(0, exe.rfind('\\') + 1).c_str());
    if (!ui::startup()) return 1;
    init_app_state();
    if (!load_main_window()) return 1;
    app().data_folder = "D:\\merrin";
    app().selected_section = "win7";

    if (std::string(command_line).find("boot-ini-loader") != std::string::npos) set_boot_ini_loader_carried(true);
    // "tools": the main window only (the tests open the tools page's windows).
    if (std::string(command_line).find("tools") == std::string::npos) show_restart_dialog();

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
