// The UI-thread hand-over: changes queued by other threads and run on the UI thread
// in their order (dropped when their control is gone), calls that wait for the UI
// thread's answer, and the hidden dispatcher window that runs both.
#include "ui/kit_internal.h"

#include <deque>
#include <memory>

namespace ui {
namespace detail {

namespace {

struct Job {
    uint64_t serial;  // 0: not tied to a control
    std::function<void()> fn;
};

// A call that a thread waits for, owned both by the caller and by the queue of
// calls: whichever side comes last frees it, so a turn of the UI thread that comes
// after the caller has given up finds the call marked and touches nothing of the
// caller's.
struct PendingCall {
    enum State { waiting, running, done, abandoned };
    std::function<void()> fn;
    State state = waiting;  // guarded by g_lock
    Handle finished;        // set once fn has run
};

ProgramLock g_lock;
DWORD g_ui_thread = 0;
HWND g_dispatcher = nullptr;   // guarded by g_lock
std::deque<Job> g_jobs;        // guarded by g_lock
std::deque<std::shared_ptr<PendingCall>> g_calls;  // guarded by g_lock
UINT g_run_jobs = 0;
UINT g_call = 0;
constexpr char kDispatcherClass[] = "QelmoUiDispatcher";

void run_jobs() {
    for (;;) {
        Job job;
        {
            ScopedLock lock(g_lock.section);
            if (g_jobs.empty()) return;
            job = std::move(g_jobs.front());
            g_jobs.pop_front();
        }
        if (job.serial != 0 && !find_widget(job.serial)) continue;  // the control is gone
        job.fn();
    }
}

// Runs the calls that threads wait for; a call whose caller has given up is skipped.
void run_calls() {
    for (;;) {
        std::shared_ptr<PendingCall> call;
        {
            ScopedLock lock(g_lock.section);
            if (g_calls.empty()) return;
            call = std::move(g_calls.front());
            g_calls.pop_front();
            if (call->state != PendingCall::waiting) continue;
            call->state = PendingCall::running;
        }
        call->fn();
        {
            ScopedLock lock(g_lock.section);
            call->state = PendingCall::done;
        }
        SetEvent(call->finished.get());
    }
}

LRESULT CALLBACK dispatcher_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == g_run_jobs && g_run_jobs) {
        run_jobs();
        return 0;
    }
    if (msg == g_call && g_call) {
        // A sent call overtakes posted messages: the changes queued before it (by
        // the calling thread too) are made first, so a thread reads its own writes.
        run_jobs();
        run_calls();
        return 1;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

void adopt_ui_thread() { g_ui_thread = GetCurrentThreadId(); }

bool ready() { return g_dispatcher != nullptr; }

bool open_dispatcher(HINSTANCE inst) {
    WNDCLASSEXA dc = {};
    dc.cbSize = sizeof dc;
    dc.hInstance = inst;
    dc.lpfnWndProc = dispatcher_proc;
    dc.lpszClassName = kDispatcherClass;
    if (!RegisterClassExA(&dc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    g_run_jobs = RegisterWindowMessageA("QelmoUi.RunJobs");
    g_call = RegisterWindowMessageA("QelmoUi.Call");
    HWND d = CreateWindowExA(0, kDispatcherClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
    {
        ScopedLock lock(g_lock.section);
        g_dispatcher = d;
    }
    return d != nullptr;
}

void close_dispatcher() {
    HWND d;
    {
        ScopedLock lock(g_lock.section);
        d = g_dispatcher;
        g_dispatcher = nullptr;
        g_jobs.clear();
        g_calls.clear();
    }
    if (d) DestroyWindow(d);
}

void post_job(uint64_t serial, std::function<void()> fn) {
    if (on_ui_thread()) {
        if (serial == 0 || find_widget(serial)) fn();
        return;
    }
    if (serial != 0 && !alive(serial)) return;
    HWND dispatcher;
    {
        ScopedLock lock(g_lock.section);
        g_jobs.push_back(Job{serial, std::move(fn)});
        dispatcher = g_dispatcher;
    }
    if (dispatcher) PostMessageA(dispatcher, g_run_jobs, 0, 0);
}

bool call_on_ui(const std::function<void()>& fn, DWORD give_up_after_ms) {
    if (on_ui_thread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<PendingCall>();
    call->fn = fn;
    call->finished.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!call->finished) return false;
    HWND dispatcher;
    {
        ScopedLock lock(g_lock.section);
        dispatcher = g_dispatcher;
        if (!dispatcher) return false;
        g_calls.push_back(call);
    }
    DWORD_PTR result = 0;
    SendMessageTimeoutA(dispatcher, g_call, 0, 0, SMTO_NORMAL, give_up_after_ms, &result);
    {
        ScopedLock lock(g_lock.section);
        if (call->state == PendingCall::waiting) {
            // Not begun: given up, and the UI thread will skip it.
            call->state = PendingCall::abandoned;
            return false;
        }
    }
    // Begun (or done): fn may write into this thread's frame, so its end is awaited.
    WaitForSingleObject(call->finished.get(), INFINITE);
    return true;
}

}  // namespace detail

bool on_ui_thread() { return detail::g_ui_thread != 0 && GetCurrentThreadId() == detail::g_ui_thread; }
void run_on_ui(std::function<void()> fn) { detail::post_job(0, std::move(fn)); }

}  // namespace ui
