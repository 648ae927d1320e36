// Where the program keeps its data: a folder "merrin" in the root of one of the
// drives D: to Z:, chosen once at start-up.
#pragma once

#include <string>

// Returns a drive letter followed by ":\merrin" (no trailing backslash).
// An existing folder "merrin" wins; otherwise the first drive with at least 5 GiB
// available where the folder (and its subfolder "备份资料") can be made and written;
// otherwise "D:\merrin", created nowhere. The drive that holds Windows is never
// chosen. The drives are looked at without "no disk" boxes.
std::string choose_data_folder();
