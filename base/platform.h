// Platform facts that a test cannot vary through Wine: free space, drive types,
// administrator rights, the Windows and system folders, the program folder, disk
// numbers, the firmware type, the restart request, and two calls whose refusals
// Wine does not reproduce: opening a file to replace it (Windows refuses a hidden,
// system or read-only one) and starting a process (which fails now and then under
// load).
// The real implementation makes exactly the Win32 calls named beside each method;
// tests install another one with set_platform.
#pragma once

#include <cstdint>
#include <string>

enum class FirmwareType { unknown, bios, uefi };

struct StorageNumber {
    uint32_t device = 0;
    uint32_t partition = 0;
};

class Platform {
public:
    virtual ~Platform() = default;
    // GetDiskFreeSpaceExA(root): bytes available to the current user, -1 on failure.
    virtual int64_t free_bytes_available(const std::string& root) = 0;
    // GetDriveTypeA(root).
    virtual unsigned drive_type(const std::string& root) = 0;
    // IsUserAnAdmin().
    virtual bool is_user_admin() = 0;
    // GetWindowsDirectoryA into a 260-byte buffer; empty on failure.
    virtual std::string windows_directory() = 0;
    // CreateFileA("\\.\X:") with IOCTL_STORAGE_GET_DEVICE_NUMBER; false on failure.
    virtual bool storage_number(char drive_letter, StorageNumber* out) = 0;
    // ExitWindowsEx(EWX_REBOOT, 0); the result of the call.
    virtual bool request_restart() = 0;
    // GetSystemDirectoryA into a 260-byte buffer; empty on failure.
    virtual std::string system_directory() = 0;
    // The folder of this program's executable, with a trailing backslash.
    virtual std::string program_folder() = 0;
    // How this machine was started: GetFirmwareType where Windows has it (8 and
    // later), otherwise GetFirmwareEnvironmentVariableA, which fails with
    // ERROR_INVALID_FUNCTION on a BIOS machine only.
    virtual FirmwareType firmware_type() = 0;
    // CreateFileA(path, GENERIC_WRITE, no sharing, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL):
    // the handle, or INVALID_HANDLE_VALUE with the error in GetLastError().
    virtual void* create_file_for_writing(const std::string& path) = 0;
    // CreateProcessA(no application name, `line`, no inherited handles, no creation
    // flags, this environment, `folder` (empty: this process's), window hidden through
    // STARTF_USESHOWWINDOW and SW_HIDE). The process handle (its thread's is closed),
    // or nullptr with *error set to GetLastError().
    virtual void* start_hidden_process(const std::string& line, const std::string& folder,
                                       unsigned long* error) = 0;
};

// The platform in use: the real one unless a test has installed its own.
Platform& platform();
// The real platform, whatever a test has installed (for fakes that pass calls on).
Platform& real_platform();
// Installs p (nullptr puts the real platform back). Returns the previous one.
Platform* set_platform(Platform* p);
