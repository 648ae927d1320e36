// What the program tells the user about the running system.
#pragma once

#include <string>

struct SystemInfo {
    std::string os_name;         // e.g. "Windows 7"
    std::string user_name;
    std::string windows_folder;
    std::string system_folder;
};

SystemInfo read_system_info();

// The system's name for a real version number (as RtlGetVersion reports it).
std::string os_name_for(unsigned major, unsigned minor, unsigned build, bool server);
