// window_info CAPTION [TIMEOUT_MS]: waits for a visible top-level window with that
// caption (in any process) and prints "CAPTION WIDTHxHEIGHT". Exit code 1 when no
// such window appears in time. Used by the run script to report what it started.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Search {
    std::string caption;
    HWND found = nullptr;
};

BOOL CALLBACK match(HWND hwnd, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    char text[512] = {0};
    if (!IsWindowVisible(hwnd) || !GetWindowTextA(hwnd, text, sizeof text)) return TRUE;
    if (s->caption != text) return TRUE;
    s->found = hwnd;
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_info CAPTION [TIMEOUT_MS]\n");
        return 2;
    }
    const DWORD timeout = argc > 2 ? static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)) : 30000;
    const DWORD start = GetTickCount();
    Search s;
    s.caption = argv[1];
    for (;;) {
        EnumWindows(match, reinterpret_cast<LPARAM>(&s));
        if (s.found) break;
        if (GetTickCount() - start >= timeout) {
            std::fprintf(stderr, "no window \"%s\"\n", argv[1]);
            return 1;
        }
        Sleep(100);
    }
    RECT r{};
    GetWindowRect(s.found, &r);
    std::printf("%s %ldx%ld\n", s.caption.c_str(), r.right - r.left, r.bottom - r.top);
    return 0;
}
