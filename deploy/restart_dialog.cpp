// RestartDialog: the countdown on "立即重装", the deployment at 0 or at a click, and
// the cancel that takes a deployment back.
#include "deploy/restart_dialog.h"

#include "deploy/dialog_frame.h"
#include "deploy/dialog_ids.h"
#include "deploy/restart_countdown.h"
#include "state/app_state.h"
#include "ui/kit.h"

namespace {

struct RestartDialog {
    ui::Window window;  // "系统即将重新启动", 371 x 159
    ui::Label 标签1;
    ui::Button 按钮1, 按钮2;
    ui::Timer 时钟1;
    RestartCountdown countdown;
    bool closed = false;
    std::function<void()> on_closed;
};

const char kNotice[] =
    "一键重装系统已部署完成，系统重启后马上进入自动重装界\r\n\r\n面。点击 “取消” 按钮将会撤销本次重装任务。";

void close_dialog(RestartDialog& d) {
    if (d.closed) return;
    d.closed = true;
    d.时钟1.set_period(0);
    d.window.destroy_later();
    if (d.on_closed) d.on_closed();
}

// Once the count has stopped for good (a failed deployment, a cancel), the timer
// stops and "取消" is what the dialog offers.
void stop_count_if_stopped(RestartDialog& d) {
    if (!d.countdown.count_stopped()) return;
    d.时钟1.set_period(0);
    d.按钮1.set_enabled(false);
}

// After a deployment returned: a cancel that arrived while it ran closes the dialog
// now that it has been taken back; a failure stops the count and is shown.
void after_deployment(RestartDialog& d, const DeployStatus& status) {
    if (d.countdown.close_pending()) {
        close_dialog(d);
        return;
    }
    if (d.closed) return;
    stop_count_if_stopped(d);
    show_deployment_failure(status);
}

void on_restart_dialog_created(RestartDialog& d) {
    d.countdown.on_created();
    d.时钟1.set_period(1000);
}

void on_restart_countdown_tick(RestartDialog& d) {
    if (d.closed) return;
    // The caption shows the count before the deployment that a 0 starts.
    d.按钮1.set_text(restart_button_caption(app().restart_countdown));
    RestartCountdown::Tick t = d.countdown.on_tick();
    if (t.deployed) after_deployment(d, t.status);
}

void on_restart_now_click(RestartDialog& d) {
    if (d.closed) return;
    after_deployment(d, d.countdown.on_restart_now());
}

void on_restart_cancel_click(RestartDialog& d) {
    if (d.closed) return;
    // The count stops for good: a cancel never leads to a deployment at 0.
    d.时钟1.set_period(0);
    RestartCountdown::Cancel c = d.countdown.on_cancel();
    if (c.close) {
        close_dialog(d);
        // A take-back that failed twice: what is left, and how to remove it by hand.
        show_deployment_failure(c.status);
        return;
    }
    // While the deployment runs it stops at its next step and the dialog closes
    // after it (after_deployment); otherwise the take-back failed: say why.
    stop_count_if_stopped(d);
    show_deployment_failure(c.status);
}

}  // namespace

namespace {
RestartDialogOpener g_opener = nullptr;
}  // namespace

RestartDialogOpener set_restart_dialog_opener(RestartDialogOpener opener) {
    RestartDialogOpener previous = g_opener;
    g_opener = opener;
    return previous;
}

void show_restart_dialog(std::function<void()> on_closed) {
    if (g_opener) {
        g_opener();
        return;
    }
    RestartDialog d;
    d.on_closed = std::move(on_closed);
    if (!d.window.create("系统即将重新启动", 371, 159, RGB(255, 255, 255))) return;
    const HWND h = d.window.hwnd();
    // The close box does what "取消" does: it takes a deployment back.
    give_system_caption(h);
    // The notice's first line (25 characters) must fit the label's width, and its three
    // lines its height: a 12-pixel face, where the kit's default of 14 would wrap it.
    ui::TextStyle notice_style;
    notice_style.height = 12;
    d.标签1.create(h, dialog_ids::标签(1), ui::Place{24, 16, 344, 56}, kNotice, RGB(51, 51, 51), notice_style);
    d.标签1.set_wrap(true);
    d.按钮1.create(h, dialog_ids::按钮(1), ui::Place{40, 80, 104, 32}, "立即重装", dialog_button_look());
    d.按钮2.create(h, dialog_ids::按钮(2), ui::Place{184, 80, 104, 32}, "取消", dialog_button_look(true));
    d.时钟1.create(h, dialog_ids::时钟1);
    d.时钟1.on_tick([&d] { on_restart_countdown_tick(d); });
    d.按钮1.on_click([&d] { on_restart_now_click(d); });
    d.按钮2.on_click([&d] { on_restart_cancel_click(d); });
    d.window.on_close_box([&d] { on_restart_cancel_click(d); });
    d.window.on_destroy([&d] { d.closed = true; });
    on_restart_dialog_created(d);
    d.window.run_modal();
}
