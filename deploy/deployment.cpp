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
#include "deploy/boot_ini_text.h"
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

std::string boot_ini_path() { return get_system_drive_root() + "boot.ini"; }

// boot.ini as it was before any deployment changed it: as recorded, or as it is now
// when nothing is recorded for it yet.
std::string original_boot_ini(DeploymentRecord& record) {
    const RecordedFile* f = record.find(boot_ini_path());
    if (f) return f->before.bytes;
    std::string now;
    read_whole_file(boot_ini_path(), &now);
    return now;
}

// In the order they are written: boot.bak before boot.ini, so that a take-back (last
// written, first put back) puts boot.ini back before boot.bak goes.
std::vector<IntendedWrite> intended_writes(BootRoute route, const std::string& ghost_line, DeploymentRecord& record) {
    const std::string root = get_system_drive_root();
    std::vector<IntendedWrite> writes;
    for (const BootFile& f : boot_files_for(get_windows_version_code())) {
        writes.push_back({root + f.name, {content_hash(embedded_bytes(f.resource_id))}});
    }
    writes.push_back({ghost_command_file_path(), {content_hash(ghost_line)}});
    if (route == BootRoute::bcd) {
        writes.push_back({bcdedit_tool_path(), {content_hash(embedded_bytes(IDR_BCDEDIT))}});
    } else {
        writes.push_back({root + "boot.bak", {content_hash(original_boot_ini(record))}});
        writes.push_back({boot_ini_path(), {}});
    }
    return writes;
}

// The files any deployment of this program writes: only those are taken from a record
// found on disk (another copy's "bcdedit.exe" in a folder of its own stays as it is).
std::vector<std::string> deployment_files() {
    const std::string root = get_system_drive_root();
    std::vector<std::string> paths;
    for (const char* name : {"rdos.ima", "grldr", "menu.lst", "grldr.mbr", "boot.ini", "boot.bak"}) {
        paths.push_back(root + name);
    }
    paths.push_back(ghost_command_file_path());
    paths.push_back(bcdedit_tool_path());
    return paths;
}

bool same_path(const std::string& a, const std::string& b) { return lower_ascii(a) == lower_ascii(b); }

bool is_deployment_file(const std::string& path) {
    for (const std::string& p : deployment_files()) {
        if (same_path(p, path)) return true;
    }
    return false;
}

bool is_file(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// What is at a recorded path now is a deployment's doing, whatever its bytes: a
// boot.ini that differs from the one before only by a deployment's values, or no file
// where the program's own scratch file stands beside it (a move into place cut short
// on a file system that replaces a file in two steps).
bool deployments_doing(const RecordedFile& f, const FileSnapshot& now) {
    if (!now.existed) return is_file(scratch_path(f.before.path));
    return same_path(f.before.path, boot_ini_path()) && f.before.existed &&
           boot_ini_changed_only_by_deployment(f.before.bytes, now.bytes, get_system_drive_root(),
                                               app().product_name);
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
            judge_recorded_file(f, now, deployments_doing(f, now)) == RecordedFileNow::changed) {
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

// The program folder's "bcdedit.exe", which the take-back's commands run, held for
// them (hold_bcdedit_tool): a record left by another run may need it where nothing of
// this run's is. What is there now is recorded before it is written over, to be put
// back with the rest. No handle when it cannot be had.
Handle ensure_bcdedit_tool(DeploymentRecord& record) {
    Handle held = hold_bcdedit_tool();
    if (held) return held;
    const std::string tool = bcdedit_tool_path();
    const std::string bytes = embedded_bytes(IDR_BCDEDIT);
    if (bytes.empty()) return Handle();
    if (!record.find(tool)) {
        RecordedFile f;
        if (!take_file_snapshot(tool, &f.before)) return Handle();
        f.written.push_back(content_hash(bytes));
        record.files.push_back(std::move(f));
        if (!write_deployment_record(record)) return Handle();
    }
    if (!commit_whole_file(tool, bytes.data(), bytes.size())) return Handle();
    return hold_bcdedit_tool();
}

// The message for a boot.ini that holds the deployment's entry with no boot.ini from
// before it to save as boot.bak: the boot chain could not put boot.ini back.
std::string entry_without_original_message() {
    const std::string root = get_system_drive_root();
    return boot_ini_path() + " 中已经有" + app().product_name + "的启动项（" + root + "grldr=\"" +
           app().product_name + "\"），却没有加入它之前的 boot.ini 可以备份为 boot.bak，重启后无法把 boot.ini "
           "恢复原样。请先删除这一行，并把 [boot loader] 中的 default 和 timeout 改回原来的值，再部署" +
           kNothingWritten;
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
        const std::string unlocated = drive_location_message(path);
        if (!unlocated.empty()) return DeployStatus::failure(unlocated);
    }
    return DeployStatus::success();
}

DeployStatus Deployment::run(const std::vector<std::string>& located_paths,
                             const std::function<std::string()>& ghost_line,
                             const std::function<std::string()>& last_checks) {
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
    const std::string checked = last_checks ? last_checks() : std::string();
    if (!checked.empty()) return DeployStatus::failure(checked);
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
    // boot.bak must hold a boot.ini without the entry, or the boot chain cannot put
    // boot.ini back: without one, nothing is staged.
    if (route_ == BootRoute::boot_ini &&
        boot_ini_text_holds_entry(original_boot_ini(record_), get_system_drive_root(), app().product_name)) {
        if (left == LeftRecord::none) close_record();
        return DeployStatus::failure(entry_without_original_message());
    }
    for (const IntendedWrite& w : intended_writes(route_, ghost_line, record_)) {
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
        s = add_boot_ini_entry(original_boot_ini(record_), &touched, stop);
        std::string ini;
        RecordedFile* f = record_.find(boot_ini_path());
        if (f && read_whole_file(f->before.path, &ini)) f->written.push_back(content_hash(ini));
        save_record();  // boot.ini changed only by our values is known as ours even without it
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
    // Held until the last command: the program they run is the program's own.
    const Handle tool = ensure_bcdedit_tool(record_);
    if (!tool) {
        *problems += "无法写入 " + bcdedit_tool_path();
        return true;
    }
    if (record_.timeout_touched) {
        // Put back only while it is still the deployment's 5 seconds: a time-out the
        // user has set since, or one that cannot be read, is left as it is.
        const std::string restore = bcd_restore_timeout_command(record_.timeout_before, read_boot_manager_timeout());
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

namespace {

// A recorded file the take-back leaves for now: the program folder's bcdedit while the
// entry it has to remove is there, boot.bak while boot.ini is not back.
bool kept_back(const RecordedFile& f, bool entry_left, bool boot_ini_left) {
    if (entry_left && same_path(f.before.path, bcdedit_tool_path())) return true;
    return boot_ini_left && same_path(f.before.path, get_system_drive_root() + "boot.bak");
}

// The files marked in `keep`, in their order.
std::vector<RecordedFile> kept_files(const std::vector<RecordedFile>& files, const std::vector<bool>& keep) {
    std::vector<RecordedFile> kept;
    for (size_t i = 0; i < files.size(); ++i) {
        if (keep[i]) kept.push_back(files[i]);
    }
    return kept;
}

// Scratch files a write cut short may have left beside the files deployments write.
void remove_scratch_files() {
    for (const std::string& p : deployment_files()) remove_scratch_file(p);
}

}  // namespace

DeployStatus Deployment::take_back_everything() {
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(taking_back_);
    std::string problems;
    const bool entry_left = take_back_boot_entry(&problems);
    std::vector<bool> keep(record_.files.size(), false);
    bool boot_ini_left = false;
    for (size_t i : take_back_order(record_.files, get_system_drive_root())) {
        const FileSnapshot& before = record_.files[i].before;
        if (kept_back(record_.files[i], entry_left, boot_ini_left)) {
            keep[i] = true;
        } else if (!put_back_file(before)) {
            problems += (problems.empty() ? "无法恢复 " : "；无法恢复 ") + before.path;
            keep[i] = true;
            boot_ini_left = boot_ini_left || same_path(before.path, boot_ini_path());
        }
    }
    record_.files = kept_files(record_.files, keep);
    remove_scratch_files();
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
    std::vector<bool> keep(record_.files.size(), false);
    bool boot_ini_left = false;
    for (size_t i : take_back_order(record_.files, get_system_drive_root())) {
        const RecordedFile& f = record_.files[i];
        // The program folder's bcdedit was kept only for the entry's removal.
        const bool kept = kept_back(f, false, boot_ini_left);
        if (!kept && put_back_file(f.before)) continue;
        keep[i] = true;
        boot_ini_left = boot_ini_left || same_path(f.before.path, boot_ini_path());
        if (kept) {
            left += "\r\n- " + f.before.path + "：保存着 " + boot_ini_path() + " 原来的内容，暂时保留；" +
                    boot_ini_path() + " 恢复之后，在本程序中点击“取消”会把它也恢复原样";
            continue;
        }
        if (!f.before.existed) {
            left += "\r\n- " + f.before.path + "：去掉它的只读、隐藏和系统属性（attrib -r -h -s \"" + f.before.path +
                    "\"）后删除（del \"" + f.before.path + "\"）";
            continue;
        }
        // Its bytes as they were are kept beside it, never over a file that is there.
        left += keep_original_copy(f.before);
    }
    // What is left stays recorded: a later run (or copy) takes it back.
    record_.files = kept_files(record_.files, keep);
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
    // The image was looked at when the install was clicked; the countdown gives it
    // time to go (or to be replaced) before this.
    return deployment.run({app().data_folder, get_system_drive_root()}, build_reinstall_ghost_command,
                          install_image_refusal);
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
