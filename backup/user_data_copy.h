// The three kinds of user data and the one copy that every backup and restore job
// runs for a kind: list the source folder, then copy file by file with progress.
#pragma once

#include <string>
#include <vector>

enum class UserDataCategory { documents = 1, favourites = 2, desktop = 3 };
enum class CopyDirection { backup, restore };

struct UserDataCategoryInfo {
    UserDataCategory category;
    int csidl;                   // the shell's special folder
    const char* data_subfolder;  // appended to the data folder, e.g. "\备份资料\我的文档\"
    const char* backup_prefix;   // "当前我的文档备份"
    const char* restore_prefix;  // "当前我的文档恢复"
};

// The categories in the order they are always handled.
const std::vector<UserDataCategoryInfo>& user_data_categories();
const UserDataCategoryInfo& user_data_category(UserDataCategory c);

// The special folder's path ending with "\"; empty when the shell cannot name it.
std::wstring special_folder_path(int csidl);

// Where a copy job shows its progress. Called on the copying thread; a window
// implementation hands each change to its UI thread.
class CopyProgress {
public:
    virtual ~CopyProgress() = default;
    virtual void set_file_text(const std::string& text) = 0;
    virtual void set_bar(int position) = 0;
    virtual void set_percent_text(const std::string& text) = 0;
    // True when the job should stop after the file it is copying.
    virtual bool stop_requested() { return false; }
};

struct CategoryCopyResult {
    int files = 0;         // files listed in the source
    int copied = 0;        // files copied
    int failed = 0;        // files that could not be copied
    std::vector<std::wstring> failed_names;  // their paths in the order met
    // Folders of the source that could not be listed, each ending with "\": none of
    // their files was seen, so how many there are is not known.
    std::vector<std::wstring> unlisted_folders;
    bool skipped = false;  // the shell could not name the special folder
    bool stopped = false;  // stopped on request before the last file
};

// What the runs of one job left behind, over its categories.
struct LeftBehind {
    std::vector<std::wstring> files;    // files that could not be copied
    std::vector<std::wstring> folders;  // folders that could not be listed, ending with "\"
    bool empty() const { return files.empty() && folders.empty(); }
    void add(const CategoryCopyResult& r);
};

// Copies one category between its special folder and the data folder (a drive
// letter and ":\merrin", no trailing "\"). `list` is emptied first and holds the
// listed source files afterwards. Each file is shown before it is copied; existing
// copies are overwritten, each only by a whole new copy; the job paces itself with a
// 50 ms message-pumping wait.
CategoryCopyResult copy_user_data_category(UserDataCategory category, CopyDirection direction,
                                           const std::string& data_folder, std::vector<std::wstring>& list,
                                           CopyProgress& progress);

// The same with the source and target roots given (both ending with "\"); the
// direction says which of them is the backup tree (a backup's target, a restore's
// source): the temporary files that copies killed midway left there are removed.
CategoryCopyResult copy_tree_with_progress(const std::wstring& source_root, const std::wstring& target_root,
                                           const std::string& prefix, std::vector<std::wstring>& list,
                                           CopyProgress& progress, CopyDirection direction = CopyDirection::backup);

// What a failure box shows below its lines: each name on a line of its own, the
// first five, then a line "…" when there are more; empty when there are none. What a
// job left behind is named folders first, then files.
std::wstring failed_names_text(const std::vector<std::wstring>& names);
std::wstring failed_names_text(const LeftBehind& left);
// The line of a failure box that counts the folders a job could not read, without a
// closing stop: "有M个文件夹无法读取（文件夹被占用或无法访问），其中的文件均未备份"
// ("…均未恢复" on a restore).
std::string unread_folders_line(size_t folders, CopyDirection direction);
