// The program with its main window, opening RestartDialog right after start the way
// the main window opens it once the image is there: on the download page, through the
// download's own start, so that a cancel brings the main window back to its home page.
// The end-to-end tests of the countdown drive it from outside (with the argument
// "tools" it stays closed). The image is "win7" in the data folder "D:\merrin"
// (a stand-in file is written there when there is none).
// With the argument "boot-ini-loader" it takes its loader for one that starts from
// "boot.ini", as a packager's build does, so that the boot.ini route deploys.
#include <windows.h>
#include <ole2.h>

#include <string>

#include "state/app_state.h"
#include "app/main_road.h"
#include "app/main_window.h"
#include "base/file_output.h"
#include "app/shortcut.h"
#include "deploy/deployment.h"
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
    if (std::string(command_line).find("tools") == std::string::npos) {
        const std::string image = app().data_folder + "\\" + app().selected_section + ".gho";
        if (GetFileAttributesA(image.c_str()) == INVALID_FILE_ATTRIBUTES) {
            CreateDirectoryA(app().data_folder.c_str(), nullptr);
            write_whole_file(image, "image", 5);
        }
        // As the install cell of the catalogue does it.
        app().section_names = {app().selected_section};
        main_window().选择夹EX1.set_current(MainPage::download);
        start_image_download();
    }

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
