// Platform facts that a test cannot vary through Wine: free space and volume sizes,
// drive types, administrator rights, the Windows and system folders, the program
// folder, disk numbers, the firmware type, the restart request, four calls whose
// refusals Wine does not reproduce: opening a file to replace it (Windows refuses a
// hidden, system or read-only one), making a temporary file (a write-protected card
// refuses it), moving a file over another (Windows refuses to replace a read-only one)
// and starting a process (which fails now and then under load), and the owner and
// access list of a folder, which Wine neither keeps nor applies (nor does a FAT32
// drive).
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
    // GetDiskFreeSpaceExA(root): the volume's size and its free bytes (for every user);
    // false on failure.
    virtual bool volume_space(const std::string& root, int64_t* total, int64_t* total_free) = 0;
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
    // MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING when `replace_existing`, else 0):
    // true when it succeeded, else false with the error in GetLastError(). The paths
    // are passed as given (the long-path form included).
    virtual bool move_file(const std::wstring& from, const std::wstring& to, bool replace_existing) = 0;
    // CreateProcessA(the system folder's program when `line` names one by a bare name
    // (system_program_of), else no application name; `line`, no inherited handles,
    // this environment with PATHEXT limited to ".EXE" (environment_with_exe_only, passed
    // as UTF-16: CREATE_UNICODE_ENVIRONMENT), `folder` (empty: this process's), window
    // hidden through STARTF_USESHOWWINDOW and SW_HIDE). The process handle (its thread's is closed),
    // or nullptr with *error set to GetLastError().
    virtual void* start_hidden_process(const std::string& line, const std::string& folder,
                                       unsigned long* error) = 0;
    // CreateDirectoryA(path) with the security descriptor `sddl` (owner and access
    // list, in the SDDL form). 0, or the error (ERROR_ALREADY_EXISTS when something of
    // that name is there).
    virtual unsigned long create_secured_folder(const std::string& path, const std::string& sddl) = 0;
    // The owner and access list of the folder at `path` itself, never of what a link in
    // its place leads to, as SDDL text: CreateFileA(path, READ_CONTROL |
    // FILE_READ_ATTRIBUTES, all sharing, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS |
    // FILE_FLAG_OPEN_REPARSE_POINT), GetFileInformationByHandle, GetSecurityInfo (owner
    // and list) and ConvertSecurityDescriptorToStringSecurityDescriptorA. 0;
    // ERROR_DIRECTORY when what is there is no plain folder (a file, or a link or other
    // reparse point); or the error of the open (ERROR_FILE_NOT_FOUND, or
    // ERROR_ACCESS_DENIED for a list that does not let administrators read it).
    virtual unsigned long read_folder_security(const std::string& path, std::string* sddl) = 0;
    // What the drive keeps of an owner and access list: a folder is made at `path` as
    // create_secured_folder makes it, its owner and list read back as
    // read_folder_security reads them into `kept` (left empty when they cannot be
    // read), and the folder removed (RemoveDirectoryA). 0, or the error of the making.
    virtual unsigned long probe_folder_security(const std::string& path, const std::string& sddl,
                                                std::string* kept) = 0;
    // CreateFileA(path, GENERIC_WRITE, no sharing, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY
    // | FILE_FLAG_DELETE_ON_CLOSE): a file that goes when its handle is closed. The
    // handle, or INVALID_HANDLE_VALUE with the error in GetLastError().
    virtual void* create_temporary_file(const std::string& path) = 0;
};

// The platform in use: the real one unless a test has installed its own.
Platform& platform();
// The real platform, whatever a test has installed (for fakes that pass calls on).
Platform& real_platform();
// Installs p (nullptr puts the real platform back). Returns the previous one.
Platform* set_platform(Platform* p);
