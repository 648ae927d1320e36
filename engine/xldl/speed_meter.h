// A transfer's speed, averaged over the last few seconds from samples of the bytes
// written so far, read on the millisecond counter (GetTickCount).
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <utility>

class SpeedMeter {
public:
    static constexpr DWORD kWindowMs = 3000;  // the speed is averaged over this much time

    void clear() { samples_.clear(); }

    // Notes that `bytes` had been written at `now`. The newest sample always holds the
    // latest count; older ones lie at least 200 ms apart.
    void sample(DWORD now, int64_t bytes) {
        const size_t n = samples_.size();
        if (n >= 2 && since(samples_[n - 2].first, now) < 200) samples_.back() = {now, bytes};
        else samples_.emplace_back(now, bytes);
        while (samples_.size() > 2 && since(samples_[1].first, now) > kWindowMs) samples_.pop_front();
    }

    // Bytes per second at `now`, when `bytes` have been written: measured from the
    // newest sample taken before the window began, so that the speed falls to 0 once no
    // bytes have come for a whole window.
    int32_t rate(DWORD now, int64_t bytes) const {
        if (samples_.empty()) return 0;
        size_t base = 0;
        while (base + 1 < samples_.size() && since(samples_[base + 1].first, now) >= kWindowMs) ++base;
        const DWORD span = since(samples_[base].first, now);
        if (span < 100) return 0;
        const double r = static_cast<double>(bytes - samples_[base].second) * 1000.0 / static_cast<double>(span);
        return r > 2147483647.0 ? 2147483647 : r < 0 ? 0 : static_cast<int32_t>(r);
    }

private:
    // The counter wraps to 0 after 49.7 days; the unsigned difference of two readings
    // is the time between them across such a wrap, as long as it is under 49.7 days.
    static DWORD since(DWORD earlier, DWORD later) { return later - earlier; }

    std::deque<std::pair<DWORD, int64_t>> samples_;  // (time, bytes), oldest first
};
