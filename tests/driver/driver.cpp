// Test driver implementation.
#include "tests/driver/driver.h"

#include <vector>

namespace driver {

Program::~Program() {
    kill();
    if (info_.hProcess) CloseHandle(info_.hProcess);
    if (info_.hThread) CloseHandle(info_.hThread);
}

bool Program::start(const std::string& exe_path, const std::string& arguments) {
    std::string cmd = "\"" + exe_path + "\"";
    if (!arguments.empty()) cmd += " " + arguments;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    std::string folder = exe_path.substr(0, exe_path.find_last_of('\\') + 1);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    return CreateProcessA(exe_path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &si, &info_) != FALSE;
}

bool Program::wait_exit(DWORD timeout_ms, DWORD* exit_code) {
    if (!info_.hProcess) return false;
    if (WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return false;
    if (exit_code) GetExitCodeProcess(info_.hProcess, exit_code);
    return true;
}

void Program::kill() {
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
    while (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start >= timeout_ms) return false;
        Sleep(50);
    }
    return true;
}

std::string beside_test_exe(const std::string& name) {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    std::string self(buf, n);
    return self.substr(0, self.find_last_of('\\') + 1) + name;
}

bool save_screenshot(const std::string& path) {
    HDC screen = GetDC(nullptr);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bmp) {
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        const DWORD stride = ((w * 3 + 3) & ~3), image = stride * h;
        BITMAPFILEHEADER fh = {};
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
        fh.bfSize = fh.bfOffBits + image;
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD n;
            ok = WriteFile(f, &fh, sizeof fh, &n, nullptr) && WriteFile(f, &bi.bmiHeader, sizeof bi.bmiHeader, &n, nullptr) &&
                 WriteFile(f, bits, image, &n, nullptr);
            CloseHandle(f);
        }
        DeleteObject(bmp);
    }
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

}  // namespace driver
