// Restart countdown logic.
#include "deploy/restart_countdown.h"

#include "app/app_state.h"

std::string restart_button_caption(int32_t count) { return "立即重装" + std::to_string(count) + "S"; }

void RestartCountdown::on_created() {
    app().restart_countdown = 30;
    close_pending_ = false;
}

RestartCountdown::Tick RestartCountdown::on_tick() {
    Tick t;
    // The count is read before it goes down: a tick that arrives during a deployment
    // started at 0 still finds 0 (and starts no second one).
    const int32_t count = app().restart_countdown;
    t.caption = restart_button_caption(count);
    if (count == 0) {
        t.deployed = deployment_.state() == Deployment::State::idle;
        t.status = deploy();
    }
    app().restart_countdown -= 1;
    return t;
}

DeployStatus RestartCountdown::on_restart_now() { return deploy(); }

DeployStatus RestartCountdown::deploy() {
    DeployStatus s = deploy_reinstall_and_restart(deployment_);
    if (cancel_during_run_) {
        cancel_during_run_ = false;
        close_pending_ = !deployment_.has_staged();
    }
    return s;
}

RestartCountdown::Cancel RestartCountdown::on_cancel() {
    Cancel c;
    if (deployment_.state() == Deployment::State::running) {
        deployment_.request_stop();
        cancel_during_run_ = true;
        return c;
    }
    c.status = deployment_.undo();
    c.close = c.status.ok;
    return c;
}
