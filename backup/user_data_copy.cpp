// Per-category user-data copy.
#include "backup/user_data_copy.h"

#include <windows.h>
#include <shlobj.h>

#include "backup/file_walk.h"
#include "base/percent.h"
#include "base/wait.h"
#include "base/wide_path.h"

// The entries follow the enum order (documents, favourites, desktop), which user_data_category
// relies on when it indexes by the enum value minus one. The table is built once, on the first
// call.
const std::vector<UserDataCategoryInfo>& user_data_categories() {
    static const std::vector<UserDataCategoryInfo> table = {
        {UserDataCategory::documents, CSIDL_PERSONAL, "\\备份资料\\我的文档\\", "当前我的文档备份",
         "当前我的文档恢复"},
        {UserDataCategory::favourites, CSIDL_FAVORITES, "\\备份资料\\我的收藏夹\\", "当前收藏夹备份",
         "当前我的收藏夹恢复"},
        {UserDataCategory::desktop, CSIDL_DESKTOPDIRECTORY, "\\备份资料\\系统桌面\\", "当前系统桌面备份",
         "当前系统桌面恢复"},
    };
    return table;
}

const UserDataCategoryInfo& user_data_category(UserDataCategory c) {
    // The enum starts at 1 and matches the table order, so desktop (3) reads entry 2. Only the
    // three enum values have entries.
    return user_data_categories()[static_cast<size_t>(c) - 1];
}

std::wstring special_folder_path(int csidl) {
    wchar_t buf[MAX_PATH] = {0};
    // FALSE asks the shell not to create a missing folder. A failed call or an empty answer gives
    // an empty path, which copy_user_data_category treats as a category to skip.
    if (!SHGetSpecialFolderPathW(nullptr, buf, csidl, FALSE) || !buf[0]) return std::wstring();
    std::wstring path(buf);
    // The trailing "\" makes this root match the "\"-ended data side, so target_of swaps whole
    // folder levels.
    if (path.back() != L'\\') path += L'\\';
    return path;
}

namespace {

// How many names failed_names_text writes before its closing "…" line.
const size_t kNamesShown = 5;

bool path_exists(const std::wstring& path) {
    // Any attribute answer counts, whether the path is a file or a folder. The long-path form lets
    // deep folders be checked too.
    return GetFileAttributesW(long_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The place of `source` below the target root: every listed path begins with the
// source root.
std::wstring target_of(const std::wstring& source, const std::wstring& source_root, const std::wstring& target_root) {
    // Cuts the source root off the path and puts the target root in its place. With source root
    // "C:\Docs\" and target root "D:\merrin\备份资料\我的文档\", "C:\Docs\a\b.txt" becomes
    // "D:\merrin\备份资料\我的文档\a\b.txt".
    return target_root + source.substr(source_root.size());
}

}  // namespace

CategoryCopyResult copy_tree_with_progress(const std::wstring& source_root, const std::wstring& target_root,
                                           const std::string& prefix, std::vector<std::wstring>& list,
                                           CopyProgress& progress, CopyDirection direction) {
    CategoryCopyResult result;
    list.clear();
    std::vector<std::wstring> temporaries;
    // Temporary files met under the source are set apart rather than listed, so they are never
    // copied.
    list_files_breadth_first(source_root, list, &result.unlisted_folders, &temporaries);
    // What copies killed midway left in the backup tree goes; the user's own folders
    // are left as they are.
    if (direction == CopyDirection::backup) {
        // On a backup, the temporaries gathered from the user's folders are dropped. The target
        // tree is walked only to gather its own temporaries, and the files that walk lists are
        // discarded. On a restore, the source is the backup tree, so its temporaries are the ones
        // removed.
        temporaries.clear();
        std::vector<std::wstring> backed_up;
        list_files_breadth_first(target_root, backed_up, nullptr, &temporaries);
    }
    remove_left_over_temporaries(temporaries);
    // The root that is cut off must include its "\" so that the rest of each path is relative to
    // it. A root given without one gets one here.
    const std::wstring from = !source_root.empty() && source_root.back() == L'\\' ? source_root : source_root + L'\\';
    const int n = static_cast<int>(list.size());
    result.files = n;
    // The count runs from 1, so the text goes from "prefix1/n" to "n/n". For example, the third of
    // four documents shows "当前我的文档备份3/4".
    for (int i = 1; i <= n; ++i) {
        const std::wstring& source = list[static_cast<size_t>(i) - 1];
        progress.set_file_text(prefix + std::to_string(i) + "/" + std::to_string(n));
        progress.set_bar(progress_bar_value(i, n));
        progress.set_percent_text(percent_text(i, n));

        const std::wstring target = target_of(source, from, target_root);
        const size_t slash = target.find_last_of(L'\\');
        if (slash != std::wstring::npos) {
            std::wstring folder = target.substr(0, slash);
            // The result is not checked. A folder that cannot be made shows up as a failed copy of
            // the file below.
            if (!path_exists(folder)) create_directory_path(folder);
        }
        // fail_if_exists is false, so an existing copy is replaced, but only by a whole new one.
        if (copy_file(source, target, false)) {
            ++result.copied;
        } else {
            ++result.failed;
            // The source path is recorded, not the target.
            result.failed_names.push_back(source);
        }

        dispatch_pending_messages();
        // Pumping messages keeps the window responsive while the copy runs, and the 50 ms wait
        // paces the job.
        wait_pumping_messages(50);
        // The stop request is checked only after a file is done and only while files remain. A
        // request made during the last file therefore ends as a full run, with stopped left false.
        if (i < n && progress.stop_requested()) {
            result.stopped = true;
            break;
        }
    }
    return result;
}

CategoryCopyResult copy_user_data_category(UserDataCategory category, CopyDirection direction,
                                           const std::string& data_folder, std::vector<std::wstring>& list,
                                           CopyProgress& progress) {
    const UserDataCategoryInfo& info = user_data_category(category);
    const std::wstring special = special_folder_path(info.csidl);
    if (special.empty()) {
        // Walking an empty root would start at the current drive's root folder.
        list.clear();
        // A skipped result has all counts at zero and no names.
        CategoryCopyResult skipped;
        skipped.skipped = true;
        return skipped;
    }
    // data_folder has no trailing "\" and each subfolder starts with one. For example, "D:\merrin"
    // gives "D:\merrin\备份资料\我的文档\", widened from its GBK bytes.
    const std::wstring data_side = widen(data_folder + info.data_subfolder);
    const bool backup = direction == CopyDirection::backup;
    // A backup copies from the special folder to the data side under the backup prefix. A restore
    // swaps the roots and uses the restore prefix. The direction is passed on so the copy knows
    // which side is the backup tree.
    return copy_tree_with_progress(backup ? special : data_side, backup ? data_side : special,
                                   backup ? info.backup_prefix : info.restore_prefix, list, progress, direction);
}

void LeftBehind::add(const CategoryCopyResult& r) {
    // Each call appends, so adding the categories in turn keeps their order within files and
    // within folders.
    files.insert(files.end(), r.failed_names.begin(), r.failed_names.end());
    folders.insert(folders.end(), r.unlisted_folders.begin(), r.unlisted_folders.end());
}

std::wstring failed_names_text(const std::vector<std::wstring>& names) {
    std::wstring text;
    // Names are joined with newlines and no trailing one. With seven names, the first five lines
    // are followed by a sixth line holding "…" (U+2026).
    for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += (i ? L"\n" : L"") + names[i];
    if (names.size() > kNamesShown) text += L"\n\x2026";
    return text;
}

std::wstring failed_names_text(const LeftBehind& left) {
    std::vector<std::wstring> names = left.folders;
    names.insert(names.end(), left.files.begin(), left.files.end());
    return failed_names_text(names);
}

std::string unread_folders_line(size_t folders, CopyDirection direction) {
    return "有" + std::to_string(folders) + "个文件夹无法读取（文件夹被占用或无法访问），其中的文件均未" +
           (direction == CopyDirection::backup ? "备份" : "恢复");
}
