// System information for the check pages.
#include "state/system_info.h"

#include <windows.h>

#include <string>

namespace {

// GetVersionEx is capped at 6.2 for a program that declares no supported systems;
// the name shown to the user comes from ntdll's RtlGetVersion, which is not.
bool real_version(RTL_OSVERSIONINFOEXW* vi) {
    typedef LONG(WINAPI * RtlGetVersionFn)(RTL_OSVERSIONINFOEXW*);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
    // RtlGetVersion reads dwOSVersionInfoSize to tell which structure it was given, so zeroing the
    // structure and setting the size to the extended form lets it fill wProductType too.
    ZeroMemory(vi, sizeof *vi);
    vi->dwOSVersionInfoSize = sizeof *vi;
    // RtlGetVersion returns 0 (STATUS_SUCCESS) on success; any other result, or no such export,
    // falls back to GetVersionExA.
    if (fn && fn(vi) == 0) return true;
    OSVERSIONINFOEXA va;
    ZeroMemory(&va, sizeof va);
    va.dwOSVersionInfoSize = sizeof va;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&va))) return false;
    // Only the fields the caller reads are copied; the rest stay zero from the ZeroMemory above.
    vi->dwMajorVersion = va.dwMajorVersion;
    vi->dwMinorVersion = va.dwMinorVersion;
    vi->dwBuildNumber = va.dwBuildNumber;
    vi->wProductType = va.wProductType;
    return true;
}

std::string read_folder(UINT(WINAPI* get)(LPSTR, UINT)) {
    char buf[MAX_PATH];
    UINT n = get(buf, sizeof buf);
    // A count of 0 means the call failed, and one of MAX_PATH or more means the buffer was too
    // small (the call then returns the size it needs), so both give an empty string.
    return (n && n < sizeof buf) ? std::string(buf, n) : std::string();
}

}  // namespace

std::string os_name_for(unsigned major, unsigned minor, unsigned build, bool server) {
    // Major and minor fold into one number: 6.1 gives 61 (Windows 7), 10.0 gives 100.
    const unsigned v = major * 10 + minor;
    switch (v) {
        case 50: return "Windows 2000";
        case 51: return "Windows XP";
        case 52: return server ? "Windows Server 2003" : "Windows XP";
        case 60: return server ? "Windows Server 2008" : "Windows Vista";
        case 61: return server ? "Windows Server 2008 R2" : "Windows 7";
        case 62: return server ? "Windows Server 2012" : "Windows 8";
        case 63: return server ? "Windows Server 2012 R2" : "Windows 8.1";
        case 100:
            if (server) return "Windows Server";
            // Windows 11 still reports 10.0, so only a build of 22000 or higher sets it apart.
            return build >= 22000 ? "Windows 11" : "Windows 10";
        default: break;
    }
    // Versions not listed come out as numbers, e.g. 6.4 gives "Windows 6.4".
    return "Windows " + std::to_string(major) + "." + std::to_string(minor);
}

SystemInfo read_system_info() {
    SystemInfo info;
    RTL_OSVERSIONINFOEXW vi;
    if (real_version(&vi)) {
        info.os_name = os_name_for(vi.dwMajorVersion, vi.dwMinorVersion, vi.dwBuildNumber,
                                   vi.wProductType != VER_NT_WORKSTATION);
    } else {
        info.os_name = "Windows";
    }
    char user[256];
    DWORD len = sizeof user;
    // On success len counts the terminating null, so len - 1 characters are kept; on failure
    // user_name stays empty.
    if (GetUserNameA(user, &len) && len > 0) info.user_name.assign(user, len - 1);
    info.windows_folder = read_folder(GetWindowsDirectoryA);
    info.system_folder = read_folder(GetSystemDirectoryA);
    return info;
}
