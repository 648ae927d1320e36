// demo_walk OUT_FOLDER: walks the demo program through the main road as a user would,
// against the demo site (scripts/run.sh starts both): start, the three checks, next,
// the backup options and their backup, the catalogue, an install click, the download
// to 100.00%, the restart countdown and its "取消" (nothing is staged), then the tools
// check, the tools page and the data backup window, and the exit from the tray menu.
// Each step is written as it passes, with the figures the window shows, as a UTF-8
// line to OUT_FOLDER\walk.log; a picture of the main window at each page, with the
// program's windows over it (the two dialogs, the download's balloon tip), goes to
// OUT_FOLDER\<name>.bmp. The last line says "demo walk: success"
// or "demo walk: FAILED ..."; the exit code is 0 or 1.
#include <windows.h>
#include <shlobj.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <string>

#include "app/main_window_ids.h"
#include "backup/data_window_ids.h"
#include "deploy/dialog_ids.h"
#include "tests/driver/driver.h"

namespace {

using driver::wait_until;
namespace dw = data_window_ids;

const char kCaption[] = "Qelmo一键重装系统";
const int kHome = 1, kReinstallCheck = 2, kBackupOptions = 3, kCatalogue = 4, kDownload = 5, kToolsCheck = 6,
          kTools = 7;
// What a deployment would write to the system drive: none of it may appear.
const char* const kStagedFiles[] = {"C:\\rdos.ima", "C:\\grldr", "C:\\menu.lst", "C:\\grldr.mbr", "C:\\ghostwj.bat",
                                    "C:\\boot.bak"};

std::string utf8_of_gbk(const std::string& gbk) {
    if (gbk.empty()) return gbk;
    const int n = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), &wide[0], n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string utf8(m, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &utf8[0], m, nullptr, nullptr);
    return utf8;
}

// The screen area that the visible top-level windows of process pid cover.
struct Cover {
    DWORD pid;
    RECT area;
};

BOOL CALLBACK add_visible_window(HWND hwnd, LPARAM lp) {
    auto* cover = reinterpret_cast<Cover*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    RECT r{};
    if (pid == cover->pid && IsWindowVisible(hwnd) && GetWindowRect(hwnd, &r)) UnionRect(&cover->area, &cover->area, &r);
    return TRUE;
}

// A step that cannot go on: its text ends the walk.
struct Stop {
    std::string why;
};

class Walk {
public:
    explicit Walk(std::string out) : out_(std::move(out)) {}

    int run() {
        log_ = CreateFileA((out_ + "\\walk.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (log_ == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "demo_walk: cannot write %s\\walk.log\n", out_.c_str());
            return 2;
        }
        int code = 0;
        try {
            walk();
            say("demo walk: success: %d steps, %d pictures", step_, pictures_);
        } catch (const Stop& stop) {
            say("demo walk: FAILED at step %d (%s): %s", step_, step_name_.c_str(), stop.why.c_str());
            if (window_) picture("failure");
            code = 1;
        }
        if (program_.pid()) {
            if (window_ && IsWindow(window_)) PostMessageA(window_, WM_COMMAND, ids::tray_exit, 0);
            if (!program_.wait_exit(10000)) program_.kill();
        }
        CloseHandle(log_);
        return code;
    }

private:
    // One line of the log, GBK texts converted to UTF-8.
    void say(const char* format, ...) {
        char buf[2048];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        const std::string line = utf8_of_gbk(buf) + "\n";
        DWORD n;
        WriteFile(log_, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
    }
    void begin(const char* name) {
        ++step_;
        step_name_ = name;
    }
    void check(bool ok, const std::string& why) {
        if (!ok) throw Stop{why};
    }
    // Lets the windows finish painting, then keeps the screen area that the main
    // window and the program's other visible windows over it (a dialog, the download's
    // balloon tip) cover.
    void picture(const std::string& name) {
        Sleep(600);
        Cover cover{program_.pid(), {}};
        GetWindowRect(window_, &cover.area);
        EnumWindows(add_visible_window, reinterpret_cast<LPARAM>(&cover));
        // Only what lies on the screen.
        const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        IntersectRect(&cover.area, &cover.area, &screen);
        if (driver::save_screen_area(cover.area, out_ + "\\" + name + ".bmp")) ++pictures_;
    }

    HWND c(int id) {
        HWND h = driver::control(window_, id);
        check(h != nullptr, "no control " + std::to_string(id) + " in the main window");
        return h;
    }
    std::string text(int id) { return driver::window_text(c(id)); }
    const char* t(int id) {
        held_.push_back(text(id));
        return held_.back().c_str();
    }
    int bar(int n) { return driver::progress_position(c(ids::进度条EX(n))); }
    int page() { return driver::current_page(c(ids::选择夹EX1)); }
    void expect_page(int wanted, DWORD timeout_ms) {
        const bool shown = wait_until([&] { return page() == wanted; }, timeout_ms);
        check(shown, "the window shows page " + std::to_string(page()) + ", not page " + std::to_string(wanted));
    }
    // A check row ends with its pass text; a failure turns its label red.
    void pass_row(int label, int bar_number, const std::string& passed) {
        bool failed = false;
        const bool ended = wait_until(
            [&] {
                failed = driver::text_color(c(label)) == 255u;
                return failed || text(label) == passed;
            },
            60000, 50);
        say("  %s  bar %d", t(label), progress_of(bar_number));
        check(ended && !failed, failed ? "the row failed: " + text(label) : "the row did not end");
    }
    int progress_of(int bar_number) { return bar(bar_number); }
    struct Row {
        int label, bar_number;
        const char* passed;
    };
    // The rows of a check page pass one by one, its next button comes on, and its
    // system-information labels (top to bottom: system, language, drive, file system,
    // data folder) are filled.
    void pass_check_page(std::initializer_list<Row> rows, int next_button, const std::array<int, 5>& info,
                         const std::string& picture_name) {
        for (const Row& row : rows) pass_row(row.label, row.bar_number, row.passed);
        const bool enabled = wait_until([&] { return IsWindowEnabled(c(next_button)) != FALSE; }, 10000);
        check(enabled, "the next button stays disabled");
        wait_until([&] { return !text(info[4]).empty() && !text(info[3]).empty(); }, 5000);
        say("  system: %s | %s | %s | %s | data folder %s", t(info[0]), t(info[1]), t(info[2]), t(info[3]), t(info[4]));
        picture(picture_name);
    }

    void walk() {
        begin("start");
        check(program_.start(driver::beside_test_exe("qelmo_demo.exe")), "the demo program does not start");
        window_ = driver::wait_for_window(program_.pid(), kCaption, 60000);
        check(window_ != nullptr, "no main window");
        const SIZE size = driver::window_size(window_);
        expect_page(kHome, 5000);
        say("step %d, start: main window \"%s\" %ldx%ld, home page, version %s", step_, kCaption, size.cx, size.cy,
            t(ids::标签EX(35)));
        picture("page-1-home");

        begin("the three checks");
        driver::post_click(c(ids::图片按钮EX(1)));
        expect_page(kReinstallCheck, 10000);
        say("step %d, the three checks (start button):", step_);
        pass_check_page({{ids::标签EX(1), 1, "硬件检测已通过."},
                         {ids::标签EX(2), 2, "软件检测已通过."},
                         {ids::标签EX(3), 3, "网络连接正常."}},
                        ids::图片按钮EX(6), {ids::标签EX(4), ids::标签EX(6), ids::标签EX(5), ids::标签EX(7), ids::标签EX(8)},
                        "page-2-reinstall-check");

        begin("next");
        driver::click(c(ids::图片按钮EX(6)));
        expect_page(kBackupOptions, 5000);
        say("step %d, next: backup options, folder %s, \"%s\" %s bar %d", step_, t(ids::标签EX(12)), t(ids::标签EX(13)),
            t(ids::标签EX(14)), bar(4));

        begin("the backup options");
        driver::click(c(ids::选择框EX(1)));
        check(driver::checked(c(ids::选择框EX(1))), "the documents box does not tick");
        say("step %d, backup options: ticked \"%s\"; not ticked \"%s\", \"%s\"", step_, t(ids::标签EX(9)),
            t(ids::标签EX(10)), t(ids::标签EX(11)));
        picture("page-3-backup-options");
        driver::post_click(c(ids::图片按钮EX(7)));
        // The worker hands the file text, the bar and the percent to the window one by
        // one, and each file shows briefly: a line is written only when two readings in
        // a row agree, and files that pass between readings get none.
        auto figures = [&] { return text(ids::标签EX(13)) + "  " + text(ids::标签EX(14)) + "  bar " + std::to_string(bar(4)); };
        std::string last_figures;
        const bool backed_up = wait_until(
            [&] {
                const std::string now = figures();
                if (now != last_figures && now.find('/') != std::string::npos && now == figures()) {
                    last_figures = now;
                    say("  %s", now.c_str());
                }
                return page() == kCatalogue;
            },
            60000, 10);
        check(backed_up, "the backup did not lead to the catalogue: " + text(ids::标签EX(13)));
        // The backup page keeps its last figures.
        const std::string end_figures = figures();
        if (end_figures != last_figures) say("  %s", end_figures.c_str());

        begin("the catalogue");
        HWND list = c(ids::超级列表框EX1);
        // Rows, or the failure text on the status line.
        wait_until(
            [&] {
                return (driver::list_row_count(list) >= 1 && IsWindowEnabled(c(ids::按钮EX(1)))) ||
                       !text(ids::标签EX(15)).empty();
            },
            60000);
        check(driver::list_row_count(list) >= 1, "the catalogue stays empty: " + text(ids::标签EX(15)));
        const int rows = driver::list_row_count(list);
        say("step %d, catalogue: %d images", step_, rows);
        for (int r = 1; r <= rows; ++r) {
            const std::string name = driver::list_cell(list, r, 2), about = driver::list_cell(list, r, 2, true);
            const std::string date = driver::list_cell(list, r, 3), volume = driver::list_cell(list, r, 3, true);
            const std::string install = driver::list_cell(list, r, 4);
            say("  %d. %s / %s | %s / %s | %s", r, name.c_str(), about.c_str(), date.c_str(), volume.c_str(),
                install.c_str());
        }
        check(driver::list_cell(list, 1, 4) == "安装此系统", "the first row has no install cell");
        picture("page-4-catalogue");

        begin("the install click");
        driver::click_list_cell(list, 1, 4);
        expect_page(kDownload, 10000);
        wait_until([&] { return !text(ids::标签EX(19)).empty(); }, 5000);
        say("step %d, install click: download page, %s -> %s", step_, t(ids::标签EX(17)), t(ids::标签EX(19)));

        begin("the download");
        std::string last_percent;
        bool pictured = false;
        const bool finished = wait_until(
            [&] {
                const std::string percent = text(ids::标签EX(26));
                if (percent != last_percent && !percent.empty()) {
                    last_percent = percent;
                    say("  %s of %s at %s: %s  bar %d", t(ids::标签EX(24)), t(ids::标签EX(21)), t(ids::标签EX(22)),
                        percent.c_str(), bar(5));
                    if (!pictured && bar(5) >= 20 && bar(5) < 100) {
                        picture("page-5-download");
                        pictured = true;
                    }
                }
                return percent == "100.00%";
            },
            120000, 50);
        check(finished, "the download did not reach 100.00%: " + text(ids::标签EX(26)));
        if (!pictured) picture("page-5-download");
        say("step %d, download finished: %s, bar %d", step_, t(ids::标签EX(26)), bar(5));

        begin("the countdown");
        HWND countdown = driver::wait_for_window(program_.pid(), "系统即将重新启动", 15000);
        check(countdown != nullptr, "no countdown after the download");
        HWND now = GetDlgItem(countdown, dialog_ids::按钮(1));
        HWND cancel = GetDlgItem(countdown, dialog_ids::按钮(2));
        check(now && cancel, "the countdown has no buttons");
        const bool counting = wait_until([&] { return driver::window_text(now) == "立即重装29S"; }, 10000);
        check(counting, "the countdown does not count: " + driver::window_text(now));
        std::string notice = driver::window_text(GetDlgItem(countdown, dialog_ids::标签(1)));
        for (size_t at; (at = notice.find("\r\n")) != std::string::npos;) notice.erase(at, 2);
        say("step %d, countdown \"系统即将重新启动\": \"%s\" [%s] [%s]", step_, notice.c_str(),
            driver::window_text(now).c_str(), driver::window_text(cancel).c_str());
        picture("countdown");

        begin("取消");
        driver::post_click(cancel);
        check(wait_until([&] { return !IsWindow(countdown); }, 15000), "the countdown stays open");
        expect_page(kHome, 5000);
        for (const char* f : kStagedFiles)
            check(GetFileAttributesA(f) == INVALID_FILE_ATTRIBUTES, std::string("a deployment file appeared: ") + f);
        say("step %d, 取消: the countdown is closed, home page; nothing staged on C:\\", step_);

        begin("the tools check");
        driver::post_click(c(ids::图片按钮EX(4)));
        expect_page(kToolsCheck, 10000);
        say("step %d, tools: the tools check page", step_);
        pass_check_page({{ids::标签EX(29), 6, "硬件检测已通过."}, {ids::标签EX(28), 7, "软件检测已通过."}},
                        ids::图片按钮EX(8),
                        {ids::标签EX(30), ids::标签EX(31), ids::标签EX(32), ids::标签EX(33), ids::标签EX(34)},
                        "page-6-tools-check");

        begin("the tools page");
        driver::click(c(ids::图片按钮EX(8)));
        expect_page(kTools, 5000);
        say("step %d, next: the tools page (data backup, data restore, system backup, system restore)", step_);
        picture("page-7-tools");

        begin("the data backup window");
        driver::post_click(c(ids::图片按钮EX(9)));
        HWND backup = driver::wait_for_window(program_.pid(), "备份资料", 10000);
        check(backup != nullptr, "no data backup window");
        auto in_backup = [&](int id) {
            HWND h = driver::control(backup, id);
            check(h != nullptr, "no control " + std::to_string(id) + " in the data backup window");
            return h;
        };
        driver::click(in_backup(dw::选择框(1)));
        driver::click(in_backup(dw::选择框(3)));
        say("step %d, data backup window \"备份资料\": [x] %s, [ ] %s, [x] %s; \"%s\" %s [%s]", step_,
            driver::window_text(in_backup(dw::选择框(1))).c_str(), driver::window_text(in_backup(dw::选择框(2))).c_str(),
            driver::window_text(in_backup(dw::选择框(3))).c_str(), driver::window_text(in_backup(dw::透明标签(2))).c_str(),
            driver::window_text(in_backup(dw::透明标签(1))).c_str(), driver::window_text(in_backup(dw::按钮1)).c_str());
        picture("data-backup");
        driver::click(in_backup(dw::按钮1));
        HWND box = driver::wait_for_message_box(program_.pid(), "信息：", 60000);
        check(box != nullptr, "the data backup does not end");
        const std::string end_text =
            IsWindow(backup) ? driver::window_text(driver::control(backup, dw::透明标签(2))) : std::string();
        say("  \"%s\", message box \"%s\"", end_text.c_str(), driver::message_box_text(box).c_str());
        driver::answer_message_box(box, IDOK);
        check(wait_until([&] { return !IsWindow(backup); }, 10000), "the data backup window stays open");

        begin("exit");
        PostMessageA(window_, WM_COMMAND, ids::tray_exit, 0);
        DWORD code = 0;
        check(program_.wait_exit(20000, &code), "the program does not end");
        say("step %d, exit (tray menu \"退出程序\"): the program ended with code %lu", step_, code);
    }

    std::string out_;
    HANDLE log_ = INVALID_HANDLE_VALUE;
    driver::Program program_;
    HWND window_ = nullptr;
    int step_ = 0, pictures_ = 0;
    std::string step_name_;
    std::deque<std::string> held_;  // texts handed to say() as C strings (a deque keeps them in place)
};

// Files in the prefix's documents and desktop, so that both backups have something
// to copy (the demo prefix is new at every run).
void place_demo_files() {
    for (int csidl : {CSIDL_PERSONAL, CSIDL_DESKTOPDIRECTORY}) {
        char folder[MAX_PATH] = "";
        if (!SHGetSpecialFolderPathA(nullptr, folder, csidl, TRUE)) continue;
        const std::string base = std::string(folder) + "\\";
        CreateDirectoryA((base + "旅行照片").c_str(), nullptr);
        for (const char* name : {"工作计划.txt", "旅行照片\\海边.txt", "旅行照片\\山顶.txt"}) {
            HANDLE f = CreateFileA((base + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (f == INVALID_HANDLE_VALUE) continue;
            const std::string body(20000, 'q');
            DWORD n;
            WriteFile(f, body.data(), static_cast<DWORD>(body.size()), &n, nullptr);
            CloseHandle(f);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_walk OUT_FOLDER\n");
        return 2;
    }
    CreateDirectoryA(argv[1], nullptr);
    driver::empty_browser_list();
    place_demo_files();
    return Walk(argv[1]).run();
}
