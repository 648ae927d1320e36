// Takes the README's screenshots (run by scripts/screenshots.sh under Wine):
//   1. the real program, started as a user would: its main window after start;
//   2. MainWindow loaded in this process, each of its seven pages filled with sample
//      values of the kind later steps write (check results, a catalogue, a download).
// Writes BMP files of the whole screen into the folder given as the first argument.
#include <windows.h>
#include <ole2.h>

#include <string>
#include <thread>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/pictures.h"
#include "app/wait.h"
#include "resources/resource_ids.h"
#include "tests/driver/driver.h"
#include "ui/kit.h"

namespace {

// Pumps messages for 600 ms before capturing, so the window can repaint after the page switch or
// text changes that came before; the BMP is named after `name` inside `folder`.
void shot(const std::string& folder, const std::string& name) {
    wait_pumping_messages(600);
    driver::save_screenshot(folder + "\\" + name + ".bmp");
}

// Starts qelmo.exe from beside this executable as its own process, waits up to 30 s for its window
// by title, captures the whole screen after 1.5 s, then asks it to exit through the tray-exit
// command and waits up to 10 s; false only when it fails to start or its window never shows.
bool real_program(const std::string& folder) {
    driver::Program program;
    if (!program.start(driver::beside_test_exe("qelmo.exe"))) return false;
    HWND window = driver::wait_for_window(program.pid(), "Qelmo一键重装系统", 30000);
    if (!window) return false;
    Sleep(1500);
    driver::save_screenshot(folder + "\\main.bmp");
    // Posted rather than sent, so this process does not block on the other program's message loop;
    // the result of wait_exit is not checked, so a program slow to end does not fail the
    // screenshots.
    PostMessageA(window, WM_COMMAND, ids::tray_exit, 0);
    program.wait_exit(10000);
    return true;
}

// Works on the main window loaded in this process: each block switches the tab control to one
// page, fills that page's controls, then takes one screenshot, so the order of the blocks is the
// order of the files.
void sample_pages(const std::string& folder) {
    MainWindow& w = main_window();
    w.window.show();
    shot(folder, "page-1-home");

    w.选择夹EX1.set_current(MainPage::reinstall_check);
    w.图片框EX3.set_picture(picture(IDR_PIC_STATUS_PASSED));
    w.标签EX1.set_text("硬件检测已通过.");
    w.标签EX1.set_text_color(RGB(46, 170, 92));
    w.进度条EX1.set_position(100);
    w.图片框EX4.set_picture(picture(IDR_PIC_STATUS_RUNNING));
    w.标签EX2.set_text("正在检测软件组件5");
    w.进度条EX2.set_position(50);
    w.标签EX4.set_text("Windows 7 (64位)");
    w.标签EX6.set_text("中文（简体，中国）");
    w.标签EX5.set_text("C:\\");
    w.标签EX7.set_text("NTFS");
    w.标签EX8.set_text(app().data_folder);
    shot(folder, "page-2-reinstall-check");

    w.选择夹EX1.set_current(MainPage::backup_options);
    w.选择框EX1.set_checked(true);
    w.选择框EX3.set_checked(true);
    w.标签EX12.set_text(app().data_folder + "\\备份资料");
    w.标签EX13.set_text("C:\\users\\root\\Documents\\报告.docx");
    w.进度条EX4.set_position(35);
    w.标签EX14.set_text("35.00%");
    shot(folder, "page-3-backup-options");

    w.选择夹EX1.set_current(MainPage::catalogue);
    const char* names[] = {"Windows 7 旗舰版 64位", "Windows 7 旗舰版 32位", "Windows XP SP3 专业版",
                           "Windows 8 专业版 64位", "Windows 10 专业版 64位", "Windows Server 2003"};
    // The bound must match the six entries of `names`; each pass adds one row and fills its
    // picture, two-line text and button cells.
    for (int i = 0; i < 6; ++i) {
        const int r = w.超级列表框EX1.add_row();
        w.超级列表框EX1.set_cell_picture(r, 1, 1);
        w.超级列表框EX1.set_cell_text(r, 2, names[i], "纯净安装 · 自动激活 · 集成常用驱动");
        w.超级列表框EX1.set_cell_text(r, 3, "大小：4.12 GB", "更新：2026-11-02");
        w.超级列表框EX1.set_cell_text(r, 4, "立即安装");
    }
    shot(folder, "page-4-catalogue");

    w.选择夹EX1.set_current(MainPage::download);
    w.标签EX17.set_text("Windows 7 旗舰版 64位");
    w.标签EX19.set_text(app().data_folder + "\\win7x64.gho");
    w.标签EX21.set_text("4.12 GB");
    w.标签EX22.set_text("2.35 MB/s");
    w.标签EX24.set_text("1.53 GB");
    w.标签EX26.set_text("37.14%");
    w.进度条EX5.set_position(37);
    shot(folder, "page-5-download");

    w.图片按钮EX3.set_selected(0);
    w.图片按钮EX4.set_selected(1);
    w.选择夹EX1.set_current(MainPage::tools_check);
    w.图片框EX10.set_picture(picture(IDR_PIC_STATUS_FAILED));
    w.标签EX29.set_text("软件不支持单分区，请将硬盘分为2个以上分区在使用。");
    w.标签EX29.set_text_color(255);
    w.进度条EX6.set_position(62);
    w.标签EX30.set_text("Windows 7 (64位)");
    w.标签EX31.set_text("中文（简体，中国）");
    w.标签EX32.set_text("C:\\");
    w.标签EX33.set_text("NTFS");
    w.标签EX34.set_text(app().data_folder);
    shot(folder, "page-6-tools-check");

    w.选择夹EX1.set_current(MainPage::tools);
    shot(folder, "page-7-tools");

    // The kit's skinned message box over the window.
    std::thread answer([folder] {
        // The skinned message box runs its own loop and blocks the calling thread until it closes,
        // so this thread polls every 50 ms, for up to 200 tries, for the visible box by class and
        // title, captures it, then clicks its OK button.
        for (int i = 0; i < 200; ++i) {
            HWND box = FindWindowA("QelmoUiWindow", "告警 :");
            if (box && IsWindowVisible(box)) {
                Sleep(600);
                driver::save_screenshot(folder + "\\message-box.bmp");
                PostMessageA(driver::control(box, IDOK), BM_CLICK, 0, 0);
                return;
            }
            Sleep(50);
        }
    });
    // Returns once the helper thread's click closes the box; the join then waits for that thread
    // to finish.
    ui::skinned_message_box("失败。请关闭安全卫士重试", "告警 :");
    answer.join();
}

}  // namespace

// Exit codes: 2 without a folder argument, 1 when the real program or the in-process window cannot
// be brought up, 0 after all shots.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string folder = argv[1];
    // A failure here is ignored, so an existing folder is reused.
    CreateDirectoryA(folder.c_str(), nullptr);
    if (!real_program(folder)) return 1;
    // OLE, the UI kit and the app state are prepared before load_main_window builds the window; a
    // failing kit start or window load ends with 1.
    OleInitialize(nullptr);
    if (!ui::startup()) return 1;
    init_app_state();
    if (!load_main_window()) return 1;
    sample_pages(folder);
    // Removes the window's tray icon so none is left in the tray when the process ends.
    main_window().window.remove_tray_icon();
    return 0;
}
