// Pushes a file's written data to the disk on a thread of its own while the transfer
// goes on writing, through a second handle (a flush through the writing handle would
// hold up its writes), so that the flush before the final rename has little left to do,
// and tells on that thread how much of the file each flush has put on the disk.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "base/handles.h"

class BackgroundFlush {
public:
    // `flushed` is called on the flush's thread with the length each flush put on the
    // disk.
    BackgroundFlush(const std::wstring& path, std::function<void(int64_t)> flushed);
    ~BackgroundFlush() { wait(); }
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // Starts a flush of the first `length` bytes, all written so far, unless one is
    // still running.
    void kick(int64_t length);
    // Waits for the flush that runs, if any.
    void wait() {
        if (thread_.joinable()) thread_.join();
    }
    // Waits for the flush that runs and lets go of the file, so that it can be deleted.
    void close() {
        wait();
        file_.reset();
    }

private:
    Handle file_;
    std::function<void(int64_t)> flushed_;
    std::thread thread_;
    std::atomic<bool> done_{true};
};
