// Checks before anything is staged.
#include "deploy/stage_checks.h"

#include <windows.h>

#include <cstdio>

#include "base/handles.h"
#include "base/platform.h"
#include "base/system_probes.h"
#include "base/text_helpers.h"
#include "base/wide_path.h"
#include "deploy/deployment.h"
#include "deploy/ghost_command.h"
#include "deploy/system_image.h"
#include "state/app_state.h"

namespace {

const char kNothingWritten[] = "没有写入任何文件，计算机不会重新启动";

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The path as the wide-character calls take it: in the long-path form only where it
// must be (past MAX_PATH), since that form takes "." and ".." levels literally.
std::wstring wide_for_calls(const std::string& path) {
    const std::wstring wide = widen(path);
    return wide.size() < MAX_PATH ? wide : long_path(wide);
}

// Whether two paths' drives are one partition: the same letter, or the same disk and
// partition numbers where both are known.
bool same_partition(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (upper(a[0]) == upper(b[0])) return true;
    const int32_t disk_a = get_ghost_disk_number(a), part_a = get_partition_number(a);
    if (disk_a < 0 || part_a < 0) return false;
    return disk_a == get_ghost_disk_number(b) && part_a == get_partition_number(b);
}

// A level after "X:\" that Windows rewrites before it looks: one that ends in "." or a
// blank (Windows drops them; "." and ".." levels go) or an empty one (a doubled or
// final "\"). Neither byte is ever the second byte of a double-byte character.
bool has_rewritten_level(const std::string& path) {
    for (size_t start = 3;;) {
        const size_t end = find_char(path, '\\', start);
        const size_t stop = end == std::string::npos ? path.size() : end;
        if (stop == start || path[stop - 1] == '.' || path[stop - 1] == ' ') return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

const char kInstallImageFolderTail[] = " 是一个文件夹，不是系统镜像：无法下载或安装这个系统。请把这个文件夹删除或改名后再安装。";

}  // namespace

std::string machine_refusal() {
    // The loader chain starts from a BIOS (or a UEFI's legacy mode) only.
    if (platform().firmware_type() == FirmwareType::uefi) {
        return std::string("本机以 UEFI 方式启动，引导程序只能从传统 BIOS 启动：") + kNothingWritten;
    }
    // NTLDR starts the boot.ini entry's "grldr" as a boot sector: the stand-in loader is
    // none, and an entry naming it would be the default of every start.
    if (boot_route_for(get_windows_version_code()) == BootRoute::boot_ini && !boot_ini_loader_carried()) {
        return std::string("本版本没有可从 boot.ini 启动的引导程序，无法在本系统（Windows 2000 / XP / 2003）上部署：") +
               kNothingWritten;
    }
    return std::string();
}

PathKind path_kind(const std::string& path) {
    if (path.empty()) return PathKind::missing;
    const DWORD attributes = GetFileAttributesW(wide_for_calls(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::folder : PathKind::file;
}

namespace {

bool root_serial(const std::string& root, DWORD* serial) {
    return GetVolumeInformationA(root.c_str(), nullptr, 0, serial, nullptr, nullptr, nullptr, 0) != FALSE;
}

}  // namespace

VolumePlace volume_place(const std::string& path) {
    VolumePlace place;
    DWORD drive = 0, system = 0;
    if (path.size() < 3) {
        place.error = ERROR_INVALID_NAME;
        return place;
    }
    if (!root_serial(path.substr(0, 3), &drive)) {
        place.error = GetLastError();
        return place;
    }
    // No access asked for: the file's sharing does not matter, and a folder opens too.
    const Handle opened(CreateFileW(wide_for_calls(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!opened || !GetFileInformationByHandle(opened.get(), &info)) {
        place.error = GetLastError();
        return place;
    }
    if (info.dwVolumeSerialNumber == drive) {
        place.kind = VolumePlace::Kind::on_its_drive;
        return place;
    }
    place.kind = VolumePlace::Kind::elsewhere;
    place.on_system_volume = root_serial(get_system_drive_root(), &system) && info.dwVolumeSerialNumber == system;
    return place;
}

std::string volume_place_message(const std::string& what, const std::string& path, const VolumePlace& place) {
    const std::string drive = path.substr(0, 2);
    if (place.kind == VolumePlace::Kind::on_its_drive) return std::string();
    if (place.kind == VolumePlace::Kind::unknown) {
        return "无法确定" + what + " " + path + " 所在的分区（错误 " + std::to_string(place.error) +
               "），不能确定重启后的 Ghost 能在 " + drive + " 的分区上找到它：" + kNothingWritten;
    }
    return what + " " + path + " 不在 " + drive + " 的分区上：路径中有文件夹链接（联接点、装入的文件夹或符号链接），"
           "Windows 经过它到了另一个分区，而重启后的 Ghost 只在 " + drive + " 自己的分区上按这个路径查找，" +
           kNothingWritten + "。\r\n\r\n请把它换成 " + drive + " 上不经过链接的普通文件夹或文件后再试。";
}

std::string drive_location_message(const std::string& path) {
    if (get_ghost_disk_number(path) >= 0 && get_partition_number(path) >= 0) return std::string();
    const std::string drive = path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : path;
    return "无法确定 " + drive + " 所在的磁盘和分区：" + kNothingWritten;
}

std::string restore_path_form_message(const std::string& path) {
    if (find_char(path, '?') != std::string::npos) {
        return "系统镜像的路径中有简体中文代码页（936）写不出的字符，它们显示为“?”：\r\n" + path +
               "\r\n\r\n重启后的 DOS 和 Ghost 只能读取这个代码页中的名字。请把镜像放到名字只含中文、英文字母和数字的"
               "路径中再还原。没有写入任何文件。";
    }
    const bool drive_root = path.size() > 3 && is_drive_letter(path[0]) && path[1] == ':' && path[2] == '\\';
    if (!drive_root || find_char(path, '/') != std::string::npos) {
        return "系统镜像的路径必须是完整路径：以盘符、冒号和反斜杠开头，各级文件夹之间只用反斜杠（\\）分隔，"
               "例如 D:\\merrin\\talvo.gho。\r\n" +
               path + "\r\n\r\n没有写入任何文件。";
    }
    if (!has_rewritten_level(path)) return std::string();
    return "系统镜像的路径中有以“.”或空格结尾的一级名字（如 x.gho.、\\.、\\..），或者空着的一级（\\\\）：\r\n" + path +
           "\r\n\r\nWindows 查找文件之前会改写这样的路径，重启后的 Ghost 却按原样读取它，找不到这个名字的文件。"
           "请写出镜像文件本来的完整路径再还原。没有写入任何文件。";
}

std::string restore_image_message(const std::string& path, const RestoreImageFacts& facts) {
    if (facts.on_system_partition) {
        return "系统镜像 " + path + " 在要还原的分区（" + get_system_drive_root().substr(0, 2) +
               "）上：Ghost 会一边从这个分区读取镜像一边覆盖它，镜像和系统都会丢失。\r\n\r\n"
               "请把镜像复制到其他分区后再还原。没有写入任何文件。";
    }
    if (facts.kind == PathKind::folder) {
        return path + " 是一个文件夹，不是系统镜像文件。\r\n\r\n请选择镜像文件后再还原。没有写入任何文件。";
    }
    if (facts.kind == PathKind::missing) {
        return "找不到系统镜像：\r\n" + path + "\r\n\r\n请确认镜像文件在这个路径后再还原。没有写入任何文件。";
    }
    return volume_place_message("系统镜像", path, facts.place);
}

std::string system_restore_refusal(const std::string& path) {
    const NoCriticalErrorBoxes quiet;  // a path on an empty card reader is only "not there"
    const std::string machine = machine_refusal();
    if (!machine.empty()) return machine;
    std::string message = restore_path_form_message(path);
    if (message.empty()) message = unsafe_restore_path_message(path);
    if (!message.empty()) return message;
    RestoreImageFacts facts;
    facts.kind = path_kind(path);
    if (facts.kind != PathKind::missing) facts.place = volume_place(path);
    facts.on_system_partition = same_partition(path, get_system_drive_root()) || facts.place.on_system_volume;
    return restore_image_message(path, facts);
}

int64_t system_dump_estimate(int64_t system_used) { return system_used + kDumpMargin; }

std::string gigabytes_text(int64_t bytes, bool round_up) {
    // Hundredths of a GiB, counted exactly (a hundredth is no whole number of bytes).
    const uint64_t scaled = static_cast<uint64_t>(bytes < 0 ? 0 : bytes) * 100;
    const uint64_t hundredths = (scaled + (round_up ? kGiBytes - 1 : 0)) / kGiBytes;
    char text[48];
    snprintf(text, sizeof text, "%lld.%02lld GB", static_cast<long long>(hundredths / 100),
             static_cast<long long>(hundredths % 100));
    return text;
}

std::string backup_room_message(const std::string& data_drive, const BackupRoom& room) {
    if (room.system_used < 0 || room.data_free < 0) {
        return "无法读取 " + std::string(room.system_used < 0 ? get_system_drive_root().substr(0, 2) : data_drive) +
               " 的空间，不能确定备份放得下：" + kNothingWritten;
    }
    const int64_t needed = system_dump_estimate(room.system_used);
    const int64_t there = room.data_free + room.earlier_backup;
    if (there >= needed) return std::string();
    std::string message = data_drive + " 的空间不够备份系统：备份需要约 " + gigabytes_text(needed, true) + "，" +
                          data_drive + " 只有 " + gigabytes_text(there, false) + " 可用";
    if (room.earlier_backup >= kGiBytes / 100) {
        message += "（已算上将被替换的旧备份 talvo.gho 的 " + gigabytes_text(room.earlier_backup, false) + "）";
    }
    return message + "。\r\n\r\n请在 " + data_drive + " 上腾出空间后再备份，旧备份保持原样。" + kNothingWritten;
}

namespace {

// Makes the data folder again (and any folder above it) when it is gone: Ghost
// writes its image into it at the next start and makes no folder itself.
std::string make_data_folder(const std::string& folder) {
    if (path_kind(folder) == PathKind::folder) return std::string();
    DWORD error = 0;
    for (size_t at = find_char(folder, '\\', 3);; at = find_char(folder, '\\', at + 1)) {
        const std::string level = at == std::string::npos ? folder : folder.substr(0, at);
        if (!CreateDirectoryW(wide_for_calls(level).c_str(), nullptr)) error = GetLastError();
        if (at == std::string::npos) break;
    }
    const PathKind kind = path_kind(folder);
    if (kind == PathKind::folder) return std::string();
    const std::string why = kind == PathKind::file ? "那里已有一个同名的文件" : "错误 " + std::to_string(error);
    return "无法建立数据文件夹 " + folder + "（" + why + "），Ghost 无法把备份写到那里：" + kNothingWritten;
}

// The bytes of the file at `path`; 0 when there is none.
int64_t file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide_for_calls(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

BackupRoom measure_backup_room(const std::string& data_root, const std::string& backup) {
    BackupRoom room;
    int64_t total = 0, total_free = 0;
    if (platform().volume_space(get_system_drive_root(), &total, &total_free) && total >= total_free) {
        room.system_used = total - total_free;
    }
    room.data_free = platform().free_bytes_available(data_root);
    // The dump frees only what the earlier backup holds on the data drive: one that a
    // link puts on another volume stays where it is.
    const int64_t earlier = file_size(backup);
    if (earlier > 0 && volume_place(backup).kind == VolumePlace::Kind::on_its_drive) room.earlier_backup = earlier;
    return room;
}

std::string backup_on_system_message(const std::string& folder) {
    return "数据文件夹 " + folder + " 在要备份的系统分区上：Ghost 不能把分区备份到它自己上面。" + kNothingWritten;
}

}  // namespace

std::string system_backup_refusal() {
    const NoCriticalErrorBoxes quiet;
    std::string message = machine_refusal();
    if (!message.empty()) return message;
    const std::string folder = app().data_folder;
    const std::string system = get_system_drive_root();
    if (same_partition(folder, system)) return backup_on_system_message(folder);
    message = make_data_folder(folder);
    if (!message.empty()) return message;
    const VolumePlace place = volume_place(folder);
    if (place.on_system_volume) return backup_on_system_message(folder);
    message = volume_place_message("数据文件夹", folder, place);
    if (!message.empty()) return message;
    const std::string backup = system_backup_image_path();
    if (path_kind(backup) == PathKind::folder) {
        return backup + " 是一个文件夹，Ghost 无法把备份写成这个名字。请把它删除或改名后再备份：" + kNothingWritten;
    }
    return backup_room_message(folder.substr(0, 2), measure_backup_room(folder.substr(0, 3), backup));
}

std::string install_image_path() { return app().data_folder + "\\" + app().selected_section + ".gho"; }

std::string install_image_message(const std::string& image, PathKind kind) {
    if (kind == PathKind::folder) return image + kInstallImageFolderTail;
    if (kind == PathKind::missing) {
        return "找不到系统镜像 " + image + "：它已被删除或移走，无法安装这个系统，" + kNothingWritten +
               "。请回到系统列表重新安装。";
    }
    return std::string();
}

std::string install_on_system_message(const std::string& what, const std::string& path) {
    return what + " " + path + " 在要重装的系统分区（" + get_system_drive_root().substr(0, 2) +
           "）上，Ghost 会一边从这个分区读取镜像一边覆盖它，镜像和系统都会丢失：" + kNothingWritten;
}

namespace {

// The data folder off the system partition and, when it is there, on its drive's volume.
std::string install_data_folder_message(const std::string& folder) {
    if (same_partition(folder, get_system_drive_root())) return install_on_system_message("数据文件夹", folder);
    if (path_kind(folder) == PathKind::missing) return std::string();  // the download makes it
    const VolumePlace place = volume_place(folder);
    if (place.on_system_volume) return install_on_system_message("数据文件夹", folder);
    return volume_place_message("数据文件夹", folder, place);
}

}  // namespace

std::string install_click_refusal() {
    const NoCriticalErrorBoxes quiet;
    std::string message = machine_refusal();
    if (!message.empty()) return message;
    const std::string folder = app().data_folder;
    for (const std::string& path : {folder, get_system_drive_root()}) {
        message = drive_location_message(path);
        if (!message.empty()) return message;
    }
    return install_data_folder_message(folder);
}

std::string install_image_refusal() {
    const NoCriticalErrorBoxes quiet;
    const std::string image = install_image_path();
    std::string message = install_data_folder_message(app().data_folder);
    if (message.empty()) message = install_image_message(image, path_kind(image));
    if (!message.empty()) return message;
    const VolumePlace place = volume_place(image);
    if (place.on_system_volume) return install_on_system_message("系统镜像", image);
    return volume_place_message("系统镜像", image, place);
}
