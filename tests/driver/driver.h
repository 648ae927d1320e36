// The test driver: starts the real program and acts on it like a user would,
// from another process, through window messages.
#pragma once

#include <windows.h>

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

// A path beside the running test executable.
std::string beside_test_exe(const std::string& name);

// The whole screen as a BMP file.
bool save_screenshot(const std::string& path);

}  // namespace driver
