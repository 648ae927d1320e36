// Message-pumping wait.
#include "base/wait.h"

#include "base/handles.h"

#include <windows.h>

namespace {

double ms_per_unit(WaitUnit unit) {
    switch (unit) {
        case WaitUnit::seconds: return 1000.0;
        case WaitUnit::minutes: return 60000.0;
        case WaitUnit::hours: return 3600000.0;
        case WaitUnit::milliseconds: break;
    }
    return 1.0;
}

// Once a quit has been met and put back, the rest of a wait only answers messages
// sent by other threads (which would otherwise be kept waiting): the quit put back
// would wake a wait for posted messages again at once.
DWORD wake_mask(bool quit_met) { return quit_met ? QS_SENDMESSAGE : 0xFF; }

// Used only when no timer can be made: the same wait, timed by the tick counter,
// still sleeping in the kernel between messages.
void wait_without_timer(int64_t due) {
    if (due >= 0) return;
    const ULONGLONG total_ms = static_cast<ULONGLONG>(-due) / 10000;
    const DWORD start = GetTickCount();
    bool quit_met = false;
    for (;;) {
        const ULONGLONG elapsed = static_cast<DWORD>(GetTickCount() - start);  // wrap-safe
        if (elapsed >= total_ms) return;
        const ULONGLONG left = total_ms - elapsed;
        const DWORD slice = left > 0x7FFFFFF ? 0x7FFFFFF : static_cast<DWORD>(left);
        DWORD r = MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, wake_mask(quit_met));
        if (r == WAIT_FAILED) Sleep(slice > 10 ? 10 : slice);
        else if (r != WAIT_TIMEOUT) answer_wake(&quit_met);
    }
}

}  // namespace

bool dispatch_pending_messages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The program is ending: the quit belongs to the message loop, which a
            // handler waiting here returns to once its wait is over.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

void answer_wake(bool* quit_met) {
    if (*quit_met) {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    } else if (!dispatch_pending_messages()) {
        *quit_met = true;
    }
}

int64_t wait_due_time(int32_t interval, WaitUnit unit) {
    return static_cast<int64_t>(static_cast<double>(interval) * ms_per_unit(unit) * -10000.0);
}

bool wait_pumping_messages(std::optional<int32_t> interval, std::optional<WaitUnit> unit) {
    const int64_t due = wait_due_time(interval.value_or(0), unit.value_or(WaitUnit::milliseconds));
    Handle owned_timer(CreateWaitableTimerA(nullptr, FALSE, nullptr));
    HANDLE timer = owned_timer.get();
    LARGE_INTEGER when;
    when.QuadPart = due;
    if (!owned_timer || !SetWaitableTimer(timer, &when, 0, nullptr, nullptr, FALSE)) {
        wait_without_timer(due);
        return true;
    }
    bool quit_met = false;
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &timer, FALSE, INFINITE, wake_mask(quit_met));
        if (r == WAIT_OBJECT_0) break;
        if (r == WAIT_FAILED) {
            // The wait itself broke: finish on the timer alone rather than spin.
            WaitForSingleObject(timer, INFINITE);
            break;
        }
        answer_wake(&quit_met);
    }
    return true;
}
