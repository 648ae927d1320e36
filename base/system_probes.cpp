// System probes: nothing is cached, every call asks Windows again.
#include "base/system_probes.h"

#include <windows.h>

#include <cmath>

#include "base/platform.h"
#include "base/text_helpers.h"

std::string get_system_drive_root() {
    std::string dir = platform().windows_directory();
    if (!dir.empty() && !ends_with_char(dir, '\\')) dir += '\\';
    std::string root;
    if (!dir.empty()) root += dir[0];
    return root + ":\\";
}

int32_t windows_version_code_from(uint32_t v) {
    const uint32_t low = v & 0xFFFF;
    const double major = static_cast<double>(low & 0xFF);
    const double minor = static_cast<double>((low >> 8) & 0xFF);
    const double value = major + minor / 10.0;
    static const double known[] = {5.0, 5.1, 5.2, 6.0, 6.1, 6.2};
    for (int i = 0; i < 6; ++i) {
        if (std::fabs(value - known[i]) <= 1e-7) return i + 1;
    }
    return windows_other;
}

int32_t get_windows_version_code() { return windows_version_code_from(GetVersion()); }

int32_t get_os_bitness() {
    // A 64-bit process only runs on a 64-bit system (and is not a WOW64 process).
    if (sizeof(void*) == 8) return 64;
    // IsWow64Process is missing before XP SP2: looked up at run time, and its
    // absence means a 32-bit system.
    typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
    HMODULE k32 = GetModuleHandleA("kernel32.dll");
    auto is_wow64 = k32 ? reinterpret_cast<IsWow64ProcessFn>(
                              reinterpret_cast<void*>(GetProcAddress(k32, "IsWow64Process")))
                        : nullptr;
    BOOL flag = FALSE;
    if (is_wow64) is_wow64(GetCurrentProcess(), &flag);
    return (flag & 1) ? 64 : 32;
}
