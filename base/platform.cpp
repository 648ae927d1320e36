// The real platform: thin wrappers over the Win32 calls.
#include "base/platform.h"

#include <windows.h>
#include <shlobj.h>
#include <winioctl.h>

#include "base/folder_security.h"
#include "base/handles.h"
#include "base/processes.h"
#include "base/text_helpers.h"

namespace {

// This process's environment block, with its closing zero unit.
std::wstring this_environment() {
    // Copies the environment this process has at the moment of the call. When none is returned, a
    // block holding only its closing zero is used.
    wchar_t* strings = GetEnvironmentStringsW();
    if (!strings) return std::wstring(1, L'\0');
    size_t n = 0;
    while (strings[n] != L'\0' || strings[n + 1] != L'\0') ++n;
    // The scan stops at the first pair of zero units, so n+2 keeps both the last entry's
    // terminator and the block's closing zero.
    std::wstring block(strings, n + 2);
    FreeEnvironmentStringsW(strings);
    return block;
}

class Win32Platform final : public Platform {
public:
    int64_t free_bytes_available(const std::string& root) override {
        ULARGE_INTEGER avail{}, total{}, free_total{};
        // avail is what the calling user may use. Quotas can make it less than the free total that
        // volume_space reads.
        if (!GetDiskFreeSpaceExA(root.c_str(), &avail, &total, &free_total)) return -1;
        return static_cast<int64_t>(avail.QuadPart);
    }

    bool volume_space(const std::string& root, int64_t* total, int64_t* total_free) override {
        ULARGE_INTEGER avail{}, size{}, free_total{};
        if (!GetDiskFreeSpaceExA(root.c_str(), &avail, &size, &free_total)) return false;
        *total = static_cast<int64_t>(size.QuadPart);
        *total_free = static_cast<int64_t>(free_total.QuadPart);
        return true;
    }

    unsigned drive_type(const std::string& root) override { return GetDriveTypeA(root.c_str()); }

    bool is_user_admin() override { return IsUserAnAdmin() != FALSE; }

    std::string windows_directory() override {
        char buf[260];
        UINT n = GetWindowsDirectoryA(buf, sizeof buf);
        // When the buffer is too small, the call returns the size it needs. So a count of 260 or
        // more means the path was cut short, and the result is empty.
        if (n == 0 || n >= sizeof buf) return std::string();
        return std::string(buf, n);
    }

    bool storage_number(char drive_letter, StorageNumber* out) override {
        // Index 4 is the placeholder between the prefix and the colon. Drive letter D gives
        // \\.\D:, the volume device.
        char path[] = "\\\\.\\?:";
        path[4] = drive_letter;
        Handle h(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h) return false;
        STORAGE_DEVICE_NUMBER n{};
        DWORD got = 0;
        if (!DeviceIoControl(h.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &n, sizeof n, &got, nullptr))
            return false;
        out->device = n.DeviceNumber;
        out->partition = n.PartitionNumber;
        return true;
    }

    bool request_restart() override { return ExitWindowsEx(EWX_REBOOT, 0) != FALSE; }

    std::string system_directory() override {
        char buf[260];
        UINT n = GetSystemDirectoryA(buf, sizeof buf);
        if (n == 0 || n >= sizeof buf) return std::string();
        return std::string(buf, n);
    }

    std::string program_folder() override {
        char buf[MAX_PATH];
        // A count equal to the buffer size means the path was cut, so it is refused rather than
        // split.
        DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
        if (n == 0 || n >= sizeof buf) return std::string();
        std::string path(buf, n);
        // Keeps everything up to and including the last backslash.
        return path.substr(0, find_last_char(path, '\\') + 1);
    }

    FirmwareType firmware_type() override {
        HMODULE k32 = GetModuleHandleA("kernel32.dll");
        if (!k32) return FirmwareType::unknown;
        // GetFirmwareType (Windows 8): 1 BIOS, 2 UEFI.
        typedef BOOL(WINAPI * GetFirmwareTypeFn)(DWORD*);
        // The function is looked up at run time, so the program still loads where kernel32 lacks
        // it. A type other than 1 or 2 falls through to the variable test.
        auto get_type = reinterpret_cast<GetFirmwareTypeFn>(
            reinterpret_cast<void*>(GetProcAddress(k32, "GetFirmwareType")));
        DWORD type = 0;
        if (get_type && get_type(&type)) {
            if (type == 1) return FirmwareType::bios;
            if (type == 2) return FirmwareType::uefi;
        }
        typedef DWORD(WINAPI * GetFirmwareVariableFn)(LPCSTR, LPCSTR, PVOID, DWORD);
        auto get_variable = reinterpret_cast<GetFirmwareVariableFn>(
            reinterpret_cast<void*>(GetProcAddress(k32, "GetFirmwareEnvironmentVariableA")));
        if (!get_variable) return FirmwareType::bios;  // before XP SP1: no UEFI Windows
        // Asks for a variable with no buffer. Only the BIOS answer is singled out, so any other
        // result, other failures included, counts as UEFI.
        if (get_variable("", "{00000000-0000-0000-0000-000000000000}", nullptr, 0) == 0 &&
            GetLastError() == ERROR_INVALID_FUNCTION) {
            return FirmwareType::bios;
        }
        return FirmwareType::uefi;
    }

    void* create_file_for_writing(const std::string& path) override {
        return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    bool move_file(const std::wstring& from, const std::wstring& to, bool replace_existing) override {
        return MoveFileExW(from.c_str(), to.c_str(), replace_existing ? MOVEFILE_REPLACE_EXISTING : 0) != FALSE;
    }

    void* start_hidden_process(const std::string& line, const std::string& folder, unsigned long* error) override {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        // CreateProcessA may write into its command line, so it is given a copy.
        std::string mutable_line = line;
        // The program a bare name names comes from the system folder only, and the one
        // the shell starts by a bare name is a ".exe".
        const std::string program = system_program_of(line, system_directory());
        std::wstring environment = environment_with_exe_only(this_environment());
        // The block is UTF-16 and ends in two zero units, hence CREATE_UNICODE_ENVIRONMENT. An
        // empty program lets CreateProcessA take the program from the line.
        if (!CreateProcessA(program.empty() ? nullptr : program.c_str(), &mutable_line[0], nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT, &environment[0], folder.empty() ? nullptr : folder.c_str(),
                            &si, &pi)) {
            if (error) *error = GetLastError();
            return nullptr;
        }
        // Only the process handle goes back to the caller, who then owns it.
        CloseHandle(pi.hThread);
        if (error) *error = 0;
        return pi.hProcess;
    }

    unsigned long create_secured_folder(const std::string& path, const std::string& sddl) override {
        return create_folder_with_security(path, sddl);
    }

    unsigned long read_folder_security(const std::string& path, std::string* sddl) override {
        return read_folder_security_of(path, sddl);
    }

    unsigned long probe_folder_security(const std::string& path, const std::string& sddl,
                                        std::string* kept) override {
        const unsigned long made = create_folder_with_security(path, sddl);
        if (made != ERROR_SUCCESS) return made;
        // A failed read shows only as an empty kept. The result stays success, since the folder
        // was made.
        if (read_folder_security_of(path, kept) != ERROR_SUCCESS) kept->clear();
        // The folder is removed whether or not its owner and list could be read.
        RemoveDirectoryA(path.c_str());
        return ERROR_SUCCESS;
    }

    void* create_temporary_file(const std::string& path) override {
        return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
};

Win32Platform g_real;
// Points at g_real until set_platform changes it, and every platform() call follows it.
Platform* g_current = &g_real;

}  // namespace

Platform& platform() { return *g_current; }

Platform& real_platform() { return g_real; }

Platform* set_platform(Platform* p) {
    Platform* old = g_current;
    // nullptr restores the real platform, so g_current is never null.
    g_current = p ? p : &g_real;
    return old;
}
