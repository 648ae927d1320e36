// The shared deployment routine.
#include "deploy/deployment.h"

#include <windows.h>

#include "base/file_output.h"
#include "base/platform.h"
#include "base/system_probes.h"
#include "base/wait.h"
#include "deploy/boot_entry.h"
#include "deploy/boot_files.h"
#include "deploy/ghost_command.h"
#include "state/app_state.h"
#include "state/settings.h"

namespace {

DeployStatus skipped() {
    DeployStatus s;
    s.ok = false;
    return s;  // no message: nothing was started
}

std::string drive_name(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return path;
}

}  // namespace

BootRoute boot_route_for(int32_t code) {
    return (code == 4 || code == 5 || code == 6) ? BootRoute::bcd : BootRoute::boot_ini;
}

namespace {
int g_boot_ini_loader = -1;  // -1: as built

const char kStoppedTail[] = "。\r\n\r\n本次部署已停止，计算机不会重新启动。";
const char kCancelAgain[] = "\r\n\r\n请再次点击“取消”。";

// Every file that a deployment on `route` may write or change.
std::vector<std::string> files_a_deployment_writes(BootRoute route) {
    const std::string root = get_system_drive_root();
    std::vector<std::string> paths;
    for (const BootFile& f : boot_files_for(get_windows_version_code())) paths.push_back(root + f.name);
    paths.push_back(ghost_command_file_path());
    if (route == BootRoute::bcd) {
        paths.push_back(bcdedit_tool_path());
    } else {
        paths.push_back(root + "boot.ini");
        paths.push_back(root + "boot.bak");
    }
    return paths;
}

}  // namespace

bool boot_ini_loader_carried() { return g_boot_ini_loader < 0 ? kBootIniLoaderCarried : g_boot_ini_loader != 0; }
void set_boot_ini_loader_carried(bool carried) { g_boot_ini_loader = carried ? 1 : 0; }

DeployStatus Deployment::run(const std::vector<std::string>& located_paths,
                             const std::function<std::string()>& ghost_line) {
    if (state_ != State::idle) return skipped();
    // What an earlier deployment left staged (a refused restart, a take-back that
    // failed) is put back first: the record of the files must be the user's own.
    if (has_staged()) {
        const DeployStatus earlier = undo();
        if (!earlier.ok) return DeployStatus::failure(earlier.message + "\r\n\r\n没有写入任何文件，计算机不会重新启动");
    }
    state_ = State::running;
    stop_requested_ = false;
    stopped_by_cancel_ = false;
    failed_take_backs_ = 0;
    struct Finish {
        Deployment* d;
        bool restart = false;
        ~Finish() { d->state_ = restart ? State::restart_requested : State::idle; }
    } finish{this};

    // The loader chain starts from a BIOS (or a UEFI's legacy mode) only.
    if (platform().firmware_type() == FirmwareType::uefi) {
        return DeployStatus::failure(
            "本机以 UEFI 方式启动，引导程序只能从传统 BIOS 启动：没有写入任何文件，计算机不会重新启动");
    }
    // NTLDR starts the boot.ini entry's "grldr" as a boot sector: the stand-in loader is
    // none, and an entry naming it would be the default of every start.
    if (boot_route_for(get_windows_version_code()) == BootRoute::boot_ini && !boot_ini_loader_carried()) {
        return DeployStatus::failure(
            "本版本没有可从 boot.ini 启动的引导程序，无法在本系统（Windows 2000 / XP / 2003）上部署："
            "没有写入任何文件，计算机不会重新启动");
    }
    for (const std::string& path : located_paths) {
        if (get_ghost_disk_number(path) < 0 || get_partition_number(path) < 0) {
            return DeployStatus::failure("无法确定 " + drive_name(path) +
                                         " 所在的磁盘和分区：没有写入任何文件，计算机不会重新启动");
        }
    }

    // Whatever this run writes can be put back as it was, until the dialog closes.
    route_ = boot_route_for(get_windows_version_code());
    std::vector<FileSnapshot> before;
    for (const std::string& path : files_a_deployment_writes(route_)) {
        FileSnapshot f;
        if (!take_file_snapshot(path, &f)) {
            return DeployStatus::failure("无法读取 " + path + "：没有写入任何文件，计算机不会重新启动");
        }
        before.push_back(std::move(f));
    }
    before_ = std::move(before);

    const DeployStatus staged = stage(ghost_line);
    if (!staged.ok || stop_requested_) return staged;
    const DeployStatus s = restart_computer();
    // A cancel that came while Windows was asked takes the deployment back all the same.
    if (stop_requested_) return finish_stopped();
    if (!s.ok) return s;  // staged: the user may restart by hand, or cancel
    finish.restart = true;
    return DeployStatus::success();
}

// The boot files, the command file and the boot entry, looking for a stop after each
// file and command; a stop or a failure has been taken back when it returns.
DeployStatus Deployment::stage(const std::function<std::string()>& ghost_line) {
    const std::function<bool()> stop = [this] { return stop_requested_; };
    DeployStatus s = write_boot_files(stop);
    if (!s.ok) return failed("写入引导文件失败：" + s.message);
    if (stop_requested_) return finish_stopped();

    if (!write_ghost_command_file(ghost_line())) {
        return failed("写入 Ghost 命令文件失败：无法写入 " + ghost_command_file_path());
    }
    dispatch_pending_messages();
    if (stop_requested_) return finish_stopped();

    bool touched = false;
    s = route_ == BootRoute::bcd ? add_bcd_boot_entry(&touched, stop) : add_boot_ini_entry(&touched, stop);
    staged_entry_ = route_ == BootRoute::bcd && touched;
    // A half-made entry could still start Ghost at a later start: it goes with the rest.
    if (!s.ok) return failed("添加启动项失败：" + s.message);
    // A cancel clicked during the last command is handled here, before Windows is
    // asked for the restart.
    dispatch_pending_messages();
    if (stop_requested_) return finish_stopped();
    return DeployStatus::success();
}

DeployStatus Deployment::failed(const std::string& message) {
    const DeployStatus back = take_back_everything();
    if (back.ok) return DeployStatus::failure(message + kStoppedTail);
    return DeployStatus::failure(message + kStoppedTail + "\r\n\r\n已写入的内容未能全部撤销：" + back.message);
}

DeployStatus Deployment::finish_stopped() {
    stopped_by_cancel_ = true;
    const DeployStatus back = take_back_everything();
    if (back.ok) return skipped();
    return DeployStatus::failure("本次任务未能完全撤销：" + back.message + kCancelAgain);
}

DeployStatus Deployment::take_back_everything() {
    std::string problems;
    bool entry_left = false;
    if (staged_entry_) {
        const DeployStatus s = remove_bcd_boot_entry();
        if (s.ok) {
            staged_entry_ = false;
        } else {
            entry_left = true;
            problems += s.message;
        }
    }
    // Last written, first put back. The program folder's bcdedit stays while the
    // entry it has to remove is still there.
    const std::string tool = bcdedit_tool_path();
    std::vector<FileSnapshot> left;
    for (auto it = before_.rbegin(); it != before_.rend(); ++it) {
        const bool kept_for_entry = entry_left && it->path == tool;
        if (kept_for_entry || !put_back_file(*it)) {
            if (!kept_for_entry) problems += (problems.empty() ? "无法恢复 " : "；无法恢复 ") + it->path;
            left.insert(left.begin(), *it);
        }
    }
    before_ = std::move(left);
    if (problems.empty()) return DeployStatus::success();
    ++failed_take_backs_;
    return DeployStatus::failure(problems);
}

std::string Deployment::give_up_take_back() {
    std::string left;
    if (staged_entry_) {
        left += std::string("\r\n- 启动项 ") + kBootEntryId + "：以管理员身份打开命令提示符，运行 bcdedit /delete " +
                kBootEntryId + " /cleanup";
    }
    for (const FileSnapshot& f : before_) {
        // The program folder's bcdedit was kept only for the entry's removal.
        if (put_back_file(f)) continue;
        if (!f.existed) {
            left += "\r\n- " + f.path + "：去掉它的只读、隐藏和系统属性（attrib -r -h -s \"" + f.path +
                    "\"）后删除（del \"" + f.path + "\"）";
            continue;
        }
        // Its bytes as they were would go with this dialog: they are kept beside it.
        const std::string copy = f.path + ".original";
        if (!f.is_folder && replace_whole_file(copy, f.bytes.data(), f.bytes.size())) {
            left += "\r\n- " + f.path + "：它原来的内容已另存为 " + copy + "，请在它不再被占用时用这个文件替换它";
        } else {
            left += "\r\n- " + f.path + "：未能恢复为原来的内容";
        }
    }
    staged_entry_ = false;
    before_.clear();
    state_ = State::idle;
    return "撤销再次失败，以下内容留在了计算机上，请手动处理：" + left +
           "\r\n\r\n处理完之前重新启动，计算机可能进入自动重装界面。";
}

DeployStatus Deployment::undo() {
    if (state_ == State::running) return skipped();
    if (has_staged()) {
        const DeployStatus s = take_back_everything();
        if (!s.ok) return DeployStatus::failure("撤销未能完成：" + s.message);
    }
    state_ = State::idle;
    return DeployStatus::success();
}

Deployment::CancelAnswer Deployment::cancel() {
    CancelAnswer a;
    if (state_ == State::running) {
        request_stop();
        return a;
    }
    a.status = undo();
    a.close = a.status.ok;
    if (a.close) return a;
    // A take-back that failed twice does not keep the user in the dialog.
    if (failed_take_backs_ >= 2) {
        a.close = true;
        a.status = DeployStatus::failure(give_up_take_back());
    } else {
        a.status.message += kCancelAgain;
    }
    return a;
}

DeployStatus deploy_reinstall_and_restart(Deployment& deployment) {
    return deployment.run({app().data_folder, get_system_drive_root()}, build_reinstall_ghost_command);
}

DeployStatus deploy_system_backup_and_restart(Deployment& deployment) {
    return deployment.run({get_system_drive_root(), app().data_folder}, build_system_backup_ghost_command);
}

DeployStatus deploy_system_restore_and_restart(Deployment& deployment, const std::string& image_path) {
    return deployment.run({image_path, get_system_drive_root()},
                          [&image_path] { return build_system_restore_ghost_command(image_path); });
}

void show_deployment_failure(const DeployStatus& status) {
    if (status.ok || status.message.empty()) return;
    MessageBoxA(nullptr, status.message.c_str(), "信息：", MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
