// Ghost command lines and the command file.
#include "deploy/ghost_command.h"

#include "base/file_output.h"
#include "base/platform.h"
#include "base/system_probes.h"
#include "state/app_state.h"

namespace {

// Only the drive letter at path[0] is used. An empty path or a failed query leaves both numbers at
// -1.
DiskLocation probe(const std::string& path) {
    DiskLocation where;
    if (path.empty()) return where;
    StorageNumber n;
    if (!platform().storage_number(path[0], &n)) return where;
    where.disk_number = static_cast<int32_t>(n.device) + 1;
    where.partition_number = static_cast<int32_t>(n.partition);
    return where;
}

// Drops the "X:" drive so that the rest follows Ghost's "disk:partition" form; "D:\merrin" gives
// "\merrin".
std::string from_third_byte(const std::string& text) { return text.size() > 2 ? text.substr(2) : std::string(); }

std::string number(int32_t n) { return std::to_string(n); }

}  // namespace

int32_t get_ghost_disk_number(const std::string& path) { return probe(path).disk_number; }

int32_t get_partition_number(const std::string& path) { return probe(path).partition_number; }

std::string build_reinstall_ghost_command() {
    const std::string& data = app().data_folder;
    const std::string system = get_system_drive_root();
    // Asks Windows for the data drive twice, once per number. A data folder "D:\merrin" on device
    // 0, partition 2, with section "xp", yields "src=1:2\merrin\xp.gho:1".
    return "ghost.exe -clone,mode=pload,src=" + number(get_ghost_disk_number(data)) + ":" +
           number(get_partition_number(data)) + from_third_byte(data) + "\\" + app().selected_section +
           ".gho:1,dst=1:" + number(get_partition_number(system)) + " -fx -sure -rb";
}

std::string build_system_backup_ghost_command() {
    const std::string& data = app().data_folder;
    const std::string system = get_system_drive_root();
    // The source is the system drive's own disk and partition. The image lands as "talvo.gho"
    // under the data folder's path on its disk and partition.
    return "ghost.exe -nousb -clone,mode=pdump,src=" + number(get_ghost_disk_number(system)) + ":" +
           number(get_partition_number(system)) + ",dst=" + number(get_ghost_disk_number(data)) + ":" +
           number(get_partition_number(data)) + from_third_byte(data) + "\\talvo.gho -sure -fro -rb -z";
}

std::string build_system_restore_ghost_command(const std::string& image_path) {
    const std::string system = get_system_drive_root();
    // The image path's tail after "X:" follows its disk and partition, then ":1"; the destination
    // is the system drive's disk and partition.
    return "ghost.exe -clone,mode=pload,src=" + number(get_ghost_disk_number(image_path)) + ":" +
           number(get_partition_number(image_path)) + from_third_byte(image_path) + ":1,dst=" +
           number(get_ghost_disk_number(system)) + ":" + number(get_partition_number(system)) +
           " -fx -sure -rb";
}

std::string ghost_command_file_path() { return get_system_drive_root() + "ghostwj.bat"; }

bool write_ghost_command_file(const std::string& line) {
    // The line is written exactly as given; no line end is added.
    return commit_whole_file(ghost_command_file_path(), line.data(), line.size());
}
