// The one deployment that the install, the system backup and the system restore
// share: boot files, "ghostwj.bat" with their own Ghost line, the boot entry for this
// Windows, and the restart request. One Deployment record per dialog keeps to one
// deployment at a time and can undo what it staged.
//
// A step that fails stops the deployment before anything later is touched, and
// everything it wrote is taken back: files it made are removed, files that were there
// before get their bytes and attributes back, a boot entry made in part is removed,
// the boot manager gets its time-out back, and no restart is requested. A cancel that
// arrives while it runs does the same, and a cancel after it takes back exactly as
// much.
// What was there before is recorded on the system drive before the first write
// (deploy/deployment_record.h) and kept until all of it has been put back: a run that
// finds a record left by an earlier one (killed, crashed, cut off by a power cut)
// builds on it, and its cancel puts back the user's own files. While another copy of
// the program holds its record open, this copy deploys nothing (it says so) and its
// cancel leaves that copy's deployment alone.
// A machine the boot files cannot start (UEFI, or the boot.ini route without a
// loader for it) gets nothing written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/file_output.h"
#include "deploy/deploy_status.h"
#include "deploy/deployment_record.h"

enum class BootRoute { bcd, boot_ini };

// Codes 4, 5 and 6 (Vista and later) start through the BCD store, all others through boot.ini.
BootRoute boot_route_for(int32_t windows_version_code);

// Whether this program's "grldr" starts from a "boot.ini" entry: without such a loader
// a deployment refuses the boot.ini route and writes nothing. The program takes it
// from its build (kBootIniLoaderCarried); tests that run the boot.ini steps with the
// default build's files set it.
bool boot_ini_loader_carried();
void set_boot_ini_loader_carried(bool carried);

class Deployment {
public:
    enum class State { idle, running, restart_requested };

    Deployment() = default;
    Deployment(const Deployment&) = delete;
    Deployment& operator=(const Deployment&) = delete;
    // Lets the record go to the next run (or copy) as it stands on disk.
    ~Deployment();

    // Runs one deployment. `located_paths` are the paths whose drive goes into the
    // Ghost line: each must have a disk and partition number. `last_checks` (when
    // given) runs after those, before anything is written: a message it gives refuses
    // the deployment. Started nothing (and returns a skipped status) while one runs or
    // after one has asked for the restart; refused with a message while another copy
    // of the program holds its record open.
    DeployStatus run(const std::vector<std::string>& located_paths, const std::function<std::string()>& ghost_line,
                     const std::function<std::string()>& last_checks = nullptr);

    // Takes back what the deployments recorded staged: the boot entry and the boot
    // manager's time-out, and every file put back as it was before them (a file they
    // made is removed). What cannot be put back stays recorded for the next take-back.
    // Nothing to take back is a success; skipped while a deployment or a take-back runs.
    DeployStatus undo();

    // Asks a running deployment to stop after its current step (file or command) and
    // take back everything it wrote (a cancel that arrives while it runs). No effect
    // when none runs.
    void request_stop() {
        if (state_ == State::running) stop_requested_ = true;
    }

    // What a dialog's "取消" (or its close box) does with its deployment. Before one,
    // or once it has been taken back: close (a record that a run which ended without
    // its take-back left is taken back first; one that another running copy holds is
    // that copy's). After one: take it back, then close; a take-back that fails keeps
    // the dialog open with its message, and when it fails a second time the dialog
    // closes all the same, its message naming what is left and how to remove it by
    // hand (the record stays for a later run). During one: the deployment stops at its
    // next step and takes back everything it wrote; the dialog closes when the
    // deployment has returned (close_after_run()). During a take-back: nothing.
    struct CancelAnswer {
        bool close = false;
        DeployStatus status;  // a message to show (with close: after the dialog has gone)
    };
    CancelAnswer cancel();
    // The last deployment was stopped by a cancel and everything it wrote is back as
    // it was: the dialog that started it closes now.
    bool close_after_run() const { return state_ == State::idle && stopped_by_cancel_ && !has_staged(); }

    State state() const { return state_; }
    bool has_staged() const { return owns_record_ && !record_.empty(); }

private:
    enum class LeftRecord { none, opened, held_by_another_copy, unreadable };
    // Takes the lock between copies and reads what an earlier run left on disk.
    LeftRecord open_left_record();
    // Records what this run may write that the record does not hold yet, and writes
    // the record to disk; a failure has written nothing else.
    DeployStatus open_record(const std::string& ghost_line);
    bool save_record();
    // The record is gone (all put back) or handed on: the lock goes.
    void close_record();
    DeployStatus refusal(const std::vector<std::string>& located_paths);
    DeployStatus finish_stopped();
    DeployStatus failed(const std::string& message);
    // Puts back the boot manager's time-out, removes the boot entry and puts every
    // recorded file back as it was; what could not be put back stays recorded. The
    // failure names it.
    DeployStatus take_back_everything();
    // The boot entry's part of it; true when the entry (or the time-out) is left.
    bool take_back_boot_entry(std::string* problems);
    // After a second take-back that failed: puts back what it still can and says what
    // is left and how to remove it by hand. What is left stays recorded for a later run.
    std::string give_up_take_back();
    DeployStatus stage(const std::string& ghost_line);
    DeployStatus before_boot_entry_command(size_t i);

    State state_ = State::idle;
    BootRoute route_ = BootRoute::bcd;
    bool stop_requested_ = false;
    bool stopped_by_cancel_ = false;
    bool taking_back_ = false;
    int failed_take_backs_ = 0;
    bool owns_record_ = false;
    // What the deployments changed, as it was before them; what is not put back yet.
    DeploymentRecord record_;
};

// The three deployments, each with its own Ghost line. The install looks at its
// image again before it writes (install_image_refusal).
DeployStatus deploy_reinstall_and_restart(Deployment& deployment);
DeployStatus deploy_system_backup_and_restart(Deployment& deployment);
DeployStatus deploy_system_restore_and_restart(Deployment& deployment, const std::string& image_path);

// Shows a failed deployment's message to the user (a plain message box).
void show_deployment_failure(const DeployStatus& status);
