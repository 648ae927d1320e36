// MainWindow's pages and navigation.
#include "app/navigation.h"

#include <windows.h>
#include <shellapi.h>

#include "app/main_road.h"
#include "app/main_window.h"
#include "backup/data_windows.h"
#include "base/text_helpers.h"
#include "deploy/system_image_windows.h"
#include "resources/resource_ids.h"
#include "state/app_state.h"
#include "ui/embedded_pictures.h"

namespace {

// Grey text colour (0x808080 as a COLORREF) that every row label of a check page gets when the
// page is reset, before its check starts.
const COLORREF kRowGrey = 0x808080;

// Sets the selected look of the three navigation picture buttons in one call; callers pass 1 for
// the button of the page they open and 0 for the other two.
void set_nav_looks(int home, int tools, int last) {
    MainWindow& w = main_window();
    w.图片按钮EX3.set_selected(home);
    w.图片按钮EX4.set_selected(tools);
    w.图片按钮EX5.set_selected(last);
}

}  // namespace

// Only BusyState::idle lets a handler go on. Every other state refuses it, and only downloading
// tells the user why, with a task-modal box; the others refuse silently.
bool busy_guard() {
    switch (app().busy_state) {
        case BusyState::idle:
            return true;
        case BusyState::downloading:
            MessageBoxA(nullptr, "正在下载系统，无法操作！", "信息：", MB_OK | MB_TASKMODAL);
            return false;
        default:
            return false;
    }
}

void on_nav_home_click() {
    if (!busy_guard()) return;
    set_nav_looks(1, 0, 0);
    main_window().选择夹EX1.set_current(MainPage::home);
}

// Resets the tools check page to its pending look (grey rows, empty bars, pending pictures, next
// button disabled), so a second visit never shows the last run's results.
void on_nav_tools_click() {
    if (!busy_guard()) return;
    MainWindow& w = main_window();
    w.标签EX29.set_text_color(kRowGrey);
    w.标签EX28.set_text_color(kRowGrey);
    w.进度条EX6.set_position(0);
    w.进度条EX7.set_position(0);
    w.图片框EX10.set_picture(picture(IDR_PIC_STATUS_PENDING));
    w.图片框EX11.set_picture(picture(IDR_PIC_STATUS_PENDING));
    w.图片按钮EX8.set_enabled(false);
    set_nav_looks(0, 1, 0);
    // The page is made current before the check starts, so the check's updates land on a visible
    // page.
    w.选择夹EX1.set_current(MainPage::tools_check);
    run_tools_hardware_check();
}

// Unlike the tools button, this one leaves the navigation looks as they are and switches the page
// before resetting its three rows.
void on_reinstall_start_click() {
    if (!busy_guard()) return;
    MainWindow& w = main_window();
    w.选择夹EX1.set_current(MainPage::reinstall_check);
    w.标签EX1.set_text_color(kRowGrey);
    w.标签EX2.set_text_color(kRowGrey);
    w.标签EX3.set_text_color(kRowGrey);
    w.进度条EX1.set_position(0);
    w.进度条EX2.set_position(0);
    w.进度条EX3.set_position(0);
    w.图片框EX3.set_picture(picture(IDR_PIC_STATUS_PENDING));
    w.图片框EX4.set_picture(picture(IDR_PIC_STATUS_PENDING));
    w.图片框EX5.set_picture(picture(IDR_PIC_STATUS_PENDING));
    w.图片按钮EX6.set_enabled(false);
    run_reinstall_hardware_check();
}

// Every site link ends here, opening app().site_url with the shell's default handler for it.
void open_site() { ShellExecuteA(nullptr, "open", app().site_url.c_str(), nullptr, nullptr, SW_SHOWNORMAL); }

void on_nav_site_left_click() { open_site(); }
void on_nav_site_right_click() { open_site(); }
void on_corner_site_click() { open_site(); }
void on_share_link_click() { open_site(); }
void on_tutorial_link_click() { open_site(); }

std::optional<ShellCommand> data_folder_open_command(const std::string& folder, const std::string& windows_dir,
                                                     bool folder_exists) {
    // A full path means a drive letter, a colon and a backslash, as in "D:\data"; "D:data",
    // "\\server\share" and relative names are refused.
    const bool full_path = folder.size() >= 3 && ((folder[0] >= 'A' && folder[0] <= 'Z') ||
                                                  (folder[0] >= 'a' && folder[0] <= 'z')) &&
                           folder[1] == ':' && folder[2] == '\\';
    if (!full_path || !folder_exists || windows_dir.empty()) return std::nullopt;
    // A double quote inside the folder would close the quoting added below and split the rest into
    // further arguments, so such folders are refused.
    if (folder.find('"') != std::string::npos) return std::nullopt;
    std::string dir = windows_dir;
    // Example: "C:\Windows\" becomes "C:\Windows", giving the file "C:\Windows\explorer.exe" and
    // the parameters "\"D:\data\"".
    if (ends_with_char(dir, '\\')) dir.pop_back();
    return ShellCommand{dir + "\\explorer.exe", "\"" + folder + "\""};
}

void on_data_folder_label_click() {
    const std::string& folder = app().data_folder;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    // The folder counts as existing only when its attributes can be read and mark a directory; a
    // plain file by that name does not count.
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    char windows_dir[MAX_PATH] = "";
    const UINT n = GetWindowsDirectoryA(windows_dir, sizeof windows_dir);
    // The call returns 0 on failure, or the needed size when the buffer is too small. Both cases
    // pass an empty directory, so no command is made.
    auto command = data_folder_open_command(folder, n && n < sizeof windows_dir ? windows_dir : "", exists);
    if (!command) return;
    ShellExecuteA(nullptr, "open", command->file.c_str(), command->parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

// Opens the backup options page with its progress at 0% and all three check boxes cleared. This
// handler does not go through the busy guard.
void on_reinstall_check_next_click() {
    MainWindow& w = main_window();
    w.选择夹EX1.set_current(MainPage::backup_options);
    w.标签EX12.set_text(app().data_folder + "\\备份资料");
    w.标签EX14.set_text("0%");
    w.进度条EX4.set_position(0);
    w.标签EX13.set_text("准备备份...");
    w.选择框EX1.set_checked(false);
    w.选择框EX2.set_checked(false);
    w.选择框EX3.set_checked(false);
}

void on_tools_check_next_click() { main_window().选择夹EX1.set_current(MainPage::tools); }

void on_data_backup_tile_click() { show_data_backup_window(); }
void on_data_restore_tile_click() { show_data_restore_window(); }
void on_system_backup_tile_click() { show_system_backup_window(); }
void on_system_restore_tile_click() { show_system_restore_window(); }
void on_catalogue_refresh_click() { refresh_image_catalogue(); }
void on_top_left_button_click() {}
