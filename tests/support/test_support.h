// Helpers shared by the unit tests: a platform whose answers a test sets, and small
// file utilities for the test prefix's drives.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "base/platform.h"

// The real platform, call for call: a test overrides only the calls it changes.
class PassThroughPlatform : public Platform {
public:
    int64_t free_bytes_available(const std::string& root) override { return real().free_bytes_available(root); }
    bool volume_space(const std::string& root, int64_t* total, int64_t* total_free) override {
        return real().volume_space(root, total, total_free);
    }
    unsigned drive_type(const std::string& root) override { return real().drive_type(root); }
    bool is_user_admin() override { return real().is_user_admin(); }
    std::string windows_directory() override { return real().windows_directory(); }
    bool storage_number(char drive_letter, StorageNumber* out) override {
        return real().storage_number(drive_letter, out);
    }
    bool request_restart() override { return real().request_restart(); }
    std::string system_directory() override { return real().system_directory(); }
    std::string program_folder() override { return real().program_folder(); }
    FirmwareType firmware_type() override { return real().firmware_type(); }
    void* create_file_for_writing(const std::string& path) override { return real().create_file_for_writing(path); }
    bool move_file(const std::wstring& from, const std::wstring& to, bool replace_existing) override {
        return real().move_file(from, to, replace_existing);
    }
    void* start_hidden_process(const std::string& line, const std::string& folder, unsigned long* error) override {
        return real().start_hidden_process(line, folder, error);
    }
    unsigned long create_secured_folder(const std::string& path, const std::string& sddl) override {
        return real().create_secured_folder(path, sddl);
    }
    unsigned long read_folder_security(const std::string& path, std::string* sddl) override {
        return real().read_folder_security(path, sddl);
    }
    unsigned long probe_folder_security(const std::string& path, const std::string& sddl,
                                        std::string* kept) override {
        return real().probe_folder_security(path, sddl, kept);
    }
    void* create_temporary_file(const std::string& path) override { return real().create_temporary_file(path); }

private:
    static Platform& real() { return real_platform(); }
};

class FakePlatform : public Platform {
public:
    std::map<char, int64_t> free_bytes;  // by drive letter; absent: -1
    struct VolumeSpace {
        int64_t total = 0, total_free = 0;
    };
    std::map<char, VolumeSpace> volumes;  // by drive letter; absent: the call fails
    std::map<char, unsigned> drive_types;
    bool admin = true;
    std::string windows_dir = "C:\\windows";
    std::map<char, StorageNumber> numbers;
    int restart_requests = 0;
    bool restart_answer = true;
    std::string system_dir = "C:\\windows\\system32";
    std::string program_dir = "C:\\qelmo\\";
    FirmwareType firmware = FirmwareType::bios;

    int64_t free_bytes_available(const std::string& root) override;
    bool volume_space(const std::string& root, int64_t* total, int64_t* total_free) override;
    unsigned drive_type(const std::string& root) override;
    bool is_user_admin() override { return admin; }
    std::string windows_directory() override { return windows_dir; }
    bool storage_number(char drive_letter, StorageNumber* out) override;
    bool request_restart() override {
        ++restart_requests;
        return restart_answer;
    }
    std::string system_directory() override { return system_dir; }
    std::string program_folder() override { return program_dir; }
    FirmwareType firmware_type() override { return firmware; }

    // Replacing a file goes to the real file system; with `refuse_protected_files` an
    // existing hidden, system or read-only file is refused with ERROR_ACCESS_DENIED, as
    // Windows refuses it (Wine, run as root, lets the write through), and so is a
    // move that would replace a read-only file (Windows replaces a hidden or system
    // one by a move, but never a read-only one; Wine does).
    bool refuse_protected_files = false;
    // Drives (by letter) that refuse every file write with ERROR_WRITE_PROTECT, as a
    // write-protected card does.
    std::set<char> read_only_drives;
    void* create_file_for_writing(const std::string& path) override;
    // The process's error mode at each free-space read, in order.
    std::vector<unsigned> error_modes_at_free_space_reads;
    bool move_file(const std::wstring& from, const std::wstring& to, bool replace_existing) override;
    int refused_moves = 0;  // moves refused so

    // Processes start for real, but for the next `failing_starts` starts of a line that
    // holds `failing_start_text`: those fail with `start_error`, as a start fails under
    // load. With `failing_inside_shell` the "cmd /c" itself starts, but the tool it
    // names cannot: cmd says the command is unknown and ends with 9009, as it does when
    // its own start of the tool fails under load. Every attempt is recorded with its
    // line and GetTickCount().
    int failing_starts = 0;
    std::string failing_start_text;
    unsigned long start_error = 1359;  // ERROR_INTERNAL_ERROR
    bool failing_inside_shell = false;
    struct StartAttempt {
        std::string line;
        unsigned long tick;
        bool started;
    };
    std::vector<StartAttempt> start_attempts;
    void* start_hidden_process(const std::string& line, const std::string& folder, unsigned long* error) override;

    // A temporary file: refused on `read_only_drives` as create_file_for_writing is,
    // otherwise made for real; each path asked for is recorded.
    std::vector<std::string> temporary_files;
    void* create_temporary_file(const std::string& path) override;

    // Folder owners and access lists, which Wine neither keeps nor applies: each call is
    // recorded ("create", "check" or "probe", the path, the security descriptor given).
    // A folder is made for real (with Wine's own list), and the fake keeps, by the
    // folder's identity (volume and file index, which a move keeps), the descriptor it
    // was made with. Reading a folder's owner and list answers, for a plain folder, that
    // descriptor; for a folder the test named with count_as_made_with, the one named
    // there; for any other, `someone_elses` (what a folder a standard user made in C:\
    // has). `folder_security_errors` names an error for a path, and `not_plain_folders`
    // makes the next answer for a path ERROR_DIRECTORY, as for a link in the folder's
    // place. With `keeps_no_lists` the drive keeps no owners or lists, as FAT32 (and
    // Wine) keep none: every folder answers what the real call reads.
    struct FolderSecurityCall {
        std::string what, path, sddl;
    };
    std::vector<FolderSecurityCall> folder_security_calls;
    std::map<std::string, unsigned long> folder_security_errors;
    std::set<std::string> not_plain_folders;
    bool keeps_no_lists = false;
    std::string someone_elses =
        "O:S-1-5-21-1004-1005-1006-1001D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIIOID;GA;;;CO)"
        "(A;OICIID;0x1200a9;;;BU)(A;CIID;LC;;;BU)(A;CIID;DC;;;BU)(A;OICIID;FA;;;S-1-5-21-1004-1005-1006-1001)";
    std::map<std::string, std::string> descriptors;  // by identity
    void count_as_made_with(const std::string& path, const std::string& sddl);
    unsigned long create_secured_folder(const std::string& path, const std::string& sddl) override;
    unsigned long read_folder_security(const std::string& path, std::string* sddl) override;
    unsigned long probe_folder_security(const std::string& path, const std::string& sddl,
                                        std::string* kept) override;
};

// Installs a platform for the lifetime of the object.
class ScopedPlatform {
public:
    explicit ScopedPlatform(Platform* p) : previous_(set_platform(p)) {}
    ~ScopedPlatform() { set_platform(previous_); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform* previous_;
};

constexpr int64_t kKiB = 1024;
constexpr int64_t kGiB = 1024LL * 1024 * 1024;

bool path_exists(const std::string& path);
// What names a file or folder itself, whatever its name: "volume:index high:index low",
// or "none" when nothing is there. A link is named itself, not what it leads to.
std::string file_identity(const std::string& path);
bool is_directory(const std::string& path);
bool is_file(const std::string& path);
// Removes a file or a whole folder tree; true when nothing is left. A folder link
// is removed as a link.
bool remove_tree(const std::string& path);
bool make_dirs(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes);
// The whole content, or nullopt-like empty with ok=false.
std::string read_file(const std::string& path, bool* ok = nullptr);
// Every file below root (ending with "\"): its path below root -> its content.
std::map<std::string, std::string> files_below(const std::string& root);
// Every folder below root (ending with "\"), as its path below root, sorted.
std::vector<std::string> folders_below(const std::string& root);

// The same for any path: names outside code page 936, paths past MAX_PATH.
bool path_exists(const std::wstring& path);
bool is_directory(const std::wstring& path);
bool remove_tree(const std::wstring& path);
bool make_dirs(const std::wstring& path);
bool write_file(const std::wstring& path, const std::string& bytes);
std::string read_file(const std::wstring& path, bool* ok = nullptr);
std::map<std::wstring, std::string> files_below(const std::wstring& root);
// A file or folder held open with no sharing, as a program that keeps it busy does:
// nobody else can read the file or list the folder until the handle is closed.
HANDLE hold_without_sharing(const std::wstring& path);
// Files only wide calls in the long-path form reach, written below `folder` (ending
// with "\"): k.txt in the folder 한국 (a name outside code page 936) and deep.txt below
// seven folders of 40 characters (295 characters below the folder). Their paths below
// the folder and their bytes; empty when they could not be written.
std::map<std::wstring, std::string> write_far_files(const std::wstring& folder);
// A folder `name` below `folder` holding one file, held open with no sharing (see
// hold_without_sharing); INVALID_HANDLE_VALUE when it could not be made or held.
HANDLE make_held_folder(const std::wstring& folder, const std::wstring& name);
// A folder link at `link` that leads to the folder `target`, made as a symbolic link
// on the host (Wine shows it as a folder carrying the reparse-point attribute, as
// Windows shows a junction); false when it could not be made.
bool make_folder_link(const std::wstring& link, const std::wstring& target);
// A link at `link` to the file `target`, made as a symbolic link on the host (Wine
// shows it as the file it leads to, as Windows opens a file's symbolic link); false
// when it could not be made. Remove it with remove_links_on_host: Wine's DeleteFileW
// (and so remove_tree) would delete the file it leads to.
bool make_file_link(const std::wstring& link, const std::wstring& target);
// A share \\server\name as Wine serves it: from a folder of the prefix (dosdevices\unc\
// server\name on the host), reached through the share's path like a Documents folder
// redirected to a server in an office. Its path ending with "\", or empty when it
// could not be made.
std::wstring make_share(const std::wstring& server, const std::wstring& name);
// Removes the folder link at `path` (is_link), or the links inside the folder at
// `path` and then the folder, through the host; never what a link leads to.
bool remove_links_on_host(const std::wstring& path, bool is_link);

// Every entry of a folder (not below it), one line each, by name: a file with its
// attributes, size and a hash of its bytes; a folder by name. `skip` is left out.
std::string folder_state(const std::string& folder, const char* skip = "");
// A Windows path for a folder of the build tree (the build tree is drive Y:).
std::string build_path(const std::string& relative);

// The system's boot store as Windows keeps it in the registry (HKLM\BCD00000000), for
// the fake bcdedit to act on (tests/fakes/fake_bcdedit.c): made with the boot
// manager's time-out element at `timeout_seconds` (negative: the boot manager has
// none), and removed with everything in it.
bool make_boot_store(int timeout_seconds);
void remove_boot_store();
// The boot manager's time-out in the store: -1 when it has none, -2 without a store.
long long boot_store_timeout();
// Whether the store holds the program's boot entry; makes or removes it.
bool boot_store_has_entry();
bool set_boot_store_entry(bool present);

// A message-only window of a class registered here with `proc`; nullptr on failure.
HWND create_message_window(const char* class_name, WNDPROC proc);
// The CPU time the calling thread has used so far, in milliseconds.
uint64_t thread_cpu_ms();
