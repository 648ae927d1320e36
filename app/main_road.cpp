// The main road on the main window: the check sequences of the two check pages, the
// pre-install backup, the catalogue list and its load, the install click and the
// image download that ends in the restart countdown.
#include "app/main_road.h"

#include <windows.h>

#include <cmath>
#include <cstdio>

#include "app/main_window.h"
#include "app/navigation.h"
#include "backup/user_data_copy.h"
#include "base/handles.h"
#include "base/processes.h"
#include "base/wait.h"
#include "base/wide_path.h"
#include "catalogue/catalogue.h"
#include "catalogue/check_rows.h"
#include "deploy/deployment.h"
#include "deploy/restart_dialog.h"
#include "deploy/stage_checks.h"
#include "http/http_client.h"
#include "resources/resource_ids.h"
#include "state/app_state.h"
#include "ui/embedded_pictures.h"

namespace {

const char kNoAddressText[] = "获取系统下载地址失败！重启软件重试！";
const char kInfoCaption[] = "信息：";
// How long the tip of the download's start shows.
const int kStartTipShownMs = 6000;

// A check row of a page: its label, bar and status picture.
class WindowCheckRow : public CheckRowView {
public:
    WindowCheckRow(ui::Label& label, ui::ProgressBar& bar, ui::PictureBox& box) : label_(label), bar_(bar), box_(box) {}
    void set_caption(const std::string& text) override { label_.set_text(text); }
    void set_colour(uint32_t colorref) override { label_.set_text_color(colorref); }
    void set_bar(int position) override { bar_.set_position(position); }
    void set_icon(CheckIcon icon) override {
        int id = IDR_PIC_STATUS_PENDING;
        switch (icon) {
            case CheckIcon::pending: id = IDR_PIC_STATUS_PENDING; break;
            case CheckIcon::running: id = IDR_PIC_STATUS_RUNNING; break;
            case CheckIcon::passed: id = IDR_PIC_STATUS_PASSED; break;
            case CheckIcon::failed: id = IDR_PIC_STATUS_FAILED; break;
        }
        box_.set_picture(picture(id));
    }

private:
    ui::Label& label_;
    ui::ProgressBar& bar_;
    ui::PictureBox& box_;
};

// The five system-information labels of a check page, written from a worker thread
// (the kit hands each text to the UI thread).
void show_system_info(ui::Label& os, ui::Label& language, ui::Label& root, ui::Label& file_system,
                      ui::Label& data_folder) {
    const SystemInfoTexts t = make_system_info_texts(app().system_info.os_name, app().data_folder);
    os.set_text(t.os);
    language.set_text(t.language);
    root.set_text(t.root);
    file_system.set_text(t.file_system);
    data_folder.set_text(t.data_folder);
}

DWORD WINAPI run_reinstall_system_info_thread(void*) {
    MainWindow& w = main_window();
    show_system_info(w.标签EX4, w.标签EX6, w.标签EX5, w.标签EX7, w.标签EX8);
    return 0;
}

DWORD WINAPI run_tools_system_info_thread(void*) {
    MainWindow& w = main_window();
    show_system_info(w.标签EX30, w.标签EX31, w.标签EX32, w.标签EX33, w.标签EX34);
    return 0;
}

void start_worker(LPTHREAD_START_ROUTINE entry) { start_detached_thread(entry); }

// ---- Catalogue list ----

class WindowCatalogueView : public CatalogueView {
public:
    void delete_all_rows() override { list().delete_all_rows(); }
    void append_row() override { list().add_row(); }
    void set_row_picture(int row) override { list().set_cell_picture(row, 1, 1); }
    void set_cell_title(int row, int column, const std::string& text) override {
        list().set_cell_text(row, column, text, list().cell_extra(row, column));
    }
    void set_cell_extra(int row, int column, const std::string& text) override {
        list().set_cell_text(row, column, list().cell_text(row, column), text);
    }
    void reapply_install_column_style() override { list().apply_column_style(4); }
    void redraw() override {
        HWND h = list().hwnd();
        ui::run_on_ui([h] {
            if (IsWindow(h)) RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        });
    }
    void show_failure(const std::string& text) override { main_window().标签EX15.set_text(text); }
    void set_refresh_enabled(bool enabled) override { main_window().按钮EX1.set_enabled(enabled); }

private:
    static ui::ReportList& list() { return main_window().超级列表框EX1; }
};

// The new names replace AppState.section_names and the old rows go, in one step on
// the UI thread, so no click sees an old row beside the new names.
void hand_over_section_names(std::vector<std::string> names) {
    ui::run_on_ui([names = std::move(names)]() mutable {
        app().section_names = std::move(names);
        main_window().超级列表框EX1.delete_all_rows();
    });
}

void load_image_catalogue() {
    WindowCatalogueView view;
    load_catalogue(
        app().site_url, app().data_folder, [] { return check_internet_reachable(); },
        [](const std::string& url) {
            HttpRequestOptions options;
            options.url = url;
            options.max_body_bytes = kCatalogueBodyLimit;
            return send_http_request(options);
        },
        view, hand_over_section_names);
}

// ---- Pre-install backup ----

class BackupPageProgress : public CopyProgress {
public:
    void set_file_text(const std::string& text) override { main_window().标签EX13.set_text(text); }
    void set_bar(int position) override { main_window().进度条EX4.set_position(position); }
    void set_percent_text(const std::string& text) override { main_window().标签EX14.set_text(text); }
};

// A worker's message box: shown by the UI thread, modal to the main window, and
// waited for here until it has been answered. Wide, so that file names show as they are.
void show_box_over_main_window(const std::wstring& text) {
    Handle answered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const HWND owner = main_window().window.hwnd();
    const std::wstring caption = widen(kInfoCaption);
    if (!answered) {
        MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK);
        return;
    }
    const HANDLE event = answered.get();
    ui::run_on_ui([owner, text, caption, event] {
        MessageBoxW(IsWindow(owner) ? owner : nullptr, text.c_str(), caption.c_str(), MB_OK);
        SetEvent(event);
    });
    WaitForSingleObject(event, INFINITE);
}

void backup_user_data_before_reinstall() {
    MainWindow& w = main_window();
    w.图片按钮EX7.set_enabled(false);
    app().busy_state = BusyState::job_running;
    ui::CheckBox* boxes[3] = {&w.选择框EX1, &w.选择框EX2, &w.选择框EX3};
    BackupPageProgress progress;
    LeftBehind left;
    for (const UserDataCategoryInfo& c : user_data_categories()) {
        app().reinstall_backup_files.clear();
        if (!boxes[static_cast<int>(c.category) - 1]->checked()) continue;
        const CategoryCopyResult r = copy_user_data_category(c.category, CopyDirection::backup, app().data_folder,
                                                             app().reinstall_backup_files, progress);
        left.add(r);
    }
    // Nothing left behind is passed over: the user learns how many files and which
    // before going on, with the page still as during the run until the box is answered.
    if (!left.empty()) show_box_over_main_window(backup_failure_text(left));
    w.图片按钮EX7.set_enabled(true);
    app().busy_state = BusyState::idle;
    w.选择夹EX1.set_current(MainPage::catalogue);
    HWND list = w.超级列表框EX1.hwnd();
    ui::run_on_ui([list] {
        if (IsWindow(list)) SetActiveWindow(list);
    });
    load_image_catalogue();
}

DWORD WINAPI run_reinstall_backup_thread(void*) {
    backup_user_data_before_reinstall();
    return 0;
}

// ---- Download ----

DownloadVerdict g_download_end = DownloadVerdict::running;
int g_paused_ticks = 0;
std::string g_failure_name;

void show_no_address() { MessageBoxA(nullptr, kNoAddressText, kInfoCaption, MB_OK | MB_TASKMODAL); }

// A failed or stuck task: stopped, its reason shown, and the user back at the list.
void end_failed_download() {
    DownloadEngine& engine = *app().engine;
    if (engine.stop_task(app().task_handle) == 0) engine.force_stop_task(app().task_handle);
    app().busy_state = BusyState::idle;
    const std::string text = "下载失败：" + g_failure_name + "，请重新选择系统！";
    main_window().标签EX26.set_text(text);
    MessageBoxA(nullptr, text.c_str(), kInfoCaption, MB_OK | MB_TASKMODAL);
    main_window().选择夹EX1.set_current(MainPage::catalogue);
}

// The countdown to the reinstall; when it closes itself the main window goes back to
// its home page.
void show_restart_countdown() {
    show_restart_dialog([] { main_window().选择夹EX1.set_current(MainPage::home); });
}

}  // namespace

DownloadVerdict judge_download_tick(TaskState state, int* paused_ticks) {
    if (state == TaskState::finished) return DownloadVerdict::finished;
    *paused_ticks = state == TaskState::paused ? *paused_ticks + 1 : 0;
    if (state == TaskState::failed || *paused_ticks >= kPausedTicksAllowed) return DownloadVerdict::failed;
    return DownloadVerdict::running;
}

namespace {

// The engine's percentage held to 0 to 100: a value that is no number counts as 0, an
// infinite or too large one as 100, so no text or bar position is made of a value
// past what a long long or an int can hold.
double clamp_download_percent(double percent) {
    if (std::isnan(percent) || percent < 0) return 0;
    return percent > 100 ? 100 : percent;
}

}  // namespace

std::string download_percent_text(double percent) {
    const double scaled = clamp_download_percent(percent) * 100.0;
    const long long hundredths = static_cast<long long>(std::floor(scaled + 0.5 + 0.000000000001));
    char text[64];
    snprintf(text, sizeof text, "%lld.%02lld%%", hundredths / 100, hundredths % 100);
    return text;
}

int download_bar_position(double percent) { return static_cast<int>(clamp_download_percent(percent)); }

std::wstring backup_failure_text(const LeftBehind& left) {
    if (left.empty()) return std::wstring();
    // "The rest was backed up" holds only when every folder could be read.
    std::string lines;
    if (!left.files.empty())
        lines = "有" + std::to_string(left.files.size()) + "个文件未能备份（文件被占用或无法访问）" +
                (left.folders.empty() ? "，其余文件已备份。" : "。");
    if (!left.folders.empty())
        lines += (lines.empty() ? "" : "\n") + unread_folders_line(left.folders.size(), CopyDirection::backup) + "。";
    return widen(lines) + L"\n" + failed_names_text(left);
}

void run_reinstall_hardware_check() {
    MainWindow& w = main_window();
    WindowCheckRow hardware(w.标签EX1, w.进度条EX1, w.图片框EX3);
    if (!run_hardware_check(hardware, [] { start_worker(run_reinstall_system_info_thread); })) return;
    WindowCheckRow component(w.标签EX2, w.进度条EX2, w.图片框EX4);
    if (!run_component_check(component)) return;
    WindowCheckRow network(w.标签EX3, w.进度条EX3, w.图片框EX5);
    if (!run_network_check(network, [] { return app().engine->init(); })) return;
    w.图片按钮EX6.set_enabled(true);
}

void run_tools_hardware_check() {
    MainWindow& w = main_window();
    WindowCheckRow hardware(w.标签EX29, w.进度条EX6, w.图片框EX10);
    if (!run_hardware_check(hardware, [] { start_worker(run_tools_system_info_thread); })) return;
    WindowCheckRow component(w.标签EX28, w.进度条EX7, w.图片框EX11);
    animate_tools_component_check(component);
    w.图片按钮EX8.set_enabled(true);
}

void refresh_image_catalogue() { load_image_catalogue(); }

void on_reinstall_backup_start_click() {
    if (!busy_guard()) return;
    // Busy and off at once, before the worker has begun: a second press cannot start
    // a second worker, and a navigation click queued behind this one is ignored.
    app().busy_state = BusyState::job_running;
    main_window().图片按钮EX7.set_enabled(false);
    if (start_detached_thread(run_reinstall_backup_thread)) return;
    app().busy_state = BusyState::idle;
    main_window().图片按钮EX7.set_enabled(true);
}

void on_catalogue_cell_click(int row, int column) {
    if (column != 4) return;
    if (row < 1 || static_cast<size_t>(row) > app().section_names.size()) return;
    // One install at a time: a click handled while one runs (in its download's wait
    // or under its countdown) gets the busy guard's answer and starts nothing.
    static bool install_running = false;
    if (install_running) {
        busy_guard();
        return;
    }
    // What the deployment would refuse and is known now (a machine the boot files
    // cannot start, a data drive the Ghost line cannot name or that is the system
    // partition) is told before the image is downloaded for an install that could
    // never be staged.
    const std::string refused = install_click_refusal();
    if (!refused.empty()) {
        show_deployment_failure(DeployStatus::failure(refused));
        return;
    }
    install_running = true;
    app().selected_section = app().section_names[static_cast<size_t>(row) - 1];
    main_window().选择夹EX1.set_current(MainPage::download);
    start_image_download();
    install_running = false;
}

void start_image_download() {
    MainWindow& w = main_window();
    // Busy before anything can wait; an image already there leaves the state as it was.
    const int32_t busy_before = app().busy_state;
    app().busy_state = BusyState::downloading;
    RECT r{};
    GetWindowRect(w.window.hwnd(), &r);
    w.气球提示框4.show("",
                      "   " + app().product_name +
                          "\r\n\r\n接下来的过程无需您的干预\r\n下载完成后会自动重启和安装\r\n您可以点击最小化到后台运行",
                      POINT{r.left + 835, r.top + 25}, kStartTipShownMs);
    const std::string section = app().selected_section;
    const std::string config = app().data_folder + "\\config.ini";
    w.标签EX17.set_text(read_profile_value(config, section, "name"));
    // A section name is outside input: one that could leave the data folder or change
    // the Ghost line is not used, as if the entry had no address.
    if (!is_safe_section_name(section)) {
        w.标签EX19.set_text("");
        show_no_address();
        return;
    }
    const std::string file_name = section + ".gho";
    const std::string image = app().data_folder + "\\" + file_name;
    w.标签EX19.set_text(image);
    const PathKind present = path_kind(image);
    // A folder of the image's name is no image: neither downloaded over nor staged.
    if (present == PathKind::folder) {
        app().busy_state = busy_before;
        show_deployment_failure(DeployStatus::failure(install_image_message(image, present)));
        w.选择夹EX1.set_current(MainPage::catalogue);
        return;
    }
    if (present == PathKind::file) {
        w.进度条EX5.set_position(100);
        app().busy_state = busy_before;
        show_restart_countdown();
        return;
    }
    const std::string url = read_profile_value(config, section, "http");
    if (url.empty() || !is_download_url(url)) {
        show_no_address();
        return;
    }
    DownloadEngine& engine = *app().engine;
    app().task_handle = engine.create_task(url, file_name, app().data_folder, std::nullopt, std::nullopt, 1, 1);
    if (engine.start_task(app().task_handle) == 0) {
        ui::skinned_message_box("失败。请关闭安全卫士重试", "告警 :");
        return;
    }
    g_download_end = DownloadVerdict::running;
    g_paused_ticks = 0;
    g_failure_name.clear();
    w.时钟1.set_period(1000);
    while (w.时钟1.period() == 1000) wait_pumping_messages(100);
    // The main window was closed during the download, its timer with it: the program
    // is ending, and nothing goes on to the countdown (not even a download that
    // finished during the close).
    if (g_download_end == DownloadVerdict::running || !IsWindow(w.window.hwnd())) return;
    if (g_download_end == DownloadVerdict::failed) {
        end_failed_download();
        return;
    }
    app().busy_state = BusyState::idle;
    show_restart_countdown();
}

void on_main_page_change(int page) {
    // The tip of the download's start belongs to the download page.
    if (page != MainPage::download) main_window().气球提示框4.hide();
}

void on_download_progress_tick() {
    MainWindow& w = main_window();
    DownloadEngine& engine = *app().engine;
    std::string state_name, error_name, file_name, total, downloaded, origin, p2p, p2s, speed, p2p_speed, p2s_speed,
        remaining;
    float percent = 0;
    int32_t sources = 0, active = 0, creating = 0, origin_usable = 0;
    engine.query_task_info(app().task_handle, &state_name, &error_name, &file_name, &total, &downloaded, &percent,
                           &sources, &active, &origin, &p2p, &p2s, &speed, &p2p_speed, &p2s_speed, &creating,
                           &origin_usable, &remaining);
    w.标签EX21.set_text(total);
    w.标签EX22.set_text(speed);
    w.标签EX24.set_text(downloaded);
    w.标签EX26.set_text(download_percent_text(percent));
    w.进度条EX5.set_position(download_bar_position(percent));
    // A failed task never finishes, and one that stays paused does not go on by
    // itself: both end the wait instead of polling for ever.
    TaskState state = TaskState::downloading;
    if (state_name == "完成")
        state = TaskState::finished;
    else if (state_name == engine.get_state_name(static_cast<int32_t>(TaskState::failed)))
        state = TaskState::failed;
    else if (state_name == engine.get_state_name(static_cast<int32_t>(TaskState::paused)))
        state = TaskState::paused;
    g_download_end = judge_download_tick(state, &g_paused_ticks);
    if (g_download_end == DownloadVerdict::running) return;
    if (g_download_end == DownloadVerdict::failed) g_failure_name = !error_name.empty() ? error_name : state_name;
    w.时钟1.set_period(0);
}
