// Pushes a file's written data to the disk on a thread of its own while the transfer
// goes on writing, through a second handle (a flush through the writing handle would
// hold up its writes), so that the flush before the final rename has little left to do.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/handles.h"

class BackgroundFlush {
public:
    explicit BackgroundFlush(const std::wstring& path);
    ~BackgroundFlush() { wait(); }
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // Starts a flush unless one is still running.
    void kick();
    // Waits for the flush that runs, if any.
    void wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    Handle file_;
    std::thread thread_;
    std::atomic<bool> done_{true};
};
