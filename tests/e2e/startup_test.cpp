// The real program started under Wine: its main window, and what start-up leaves on disk.
#include <gtest/gtest.h>

#include "tests/driver/driver.h"

namespace {

const char kCaption[] = "Qelmo一键重装系统";

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(Startup, ShowsTheMainWindowAndPreparesItsFolders) {
    driver::Program program;
    ASSERT_TRUE(program.start(driver::beside_test_exe("qelmo.exe")));

    HWND window = driver::wait_for_window(program.pid(), kCaption, 30000);
    ASSERT_NE(window, nullptr) << "no main window";
    EXPECT_EQ(driver::window_text(window), kCaption);
    SIZE size = driver::window_size(window);
    EXPECT_EQ(size.cx, 888);
    EXPECT_EQ(size.cy, 682);

    // The engine files are written on a worker thread during start-up.
    EXPECT_TRUE(driver::wait_for_file("C:\\talvo\\download\\zlib1.dll", 20000));
    EXPECT_TRUE(exists("C:\\talvo\\xldl.dll"));

    // Closing asks first; OK ends the program.
    PostMessageA(window, WM_CLOSE, 0, 0);
    HWND box = driver::wait_for_message_box(program.pid(), "提示", 10000);
    ASSERT_NE(box, nullptr) << "no question on close";
    driver::answer_message_box(box, IDOK);
    DWORD code = 1234;
    ASSERT_TRUE(program.wait_exit(20000, &code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
