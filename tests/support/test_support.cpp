// Test helpers.
#include "tests/support/test_support.h"

#include <windows.h>

#include <algorithm>

#include "base/text_helpers.h"
#include "base/wide_path.h"

// The process error mode can only be read by setting it, so it is set to 0 and restored at once;
// each call records the mode in force, for tests of what the code under test set around free-space
// reads. Drives are keyed by the root's first character as given; an empty root or unknown drive
// gives -1.
int64_t FakePlatform::free_bytes_available(const std::string& root) {
    const UINT mode = SetErrorMode(0);
    SetErrorMode(mode);
    error_modes_at_free_space_reads.push_back(mode);
    if (root.empty()) return -1;
    auto it = free_bytes.find(root[0]);
    return it == free_bytes.end() ? -1 : it->second;
}

// Both outputs are written only on success; they are left untouched for an empty root or unknown
// drive.
bool FakePlatform::volume_space(const std::string& root, int64_t* total, int64_t* total_free) {
    if (root.empty()) return false;
    auto it = volumes.find(root[0]);
    if (it == volumes.end()) return false;
    *total = it->second.total;
    *total_free = it->second.total_free;
    return true;
}

// An empty root or unknown drive reports DRIVE_NO_ROOT_DIR.
unsigned FakePlatform::drive_type(const std::string& root) {
    if (root.empty()) return DRIVE_NO_ROOT_DIR;
    auto it = drive_types.find(root[0]);
    return it == drive_types.end() ? DRIVE_NO_ROOT_DIR : it->second;
}

bool FakePlatform::storage_number(char drive_letter, StorageNumber* out) {
    auto it = numbers.find(drive_letter);
    if (it == numbers.end()) return false;
    *out = it->second;
    return true;
}

// The file helpers work on wide paths in the long-path form, so they reach names
// outside code page 936 and paths past MAX_PATH; the GBK forms widen and call them.
namespace {
std::wstring lp(const std::wstring& path) { return long_path(path); }
DWORD attributes_of(const std::wstring& path) { return GetFileAttributesW(lp(path).c_str()); }
}  // namespace

// Two made-up refusals come before the real call: a drive in read_only_drives (matched on the
// upper-cased first letter) fails with ERROR_WRITE_PROTECT, and with refuse_protected_files an
// existing hidden, system or read-only file fails with ERROR_ACCESS_DENIED; anything else goes to
// the real platform.
void* FakePlatform::create_file_for_writing(const std::string& path) {
    const DWORD protected_bits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    if (!path.empty() && read_only_drives.count(upper_ascii(path.substr(0, 1))[0])) {
        SetLastError(ERROR_WRITE_PROTECT);
        return INVALID_HANDLE_VALUE;
    }
    const DWORD now = GetFileAttributesA(path.c_str());
    if (refuse_protected_files && now != INVALID_FILE_ATTRIBUTES && (now & protected_bits)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return real_platform().create_file_for_writing(path);
}

// The path is recorded before the write-protect check, so tests see refused attempts too.
void* FakePlatform::create_temporary_file(const std::string& path) {
    temporary_files.push_back(path);
    if (!path.empty() && read_only_drives.count(upper_ascii(path.substr(0, 1))[0])) {
        SetLastError(ERROR_WRITE_PROTECT);
        return INVALID_HANDLE_VALUE;
    }
    return real_platform().create_temporary_file(path);
}

// Keyed by file identity rather than path, so the record follows the folder itself and any
// spelling that reaches it finds it.
void FakePlatform::count_as_made_with(const std::string& path, const std::string& sddl) {
    descriptors[file_identity(path)] = sddl;
}

// Logged as "create"; the folder is made without any real descriptor, and the SDDL is only
// recorded for read_folder_security to report.
unsigned long FakePlatform::create_secured_folder(const std::string& path, const std::string& sddl) {
    folder_security_calls.push_back({"create", path, sddl});
    if (!CreateDirectoryA(path.c_str(), nullptr)) return GetLastError();
    descriptors[file_identity(path)] = sddl;
    return ERROR_SUCCESS;
}

unsigned long FakePlatform::read_folder_security(const std::string& path, std::string* sddl) {
    folder_security_calls.push_back({"check", path, ""});
    // A path in not_plain_folders fails once with ERROR_DIRECTORY and is then forgotten; one in
    // folder_security_errors fails with its code on every call.
    if (not_plain_folders.erase(path)) return ERROR_DIRECTORY;
    auto error = folder_security_errors.find(path);
    if (error != folder_security_errors.end()) return error->second;
    // What is there, as the real call finds it; only the owner and list are made up.
    const unsigned long real = real_platform().read_folder_security(path, sddl);
    // With keeps_no_lists the real answer stands; otherwise an existing folder reports the SDDL
    // recorded for it, or someone_elses when none was.
    if (real != ERROR_SUCCESS || keeps_no_lists) return real;
    auto made = descriptors.find(file_identity(path));
    *sddl = made != descriptors.end() ? made->second : someone_elses;
    return ERROR_SUCCESS;
}

unsigned long FakePlatform::probe_folder_security(const std::string& path, const std::string& sddl,
                                                  std::string* kept) {
    folder_security_calls.push_back({"probe", path, sddl});
    // Logged as "probe"; unless keeps_no_lists, the asked-for SDDL is reported back as kept
    // without touching the folder.
    if (keeps_no_lists) return real_platform().probe_folder_security(path, sddl, kept);
    *kept = sddl;
    return ERROR_SUCCESS;
}

// Only a replacing move onto an existing read-only target is refused, and each refusal is counted
// in refused_moves.
bool FakePlatform::move_file(const std::wstring& from, const std::wstring& to, bool replace_existing) {
    const DWORD now = attributes_of(to);
    if (refuse_protected_files && replace_existing && now != INVALID_FILE_ATTRIBUTES &&
        (now & FILE_ATTRIBUTE_READONLY)) {
        ++refused_moves;
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return real_platform().move_file(from, to, replace_existing);
}

void* FakePlatform::start_hidden_process(const std::string& line, const std::string& folder, unsigned long* error) {
    // While failing_starts is above zero, each line holding failing_start_text fails and uses one
    // up; every attempt is logged with its tick count and whether it was let through.
    const bool fail = failing_starts > 0 && line.find(failing_start_text) != std::string::npos;
    start_attempts.push_back({line, GetTickCount(), !fail});
    if (fail) --failing_starts;
    // Here the shell itself still starts and only the tool inside is not found; e.g. "cmd /c
    // bcdedit /enum" becomes "cmd /c qelmo-no-such-tool /enum", since the search for the name's
    // end begins after the seven characters of "cmd /c ".
    if (fail && failing_inside_shell) {
        // The tool's name (the word after "cmd /c") becomes one that names nothing.
        const std::string shell = "cmd /c ";
        const size_t name_end = line.find(' ', shell.size());
        const std::string rest = name_end == std::string::npos ? std::string() : line.substr(name_end);
        return real_platform().start_hidden_process(shell + "qelmo-no-such-tool" + rest, folder, error);
    }
    if (fail) {
        // `error` is optional; with none given the failure shows only as the null handle.
        if (error) *error = start_error;
        return nullptr;
    }
    return real_platform().start_hidden_process(line, folder, error);
}

// Builds a sorted text record of one folder level: a line per entry, folders marked as such, files
// with attributes, size and a 32-bit hash of their bytes; the entry named `skip` is left out and a
// missing folder gives "(no folder)". Two records are equal when nothing there changed, short of a
// hash collision.
std::string folder_state(const std::string& folder, const char* skip) {
    std::map<std::string, std::string> entries;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return "(no folder)";
    do {
        const std::string name = fd.cFileName;
        if (name == "." || name == ".." || name == skip) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            entries[name] = "folder";
            continue;
        }
        const std::string bytes = read_file(folder + "\\" + name);
        uint32_t hash = 2166136261u;
        for (unsigned char ch : bytes) hash = (hash ^ ch) * 16777619u;
        entries[name] = "attributes " + std::to_string(fd.dwFileAttributes) + ", " + std::to_string(bytes.size()) +
                        " bytes, hash " + std::to_string(hash);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::string out;
    for (const auto& e : entries) out += e.first + ": " + e.second + "\n";
    return out;
}


bool path_exists(const std::wstring& path) { return attributes_of(path) != INVALID_FILE_ATTRIBUTES; }
bool path_exists(const std::string& path) { return path_exists(widen(path)); }

// Volume serial plus file index names the file itself, whatever path reaches it; backup semantics
// lets folders open, and not following reparse points identifies a link rather than its target.
// "none" when it cannot be opened or queried.
std::string file_identity(const std::string& path) {
    HANDLE h = CreateFileW(lp(widen(path)).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "none";
    BY_HANDLE_FILE_INFORMATION info = {};
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return "none";
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
}

bool is_directory(const std::wstring& path) {
    DWORD a = attributes_of(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool is_directory(const std::string& path) { return is_directory(widen(path)); }

bool is_file(const std::string& path) {
    DWORD a = attributes_of(widen(path));
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Deletes depth first, clearing attributes so read-only entries go too; a path that is not there
// counts as removed. The results of the recursive calls are not checked: the final removal of the
// folder shows whether everything below went.
bool remove_tree(const std::wstring& given) {
    // The long-path form takes the path as written: no doubled separator below.
    std::wstring path = given;
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    const DWORD a = attributes_of(path);
    if (a == INVALID_FILE_ATTRIBUTES) return true;
    // A folder link goes as a link, through the host: Wine's RemoveDirectoryW would
    // remove the empty folder it leads to and leave the link.
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return remove_links_on_host(path, true);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesW(lp(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        return DeleteFileW(lp(path).c_str()) != FALSE;
    }
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(lp(path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            remove_tree(path + L"\\" + name);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    SetFileAttributesW(lp(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (RemoveDirectoryW(lp(path).c_str())) return true;
    // Wine lists no folder link whose target is gone (the folder holding it then will
    // not go): the host removes the links themselves, never what they lead to.
    return remove_links_on_host(path, false);
}
bool remove_tree(const std::string& path) { return remove_tree(widen(path)); }

// Makes parents first, recursing up to the level after the drive (the last backslash must lie past
// index 2); success when the folder exists at the end, also when it already did.
bool make_dirs(const std::wstring& path) {
    if (is_directory(path)) return true;
    const std::wstring::size_type slash = path.find_last_of(L'\\');
    // E.g. "C:\a\b": the slash at 4 recurses on "C:\a", whose slash at 2 stops there; "C:\a" is
    // made, then "C:\a\b".
    if (slash != std::wstring::npos && slash > 2) make_dirs(path.substr(0, slash));
    return CreateDirectoryW(lp(path).c_str(), nullptr) || is_directory(path);
}
bool make_dirs(const std::string& path) { return make_dirs(widen(path)); }

bool write_file(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS replaces any existing file; empty bytes skip WriteFile and succeed, since n
    // and the size are both 0.
    HANDLE h = CreateFileW(lp(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
    return ok && n == bytes.size();
}
bool write_file(const std::string& path, const std::string& bytes) { return write_file(widen(path), bytes); }

// Reads 64 KiB at a time until ReadFile reports no bytes; a read error ends early with what was
// read and *ok false. The empty result alone does not tell a missing file from an empty one: only
// *ok does.
std::string read_file(const std::wstring& path, bool* ok) {
    if (ok) *ok = false;
    HANDLE h = CreateFileW(lp(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string out;
    char buf[65536];
    DWORD n = 0;
    bool good = true;
    for (;;) {
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            good = false;
            break;
        }
        if (n == 0) break;
        out.append(buf, n);
    }
    CloseHandle(h);
    if (ok) *ok = good;
    return out;
}
std::string read_file(const std::string& path, bool* ok) { return read_file(widen(path), ok); }

// No sharing, so other opens of the path fail while the handle is held; backup semantics lets it
// hold a folder. The caller closes the handle.
HANDLE hold_without_sharing(const std::wstring& path) {
    return CreateFileW(lp(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Writes two files below `folder`: one under a non-ASCII folder name, its contents given with an
// explicit length of 11 so the embedded NUL is kept, and one seven levels deep with 40 letters a
// level, so the full path passes MAX_PATH. Returns their relative paths and contents, or an empty
// map when any write fails.
std::map<std::wstring, std::string> write_far_files(const std::wstring& folder) {
    std::wstring deep;
    for (int i = 0; i < 7; ++i) deep += std::wstring(40, static_cast<wchar_t>(L'a' + i)) + L"\\";
    std::string deep_bytes;
    for (int i = 0; i < 100000; ++i) deep_bytes += static_cast<char>((i * 13 + 5) & 0xFF);
    const std::map<std::wstring, std::string> files = {
        {L"\xD55C\xAD6D\\k.txt", std::string("\xED\x95\x9C\xEA\xB5\xAD k\0\xFF", 11)},
        {deep + L"deep.txt", deep_bytes},
    };
    for (const auto& f : files) {
        const std::wstring path = folder + f.first;
        if (!make_dirs(path.substr(0, path.find_last_of(L'\\'))) || !write_file(path, f.second)) return {};
    }
    return files;
}

// Makes folder+name with a file inside and holds the folder unshared, so removing or renaming it
// fails while the handle is open; INVALID_HANDLE_VALUE when the setup fails.
HANDLE make_held_folder(const std::wstring& folder, const std::wstring& name) {
    if (!make_dirs(folder + name) || !write_file(folder + name + L"\\inside.txt", "inside"))
        return INVALID_HANDLE_VALUE;
    return hold_without_sharing(folder + name);
}

namespace {

// The host's path of a Windows path, through Wine's own export; empty outside Wine.
std::string unix_path_of(const std::wstring& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    // Looked up at run time, so outside Wine the export is missing and every helper needing a host
    // path returns empty or false. The buffer it returns comes from the process heap and is freed
    // here after copying.
    const auto to_unix =
        reinterpret_cast<ToUnix>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    if (!to_unix) return std::string();
    char* unix_path = to_unix(path.c_str());
    if (!unix_path) return std::string();
    std::string out = unix_path;
    HeapFree(GetProcessHeap(), 0, unix_path);
    return out;
}

// Starts a program of the host (/bin/NAME) with the arguments given, then waits until
// `done` holds (a host program's process cannot be waited for); true when it does.
template <typename Done>
bool run_host_tool(const std::wstring& name, const std::wstring& arguments, Done done) {
    const std::wstring tool = L"\\\\?\\unix\\bin\\" + name;
    std::wstring command = tool + L" " + arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(tool.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    // The handles are closed at once because the host process cannot be waited on; readiness is
    // judged only by `done`.
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    // Polls every 20 ms for up to 5 s.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 5000; Sleep(20))
        if (done()) return true;
    return false;
}

// The host's path of `path` whose last level need not exist yet.
std::string unix_path_below(const std::wstring& path) {
    // Only the parent must exist: it is translated and the last part appended as written, e.g.
    // "C:\t\link" gives the host path of "C:\t" followed by "/link".
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos) return std::string();
    const std::string folder = unix_path_of(path.substr(0, slash));
    return folder.empty() ? std::string() : folder + "/" + narrow(path.substr(slash + 1));
}

}  // namespace

// Makes the link with the host's ln -s and waits until Wine sees the link path as a folder reparse
// point.
bool make_folder_link(const std::wstring& link, const std::wstring& target) {
    const std::string from = unix_path_below(link), to = unix_path_of(target);
    if (from.empty() || to.empty()) return false;
    return run_host_tool(L"ln", L"-s " + widen(to) + L" " + widen(from), [&] {
        const DWORD a = attributes_of(link);
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_REPARSE_POINT);
    });
}

// The same as a folder link, but ready once the link path shows as anything that is not a folder.
bool make_file_link(const std::wstring& link, const std::wstring& target) {
    const std::string from = unix_path_below(link), to = unix_path_of(target);
    if (from.empty() || to.empty()) return false;
    return run_host_tool(L"ln", L"-s " + widen(to) + L" " + widen(from), [&] {
        const DWORD a = attributes_of(link);
        return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
    });
}

// Makes the share by creating its folder under the prefix's dosdevices/unc on the host, found from
// the host path of drive C, then waits until the share path shows as a folder; empty on any
// failure.
std::wstring make_share(const std::wstring& server, const std::wstring& name) {
    const std::wstring share = L"\\\\" + server + L"\\" + name + L"\\";
    // The prefix's drives are the entries of its dosdevices folder ("…/dosdevices/c:/").
    const std::string drive_c = unix_path_of(L"C:\\");
    const size_t devices = drive_c.rfind("/dosdevices/");
    if (devices == std::string::npos) return std::wstring();
    const std::wstring folder = widen(drive_c.substr(0, devices) + "/dosdevices/unc/") + server + L"/" + name;
    const auto served = [&share] {
        const DWORD a = GetFileAttributesW(share.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    };
    if (!run_host_tool(L"mkdir", L"-p " + folder, served)) return std::wstring();
    return share;
}

bool remove_links_on_host(const std::wstring& path, bool is_link) {
    const std::wstring unix_path = widen(unix_path_below(path));
    if (unix_path.empty()) return false;
    // A link is never removed through Wine: it removes what the link leads to instead.
    if (is_link) return run_host_tool(L"rm", L"-f " + unix_path, [&] { return !path_exists(path); });
    const auto gone = [&] { return RemoveDirectoryW(lp(path).c_str()) || !path_exists(path); };
    // For a folder that would not go: deletes only the links directly inside it, then retries
    // RemoveDirectoryW until it succeeds or the path is gone.
    return run_host_tool(L"find", unix_path + L" -maxdepth 1 -type l -delete", gone);
}

std::string build_path(const std::string& relative) { return "Y:\\" + relative; }

namespace {
const char kStoreKey[] = "BCD00000000";
// The same store, boot-manager time-out element and entry keys that the fake bcdedit reads and
// writes, so tests can set up and inspect what it changes.
const char kTimeoutKey[] = "BCD00000000\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements\\25000004";
const char kEntryKey[] = "BCD00000000\\Objects\\{ffffffff-8d96-11de-8e71-ffffffffffff}";

bool key_present(const char* key) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}
}  // namespace

// Always starts from an empty store. A negative timeout makes the boot manager's Elements key
// without the time-out element; otherwise the element holds the seconds as an 8-byte REG_BINARY
// value, the form the fake bcdedit's /timeout writes and boot_store_timeout reads.
bool make_boot_store(int timeout_seconds) {
    remove_boot_store();
    HKEY k;
    const char* key = timeout_seconds < 0 ? "BCD00000000\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements"
                                          : kTimeoutKey;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    LONG r = ERROR_SUCCESS;
    if (timeout_seconds >= 0) {
        const unsigned long long value = static_cast<unsigned long long>(timeout_seconds);
        r = RegSetValueExA(k, "Element", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

namespace {
// RegDeleteKeyA removes only keys without subkeys, so children go first; enumeration always asks
// for index 0 because each removal shifts the rest down.
void delete_key_tree(HKEY parent, const std::string& key) {
    HKEY k;
    if (RegOpenKeyExA(parent, key.c_str(), 0, KEY_READ | KEY_WRITE, &k) == ERROR_SUCCESS) {
        char name[256];
        for (;;) {
            DWORD size = sizeof name;
            if (RegEnumKeyExA(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            const std::string below = name;
            delete_key_tree(k, below);
            HKEY left;
            if (RegOpenKeyExA(k, below.c_str(), 0, KEY_READ, &left) == ERROR_SUCCESS) {
                RegCloseKey(left);
                break;  // it could not be removed: stop rather than loop
            }
        }
        RegCloseKey(k);
    }
    RegDeleteKeyA(parent, key.c_str());
}
}  // namespace

void remove_boot_store() { delete_key_tree(HKEY_LOCAL_MACHINE, kStoreKey); }

// -2 when there is no store, -1 when it has no time-out element or the value is not 8 bytes, else
// the stored seconds.
long long boot_store_timeout() {
    if (!key_present(kStoreKey)) return -2;
    unsigned long long value = 0;
    DWORD size = sizeof value, type = 0;
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTimeoutKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return -1;
    const LONG r = RegQueryValueExA(k, "Element", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS && size == sizeof value ? static_cast<long long>(value) : -1;
}

bool boot_store_has_entry() { return key_present(kEntryKey); }

bool set_boot_store_entry(bool present) {
    // Removing an entry that is not there counts as success.
    if (!present) return RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEntryKey) == ERROR_SUCCESS || !boot_store_has_entry();
    HKEY k;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEntryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(k);
    return true;
}

// A message-only window (parent HWND_MESSAGE) with the given procedure; a failed registration is
// ignored, so a class name already registered keeps the procedure it was first registered with.
HWND create_message_window(const char* class_name, WNDPROC proc) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassA(&wc);
    return CreateWindowA(class_name, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// FILETIME counts 100 ns units, so dividing by 10000 gives milliseconds; kernel plus user time of
// the calling thread, 0 when the times cannot be read.
uint64_t thread_cpu_ms() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return (k.QuadPart + u.QuadPart) / 10000;
}

namespace {

// `below` is the path relative to root, empty or ending in a backslash; folder links are listed
// but not entered, so the walk never follows a link.
void walk_below(const std::wstring& root, const std::wstring& below, std::map<std::wstring, std::string>* files,
                std::vector<std::wstring>* folders) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(lp(root + below + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (folders) folders->push_back(below + name);
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                walk_below(root, below + name + L"\\", files, folders);
        } else if (files) {
            (*files)[below + name] = read_file(root + below + name);
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

}  // namespace

// Keys are paths relative to root, each file's contents read whole.
std::map<std::wstring, std::string> files_below(const std::wstring& root) {
    std::map<std::wstring, std::string> files;
    walk_below(root, L"", &files, nullptr);
    return files;
}

std::map<std::string, std::string> files_below(const std::string& root) {
    std::map<std::string, std::string> files;
    // Each key is narrowed from the wide walk's relative path; contents are copied unchanged.
    for (const auto& f : files_below(widen(root))) files[narrow(f.first)] = f.second;
    return files;
}

std::vector<std::string> folders_below(const std::string& root) {
    std::vector<std::wstring> wide;
    walk_below(widen(root), L"", nullptr, &wide);
    std::vector<std::string> folders;
    for (const std::wstring& f : wide) folders.push_back(narrow(f));
    // Sorted so results compare regardless of the order the walk met the folders.
    std::sort(folders.begin(), folders.end());
    return folders;
}
