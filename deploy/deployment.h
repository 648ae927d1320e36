// The one deployment that the install, the system backup and the system restore
// share: boot files, "ghostwj.bat" with their own Ghost line, the boot entry for this
// Windows, and the restart request. One Deployment record per dialog keeps to one
// deployment at a time and can undo what it staged.
//
// A step that fails stops the deployment before anything later is touched, and
// everything it wrote is taken back: files it made are removed, files that were there
// before get their bytes and attributes back, a boot entry made in part is removed,
// and no restart is requested. A cancel that arrives while it runs does the same.
// A machine the boot files cannot start (UEFI, or the boot.ini route without a
// loader for it) gets nothing written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/file_output.h"
#include "deploy/deploy_status.h"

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

    // Runs one deployment. `located_paths` are the paths whose drive goes into the
    // Ghost line: each must have a disk and partition number. Started nothing (and
    // returns a skipped status) while one runs or after one has asked for the restart.
    DeployStatus run(const std::vector<std::string>& located_paths, const std::function<std::string()>& ghost_line);

    // Takes back what the last deployment staged: its boot entry and "ghostwj.bat"
    // (or, after a stopped or failed one, what it could not put back then). Nothing
    // to take back is a success; skipped while a deployment runs.
    DeployStatus undo();

    // Asks a running deployment to stop at its next step and take back everything it
    // wrote (a cancel that arrives while it runs). No effect when none runs.
    void request_stop() {
        if (state_ == State::running) stop_requested_ = true;
    }

    // What a dialog's "取消" (or its close box) does with its deployment. Before one,
    // or once it has been taken back: close. After one: take it back, then close; a
    // take-back that fails keeps the dialog open with its message. During one: the
    // deployment stops at its next step and takes back everything it wrote; the
    // dialog closes when the deployment has returned (close_after_run()).
    struct CancelAnswer {
        bool close = false;
        DeployStatus status;
    };
    CancelAnswer cancel();
    // The last deployment was stopped by a cancel and everything it wrote is back as
    // it was: the dialog that started it closes now.
    bool close_after_run() const { return state_ == State::idle && stopped_by_cancel_ && !has_staged(); }

    State state() const { return state_; }
    bool has_staged() const { return staged_entry_ || staged_command_file_ || !left_to_put_back_.empty(); }

private:
    DeployStatus finish_stopped();
    DeployStatus failed(const std::string& message);
    // Removes the boot entry and puts every file back as it was before the run; what
    // could not be put back stays in left_to_put_back_. The failure names it.
    DeployStatus take_back_everything();
    DeployStatus remove_entry();

    State state_ = State::idle;
    BootRoute route_ = BootRoute::bcd;
    bool staged_entry_ = false;
    bool staged_command_file_ = false;
    bool stop_requested_ = false;
    bool stopped_by_cancel_ = false;
    std::vector<FileSnapshot> before_;           // the files this run may write, as they were
    std::vector<FileSnapshot> left_to_put_back_;  // of those, what a take-back could not restore
};

// The three deployments, each with its own Ghost line.
DeployStatus deploy_reinstall_and_restart(Deployment& deployment);
DeployStatus deploy_system_backup_and_restart(Deployment& deployment);
DeployStatus deploy_system_restore_and_restart(Deployment& deployment, const std::string& image_path);

// Shows a failed deployment's message to the user (a plain message box).
void show_deployment_failure(const DeployStatus& status);
