// The shared deployment routine.
#include "deploy/deployment.h"

#include <windows.h>

#include "base/embedded.h"
#include "base/file_output.h"
#include "base/platform.h"
#include "base/system_probes.h"
#include "base/text_helpers.h"
#include "base/wait.h"
#include "deploy/boot_entry.h"
#include "deploy/boot_files.h"
#include "deploy/ghost_command.h"
#include "deploy/stage_checks.h"
#include "resources/resource_ids.h"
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

const char kNothingWritten[] = "：没有写入任何文件，计算机不会重新启动";
const char kStoppedTail[] = "。\r\n\r\n本次部署已停止，计算机不会重新启动。";
const char kCancelAgain[] = "\r\n\r\n请再次点击“取消”。";

size_t bcd_command_count() { return bcd_boot_entry_commands(std::string(), std::string()).size(); }

std::string embedded_bytes(int id) {
    const EmbeddedData d = embedded_resource(id);
    return d.found() ? std::string(static_cast<const char*>(d.data), d.size) : std::string();
}

// A file a deployment on `route` writes, with the hashes of what it writes there (none
// for boot.ini, which it edits).
struct IntendedWrite {
    std::string path;
    std::vector<uint64_t> hashes;
};

std::vector<IntendedWrite> intended_writes(BootRoute route, const std::string& ghost_line) {
    const std::string root = get_system_drive_root();
    std::vector<IntendedWrite> writes;
    for (const BootFile& f : boot_files_for(get_windows_version_code())) {
        writes.push_back({root + f.name, {content_hash(embedded_bytes(f.resource_id))}});
    }
    writes.push_back({ghost_command_file_path(), {content_hash(ghost_line)}});
    if (route == BootRoute::bcd) {
        writes.push_back({bcdedit_tool_path(), {content_hash(embedded_bytes(IDR_BCDEDIT))}});
    } else {
        std::string ini;
        read_whole_file(root + "boot.ini", &ini);
        writes.push_back({root + "boot.ini", {}});
        writes.push_back({root + "boot.bak", {content_hash(ini)}});
    }
    return writes;
}

// The files any deployment of this program writes: only those are taken from a record
// found on disk (another copy's "bcdedit.exe" in a folder of its own stays as it is).
bool is_deployment_file(const std::string& path) {
    const std::string root = get_system_drive_root();
    const std::string p = lower_ascii(path);
    for (const char* name : {"rdos.ima", "grldr", "menu.lst", "grldr.mbr", "boot.ini", "boot.bak"}) {
        if (p == lower_ascii(root + name)) return true;
    }
    return p == lower_ascii(ghost_command_file_path()) || p == lower_ascii(bcdedit_tool_path());
}

// A boot.ini that holds our entry carries a deployment's mark, whatever else is in it.
bool marked_ours(const std::string& path) {
    const std::string root = get_system_drive_root();
    return lower_ascii(path) == lower_ascii(root + "boot.ini") && boot_ini_holds_our_entry(root);
}

// What a record found on disk still speaks for: a recorded file that something else
// has changed since (or that is no file of a deployment's) is left as it is now.
DeploymentRecord still_valid_part(const DeploymentRecord& left) {
    DeploymentRecord kept = left;
    kept.files.clear();
    for (const RecordedFile& f : left.files) {
        if (!is_deployment_file(f.before.path)) continue;
        FileSnapshot now;
        // A file that cannot be read now cannot be judged: the record keeps it.
        if (take_file_snapshot(f.before.path, &now) &&
            judge_recorded_file(f, now, marked_ours(f.before.path)) == RecordedFileNow::changed) {
            continue;
        }
        kept.files.push_back(f);
    }
    return kept;
}

std::string another_copy_message() {
    return "另一个正在运行的" + app().product_name +
           "已经部署了任务（或正在部署）：在那个窗口中点击“取消”撤销它，或者等它退出之后，才能在这里部署" +
           kNothingWritten;
}

std::string unreadable_record_message() {
    return "无法读取上次部署留下的撤销记录 " + deployment_record_path() + kNothingWritten;
}

// The program folder's "bcdedit.exe", which the take-back's commands run: a record
// left by another run may need it where nothing of this run's is. What is there now
// is recorded before it is written over, to be put back with the rest.
bool ensure_bcdedit_tool(DeploymentRecord& record) {
    const std::string tool = bcdedit_tool_path();
    const std::string bytes = embedded_bytes(IDR_BCDEDIT);
    std::string now;
    if (read_whole_file(tool, &now) && now == bytes) return true;
    if (bytes.empty()) return false;
    if (!record.find(tool)) {
        RecordedFile f;
        if (!take_file_snapshot(tool, &f.before)) return false;
        f.written.push_back(content_hash(bytes));
        record.files.push_back(std::move(f));
        if (!write_deployment_record(record)) return false;
    }
    return replace_whole_file(tool, bytes.data(), bytes.size());
}

// Keeps the user's bytes of a file that could not be put back beside it, under a name
// that holds nothing yet; the line for the message says where.
std::string keep_original_copy(const FileSnapshot& f) {
    for (int n = 0; !f.is_folder && n < 100; ++n) {
        const std::string copy = original_copy_name(f.path, n);
        const NewFile written = write_new_file(copy, f.bytes.data(), f.bytes.size());
        if (written == NewFile::written) {
            return "\r\n- " + f.path + "：它原来的内容已另存为 " + copy + "，请在它不再被占用时用这个文件替换它";
        }
        if (written == NewFile::failed) break;
    }
    return "\r\n- " + f.path + "：未能恢复为原来的内容";
}

}  // namespace

bool boot_ini_loader_carried() { return g_boot_ini_loader < 0 ? kBootIniLoaderCarried : g_boot_ini_loader != 0; }
void set_boot_ini_loader_carried(bool carried) { g_boot_ini_loader = carried ? 1 : 0; }

Deployment::~Deployment() {
    if (owns_record_) release_deployment_record();
}

DeployStatus Deployment::refusal(const std::vector<std::string>& located_paths) {
    // A machine the boot files cannot start (UEFI, boot.ini without a loader for it).
    const std::string refused = machine_refusal();
    if (!refused.empty()) return DeployStatus::failure(refused);
    for (const std::string& path : located_paths) {
        if (get_ghost_disk_number(path) < 0 || get_partition_number(path) < 0) {
            return DeployStatus::failure("无法确定 " + drive_name(path) + " 所在的磁盘和分区" + kNothingWritten);
        }
    }
    return DeployStatus::success();
}

DeployStatus Deployment::run(const std::vector<std::string>& located_paths,
                             const std::function<std::string()>& ghost_line) {
    if (state_ != State::idle || taking_back_) return skipped();
    state_ = State::running;
    stop_requested_ = false;
    stopped_by_cancel_ = false;
    failed_take_backs_ = 0;
    struct Finish {
        Deployment* d;
        bool restart = false;
        ~Finish() { d->state_ = restart ? State::restart_requested : State::idle; }
    } finish{this};

    const DeployStatus refused = refusal(located_paths);
    if (!refused.ok) return refused;
    route_ = boot_route_for(get_windows_version_code());
    const std::string line = ghost_line();
    // Whatever this run writes can be put back as it was, by this run or a later one.
    const DeployStatus recorded = open_record(line);
    if (!recorded.ok) return recorded;

    const DeployStatus staged = stage(line);
    if (!staged.ok || stop_requested_) return staged;
    const DeployStatus s = restart_computer();
    // A cancel that came while Windows was asked takes the deployment back all the same.
    if (stop_requested_) return finish_stopped();
    if (!s.ok) return s;  // staged: the user may restart by hand, or cancel
    finish.restart = true;
    return DeployStatus::success();
}

Deployment::LeftRecord Deployment::open_left_record() {
    if (owns_record_) return LeftRecord::opened;
    if (!claim_deployment_record()) return LeftRecord::held_by_another_copy;
    DeploymentRecord left;
    const RecordOnDisk found = read_deployment_record(&left);
    if (found == RecordOnDisk::unreadable) {
        release_deployment_record();
        return LeftRecord::unreadable;
    }
    owns_record_ = true;
    record_ = found == RecordOnDisk::read ? still_valid_part(left) : DeploymentRecord();
    return found == RecordOnDisk::read ? LeftRecord::opened : LeftRecord::none;
}

DeployStatus Deployment::open_record(const std::string& ghost_line) {
    const LeftRecord left = open_left_record();
    if (left == LeftRecord::held_by_another_copy) return DeployStatus::failure(another_copy_message());
    if (left == LeftRecord::unreadable) return DeployStatus::failure(unreadable_record_message());
    for (const IntendedWrite& w : intended_writes(route_, ghost_line)) {
        RecordedFile* f = record_.find(w.path);
        if (!f) {
            RecordedFile added;
            if (!take_file_snapshot(w.path, &added.before)) {
                if (record_.empty()) close_record();
                return DeployStatus::failure("无法读取 " + w.path + kNothingWritten);
            }
            record_.files.push_back(std::move(added));
            f = &record_.files.back();
        }
        for (uint64_t h : w.hashes) {
            bool known = false;
            for (uint64_t k : f->written) known = known || k == h;
            if (!known) f->written.push_back(h);
        }
    }
    // The time-out as the user had it: read once, before any run has set ours.
    if (route_ == BootRoute::bcd && record_.timeout_before.kind == BootManagerTimeout::Kind::unknown &&
        !record_.timeout_touched) {
        record_.timeout_before = read_boot_manager_timeout();
    }
    if (save_record()) return DeployStatus::success();
    // Nothing of this run is on disk; a record left by an earlier one stays as it was.
    if (left == LeftRecord::none) close_record();
    return DeployStatus::failure("无法写入撤销记录 " + deployment_record_path() + kNothingWritten);
}

bool Deployment::save_record() { return write_deployment_record(record_); }

void Deployment::close_record() {
    record_ = DeploymentRecord();
    if (!owns_record_) return;
    owns_record_ = false;
    release_deployment_record();
}

// The boot files, the command file and the boot entry, looking for a stop after each
// file and command; a stop or a failure has been taken back when it returns.
DeployStatus Deployment::stage(const std::string& ghost_line) {
    const std::function<bool()> stop = [this] { return stop_requested_; };
    DeployStatus s = write_boot_files(stop);
    if (!s.ok) return failed("写入引导文件失败：" + s.message);
    if (stop_requested_) return finish_stopped();

    if (!write_ghost_command_file(ghost_line)) {
        return failed("写入 Ghost 命令文件失败：无法写入 " + ghost_command_file_path());
    }
    dispatch_pending_messages();
    if (stop_requested_) return finish_stopped();

    bool touched = false;
    if (route_ == BootRoute::bcd) {
        const bool earlier_entry = record_.entry_touched, earlier_timeout = record_.timeout_touched;
        size_t done = 0;
        s = add_bcd_boot_entry(&touched, stop, [this](size_t i) { return before_boot_entry_command(i); }, &done);
        // A "/create" (or "/timeout") that failed changed nothing; what an earlier run
        // may have changed stays recorded.
        record_.entry_touched = earlier_entry || touched;
        record_.timeout_touched = earlier_timeout || done == bcd_command_count();
    } else {
        s = add_boot_ini_entry(&touched, stop);
        std::string ini;
        RecordedFile* f = record_.find(get_system_drive_root() + "boot.ini");
        if (f && read_whole_file(f->before.path, &ini)) f->written.push_back(content_hash(ini));
        save_record();  // boot.ini with our entry is known as ours even without it
    }
    // A half-made entry could still start Ghost at a later start: it goes with the rest.
    if (!s.ok) return failed("添加启动项失败：" + s.message);
    // A cancel clicked during the last command is handled here, before Windows is
    // asked for the restart.
    dispatch_pending_messages();
    if (stop_requested_) return finish_stopped();
    return DeployStatus::success();
}

// What a boot-entry command may change is on disk before it runs: the entry from the
// first command on, the time-out at the last.
DeployStatus Deployment::before_boot_entry_command(size_t i) {
    const bool last = i + 1 == bcd_command_count();
    if (i != 0 && !last) return DeployStatus::success();
    if (i == 0) record_.entry_touched = true;
    if (last) record_.timeout_touched = true;
    if (save_record()) return DeployStatus::success();
    return DeployStatus::failure("无法写入撤销记录 " + deployment_record_path());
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

bool Deployment::take_back_boot_entry(std::string* problems) {
    if (!record_.entry_touched && !record_.timeout_touched) return false;
    if (!ensure_bcdedit_tool(record_)) {
        *problems += "无法写入 " + bcdedit_tool_path();
        return true;
    }
    if (record_.timeout_touched) {
        // A time-out that could not be read before is left as it is.
        const std::string restore = bcd_restore_timeout_command(record_.timeout_before);
        const DeployStatus s = restore.empty() ? DeployStatus::success() : run_boot_entry_command(restore);
        if (!s.ok) *problems += s.message;
        record_.timeout_touched = !s.ok;
    }
    if (record_.entry_touched) {
        const DeployStatus s = remove_bcd_boot_entry();
        if (!s.ok) *problems += (problems->empty() ? "" : "；") + s.message;
        record_.entry_touched = !s.ok;
    }
    return record_.entry_touched || record_.timeout_touched;
}

DeployStatus Deployment::take_back_everything() {
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(taking_back_);
    std::string problems;
    const bool entry_left = take_back_boot_entry(&problems);
    // Last written, first put back. The program folder's bcdedit stays while the
    // entry it has to remove is still there.
    const std::string tool = lower_ascii(bcdedit_tool_path());
    std::vector<RecordedFile> left;
    for (auto it = record_.files.rbegin(); it != record_.files.rend(); ++it) {
        const bool kept_for_entry = entry_left && lower_ascii(it->before.path) == tool;
        if (kept_for_entry || !put_back_file(it->before)) {
            if (!kept_for_entry) problems += (problems.empty() ? "无法恢复 " : "；无法恢复 ") + it->before.path;
            left.insert(left.begin(), *it);
        }
    }
    record_.files = std::move(left);
    if (record_.empty()) {
        remove_deployment_record();
        close_record();
    } else {
        save_record();
    }
    if (problems.empty()) return DeployStatus::success();
    ++failed_take_backs_;
    return DeployStatus::failure(problems);
}

std::string Deployment::give_up_take_back() {
    std::string left;
    if (record_.entry_touched) {
        left += std::string("\r\n- 启动项 ") + kBootEntryId + "：以管理员身份打开命令提示符，运行 bcdedit /delete " +
                kBootEntryId + " /cleanup";
    }
    std::vector<RecordedFile> still;
    for (const RecordedFile& f : record_.files) {
        // The program folder's bcdedit was kept only for the entry's removal.
        if (put_back_file(f.before)) continue;
        still.push_back(f);
        if (!f.before.existed) {
            left += "\r\n- " + f.before.path + "：去掉它的只读、隐藏和系统属性（attrib -r -h -s \"" + f.before.path +
                    "\"）后删除（del \"" + f.before.path + "\"）";
            continue;
        }
        // Its bytes as they were are kept beside it, never over a file that is there.
        left += keep_original_copy(f.before);
    }
    // What is left stays recorded: a later run (or copy) takes it back.
    record_.files = std::move(still);
    if (record_.empty()) {
        remove_deployment_record();
    } else {
        save_record();
    }
    close_record();
    state_ = State::idle;
    return "撤销再次失败，以下内容留在了计算机上，请手动处理：" + left +
           "\r\n\r\n处理完之前重新启动，计算机可能进入自动重装界面。";
}

DeployStatus Deployment::undo() {
    if (state_ == State::running || taking_back_) return skipped();
    if (has_staged()) {
        const DeployStatus s = take_back_everything();
        if (!s.ok) return DeployStatus::failure("撤销未能完成：" + s.message);
    } else if (owns_record_) {
        close_record();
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
    if (taking_back_) {
        a.status = skipped();
        return a;
    }
    // A record a run left without its take-back is taken back here; another copy's is its own.
    const LeftRecord left = open_left_record();
    if (left == LeftRecord::held_by_another_copy || left == LeftRecord::unreadable) {
        a.close = true;
        if (left == LeftRecord::unreadable) {
            a.status = DeployStatus::failure("无法读取上次部署留下的撤销记录 " + deployment_record_path() +
                                             "，上次部署写入的内容没有撤销");
        }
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
