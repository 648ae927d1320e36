// The message-pumping wait: its due time, the cases that return at once, and the
// messages it dispatches while it waits.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <optional>
#include <thread>

#include "app/wait.h"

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
    WNDCLASSA wc = {};
    wc.lpfnWndProc = record_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "WaitTestWindow";
    RegisterClassA(&wc);
    HWND window = CreateWindowA("WaitTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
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

TEST(WaitPumpingMessages, SecondsUnitWaitsOneSecond) {
    const DWORD start = GetTickCount();
    EXPECT_TRUE(wait_pumping_messages(1, WaitUnit::seconds));
    const DWORD took = elapsed_since(start);
    EXPECT_GE(took, 990u);
    EXPECT_LT(took, 5000u);
}

}  // namespace
