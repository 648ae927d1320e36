// The message-pumping wait: its due time, the cases that return at once, and the
// messages it dispatches while it waits.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "base/wait.h"
#include "tests/support/test_support.h"

namespace {

struct DueCase {
    int32_t interval;
    WaitUnit unit;
    int64_t due;
};

class DueTimeTest : public ::testing::TestWithParam<DueCase> {};

TEST_P(DueTimeTest, HundredNanosecondUnits) {
    EXPECT_EQ(wait_due_time(GetParam().interval, GetParam().unit), GetParam().due);
}

INSTANTIATE_TEST_SUITE_P(Table, DueTimeTest,
                         ::testing::Values(DueCase{100, WaitUnit::milliseconds, -1000000},
                                           DueCase{1, WaitUnit::seconds, -10000000},
                                           DueCase{1, WaitUnit::minutes, -600000000},
                                           DueCase{1, WaitUnit::hours, -36000000000LL},
                                           DueCase{0, WaitUnit::milliseconds, 0},
                                           DueCase{-5, WaitUnit::milliseconds, 50000}));

DWORD elapsed_since(DWORD start) { return GetTickCount() - start; }

struct ImmediateCase {
    const char* name;
    std::optional<int32_t> interval;
};

class ImmediateWaitTest : public ::testing::TestWithParam<ImmediateCase> {};

TEST_P(ImmediateWaitTest, ReturnsAtOnce) {
    const DWORD start = GetTickCount();
    EXPECT_TRUE(wait_pumping_messages(GetParam().interval));
    // "At once": far below the shortest real wait a negative value could turn into.
    EXPECT_LT(elapsed_since(start), 500u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImmediateWaitTest,
                         ::testing::Values(ImmediateCase{"Zero", 0}, ImmediateCase{"Negative", -1000},
                                           ImmediateCase{"Absent", std::nullopt}),
                         [](const ::testing::TestParamInfo<ImmediateCase>& i) { return std::string(i.param.name); });

std::atomic<DWORD> g_handled_at{0};
std::atomic<int> g_handled{0};

LRESULT CALLBACK record_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP + 7) {
        g_handled_at = GetTickCount();
        ++g_handled;
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

TEST(WaitPumpingMessages, DispatchesAMessagePostedDuringTheWait) {
    HWND window = create_message_window("WaitTestWindow", record_proc);
    ASSERT_NE(window, nullptr);
    g_handled = 0;

    std::thread poster([window] {
        Sleep(200);
        PostMessageA(window, WM_APP + 7, 0, 0);
    });
    const DWORD start = GetTickCount();
    EXPECT_TRUE(wait_pumping_messages(1000));
    const DWORD returned = GetTickCount();
    poster.join();

    EXPECT_EQ(g_handled.load(), 1);
    EXPECT_LE(static_cast<DWORD>(g_handled_at - start), static_cast<DWORD>(returned - start));
    EXPECT_LT(static_cast<DWORD>(g_handled_at - start), 1000u) << "handled only after the wait";
    EXPECT_GE(returned - start, 990u) << "the message must not end the wait early";
    DestroyWindow(window);
}

// A handler dispatched inside a wait that ends the program (the main window
// destroyed posts the quit) must not lose the quit: the wait leaves it in the
// queue for the message loop, keeps its time, and sleeps rather than spinning on
// the quit it has put back.
LRESULT CALLBACK quit_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP + 8) {
        PostQuitMessage(static_cast<int>(w));
        return 0;
    }
    if (m == WM_APP + 9) {
        ++g_handled;
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

struct QuitCase {
    const char* name;
    int nesting;  // waits inside waits when the quit comes
};

class QuitInWaitTest : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitInWaitTest, LeavesTheQuitForTheMessageLoop) {
    HWND window = create_message_window("WaitQuitTestWindow", quit_proc);
    ASSERT_NE(window, nullptr);
    g_handled = 0;

    std::thread poster([window] {
        Sleep(100);
        PostMessageA(window, WM_APP + 8, 42, 0);
    });
    const DWORD start = GetTickCount();
    const uint64_t cpu_before = thread_cpu_ms();
    std::function<void(int)> wait = [&](int depth) {
        if (depth == 0) {
            wait_pumping_messages(600);
            return;
        }
        wait_pumping_messages(50);
        wait(depth - 1);
        wait_pumping_messages(50);
    };
    wait(GetParam().nesting);
    const DWORD took = GetTickCount() - start;
    const uint64_t cpu = thread_cpu_ms() - cpu_before;
    poster.join();
    // A later wait with the quit pending still handles other messages, as the
    // message loop would before it meets the quit, and keeps the quit.
    PostMessageA(window, WM_APP + 9, 0, 0);
    wait_pumping_messages(50);
    EXPECT_EQ(g_handled.load(), 1);

    EXPECT_GE(took, 590u) << "the quit must not cut the wait short";
    EXPECT_LT(cpu, 300u) << "the wait spun on the quit it put back";
    MSG msg;
    bool quit = false;
    WPARAM code = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            code = msg.wParam;
            continue;
        }
        DispatchMessageA(&msg);
    }
    EXPECT_TRUE(quit) << "the quit was lost";
    EXPECT_EQ(code, 42u);
    DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuitInWaitTest,
                         ::testing::Values(QuitCase{"OneWait", 0}, QuitCase{"NestedWaits", 2}),
                         [](const ::testing::TestParamInfo<QuitCase>& i) { return std::string(i.param.name); });

TEST(WaitPumpingMessages, SecondsUnitWaitsOneSecond) {
    const DWORD start = GetTickCount();
    EXPECT_TRUE(wait_pumping_messages(1, WaitUnit::seconds));
    const DWORD took = elapsed_since(start);
    EXPECT_GE(took, 990u);
    EXPECT_LT(took, 5000u);
}

}  // namespace
