// A task of the helper process and each run of it: what the task table and the
// transfers share. A task's progress is read and written under its own lock; a run
// holds the open request, so that a forced stop can close it from another thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/handles.h"
#include "engine/engine_records.h"
#include "engine/xldl/internet.h"
#include "engine/xldl/speed_meter.h"

// Milliseconds since the system started, wrapping after 49.7 days: compare two readings
// only through elapsed_ms, never with < or >.
inline DWORD now_ms() { return GetTickCount(); }

// The time from `earlier` to `later`, right across a wrap of the counter.
inline DWORD elapsed_ms(DWORD earlier, DWORD later) { return later - earlier; }

// One start of a task; a later start makes a new run, which first waits for this one.
struct Run {
    Handle stop_event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Handle done_event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> stopped{false};

    // Whether the run has ended (its transfer set done_event).
    bool done() const { return WaitForSingleObject(done_event.get(), 0) == WAIT_OBJECT_0; }
    // Marks the run stopped and wakes its transfer from any pause.
    void stop() {
        stopped = true;
        SetEvent(stop_event.get());
    }
    // Closes the open request and its connection, if any.
    void close_request();
    // Keeps the request and its connection for close_request; false (and both left
    // to the caller) when the run was stopped already.
    bool set_request(InternetHandle& connection, InternetHandle& request);

private:
    std::mutex mu_;
    InternetHandle connection_, request_;  // under mu_
};

struct Task {
    // Fixed at creation.
    int32_t handle = 0;
    std::wstring url, referrer, cookies, folder, name;
    bool resume = false;

    // Progress, under mu.
    std::mutex mu;
    TaskState state = TaskState::none;
    TaskError error = TaskError::unspecified;
    int64_t total = 0;
    bool total_known = false;  // the server gave the length; else total grows with the data
    int64_t downloaded = 0;
    int64_t origin_bytes = 0;
    bool connected = false;
    bool receiving = false;
    bool creating_file = false;
    SpeedMeter meter;
    std::shared_ptr<Run> run;  // the run under way; none once it has ended

    std::wstring final_path() const {
        std::wstring p = folder;
        if (!p.empty() && p.back() != L'\\' && p.back() != L'/') p += L'\\';
        return p + name;
    }
    void sample(int64_t bytes) { meter.sample(now_ms(), bytes); }
    int32_t speed() const { return receiving ? meter.rate(now_ms(), downloaded) : 0; }
};
