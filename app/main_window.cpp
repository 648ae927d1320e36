// MainWindow: its template (every control in its place, with its pictures and
// styles), the wiring of its events, and the start-up steps that run when it has
// been created.
#include "app/main_window.h"

#include <objbase.h>

#include "app/data_folder.h"
#include "app/main_road.h"
#include "app/navigation.h"
#include "app/shortcut.h"
#include "app/tray.h"
#include "base/engine_files.h"
#include "base/handles.h"
#include "base/processes.h"
#include "resources/resource_ids.h"
#include "state/app_state.h"
#include "state/settings.h"
#include "state/system_info.h"
#include "ui/embedded_pictures.h"

namespace {

MainWindow* g_main = nullptr;

const int kWidth = 888;
const int kHeight = 682;

const COLORREF kInk = RGB(51, 51, 51);
const COLORREF kGreyText = 0x808080;
const COLORREF kSoftText = RGB(110, 120, 134);
const COLORREF kBlue = RGB(30, 136, 229);
const COLORREF kWindowBackground = RGB(255, 255, 255);

ui::TextStyle style(int height, bool bold = false) {
    ui::TextStyle s;
    s.height = height;
    s.bold = bold;
    return s;
}

ui::ButtonLook look(int normal, int hover, int down, int selected = 0) {
    ui::ButtonLook l;
    l.normal = picture(normal);
    l.hover = picture(hover);
    l.down = picture(down);
    if (selected) l.selected = picture(selected);
    return l;
}

ui::ButtonLook nav_look(bool small) {
    ui::ButtonLook l = small ? look(IDR_PIC_NAV_SMALL_NORMAL, IDR_PIC_NAV_SMALL_HOVER, IDR_PIC_NAV_SMALL_HOVER,
                                    IDR_PIC_NAV_SMALL_SELECTED)
                             : look(IDR_PIC_NAV_NORMAL, IDR_PIC_NAV_HOVER, IDR_PIC_NAV_HOVER, IDR_PIC_NAV_SELECTED);
    l.text_color = RGB(255, 255, 255);
    l.selected_text_color = kBlue;
    return l;
}

// One check row: status picture, label, progress bar (top to bottom rows at y).
void check_row(HWND page, int y, ui::PictureBox& status, int status_n, ui::Label& label, int label_n,
               const char* caption, ui::ProgressBar& bar, int bar_n) {
    status.create(page, ids::图片框EX(status_n), ui::Place{70, y + 4, 24, 24}, picture(IDR_PIC_STATUS_PENDING));
    label.create(page, ids::标签EX(label_n), ui::Place{106, y, 470, 32}, caption, kGreyText, style(15));
    bar.create(page, ids::进度条EX(bar_n), ui::Place{590, y + 8, 210, 16});
}

void info_labels(HWND page, ui::Label* labels[5], const int numbers[5]) {
    for (int i = 0; i < 5; ++i)
        labels[i]->create(page, ids::标签EX(numbers[i]), ui::Place{106, 214 + i * 30, 640, 26}, "", kSoftText,
                          style(14));
}

void background(HWND page, ui::PictureBox& box, int n, int picture_id, const ui::Place& place) {
    box.create(page, ids::图片框EX(n), place, picture(picture_id));
    box.send_to_back();
}

// The navigation bar, the corner button, the button with no action and the page area.
void build_top(MainWindow& w, HWND top) {
    w.图片按钮EX2.create(top, ids::图片按钮EX(2), ui::Place{146, 125, 106, 52}, nav_look(true), "Qelmo官网",
                        style(15, true));
    w.图片按钮EX3.create(top, ids::图片按钮EX(3), ui::Place{250, 125, 161, 52}, nav_look(false), "一键重装",
                        style(17, true));
    w.图片按钮EX4.create(top, ids::图片按钮EX(4), ui::Place{410, 125, 161, 52}, nav_look(false), "实用工具",
                        style(17, true));
    w.图片按钮EX5.create(top, ids::图片按钮EX(5), ui::Place{570, 125, 161, 52}, nav_look(false), "装机教程",
                        style(17, true));
    ui::ButtonLook corner = look(IDR_PIC_CORNER, IDR_PIC_CORNER_HOVER, IDR_PIC_CORNER_HOVER);
    w.图片按钮EX13.create(top, ids::图片按钮EX(13), ui::Place{819, 111, 53, 60}, corner);
    ui::ButtonLook plain = look(IDR_PIC_BUTTON_NORMAL, IDR_PIC_BUTTON_HOVER, IDR_PIC_BUTTON_DOWN);
    w.按钮EX2.create(top, ids::按钮EX(2), ui::Place{88, 32, 89, 33}, "官方正版", plain, style(13));

    // The page area.
    w.选择夹EX1.create(top, ids::选择夹EX1, ui::Place{0, 192, 880, 452}, 7);
}

void build_home_page(MainWindow& w, const ui::Place& full) {
    HWND p = w.选择夹EX1.page(MainPage::home);
    ui::ButtonLook start = look(IDR_PIC_START_NORMAL, IDR_PIC_START_HOVER, IDR_PIC_START_DOWN);
    w.图片按钮EX1.create(p, ids::图片按钮EX(1), ui::Place{82, 236, 220, 64}, start, "立即重装", style(22, true));
    background(p, w.图片框EX1, 1, IDR_PIC_HOME_BACKGROUND, full);
}

ui::ButtonLook next_look() { return look(IDR_PIC_NEXT_NORMAL, IDR_PIC_NEXT_HOVER, IDR_PIC_NEXT_DOWN); }

void build_reinstall_check_page(MainWindow& w, const ui::Place& full) {
    const ui::ButtonLook next = next_look();
    HWND p = w.选择夹EX1.page(MainPage::reinstall_check);
    check_row(p, 40, w.图片框EX3, 3, w.标签EX1, 1, "检测基础运行环境", w.进度条EX1, 1);
    check_row(p, 90, w.图片框EX4, 4, w.标签EX2, 2, "检测软件安装环境", w.进度条EX2, 2);
    check_row(p, 140, w.图片框EX5, 5, w.标签EX3, 3, "检测网络联通状态", w.进度条EX3, 3);
    {
        ui::Label* labels[5] = {&w.标签EX4, &w.标签EX6, &w.标签EX5, &w.标签EX7, &w.标签EX8};
        const int numbers[5] = {4, 6, 5, 7, 8};
        info_labels(p, labels, numbers);
    }
    w.图片按钮EX6.create(p, ids::图片按钮EX(6), ui::Place{680, 372, 150, 44}, next, "下一步", style(16, true));
    background(p, w.图片框EX2, 2, IDR_PIC_PAGE_BACKGROUND, full);
}

void build_backup_options_page(MainWindow& w, const ui::Place& full) {
    const ui::ButtonLook next = next_look();
    HWND p = w.选择夹EX1.page(MainPage::backup_options);
    {
        ui::CheckBox* boxes[3] = {&w.选择框EX1, &w.选择框EX2, &w.选择框EX3};
        ui::Label* labels[3] = {&w.标签EX9, &w.标签EX10, &w.标签EX11};
        const char* captions[3] = {"我的文档", "我的收藏夹", "系统桌面"};
        for (int i = 0; i < 3; ++i) {
            boxes[i]->create(p, ids::选择框EX(i + 1), ui::Place{80, 48 + i * 44, 24, 28}, "");
            labels[i]->create(p, ids::标签EX(9 + i), ui::Place{110, 48 + i * 44, 300, 28}, captions[i], kInk,
                              style(15));
        }
    }
    w.标签EX12.create(p, ids::标签EX(12), ui::Place{80, 190, 720, 26}, "", kSoftText, style(14));
    w.标签EX13.create(p, ids::标签EX(13), ui::Place{80, 236, 720, 26}, "准备备份...", kInk, style(14));
    w.进度条EX4.create(p, ids::进度条EX(4), ui::Place{80, 276, 640, 16});
    w.标签EX14.create(p, ids::标签EX(14), ui::Place{730, 270, 70, 28}, "0%", kBlue, style(15, true));
    w.图片按钮EX7.create(p, ids::图片按钮EX(7), ui::Place{680, 372, 150, 44}, next, "开始备份", style(16, true));
    background(p, w.图片框EX6, 6, IDR_PIC_PAGE_BACKGROUND, full);
}

void build_catalogue_page(MainWindow& w) {
    HWND p = w.选择夹EX1.page(MainPage::catalogue);
    w.超级列表框EX1.create(p, ids::超级列表框EX1, ui::Place{15, 70, 851, 310});
    w.标签EX15.create(p, ids::标签EX(15), ui::Place{20, 388, 560, 26}, "", RGB(224, 67, 54), style(14));
    ui::ButtonLook refresh = look(IDR_PIC_BUTTON_NORMAL, IDR_PIC_BUTTON_HOVER, IDR_PIC_BUTTON_DOWN);
    w.按钮EX1.create(p, ids::按钮EX(1), ui::Place{766, 392, 89, 33}, "刷新列表", refresh, style(14, true));
    w.标签EX39.create(p, ids::标签EX(39), ui::Place{20, 416, 560, 26}, "*滑动鼠标滚轮可以看到更多系统哦！",
                      kSoftText, style(13));
    background(p, w.图片框EX7, 7, IDR_PIC_CATALOGUE_HEADER, ui::Place{0, 0, 880, 64});
}

void build_download_page(MainWindow& w) {
    HWND p = w.选择夹EX1.page(MainPage::download);
    {
        struct Pair {
            ui::Label* caption;
            int caption_n;
            const char* text;
            ui::Label* value;
            int value_n;
        } pairs[6] = {{&w.标签EX16, 16, "预装系统：", &w.标签EX17, 17}, {&w.标签EX18, 18, "保存路径：", &w.标签EX19, 19},
                      {&w.标签EX20, 20, "系统大小：", &w.标签EX21, 21}, {&w.标签EX23, 23, "下载速度：", &w.标签EX22, 22},
                      {&w.标签EX25, 25, "已下载：", &w.标签EX24, 24},   {&w.标签EX27, 27, "下载进度：", &w.标签EX26, 26}};
        for (int i = 0; i < 6; ++i) {
            const int y = 86 + i * 38;
            pairs[i].caption->create(p, ids::标签EX(pairs[i].caption_n), ui::Place{80, y, 100, 28}, pairs[i].text,
                                     kSoftText, style(15));
            pairs[i].value->create(p, ids::标签EX(pairs[i].value_n), ui::Place{180, y, 620, 28}, "", kInk,
                                   style(15));
        }
    }
    w.进度条EX5.create(p, ids::进度条EX(5), ui::Place{80, 332, 720, 18});
    background(p, w.图片框EX8, 8, IDR_PIC_DOWNLOAD_HEADER, ui::Place{0, 0, 880, 64});
}

void build_tools_check_page(MainWindow& w, const ui::Place& full) {
    const ui::ButtonLook next = next_look();
    HWND p = w.选择夹EX1.page(MainPage::tools_check);
    check_row(p, 40, w.图片框EX10, 10, w.标签EX29, 29, "检测基础运行环境", w.进度条EX6, 6);
    check_row(p, 90, w.图片框EX11, 11, w.标签EX28, 28, "检测软件安装环境", w.进度条EX7, 7);
    {
        ui::Label* labels[5] = {&w.标签EX30, &w.标签EX31, &w.标签EX32, &w.标签EX33, &w.标签EX34};
        const int numbers[5] = {30, 31, 32, 33, 34};
        info_labels(p, labels, numbers);
    }
    w.图片按钮EX8.create(p, ids::图片按钮EX(8), ui::Place{680, 372, 150, 44}, next, "下一步", style(16, true));
    background(p, w.图片框EX9, 9, IDR_PIC_PAGE_BACKGROUND, full);
}

// Four tiles, each a picture button over its picture.
void build_tools_page(MainWindow& w) {
    HWND p = w.选择夹EX1.page(MainPage::tools);
    {
        ui::ButtonLook tile;
        tile.hover = picture(IDR_PIC_TILE_HOVER);
        tile.down = tile.hover;
        struct Tile {
            ui::PictureButton* button;
            int button_n;
            ui::PictureBox* box;
            int box_n;
            int picture_id;
            ui::Place place;
        } tiles[4] = {{&w.图片按钮EX9, 9, &w.图片框EX12, 12, IDR_PIC_TILE_DATA_BACKUP, {30, 26, 400, 190}},
                      {&w.图片按钮EX10, 10, &w.图片框EX13, 13, IDR_PIC_TILE_DATA_RESTORE, {450, 26, 400, 190}},
                      {&w.图片按钮EX11, 11, &w.图片框EX14, 14, IDR_PIC_TILE_SYSTEM_BACKUP, {30, 236, 400, 190}},
                      {&w.图片按钮EX12, 12, &w.图片框EX15, 15, IDR_PIC_TILE_SYSTEM_RESTORE, {450, 236, 400, 190}}};
        for (Tile& t : tiles) t.button->create(p, ids::图片按钮EX(t.button_n), t.place, tile);
        for (Tile& t : tiles) t.box->create(p, ids::图片框EX(t.box_n), t.place, picture(t.picture_id));
    }
}

// The footer, the skinned frame (below everything else), the timer and the balloon tip.
void build_bottom(MainWindow& w, HWND top) {
    w.标签EX35.create(top, ids::标签EX(35), ui::Place{30, 655, 98, 24}, "", kSoftText, style(13));
    w.标签EX36.create(top, ids::标签EX(36), ui::Place{562, 655, 126, 24}, "客服：官网在线咨询", kSoftText,
                      style(13));
    w.标签EX37.create(top, ids::标签EX(37), ui::Place{728, 655, 64, 24}, "一键分享", kBlue, style(13));
    w.标签EX38.create(top, ids::标签EX(38), ui::Place{825, 655, 56, 24}, "新手教程", kBlue, style(13));

    // The skinned frame lies below everything else.
    ui::ButtonLook minimise = look(IDR_PIC_TITLE_MIN, IDR_PIC_TITLE_MIN_HOVER, IDR_PIC_TITLE_MIN_HOVER);
    ui::ButtonLook close = look(IDR_PIC_TITLE_CLOSE, IDR_PIC_TITLE_CLOSE_HOVER, IDR_PIC_TITLE_CLOSE_HOVER);
    w.窗口EX1.create(top, ids::窗口EX1, ui::Place{0, 0, 888, 628}, picture(IDR_PIC_FRAME_HEADER), kProductName,
                     picture(IDR_PIC_LOGO), minimise, close, RGB(255, 255, 255));
    w.窗口EX1.send_to_back();

    w.时钟1.create(top, ids::时钟1);
}

const ui::Place kFullPage{0, 0, 880, 452};

// What the window shows when it first appears: the top, the home page, the footer, the frame.
void build_first_look(MainWindow& w) {
    HWND top = w.window.hwnd();
    build_top(w, top);
    build_home_page(w, kFullPage);
    build_bottom(w, top);
}

// The pages that are hidden at first; each page is a window of its own, so the
// order they are made in changes nothing of the others.
void build_hidden_pages(MainWindow& w) {
    build_reinstall_check_page(w, kFullPage);
    build_backup_options_page(w, kFullPage);
    build_catalogue_page(w);
    build_download_page(w);
    build_tools_check_page(w, kFullPage);
    build_tools_page(w);
}

// The start-up steps the first look shows: the version label and the selected look of
// the navigation buttons (home selected).
void init_first_look(MainWindow& w) {
    app().site_url = kSiteUrl;
    app().version_text = kVersionText;
    app().product_name = kProductName;
    w.标签EX35.set_text("版本：" + app().version_text);
    w.图片按钮EX5.set_selected(0);
    w.图片按钮EX2.set_selected(0);
    w.图片按钮EX3.set_selected(1);
    w.图片按钮EX4.set_selected(0);
}

void wire(MainWindow& w) {
    w.图片按钮EX1.on_click(on_reinstall_start_click);
    w.图片按钮EX2.on_click(on_nav_site_left_click);
    w.图片按钮EX3.on_click(on_nav_home_click);
    w.图片按钮EX4.on_click(on_nav_tools_click);
    w.图片按钮EX5.on_click(on_nav_site_right_click);
    w.图片按钮EX13.on_click(on_corner_site_click);
    w.标签EX37.on_click(on_share_link_click);
    w.标签EX38.on_click(on_tutorial_link_click);
    w.标签EX8.on_click(on_data_folder_label_click);
    w.图片按钮EX6.on_click(on_reinstall_check_next_click);
    w.图片按钮EX8.on_click(on_tools_check_next_click);
    w.图片按钮EX9.on_click(on_data_backup_tile_click);
    w.图片按钮EX10.on_click(on_data_restore_tile_click);
    w.图片按钮EX11.on_click(on_system_backup_tile_click);
    w.图片按钮EX12.on_click(on_system_restore_tile_click);
    w.按钮EX1.on_click(on_catalogue_refresh_click);
    w.图片按钮EX7.on_click(on_reinstall_backup_start_click);
    w.超级列表框EX1.on_cell_click(on_catalogue_cell_click);
    w.时钟1.on_tick(on_download_progress_tick);
    w.选择夹EX1.on_change(on_main_page_change);
    w.按钮EX2.on_click(on_top_left_button_click);

    w.窗口EX1.on_title_button(on_title_bar_button_click);
    w.window.on_close_request(on_main_window_closing);
    w.window.on_destroy(on_main_window_destroying);
    w.window.quit_on_destroy(true);
    w.window.on_tray_event(on_tray_icon_event);
    w.window.on_command(ids::tray_show, on_tray_show_selected);
    w.window.on_command(ids::tray_exit, on_tray_exit_selected);
    // The menu's site item has no handler: choosing it does nothing.
}

}  // namespace

MainWindow& main_window() { return *g_main; }

void init_main_window() {
    MainWindow& w = main_window();
    // 1, 3. The version label and the selected looks are set before the window first
    // shows (init_first_look).
    // 2. The engine files are written on their own thread; nothing waits for it.
    start_detached_thread(run_engine_unpack_thread);
    // 4, 5. Data folder and system information.
    app().data_folder = choose_data_folder();
    app().system_info = read_system_info();
    // 6. The list picture.
    app().list_icons.make(56, 53);
    app().list_icons.add(picture_bytes(IDR_PIC_LIST_ICON));
    w.超级列表框EX1.set_image_group(&app().list_icons);
    // 7. The tray icon is set once the window is painted (on_main_window_shown).
    // 8. The catalogue list's four columns.
    const ui::TextStyle button_style = w.按钮EX1.text_style();
    const ui::TextStyle label_style = w.标签EX2.text_style();
    ui::ColumnStyle c1;
    c1.width = 79;
    c1.title = "列2";
    c1.kind = ui::ColumnKind::picture;
    c1.picture_width = 56;
    c1.picture_height = 53;
    ui::ColumnStyle c2;
    c2.width = 450;
    c2.title = "列3";
    c2.kind = ui::ColumnKind::text;
    c2.title_style = button_style;
    c2.title_color = 0xE4A43E;
    c2.extra_style = label_style;
    c2.extra_color = 0x606060;
    ui::ColumnStyle c3;
    c3.width = 200;
    c3.title = "列5";
    c3.kind = ui::ColumnKind::text;
    c3.title_style = label_style;
    c3.title_color = 0x606060;
    c3.extra_style = label_style;
    c3.extra_color = 0x606060;
    ui::ColumnStyle c4;
    c4.width = 120;
    c4.title = "列6";
    c4.kind = ui::ColumnKind::button;
    c4.title_style = button_style;
    c4.title_color = 0xFFFFFF;
    c4.button_look = w.按钮EX2.look();
    w.超级列表框EX1.insert_column(1, c1);
    w.超级列表框EX1.insert_column(2, c2);
    w.超级列表框EX1.insert_column(3, c3);
    w.超级列表框EX1.insert_column(4, c4);
}

void on_main_window_created() {
    init_main_window();
    // The desktop shortcut has been written while the window was built
    // (load_main_window).
}

namespace {

unsigned long __stdcall run_desktop_shortcut_thread(void*) {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    create_desktop_shortcut(kProductName);
    if (com) CoUninitialize();
    return 0;
}

// The thread writing the desktop shortcut, once it has been started.
Handle g_shortcut_thread;
bool g_shortcut_started = false;

// How long the window waits for the desktop shortcut before it shows. The shell can
// hang on a link (a target on a share that does not answer): the program must not
// stay without a window and a tray icon for it.
constexpr DWORD kShortcutWaitMs = 2000;

// Waits until the desktop shortcut is written, or for kShortcutWaitMs at most; then
// the shortcut is finished by its thread on its own.
void wait_for_desktop_shortcut() {
    begin_desktop_shortcut();
    if (g_shortcut_thread) WaitForSingleObject(g_shortcut_thread.get(), kShortcutWaitMs);
    g_shortcut_thread.reset();
}

}  // namespace

void begin_desktop_shortcut() {
    if (g_shortcut_started) return;
    g_shortcut_started = true;
    g_shortcut_thread.reset(CreateThread(nullptr, 0, run_desktop_shortcut_thread, nullptr, 0, nullptr));
    if (!g_shortcut_thread) run_desktop_shortcut_thread(nullptr);
}

void on_main_window_shown() {
    // While the shell takes the tray icon, the window answers other programs'
    // questions, and by then the whole start-up has been done.
    static HICON tray_icon = ui::icon_from_bytes(picture_bytes(IDR_PIC_TRAY), 32);
    main_window().window.add_tray_icon(tray_icon, app().product_name);
}

HWND load_main_window() {
    if (!g_main) g_main = new MainWindow();
    MainWindow& w = *g_main;
    if (!w.window.create(kProductName, kWidth, kHeight, kWindowBackground,
                         LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1))))
        return nullptr;
    // The pictures of the window as it first shows are decoded while it is built, and
    // the desktop shortcut is written meanwhile.
    // Two workers: the home page's background alone takes as long as all the rest.
    ui::decode_ahead({picture(IDR_PIC_HOME_BACKGROUND), picture(IDR_PIC_START_NORMAL)});
    ui::decode_ahead({picture(IDR_PIC_FRAME_HEADER), picture(IDR_PIC_LOGO), picture(IDR_PIC_NAV_SMALL_NORMAL),
                      picture(IDR_PIC_NAV_SELECTED), picture(IDR_PIC_NAV_NORMAL), picture(IDR_PIC_CORNER),
                      picture(IDR_PIC_BUTTON_NORMAL), picture(IDR_PIC_TITLE_MIN), picture(IDR_PIC_TITLE_CLOSE)});
    begin_desktop_shortcut();
    build_first_look(w);
    init_first_look(w);
    // The shortcut is there before the window shows, as when it was written first: the
    // desktop draws its new icon under the window, not over it (unless the shortcut
    // hangs: then the window shows after a while all the same).
    wait_for_desktop_shortcut();
    w.window.show();
    // The hidden pages are made once the first look is on the screen, still before
    // any input is handled.
    build_hidden_pages(w);
    // Nothing shows the download's tip before the download: it is made (and the common
    // controls loaded for it) once the first look is on the screen.
    w.气球提示框4.create(w.window.hwnd());
    wire(w);
    on_main_window_created();
    on_main_window_shown();
    return w.window.hwnd();
}
