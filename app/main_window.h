// MainWindow: the program's one main window, its controls (named as in the window's
// template) and its start-up steps.
#pragma once

#include <windows.h>

#include "app/main_window_ids.h"
#include "ui/kit.h"

struct MainWindow {
    ui::Window window;  // caption "Qelmo一键重装系统", 888 x 682

    // Top level.
    ui::SkinFrame 窗口EX1;
    ui::PictureButton 图片按钮EX2, 图片按钮EX3, 图片按钮EX4, 图片按钮EX5, 图片按钮EX13;
    ui::Button 按钮EX2;
    ui::PageContainer 选择夹EX1;
    ui::Label 标签EX35, 标签EX36, 标签EX37, 标签EX38;
    ui::Timer 时钟1;
    ui::BalloonTip 气球提示框4;

    // MainPage.home
    ui::PictureBox 图片框EX1;
    ui::PictureButton 图片按钮EX1;

    // MainPage.reinstall_check
    ui::PictureBox 图片框EX2, 图片框EX3, 图片框EX4, 图片框EX5;
    ui::Label 标签EX1, 标签EX2, 标签EX3;
    ui::ProgressBar 进度条EX1, 进度条EX2, 进度条EX3;
    ui::Label 标签EX4, 标签EX6, 标签EX5, 标签EX7, 标签EX8;
    ui::PictureButton 图片按钮EX6;

    // MainPage.backup_options
    ui::PictureBox 图片框EX6;
    ui::CheckBox 选择框EX1, 选择框EX2, 选择框EX3;
    ui::Label 标签EX9, 标签EX10, 标签EX11, 标签EX12, 标签EX13, 标签EX14;
    ui::ProgressBar 进度条EX4;
    ui::PictureButton 图片按钮EX7;

    // MainPage.catalogue
    ui::PictureBox 图片框EX7;
    ui::ReportList 超级列表框EX1;
    ui::Label 标签EX15, 标签EX39;
    ui::Button 按钮EX1;

    // MainPage.download
    ui::PictureBox 图片框EX8;
    ui::Label 标签EX16, 标签EX17, 标签EX18, 标签EX19, 标签EX20, 标签EX21, 标签EX23, 标签EX22, 标签EX25, 标签EX24,
        标签EX27, 标签EX26;
    ui::ProgressBar 进度条EX5;

    // MainPage.tools_check
    ui::PictureBox 图片框EX9, 图片框EX10, 图片框EX11;
    ui::Label 标签EX29, 标签EX28;
    ui::ProgressBar 进度条EX6, 进度条EX7;
    ui::Label 标签EX30, 标签EX31, 标签EX32, 标签EX33, 标签EX34;
    ui::PictureButton 图片按钮EX8;

    // MainPage.tools
    ui::PictureBox 图片框EX12, 图片框EX13, 图片框EX14, 图片框EX15;
    ui::PictureButton 图片按钮EX9, 图片按钮EX10, 图片按钮EX11, 图片按钮EX12;
};

// The one main window (valid once load_main_window has run).
MainWindow& main_window();

// Loads MainWindow from its template (every control in its place, hidden window):
// first what the window first shows, with the version label and the selected look,
// while the desktop shortcut is written (waited for a bounded time), then shows it;
// once it is painted, makes the hidden pages, wires the handlers, raises its created
// event (on_main_window_created) and takes the steps of start-up that its look does
// not wait for (on_main_window_shown); all before any input is handled.
// Returns the window or nullptr. ui::startup must have run.
HWND load_main_window();

// Handler of the main window's created event.
void on_main_window_created();
// Starts writing the desktop shortcut on a thread of its own (once; the program
// starts it first thing, load_main_window waits for it before the window shows, for
// two seconds at most).
void begin_desktop_shortcut();
// The tray icon, set when the window has been painted.
void on_main_window_shown();
// The start-up steps that fill the main window's state.
void init_main_window();
