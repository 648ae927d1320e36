// Progress figures.
#include "base/percent.h"

#include <cstdio>

int progress_bar_value(int64_t i, int64_t n) {
    if (n <= 0) return 0;
    return static_cast<int>(static_cast<double>(i) / static_cast<double>(n) * 100.0);
}

std::string percent_text(int64_t i, int64_t n) {
    if (n <= 0) return "0.00%";
    // Hundredths of a percent, rounded half up in integers: no binary-fraction error.
    const int64_t hundredths = (2 * i * 10000 + n) / (2 * n);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld.%02lld%%", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return buf;
}
