// File walk and folder creation.
#include "backup/file_walk.h"

#include <windows.h>

#include <atomic>
#include <deque>

#include "base/handles.h"
#include "base/platform.h"
#include "base/text_helpers.h"
#include "base/wait.h"
#include "base/wide_path.h"

namespace {

wchar_t lower_ascii_wide(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool is_dot_entry(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

char fold(char c, bool case_sensitive) {
    return case_sensitive ? c : lower_ascii(c);
}

bool matches_at(const std::string& text, size_t pos, const std::string& find, bool case_sensitive) {
    if (pos + find.size() > text.size()) return false;
    for (size_t i = 0; i < find.size(); ++i)
        if (fold(text[pos + i], case_sensitive) != fold(find[i], case_sensitive)) return false;
    return true;
}

// A search for the path itself finds an entry with the directory attribute.
bool folder_exists(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    FindHandle h(FindFirstFileW(long_path(path).c_str(), &fd));
    return h.valid() && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Lists one folder (ending with "\"): its subfolders go to the queue, its files to
// the list, the program's own temporary files to `temporaries` (when given). False
// when the folder could not be searched to its end.
bool list_one_folder(const std::wstring& folder, bool is_root, std::deque<std::wstring>& queue,
                     std::vector<std::wstring>& list, std::vector<std::wstring>* temporaries) {
    WIN32_FIND_DATAW fd;
    FindHandle h(FindFirstFileW(long_path(folder + L"*").c_str(), &fd));
    if (!h.valid()) {
        // A drive's empty root has no entry at all; a root that is not there holds nothing.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || (is_root && error == ERROR_PATH_NOT_FOUND);
    }
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            std::vector<std::wstring>* to = own_temporary_name(fd.cFileName) ? temporaries : &list;
            if (to) to->push_back(folder + fd.cFileName);
        } else if (is_dot_entry(fd.cFileName)) {
            continue;
        } else if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // A folder link holds nothing of its own, and entering it could loop for ever.
            queue.push_back(folder + fd.cFileName);
        }
    } while (FindNextFileW(h.get(), &fd));
    return GetLastError() == ERROR_NO_MORE_FILES;
}

// Another program holding `path` open for a moment (the desktop's shell reads a link
// as it appears, a virus scanner a new file): worth a few more tries. Replacing or
// removing a file that is held is refused as access denied; a read-only one is
// refused so too, for good.
bool held_by_another(DWORD error, const std::wstring& path) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    const DWORD attributes = GetFileAttributesW(long_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY);
}

// Runs `step` on `path` until it succeeds, or fails otherwise than by another
// program's holding, or has been held for about two seconds.
template <typename Step>
bool retry_while_held(const std::wstring& path, Step step) {
    for (int tries = 0;; ++tries) {
        if (step()) return true;
        if (tries >= 40 || !held_by_another(GetLastError(), path)) return false;
        Sleep(50);
    }
}

void remove_file(const std::wstring& path) {
    SetFileAttributesW(long_path(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    retry_while_held(path, [&path]() { return DeleteFileW(long_path(path).c_str()) != FALSE; });
}

// A new, empty file beside `target` under a temporary name that nothing had: a name
// some other file already has is passed over, never touched. Empty when none could
// be made.
std::wstring make_temporary_beside(const std::wstring& target) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = temporary_name_beside(target);
        Handle made(CreateFileW(long_path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
        if (made) return name;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return std::wstring();
}

// The attributes of a file that SetFileAttributesW can give another.
DWORD settable_attributes(DWORD attributes) {
    const DWORD settable = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    return settable ? settable : FILE_ATTRIBUTE_NORMAL;
}

// Puts the whole copy at the target's place. Windows refuses to replace a read-only
// file by a move, so a read-only target loses that attribute first (the copy
// carries its source's own) and gets it back when the move fails after all.
bool move_into_place(const std::wstring& temporary, const std::wstring& target, bool fail_if_exists) {
    const std::wstring from = long_path(temporary), to = long_path(target);
    const DWORD before = GetFileAttributesW(to.c_str());
    const bool replaces = before != INVALID_FILE_ATTRIBUTES;
    const bool read_only =
        replaces && !fail_if_exists && (before & FILE_ATTRIBUTE_READONLY) && !(before & FILE_ATTRIBUTE_DIRECTORY);
    if (read_only)
        SetFileAttributesW(to.c_str(), settable_attributes(before & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)));
    // Held may be the file it replaces or the new copy itself.
    if (retry_while_held(replaces ? target : temporary,
                         [&]() { return platform().move_file(from, to, !fail_if_exists); }))
        return true;
    if (read_only) SetFileAttributesW(to.c_str(), settable_attributes(before));
    return false;
}

// `path` split for the creation of its folders: its drive or share first (taken to
// exist, never created; a path without one takes its first level for it), then each
// level below it in turn.
std::vector<std::wstring> creation_levels(const std::wstring& path) {
    std::vector<std::wstring> parts;
    const size_t root = path_root_length(path);
    size_t begin = 0;
    if (root > 0) {
        parts.push_back(path.substr(0, root));
        if (root == path.size()) return parts;
        begin = root + 1;
    }
    for (;;) {
        const size_t sep = path.find(L'\\', begin);
        if (sep == std::wstring::npos) {
            if (begin < path.size()) parts.push_back(path.substr(begin));
            return parts;
        }
        parts.push_back(path.substr(begin, sep - begin));
        begin = sep + 1;
    }
}

// Whether the process `process_id` has ended (or never was): a process that still
// runs, this one included, may be copying to its temporary file right now.
bool process_has_ended(unsigned long process_id) {
    Handle process(OpenProcess(SYNCHRONIZE, FALSE, process_id));
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
    return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace

std::wstring temporary_name_beside(const std::wstring& target) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = target.find_last_of(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
    return folder + L"~qelmo" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".tmp";
}

std::optional<OwnTemporaryName> own_temporary_name(const std::wstring& file_name) {
    static const wchar_t kHead[] = L"~qelmo", kTail[] = L".tmp";
    const size_t head = 6, tail = 4;
    if (file_name.size() < head + tail) return std::nullopt;
    for (size_t i = 0; i < head; ++i)
        if (lower_ascii_wide(file_name[i]) != kHead[i]) return std::nullopt;
    for (size_t i = 0; i < tail; ++i)
        if (lower_ascii_wide(file_name[file_name.size() - tail + i]) != kTail[i]) return std::nullopt;
    // Two decimal numbers that fit 32 bits, with "-" between them.
    unsigned long long values[2] = {0, 0};
    size_t pos = head;
    const size_t end = file_name.size() - tail;
    for (int k = 0; k < 2; ++k) {
        const size_t start = pos;
        for (; pos < end && file_name[pos] >= L'0' && file_name[pos] <= L'9'; ++pos) {
            values[k] = values[k] * 10 + static_cast<unsigned>(file_name[pos] - L'0');
            if (values[k] > 0xFFFFFFFFull) return std::nullopt;
        }
        if (pos == start) return std::nullopt;
        if (k == 0 && (pos == end || file_name[pos++] != L'-')) return std::nullopt;
    }
    if (pos != end) return std::nullopt;
    return OwnTemporaryName{static_cast<unsigned long>(values[0]), static_cast<unsigned long>(values[1])};
}

void list_files_breadth_first(const std::wstring& root, std::vector<std::wstring>& list,
                              std::vector<std::wstring>* unlisted, std::vector<std::wstring>* temporaries) {
    // One search per folder: its subfolders join the queue and its files the list in
    // the order the file system gives them, so each folder's files stand together and
    // the list comes out breadth first.
    std::deque<std::wstring> queue;
    queue.push_back(root);
    bool is_root = true;
    while (!queue.empty()) {
        std::wstring folder = std::move(queue.front());
        queue.pop_front();
        if (folder.empty() || folder.back() != L'\\') folder += L'\\';
        // What a failed search listed before it broke off stays listed.
        if (!list_one_folder(folder, is_root, queue, list, temporaries) && unlisted) unlisted->push_back(folder);
        is_root = false;
        dispatch_pending_messages();
    }
}

std::string replace_text_pairs(const std::string& text, std::optional<int> count, std::optional<int> start,
                               std::optional<bool> case_sensitive, const std::vector<TextPair>& pairs) {
    const int first = start.value_or(1) < 1 ? 1 : start.value_or(1);
    const size_t from = static_cast<size_t>(first) - 1;
    const bool exact = case_sensitive.value_or(false);
    std::string result = text;
    for (size_t k = 0; k < pairs.size() && k < 5; ++k) {
        const TextPair& p = pairs[k];
        if (p.find.empty() || result.empty() || from >= result.size()) continue;
        int left = count ? *count : -1;
        std::string out = result.substr(0, from);
        size_t pos = from;
        while (pos < result.size()) {
            if (left != 0 && matches_at(result, pos, p.find, exact)) {
                out += p.replacement;
                pos += p.find.size();
                if (left > 0) --left;
                continue;
            }
            const bool lead = static_cast<unsigned char>(result[pos]) >= 0x80 && pos + 1 < result.size();
            out.append(result, pos, lead ? 2 : 1);
            pos += lead ? 2 : 1;
        }
        result.swap(out);
    }
    return result;
}

std::string replace_text_pairs(const std::string& text, const std::string& find, const std::string& replacement) {
    return replace_text_pairs(text, std::nullopt, std::nullopt, std::nullopt, {{find, replacement}});
}

int create_directory_path(std::string& path) {
    if (trim_blanks(path).empty()) return -1;
    std::wstring wide = widen(path);
    const int result = create_directory_path(wide);
    path = narrow(wide);
    return result;
}

int create_directory_path(std::wstring& path) {
    const size_t first = path.find_first_not_of(L" \x3000");
    if (first == std::wstring::npos) return -1;
    if (path.back() == L'\\') path.pop_back();
    if (folder_exists(path)) {
        path += L'\\';
        return 0;
    }
    const std::vector<std::wstring> parts = creation_levels(path);
    std::wstring current = parts.empty() ? std::wstring() : parts[0];
    std::vector<std::wstring> created;  // the folders this call made, outermost first
    for (size_t k = 1; k < parts.size(); ++k) {
        current += L"\\" + parts[k];
        if (folder_exists(current)) continue;
        if (CreateDirectoryW(long_path(current).c_str(), nullptr)) {
            created.push_back(current);
            continue;
        }
        // Undo only what this call made, innermost first; RemoveDirectoryW removes
        // nothing that holds anything, so no existing content can be lost.
        for (auto it = created.rbegin(); it != created.rend(); ++it) RemoveDirectoryW(long_path(*it).c_str());
        return -1;
    }
    path += L'\\';
    return 1;
}

bool copy_file(const std::string& source, const std::string& target, bool fail_if_exists) {
    return copy_file(widen(source), widen(target), fail_if_exists);
}

bool copy_file(const std::wstring& source, const std::wstring& target, bool fail_if_exists) {
    if (fail_if_exists && GetFileAttributesW(long_path(target).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD attributes = GetFileAttributesW(long_path(source).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const std::wstring temporary = make_temporary_beside(target);
    if (temporary.empty()) return false;
    // The temporary file is this copy's own: it, and nothing else, goes when the copy
    // fails. Copied over it, it gets the source's attributes.
    if (CopyFileW(long_path(source).c_str(), long_path(temporary).c_str(), FALSE)) {
        SetFileAttributesW(long_path(temporary).c_str(), settable_attributes(attributes));
        if (move_into_place(temporary, target, fail_if_exists)) return true;
    }
    remove_file(temporary);
    return false;
}

void remove_left_over_temporaries(const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths) {
        const size_t slash = path.find_last_of(L'\\');
        const std::optional<OwnTemporaryName> name =
            own_temporary_name(slash == std::wstring::npos ? path : path.substr(slash + 1));
        if (name && process_has_ended(name->process_id)) remove_file(path);
    }
}
