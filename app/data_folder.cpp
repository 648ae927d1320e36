// Data folder choice.
#include "app/data_folder.h"

#include <windows.h>

#include <cmath>
#include <cstdint>

#include "base/handles.h"
#include "base/platform.h"
#include "base/system_probes.h"

namespace {

bool is_directory(const std::string& path) {
    WIN32_FIND_DATAA fd;
    FindHandle h(FindFirstFileA(path.c_str(), &fd));
    return h.valid() && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string folder_on(char letter) { return std::string(1, letter) + ":\\merrin"; }

}  // namespace

std::string choose_data_folder() {
    // Ghost rewrites the system partition: an image kept there would be
    // overwritten while it is being read, so that drive is never a candidate.
    const char system_letter = upper(get_system_drive_root()[0]);

    for (char l = 'D'; l <= 'Z'; ++l) {
        if (l == system_letter) continue;
        if (is_directory(folder_on(l))) return folder_on(l);
    }

    for (char l = 'D'; l <= 'Z'; ++l) {
        if (l == system_letter) continue;
        const int64_t bytes = platform().free_bytes_available(std::string(1, l) + ":\\");
        const int64_t kb = bytes < 0 ? -1 : bytes / 1024;
        const double gib = std::floor(static_cast<double>(kb) / 1048576.0);
        if (gib < 5) continue;
        const std::string folder = folder_on(l);
        CreateDirectoryA(folder.c_str(), nullptr);
        CreateDirectoryA((folder + "\\备份资料").c_str(), nullptr);
        return folder;
    }

    return folder_on(system_letter == 'D' ? 'E' : 'D');
}
