// The real program on a machine with one partition: C: is the only fixed drive (the
// test prefix "onedisk": C: and a CD-ROM Y: with no room, no other drive). It starts
// without a word, its data folder falls back to D:\merrin on no drive, and both
// hardware checks stop at the disk step, so neither the reinstall road nor the tools
// can be reached. No site is needed: the checks end before the network row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "app/main_window_ids.h"
#include "tests/driver/driver.h"

namespace {

const char kCaption[] = "Qelmo一键重装系统";
const char kOnePartition[] = "软件不支持单分区，请将硬盘分为2个以上分区在使用。";
const int kHome = 1, kReinstallCheck = 2, kToolsCheck = 6;
const COLORREF kRed = 255;

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int fixed_drive_count() {
    int n = 0;
    for (char l = 'A'; l <= 'Z'; ++l) n += GetDriveTypeA((std::string(1, l) + ":\\").c_str()) == DRIVE_FIXED;
    return n;
}

// Whether the CD-ROM Y: offers the 5 GiB the data folder needs (a plain folder of
// the harness reports the host's room; the tmpfs it mounts when it may has none).
bool cdrom_has_room() {
    ULARGE_INTEGER available;
    return GetDiskFreeSpaceExA("Y:\\", &available, nullptr, nullptr) &&
           available.QuadPart >= 5ULL * 1024 * 1024 * 1024;
}

// A check row: label, bar number (0: none) and the caption of the window template.
struct Row {
    int label;
    int bar;
    const char* caption;
};
// A check page: the button that runs it, its hardware row, the rows below it, its
// next button and the label that shows the data folder.
struct CheckPage {
    int button;
    int page;
    int label;
    int bar;
    Row below[2];
    int next_button;
    int data_folder_label;
};
const CheckPage kReinstallPage{
    ids::图片按钮EX(1), kReinstallCheck, ids::标签EX(1), 1,
    {{ids::标签EX(2), 2, "检测软件安装环境"}, {ids::标签EX(3), 3, "检测网络联通状态"}},
    ids::图片按钮EX(6), ids::标签EX(8)};
const CheckPage kToolsPage{
    ids::图片按钮EX(4), kToolsCheck, ids::标签EX(29), 6,
    {{ids::标签EX(28), 7, "检测软件安装环境"}, {0, 0, ""}},
    ids::图片按钮EX(8), ids::标签EX(34)};

class OneFixedDriveE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(fixed_drive_count(), 1) << "the test prefix must have exactly one fixed drive";
        ASSERT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
        ASSERT_FALSE(exists("D:\\")) << "the test prefix must have no D:";
        ASSERT_TRUE(program.start(driver::beside_test_exe("qelmo_e2e.exe")));
        window = driver::wait_for_window(program.pid(), kCaption, 30000);
        ASSERT_NE(window, nullptr) << "no main window";
    }

    HWND c(int id) {
        HWND h = driver::control(window, id);
        EXPECT_NE(h, nullptr) << "no control " << id;
        return h;
    }
    std::string text(int id) { return driver::window_text(c(id)); }
    int bar(int n) { return driver::progress_position(c(ids::进度条EX(n))); }
    int page() { return driver::current_page(c(ids::选择夹EX1)); }

    // Runs a check page with a click on its button and follows its hardware row
    // until that has failed or passed. It must have failed at the disk step: the
    // one-partition text in red, the bar never beyond 50, the rows below untouched
    // (bars never moved, grey template captions), the next button disabled, the
    // data folder shown as the fallback and no message box.
    void expect_stop_at_the_disk_step(const CheckPage& p) {
        int highest_bar = -1, highest_below = -1;
        driver::post_click(c(p.button));
        driver::wait_until(
            [&] {
                highest_bar = std::max(highest_bar, bar(p.bar));
                for (const Row& r : p.below)
                    if (r.bar) highest_below = std::max(highest_below, bar(r.bar));
                return driver::text_color(c(p.label)) == kRed || text(p.label) == "硬件检测已通过.";
            },
            20000, 5);
        // The bar may take its last step just after the label turns red: read it once more.
        highest_bar = std::max(highest_bar, bar(p.bar));
        ASSERT_EQ(text(p.label), kOnePartition) << "bar " << bar(p.bar);
        EXPECT_EQ(page(), p.page);
        EXPECT_EQ(driver::text_color(c(p.label)), kRed);
        EXPECT_EQ(bar(p.bar), 50);
        EXPECT_EQ(highest_bar, 50);
        EXPECT_EQ(highest_below, 0);
        for (const Row& r : p.below) {
            if (!r.bar) continue;
            EXPECT_EQ(bar(r.bar), 0) << r.caption;
            EXPECT_EQ(text(r.label), r.caption);
            EXPECT_EQ(driver::text_color(c(r.label)), 0x808080u) << r.caption;
        }
        EXPECT_FALSE(IsWindowEnabled(c(p.next_button)));
        expect_data_folder_fallback(p.data_folder_label);
        EXPECT_FALSE(driver::has_visible_window_of_class(program.pid(), "#32770")) << "a message box";
    }

    // Back at idle: the home button answers.
    void expect_idle() {
        driver::click(c(ids::图片按钮EX(3)));
        EXPECT_EQ(page(), kHome);
    }

    // The fallback data folder, created nowhere, when no drive but C: has room.
    void expect_data_folder_fallback(int label) {
        if (cdrom_has_room()) {
            std::printf("Y: has room here (no tmpfs could be mounted): the data folder lies on Y:\n");
            return;
        }
        EXPECT_TRUE(driver::wait_until([&] { return text(label) == "D:\\merrin"; }, 5000)) << text(label);
        EXPECT_FALSE(exists("Y:\\merrin"));
        EXPECT_FALSE(exists("C:\\merrin"));
    }

    driver::Program program;
    HWND window = nullptr;
};

TEST_F(OneFixedDriveE2E, StartsWithoutAMessageOnTheHomePage) {
    EXPECT_EQ(page(), kHome);
    Sleep(1500);  // anything shown at start has shown by now
    EXPECT_FALSE(driver::has_visible_window_of_class(program.pid(), "#32770")) << "a message box at start";
    EXPECT_FALSE(program.wait_exit(0)) << "the program ended";
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(OneFixedDriveE2E, ReinstallCheckStopsAtTheDiskStepWithTheBarAtFifty) {
    ASSERT_NO_FATAL_FAILURE(expect_stop_at_the_disk_step(kReinstallPage));
    expect_idle();
}

TEST_F(OneFixedDriveE2E, ToolsCheckStopsTheSameWayAndTheToolsStayOutOfReach) {
    ASSERT_NO_FATAL_FAILURE(expect_stop_at_the_disk_step(kToolsPage));
    // The next button does nothing: the tools tiles cannot be reached.
    driver::click(c(kToolsPage.next_button));
    EXPECT_EQ(page(), kToolsCheck);
    // The reinstall check page was left as it was.
    EXPECT_EQ(text(ids::标签EX(1)), "检测基础运行环境");
    EXPECT_EQ(bar(1), 0);
    expect_idle();
}

}  // namespace
