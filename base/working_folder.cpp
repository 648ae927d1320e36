// The working folders made as fresh ones would be.
#include "base/working_folder.h"

#include <windows.h>

#include <vector>

#include "base/engine_files.h"
#include "base/file_output.h"
#include "base/folder_security.h"
#include "base/handles.h"
#include "base/platform.h"
#include "base/text_helpers.h"
#include "base/wide_path.h"

namespace {

// A folder made for a moment to see what drive C: keeps: this name and the process id.
const char kProbePrefix[] = "C:\\talvo-probe-";
// How often a working folder's name taken again is moved aside before the program gives up.
const int kMovesAtMost = 3;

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

// Removes one entry that the program does not keep, reaching nothing past it. A file
// or a file link is opened itself with no sharing and goes as that handle closes: the
// open fails while any other handle is open on it, so a handle opened earlier can
// neither hold the removal back nor (on Windows) undo it; and no attribute is changed
// (through a hard link they are another file's). An empty folder, or a folder link, is
// removed. What cannot go so (in use, read-only, a folder that holds something) is
// moved aside whole. 0 or the error.
unsigned long remove_entry(const std::wstring& path, DWORD attributes) {
    const std::wstring at = long_path(path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (RemoveDirectoryW(at.c_str())) return ERROR_SUCCESS;
    } else {
        Handle going(CreateFileW(at.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_DELETE_ON_CLOSE,
                                 nullptr));
        if (going) return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
    }
    return move_aside(path, kMovedAsidePrefix);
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

// Whether drive C: keeps the owner and list a folder is made with. FAT32 keeps none
// (nor does Wine): there no folder can be the program's alone, and moving the one found
// aside at every start would only pile up copies of the engine. A folder made beside
// to see is read back; the drive is taken to keep them unless that folder, once made,
// shows otherwise (what was read back is not the program's list, or none could be).
bool drive_keeps_lists() {
    const std::string probe = kProbePrefix + std::to_string(GetCurrentProcessId());
    std::string kept;
    if (platform().probe_folder_security(probe, kWorkingFolderSecurity, &kept) != ERROR_SUCCESS) return true;
    return security_is_the_programs(kept);
}

FoundFolder look_at(const std::string& path) {
    std::string sddl;
    const unsigned long error = platform().read_folder_security(path, &sddl);
    const bool the_programs = error == ERROR_SUCCESS && security_is_the_programs(sddl);
    const bool gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    const bool ask_the_drive = !gone && error != ERROR_DIRECTORY && !the_programs;
    return judge_found_folder(error, the_programs, !ask_the_drive || drive_keeps_lists());
}

// The folder at `path` made the program's: made anew with the owner and protected list,
// or kept when what is there is the program's already. Anything else there is moved
// aside whole first, so that no handle opened on it before the run reaches the folder
// the program uses. A name taken again between the move and the making is moved aside
// again, kMovesAtMost times in all. 0 or the error; `moving` tells that a move failed.
unsigned long own_folder(const std::string& path, bool* moving) {
    Platform& p = platform();
    for (int moves = 0;; ++moves) {
        const unsigned long made = p.create_secured_folder(path, kWorkingFolderSecurity);
        if (made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) return made;
        if (moves == kMovesAtMost) return ERROR_ALREADY_EXISTS;
        const FoundFolder found = look_at(path);
        if (found == FoundFolder::keep) return ERROR_SUCCESS;
        if (found == FoundFolder::gone) continue;
        const unsigned long error = move_aside(widen(path), kMovedAsidePrefix);
        if (error != ERROR_SUCCESS) {
            *moving = true;
            return error;
        }
    }
}

}  // namespace

FoundFolder judge_found_folder(unsigned long read_error, bool the_programs, bool drive_keeps_lists) {
    if (read_error == ERROR_FILE_NOT_FOUND || read_error == ERROR_PATH_NOT_FOUND) return FoundFolder::gone;
    if (read_error == ERROR_DIRECTORY) return FoundFolder::move_aside;  // a file or a link in its place
    if (read_error == ERROR_SUCCESS && the_programs) return FoundFolder::keep;
    // Someone else's, or a list that lets no administrator read it: only a drive that
    // keeps no lists at all (where no folder is anyone's alone) keeps it.
    return drive_keeps_lists ? FoundFolder::move_aside : FoundFolder::keep;
}

unsigned long remove_from_working_folder(const std::string& path) {
    const std::wstring wide = widen(path);
    const DWORD attributes = GetFileAttributesW(long_path(wide).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    return remove_entry(wide, attributes);
}

std::string unsafe_working_folder_message(const std::string& path, unsigned long error, bool is_folder) {
    const std::string what = is_folder ? "无法设为只有管理员和系统可以修改" : "无法移走";
    return "为了安全，下载引擎没有启动：“" + path + "”" + what + "（错误 " + std::to_string(error) +
           "）。别的用户可能在里面放了文件。请删除“" + std::string(kWorkingFolder) + "”后重新运行本程序。";
}

bool prepare_working_folders(std::string* problem) {
    for (const char* folder : {kWorkingFolder, kDownloadFolder}) {
        bool moving = false;
        unsigned long error = own_folder(folder, &moving);
        if (error != ERROR_SUCCESS) {
            if (problem) *problem = unsafe_working_folder_message(folder, error, !moving);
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
