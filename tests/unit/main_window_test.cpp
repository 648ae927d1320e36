// MainWindow in this process: its start-up contents, the busy guard of each
// navigation handler, the reset of the backup-options page, the close request, and
// how the data folder is opened.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include "state/app_state.h"
#include "app/main_window.h"
#include "app/main_window_ids.h"
#include "app/navigation.h"
#include "ui/embedded_pictures.h"
#include "app/tray.h"
#include "base/wait.h"
#include "engine/download_engine.h"
#include "resources/resource_ids.h"
#include "tests/driver/driver.h"

namespace {

// The main window object from main_window(), shared by every test in this file. Tests that change
// its page, ticks, visibility, tray icon or engine therefore put them back for the tests that
// follow.
MainWindow& w() { return main_window(); }

// Answers the next message box of this process with `button`, from another thread,
// and keeps its caption and text. No box within the time leaves `seen` false.
class BoxAnswerer {
public:
    // The thread starts before the code under test shows its box, so it waits for a box with this
    // caption rather than expecting one to exist. The answer must come from another thread because
    // the box blocks the thread that shows it. The lambda captures this, so it writes seen and
    // text of this object.
    BoxAnswerer(const std::string& caption, int button, DWORD timeout_ms = 3000)
        : thread_([=] {
              HWND box = driver::wait_for_message_box(GetCurrentProcessId(), caption, timeout_ms);
              if (!box) return;
              text = driver::message_box_text(box);
              seen = true;
              driver::answer_message_box(box, button);
          }) {}
    // Joining here means a scope holding a BoxAnswerer cannot end while the wait or the box is
    // still pending. Tests that read text call join first, so the thread has finished writing it.
    ~BoxAnswerer() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // seen is atomic and may be read by the test thread. text is a plain string and is only safe
    // to read after join.
    std::atomic<bool> seen{false};
    std::string text;

private:
    // Declared after seen and text, so it is initialised last: the thread never touches a member
    // that is not yet built.
    std::thread thread_;
};

TEST(MainWindowStart, StateAfterStart) {
    EXPECT_EQ(app().version_text, "2.2.1");
    EXPECT_EQ(app().product_name, "Qelmo一键重装系统");
    EXPECT_EQ(app().task_handle, 0);
    EXPECT_EQ(app().list_icons.width(), 56);
    EXPECT_EQ(app().list_icons.height(), 53);
    EXPECT_EQ(app().list_icons.count(), 1);
    // substr(1) drops the drive letter, so this passes for a "merrin" folder at the root of any
    // drive.
    EXPECT_EQ(app().data_folder.substr(1), ":\\merrin");
    EXPECT_TRUE(w().window.has_tray_icon());
    EXPECT_EQ(w().超级列表框EX1.row_count(), 0) << "the list is empty until the catalogue comes";
}

// ---- the busy guard ------------------------------------------------------------------

struct GuardCase {
    // busy is the busy_state set before the handler runs. box says whether the information box
    // must appear.
    const char* name;
    std::function<void()> handler;
    int32_t busy;
    bool box;
    int page_after;  // the page shown afterwards (the guard stops: the page before)
};

class BusyGuardTest : public ::testing::TestWithParam<GuardCase> {
protected:
    // Runs even when an expectation failed, so a busy state set by one case never leaks into the
    // next test.
    void TearDown() override { app().busy_state = BusyState::idle; }
};

TEST_P(BusyGuardTest, Handler) {
    const GuardCase& c = GetParam();
    // Every case starts on the catalogue page with neither navigation button selected. A stopped
    // handler is then seen to change neither the page nor the looks, and the selected sum stays 0.
    w().选择夹EX1.set_current(MainPage::catalogue);
    w().图片按钮EX3.set_selected(0);
    w().图片按钮EX4.set_selected(0);
    app().busy_state = c.busy;
    // With a box expected, the wait may last 5 s. Otherwise 700 ms bounds how long the test waits
    // to prove that no box came.
    BoxAnswerer answer("信息：", IDOK, c.box ? 5000 : 700);
    c.handler();
    answer.join();
    // Only downloading shows the box. job_running is refused just the same but silently, as the
    // table's page_after values show.
    EXPECT_EQ(answer.seen, c.box);
    if (c.box) {
        EXPECT_EQ(answer.text, "正在下载系统，无法操作！");
    }
    EXPECT_EQ(w().选择夹EX1.current(), c.page_after);
    if (c.page_after == MainPage::catalogue) {
        EXPECT_EQ(w().图片按钮EX3.selected() + w().图片按钮EX4.selected(), 0) << "looks unchanged";
    }
}

// Three handlers crossed with three busy states; only idle moves to a new page. The last argument
// names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusyGuardTest,
    ::testing::Values(
        GuardCase{"HomeDownloading", on_nav_home_click, BusyState::downloading, true, MainPage::catalogue},
        GuardCase{"HomeJobRunning", on_nav_home_click, BusyState::job_running, false, MainPage::catalogue},
        GuardCase{"HomeIdle", on_nav_home_click, BusyState::idle, false, MainPage::home},
        GuardCase{"ToolsDownloading", on_nav_tools_click, BusyState::downloading, true, MainPage::catalogue},
        GuardCase{"ToolsJobRunning", on_nav_tools_click, BusyState::job_running, false, MainPage::catalogue},
        GuardCase{"ToolsIdle", on_nav_tools_click, BusyState::idle, false, MainPage::tools_check},
        GuardCase{"StartDownloading", on_reinstall_start_click, BusyState::downloading, true, MainPage::catalogue},
        GuardCase{"StartJobRunning", on_reinstall_start_click, BusyState::job_running, false, MainPage::catalogue},
        GuardCase{"StartIdle", on_reinstall_start_click, BusyState::idle, false, MainPage::reinstall_check}),
    [](const ::testing::TestParamInfo<GuardCase>& i) { return std::string(i.param.name); });

// These two next handlers neither check busy_state nor change it, so they move pages even while a
// download runs.
TEST(Navigation, UnguardedHandlersActWhileDownloading) {
    app().busy_state = BusyState::downloading;
    w().选择夹EX1.set_current(MainPage::reinstall_check);
    on_tools_check_next_click();
    EXPECT_EQ(w().选择夹EX1.current(), MainPage::tools);
    on_reinstall_check_next_click();
    EXPECT_EQ(w().选择夹EX1.current(), MainPage::backup_options);
    EXPECT_EQ(app().busy_state, BusyState::downloading);
    app().busy_state = BusyState::idle;
}

// Each navigation handler selects its own button and clears the others.
TEST(Navigation, HomeAndToolsSetTheLooks) {
    on_nav_tools_click();
    EXPECT_EQ(w().图片按钮EX3.selected(), 0);
    EXPECT_EQ(w().图片按钮EX4.selected(), 1);
    EXPECT_EQ(w().图片按钮EX5.selected(), 0);
    on_nav_home_click();
    EXPECT_EQ(w().图片按钮EX3.selected(), 1);
    EXPECT_EQ(w().图片按钮EX4.selected(), 0);
    EXPECT_EQ(w().图片按钮EX5.selected(), 0);
    EXPECT_EQ(w().图片按钮EX2.selected(), 0);
}

// Two visits show that the page is reset on every arrival, not only the first. Each visit first
// fills every field with values that differ from the reset ones.
TEST(Navigation, ReinstallCheckNextResetsTheBackupOptionsPageEveryTime) {
    for (int visit = 1; visit <= 2; ++visit) {
        w().选择夹EX1.set_current(MainPage::reinstall_check);
        w().标签EX12.set_text("old");
        w().标签EX13.set_text("C:\\file.txt");
        w().标签EX14.set_text("57.00%");
        w().进度条EX4.set_position(57);
        w().选择框EX1.set_checked(true);
        w().选择框EX2.set_checked(true);
        // BM_CLICK goes through the control's own click handling, so the tick comes as a user's
        // would. The reset must clear it as well as the ones set in code.
        SendMessageA(w().选择框EX3.hwnd(), BM_CLICK, 0, 0);  // ticked by the user
        ASSERT_TRUE(w().选择框EX3.checked());

        on_reinstall_check_next_click();
        EXPECT_EQ(w().选择夹EX1.current(), MainPage::backup_options) << "visit " << visit;
        EXPECT_EQ(w().标签EX12.text(), app().data_folder + "\\备份资料");
        EXPECT_EQ(w().标签EX14.text(), "0%");
        EXPECT_EQ(w().进度条EX4.position(), 0);
        EXPECT_EQ(w().标签EX13.text(), "准备备份...");
        EXPECT_FALSE(w().选择框EX1.checked());
        EXPECT_FALSE(w().选择框EX2.checked());
        EXPECT_FALSE(w().选择框EX3.checked());
    }
}

// What the rows show while the hardware check waits for its first step.
struct RowsAtFirstStep {
    // Defaults are the opposite of the expected values (0x808080, 0, false), so a field that is
    // never recorded makes the test fail.
    COLORREF colour = 0;
    int bar = -1;
    std::string caption;
    bool next_enabled = true;
    bool seen = false;
};
RowsAtFirstStep g_rows_at_first_step;

// A thread timer can fire again before it is killed; seen keeps only the first call's readings.
void CALLBACK record_rows_at_first_step(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (g_rows_at_first_step.seen) return;
    g_rows_at_first_step.seen = true;
    g_rows_at_first_step.colour = w().标签EX1.text_color();
    g_rows_at_first_step.bar = w().进度条EX2.position();
    g_rows_at_first_step.caption = w().标签EX1.text();
    g_rows_at_first_step.next_enabled = w().图片按钮EX6.enabled();
}

// Colour, bar and enabled state are set away from their reset values first, so the readings show
// the reset itself.
TEST(Navigation, StartResetsTheCheckRows) {
    w().标签EX1.set_text_color(255);
    w().标签EX1.set_text("检测基础运行环境");
    w().进度条EX2.set_position(40);
    w().图片按钮EX6.set_enabled(true);
    g_rows_at_first_step = RowsAtFirstStep();
    // The check's first wait handles this timer, 50 ms after the start.
    SetTimer(nullptr, 0, 50, record_rows_at_first_step);
    // The check runs on this thread. The timer can only fire if its wait pumps messages, and the
    // ASSERT below proves that it did.
    on_reinstall_start_click();
    ASSERT_TRUE(g_rows_at_first_step.seen);
    EXPECT_EQ(g_rows_at_first_step.colour, 0x808080u);
    EXPECT_EQ(g_rows_at_first_step.bar, 0);
    EXPECT_EQ(g_rows_at_first_step.caption, "检测基础运行环境") << "captions are not reset";
    EXPECT_FALSE(g_rows_at_first_step.next_enabled);
    // By the time the call returns, the checks have set the state back to idle.
    EXPECT_EQ(app().busy_state, BusyState::idle) << "every end of the checks is idle";
}

// ---- opening the data folder ----------------------------------------------------------

struct FolderCase {
    // exists is handed to the function as the folder's existence, so no real folder is needed.
    // opened says whether a command is expected.
    const char* name;
    std::string folder;
    bool exists;
    bool opened;
};

class DataFolderOpenTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DataFolderOpenTest, Command) {
    // Folder, system folder and existence flag are all arguments. The expected command is
    // explorer.exe in the given folder, with the data folder quoted as its only parameter. Per the
    // table, a relative, empty, quoted or missing folder yields no command.
    auto cmd = data_folder_open_command(GetParam().folder, "C:\\windows", GetParam().exists);
    ASSERT_EQ(cmd.has_value(), GetParam().opened);
    if (cmd) {
        EXPECT_EQ(cmd->file, "C:\\windows\\explorer.exe");
        EXPECT_EQ(cmd->parameters, "\"" + GetParam().folder + "\"");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolderOpenTest,
    ::testing::Values(FolderCase{"ExistingFolder", "E:\\merrin", true, true},
                      FolderCase{"MissingFolderNeverRunsAnything", "E:\\merrin", false, false},
                      FolderCase{"NotAFullPath", "merrin", true, false}, FolderCase{"Empty", "", true, false},
                      FolderCase{"QuoteInPath", "E:\\mer\"rin", true, false}),
    [](const ::testing::TestParamInfo<FolderCase>& i) { return std::string(i.param.name); });

// ---- close request -------------------------------------------------------------------

TEST(CloseRequest, WhileDownloadingWarnsAndLetsTheUserChoose) {
    // Cancel returns false and keeps the program running; OK returns true. The second scope's
    // destructor joins its answerer.
    app().busy_state = BusyState::downloading;
    {
        BoxAnswerer answer("提示", IDCANCEL);
        EXPECT_FALSE(on_main_window_closing());
        answer.join();
        EXPECT_EQ(answer.text, "正在下载系统中，关闭程序将会中断下载！");
    }
    {
        BoxAnswerer answer("提示", IDOK);
        EXPECT_TRUE(on_main_window_closing());
    }
    app().busy_state = BusyState::idle;
}

// Cancel leaves both the window and its tray icon in place.
TEST(CloseRequest, WhileIdleCancelKeepsTheWindow) {
    BoxAnswerer answer("提示", IDCANCEL);
    EXPECT_FALSE(on_main_window_closing());
    answer.join();
    EXPECT_EQ(answer.text, "是否关闭Qelmo一键重装系统！");
    EXPECT_TRUE(IsWindow(w().window.hwnd()));
    EXPECT_TRUE(w().window.has_tray_icon());
}

// set_program_exit stands in for ending the process and records the code instead. OK still makes
// on_main_window_closing return false; the ending goes through the destroy handler and this exit
// hook.
TEST(CloseRequest, WhileIdleOkRunsTheDestroyHandlerAndEndsWithCodeZero) {
    int code = -1;
    set_program_exit([&](int c) { code = c; });
    {
        BoxAnswerer answer("提示", IDOK);
        EXPECT_FALSE(on_main_window_closing());
    }
    set_program_exit(nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(w().window.has_tray_icon()) << "the destroy handler removes the tray icon";
    // Put the icon back for the tests that follow.
    w().window.add_tray_icon(ui::icon_from_bytes(picture_bytes(IDR_PIC_TRAY), 32), app().product_name);
}

// An engine that notes each stop step, and whether the main window could still be
// seen then (on the screen or as its tray icon).
class WatchingEngine : public DownloadEngine {
public:
    // stop_result is what stop_task reports; it defaults to 0. In the tray-exit test,
    // force_stop_task follows stop_task.
    int32_t stop_result = 0;
    std::vector<std::string> steps;
    int32_t stop_task(int32_t) override { return note("stop_task", stop_result); }
    int32_t force_stop_task(int32_t) override { return note("force_stop_task", 1); }
    int32_t uninit() override { return note("uninit", 1); }

private:
    // The suffix is added whenever the window is visible or its tray icon exists. The expected
    // lists of bare names therefore prove both were gone before each step.
    int32_t note(const char* step, int32_t result) {
        const bool seen = IsWindowVisible(w().window.hwnd()) || w().window.has_tray_icon();
        steps.push_back(std::string(step) + (seen ? " while the window is shown" : ""));
        return result;
    }
};

// The engine's stop steps may wait long (a transfer blocked in a read): the window
// and its tray icon go first, and the steps keep their order.
class EndingTheProgram : public ::testing::Test {
protected:
    // The app's own engine is kept in saved, and the WatchingEngine is owned by app().engine. The
    // engine pointer stays valid only until TearDown's reset deletes it.
    void SetUp() override {
        engine = new WatchingEngine();
        saved.reset(app().engine.release());
        app().engine.reset(engine);
        set_program_exit([this](int c) { code = c; });
    }
    // Restores the saved engine and exit hook, then shows the window and re-adds a missing tray
    // icon.
    void TearDown() override {
        set_program_exit(nullptr);
        app().engine.reset(saved.release());
        // The window and its icon back for the tests that follow.
        ShowWindow(w().window.hwnd(), SW_SHOW);
        if (!w().window.has_tray_icon())
            w().window.add_tray_icon(ui::icon_from_bytes(picture_bytes(IDR_PIC_TRAY), 32), app().product_name);
    }
    WatchingEngine* engine = nullptr;
    std::unique_ptr<DownloadEngine> saved;
    int code = -1;
};

// The tray exit starts with stop_task; the idle close below starts at force_stop_task.
TEST_F(EndingTheProgram, TrayExitTakesTheWindowAwayBeforeStoppingTheEngine) {
    on_tray_exit_selected();
    EXPECT_EQ(code, 0);
    const std::vector<std::string> expected = {"stop_task", "force_stop_task", "uninit"};
    EXPECT_EQ(engine->steps, expected);
}

TEST_F(EndingTheProgram, CloseWhileIdleTakesTheWindowAwayBeforeStoppingTheEngine) {
    {
        BoxAnswerer answer("提示", IDOK);
        EXPECT_FALSE(on_main_window_closing());
    }
    EXPECT_EQ(code, 0);
    const std::vector<std::string> expected = {"force_stop_task", "uninit"};
    EXPECT_EQ(engine->steps, expected);
}

// Button 1 hides the window. Only a double click on the tray icon brings it back.
TEST(Tray, MinimiseHidesAndTheIconShowsTheWindowAgain) {
    on_title_bar_button_click(2);  // not the minimise button: nothing
    EXPECT_TRUE(IsWindowVisible(w().window.hwnd()));
    on_title_bar_button_click(1);
    EXPECT_FALSE(IsWindowVisible(w().window.hwnd()));
    on_tray_icon_event(WM_MOUSEMOVE);
    EXPECT_FALSE(IsWindowVisible(w().window.hwnd())) << "other mouse actions are ignored";
    on_tray_icon_event(WM_LBUTTONDBLCLK);
    EXPECT_TRUE(IsWindowVisible(w().window.hwnd()));
}

// What the tray menu showed: its items as id and text, read while it is open; the menu
// is then closed without a choice.
struct ShownMenu {
    std::vector<std::pair<UINT, std::string>> items;
    bool closed = false;
};
ShownMenu* g_shown_menu = nullptr;

// A WH_CALLWNDPROC hook sees messages sent to windows of this thread. The items are read once, at
// WM_INITMENUPOPUP. WM_ENTERIDLE with MSGF_MENU means the menu loop is waiting, so EndMenu then
// closes the menu without a choice. closed keeps that to one EndMenu.
LRESULT CALLBACK read_menu_hook(int code, WPARAM wp, LPARAM lp) {
    const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && g_shown_menu) {
        if (m->message == WM_INITMENUPOPUP && g_shown_menu->items.empty()) {
            HMENU menu = reinterpret_cast<HMENU>(m->wParam);
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                char text[128] = "";
                // Texts longer than 127 bytes are cut to fit the buffer.
                GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
                g_shown_menu->items.emplace_back(GetMenuItemID(menu, i), text);
            }
        } else if (m->message == WM_ENTERIDLE && m->wParam == MSGF_MENU && !g_shown_menu->closed) {
            g_shown_menu->closed = true;
            EndMenu();
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

TEST(Tray, RightClickShowsTheThreeItemsInTheirOrder) {
    ShownMenu shown;
    g_shown_menu = &shown;
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, read_menu_hook, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // Should the menu never go idle, it is closed from outside after a while.
    std::atomic<bool> done{false};
    // Waits at most 100 × 50 ms = 5 s. Setting done after the menu returns stops it early.
    std::thread guard([&] {
        for (int i = 0; i < 100 && !done; ++i) Sleep(50);
        if (!done) EndMenu();
    });
    // Blocks in the menu loop until the hook or the guard thread closes the menu.
    on_tray_icon_event(WM_RBUTTONUP);
    done = true;
    guard.join();
    // The hook is removed before the pointer is cleared, so the hook never runs with g_shown_menu
    // unset mid-menu.
    UnhookWindowsHookEx(hook);
    g_shown_menu = nullptr;
    const std::vector<std::pair<UINT, std::string>> expected = {
        {ids::tray_show, "显示主界面"}, {ids::tray_site, "访问Qelmo官网"}, {ids::tray_exit, "退出程序"}};
    EXPECT_EQ(shown.items, expected);
    EXPECT_TRUE(IsWindow(w().window.hwnd())) << "closing the menu chooses nothing";
}

}  // namespace
