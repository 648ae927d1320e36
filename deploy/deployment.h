// The one deployment that the install, the system backup and the system restore
// share: boot files, "ghostwj.bat" with their own Ghost line, the boot entry for this
// Windows, and the restart request. One Deployment record per dialog keeps to one
// deployment at a time and can undo what it staged.
//
// A step that fails stops the deployment before anything later is touched, and
// everything it wrote is taken back: files it made are removed, files that were there
// before get their bytes and attributes back, a boot entry made in part is removed,
// and no restart is requested. A cancel that arrives while it runs does the same, and
// a cancel after it takes back exactly as much: what was recorded before the run is
// kept until it has all been put back.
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

    // Takes back what the last deployment staged: its boot entry, and every file it
    // may have written put back as it was before it (a file it made is removed). What
    // cannot be put back stays recorded for the next take-back. Nothing to take back
    // is a success; skipped while a deployment runs.
    DeployStatus undo();

    // Asks a running deployment to stop after its current step (file or command) and
    // take back everything it wrote (a cancel that arrives while it runs). No effect
    // when none runs.
    void request_stop() {
        if (state_ == State::running) stop_requested_ = true;
    }

    // What a dialog's "取消" (or its close box) does with its deployment. Before one,
    // or once it has been taken back: close. After one: take it back, then close; a
    // take-back that fails keeps the dialog open with its message, and when it fails a
    // second time the dialog closes all the same, its message naming what is left and
    // how to remove it by hand. During one: the deployment stops at its next step and
    // takes back everything it wrote; the dialog closes when the deployment has
    // returned (close_after_run()).
    struct CancelAnswer {
        bool close = false;
        DeployStatus status;  // a message to show (with close: after the dialog has gone)
    };
    CancelAnswer cancel();
    // The last deployment was stopped by a cancel and everything it wrote is back as
    // it was: the dialog that started it closes now.
    bool close_after_run() const { return state_ == State::idle && stopped_by_cancel_ && !has_staged(); }

    State state() const { return state_; }
    bool has_staged() const { return staged_entry_ || !before_.empty(); }

private:
    DeployStatus finish_stopped();
    DeployStatus failed(const std::string& message);
    // Removes the boot entry and puts every recorded file back as it was before the
    // run; what could not be put back stays recorded. The failure names it.
    DeployStatus take_back_everything();
    // After a second take-back that failed: puts back what it still can and says what
    // is left and how to remove it by hand. Nothing stays recorded.
    std::string give_up_take_back();
    DeployStatus stage(const std::function<std::string()>& ghost_line);

    State state_ = State::idle;
    BootRoute route_ = BootRoute::bcd;
    bool staged_entry_ = false;  // a BCD entry that this deployment may have made
    bool stop_requested_ = false;
    bool stopped_by_cancel_ = false;
    int failed_take_backs_ = 0;
    // The files this deployment may write, as they were before it; those not yet put back.
    std::vector<FileSnapshot> before_;
};

// The three deployments, each with its own Ghost line.
DeployStatus deploy_reinstall_and_restart(Deployment& deployment);
DeployStatus deploy_system_backup_and_restart(Deployment& deployment);
DeployStatus deploy_system_restore_and_restart(Deployment& deployment, const std::string& image_path);

// Shows a failed deployment's message to the user (a plain message box).
void show_deployment_failure(const DeployStatus& status);
