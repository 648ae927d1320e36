// Where a drive lies as Ghost numbers disks and partitions, the three Ghost command
// lines (install, system backup, system restore) and the one-line command file
// "ghostwj.bat" that the boot floppy runs at the next start.
#pragma once

#include <cstdint>
#include <string>

struct DiskLocation {
    int32_t disk_number = -1;       // Windows device number + 1; -1 when unknown
    int32_t partition_number = -1;  // Windows partition number; -1 when unknown
};

// Only the first byte of `path` counts (a drive letter); every call asks Windows anew.
int32_t get_ghost_disk_number(const std::string& path);
int32_t get_partition_number(const std::string& path);

// The install line for AppState.data_folder and AppState.selected_section.
std::string build_reinstall_ghost_command();
// Partition dump of the system drive into "talvo.gho" in the data folder.
std::string build_system_backup_ghost_command();
// Partition load of the system drive from the image at `image_path` (taken as given).
std::string build_system_restore_ghost_command(const std::string& image_path);

// The path of the command file: the system drive root + "ghostwj.bat".
std::string ghost_command_file_path();
// Writes the line's bytes alone (no line end) to ghost_command_file_path(), whole or
// not at all (written beside it, then moved over it in one step), over a hidden,
// system or read-only file as well; false when the file could not be written.
bool write_ghost_command_file(const std::string& line);
