// Small queries of the running Windows: the system drive's root, the version code
// that picks the boot route, and the width of the operating system.
#pragma once

#include <cstdint>
#include <string>

enum WindowsVersionCode : int32_t {
    windows_2000 = 1,         // 5.0
    windows_xp = 2,           // 5.1
    windows_server_2003 = 3,  // 5.2
    windows_vista = 4,        // 6.0
    windows_7 = 5,            // 6.1
    windows_8 = 6,            // 6.2
    windows_other = -1,       // any other version
};

// Root of the drive that holds Windows, e.g. "C:\"; ":\" when Windows does not say.
std::string get_system_drive_root();

// The version code of this Windows (GetVersion, asked afresh at every call).
int32_t get_windows_version_code();
// The code for a value as GetVersion returns it (major in the low byte, minor in the next).
int32_t windows_version_code_from(uint32_t get_version_value);

// 64 or 32: the width of the operating system, not of this process.
int32_t get_os_bitness();
