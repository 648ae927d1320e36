// The background flush of a transfer's temporary file.
#include "engine/xldl/background_flush.h"

BackgroundFlush::BackgroundFlush(const std::wstring& path, std::function<void(int64_t)> flushed)
    : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr)),
      flushed_(std::move(flushed)) {}

void BackgroundFlush::kick(int64_t length) {
    if (!file_) return;
    if (thread_.joinable()) {
        // A flush still running makes this call do nothing, so at most one flush runs; a finished
        // thread must be joined first, since assigning over a joinable std::thread ends the
        // program.
        if (!done_) return;
        thread_.join();
    }
    done_ = false;
    HANDLE h = file_.get();
    std::atomic<bool>* done = &done_;
    const std::function<void(int64_t)>* flushed = &flushed_;
    try {
        // The thread holds pointers into this object, so the object must outlive it: the
        // destructor and close() both wait for it first.
        thread_ = std::thread([h, done, flushed, length] {
            if (FlushFileBuffers(h) && *flushed) (*flushed)(length);
            *done = true;
        });
    } catch (...) {
        done_ = true;
    }
}
