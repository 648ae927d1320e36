// The system backup and system restore windows of the tools page.
#include <windows.h>
#include <commdlg.h>

#include <functional>
#include <string>

#include "deploy/dialog_frame.h"
#include "deploy/dialog_ids.h"
#include "deploy/stage_checks.h"
#include "deploy/system_image.h"
#include "base/wide_path.h"
#include "state/app_state.h"
#include "ui/kit.h"

namespace {

// The open-file dialog, its library loaded the first time it is needed: the program
// starts without it. The wide one: the name chosen comes back as it is, so that a
// character code page 936 lacks shows as "?" instead of as a look-alike that names
// another file.
BOOL open_file_dialog(OPENFILENAMEW* ofn) {
    using Fn = BOOL(WINAPI*)(OPENFILENAMEW*);
    static const Fn fn = [] {
        HMODULE dll = LoadLibraryA("comdlg32.dll");
        return dll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, "GetOpenFileNameW"))) : nullptr;
    }();
    return fn ? fn(ofn) : FALSE;
}

// The checks before a deployment is started (none while one runs or after one has
// asked for the restart: the deployment starts nothing then). A refusal is said in a
// message and nothing is staged; true when refused.
bool refused_before_staging(const Deployment& deployment, const std::function<std::string()>& check) {
    if (deployment.state() != Deployment::State::idle) return false;
    const std::string refusal = check();
    if (refusal.empty()) return false;
    show_deployment_failure(DeployStatus::failure(refusal));
    return true;
}

// What both windows do with their deployment, W being either window.
//
// "取消" or the close box: before a deployment the window closes; after one it is
// taken back first (a failed take-back keeps the window and says why, a second one
// closes it, saying what is left); during one it stops at its next step, takes back
// everything it wrote, and the window closes after it (after_deployment).
template <class W>
void cancel_deployment(W& w) {
    if (w.closing) return;
    const Deployment::CancelAnswer a = w.deployment.cancel();
    if (!a.close) {
        show_deployment_failure(a.status);
        return;
    }
    w.closing = true;
    w.window.destroy_later();
    show_deployment_failure(a.status);
}

// After a deployment returned: closes the window when a cancel came while it ran and
// everything has been taken back; otherwise shows its failure.
template <class W>
void after_deployment(W& w, const DeployStatus& status) {
    if (w.closing) return;
    if (!w.deployment.close_after_run()) {
        show_deployment_failure(status);
        return;
    }
    w.closing = true;
    w.window.destroy_later();
}

}  // namespace

// ---- SystemBackupWindow ------------------------------------------------------------------

namespace {

struct SystemBackupWindow {
    ui::Window window;  // "系统备份", 380 x 177
    ui::Label 标签1, 标签2;
    ui::Button 按钮1, 按钮2;
    Deployment deployment;
    bool closing = false;
};

void on_system_backup_window_created(SystemBackupWindow& w) { w.标签1.set_text(system_backup_target_text()); }

void on_system_backup_ok_click(SystemBackupWindow& w) {
    if (w.closing) return;
    // The backup is staged only when it can run: a folder to write into, room for it.
    if (refused_before_staging(w.deployment, system_backup_refusal)) return;
    after_deployment(w, deploy_system_backup_and_restart(w.deployment));
}

// "【取消】 撤销本次操作"; the close box does the same.
void on_system_backup_cancel_click(SystemBackupWindow& w) { cancel_deployment(w); }

}  // namespace

void show_system_backup_window() {
    SystemBackupWindow w;
    if (!w.window.create("系统备份", 380, 177, RGB(255, 255, 255))) return;
    const HWND h = w.window.hwnd();
    give_system_caption(h);
    w.标签1.create(h, dialog_ids::标签(1), ui::Place{19, 16, 352, 32}, "");
    w.标签1.set_wrap(true);
    w.标签2.create(h, dialog_ids::标签(2), ui::Place{16, 64, 352, 32},
                   "【确定】 重启自动备份       【取消】 撤销本次操作");
    w.按钮1.create(h, dialog_ids::按钮(1), ui::Place{56, 112, 96, 32}, "确定", dialog_button_look());
    w.按钮2.create(h, dialog_ids::按钮(2), ui::Place{208, 112, 96, 32}, "取消", dialog_button_look(true));
    w.按钮1.on_click([&w] { on_system_backup_ok_click(w); });
    w.按钮2.on_click([&w] { on_system_backup_cancel_click(w); });
    w.window.on_close_box([&w] { on_system_backup_cancel_click(w); });
    on_system_backup_window_created(w);
    w.window.run_modal();
}

// ---- SystemRestoreWindow -----------------------------------------------------------------

namespace {

struct SystemRestoreWindow {
    ui::Window window;  // "还原系统", 400 x 191
    ui::Label 标签1, 标签2;
    ui::EditBox 编辑框1;
    ui::Button 按钮1, 按钮2;
    std::string chosen_name;  // the file confirmed in the open-file dialog
    Deployment deployment;
    bool closing = false;
};

void on_system_restore_window_created(SystemRestoreWindow& w) {
    const RestorePathField field = initial_restore_path_field();
    if (field.red) w.编辑框1.set_text_color(RGB(255, 0, 0));
    w.按钮2.set_enabled(field.restore_enabled);
    w.编辑框1.set_text(field.text);
}

void on_system_restore_browse_click(SystemRestoreWindow& w) {
    wchar_t name[MAX_PATH * 4] = L"";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = w.window.hwnd();
    // The filter's pieces end in a zero each, the list in a second one: all of it widened.
    size_t filter_length = 0;
    while (kGhoFileFilter[filter_length] || kGhoFileFilter[filter_length + 1]) ++filter_length;
    const std::wstring filter = widen(std::string(kGhoFileFilter, filter_length + 2));
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name / sizeof name[0];
    const std::wstring initial = widen(app().data_folder);
    ofn.lpstrInitialDir = initial.c_str();
    // The BCD commands of a restore run in the program folder: the dialog must not
    // move the process's current folder.
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // A name that code page 936 cannot write keeps its "?": "立即还原" refuses it.
    if (open_file_dialog(&ofn)) w.chosen_name = narrow_exactly(name);
    if (!w.编辑框1.exists()) return;
    if (w.chosen_name.empty()) {
        w.按钮2.set_enabled(false);
        return;
    }
    w.编辑框1.set_text(w.chosen_name);
    w.按钮2.set_enabled(true);
}

void on_system_restore_now_click(SystemRestoreWindow& w) {
    if (w.closing) return;
    const std::string path = w.编辑框1.text();
    if (path.empty()) return;
    // The restore is staged only from an image that can serve: an existing file off
    // the system partition, named by a full path that DOS and the Ghost line can take.
    if (refused_before_staging(w.deployment, [&path] { return system_restore_refusal(path); })) return;
    after_deployment(w, start_system_restore(w.deployment, path));
}

// The close box: the window has no "取消", so closing it takes a deployment back as
// the backup window's "取消" does.
void on_system_restore_close_click(SystemRestoreWindow& w) { cancel_deployment(w); }

}  // namespace

void show_system_restore_window() {
    SystemRestoreWindow w;
    if (!w.window.create("还原系统", 400, 191, RGB(255, 255, 255))) return;
    const HWND h = w.window.hwnd();
    give_system_caption(h);
    w.标签1.create(h, dialog_ids::标签(1), ui::Place{33, 8, 280, 24}, "系统镜像所在的路径");
    if (!w.编辑框1.create(h, dialog_ids::编辑框(1), ui::Place{32, 40, 280, 24}, "", RGB(0, 0, 0))) {
        DestroyWindow(h);
        return;
    }
    w.按钮1.create(h, dialog_ids::按钮(1), ui::Place{320, 40, 56, 24}, "浏览", dialog_button_look());
    w.标签2.create(h, dialog_ids::标签(2), ui::Place{33, 72, 360, 32},
                   "*如无特殊要求，默认即可。路径中请不要有空格或者中文。");
    w.标签2.set_wrap(true);
    w.按钮2.create(h, dialog_ids::按钮(2), ui::Place{109, 113, 128, 32}, "立即还原", dialog_button_look());
    w.按钮1.on_click([&w] { on_system_restore_browse_click(w); });
    w.按钮2.on_click([&w] { on_system_restore_now_click(w); });
    w.window.on_close_box([&w] { on_system_restore_close_click(w); });
    on_system_restore_window_created(w);
    w.window.run_modal();
}
