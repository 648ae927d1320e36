// Data folder choice.
#include "app/data_folder.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <string>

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

// True when a file can be made in `folder`. The file is this process's own (two copies
// of the program started together probe the same new folder at the same moment, and a
// shared name would fail one of them) and goes when it is closed.
bool can_write_in(const std::string& folder) {
    const std::string probe = folder + "\\qelmo-write-test-" + std::to_string(GetCurrentProcessId()) + ".tmp";
    Handle h(platform().create_temporary_file(probe));
    return h.valid();
}

// Makes the data folder and its backup folder on drive `letter`; true when the folder
// is there afterwards and can be written. What was made for a folder that cannot serve
// (a file of that name, a write-protected drive) is removed again, so no later start
// takes it for an existing data folder.
bool make_data_folder(char letter) {
    const std::string folder = folder_on(letter);
    const std::string backups = folder + "\\备份资料";
    const bool made = CreateDirectoryA(folder.c_str(), nullptr) != FALSE;
    const bool made_backups = CreateDirectoryA(backups.c_str(), nullptr) != FALSE;
    if (is_directory(folder) && can_write_in(folder)) return true;
    if (made_backups) RemoveDirectoryA(backups.c_str());
    if (made) RemoveDirectoryA(folder.c_str());
    return false;
}

}  // namespace

std::string choose_data_folder() {
    // Ghost rewrites the system partition: an image kept there would be
    // overwritten while it is being read, so that drive is never a candidate.
    const char system_letter = upper(get_system_drive_root()[0]);
    NoCriticalErrorBoxes quiet;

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
        if (make_data_folder(l)) return folder_on(l);
    }

    return folder_on(system_letter == 'D' ? 'E' : 'D');
}
