// The test driver: starts the real program and acts on it like a user would,
// from another process, through window messages.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace driver {

// A started program; ended (if still running) when the object goes.
class Program {
public:
    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool start(const std::string& exe_path, const std::string& arguments = std::string());
    DWORD pid() const { return info_.dwProcessId; }
    HANDLE process() const { return info_.hProcess; }
    // Waits for the program to end; false on timeout. Stores its exit code.
    bool wait_exit(DWORD timeout_ms, DWORD* exit_code = nullptr);
    void kill();

private:
    PROCESS_INFORMATION info_{};
};

// The first visible top-level window of process pid whose caption is `caption`
// (GBK), waiting up to timeout_ms for it to appear; nullptr when none does.
HWND wait_for_window(DWORD pid, const std::string& caption, DWORD timeout_ms);

std::string window_text(HWND window);
SIZE window_size(HWND window);

// Waits until a file exists; false on timeout.
bool wait_for_file(const std::string& path, DWORD timeout_ms);

// Asks `done` every interval_ms until it answers true (true) or timeout_ms has
// passed (false).
template <class F>
bool wait_until(F done, DWORD timeout_ms, DWORD interval_ms = 20) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeout_ms) return false;
        Sleep(interval_ms);
    }
    return true;
}

// Empties the prefix's browser list, so that a link the program opens starts nothing
// on the host.
void empty_browser_list();

// A path beside the running test executable.
std::string beside_test_exe(const std::string& name);

// The bytes of data resource `id` (RT_RCDATA) of a program file; empty when absent.
std::string program_resource(const std::string& exe_path, int id);

// The whole screen, or an area of it, as a BMP file.
bool save_screenshot(const std::string& path);
bool save_screen_area(const RECT& area, const std::string& path);

// ---- controls of the program's windows (the UI kit answers these reads) ----------

// The control with this id anywhere below `top` (pages included); nullptr if none.
HWND control(HWND top, int id);
// A user's click, sent (returns when the handler has run) or posted (returns at once;
// use it when the click opens a modal box).
void click(HWND control);
void post_click(HWND control);
int selected_look(HWND picture_button);     // 0, 1; -1 for other controls
int current_page(HWND page_container);      // MainPage number
int progress_position(HWND progress_bar);
// Which picture a picture box shows: ui::wire::picture_sum() of its encoded bytes,
// 0 for none.
uint32_t picture_sum(HWND picture_box);
COLORREF text_color(HWND control);
bool checked(HWND check_box);
int list_row_count(HWND list);
int list_column_count(HWND list);
// Text of a list cell (row and column from 1); `extra` reads its second line.
std::string list_cell(HWND list, int row, int column, bool extra = false);
void click_list_cell(HWND list, int row, int column);
bool tray_icon_shown(HWND window);       // as the program's window reports it
bool tray_icon_in_shell(HWND window);    // as the notification area answers
// Tray actions as Windows reports them (WM_LBUTTONUP, WM_RBUTTONUP, ...).
void post_tray_event(HWND window, UINT mouse_message);
int timer_period(HWND window, int timer_id);

// ---- message boxes and menus ---------------------------------------------------------

// A visible message box ("#32770") of process pid with this caption.
HWND wait_for_message_box(DWORD pid, const std::string& caption, DWORD timeout_ms);
// Its message text (the static control that is not an icon).
std::string message_box_text(HWND box);
// Presses one of its buttons (IDOK, IDCANCEL).
void answer_message_box(HWND box, int button);
// A visible pop-up menu window ("#32768") of process pid.
HWND wait_for_popup_menu(DWORD pid, DWORD timeout_ms);
// Whether any visible top-level window of process pid has this class.
bool has_visible_window_of_class(DWORD pid, const std::string& class_name);

}  // namespace driver
