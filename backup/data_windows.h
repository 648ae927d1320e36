// The data backup and data restore windows of the tools page: each copies the ticked
// user-data categories (into the data folder or back) on a worker thread, with
// per-file progress, and closes itself when the run is over.
#pragma once

#include <string>
#include <vector>

#include "backup/data_window_ids.h"
#include "backup/user_data_copy.h"
#include "ui/kit.h"

// The controls both windows have, under their template names.
struct UserDataWindow {
    ui::Window window;
    ui::Label 标签1, 标签2;
    ui::PictureBox 图片框1, 图片框3, 图片框2;  // documents, favourites, desktop
    ui::CheckBox 选择框1, 选择框2, 选择框3;    // documents, favourites, desktop
    ui::ProgressBar 进度条1;
    ui::Label 透明标签1;  // percent text over the bar
    ui::Label 透明标签2;  // per-file text
    ui::Button 按钮1;
};

// Caption "备份资料": copies the ticked categories into the data folder.
struct DataBackupWindow : UserDataWindow {};
// Caption "恢复资料": copies the ticked categories' backups back into their folders.
struct DataRestoreWindow : UserDataWindow {};

// The text of the box that ends a run: "资料备份完成" / "恢复备份完成" when nothing
// was left behind; otherwise "资料备份结束" / "恢复备份结束", with "，有N个文件无法复制"
// when files could not be copied and a line of its own for the folders that could
// not be read (`unread_folders_line`), then their names below (`failed_names_text`).
std::wstring data_copy_end_message(CopyDirection direction, const LeftBehind& left);

// The tools page's data windows, shown modal over the main window.
void show_data_backup_window();
void show_data_restore_window();
