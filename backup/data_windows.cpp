// The data backup and data restore windows of the tools page: their templates, their
// handlers and the worker that runs the per-category copy for each ticked category.
//
// A run belongs to one opening of a window. The worker writes only through the
// kit's control handles of that opening (a write to a control that is gone is
// dropped), stops after the file it is copying once the window is gone, and then
// shows no box and destroys nothing. One run at a time uses each file list.
#include "backup/data_windows.h"

#include <windows.h>

#include <atomic>
#include <memory>

#include "base/processes.h"
#include "base/wait.h"
#include "base/wide_path.h"
#include "resources/resource_ids.h"
#include "state/app_state.h"
#include "ui/embedded_pictures.h"

namespace {

namespace id = data_window_ids;

const COLORREF kInk = RGB(51, 51, 51);
const COLORREF kSoftText = RGB(110, 120, 134);
const COLORREF kBlue = RGB(30, 136, 229);

// Where one window's controls lie and what they say (left, top inside the window).
struct WindowTemplate {
    const char* caption;
    ui::Place label1, label2;
    ui::Place picture1, check1, picture3, check2, picture2, check3;
    ui::Place bar, percent, file_text, button;
    const char* check_texts[3];
    const char* ready_text;
    const char* button_text;
    const char* end_text;
};

const WindowTemplate kBackupTemplate = {
    "备份资料",
    {24, 24, 296, 24}, {24, 48, 256, 24},
    {32, 96, 24, 24}, {72, 102, 112, 24}, {32, 136, 24, 24}, {72, 142, 112, 24}, {32, 176, 24, 24}, {72, 181, 112, 24},
    // The percent text is as wide as the restore window's, so "100.00%" is not cut.
    {18, 221, 296, 16}, {156, 221, 83, 16}, {22, 250, 248, 16}, {92, 270, 128, 32},
    {"备份 我的文档", "备份 我的收藏夹", "备份 桌面文件"},
    "准备备份",
    "开始备份",
    "备份完成",
};

const WindowTemplate kRestoreTemplate = {
    "恢复资料",
    {22, 8, 296, 24}, {22, 32, 256, 24},
    {30, 80, 24, 24}, {70, 86, 112, 24}, {30, 120, 24, 24}, {70, 126, 112, 24}, {30, 160, 24, 24}, {70, 165, 112, 24},
    {16, 205, 296, 16}, {149, 205, 83, 16}, {20, 234, 248, 16}, {90, 254, 128, 32},
    {"恢复 我的文档", "恢复 我的收藏夹", "恢复 桌面文件"},
    "准备恢复",
    "开始恢复",
    "恢复完成",
};

const int kWindowWidth = 335, kWindowHeight = 340, kWindowLeft = 50, kWindowTop = 50;

ui::TextStyle text_style(int height, bool bold = false) {
    ui::TextStyle s;
    s.height = height;
    s.bold = bold;
    return s;
}

// One opening of a window and its run; shared by the window's handlers and the worker.
struct WindowRun {
    UserDataWindow controls;  // handles of this opening's controls
    CopyDirection direction = CopyDirection::backup;
    const WindowTemplate* layout = nullptr;
    std::atomic<bool> window_gone{false};  // set on the UI thread when the window is destroyed
    std::atomic<bool> running{false};      // from the click until the worker ends
};

// The file lists: each is used by one run at a time.
std::atomic<bool> g_backup_list_in_use{false};
std::atomic<bool> g_restore_list_in_use{false};

std::atomic<bool>& list_in_use(CopyDirection d) {
    return d == CopyDirection::backup ? g_backup_list_in_use : g_restore_list_in_use;
}
std::vector<std::wstring>& file_list(CopyDirection d) {
    return d == CopyDirection::backup ? app().backup_files : app().restore_files;
}

// Progress shown in the run's window; a window that is gone asks the copy to stop.
class WindowProgress : public CopyProgress {
public:
    explicit WindowProgress(const WindowRun& run) : run_(run) {}
    void set_file_text(const std::string& text) override { run_.controls.透明标签2.set_text(text); }
    void set_bar(int position) override { run_.controls.进度条1.set_position(position); }
    void set_percent_text(const std::string& text) override { run_.controls.透明标签1.set_text(text); }
    bool stop_requested() override { return run_.window_gone; }

private:
    const WindowRun& run_;
};

// The worker of one run: the ticked categories in table order, then the end text,
// the box and the window's destruction.
void copy_ticked_categories(const std::shared_ptr<WindowRun>& run) {
    const UserDataWindow& w = run->controls;
    w.按钮1.set_enabled(false);

    // A window opened again while the run of its earlier opening is still finishing
    // its current file waits for that run to let go of the list.
    std::atomic<bool>& in_use = list_in_use(run->direction);
    while (in_use.exchange(true)) {
        if (run->window_gone) return;
        wait_pumping_messages(50);
    }

    const ui::CheckBox* boxes[3] = {&w.选择框1, &w.选择框2, &w.选择框3};
    LeftBehind left;
    bool stopped = false;
    std::vector<std::wstring>& list = file_list(run->direction);
    const auto& categories = user_data_categories();
    for (size_t i = 0; i < categories.size(); ++i) {
        list.clear();
        if (run->window_gone) {
            stopped = true;
            break;
        }
        // Each box is read when its category's turn comes.
        if (!boxes[i]->checked()) continue;
        WindowProgress progress(*run);
        const CategoryCopyResult r =
            copy_user_data_category(categories[i].category, run->direction, app().data_folder, list, progress);
        left.add(r);
        if (r.stopped) {
            stopped = true;
            break;
        }
    }
    in_use = false;

    if (stopped || run->window_gone) return;  // the window is gone: nothing more to show
    w.透明标签2.set_text(run->layout->end_text);
    w.按钮1.set_enabled(true);
    // Wide, so that the names of the files left behind show as they are.
    const std::wstring message = data_copy_end_message(run->direction, left);
    MessageBoxW(nullptr, message.c_str(), widen("信息：").c_str(),
                MB_OK | MB_TASKMODAL | (left.empty() ? 0 : MB_ICONWARNING));
    // Destroyed on the UI thread, and only if it is still this opening's window.
    ui::run_on_ui([run]() {
        if (!run->window_gone && IsWindow(run->controls.window.hwnd())) DestroyWindow(run->controls.window.hwnd());
    });
}

DWORD WINAPI run_data_copy_thread(LPVOID parameter) {
    std::unique_ptr<std::shared_ptr<WindowRun>> run(static_cast<std::shared_ptr<WindowRun>*>(parameter));
    copy_ticked_categories(*run);
    (*run)->running = false;
    return 0;
}

// The start button: one run per opening; the button is disabled at once, before
// the worker starts, so a second click cannot start a second run.
void on_data_copy_start_click(const std::shared_ptr<WindowRun>& run) {
    if (run->running.exchange(true)) return;
    run->controls.按钮1.set_enabled(false);
    auto* parameter = new std::shared_ptr<WindowRun>(run);
    if (start_detached_thread(run_data_copy_thread, parameter)) return;
    delete parameter;
    run->running = false;
    run->controls.按钮1.set_enabled(true);
}

bool build(UserDataWindow& w, const WindowTemplate& t) {
    if (!w.window.create(t.caption, kWindowWidth, kWindowHeight, RGB(255, 255, 255),
                         LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_APP))))
        return false;
    const HWND top = w.window.hwnd();
    // A plain window with Windows' own caption bar and close button, at its place.
    SetWindowLongPtrA(top, GWL_STYLE, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN);
    SetWindowPos(top, nullptr, kWindowLeft, kWindowTop, kWindowWidth, kWindowHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    w.标签1.create(top, id::标签(1), t.label1, "*智能备份，一键备份QQ聊天记录、收藏夹等", kSoftText, text_style(13));
    w.标签2.create(top, id::标签(2), t.label2, "*超好体验、超高享受！", kSoftText, text_style(13));
    w.图片框1.create(top, id::图片框(1), t.picture1, picture(IDR_PIC_CATEGORY_DOCUMENTS));
    w.选择框1.create(top, id::选择框(1), t.check1, t.check_texts[0], text_style(12));
    w.图片框3.create(top, id::图片框(3), t.picture3, picture(IDR_PIC_CATEGORY_FAVOURITES));
    w.选择框2.create(top, id::选择框(2), t.check2, t.check_texts[1], text_style(12));
    w.图片框2.create(top, id::图片框(2), t.picture2, picture(IDR_PIC_CATEGORY_DESKTOP));
    w.选择框3.create(top, id::选择框(3), t.check3, t.check_texts[2], text_style(12));
    // The percent text lies over the bar: created first, it stays above it.
    w.透明标签1.create(top, id::透明标签(1), t.percent, "0%", kInk, text_style(11));
    w.进度条1.create(top, id::进度条1, t.bar);
    w.透明标签2.create(top, id::透明标签(2), t.file_text, t.ready_text, kInk, text_style(12));
    ui::ButtonLook look;
    look.fill = kBlue;
    w.按钮1.create(top, id::按钮1, t.button, t.button_text, look, text_style(14, true));
    return true;
}

// Builds a window afresh from its template, wires it and shows it modal; returns
// when it is gone.
void show_user_data_window(UserDataWindow& w, CopyDirection direction, const WindowTemplate& t) {
    if (!build(w, t)) return;
    auto run = std::make_shared<WindowRun>();
    run->controls = w;
    run->direction = direction;
    run->layout = &t;
    w.按钮1.on_click([run]() { on_data_copy_start_click(run); });
    // The close request is never refused; the window goes at once.
    w.window.on_close_request([]() { return true; });
    w.window.on_destroy([run]() { run->window_gone = true; });
    w.window.run_modal();
}

}  // namespace

std::wstring data_copy_end_message(CopyDirection direction, const LeftBehind& left) {
    const bool backup = direction == CopyDirection::backup;
    if (left.empty()) return widen(backup ? "资料备份完成" : "恢复备份完成");
    std::string lines = backup ? "资料备份结束" : "恢复备份结束";
    if (!left.files.empty()) lines += "，有" + std::to_string(left.files.size()) + "个文件无法复制";
    if (!left.folders.empty()) lines += "\n" + unread_folders_line(left.folders.size(), direction);
    return widen(lines) + L"\n" + failed_names_text(left);
}

void show_data_backup_window() {
    DataBackupWindow w;
    show_user_data_window(w, CopyDirection::backup, kBackupTemplate);
}

void show_data_restore_window() {
    DataRestoreWindow w;
    // Its created event has nothing to do.
    show_user_data_window(w, CopyDirection::restore, kRestoreTemplate);
}
