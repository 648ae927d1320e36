// MainWindow's pages and navigation: the navigation buttons and their selected
// looks, the busy guard, the site links, the data-folder label, the tools tiles, the
// refresh button and the next buttons.
#pragma once

#include <optional>
#include <string>

// The busy guard, first step of the home and tools navigation buttons and of the
// home start button. True when the handler may go on (BusyState.idle); while a
// download runs it shows "正在下载系统，无法操作！" first.
bool busy_guard();

void on_nav_home_click();
void on_nav_tools_click();
void on_reinstall_start_click();
void on_nav_site_left_click();
void on_nav_site_right_click();
void on_corner_site_click();
void on_share_link_click();
void on_tutorial_link_click();
void on_data_folder_label_click();
void on_reinstall_check_next_click();
void on_tools_check_next_click();
void on_data_backup_tile_click();
void on_data_restore_tile_click();
void on_system_backup_tile_click();
void on_system_restore_tile_click();
void on_catalogue_refresh_click();
void on_top_left_button_click();

// Opens the vendor's site in the user's browser.
void open_site();

// How the data folder is shown: the file manager (by its full path in the Windows
// folder) with the folder's full path as its argument.
struct ShellCommand {
    std::string file;
    std::string parameters;
};
// The command that shows `folder`; none unless it is a full path ("X:\...") of an
// existing folder, so a missing folder never makes the shell run a program named
// like it.
std::optional<ShellCommand> data_folder_open_command(const std::string& folder, const std::string& windows_dir,
                                                     bool folder_exists);
