// Restart countdown logic.
#include "deploy/restart_countdown.h"

#include "state/app_state.h"

std::string restart_button_caption(int32_t count) { return "立即重装" + std::to_string(count) + "S"; }

void RestartCountdown::on_created() { app().restart_countdown = 30; }

RestartCountdown::Tick RestartCountdown::on_tick() {
    Tick t;
    // The count is read before it goes down: a tick that arrives during a deployment
    // started at 0 still finds 0 (and starts no second one).
    const int32_t count = app().restart_countdown;
    t.caption = restart_button_caption(count);
    if (count_stopped_) return t;
    if (count == 0) {
        t.deployed = deployment_.state() == Deployment::State::idle;
        t.status = deploy();
    }
    app().restart_countdown -= 1;
    return t;
}

// A click or a tick that arrives while a deployment runs starts nothing (and changes
// nothing about the running one).
DeployStatus RestartCountdown::on_restart_now() { return deploy(); }

DeployStatus RestartCountdown::deploy() {
    if (count_stopped_) return DeployStatus::failure("");
    const DeployStatus s = deploy_reinstall_and_restart(deployment_);
    // After a failure the machine is never restarted from this dialog.
    if (!s.ok && !s.message.empty()) count_stopped_ = true;
    return s;
}

RestartCountdown::Cancel RestartCountdown::on_cancel() {
    count_stopped_ = true;
    const Deployment::CancelAnswer a = deployment_.cancel();
    Cancel c;
    c.close = a.close;
    c.status = a.status;
    return c;
}
