// Per-category user-data copy.
#include "backup/user_data_copy.h"

#include <windows.h>
#include <shlobj.h>

#include "backup/file_walk.h"
#include "base/percent.h"
#include "base/text_helpers.h"
#include "base/wait.h"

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
    return user_data_categories()[static_cast<size_t>(c) - 1];
}

std::string special_folder_path(int csidl) {
    char buf[MAX_PATH] = {0};
    if (!SHGetSpecialFolderPathA(nullptr, buf, csidl, FALSE) || !buf[0]) return std::string();
    std::string path(buf);
    if (!ends_with_char(path, '\\')) path += '\\';
    return path;
}

namespace {

bool path_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

CategoryCopyResult copy_tree_with_progress(const std::string& source_root, const std::string& target_root,
                                           const std::string& prefix, std::vector<std::string>& list,
                                           CopyProgress& progress) {
    CategoryCopyResult result;
    list.clear();
    list_files_breadth_first(source_root, list);
    const int n = static_cast<int>(list.size());
    result.files = n;
    for (int i = 1; i <= n; ++i) {
        const std::string& source = list[static_cast<size_t>(i) - 1];
        progress.set_file_text(prefix + std::to_string(i) + "/" + std::to_string(n));
        progress.set_bar(progress_bar_value(i, n));
        progress.set_percent_text(percent_text(i, n));

        const std::string target = replace_text_pairs(source, source_root, target_root);
        const std::string::size_type slash = find_last_char(target, '\\');
        if (slash != std::string::npos) {
            std::string folder = target.substr(0, slash);
            if (!path_exists(folder)) create_directory_path(folder);
        }
        if (copy_file(source, target, false)) ++result.copied;
        else ++result.failed;

        dispatch_pending_messages();
        wait_pumping_messages(50);
        if (i < n && progress.stop_requested()) {
            result.stopped = true;
            break;
        }
    }
    return result;
}

CategoryCopyResult copy_user_data_category(UserDataCategory category, CopyDirection direction,
                                           const std::string& data_folder, std::vector<std::string>& list,
                                           CopyProgress& progress) {
    const UserDataCategoryInfo& info = user_data_category(category);
    const std::string special = special_folder_path(info.csidl);
    if (special.empty()) {
        // Walking an empty root would start at the current drive's root folder.
        list.clear();
        CategoryCopyResult skipped;
        skipped.skipped = true;
        return skipped;
    }
    const std::string data_side = data_folder + info.data_subfolder;
    const bool backup = direction == CopyDirection::backup;
    return copy_tree_with_progress(backup ? special : data_side, backup ? data_side : special,
                                   backup ? info.backup_prefix : info.restore_prefix, list, progress);
}
