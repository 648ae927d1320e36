// The engine's speed average, on a clock the test sets.
#include "engine/xldl/speed_meter.h"

#include <gtest/gtest.h>

namespace {

// One megabyte a second, sampled every 250 ms for `ms` from `start`; the meter and the
// bytes written by the last sample.
int64_t feed(SpeedMeter* meter, DWORD start, DWORD ms) {
    int64_t bytes = 0;
    for (DWORD t = 0; t <= ms; t += 250) {
        bytes = static_cast<int64_t>(t) * 1024 * 1024 / 1000;
        meter->sample(start + t, bytes);
    }
    return bytes;
}

TEST(SpeedMeter, AveragesTheLastSecondsAlsoAcrossAWrapOfTheCounter) {
    // The counter wraps to 0 after 49.7 days of uptime.
    for (DWORD start : {DWORD(1000000), DWORD(0xFFFFFFFFu - 4000), DWORD(0xFFFFFFFFu - 1200)}) {
        SCOPED_TRACE(start);
        SpeedMeter meter;
        const int64_t bytes = feed(&meter, start, 6000);
        const int32_t rate = meter.rate(start + 6000, bytes);
        EXPECT_GT(rate, 1000 * 1024);
        EXPECT_LT(rate, 1100 * 1024);
    }
}

TEST(SpeedMeter, FallsToZeroWhenNoBytesComeForTheWholeWindow) {
    for (DWORD start : {DWORD(1000000), DWORD(0xFFFFFFFFu - 5000)}) {
        SCOPED_TRACE(start);
        SpeedMeter meter;
        const int64_t bytes = feed(&meter, start, 2000);
        EXPECT_GT(meter.rate(start + 2000, bytes), 0);
        EXPECT_EQ(meter.rate(start + 2000 + SpeedMeter::kWindowMs + 100, bytes), 0);
        EXPECT_EQ(meter.rate(start + 60000, bytes), 0);
    }
    // A burst of reads within a few milliseconds, then silence.
    SpeedMeter meter;
    meter.sample(5000, 0);
    meter.sample(5005, 256 * 1024);
    meter.sample(5010, 512 * 1024);
    EXPECT_EQ(meter.rate(5010 + SpeedMeter::kWindowMs + 100, 512 * 1024), 0);
}

}  // namespace
