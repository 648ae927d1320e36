// File walk and folder creation.
#include "backup/file_walk.h"

#include <windows.h>

#include <deque>

#include "base/handles.h"
#include "base/text_helpers.h"
#include "base/wait.h"

namespace {

bool is_dot_entry(const char* name) {
    return (name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0);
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
bool folder_exists(const std::string& path) {
    WIN32_FIND_DATAA fd;
    FindHandle h(FindFirstFileA(path.c_str(), &fd));
    return h.valid() && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void list_files_breadth_first(const std::string& root, std::vector<std::string>& list) {
    std::deque<std::string> queue;
    queue.push_back(root);
    while (!queue.empty()) {
        std::string folder = queue.front();
        queue.pop_front();
        if (!ends_with_char(folder, '\\')) folder += '\\';
        const std::string pattern = folder + "*.*";
        WIN32_FIND_DATAA fd;
        {
            FindHandle h(FindFirstFileA(pattern.c_str(), &fd));
            if (h.valid()) {
                do {
                    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || is_dot_entry(fd.cFileName)) continue;
                    if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // folder links are not entered
                    queue.push_back(folder + fd.cFileName);
                } while (FindNextFileA(h.get(), &fd));
            }
        }
        dispatch_pending_messages();
        FindHandle h(FindFirstFileA(pattern.c_str(), &fd));
        if (!h.valid()) continue;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) list.push_back(folder + fd.cFileName);
        } while (FindNextFileA(h.get(), &fd));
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
    if (ends_with_char(path, '\\')) path.pop_back();
    if (folder_exists(path)) {
        path += '\\';
        return 0;
    }
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        size_t sep = find_char(path, '\\', begin);
        if (sep == std::string::npos) {
            if (begin < path.size()) parts.push_back(path.substr(begin));
            break;
        }
        parts.push_back(path.substr(begin, sep - begin));
        begin = sep + 1;
    }
    std::string current = parts.empty() ? std::string() : parts[0];
    std::vector<std::string> created;  // the folders this call made, outermost first
    for (size_t k = 1; k < parts.size(); ++k) {
        current += "\\" + parts[k];
        if (folder_exists(current)) continue;
        if (CreateDirectoryA(current.c_str(), nullptr)) {
            created.push_back(current);
            continue;
        }
        // Undo only what this call made, innermost first; RemoveDirectoryA removes
        // nothing that holds anything, so no existing content can be lost.
        for (auto it = created.rbegin(); it != created.rend(); ++it) RemoveDirectoryA(it->c_str());
        return -1;
    }
    path += '\\';
    return 1;
}

bool copy_file(const std::string& source, const std::string& target, bool fail_if_exists) {
    return CopyFileA(source.c_str(), target.c_str(), fail_if_exists ? TRUE : FALSE) != FALSE;
}
