// The install click and the download on the main window in this process, with a
// stand-in engine: the page's texts, the end of a finished task, the end of a failed
// or paused one, an image already present, and the percentage texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "state/app_state.h"
#include "app/main_window.h"
#include "base/wait.h"
#include "app/main_road.h"
#include "app/tray.h"
#include "backup/data_windows.h"
#include "base/wide_path.h"
#include "deploy/restart_dialog.h"
#include "tests/driver/driver.h"
#include "tests/support/test_support.h"

namespace {

MainWindow& w() { return main_window(); }

// An engine whose task reports what the test says.
class StandInEngine : public DownloadEngine {
public:
    std::string state = "完成";
    std::string error = "";
    float percent = 100;
    int32_t start_result = 1;
    int created = 0;
    int32_t stopped = 0;
    std::string url, file_name, folder;

    std::string get_state_name(int32_t s) const override {
        static const char* const names[] = {"无", "错误", "暂停", "下载中", "完成"};
        return s >= 0 && s <= 4 ? names[s] : "";
    }
    int32_t create_task(const std::string& u, const std::optional<std::string>& name,
                        const std::optional<std::string>& save_folder, const std::optional<std::string>&,
                        const std::optional<std::string>&, std::optional<int32_t>, std::optional<int32_t>,
                        std::optional<int32_t>) override {
        ++created;
        url = u;
        file_name = name.value_or("");
        folder = save_folder.value_or("");
        return 7;
    }
    int32_t start_task(int32_t) override { return start_result; }
    int32_t stop_task(int32_t handle) override {
        stopped = handle;
        return 1;
    }
    int32_t force_stop_task(int32_t handle) override { return stop_task(handle); }
    int32_t uninit() override { return 1; }
    // Each query is a tick of the download: `each_tick` runs first (with the tick's
    // number, from 1), and from tick `finish_at` on (when set) the task is "完成".
    int queries = 0;
    int finish_at = 0;
    std::function<void(int)> each_tick;
    void query_task_info(int32_t, std::string* state_name, std::string* error_name, std::string*,
                         std::string* total_size_text, std::string* downloaded_size_text, float* p, int32_t*,
                         int32_t*, std::string*, std::string*, std::string*, std::string* speed_text, std::string*,
                         std::string*, int32_t*, int32_t*, std::string*) override {
        ++queries;
        if (each_tick) each_tick(queries);
        if (state_name) *state_name = finish_at && queries >= finish_at ? "完成" : state;
        if (error_name) *error_name = error;
        if (total_size_text) *total_size_text = "1MB";
        if (downloaded_size_text) *downloaded_size_text = "512KB";
        if (speed_text) *speed_text = "2.00KB/S";
        if (p) *p = percent;
    }
};

int g_restart_dialogs = 0;
void count_restart_dialog() { ++g_restart_dialogs; }

class DownloadOnWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The countdown would deploy into the test prefix: the test counts openings.
        g_restart_dialogs = 0;
        previous_opener = set_restart_dialog_opener(count_restart_dialog);
        ASSERT_FALSE(app().data_folder.empty());
        make_dirs(app().data_folder);
        config = app().data_folder + "\\config.ini";
        ASSERT_TRUE(write_file(config,
                               "[list]\r\nlist=img\r\n[img]\r\nname=演示镜像\r\nhttp=http://127.0.0.1:9/img.gho\r\n"));
        image = app().data_folder + "\\img.gho";
        DeleteFileA(image.c_str());
        saved_handle = app().task_handle;
        saved_section = app().selected_section;
        engine = new StandInEngine();
        saved.reset(app().engine.release());
        app().engine.reset(engine);
        app().section_names = {"img"};
        app().busy_state = BusyState::idle;
        w().选择夹EX1.set_current(MainPage::catalogue);
    }
    void TearDown() override {
        set_restart_dialog_opener(previous_opener);
        app().engine.reset(saved.release());
        app().task_handle = saved_handle;
        app().selected_section = saved_section;
        app().section_names.clear();
        DeleteFileA(image.c_str());
        DeleteFileA(config.c_str());
        app().busy_state = BusyState::idle;
    }

    // Runs the click while another thread answers the next "信息：" box (if one comes).
    std::string click_install(DWORD box_timeout_ms) {
        std::string text;
        std::thread answer([&] {
            HWND box = driver::wait_for_message_box(GetCurrentProcessId(), "信息：", box_timeout_ms);
            if (!box) return;
            text = driver::message_box_text(box);
            driver::answer_message_box(box, IDOK);
        });
        on_catalogue_cell_click(1, 4);
        answer.join();
        return text;
    }

    StandInEngine* engine = nullptr;
    std::unique_ptr<DownloadEngine> saved;
    std::string config, image;
    int32_t saved_handle = 0;
    std::string saved_section;
    RestartDialogOpener previous_opener = nullptr;
};

TEST_F(DownloadOnWindow, OnlyTheInstallColumnActs) {
    for (int column : {1, 2, 3}) on_catalogue_cell_click(1, column);
    on_catalogue_cell_click(2, 4);  // no such row
    EXPECT_EQ(w().选择夹EX1.current(), MainPage::catalogue);
    EXPECT_EQ(engine->created, 0);
}

// A press and release of the mouse at (x, y) of the list, as the user's click.
void click_list_at(HWND list, int x, int y) {
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// Where the user clicks on a catalogue row: the install button at its right end starts
// the download; the picture, the name and the date to its left do nothing.
TEST_F(DownloadOnWindow, TheInstallButtonAtTheRightEndOfTheRowStartsTheDownload) {
    ui::ReportList& list = w().超级列表框EX1;
    list.delete_all_rows();
    list.add_row();
    list.set_cell_text(1, 2, "演示镜像");
    list.set_cell_text(1, 4, "安装此系统");
    RECT r;
    ASSERT_TRUE(GetClientRect(list.hwnd(), &r));
    const int y = 30;  // the middle of the first row
    for (int x : {10, 60, 100, 300, 500, 600, 700}) click_list_at(list.hwnd(), x, y);
    EXPECT_EQ(engine->created, 0);
    EXPECT_EQ(w().选择夹EX1.current(), MainPage::catalogue);

    engine->percent = 100;
    click_list_at(list.hwnd(), r.right - 60, y);
    EXPECT_EQ(engine->created, 1);
    EXPECT_EQ(engine->file_name, "img.gho");
    EXPECT_EQ(w().选择夹EX1.current(), MainPage::download);
    list.delete_all_rows();
}

TEST_F(DownloadOnWindow, AFinishedTaskShowsItsFiguresAndGoesBackToIdle) {
    engine->percent = 100;
    EXPECT_EQ(click_install(2500), "") << "no message";
    EXPECT_EQ(engine->created, 1);
    EXPECT_EQ(engine->url, "http://127.0.0.1:9/img.gho");
    EXPECT_EQ(engine->file_name, "img.gho");
    EXPECT_EQ(engine->folder, app().data_folder);
    EXPECT_EQ(app().task_handle, 7);
    EXPECT_EQ(app().selected_section, "img");
    EXPECT_EQ(w().选择夹EX1.current(), MainPage::download);
    EXPECT_EQ(w().标签EX17.text(), "演示镜像");
    EXPECT_EQ(w().标签EX19.text(), image);
    EXPECT_EQ(w().标签EX21.text(), "1MB");
    EXPECT_EQ(w().标签EX22.text(), "2.00KB/S");
    EXPECT_EQ(w().标签EX24.text(), "512KB");
    EXPECT_EQ(w().标签EX26.text(), "100.00%");
    EXPECT_EQ(w().进度条EX5.position(), 100);
    EXPECT_EQ(w().时钟1.period(), 0);
    EXPECT_EQ(app().busy_state, BusyState::idle);
    EXPECT_EQ(engine->stopped, 0);
    EXPECT_EQ(g_restart_dialogs, 1) << "a finished download leads to the countdown";
}

// The balloon tip of the download's start: shown at the start, taken down by itself
// after a few seconds while the download goes on.
TEST_F(DownloadOnWindow, TheStartTipGoesByItselfAfterAFewSeconds) {
    engine->state = "下载中";
    engine->finish_at = 9;
    std::map<int, bool> shown;
    engine->each_tick = [&](int tick) { shown[tick] = w().气球提示框4.visible(); };
    EXPECT_EQ(click_install(10000), "");
    EXPECT_TRUE(shown[1]) << "no tip at the start";
    EXPECT_FALSE(shown[8]) << "the tip still shows eight seconds after the start";
    EXPECT_FALSE(w().气球提示框4.visible());
}

// The window hidden during the download (to the tray, or minimised) takes the tip
// down, and it does not come back with the window.
struct HideCase {
    const char* name;
    void (*hide)();
    void (*show)();
};

class TipWithTheWindow : public DownloadOnWindow, public ::testing::WithParamInterface<HideCase> {};

TEST_P(TipWithTheWindow, AHiddenWindowTakesTheTipDown) {
    const HideCase& k = GetParam();
    engine->state = "下载中";
    engine->finish_at = 3;
    std::map<int, bool> shown;
    engine->each_tick = [&](int tick) {
        shown[tick] = w().气球提示框4.visible();
        if (tick == 1) k.hide();
        if (tick == 2) k.show();
    };
    EXPECT_EQ(click_install(4000), "");
    EXPECT_TRUE(shown[1]) << "no tip at the start";
    EXPECT_FALSE(shown[2]) << "the tip stays while the window is hidden";
    EXPECT_FALSE(shown[3]) << "the tip came back with the window";
    w().window.show();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TipWithTheWindow,
    ::testing::Values(HideCase{"ToTheTray", [] { on_title_bar_button_click(1); }, [] { on_tray_show_selected(); }},
                      HideCase{"Minimised", [] { ShowWindow(w().window.hwnd(), SW_MINIMIZE); },
                               [] { ShowWindow(w().window.hwnd(), SW_RESTORE); }}),
    [](const ::testing::TestParamInfo<HideCase>& i) { return std::string(i.param.name); });

// Leaving the download page (a failed download goes back to the list) takes it down.
TEST_F(DownloadOnWindow, LeavingTheDownloadPageTakesTheTipDown) {
    engine->state = "错误";
    bool shown_at_start = false;
    engine->each_tick = [&](int) { shown_at_start = w().气球提示框4.visible(); };
    EXPECT_NE(click_install(20000), "");
    EXPECT_TRUE(shown_at_start) << "no tip at the start";
    EXPECT_EQ(w().选择夹EX1.current(), MainPage::catalogue);
    EXPECT_FALSE(w().气球提示框4.visible()) << "the tip stays over the list";
}

struct EndCase {
    const char* name;
    const char* state;
    const char* error;
    const char* shown;  // the reason the message names
    int ticks;          // the tick that gives the task up
};

class DownloadEnds : public DownloadOnWindow, public ::testing::WithParamInterface<EndCase> {};

TEST_P(DownloadEnds, AFailedOrStuckTaskIsStoppedAndTheUserCanPickAgain) {
    const EndCase& c = GetParam();
    engine->state = c.state;
    engine->error = c.error;
    engine->percent = 12.345f;
    // Should the task never be given up, it finishes a few ticks later: the test then
    // fails on what it sees instead of waiting for ever.
    engine->finish_at = kPausedTicksAllowed + 3;
    const std::string text = click_install(20000);
    EXPECT_EQ(engine->queries, c.ticks) << "the tick that gave the task up";
    EXPECT_EQ(text, std::string("下载失败：") + c.shown + "，请重新选择系统！");
    EXPECT_EQ(engine->stopped, 7);
    EXPECT_EQ(app().busy_state, BusyState::idle);
    EXPECT_EQ(w().时钟1.period(), 0);
    EXPECT_EQ(w().进度条EX5.position(), 12);
    EXPECT_EQ(w().选择夹EX1.current(), MainPage::catalogue) << "back at the list";
    EXPECT_EQ(g_restart_dialogs, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadEnds,
                         ::testing::Values(EndCase{"Failed", "错误", "写文件失败", "写文件失败", 1},
                                           EndCase{"FailedWithoutErrorName", "错误", "", "错误", 1},
                                           EndCase{"StaysPaused", "暂停", "", "暂停", kPausedTicksAllowed}),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

TEST_F(DownloadOnWindow, AnImageAlreadyPresentMakesNoTask) {
    ASSERT_TRUE(write_file(image, "whole image"));
    EXPECT_EQ(click_install(1000), "");
    EXPECT_EQ(engine->created, 0);
    EXPECT_EQ(w().进度条EX5.position(), 100);
    EXPECT_EQ(app().busy_state, BusyState::idle);
    EXPECT_EQ(g_restart_dialogs, 1);
}

// A second click on the install cell handled inside the first one's run: during the
// download's wait it gets the busy guard's message, under the countdown it is
// ignored; neither makes a task or a countdown of its own.
TEST_F(DownloadOnWindow, AClickDuringTheDownloadGetsTheBusyMessageAndStartsNothing) {
    engine->state = "下载中";
    engine->finish_at = 2;
    engine->each_tick = [](int tick) {
        if (tick == 1) on_catalogue_cell_click(1, 4);
    };
    EXPECT_EQ(click_install(5000), "正在下载系统，无法操作！");
    EXPECT_EQ(engine->created, 1);
    EXPECT_EQ(g_restart_dialogs, 1);
    EXPECT_EQ(app().busy_state, BusyState::idle);
}

// The countdown's opening, with a click handled under it (once).
void count_and_click_again() {
    if (++g_restart_dialogs == 1) on_catalogue_cell_click(1, 4);
}

TEST_F(DownloadOnWindow, AClickUnderTheCountdownIsIgnored) {
    ASSERT_TRUE(write_file(image, "whole image"));
    set_restart_dialog_opener(count_and_click_again);
    EXPECT_EQ(click_install(1000), "");
    EXPECT_EQ(g_restart_dialogs, 1);
    EXPECT_EQ(engine->created, 0);
    EXPECT_EQ(app().busy_state, BusyState::idle);
}

// A machine the boot files cannot start is refused at the install click, with the
// deployment's own message, before anything is downloaded.
TEST_F(DownloadOnWindow, AUefiMachineIsRefusedAtTheClickBeforeAnyDownload) {
    FakePlatform uefi;
    uefi.firmware = FirmwareType::uefi;
    ScopedPlatform scoped(&uefi);
    const std::string text = click_install(5000);
    EXPECT_NE(text.find("UEFI"), std::string::npos) << text;
    EXPECT_NE(text.find("没有写入任何文件"), std::string::npos) << text;
    EXPECT_EQ(engine->created, 0);
    EXPECT_EQ(g_restart_dialogs, 0);
    EXPECT_EQ(w().选择夹EX1.current(), MainPage::catalogue);
    EXPECT_EQ(app().busy_state, BusyState::idle);
    // Present already, it is refused all the same: no countdown.
    ASSERT_TRUE(write_file(image, "whole image"));
    EXPECT_NE(click_install(5000).find("UEFI"), std::string::npos);
    EXPECT_EQ(g_restart_dialogs, 0);
}

// A folder where the image would be is no image: no countdown stages it.
TEST_F(DownloadOnWindow, AFolderNamedLikeTheImageIsRefused) {
    ASSERT_TRUE(make_dirs(image));
    const std::string text = click_install(5000);
    RemoveDirectoryA(image.c_str());
    EXPECT_NE(text.find("是一个文件夹"), std::string::npos) << text;
    EXPECT_EQ(engine->created, 0);
    EXPECT_EQ(g_restart_dialogs, 0);
    EXPECT_EQ(app().busy_state, BusyState::idle);
    EXPECT_EQ(w().选择夹EX1.current(), MainPage::catalogue) << "back at the list";
}

// The deployment refuses a data drive whose disk and partition cannot be found (the
// Ghost line could not name it): that is known at the click as well, before an image
// of several gigabytes is downloaded only to be refused at the countdown's end.
TEST_F(DownloadOnWindow, AnUnlocatableDataDriveIsRefusedAtTheClickBeforeAnyDownload) {
    FakePlatform unlocated;  // a BIOS machine on the BCD route whose drives it cannot locate
    ScopedPlatform scoped(&unlocated);
    const std::string text = click_install(5000);
    EXPECT_NE(text.find("所在的磁盘和分区"), std::string::npos) << "no refusal at the click: \"" << text << "\"";
    EXPECT_EQ(engine->created, 0) << "the download started";
    EXPECT_EQ(g_restart_dialogs, 0);
}

// A data drive that is the system volume under another letter (its disk and
// partition numbers are C:'s): the install would read its image from the partition
// it writes over. Refused at the click, with the deployment's message, the image
// present or not.
TEST_F(DownloadOnWindow, ADataDriveThatIsTheSystemVolumeIsRefusedAtTheClick) {
    FakePlatform same;
    same.numbers['C'] = {0, 1};
    same.numbers[app().data_folder[0]] = {0, 1};
    ScopedPlatform scoped(&same);
    for (const bool present : {false, true}) {
        if (present) ASSERT_TRUE(write_file(image, "whole image"));
        const std::string text = click_install(5000);
        EXPECT_NE(text.find("在要重装的系统分区（C:）上"), std::string::npos) << "\"" << text << "\"";
        EXPECT_NE(text.find("没有写入任何文件"), std::string::npos) << text;
        EXPECT_EQ(engine->created, 0) << "the download started";
        EXPECT_EQ(g_restart_dialogs, 0) << (present ? "image present" : "no image");
        EXPECT_EQ(w().选择夹EX1.current(), MainPage::catalogue);
        EXPECT_EQ(app().busy_state, BusyState::idle);
    }
}

TEST_F(DownloadOnWindow, AnAddressThatIsNotHttpIsRefused) {
    ASSERT_TRUE(write_file(config, "[list]\r\nlist=img\r\n[img]\r\nname=x\r\nhttp=file:///C:/img.gho\r\n"));
    EXPECT_EQ(click_install(5000), "获取系统下载地址失败！重启软件重试！");
    EXPECT_EQ(engine->created, 0);
    EXPECT_EQ(app().busy_state, BusyState::downloading) << "as for a missing address";
}

// The user closes the main window (OK to the download warning) on the tick at which
// the engine reports the task "完成": the program is ending, so nothing goes on to
// the countdown or stages an install. The main window is gone afterwards: this suite
// runs in a process of its own.
class CloseAsTheDownloadEnds : public DownloadOnWindow {};

TEST_F(CloseAsTheDownloadEnds, AFinishOnTheClosingTickOpensNoCountdown) {
    engine->each_tick = [](int tick) {
        if (tick == 1) SendMessageA(main_window().window.hwnd(), WM_CLOSE, 0, 0);
    };
    std::string warning;
    std::thread answer([&] {
        HWND box = driver::wait_for_message_box(GetCurrentProcessId(), "提示", 20000);
        if (!box) return;
        warning = driver::message_box_text(box);
        driver::answer_message_box(box, IDOK);
    });
    on_catalogue_cell_click(1, 4);
    answer.join();
    EXPECT_EQ(warning, "正在下载系统中，关闭程序将会中断下载！");
    EXPECT_FALSE(IsWindow(main_window().window.hwnd())) << "the close did not take the window";
    EXPECT_GE(engine->queries, 1);
    EXPECT_EQ(engine->stopped, 7) << "the destroy handler stops the task";
    EXPECT_EQ(g_restart_dialogs, 0) << "the countdown opened while the program was ending";
}

// The catalogue's rows are replaced from the backup's worker thread: a row it adds
// after deleting all rows must not be taken away by that earlier delete.
TEST(ListFromAWorker, AReadAfterQueuedChangesSeesThem) {
    ui::ReportList& list = w().超级列表框EX1;
    list.delete_all_rows();
    list.add_row();
    list.add_row();
    std::atomic<int> added{-1}, count{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) list.set_cell_text(1, 2, "title", "extra");
        list.delete_all_rows();
        added = list.add_row();
        count = list.row_count();
        done = true;
    });
    // The UI thread is busy while the worker queues its changes and asks.
    Sleep(300);
    while (!done) wait_pumping_messages(5);
    worker.join();
    wait_pumping_messages(50);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list.row_count(), 1);
    list.delete_all_rows();
}

// The verdict of the download page's ticks on a run of task states: the tick at which
// the wait ends (0: it goes on) and how.
struct TickCase {
    const char* name;
    std::vector<TaskState> states;
    DownloadVerdict want;
    size_t ending_tick;
};

class DownloadTickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(DownloadTickTest, Verdict) {
    int paused_ticks = 0;
    DownloadVerdict verdict = DownloadVerdict::running;
    size_t tick = 0;
    for (TaskState state : GetParam().states) {
        ++tick;
        verdict = judge_download_tick(state, &paused_ticks);
        if (verdict != DownloadVerdict::running) break;
    }
    EXPECT_EQ(static_cast<int>(verdict), static_cast<int>(GetParam().want));
    EXPECT_EQ(verdict == DownloadVerdict::running ? 0 : tick, GetParam().ending_tick);
}

std::vector<TaskState> repeated(TaskState s, int n, std::vector<TaskState> then = {}) {
    std::vector<TaskState> v(static_cast<size_t>(n), s);
    v.insert(v.end(), then.begin(), then.end());
    return v;
}

const TaskState kPaused = TaskState::paused, kDownloading = TaskState::downloading;

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadTickTest,
    ::testing::Values(
        TickCase{"FinishedEndsAtOnce", {TaskState::finished}, DownloadVerdict::finished, 1},
        TickCase{"FailedEndsAtOnce", {kDownloading, TaskState::failed}, DownloadVerdict::failed, 2},
        TickCase{"DownloadingGoesOn", repeated(kDownloading, 100), DownloadVerdict::running, 0},
        TickCase{"PausedOneTickShortOfTheLimitGoesOn", repeated(kPaused, kPausedTicksAllowed - 1),
                 DownloadVerdict::running, 0},
        TickCase{"PausedToTheLimitFails", repeated(kPaused, kPausedTicksAllowed + 5), DownloadVerdict::failed,
                 static_cast<size_t>(kPausedTicksAllowed)},
        TickCase{"ProgressBetweenPausesCountsAfresh",
                 repeated(kPaused, kPausedTicksAllowed - 1,
                          repeated(kDownloading, 1, repeated(kPaused, kPausedTicksAllowed - 1))),
                 DownloadVerdict::running, 0},
        TickCase{"PausedAgainAfterProgressFailsAtItsOwnLimit",
                 repeated(kPaused, 3, repeated(kDownloading, 1, repeated(kPaused, kPausedTicksAllowed))),
                 DownloadVerdict::failed, static_cast<size_t>(4 + kPausedTicksAllowed)},
        TickCase{"PausedThenFinishedFinishes", repeated(kPaused, kPausedTicksAllowed - 1, {TaskState::finished}),
                 DownloadVerdict::finished, static_cast<size_t>(kPausedTicksAllowed)}),
    [](const ::testing::TestParamInfo<TickCase>& i) { return std::string(i.param.name); });

TEST(DownloadPercent, TwoDecimalsHalvesAwayFromZero) {
    EXPECT_EQ(download_percent_text(37.5), "37.50%");
    EXPECT_EQ(download_percent_text(100), "100.00%");
    EXPECT_EQ(download_percent_text(0), "0.00%");
    EXPECT_EQ(download_percent_text(12.345f), "12.35%");
    EXPECT_EQ(download_percent_text(99.999), "100.00%");
}

// Whatever the engine reports, the page shows a percentage from 0 to 100: a value
// that is no number, infinite or out of range is held to the nearest end.
TEST(DownloadPercent, OutOfRangeValuesAreHeldBetweenZeroAndAHundred) {
    struct Case {
        const char* name;
        double percent;
        const char* text;
        int bar;
    } cases[] = {
        {"NotANumber", std::nan(""), "0.00%", 0},
        {"Infinite", HUGE_VAL, "100.00%", 100},
        {"MinusInfinite", -HUGE_VAL, "0.00%", 0},
        {"Huge", 1e30, "100.00%", 100},
        {"PastTheLongRange", 9.3e16, "100.00%", 100},
        {"Negative", -3.5, "0.00%", 0},
        {"JustOverAHundred", 100.004, "100.00%", 100},
        {"InRange", 99.99, "99.99%", 99},
        {"Zero", 0, "0.00%", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(download_percent_text(c.percent), c.text) << c.name;
        EXPECT_EQ(download_bar_position(c.percent), c.bar) << c.name;
    }
}

// The three failure boxes keep their texts and name below them what was left behind,
// a name per line: the folders that could not be read, then the files that could not
// be copied, the first five, then "…". Names outside code page 936 stay whole. A
// folder that could not be read is never counted as a file: it has a line of its own
// (none of its files were copied, and how many there are is not known), and then no
// line says that the rest was backed up.
struct FailureBoxCase {
    const char* name;
    LeftBehind left;
    std::string reinstall_lines;  // the pre-install box's lines above the names
    std::string backup_lines;     // the data backup window's
    std::string restore_lines;    // the data restore window's
    std::wstring names;           // what follows the lines, after a line break
};

void PrintTo(const FailureBoxCase& k, std::ostream* os) { *os << k.name; }

class FailureBoxTest : public ::testing::TestWithParam<FailureBoxCase> {};

TEST_P(FailureBoxTest, CountsThenNames) {
    const FailureBoxCase& k = GetParam();
    const auto expect = [&k](const std::wstring& got, const std::string& lines) {
        EXPECT_TRUE(got == widen(lines) + L"\n" + k.names) << "the box says:\n" << narrow(got);
    };
    expect(backup_failure_text(k.left), k.reinstall_lines);
    expect(data_copy_end_message(CopyDirection::backup, k.left), k.backup_lines);
    expect(data_copy_end_message(CopyDirection::restore, k.left), k.restore_lines);
}

const std::wstring kKorean = L"C:\\Docs\\\xD55C\xAD6D\\k.txt";
const std::wstring kLocked = L"C:\\Docs\\locked\\";

LeftBehind left_behind(std::vector<std::wstring> files, std::vector<std::wstring> folders) {
    LeftBehind left;
    left.files = std::move(files);
    left.folders = std::move(folders);
    return left;
}

const char kOneFileUnsaved[] = "有1个文件未能备份（文件被占用或无法访问），其余文件已备份。";
const char kOneFolderUnread[] = "有1个文件夹无法读取（文件夹被占用或无法访问），其中的文件均未备份";

INSTANTIATE_TEST_SUITE_P(
    Table, FailureBoxTest,
    ::testing::Values(
        FailureBoxCase{"OneFile", left_behind({kKorean}, {}), kOneFileUnsaved, "资料备份结束，有1个文件无法复制",
                       "恢复备份结束，有1个文件无法复制", kKorean},
        FailureBoxCase{"OneFolder", left_behind({}, {kLocked}), std::string(kOneFolderUnread) + "。",
                       std::string("资料备份结束\n") + kOneFolderUnread,
                       "恢复备份结束\n有1个文件夹无法读取（文件夹被占用或无法访问），其中的文件均未恢复", kLocked},
        FailureBoxCase{"FilesAndAFolder", left_behind({kKorean, L"C:\\Docs\\b.txt"}, {kLocked}),
                       std::string("有2个文件未能备份（文件被占用或无法访问）。\n") + kOneFolderUnread + "。",
                       std::string("资料备份结束，有2个文件无法复制\n") + kOneFolderUnread,
                       "恢复备份结束，有2个文件无法复制\n有1个文件夹无法读取（文件夹被占用或无法访问），其中的文件均未恢复",
                       kLocked + L"\n" + kKorean + L"\nC:\\Docs\\b.txt"},
        FailureBoxCase{"FiveAllShown", left_behind({L"1", L"2", L"3", L"4", L"5"}, {}),
                       "有5个文件未能备份（文件被占用或无法访问），其余文件已备份。", "资料备份结束，有5个文件无法复制",
                       "恢复备份结束，有5个文件无法复制", L"1\n2\n3\n4\n5"},
        FailureBoxCase{"SixFiveShown", left_behind({L"1", L"2", L"3", L"4", L"5", L"6"}, {}),
                       "有6个文件未能备份（文件被占用或无法访问），其余文件已备份。", "资料备份结束，有6个文件无法复制",
                       "恢复备份结束，有6个文件无法复制", L"1\n2\n3\n4\n5\n\x2026"},
        FailureBoxCase{"FoldersFirstFiveShown", left_behind({L"f1", L"f2"}, {L"d1\\", L"d2\\", L"d3\\", L"d4\\"}),
                       "有2个文件未能备份（文件被占用或无法访问）。\n"
                       "有4个文件夹无法读取（文件夹被占用或无法访问），其中的文件均未备份。",
                       "资料备份结束，有2个文件无法复制\n有4个文件夹无法读取（文件夹被占用或无法访问），其中的文件均未备份",
                       "恢复备份结束，有2个文件无法复制\n有4个文件夹无法读取（文件夹被占用或无法访问），其中的文件均未恢复",
                       L"d1\\\nd2\\\nd3\\\nd4\\\nf1\n\x2026"}),
    [](const ::testing::TestParamInfo<FailureBoxCase>& i) { return std::string(i.param.name); });

TEST(BackupFailures, NothingLeftBehindKeepsTheEndTexts) {
    EXPECT_TRUE(backup_failure_text(LeftBehind()).empty());
    EXPECT_TRUE(data_copy_end_message(CopyDirection::backup, LeftBehind()) == widen("资料备份完成"));
    EXPECT_TRUE(data_copy_end_message(CopyDirection::restore, LeftBehind()) == widen("恢复备份完成"));
}

}  // namespace
