// The three deployment dialogs driven from outside like a user would, in the prefix
// this test runs in (BCD route on Windows 7, "boot.ini" route on XP): the countdown
// and its deployment, the restart request that reaches the main window's close
// question, cancel before and after, a failing bcdedit, and the system backup and
// restore windows opened from the tools page.
//
// The program is restart_dialog_host.exe: the real main window, with RestartDialog
// opened at start as a finished download opens it, or without it ("tools"). It is
// copied to C:\qelmo-app, which becomes the program folder that gets "bcdedit.exe".
// Unless a test says otherwise it is told to take its loader for one that "boot.ini"
// can start ("boot-ini-loader"), as a packager's build carries.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "app/main_window_ids.h"
#include "deploy/deployment.h"
#include "deploy/dialog_ids.h"
#include "deploy/ghost_command.h"
#include "deploy/system_image.h"
#include "base/system_probes.h"
#include "tests/driver/driver.h"
#include "tests/e2e/staging.h"
#include "tests/support/test_support.h"

namespace {

const char kProgramDir[] = "C:\\qelmo-app";
const char kProgram[] = "C:\\qelmo-app\\qelmo.exe";
const char kMainCaption[] = "Qelmo一键重装系统";
const char kRestartCaption[] = "系统即将重新启动";

using staging::bcd_route;
using staging::remove_command;
using staging::six_commands;

struct FindBox {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK find_box(HWND h, LPARAM lp) {
    auto* f = reinterpret_cast<FindBox*>(lp);
    DWORD owner = 0;
    GetWindowThreadProcessId(h, &owner);
    char cls[64] = "";
    GetClassNameA(h, cls, sizeof cls);
    if (owner == f->pid && IsWindowVisible(h) && std::strcmp(cls, "#32770") == 0) {
        f->found = h;
        return FALSE;
    }
    return TRUE;
}

// A visible dialog box ("#32770") of process pid, whatever its caption.
HWND wait_for_dialog_box(DWORD pid, DWORD timeout_ms) {
    const DWORD end = GetTickCount() + timeout_ms;
    do {
        FindBox f{pid, nullptr};
        EnumWindows(find_box, reinterpret_cast<LPARAM>(&f));
        if (f.found) return f.found;
        Sleep(50);
    } while (GetTickCount() < end);
    return nullptr;
}

class DialogsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        init_app_state();
        app().product_name = kMainCaption;
        app().data_folder = "D:\\merrin";
        app().selected_section = "win7";
        remove_tree("D:\\merrin");
        remove_tree("E:\\images");
        ASSERT_TRUE(staged.prepare());  // cleans what earlier runs staged
        ASSERT_TRUE(make_dirs("D:\\merrin"));
        ASSERT_TRUE(CopyFileA(driver::beside_test_exe("restart_dialog_host.exe").c_str(), kProgram, FALSE));
    }
    void TearDown() override {
        program.kill();
        program.wait_exit(10000);
        clean();
    }
    void clean() {
        staged.clean();
        remove_tree("D:\\merrin");
        remove_tree("E:\\images");
    }

    // Starts the program; "tools" leaves RestartDialog closed. It is told that it
    // carries a loader that "boot.ini" can start, so that the boot.ini route deploys.
    void start(const std::string& mode = std::string()) { start_as_built(mode + " boot-ini-loader"); }
    // Starts the program with the loader of this build.
    void start_as_built(const std::string& mode = std::string()) {
        ASSERT_TRUE(program.start(kProgram, mode));
        window = driver::wait_for_window(program.pid(), kMainCaption, 30000);
        ASSERT_NE(window, nullptr) << "no main window";
    }
    HWND c(HWND top, int id) {
        HWND h = driver::control(top, id);
        EXPECT_NE(h, nullptr) << "no control " << id;
        return h;
    }
    int page() { return driver::current_page(c(window, ids::选择夹EX1)); }

    void expect_nothing_staged() { staged.expect_nothing_staged(); }
    void expect_staged(const std::string& line) { staged.expect_staged(line); }
    void expect_taken_back() { staged.expect_taken_back(); }
    void answer_restart_question_with_cancel() { staging::refuse_restart_question(program); }
    // Clicks "立即重装" of RestartDialog d and answers the failure message that it
    // brings; returns its text (empty when none came).
    std::string failure_after_restart_now(HWND d, DWORD timeout_ms) {
        driver::post_click(c(d, dialog_ids::按钮(1)));
        HWND box = driver::wait_for_message_box(program.pid(), "信息：", timeout_ms);
        EXPECT_NE(box, nullptr) << "no failure message";
        if (!box) return std::string();
        const std::string text = driver::message_box_text(box);
        driver::answer_message_box(box, IDOK);
        return text;
    }
    void cancel_while_command_runs(const char* command, size_t commands_run);
    // A window closed after a deployment first takes it back: the take-back runs
    // bcdedit once more (three processes under Wine, each of which a loaded machine
    // can take seconds to start), so the wait is a long one; a take-back that failed
    // shows its message instead, which is reported rather than waited out.
    void expect_closed_after_take_back(HWND w) {
        HWND box = nullptr;
        driver::wait_until(
            [&] {
                box = driver::wait_for_message_box(program.pid(), "信息：", 0);
                return box || !IsWindow(w);
            },
            60000, 100);
        EXPECT_EQ(box, nullptr) << "the take-back failed: " << (box ? driver::message_box_text(box) : "");
        EXPECT_FALSE(IsWindow(w)) << "the window is still there a minute after it was closed";
    }
    bool wait_gone(HWND h, DWORD timeout_ms) {
        const DWORD end = GetTickCount() + timeout_ms;
        while (IsWindow(h) && GetTickCount() < end) Sleep(50);
        return !IsWindow(h);
    }

    staging::StagedDeployment staged{kProgramDir};
    driver::Program program;
    HWND window = nullptr;
};

// ---- RestartDialog --------------------------------------------------------------------

TEST_F(DialogsE2E, RestartDialogTextsAndPlaces) {
    start();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(driver::window_size(d).cx, 371);
    EXPECT_EQ(driver::window_size(d).cy, 159);
    EXPECT_EQ(driver::window_text(c(d, dialog_ids::标签(1))),
              "一键重装系统已部署完成，系统重启后马上进入自动重装界\r\n\r\n面。点击 “取消” 按钮将会撤销本次重装任务。");
    EXPECT_EQ(driver::window_text(c(d, dialog_ids::按钮(2))), "取消");
    EXPECT_EQ(driver::timer_period(d, dialog_ids::时钟1), 1000);
    EXPECT_FALSE(IsWindowEnabled(window)) << "the dialog is modal";
}

TEST_F(DialogsE2E, CountsDown30To0ThenDeploysAndTheRestartAsksTheMainWindowThenCancelUndoes) {
    start();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    HWND now = c(d, dialog_ids::按钮(1));
    std::vector<std::string> captions{driver::window_text(now)};
    bool staged_early = false;
    const DWORD end = GetTickCount() + 60000;
    while (GetTickCount() < end && captions.back() != "立即重装0S") {
        const std::string t = driver::window_text(now);
        if (t != captions.back()) {
            captions.push_back(t);
            // Up to the tick that shows 1 nothing has been written.
            if (t == "立即重装30S" || t == "立即重装1S") {
                staged_early = staged_early || path_exists("C:\\ghostwj.bat") || path_exists("C:\\rdos.ima");
            }
        }
        Sleep(20);
    }
    std::vector<std::string> expected{"立即重装"};
    for (int n = 30; n >= 0; --n) expected.push_back("立即重装" + std::to_string(n) + "S");
    EXPECT_EQ(captions, expected);
    EXPECT_FALSE(staged_early) << "something was written before the count reached 0";

    answer_restart_question_with_cancel();
    expect_staged(build_reinstall_ghost_command());

    // The restart did not happen: the count goes on below 0 and deploys nothing more.
    const DWORD end2 = GetTickCount() + 10000;
    while (GetTickCount() < end2 && driver::window_text(now).find('-') == std::string::npos) Sleep(50);
    EXPECT_EQ(driver::window_text(now).substr(0, std::strlen("立即重装-")), "立即重装-");
    EXPECT_FALSE(driver::wait_for_message_box(program.pid(), "提示", 1500));

    driver::click(c(d, dialog_ids::按钮(2)));
    EXPECT_TRUE(wait_gone(d, 10000));
    EXPECT_EQ(page(), 1);
    expect_taken_back();
    EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(DialogsE2E, CancelBeforeTheDeploymentWritesNothingAndShowsHome) {
    start();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    HWND now = c(d, dialog_ids::按钮(1));
    const DWORD end = GetTickCount() + 10000;
    while (GetTickCount() < end && driver::window_text(now) != "立即重装29S") Sleep(20);
    ASSERT_EQ(driver::window_text(now), "立即重装29S");
    driver::click(c(d, dialog_ids::按钮(2)));
    EXPECT_TRUE(wait_gone(d, 10000));
    EXPECT_EQ(page(), 1);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(driver::wait_for_message_box(program.pid(), "提示", 1500));
    expect_nothing_staged();
}

TEST_F(DialogsE2E, FailingBcdeditStopsWithAMessageNamingTheStepAndNoRestartRequest) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", "/bootsequence");
    start();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    const std::string text = failure_after_restart_now(d, 90000);
    EXPECT_NE(text.find("bcdedit /bootsequence {ffffffff-8d96-11de-8e71-ffffffffffff}"), std::string::npos) << text;
    EXPECT_NE(text.find("不会重新启动"), std::string::npos) << text;
    EXPECT_FALSE(driver::wait_for_message_box(program.pid(), "提示", 2000)) << "a restart was requested";
    std::vector<std::string> expected = six_commands();
    expected.resize(5);
    expected.push_back(remove_command());
    EXPECT_EQ(staged.log_lines(), expected);
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    EXPECT_TRUE(IsWindow(d));
}

// The image is looked at when the countdown opens; removed while it counts, it is
// not there for Ghost at the next start, and "立即重装" must not stage it or ask for
// the restart.
TEST_F(DialogsE2E, AnImageRemovedDuringTheCountIsNotStaged) {
    start();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(remove_tree("D:\\merrin\\win7.gho"));
    driver::post_click(c(d, dialog_ids::按钮(1)));
    // Whichever comes first: a refusal, or the restart question of a staged install.
    HWND refusal = nullptr, question = nullptr;
    const DWORD end = GetTickCount() + 90000;
    while (!refusal && !question && GetTickCount() < end) {
        refusal = driver::wait_for_message_box(program.pid(), "信息：", 50);
        if (!refusal) question = driver::wait_for_message_box(program.pid(), "提示", 50);
    }
    const std::string text = refusal ? driver::message_box_text(refusal) : std::string();
    if (question) driver::answer_message_box(question, IDCANCEL);
    if (refusal) driver::answer_message_box(refusal, IDOK);
    EXPECT_EQ(question, nullptr) << "the restart was asked for an install whose image is gone: "
                                 << read_file("C:\\ghostwj.bat");
    EXPECT_NE(refusal, nullptr) << "no message";
    EXPECT_EQ(text.rfind("找不到系统镜像 D:\\merrin\\win7.gho：", 0), 0u) << text;
    if (!question) expect_nothing_staged();
}

// The program as built: its stand-in loader cannot be started from "boot.ini", so on
// that route "立即重装" is refused with a message, nothing is written and no restart
// is asked for; "取消" closes the dialog.
TEST_F(DialogsE2E, BuildWithoutABootIniLoaderRefusesThatRouteAndWritesNothing) {
    if (bcd_route()) GTEST_SKIP() << "BCD route in this prefix";
    start_as_built();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    // The dialog shows a deployment's failure once the deployment has returned, and a
    // deployment asks for the restart only after it has staged: nothing staged now is
    // no restart.
    EXPECT_EQ(failure_after_restart_now(d, 30000), staging::kNoBootIniLoader);
    expect_nothing_staged();
    EXPECT_FALSE(driver::wait_for_message_box(program.pid(), "提示", 0)) << "a restart was requested";
    EXPECT_TRUE(IsWindow(d));
    driver::click(c(d, dialog_ids::按钮(2)));
    EXPECT_TRUE(wait_gone(d, 10000));
    EXPECT_EQ(page(), 1);
    expect_nothing_staged();
}

TEST_F(DialogsE2E, CancelWhileTheDeploymentRunsClosesWithNothingStaged) {
    start();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    // The cancel reaches the dialog while the deployment handles messages after its first file.
    driver::post_click(c(d, dialog_ids::按钮(1)));
    driver::post_click(c(d, dialog_ids::按钮(2)));
    // The dialog closes once the stopped deployment has returned with everything taken
    // back (one that asked for the restart keeps it open).
    EXPECT_TRUE(wait_gone(d, 60000));
    EXPECT_FALSE(driver::wait_for_message_box(program.pid(), "提示", 0)) << "a restart was requested";
    EXPECT_EQ(page(), 1);
    expect_nothing_staged();
}

TEST_F(DialogsE2E, CloseBoxAfterTheDeploymentTakesItBackLikeCancel) {
    start();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(d, GWL_STYLE) & WS_MINIMIZEBOX, 0) << "a modal dialog with a minimise box";
    driver::post_click(c(d, dialog_ids::按钮(1)));
    answer_restart_question_with_cancel();
    expect_staged(build_reinstall_ghost_command());
    PostMessageA(d, WM_CLOSE, 0, 0);
    expect_closed_after_take_back(d);
    EXPECT_EQ(page(), 1);
    expect_taken_back();
}

// A failed deployment stops the count for good: the timer stops, "立即重装" is
// disabled, and "取消" closes the dialog to the home page with the user's file as it was.
TEST_F(DialogsE2E, FailedDeploymentStopsTheCountAndLeavesCancel) {
    ASSERT_TRUE(write_file("C:\\grldr", "my own loader"));
    // Another program holds the user's loader: the boot files cannot be written.
    HANDLE held = CreateFileA("C:\\grldr", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    start();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    const std::string text = failure_after_restart_now(d, 60000);
    CloseHandle(held);
    EXPECT_NE(text.find("C:\\grldr"), std::string::npos) << text;
    EXPECT_EQ(driver::timer_period(d, dialog_ids::时钟1), 0);
    EXPECT_FALSE(IsWindowEnabled(c(d, dialog_ids::按钮(1))));
    const std::string caption = driver::window_text(c(d, dialog_ids::按钮(1)));
    Sleep(1500);
    EXPECT_EQ(driver::window_text(c(d, dialog_ids::按钮(1))), caption) << "the count goes on";
    driver::click(c(d, dialog_ids::按钮(2)));
    EXPECT_TRUE(wait_gone(d, 10000));
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(read_file("C:\\grldr"), "my own loader");
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    EXPECT_FALSE(path_exists("C:\\rdos.ima"));
    EXPECT_TRUE(staged.log_lines().empty());
}

// "取消" clicked while a boot-entry command runs: no later command runs, the entry is
// removed again, and no restart is asked for.
void DialogsE2E::cancel_while_command_runs(const char* command, size_t commands_run) {
    SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_SLOW", command);  // two seconds to click in
    start();
    SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_SLOW", nullptr);
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    driver::post_click(c(d, dialog_ids::按钮(1)));
    ASSERT_TRUE(driver::wait_until([&] { return staged.log_lines().size() >= commands_run; }, 90000));
    driver::post_click(c(d, dialog_ids::按钮(2)));
    EXPECT_FALSE(driver::wait_for_message_box(program.pid(), "提示", 5000)) << "a restart was requested";
    EXPECT_TRUE(wait_gone(d, 30000));
    EXPECT_EQ(page(), 1);
    std::vector<std::string> expected = six_commands();
    expected.resize(commands_run);
    // Once the time-out command has run, the user's time-out is put back.
    if (commands_run == 6) expected.push_back(" /timeout " + std::to_string(staging::kUsersTimeout));
    expected.push_back(remove_command());
    EXPECT_EQ(staged.log_lines(), expected);
    staged.expect_put_back();
    EXPECT_EQ(boot_store_timeout(), staging::kUsersTimeout);
}

TEST_F(DialogsE2E, CancelDuringTheLastBcdCommandRequestsNoRestart) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    cancel_while_command_runs("/timeout", 6);
}

TEST_F(DialogsE2E, CancelDuringTheBcdPhaseRunsNoFurtherCommand) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    cancel_while_command_runs("grldr.mbr", 3);
}

// A cancel after the finished deployment puts back the user's own files, bytes and
// attributes, as a cancel during it does.
TEST_F(DialogsE2E, CancelAfterTheDeploymentPutsBackTheUsersFiles) {
    ASSERT_TRUE(write_file("C:\\grldr", "my own multi-boot loader"));
    ASSERT_TRUE(write_file("C:\\menu.lst", "title my systems\r\n"));
    ASSERT_TRUE(write_file("C:\\qelmo-app\\bcdedit.exe", "an older bcdedit"));
    SetFileAttributesA("C:\\menu.lst", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    start();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    const std::string before = folder_state("C:") + folder_state(kProgramDir, "bcdedit.log");
    driver::post_click(c(d, dialog_ids::按钮(1)));
    answer_restart_question_with_cancel();
    EXPECT_NE(read_file("C:\\grldr"), "my own multi-boot loader");
    EXPECT_EQ(read_file("C:\\ghostwj.bat"), build_reinstall_ghost_command());
    driver::click(c(d, dialog_ids::按钮(2)));
    EXPECT_TRUE(wait_gone(d, 30000));
    EXPECT_EQ(page(), 1);
    EXPECT_EQ(folder_state("C:") + folder_state(kProgramDir, "bcdedit.log"), before);
}

// A read-only "ghostwj.bat" does not keep the dialog: "取消" takes it back all the same.
TEST_F(DialogsE2E, ReadOnlyCommandFileIsTakenBackByCancel) {
    start();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    driver::post_click(c(d, dialog_ids::按钮(1)));
    answer_restart_question_with_cancel();
    ASSERT_TRUE(SetFileAttributesA("C:\\ghostwj.bat", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    driver::post_click(c(d, dialog_ids::按钮(2)));
    EXPECT_FALSE(driver::wait_for_message_box(program.pid(), "信息：", 3000)) << "the take-back failed";
    EXPECT_TRUE(wait_gone(d, 30000));
    EXPECT_EQ(page(), 1);
    expect_taken_back();
}

// The entry's removal fails at every cancel: the first says so and keeps the dialog,
// the second closes it and says what is left and how to remove it by hand.
TEST_F(DialogsE2E, TakeBackThatFailsTwiceClosesAndSaysWhatIsLeft) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    start();
    HWND d = driver::wait_for_window(program.pid(), kRestartCaption, 20000);
    ASSERT_NE(d, nullptr);
    driver::post_click(c(d, dialog_ids::按钮(1)));
    answer_restart_question_with_cancel();
    ASSERT_TRUE(write_file(std::string(kProgramDir) + "\\bcdedit.log.fail", "/delete"));
    driver::post_click(c(d, dialog_ids::按钮(2)));
    HWND first = driver::wait_for_message_box(program.pid(), "信息：", 60000);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(driver::message_box_text(first).find("/delete"), std::string::npos);
    driver::answer_message_box(first, IDOK);
    ASSERT_TRUE(wait_gone(first, 10000));
    EXPECT_TRUE(IsWindow(d));
    driver::post_click(c(d, dialog_ids::按钮(2)));
    HWND second = driver::wait_for_message_box(program.pid(), "信息：", 60000);
    ASSERT_NE(second, nullptr) << "the second take-back said nothing";
    const std::string text = driver::message_box_text(second);
    EXPECT_NE(text.find("bcdedit /delete {ffffffff-8d96-11de-8e71-ffffffffffff} /cleanup"), std::string::npos) << text;
    driver::answer_message_box(second, IDOK);
    EXPECT_TRUE(wait_gone(d, 10000));
    EXPECT_EQ(page(), 1);
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    EXPECT_FALSE(path_exists("C:\\rdos.ima"));
}

// ---- Two copies of the program, and a run after one that was killed ---------------------------

// Two copies of the program at once (a double click twice): A deploys and its restart
// is refused; B's "立即重装" then does not deploy over A's deployment and says why;
// the two cancels, in either order, leave the machine as it was before A. A copy
// killed during the count after its deployment leaves what it recorded: a new run's
// "取消", before or after a deployment of its own, puts back the user's own files.
struct CopiesCase {
    const char* name;
    bool a_killed;     // A is killed after its deployment; B is a new run
    bool b_deploys;    // B clicks "立即重装" (refused while A's deployment is open)
    bool b_cancels_first;
};

const CopiesCase kCopiesCases[] = {
    {"AThenB", false, true, false},
    {"BThenA", false, true, true},
    {"KilledThenANewRunCancels", true, false, false},
    {"KilledThenANewRunDeploysAndCancels", true, true, false},
};

void PrintTo(const CopiesCase& c, std::ostream* os) { *os << c.name; }

class TwoCopiesE2E : public DialogsE2E, public ::testing::WithParamInterface<CopiesCase> {
protected:
    void TearDown() override {
        second.kill();
        second.wait_exit(10000);
        DialogsE2E::TearDown();
    }
    // The files of the user's that a deployment replaces, on both routes.
    void plant_users_files() {
        ASSERT_TRUE(write_file("C:\\grldr", "my own multi-boot loader"));
        ASSERT_TRUE(write_file("C:\\menu.lst", "title my systems\r\n"));
        ASSERT_TRUE(write_file("C:\\boot.bak", "an older backup"));
        ASSERT_TRUE(write_file(std::string(kProgramDir) + "\\bcdedit.exe", "an older bcdedit"));
        SetFileAttributesA("C:\\menu.lst", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        SetFileAttributesA("C:\\boot.bak", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
    }
    // Starts a copy of the program and waits for its countdown.
    HWND start_copy(driver::Program& p) {
        if (!p.start(kProgram, " boot-ini-loader")) return nullptr;
        if (!driver::wait_for_window(p.pid(), kMainCaption, 30000)) return nullptr;
        return driver::wait_for_window(p.pid(), kRestartCaption, 20000);
    }
    // The restart request asks every program with a window whether it may end: the
    // question is answered with Cancel wherever it shows.
    void refuse_restart_in_any_copy() {
        HWND box = nullptr;
        driver::wait_until(
            [&] {
                box = driver::wait_for_message_box(program.pid(), "提示", 0);
                if (!box && second.pid()) box = driver::wait_for_message_box(second.pid(), "提示", 0);
                return box != nullptr;
            },
            90000, 100);
        ASSERT_NE(box, nullptr) << "the restart request did not reach a main window";
        driver::answer_message_box(box, IDCANCEL);
    }
    // B's "立即重装" while A's deployment is open: a message, and nothing deployed.
    void expect_refused_as_another_copy(HWND d) {
        driver::post_click(c(d, dialog_ids::按钮(1)));
        HWND box = nullptr;
        bool deployed = false;
        driver::wait_until(
            [&] {
                box = driver::wait_for_message_box(second.pid(), "信息：", 0);
                deployed = driver::wait_for_message_box(program.pid(), "提示", 0) ||
                           driver::wait_for_message_box(second.pid(), "提示", 0);
                return box || deployed;
            },
            90000, 100);
        if (deployed) {
            ADD_FAILURE() << "the second copy deployed over the first one's deployment";
            refuse_restart_in_any_copy();
            return;
        }
        ASSERT_NE(box, nullptr) << "the second copy said nothing";
        const std::string text = driver::message_box_text(box);
        EXPECT_NE(text.find("另一个"), std::string::npos) << text;
        EXPECT_NE(text.find("没有写入任何文件"), std::string::npos) << text;
        driver::answer_message_box(box, IDOK);
    }
    // "取消" in the dialog d of copy p: it closes once its take-back is done.
    void cancel_in(driver::Program& p, HWND d) {
        driver::post_click(c(d, dialog_ids::按钮(2)));
        HWND box = nullptr;
        driver::wait_until(
            [&] {
                box = driver::wait_for_message_box(p.pid(), "信息：", 0);
                return box || !IsWindow(d);
            },
            90000, 100);
        if (box) {
            ADD_FAILURE() << "the cancel said: " << driver::message_box_text(box);
            driver::answer_message_box(box, IDOK);
        }
        EXPECT_FALSE(IsWindow(d)) << "the dialog stayed";
    }

    driver::Program second;
};

TEST_P(TwoCopiesE2E, TheMachineIsAsItWasBeforeTheFirstDeployment) {
    const CopiesCase& t = GetParam();
    plant_users_files();
    HWND a = start_copy(program);
    ASSERT_NE(a, nullptr);
    window = driver::wait_for_window(program.pid(), kMainCaption, 0);
    const std::string before = staged.machine_state();
    driver::post_click(c(a, dialog_ids::按钮(1)));
    refuse_restart_in_any_copy();
    expect_staged(build_reinstall_ghost_command());
    if (t.a_killed) {
        program.kill();
        ASSERT_TRUE(program.wait_exit(10000));
    }

    HWND b = start_copy(second);
    ASSERT_NE(b, nullptr);
    if (t.b_deploys && !t.a_killed) expect_refused_as_another_copy(b);
    if (t.b_deploys && t.a_killed) {
        driver::post_click(c(b, dialog_ids::按钮(1)));
        refuse_restart_in_any_copy();
        EXPECT_EQ(read_file("C:\\ghostwj.bat"), build_reinstall_ghost_command());
    }
    if (t.a_killed || t.b_cancels_first) {
        cancel_in(second, b);
        if (!t.a_killed) cancel_in(program, a);
    } else {
        cancel_in(program, a);
        cancel_in(second, b);
    }
    EXPECT_EQ(staged.machine_state(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoCopiesE2E, ::testing::ValuesIn(kCopiesCases),
                         [](const ::testing::TestParamInfo<CopiesCase>& info) { return std::string(info.param.name); });

// ---- SystemBackupWindow and SystemRestoreWindow, from the tools page's tiles ----------------

class SystemImageE2E : public DialogsE2E {
protected:
    // Opens the window of tools tile n (11: system backup, 12: system restore), the
    // program started with `arguments` besides "tools".
    HWND open_tile(int n, const char* caption, const std::string& arguments = std::string()) {
        start("tools " + arguments);
        if (!window) return nullptr;
        driver::click(c(window, ids::图片按钮EX(4)));
        driver::click(c(window, ids::图片按钮EX(8)));
        driver::post_click(c(window, ids::图片按钮EX(n)));
        return driver::wait_for_window(program.pid(), caption, 20000);
    }
    // Deploys from the window of tools tile n with its button b, then closes the window
    // with its close box: the deployment is taken back as "取消" takes it back.
    void close_box_after_deployment(int n, const char* caption, int b, const std::string& line) {
        HWND w = open_tile(n, caption);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE) & WS_MINIMIZEBOX, 0) << "a modal window with a minimise box";
        driver::post_click(c(w, dialog_ids::按钮(b)));
        answer_restart_question_with_cancel();
        expect_staged(line);
        PostMessageA(w, WM_CLOSE, 0, 0);
        expect_closed_after_take_back(w);
        expect_taken_back();
    }
    // Clicks button b of window w, which must be refused: a message that says `said`
    // and that nothing was written, no restart request, nothing staged, the window open.
    // The click is made twice: the window handles the second only after the first
    // one's handler has returned, so while the second refusal shows, C:\ holds all that
    // the first click did.
    void expect_refused(HWND w, int b, const char* said) {
        const std::string text = refusal_of_click(w, b, [] {});
        if (text.empty()) return;
        EXPECT_NE(text.find(said), std::string::npos) << text;
        EXPECT_NE(text.find("没有写入任何文件"), std::string::npos) << text;
        const std::string again = refusal_of_click(w, b, [&] {
            expect_nothing_staged();
            EXPECT_EQ(driver::wait_for_message_box(program.pid(), "提示", 0), nullptr) << "a restart was requested";
        });
        EXPECT_EQ(again, text) << "the second click";
        EXPECT_TRUE(IsWindow(w));
    }
    // Clicks button b of window w and waits for the refusal; `while_shown` runs while
    // it shows, then it is answered. Its text, empty when none came.
    template <typename F>
    std::string refusal_of_click(HWND w, int b, F while_shown) {
        driver::post_click(c(w, dialog_ids::按钮(b)));
        HWND box = driver::wait_for_message_box(program.pid(), "信息：", 30000);
        if (!box) {
            const bool asked = driver::wait_for_message_box(program.pid(), "提示", 0) != nullptr;
            ADD_FAILURE() << "no refusal" << (asked ? ": the restart was asked for" : "");
            return std::string();
        }
        const std::string text = driver::message_box_text(box);
        while_shown();
        driver::answer_message_box(box, IDOK);
        EXPECT_TRUE(wait_gone(box, 10000)) << "the refusal stays";
        return text;
    }
};

TEST_F(SystemImageE2E, BackupWindowShowsItsTargetAndCancelCloses) {
    HWND w = open_tile(11, "系统备份");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(driver::window_size(w).cx, 380);
    EXPECT_EQ(driver::window_size(w).cy, 177);
    const std::string c_drive = get_system_drive_root();
    EXPECT_EQ(driver::window_text(c(w, dialog_ids::标签(1))),
              "即将把C盘（" + std::to_string(get_ghost_disk_number(c_drive)) + ":" +
                  std::to_string(get_partition_number(c_drive)) + "）系统备份到D:\\merrin\\talvo.gho");
    EXPECT_EQ(driver::window_text(c(w, dialog_ids::标签(2))), "【确定】 重启自动备份       【取消】 撤销本次操作");
    EXPECT_EQ(driver::window_text(c(w, dialog_ids::按钮(1))), "确定");
    EXPECT_EQ(driver::window_text(c(w, dialog_ids::按钮(2))), "取消");
    driver::click(c(w, dialog_ids::按钮(2)));
    EXPECT_TRUE(wait_gone(w, 10000));
    expect_nothing_staged();
}

TEST_F(SystemImageE2E, BackupDeploysItsLineAsksForTheRestartAndCancelTakesItBack) {
    HWND w = open_tile(11, "系统备份");
    ASSERT_NE(w, nullptr);
    driver::post_click(c(w, dialog_ids::按钮(1)));
    answer_restart_question_with_cancel();
    expect_staged(build_system_backup_ghost_command());

    // "【取消】 撤销本次操作".
    driver::click(c(w, dialog_ids::按钮(2)));
    EXPECT_TRUE(wait_gone(w, 10000));
    expect_taken_back();
}

TEST_F(SystemImageE2E, BackupCancelWhileTheDeploymentRunsClosesWithNothingStaged) {
    HWND w = open_tile(11, "系统备份");
    ASSERT_NE(w, nullptr);
    driver::post_click(c(w, dialog_ids::按钮(1)));
    driver::post_click(c(w, dialog_ids::按钮(2)));
    // As the countdown: the window closes only after a deployment that asked for no restart.
    EXPECT_TRUE(wait_gone(w, 60000));
    EXPECT_FALSE(driver::wait_for_message_box(program.pid(), "提示", 0)) << "a restart was requested";
    expect_nothing_staged();
}

TEST_F(SystemImageE2E, BackupCloseBoxAfterTheDeploymentTakesItBack) {
    close_box_after_deployment(11, "系统备份", 1, build_system_backup_ghost_command());
}

TEST_F(SystemImageE2E, RestoreCloseBoxAfterTheDeploymentTakesItBack) {
    ASSERT_TRUE(write_file("D:\\merrin\\talvo.gho", "image"));
    close_box_after_deployment(12, "还原系统", 2, build_system_restore_ghost_command("D:\\merrin\\talvo.gho"));
}

TEST_F(SystemImageE2E, RestoreWithTheBackupPresentShowsItsPath) {
    ASSERT_TRUE(write_file("D:\\merrin\\talvo.gho", "image"));
    HWND w = open_tile(12, "还原系统");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(driver::window_size(w).cx, 400);
    EXPECT_EQ(driver::window_size(w).cy, 191);
    EXPECT_EQ(driver::window_text(c(w, dialog_ids::标签(1))), "系统镜像所在的路径");
    EXPECT_EQ(driver::window_text(c(w, dialog_ids::标签(2))), "*如无特殊要求，默认即可。路径中请不要有空格或者中文。");
    EXPECT_EQ(driver::window_text(c(w, dialog_ids::按钮(1))), "浏览");
    EXPECT_EQ(driver::window_text(c(w, dialog_ids::按钮(2))), "立即还原");
    HWND edit = c(w, dialog_ids::编辑框(1));
    EXPECT_EQ(driver::window_text(edit), "D:\\merrin\\talvo.gho");
    EXPECT_NE(driver::text_color(edit), static_cast<COLORREF>(255));
    EXPECT_TRUE(IsWindowEnabled(c(w, dialog_ids::按钮(2))));
}

// The files the open-file dialog lists in its folder view, once their number is `count`
// (-1: the number after the view has settled).
int wait_for_listed_files(HWND open, int count, DWORD timeout_ms) {
    const DWORD end = GetTickCount() + timeout_ms;
    int listed = -1;
    do {
        HWND view = FindWindowExA(FindWindowExA(open, nullptr, "SHELLDLL_DefView", nullptr), nullptr,
                                  "SysListView32", nullptr);
        listed = view ? static_cast<int>(SendMessageA(view, LVM_GETITEMCOUNT, 0, 0)) : -1;
        if (listed == count) return listed;
        Sleep(100);
    } while (GetTickCount() < end);
    return listed;
}

TEST_F(SystemImageE2E, RestoreWithoutBackupShowsTheRedNoticeThenAChosenFileIsRestored) {
    ASSERT_TRUE(make_dirs("E:\\images"));
    ASSERT_TRUE(write_file("E:\\images\\mine.gho", "image"));
    // Files the dialog does not offer: only system images are listed.
    ASSERT_TRUE(write_file("E:\\images\\notes.txt", "text"));
    ASSERT_TRUE(write_file("E:\\images\\mine.gho.bak", "image"));
    HWND w = open_tile(12, "还原系统");
    ASSERT_NE(w, nullptr);
    HWND edit = c(w, dialog_ids::编辑框(1));
    HWND restore = c(w, dialog_ids::按钮(2));
    EXPECT_EQ(driver::window_text(edit), "未发现备份系统，请备份系统后使用！");
    EXPECT_EQ(driver::text_color(edit), static_cast<COLORREF>(255));
    EXPECT_FALSE(IsWindowEnabled(restore));

    driver::post_click(c(w, dialog_ids::按钮(1)));
    HWND open = wait_for_dialog_box(program.pid(), 20000);
    ASSERT_NE(open, nullptr) << "no open-file dialog";
    // The file-type box, once the dialog has filled it (it shows before it is filled).
    std::string types;
    driver::wait_until(
        [&] {
            types = driver::window_text(GetDlgItem(open, 0x470));
            return !types.empty();
        },
        20000, 50);
    EXPECT_EQ(types, "(GHO文件)*.gho");
    HWND name = GetDlgItem(open, 0x47C);                                            // the file-name box
    ASSERT_NE(name, nullptr);
    SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("E:\\images"));
    PostMessageA(open, WM_COMMAND, IDOK, 0);  // into the folder
    EXPECT_EQ(wait_for_listed_files(open, 1, 60000), 1) << "mine.gho alone";
    SendMessageA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("E:\\images\\mine.gho"));
    PostMessageA(open, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(wait_gone(open, 60000));

    EXPECT_EQ(driver::window_text(edit), "E:\\images\\mine.gho");
    EXPECT_EQ(driver::text_color(edit), static_cast<COLORREF>(255));  // the colour stays
    EXPECT_TRUE(IsWindowEnabled(restore));

    // The BCD commands still find "bcdedit.exe" in the program folder after the dialog.
    driver::post_click(restore);
    answer_restart_question_with_cancel();
    expect_staged(build_system_restore_ghost_command("E:\\images\\mine.gho"));
}

TEST_F(SystemImageE2E, RestoreRefusesAPathThatWouldChangeTheGhostCommand) {
    ASSERT_TRUE(write_file("D:\\merrin\\talvo.gho", "image"));
    HWND w = open_tile(12, "还原系统");
    ASSERT_NE(w, nullptr);
    HWND edit = c(w, dialog_ids::编辑框(1));
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("D:\\merrin\\a&del.gho"));
    expect_refused(w, 2, "“&”");

    // An emptied field makes the button do nothing.
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    driver::post_click(c(w, dialog_ids::按钮(2)));
    EXPECT_EQ(wait_for_dialog_box(program.pid(), 1500), nullptr);
    expect_nothing_staged();
}


// ---- What the system image windows refuse to stage ------------------------------------

// A file below a folder whose name (한국) code page 936 cannot write.
const wchar_t kOutsideTheCodePage[] = L"E:\\images\\\uD55C\uAD6D\\x.gho";

// The refusals of the system image windows (run apart from the windows' other tests).
class RefusalE2E : public SystemImageE2E {};

// A restore image that cannot serve: on the partition the restore writes over, not
// there, a folder, a name outside code page 936 (typed or chosen in the open-file
// dialog: either way it reaches the program with "?" in its place), or a path that is
// not a full one with backslashes. Each is refused at "立即还原" with a message that
// names the fault; nothing is staged and no restart is asked for.
struct RefusedRestore {
    const char* name;
    const wchar_t* path;  // typed into the path field, or chosen in the open-file dialog
    bool browse;
    const char* said;  // a piece of the message
};

void PrintTo(const RefusedRestore& k, std::ostream* os) { *os << k.name; }

class RestoreRefusalE2E : public RefusalE2E, public ::testing::WithParamInterface<RefusedRestore> {
protected:
    // Every case's files are there: only the path differs.
    void make_images() {
        ASSERT_TRUE(write_file("D:\\merrin\\talvo.gho", "image"));
        ASSERT_TRUE(make_dirs("C:\\audit"));
        ASSERT_TRUE(write_file("C:\\audit\\sys.gho", "image"));
        ASSERT_TRUE(make_dirs("D:\\merrin\\dir.gho"));
        const std::wstring korean = kOutsideTheCodePage;  // 한국
        ASSERT_TRUE(make_dirs(korean.substr(0, korean.rfind(L'\\'))));
        ASSERT_TRUE(write_file(korean, "image"));
        // D:\imgs is a folder link to C:\audit: Windows finds sys.gho through it on C:.
        ASSERT_TRUE(make_folder_link(L"D:\\imgs", L"C:\\audit"));
    }
    void TearDown() override {
        DialogsE2E::TearDown();
        remove_tree("D:\\imgs");
        remove_tree("C:\\audit");
    }
    // Puts `path` into the path field through the open-file dialog.
    void choose_in_dialog(HWND w, const wchar_t* path) {
        driver::post_click(c(w, dialog_ids::按钮(1)));
        HWND open = wait_for_dialog_box(program.pid(), 20000);
        ASSERT_NE(open, nullptr) << "no open-file dialog";
        HWND name = GetDlgItem(open, 0x47C);
        ASSERT_NE(name, nullptr);
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
        PostMessageA(open, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(wait_gone(open, 10000)) << "the open-file dialog did not take the file";
    }
};

TEST_P(RestoreRefusalE2E, IsRefusedWithAMessageAndNothingStaged) {
    const RefusedRestore& k = GetParam();
    ASSERT_NO_FATAL_FAILURE(make_images());
    HWND w = open_tile(12, "还原系统");
    ASSERT_NE(w, nullptr);
    HWND edit = c(w, dialog_ids::编辑框(1));
    if (k.browse) {
        ASSERT_NO_FATAL_FAILURE(choose_in_dialog(w, k.path));
    } else {
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(k.path));
    }
    expect_refused(w, 2, k.said);
    EXPECT_EQ(read_file("C:\\audit\\sys.gho"), "image");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRefusalE2E,
    ::testing::Values(RefusedRestore{"OnThePartitionItRestores", L"C:\\audit\\sys.gho", false, "要还原的分区"},
                      RefusedRestore{"Missing", L"D:\\merrin\\nothere.gho", false, "找不到系统镜像"},
                      RefusedRestore{"AFolder", L"D:\\merrin\\dir.gho", false, "是一个文件夹"},
                      RefusedRestore{"NameOutsideTheCodePageTyped", kOutsideTheCodePage, false, "代码页"},
                      RefusedRestore{"NameOutsideTheCodePageChosen", kOutsideTheCodePage, true, "代码页"},
                      RefusedRestore{"NoBackslashAfterTheColon", L"D:merrin\\talvo.gho", false, "完整路径"},
                      RefusedRestore{"ForwardSlashes", L"D:/merrin/talvo.gho", false, "完整路径"},
                      RefusedRestore{"BehindAFolderLinkToTheSystemVolume", L"D:\\imgs\\sys.gho", false, "要还原的分区"},
                      RefusedRestore{"ANameWindowsRewrites", L"D:\\merrin\\talvo.gho.", false, "改写"}),
    [](const ::testing::TestParamInfo<RefusedRestore>& i) { return std::string(i.param.name); });

// The backup's own folder, gone since the program chose it, is made again before the
// backup is staged: Ghost writes its image into that folder at the next start.
TEST_F(SystemImageE2E, BackupMakesItsDataFolderAgainBeforeItStages) {
    HWND w = open_tile(11, "系统备份");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(remove_tree("D:\\merrin"));
    driver::post_click(c(w, dialog_ids::按钮(1)));
    answer_restart_question_with_cancel();
    expect_staged(build_system_backup_ghost_command());
    EXPECT_TRUE(is_directory("D:\\merrin")) << "the backup was staged into a folder that is not there";
}

// A backup that cannot serve: a data folder that cannot be made (a file has its name),
// a "talvo.gho" that is a folder, or a data drive without room for the dump. Refused
// at "确定" with a message; nothing staged, no restart, the earlier backup as it was.
struct RefusedBackup {
    const char* name;
    const char* arguments;  // the space the program sees
    // "file": D:\merrin is a file; "folder": talvo.gho is a folder; "link": D:\merrin is a
    // folder link to C:\audit-merrin; else talvo.gho's bytes
    const char* merrin;
    const char* said;
};

void PrintTo(const RefusedBackup& k, std::ostream* os) { *os << k.name; }

class BackupRefusalE2E : public RefusalE2E, public ::testing::WithParamInterface<RefusedBackup> {};

TEST_P(BackupRefusalE2E, IsRefusedWithAMessageAndNothingStaged) {
    const RefusedBackup& k = GetParam();
    const std::string merrin = k.merrin;
    if (merrin == "file") {
        ASSERT_TRUE(remove_tree("D:\\merrin"));
        ASSERT_TRUE(write_file("D:\\merrin", "a file"));
    } else if (merrin == "folder") {
        ASSERT_TRUE(make_dirs("D:\\merrin\\talvo.gho"));
    } else if (merrin == "link") {
        ASSERT_TRUE(remove_tree("D:\\merrin"));
        ASSERT_TRUE(make_dirs("C:\\audit-merrin"));
        ASSERT_TRUE(make_folder_link(L"D:\\merrin", L"C:\\audit-merrin"));
    } else {
        ASSERT_TRUE(write_file("D:\\merrin\\talvo.gho", merrin));
    }
    HWND w = open_tile(11, "系统备份", k.arguments);
    ASSERT_NE(w, nullptr);
    expect_refused(w, 1, k.said);
    if (merrin == "file") {
        EXPECT_EQ(read_file("D:\\merrin"), "a file");
    } else if (merrin == "link") {
        remove_tree("D:\\merrin");
        remove_tree("C:\\audit-merrin");
    } else if (merrin != "folder") {
        EXPECT_EQ(read_file("D:\\merrin\\talvo.gho"), merrin) << "the earlier backup";
    }
}

// The program sees C: as 40 GiB with 30 GiB free (10 GiB used) unless told otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRefusalE2E,
    ::testing::Values(RefusedBackup{"DataFolderCannotBeMade", "", "file", "无法建立数据文件夹"},
                      RefusedBackup{"BackupNameIsAFolder", "", "folder", "是一个文件夹"},
                      RefusedBackup{"NoRoomOnTheDataDrive", "free=D:1073741824", "earlier backup", "10.25 GB"},
                      RefusedBackup{"DataFolderIsALinkToTheSystemVolume", "", "link", "在要备份的系统分区上"}),
    [](const ::testing::TestParamInfo<RefusedBackup>& i) { return std::string(i.param.name); });

}  // namespace
