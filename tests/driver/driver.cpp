// Test driver implementation.
#include "tests/driver/driver.h"

#include <shellapi.h>

#include "ui/wire.h"

#include <cstdio>
#include <vector>

namespace driver {

// The destructor ends the program if it is still running, then closes both handles. The handles
// stay open until here, so wait_exit and kill still work after the process has ended.
Program::~Program() {
    kill();
    if (info_.hProcess) CloseHandle(info_.hProcess);
    if (info_.hThread) CloseHandle(info_.hThread);
}

// The path is quoted so that a path with spaces stays one argument. The working folder is the
// exe's folder with its trailing backslash, for example "D:\t\a.exe" gives "D:\t\". A path without
// a backslash makes find_last_of return npos, npos + 1 wraps to 0, the folder comes out empty, and
// the current folder is used instead.
bool Program::start(const std::string& exe_path, const std::string& arguments) {
    std::string cmd = "\"" + exe_path + "\"";
    if (!arguments.empty()) cmd += " " + arguments;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    std::string folder = exe_path.substr(0, exe_path.find_last_of('\\') + 1);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // Under Wine a start can fail before the program's first instruction (the new
    // process did not come up on a busy machine); such a failure is printed and the
    // start tried again, up to three times in all.
    for (int attempt = 1;; ++attempt) {
        // CreateProcessA may write into its command-line buffer, so each attempt gets a fresh
        // writable copy of the null-terminated line.
        std::vector<char> copy = line;
        if (CreateProcessA(exe_path.c_str(), copy.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &si, &info_))
            return true;
        const DWORD error = GetLastError();
        std::fprintf(stderr, "driver: starting %s failed (attempt %d, error %lu)\n", exe_path.c_str(),
                     attempt, static_cast<unsigned long>(error));
        // After the third failed attempt, false is returned and no process is running.
        if (attempt == 3) return false;
        Sleep(1000);
    }
}

// Returns false when nothing was started or the timeout passes first. The exit code is written
// only once the process has really ended.
bool Program::wait_exit(DWORD timeout_ms, DWORD* exit_code) {
    if (!info_.hProcess) return false;
    if (WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return false;
    if (exit_code) GetExitCodeProcess(info_.hProcess, exit_code);
    return true;
}

void Program::kill() {
    // A zero-time wait that times out means the process still runs. Only then is it terminated
    // with code 99 and given up to 5 s to go. Calling kill again, or on an ended process, does
    // nothing.
    if (info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, 5000);
    }
}

namespace {

struct FindRequest {
    DWORD pid;
    const std::string* caption;
    HWND found;
};

// The first visible window of the process whose caption matches exactly stops the enumeration.
// Hidden windows and those of other processes are skipped.
BOOL CALLBACK match_window(HWND hwnd, LPARAM lp) {
    auto* req = reinterpret_cast<FindRequest*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != req->pid || !IsWindowVisible(hwnd)) return TRUE;
    if (window_text(hwnd) != *req->caption) return TRUE;
    req->found = hwnd;
    return FALSE;
}

}  // namespace

// Searches every 50 ms until the deadline. The unsigned tick difference stays right across a
// GetTickCount wrap. A timeout of 0 still makes one search.
HWND wait_for_window(DWORD pid, const std::string& caption, DWORD timeout_ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        FindRequest req{pid, &caption, nullptr};
        EnumWindows(match_window, reinterpret_cast<LPARAM>(&req));
        if (req.found) return req.found;
        if (GetTickCount() - start >= timeout_ms) return nullptr;
        Sleep(50);
    }
}

std::string window_text(HWND window) {
    char buf[1024];
    // The text is fetched with a 5 s send that gives up on a hung window, so a frozen program
    // cannot block the driver. Texts are cut to 1023 bytes.
    LRESULT n = SendMessageTimeoutA(window, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG,
                                    5000, nullptr);
    (void)n;
    buf[sizeof buf - 1] = 0;
    int len = GetWindowTextLengthA(window);
    (void)len;
    return std::string(buf);
}

SIZE window_size(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

bool wait_for_file(const std::string& path, DWORD timeout_ms) {
    const DWORD start = GetTickCount();
    // Any existing file or folder at the path ends the wait.
    while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start >= timeout_ms) return false;
        Sleep(50);
    }
    return true;
}

std::string beside_test_exe(const std::string& name) {
    char buf[MAX_PATH];
    // n is the length of the running test exe's path. The name is put after that path's last
    // backslash.
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    std::string self(buf, n);
    return self.substr(0, self.find_last_of('\\') + 1) + name;
}

void empty_browser_list() {
    HKEY key;
    // The current user's WineBrowser key is created if missing. Its Browsers value is set to a
    // one-byte string holding only the terminator.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\WineBrowser", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, "Browsers", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
        RegCloseKey(key);
    }
}

std::string program_resource(const std::string& exe_path, int id) {
    // The exe is loaded as a data file, so none of its code runs. The result is empty when the
    // module, the resource or its data is missing. The bytes are copied before FreeLibrary because
    // the resource memory goes away with the module.
    HMODULE m = LoadLibraryExA(exe_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m) return std::string();
    std::string bytes;
    HRSRC info = FindResourceA(m, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL res = info ? LoadResource(m, info) : nullptr;
    const void* data = res ? LockResource(res) : nullptr;
    if (data) bytes.assign(static_cast<const char*>(data), SizeofResource(m, info));
    FreeLibrary(m);
    return bytes;
}

bool save_screen_area(const RECT& area, const std::string& path) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    // An empty area, such as one left by IntersectRect with no overlap, writes nothing and returns
    // false.
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A positive height makes a bottom-up DIB, which is the row order a BMP file stores, so the
    // bits can be written as they are.
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bmp) {
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, w, h, screen, area.left, area.top, SRCCOPY);
        // The old bitmap is selected back so that bmp is free to be deleted.
        SelectObject(mem, old);
        // Each row is padded to a multiple of 4 bytes. For w = 5: 15 bytes round up to 16, and
        // image = 16 * h.
        const DWORD stride = ((w * 3 + 3) & ~3), image = stride * h;
        BITMAPFILEHEADER fh = {};
        // This is the BMP signature. The pixels start right after the 14-byte file header and
        // 40-byte info header, at offset 54, because 24-bit images have no color table.
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
        fh.bfSize = fh.bfOffBits + image;
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD n;
            ok = WriteFile(f, &fh, sizeof fh, &n, nullptr) && WriteFile(f, &bi.bmiHeader, sizeof bi.bmiHeader, &n, nullptr) &&
                 WriteFile(f, bits, image, &n, nullptr);
            CloseHandle(f);
            // A file left incomplete by a failed write is removed.
            if (!ok) DeleteFileA(path.c_str());
        }
        DeleteObject(bmp);
    }
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

bool save_screenshot(const std::string& path) {
    // Covers the primary screen only.
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return save_screen_area(screen, path);
}

}  // namespace driver

// ---- controls --------------------------------------------------------------------------


namespace driver {

namespace {

struct ChildRequest {
    int id;
    HWND found;
};

BOOL CALLBACK match_child(HWND hwnd, LPARAM lp) {
    auto* req = reinterpret_cast<ChildRequest*>(lp);
    // EnumChildWindows visits nested descendants too, so a control inside a container is found.
    // The first one with the id wins.
    if (GetDlgCtrlID(hwnd) != req->id) return TRUE;
    req->found = hwnd;
    return FALSE;
}

LRESULT ask(HWND hwnd, const char* message, WPARAM wp = 0, LPARAM lp = 0) {
    DWORD_PTR result = 0;
    // The message is registered by name, so both processes get the same number for the same
    // ui::wire string. A failed or timed-out send (10 s) returns -1.
    if (!SendMessageTimeoutA(hwnd, RegisterWindowMessageA(message), wp, lp, SMTO_ABORTIFHUNG, 10000, &result))
        return -1;
    return static_cast<LRESULT>(result);
}

}  // namespace

HWND control(HWND top, int id) {
    ChildRequest req{id, nullptr};
    EnumChildWindows(top, match_child, reinterpret_cast<LPARAM>(&req));
    return req.found;
}

void click(HWND c) {
    DWORD_PTR r;
    SendMessageTimeoutA(c, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 20000, &r);
}
void post_click(HWND c) { PostMessageA(c, BM_CLICK, 0, 0); }

// A failed ask reaches these getters as -1, which the casts turn into 0xFFFFFFFF for picture_sum
// and text_color.
int selected_look(HWND h) { return static_cast<int>(ask(h, ui::wire::kGetSelected)); }
int current_page(HWND h) { return static_cast<int>(ask(h, ui::wire::kGetPage)); }
int progress_position(HWND h) { return static_cast<int>(ask(h, ui::wire::kGetPosition)); }
uint32_t picture_sum(HWND h) { return static_cast<uint32_t>(ask(h, ui::wire::kGetPictureSum)); }
COLORREF text_color(HWND h) { return static_cast<COLORREF>(ask(h, ui::wire::kGetTextColor)); }
bool checked(HWND h) {
    DWORD_PTR r = 0;
    // A failed send leaves r at 0, so the box reads as unchecked.
    SendMessageTimeoutA(h, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 10000, &r);
    return r == BST_CHECKED;
}
int list_row_count(HWND h) { return static_cast<int>(ask(h, ui::wire::kGetRowCount)); }
int list_column_count(HWND h) { return static_cast<int>(ask(h, ui::wire::kGetColumnCount)); }

// The list writes the cell text into memory of its own process. A buffer of kCellBufferSize is
// allocated there, its address is sent in lParam, and n + 1 bytes are read back, keeping the text
// up to the first zero. extra picks the extra text instead of the title.
std::string list_cell(HWND list, int row, int column, bool extra) {
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    // "<no access>" means the process could not be opened. "<no cell>" means the allocation, the
    // ask or the read failed.
    if (!process) return "<no access>";
    void* remote = VirtualAllocEx(process, nullptr, ui::wire::kCellBufferSize, MEM_COMMIT, PAGE_READWRITE);
    std::string text = "<no cell>";
    if (remote) {
        const LRESULT n = ask(list, ui::wire::kGetCellText,
                              ui::wire::pack_cell(row, column, extra ? ui::wire::extra : ui::wire::title),
                              reinterpret_cast<LPARAM>(remote));
        if (n >= 0) {
            std::string buf(static_cast<size_t>(n) + 1, '\0');
            SIZE_T got = 0;
            if (ReadProcessMemory(process, remote, &buf[0], buf.size(), &got)) text.assign(buf.c_str());
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return text;
}

void click_list_cell(HWND list, int row, int column) {
    // The click is posted, so this returns before the list has handled it.
    PostMessageA(list, RegisterWindowMessageA(ui::wire::kClickCell), ui::wire::pack_cell(row, column), 0);
}

// Only an answer of exactly 1 counts as shown.
bool tray_icon_shown(HWND window) { return ask(window, ui::wire::kGetTrayIcon) == 1; }

bool tray_icon_in_shell(HWND window) {
    // Changing nothing about an icon succeeds only while the notification area has it.
    NOTIFYICONDATAA nid = {};
    nid.cbSize = NOTIFYICONDATAA_V2_SIZE;
    nid.hWnd = window;
    nid.uID = ui::wire::kTrayIconId;
    nid.uFlags = 0;
    return Shell_NotifyIconA(NIM_MODIFY, &nid) != FALSE;
}

void post_tray_event(HWND window, UINT mouse_message) {
    // This is the program's own tray callback message, carrying the icon id in wParam and the
    // mouse message in lParam, as the notification area would send it.
    PostMessageA(window, RegisterWindowMessageA(ui::wire::kTrayCallback), ui::wire::kTrayIconId, mouse_message);
}

int timer_period(HWND window, int timer_id) {
    // The timer id goes in wParam.
    return static_cast<int>(ask(window, ui::wire::kGetTimerPeriod, static_cast<WPARAM>(timer_id)));
}

// ---- message boxes and menus ---------------------------------------------------------------

namespace {

struct ClassRequest {
    DWORD pid;
    const char* class_name;
    const std::string* caption;  // nullptr: any
    HWND found;
};

BOOL CALLBACK match_class(HWND hwnd, LPARAM lp) {
    auto* req = reinterpret_cast<ClassRequest*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != req->pid || !IsWindowVisible(hwnd)) return TRUE;
    char cls[64] = "";
    // Class names are compared case-sensitively. A name longer than 63 characters is cut and
    // cannot match.
    GetClassNameA(hwnd, cls, sizeof cls);
    if (lstrcmpA(cls, req->class_name) != 0) return TRUE;
    if (req->caption && window_text(hwnd) != *req->caption) return TRUE;
    req->found = hwnd;
    return FALSE;
}

// Polls every 50 ms until a visible window of the process has the class, and the caption when one
// is given.
HWND wait_for_class(DWORD pid, const char* cls, const std::string* caption, DWORD timeout_ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        ClassRequest req{pid, cls, caption, nullptr};
        EnumWindows(match_class, reinterpret_cast<LPARAM>(&req));
        if (req.found) return req.found;
        if (GetTickCount() - start >= timeout_ms) return nullptr;
        Sleep(50);
    }
}

BOOL CALLBACK collect_static(HWND hwnd, LPARAM lp) {
    char cls[32] = "";
    GetClassNameA(hwnd, cls, sizeof cls);
    // The message box icon is also a Static, so icon-style statics are skipped. When several
    // statics have text, the last one enumerated is kept.
    if (lstrcmpiA(cls, "Static") == 0 && (GetWindowLongA(hwnd, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
        std::string t = window_text(hwnd);
        if (!t.empty()) *reinterpret_cast<std::string*>(lp) = t;
    }
    return TRUE;
}

}  // namespace

HWND wait_for_message_box(DWORD pid, const std::string& caption, DWORD timeout_ms) {
    // "#32770" is the system dialog class that message boxes use. The caption must match exactly.
    return wait_for_class(pid, "#32770", &caption, timeout_ms);
}

std::string message_box_text(HWND box) {
    std::string text;
    EnumChildWindows(box, collect_static, reinterpret_cast<LPARAM>(&text));
    return text;
}

void answer_message_box(HWND box, int button) {
    // button is a dialog item id such as IDOK. The click is posted, and nothing happens if the box
    // has no such button.
    HWND b = GetDlgItem(box, button);
    if (b) PostMessageA(b, BM_CLICK, 0, 0);
}

// "#32768" is the system class of popup menus. Any caption matches.
HWND wait_for_popup_menu(DWORD pid, DWORD timeout_ms) { return wait_for_class(pid, "#32768", nullptr, timeout_ms); }

bool has_visible_window_of_class(DWORD pid, const std::string& class_name) {
    // One search with no waiting.
    ClassRequest req{pid, class_name.c_str(), nullptr, nullptr};
    EnumWindows(match_class, reinterpret_cast<LPARAM>(&req));
    return req.found != nullptr;
}

}  // namespace driver
