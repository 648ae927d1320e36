// The shared deployment routine.
#include "deploy/deployment.h"

#include <windows.h>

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
    // What an earlier stopped or failed deployment could not put back comes first.
    if (!left_to_put_back_.empty()) {
        const DeployStatus earlier = undo();
        if (!earlier.ok) return DeployStatus::failure(earlier.message + "\r\n\r\n没有写入任何文件，计算机不会重新启动");
    }
    state_ = State::running;
    stop_requested_ = false;
    stopped_by_cancel_ = false;
    struct Finish {
        Deployment* d;
        bool restart = false;
        ~Finish() {
            d->state_ = restart ? State::restart_requested : State::idle;
            d->before_.clear();
        }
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

    // Whatever this run writes can be put back as it was.
    route_ = boot_route_for(get_windows_version_code());
    before_.clear();
    for (const std::string& path : files_a_deployment_writes(route_)) {
        FileSnapshot f;
        if (!take_file_snapshot(path, &f)) {
            return DeployStatus::failure("无法读取 " + path + "：没有写入任何文件，计算机不会重新启动");
        }
        before_.push_back(std::move(f));
    }

    DeployStatus s = write_boot_files();
    if (!s.ok) return failed("写入引导文件失败：" + s.message);
    if (stop_requested_) return finish_stopped();

    if (!write_ghost_command_file(ghost_line())) {
        return failed("写入 Ghost 命令文件失败：无法写入 " + ghost_command_file_path());
    }
    staged_command_file_ = true;
    dispatch_pending_messages();
    if (stop_requested_) return finish_stopped();

    bool touched = false;
    s = route_ == BootRoute::bcd ? add_bcd_boot_entry(&touched) : add_boot_ini_entry(&touched);
    staged_entry_ = touched;
    // A half-made entry could still start Ghost at a later start: it goes with the rest.
    if (!s.ok) return failed("添加启动项失败：" + s.message);
    if (stop_requested_) return finish_stopped();

    s = restart_computer();
    // A cancel that came while Windows was asked takes the deployment back all the same.
    if (stop_requested_) return finish_stopped();
    if (!s.ok) return s;  // staged: the user may restart by hand, or cancel
    finish.restart = true;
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
    return DeployStatus::failure("本次任务未能完全撤销：" + back.message + "\r\n\r\n请再次点击“取消”。");
}

DeployStatus Deployment::remove_entry() {
    return route_ == BootRoute::bcd ? remove_bcd_boot_entry() : restore_boot_ini();
}

DeployStatus Deployment::take_back_everything() {
    std::string problems;
    bool entry_left = false;
    if (staged_entry_ && route_ == BootRoute::bcd) {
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
        if ((entry_left && it->path == tool) || !put_back_file(*it)) {
            if (!(entry_left && it->path == tool)) problems += (problems.empty() ? "无法恢复 " : "；无法恢复 ") + it->path;
            left.insert(left.begin(), *it);
        }
    }
    before_.clear();
    // On the boot.ini route the entry lives in boot.ini and boot.bak, put back above.
    if (route_ == BootRoute::boot_ini) staged_entry_ = false;
    staged_command_file_ = false;
    left_to_put_back_ = std::move(left);
    if (!problems.empty()) return DeployStatus::failure(problems);
    return DeployStatus::success();
}

DeployStatus Deployment::undo() {
    if (state_ == State::running) return skipped();
    if (!left_to_put_back_.empty()) {
        before_ = std::move(left_to_put_back_);
        left_to_put_back_.clear();
        const DeployStatus s = take_back_everything();
        if (!s.ok) return DeployStatus::failure("撤销未能完成：" + s.message);
        state_ = State::idle;
        return DeployStatus::success();
    }
    if (staged_entry_) {
        DeployStatus s = remove_entry();
        if (!s.ok) return DeployStatus::failure("撤销启动项失败：" + s.message);
        staged_entry_ = false;
    }
    if (staged_command_file_) {
        const std::string path = ghost_command_file_path();
        if (!DeleteFileA(path.c_str()) && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return DeployStatus::failure("无法删除 " + path);
        }
        staged_command_file_ = false;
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
