// Progress figures as the program shows them.
#pragma once

#include <cstdint>
#include <string>

// Bar position for step i of n: (i / n) x 100 in double precision, truncated.
int progress_bar_value(int64_t i, int64_t n);
// Percent text for step i of n: (i / n) x 100 rounded half up to two decimals,
// exactly two decimals, no grouping, then "%" ("33.33%", "100.00%").
std::string percent_text(int64_t i, int64_t n);
