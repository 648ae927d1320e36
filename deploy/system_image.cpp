// System image backup and restore logic.
#include "deploy/system_image.h"

#include <windows.h>

#include <cstring>

#include "base/system_probes.h"
#include "base/text_helpers.h"
#include "deploy/ghost_command.h"
#include "state/app_state.h"

const char kNoSystemBackupNotice[] = "未发现备份系统，请备份系统后使用！";
const char kGhoFileFilter[] = "(GHO文件)*.gho\0*.gho\0";

std::string system_backup_image_path() { return app().data_folder + "\\talvo.gho"; }

std::string system_backup_target_text() {
    const std::string root = get_system_drive_root();
    return "即将把C盘（" + std::to_string(get_ghost_disk_number(root)) + ":" +
           std::to_string(get_partition_number(root)) + "）系统备份到" + system_backup_image_path();
}

RestorePathField initial_restore_path_field() {
    RestorePathField field;
    const std::string path = system_backup_image_path();
    // Any failure of the ANSI attribute call, not only a missing file, leads to the notice; a
    // folder of that name passes as well.
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        field.text = path;
        return field;
    }
    // The field then holds the notice instead of a path, and with the restore button off it goes
    // nowhere until a file is chosen by browsing.
    field.text = kNoSystemBackupNotice;
    field.red = true;
    field.restore_enabled = false;
    return field;
}

DeployStatus start_system_restore(Deployment& deployment, const std::string& path_text) {
    // The empty text reaches no deployment: the status returned has ok false and its other fields
    // as a DeployStatus starts.
    if (path_text.empty()) {
        DeployStatus s;
        s.ok = false;
        return s;
    }
    return deploy_system_restore_and_restart(deployment, path_text);
}

std::string unsafe_restore_path_message(const std::string& path) {
    // Characters the boot floppy's command interpreter takes as redirection, piping, escaping,
    // variable or quoting marks, or (comma, "=" and ";") as separators between arguments.
    static const char kMeta[] = "&|<>^%\",=;";
    // Character by character, so that the message names whole characters. DOS reads
    // "ghostwj.bat" byte by byte, though: the second byte of 東 (96 7C), 區 (85 5E) or
    // 淺 (9C 5C) is a "|", "^" or "\" there, and would cut Ghost's line or its path.
    for (size_t i = 0; i < path.size(); i += char_length_at(path, i)) {
        // A two-byte character is judged only by its second byte; the single-byte tests below
        // never see it.
        if (char_length_at(path, i) == 2) {
            const char second = path[i + 1];
            if (second != '|' && second != '^' && second != '\\') continue;
            return "系统镜像的路径中含有“" + path.substr(i, 2) + "”，启动后的 DOS 会把它的第二个字节读作“" +
                   std::string(1, second) + "”，Ghost 命令行不能使用这样的路径：\r\n" + path +
                   "\r\n\r\n请把镜像放到不含这样的字符的路径中再还原。没有写入任何文件。";
        }
        // A single byte: a control code, a blank, a listed mark or a ":" anywhere but index 1
        // refuses the path; in "D:\a:b.gho" the colon at index 4 is refused, the one at index 1
        // passes.
        const unsigned char c = static_cast<unsigned char>(path[i]);
        std::string shown;
        if (c < 0x20 || c == 0x7F) {
            shown = "控制字符";
        } else if (c == ' ') {
            shown = "空格";
        } else if (std::strchr(kMeta, c) || (c == ':' && i != 1)) {
            shown = std::string("“") + static_cast<char>(c) + "”";
        } else {
            continue;
        }
        return "系统镜像的路径中含有" + shown +
               "，Ghost 命令行不能使用这样的路径：\r\n" + path +
               "\r\n\r\n路径中不能有空格、控制字符和 & | < > ^ % \" , = ; 这些字符，冒号只能跟在盘符后面。"
               "请把镜像放到这样的路径中再还原。没有写入任何文件。";
    }
    return std::string();
}
