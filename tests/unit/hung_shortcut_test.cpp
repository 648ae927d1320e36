// The main window's start while the desktop shortcut's step hangs (as when the shell
// waits on a link whose target is on a share that does not answer): the window shows
// with its tray icon, and the shortcut is written once the step goes on. In a process
// of its own: the window is loaded by main() with the hang in place, as at program
// start.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <atomic>
#include <string>

#include "app/main_window.h"
#include "app/shortcut.h"
#include "base/handles.h"
#include "base/wait.h"
#include "state/app_state.h"
#include "tests/support/test_support.h"
#include "ui/kit.h"

namespace {

// Not released by the test within this time, the hang ends by itself: a start that
// waits for it without a limit then shows late, and the test says so instead of
// running into the harness's time limit.
constexpr DWORD kHangEndsAfterMs = 60000;

// The real platform, but the writing of a link file waits until it is released.
class HangingLinkWrite : public PassThroughPlatform {
public:
    HangingLinkWrite() : release_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    void release() { SetEvent(release_.get()); }
    std::atomic<bool> link_write_began{false};

    void* create_file_for_writing(const std::string& path) override {
        if (path.size() > 4 && lstrcmpiA(path.c_str() + path.size() - 4, ".lnk") == 0) {
            link_write_began = true;
            WaitForSingleObject(release_.get(), kHangEndsAfterMs);
        }
        return PassThroughPlatform::create_file_for_writing(path);
    }

private:
    Handle release_;
};

HangingLinkWrite* g_platform = nullptr;
DWORD g_load_ms = 0;
bool g_loaded = false;

std::string link_path() { return desktop_link_path(desktop_directory(), "Qelmo一键重装系统"); }

TEST(StartWithAHungShortcut, TheWindowShowsAndTheShortcutFollowsWhenTheStepGoesOn) {
    ASSERT_TRUE(g_loaded) << "no main window";
    EXPECT_TRUE(g_platform->link_write_began) << "the shortcut's step did not reach the link file";
    EXPECT_LT(g_load_ms, kHangEndsAfterMs / 2) << "the window waited for the hung shortcut";
    EXPECT_TRUE(IsWindowVisible(main_window().window.hwnd()));
    EXPECT_TRUE(main_window().window.has_tray_icon());
    EXPECT_FALSE(path_exists(link_path())) << "the hang was over before the window showed";

    g_platform->release();
    const DWORD start = GetTickCount();
    while (!path_exists(link_path()) && GetTickCount() - start < 30000) wait_pumping_messages(50);
    EXPECT_TRUE(path_exists(link_path())) << "the shortcut was not written once its step went on";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    DeleteFileA(link_path().c_str());
    static HangingLinkWrite platform;
    g_platform = &platform;
    set_platform(&platform);
    OleInitialize(nullptr);
    if (!ui::startup()) {
        fprintf(stderr, "the UI kit did not start\n");
        return 2;
    }
    init_app_state();
    const DWORD start = GetTickCount();
    g_loaded = load_main_window() != nullptr;
    g_load_ms = GetTickCount() - start;
    return RUN_ALL_TESTS();
}
