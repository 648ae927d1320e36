// The working folders made as fresh ones would be.
#include "base/working_folder.h"

#include <windows.h>

#include <vector>

#include "base/engine_files.h"
#include "base/handles.h"
#include "base/platform.h"
#include "base/text_helpers.h"
#include "base/wide_path.h"

namespace {

// What the program writes in a folder (lower case): the engine files there, and in
// the working folder the download folder.
struct Allowed {
    std::vector<std::wstring> files;
    std::vector<std::wstring> folders;
};

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

Allowed allowed_in(const std::string& folder) {
    Allowed a;
    for (const EngineFile& f : engine_files()) {
        if (lower_ascii(std::string(f.folder)) == lower_ascii(folder + "\\")) a.files.push_back(lower(widen(f.name)));
    }
    if (lower_ascii(folder) == lower_ascii(std::string(kWorkingFolder))) a.folders.push_back(L"download");
    return a;
}

bool listed(const std::vector<std::wstring>& names, const std::wstring& name) {
    for (const std::wstring& n : names)
        if (n == lower(name)) return true;
    return false;
}

// Moves `path` (a file, a folder with what it holds, or a link itself) to the first
// free name kMovedAsidePrefix + n. A name that is taken is never moved into.
unsigned long move_aside(const std::wstring& path) {
    for (int n = 1; n <= 100; ++n) {
        const std::wstring to = widen(kMovedAsidePrefix + std::to_string(n));
        if (MoveFileExW(long_path(path).c_str(), long_path(to).c_str(), 0)) return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return error;
    }
    return ERROR_ALREADY_EXISTS;
}

// Removes one entry that the program does not write: a file or a link goes (a link
// as the link, never what it leads to), a folder goes when it is empty and is moved
// aside whole otherwise. 0 or the error.
unsigned long remove_entry(const std::wstring& path, DWORD attributes) {
    const std::wstring at = long_path(path);
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (RemoveDirectoryW(at.c_str())) return ERROR_SUCCESS;
        return link ? GetLastError() : move_aside(path);
    }
    if (!link && (attributes & FILE_ATTRIBUTE_READONLY)) SetFileAttributesW(at.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(at.c_str()) ? ERROR_SUCCESS : GetLastError();
}

// Clears `folder` of everything the program does not write there; an entry under a
// name the program writes that is not what the program writes (a folder named like an
// engine file, a link) goes too. Names in any script are reached. On failure `failed`
// names the entry.
unsigned long clear_folder(const std::string& folder, std::string* failed) {
    const Allowed allowed = allowed_in(folder);
    const std::wstring wide_folder = widen(folder);
    std::vector<std::pair<std::wstring, DWORD>> unwanted;
    WIN32_FIND_DATAW fd;
    FindHandle h(FindFirstFileW(long_path(wide_folder + L"\\*").c_str(), &fd));
    if (!h) return GetLastError();
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD a = fd.dwFileAttributes;
        if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (!(a & FILE_ATTRIBUTE_DIRECTORY) && listed(allowed.files, name)) continue;
            if ((a & FILE_ATTRIBUTE_DIRECTORY) && listed(allowed.folders, name)) continue;
        }
        unwanted.emplace_back(wide_folder + L"\\" + name, a);
    } while (FindNextFileW(h.get(), &fd));
    for (const auto& entry : unwanted) {
        const unsigned long error = remove_entry(entry.first, entry.second);
        if (error == ERROR_SUCCESS) continue;
        *failed = narrow(entry.first);
        return error;
    }
    return ERROR_SUCCESS;
}

// The folder made, or given, the program's owner and access list. 0 or the error.
unsigned long secure_folder(const std::string& path) {
    Platform& p = platform();
    unsigned long error = ERROR_SUCCESS;
    // Twice at most: something else in the folder's place is moved aside, then the
    // folder is made anew; what stands there again after that is not taken.
    for (int attempt = 0; attempt < 2; ++attempt) {
        error = p.create_secured_folder(path, kWorkingFolderSecurity);
        if (error != ERROR_ALREADY_EXISTS) return error;
        error = p.secure_existing_folder(path, kWorkingFolderSecurity);
        if (error != ERROR_DIRECTORY) return error;
        error = move_aside(widen(path));
        if (error != ERROR_SUCCESS) return error;
    }
    return ERROR_DIRECTORY;
}

}  // namespace

std::string unsafe_working_folder_message(const std::string& path, unsigned long error, bool is_folder) {
    const std::string what = is_folder ? "无法设为只有管理员和系统可以修改" : "无法移走";
    return "为了安全，下载引擎没有启动：“" + path + "”" + what + "（错误 " + std::to_string(error) +
           "）。别的用户可能在里面放了文件。请删除“" + std::string(kWorkingFolder) + "”后重新运行本程序。";
}

bool prepare_working_folders(std::string* problem) {
    for (const char* folder : {kWorkingFolder, kDownloadFolder}) {
        unsigned long error = secure_folder(folder);
        if (error != ERROR_SUCCESS) {
            if (problem) *problem = unsafe_working_folder_message(folder, error, true);
            return false;
        }
        std::string failed;
        error = clear_folder(folder, &failed);
        if (error != ERROR_SUCCESS) {
            if (problem) *problem = unsafe_working_folder_message(failed.empty() ? folder : failed, error, false);
            return false;
        }
    }
    return true;
}
