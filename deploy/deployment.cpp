// The shared deployment routine.
#include "deploy/deployment.h"

#include <windows.h>

#include "app/app_state.h"
#include "app/platform.h"
#include "app/settings.h"
#include "app/wait.h"
#include "deploy/boot_entry.h"
#include "deploy/boot_files.h"
#include "deploy/ghost_command.h"
#include "deploy/system_probes.h"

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
}  // namespace

bool boot_ini_loader_carried() { return g_boot_ini_loader < 0 ? kBootIniLoaderCarried : g_boot_ini_loader != 0; }
void set_boot_ini_loader_carried(bool carried) { g_boot_ini_loader = carried ? 1 : 0; }

DeployStatus Deployment::run(const std::vector<std::string>& located_paths,
                             const std::function<std::string()>& ghost_line) {
    if (state_ != State::idle) return skipped();
    state_ = State::running;
    stop_requested_ = false;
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

    const std::string tail = "。\r\n\r\n本次部署已停止，计算机不会重新启动。";
    DeployStatus s = write_boot_files();
    if (!s.ok) return DeployStatus::failure("写入引导文件失败：" + s.message + tail);
    if (stop_requested_) return stopped();

    if (!write_ghost_command_file(ghost_line())) {
        return DeployStatus::failure("写入 Ghost 命令文件失败：无法写入 " + ghost_command_file_path() + tail);
    }
    staged_command_file_ = true;
    dispatch_pending_messages();
    if (stop_requested_) return stopped();

    route_ = boot_route_for(get_windows_version_code());
    bool touched = false;
    s = route_ == BootRoute::bcd ? add_bcd_boot_entry(&touched) : add_boot_ini_entry(&touched);
    staged_entry_ = touched;
    if (!s.ok) {
        // A half-made entry could still start Ghost at a later start: take it all back.
        take_back_entry();
        DeleteFileA(ghost_command_file_path().c_str());
        staged_command_file_ = false;
        return DeployStatus::failure("添加启动项失败：" + s.message + tail);
    }
    if (stop_requested_) return stopped();

    s = restart_computer();
    if (!s.ok) return s;
    finish.restart = true;
    return DeployStatus::success();
}

DeployStatus Deployment::stopped() {
    take_back_entry();
    if (staged_command_file_ && DeleteFileA(ghost_command_file_path().c_str())) staged_command_file_ = false;
    if (has_staged()) return DeployStatus::failure("本次重装任务未能完全撤销，请重新点击“取消”");
    return skipped();
}

void Deployment::take_back_entry() {
    if (!staged_entry_) return;
    DeployStatus s = route_ == BootRoute::bcd ? remove_bcd_boot_entry() : restore_boot_ini();
    if (s.ok) staged_entry_ = false;
}

DeployStatus Deployment::undo() {
    if (state_ == State::running) return skipped();
    if (staged_entry_) {
        DeployStatus s = route_ == BootRoute::bcd ? remove_bcd_boot_entry() : restore_boot_ini();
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
