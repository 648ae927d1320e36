// The real program's main window driven like a user would: what shows after start,
// navigation, the tray, closing and exiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/main_window_ids.h"
#include "tests/driver/driver.h"

namespace {

const char kCaption[] = "Qelmo一键重装系统";
const int kHome = 1, kReinstallCheck = 2, kToolsCheck = 6, kTools = 7;

class MainWindowE2E : public ::testing::Test {
protected:
    void SetUp() override {
        driver::empty_browser_list();
        ASSERT_TRUE(program.start(driver::beside_test_exe("qelmo.exe")));
        window = driver::wait_for_window(program.pid(), kCaption, 30000);
        ASSERT_NE(window, nullptr) << "no main window";
    }

    HWND c(int id) {
        HWND h = driver::control(window, id);
        EXPECT_NE(h, nullptr) << "no control " << id;
        return h;
    }
    int look(int n) { return driver::selected_look(c(ids::图片按钮EX(n))); }
    int page() { return driver::current_page(c(ids::选择夹EX1)); }
    // The looks of the navigation bar, first to last button.
    std::string looks() {
        return std::to_string(look(2)) + std::to_string(look(3)) + std::to_string(look(4)) + std::to_string(look(5));
    }
    HWND close_box() {
        PostMessageA(window, WM_CLOSE, 0, 0);
        return driver::wait_for_message_box(program.pid(), "提示", 10000);
    }

    driver::Program program;
    HWND window = nullptr;
};

TEST_F(MainWindowE2E, AfterStartShowsVersionHomeSelectedEmptyListAndTrayIcon) {
    EXPECT_EQ(driver::window_text(c(ids::标签EX(35))), "版本：2.2.1");
    EXPECT_EQ(looks(), "0100");
    EXPECT_EQ(page(), kHome);
    HWND list = c(ids::超级列表框EX1);
    EXPECT_EQ(driver::list_column_count(list), 4);
    EXPECT_EQ(driver::list_row_count(list), 0);
    EXPECT_TRUE(driver::tray_icon_shown(window));
    EXPECT_TRUE(driver::tray_icon_in_shell(window));
    EXPECT_EQ(driver::window_text(c(ids::标签EX(39))), "*滑动鼠标滚轮可以看到更多系统哦！");
    EXPECT_EQ(driver::window_text(c(ids::标签EX(1))), "检测基础运行环境");
    EXPECT_EQ(driver::window_text(c(ids::标签EX(2))), "检测软件安装环境");
    EXPECT_EQ(driver::window_text(c(ids::标签EX(3))), "检测网络联通状态");
}

TEST_F(MainWindowE2E, NavigationSwitchesPagesAndLooks) {
    driver::click(c(ids::图片按钮EX(4)));  // tools: returns when both rows have passed
    EXPECT_EQ(page(), kToolsCheck);
    EXPECT_EQ(looks(), "0010");
    EXPECT_EQ(driver::text_color(c(ids::标签EX(29))), 0x808080u);
    EXPECT_EQ(driver::progress_position(c(ids::进度条EX(6))), 100);
    EXPECT_EQ(driver::progress_position(c(ids::进度条EX(7))), 100);
    EXPECT_EQ(driver::window_text(c(ids::标签EX(29))), "硬件检测已通过.");
    EXPECT_EQ(driver::window_text(c(ids::标签EX(28))), "软件检测已通过.");
    EXPECT_TRUE(IsWindowEnabled(c(ids::图片按钮EX(8))));

    driver::click(c(ids::图片按钮EX(3)));  // home
    EXPECT_EQ(page(), kHome);
    EXPECT_EQ(looks(), "0100");

    driver::click(c(ids::图片按钮EX(1)));  // start: the reinstall check page, looks untouched
    EXPECT_EQ(page(), kReinstallCheck);
    EXPECT_EQ(looks(), "0100");

    // The site links and the button with no action change neither page nor looks.
    for (int id : {ids::图片按钮EX(2), ids::图片按钮EX(5), ids::图片按钮EX(13), ids::标签EX(37), ids::标签EX(38),
                   ids::按钮EX(2)}) {
        driver::click(c(id));
        EXPECT_EQ(page(), kReinstallCheck) << "control " << id;
        EXPECT_EQ(looks(), "0100") << "control " << id;
    }
    EXPECT_NE(driver::wait_for_window(program.pid(), kCaption, 1000), nullptr);
}

// The step number in a component caption of the tools check page ("正在检测软件组件"
// and 1 to 10); 0 for any other text.
int component_step(const std::string& caption) {
    const std::string stem = "正在检测软件组件";
    if (caption.compare(0, stem.size(), stem) != 0 || caption.size() == stem.size()) return 0;
    const std::string digits = caption.substr(stem.size());
    if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') return 0;
    return std::stoi(digits);
}

TEST_F(MainWindowE2E, ToolsCheckPacesItsTenComponentStepsThenLeadsToTheTools) {
    using Clock = std::chrono::steady_clock;
    HWND caption = c(ids::标签EX(28)), bar = c(ids::进度条EX(7)), next = c(ids::图片按钮EX(8));
    struct Sample {
        double ms;  // since the click
        int step;   // component_step of the caption
        bool bar_still;
        int bar;
    };
    std::vector<Sample> samples;
    double enabled_ms = -1;
    const Clock::time_point clicked = Clock::now();
    driver::post_click(c(ids::图片按钮EX(4)));  // the handler runs the whole sequence before it returns
    while (enabled_ms < 0 && Clock::now() - clicked < std::chrono::seconds(30)) {
        // The bar is read before and after the caption: when it stood still, the
        // caption and the bar were shown together.
        const int before = driver::progress_position(bar);
        const std::string text = driver::window_text(caption);
        const int after = driver::progress_position(bar);
        const bool enabled = IsWindowEnabled(next) != FALSE;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - clicked).count();
        samples.push_back({ms, component_step(text), before == after, after});
        // Enabled counts only after the last step: until the click is handled the
        // button may still show its state from before.
        if (enabled && text == "软件检测已通过.") enabled_ms = ms;
        Sleep(3);
    }
    ASSERT_GE(enabled_ms, 0) << "the next button was not enabled within 30 s";

    // The captions 1 to 10 in order, each first seen at `first_seen[i]`.
    std::vector<int> order;
    std::vector<double> first_seen(11, -1);
    for (const Sample& s : samples) {
        if (s.step == 0 || (!order.empty() && order.back() == s.step)) continue;
        order.push_back(s.step);
        if (first_seen[s.step] < 0) first_seen[s.step] = s.ms;
    }
    std::vector<int> expected_order;
    for (int i = 1; i <= 10; ++i) expected_order.push_back(i);
    EXPECT_EQ(order, expected_order);

    // While the caption of step i shows, the bar stands at 10 x (i - 1) (or has just
    // moved to 10 x i).
    int judged = 0;
    for (const Sample& s : samples) {
        if (s.step == 0 || !s.bar_still) continue;
        ++judged;
        EXPECT_TRUE(s.bar == 10 * (s.step - 1) || s.bar == 10 * s.step)
            << "caption " << s.step << " with the bar at " << s.bar << " (" << s.ms << " ms)";
    }
    EXPECT_GE(judged, 10);

    // About 3.7 s of waits (1.6 s of hardware steps, 2.1 s of component steps): never
    // less; no upper bound beyond the timeout, the machine may be loaded.
    EXPECT_GE(enabled_ms, 3600.0);
    std::vector<double> intervals;
    for (int i = 2; i <= 10; ++i)
        if (first_seen[i] >= 0 && first_seen[i - 1] >= 0) intervals.push_back(first_seen[i] - first_seen[i - 1]);
    ASSERT_EQ(intervals.size(), 9u);
    std::nth_element(intervals.begin(), intervals.begin() + 4, intervals.end());
    const double median = intervals[4];
    std::printf("next button enabled %.0f ms after the click; component steps %.0f ms apart (median)\n", enabled_ms,
                median);
    EXPECT_GE(median, 150.0);
    EXPECT_LE(median, 450.0);

    EXPECT_EQ(driver::progress_position(bar), 100);
    EXPECT_EQ(driver::progress_position(c(ids::进度条EX(6))), 100);
    driver::click(next);
    EXPECT_EQ(page(), kTools);
    EXPECT_EQ(looks(), "0010");
}

TEST_F(MainWindowE2E, CloseWhileIdleAsksCancelKeepsOkExitsWithCodeZero) {
    HWND box = close_box();
    ASSERT_NE(box, nullptr) << "no question";
    EXPECT_EQ(driver::message_box_text(box), "是否关闭Qelmo一键重装系统！");
    driver::answer_message_box(box, IDCANCEL);
    Sleep(500);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(program.wait_exit(0));

    box = close_box();
    ASSERT_NE(box, nullptr);
    driver::answer_message_box(box, IDOK);
    DWORD code = 1234;
    ASSERT_TRUE(program.wait_exit(20000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(driver::tray_icon_in_shell(window));
}

TEST_F(MainWindowE2E, TheFrameCloseButtonAsksTheSameQuestion) {
    driver::post_click(c(ids::标题栏按钮(2)));
    HWND box = driver::wait_for_message_box(program.pid(), "提示", 10000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(driver::message_box_text(box), "是否关闭Qelmo一键重装系统！");
    driver::answer_message_box(box, IDCANCEL);
}

TEST_F(MainWindowE2E, MinimiseHidesToTrayAndALeftClickBringsItBackRestoredAndCentred) {
    SetWindowPos(window, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    driver::click(c(ids::标题栏按钮(1)));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(driver::tray_icon_shown(window));

    driver::post_tray_event(window, WM_LBUTTONUP);
    ASSERT_NE(driver::wait_for_window(program.pid(), kCaption, 10000), nullptr);
    EXPECT_FALSE(IsIconic(window));
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 888) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 682) / 2);
}

// A real click with the mouse on the icon in the notification area (the right end of
// the taskbar of Wine's desktop, where the program's icon is the only one).
bool click_tray_icon(bool right) {
    HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
    if (!tray) return false;
    RECT r;
    GetWindowRect(tray, &r);
    SetCursorPos(r.right - 10, (r.top + r.bottom) / 2);
    Sleep(100);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    return SendInput(2, in, sizeof(INPUT)) == 2;
}

TEST_F(MainWindowE2E, ARealLeftClickOnTheTrayIconShowsTheWindow) {
    driver::click(c(ids::标题栏按钮(1)));
    ASSERT_FALSE(IsWindowVisible(window));
    ASSERT_TRUE(click_tray_icon(false));
    EXPECT_NE(driver::wait_for_window(program.pid(), kCaption, 10000), nullptr);
}

TEST_F(MainWindowE2E, TrayMenuShowsItsItemsAndItsSiteItemDoesNothing) {
    ASSERT_TRUE(click_tray_icon(true));
    HWND menu = driver::wait_for_popup_menu(program.pid(), 10000);
    ASSERT_NE(menu, nullptr) << "no tray menu";
    PostMessageA(window, WM_CANCELMODE, 0, 0);
    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);

    driver::click(c(ids::图片按钮EX(4)));
    PostMessageA(window, WM_COMMAND, ids::tray_site, 0);
    Sleep(300);
    EXPECT_EQ(page(), kToolsCheck);
    EXPECT_EQ(looks(), "0010");
    EXPECT_TRUE(IsWindowVisible(window));

    // "显示主界面" brings the hidden window back.
    ShowWindow(window, SW_HIDE);
    PostMessageA(window, WM_COMMAND, ids::tray_show, 0);
    EXPECT_NE(driver::wait_for_window(program.pid(), kCaption, 10000), nullptr);
}

TEST_F(MainWindowE2E, TrayExitEndsTheProgramWithoutAQuestion) {
    PostMessageA(window, WM_COMMAND, ids::tray_exit, 0);
    DWORD code = 1234;
    ASSERT_TRUE(program.wait_exit(20000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(driver::has_visible_window_of_class(program.pid(), "#32770"));
}

TEST_F(MainWindowE2E, EndOfSessionQuestionCancelObjects) {
    DWORD_PTR answer = 99;
    std::thread asker([&] {
        SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 30000, &answer);
    });
    HWND box = driver::wait_for_message_box(program.pid(), "提示", 10000);
    EXPECT_NE(box, nullptr) << "no question";
    if (box) {
        EXPECT_EQ(driver::message_box_text(box), "是否关闭Qelmo一键重装系统！");
        driver::answer_message_box(box, IDCANCEL);
    }
    asker.join();
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE));
    EXPECT_TRUE(IsWindowVisible(window));
}

}  // namespace
