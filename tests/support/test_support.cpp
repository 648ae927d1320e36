// Test helpers.
#include "tests/support/test_support.h"

#include <windows.h>

#include <algorithm>

#include "base/text_helpers.h"

int64_t FakePlatform::free_bytes_available(const std::string& root) {
    if (root.empty()) return -1;
    auto it = free_bytes.find(root[0]);
    return it == free_bytes.end() ? -1 : it->second;
}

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

void* FakePlatform::create_file_for_writing(const std::string& path) {
    const DWORD protected_bits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    const DWORD now = GetFileAttributesA(path.c_str());
    if (refuse_protected_files && now != INVALID_FILE_ATTRIBUTES && (now & protected_bits)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return real_platform().create_file_for_writing(path);
}

void* FakePlatform::start_hidden_process(const std::string& line, const std::string& folder, unsigned long* error) {
    const bool fail = failing_starts > 0 && line.find(failing_start_text) != std::string::npos;
    start_attempts.push_back({line, GetTickCount(), !fail});
    if (fail) {
        --failing_starts;
        if (error) *error = start_error;
        return nullptr;
    }
    return real_platform().start_hidden_process(line, folder, error);
}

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

bool path_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool is_directory(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_file(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool remove_tree(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return true;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        return DeleteFileA(path.c_str()) != FALSE;
    }
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..") continue;
            remove_tree(path + "\\" + name);
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return RemoveDirectoryA(path.c_str()) != FALSE;
}

bool make_dirs(const std::string& path) {
    if (is_directory(path)) return true;
    std::string::size_type slash = find_last_char(path, '\\');
    if (slash != std::string::npos && slash > 2) make_dirs(path.substr(0, slash));
    return CreateDirectoryA(path.c_str(), nullptr) || is_directory(path);
}

bool write_file(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
    return ok && n == bytes.size();
}

std::string read_file(const std::string& path, bool* ok) {
    if (ok) *ok = false;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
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

std::string build_path(const std::string& relative) { return "Y:\\" + relative; }

HWND create_message_window(const char* class_name, WNDPROC proc) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassA(&wc);
    return CreateWindowA(class_name, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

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

void walk_below(const std::string& root, const std::string& below, std::map<std::string, std::string>* files,
                std::vector<std::string>* folders) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((root + below + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (folders) folders->push_back(below + name);
            walk_below(root, below + name + "\\", files, folders);
        } else if (files) {
            (*files)[below + name] = read_file(root + below + name);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

}  // namespace

std::map<std::string, std::string> files_below(const std::string& root) {
    std::map<std::string, std::string> files;
    walk_below(root, "", &files, nullptr);
    return files;
}

std::vector<std::string> folders_below(const std::string& root) {
    std::vector<std::string> folders;
    walk_below(root, "", nullptr, &folders);
    std::sort(folders.begin(), folders.end());
    return folders;
}
