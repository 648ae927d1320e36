// Start-up benchmark (not a test): run by scripts/bench-startup.sh.
//
//   startup_bench EXE   starts EXE and prints the milliseconds from just before the
//                       process is created until its 888 x 682 window is visible on
//                       the screen as it stays, then ends the program
//
// "Visible" is read from the screen itself: once the window is shown, its place on
// the screen is captured over and over until the program waits for input and the
// picture has not changed for a while; the time is that of the first capture that
// already looks like the last one (so a window shown before it is painted counts
// only once its paint reaches the screen).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const int kWidth = 888, kHeight = 682;
const double kSettleMs = 400, kGiveUpMs = 30000;

struct Capture {
    double ms;
    uint64_t sum;
};

double ms_since(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, freq;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&freq);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
}

struct Find {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK match(HWND hwnd, LPARAM lp) {
    auto* f = reinterpret_cast<Find*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    RECT r;
    if (pid != f->pid || !IsWindowVisible(hwnd) || !GetWindowRect(hwnd, &r)) return TRUE;
    if (r.right - r.left != kWidth || r.bottom - r.top != kHeight) return TRUE;
    f->found = hwnd;
    return FALSE;
}

HWND shown_window(DWORD pid) {
    Find f{pid, nullptr};
    EnumWindows(match, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

// A checksum of what the screen shows at the window's place.
class Screen {
public:
    Screen() {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = kWidth;
        bi.bmiHeader.biHeight = -kHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        SelectObject(dc_, bmp_);
    }
    ~Screen() {
        DeleteDC(dc_);
        DeleteObject(bmp_);
    }
    uint64_t sum(HWND window) {
        RECT r;
        GetWindowRect(window, &r);
        HDC screen = GetDC(nullptr);
        BitBlt(dc_, 0, 0, kWidth, kHeight, screen, r.left, r.top, SRCCOPY);
        ReleaseDC(nullptr, screen);
        GdiFlush();
        uint64_t s = 1469598103934665603ull;
        for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i) s = (s ^ bits_[i]) * 1099511628211ull;
        return s;
    }

private:
    HDC dc_;
    HBITMAP bmp_;
    uint32_t* bits_ = nullptr;
};

// The time of the first capture from which on the screen no longer changed.
double first_lasting(const std::vector<Capture>& caps) {
    size_t i = caps.size() - 1;
    while (i > 0 && caps[i - 1].sum == caps.back().sum) --i;
    return caps[i].ms;
}

double measure(PROCESS_INFORMATION& pi, const LARGE_INTEGER& start) {
    Screen screen;
    double shown_at = -1;
    std::vector<Capture> caps;
    HWND window = nullptr;
    double idle_at = -1;
    for (;;) {
        const double now = ms_since(start);
        if (now > kGiveUpMs) return -1;
        if (!window && (window = shown_window(pi.dwProcessId)) != nullptr) shown_at = now;
        if (window) {
            const uint64_t s = screen.sum(window);
            if (caps.empty() || caps.back().sum != s) caps.push_back(Capture{now, s});
            if (idle_at < 0 && WaitForInputIdle(pi.hProcess, 0) == 0) idle_at = now;
            if (idle_at >= 0 && now - idle_at > kSettleMs && now - caps.back().ms > kSettleMs) break;
        }
        Sleep(1);
    }
    printf("shown %.1f ms, waiting for input %.1f ms, %u looks on the screen\n", shown_at, idle_at,
           static_cast<unsigned>(caps.size()));
    return first_lasting(caps);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: startup_bench EXE\n");
        return 2;
    }
    SetCursorPos(0, 0);  // no hover look on the window
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(argv[1], nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        fprintf(stderr, "cannot start %s (%lu)\n", argv[1], GetLastError());
        return 1;
    }
    const double ms = measure(pi, start);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (ms < 0) {
        fprintf(stderr, "no window from %s\n", argv[1]);
        return 1;
    }
    printf("%.1f\n", ms);
    return 0;
}
