// The program with its main window, opening RestartDialog right after start the way
// the main window opens it once the image is there: on the download page, through the
// download's own start, so that a cancel brings the main window back to its home page.
// The end-to-end tests of the countdown drive it from outside (with the argument
// "tools" it stays closed). The image is "win7" in the data folder "D:\merrin"
// (a stand-in file is written there when there is none).
// With the argument "boot-ini-loader" it takes its loader for one that starts from
// "boot.ini", as a packager's build does, so that the boot.ini route deploys.
// The free space and the volume sizes it sees are set, not the host's (whose disk
// can be as full as it likes): C: a 40 GiB volume with 30 GiB free, 100 GiB free on
// every other drive, unless the arguments say otherwise: "free=D:<bytes>" and
// "volume=C:<total bytes>:<free bytes>".
#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <map>
#include <string>

#include "state/app_state.h"
#include "app/main_road.h"
#include "app/main_window.h"
#include "base/file_output.h"
#include "base/platform.h"
#include "tests/support/test_support.h"
#include "app/shortcut.h"
#include "deploy/deployment.h"
#include "ui/kit.h"

namespace {

// The real platform but for its space figures, which the command line sets.
class SetSpacePlatform : public PassThroughPlatform {
public:
    explicit SetSpacePlatform(const std::string& command_line) {
        volumes_['C'] = {40 * kGiB, 30 * kGiB};
        for (size_t at = 0; (at = command_line.find("free=", at)) != std::string::npos; at += 5) {
            if (command_line.size() > at + 7) free_[command_line[at + 5]] = number_at(command_line, at + 7);
        }
        for (size_t at = 0; (at = command_line.find("volume=", at)) != std::string::npos; at += 7) {
            if (command_line.size() <= at + 9) continue;
            const size_t second = command_line.find(':', at + 9);
            if (second == std::string::npos) continue;
            volumes_[command_line[at + 7]] = {number_at(command_line, at + 9), number_at(command_line, second + 1)};
        }
    }
    int64_t free_bytes_available(const std::string& root) override {
        if (root.empty()) return -1;
        const auto it = free_.find(root[0]);
        if (it != free_.end()) return it->second;
        const auto v = volumes_.find(root[0]);
        return v != volumes_.end() ? v->second.second : 100 * kGiB;
    }
    bool volume_space(const std::string& root, int64_t* total, int64_t* total_free) override {
        if (root.empty()) return false;
        const auto v = volumes_.find(root[0]);
        *total = v != volumes_.end() ? v->second.first : 200 * kGiB;
        *total_free = v != volumes_.end() ? v->second.second : free_bytes_available(root);
        return true;
    }

private:
    static int64_t number_at(const std::string& text, size_t at) { return std::strtoll(text.c_str() + at, nullptr, 10); }
    std::map<char, int64_t> free_;
    std::map<char, std::pair<int64_t, int64_t>> volumes_;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
    OleInitialize(nullptr);
    static SetSpacePlatform space(command_line);
    set_platform(&space);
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
