// The file walk and the small path routines the copy jobs are built from.
// Paths use "\" as the only separator. The walk, the folder creation and the copy
// work on wide paths, so that they reach every file a user can have; GBK byte
// strings are widened at the call.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Appends the full path of every file below `root` to `list`, breadth first: the
// root's own files, then those of each subfolder in the order the file system
// returns them, then the next depth. Hidden and system files are listed; folder
// links (reparse points) are not entered, so a link back to an ancestor cannot make
// the walk endless. Wide-character calls in the long-path form: every name and every
// depth is reached. A folder that cannot be searched (no read rights, held open by
// another program) adds no files and is appended to `unlisted`, ending with "\"; a
// root that does not exist adds nothing to either. The program's own temporary files
// (`own_temporary_name`) are never listed: they go to `temporaries` instead.
void list_files_breadth_first(const std::wstring& root, std::vector<std::wstring>& list,
                              std::vector<std::wstring>* unlisted = nullptr,
                              std::vector<std::wstring>* temporaries = nullptr);

// The temporary file a copy writes beside its target is named "~qelmo<process
// id>-<number>.tmp" (decimal, ASCII letters in any case). The process id and number
// of such a file name (no folder), or nothing for any other name.
struct OwnTemporaryName {
    unsigned long process_id;
    unsigned long number;
};
std::optional<OwnTemporaryName> own_temporary_name(const std::wstring& file_name);
// A temporary name beside `target` (in its folder) that this process has not
// handed out before.
std::wstring temporary_name_beside(const std::wstring& target);
// Removes those of `paths` (the program's own temporary files, as the walk hands
// them over) whose process has ended: what a copy killed midway left behind. One
// whose process still runs (this one included) may belong to a copy under way, and
// stays.
void remove_left_over_temporaries(const std::vector<std::wstring>& paths);

// Replaces, in turn, each find text by its replacement (up to five pairs; an empty
// find text changes nothing). Bytes before `start` (from 1) stay; at most `count`
// occurrences of each pair are replaced; ASCII letters match without regard to case
// unless `case_sensitive`; a match never begins inside a double-byte character.
struct TextPair {
    std::string find;
    std::string replacement;
};
std::string replace_text_pairs(const std::string& text, std::optional<int> count, std::optional<int> start,
                               std::optional<bool> case_sensitive, const std::vector<TextPair>& pairs);
// The form every copy job uses: one pair, all occurrences, ASCII case ignored.
std::string replace_text_pairs(const std::string& text, const std::string& find, const std::string& replacement);

// Creates the missing folders of `path`, level by level. Returns -1 for a blank path
// or a level that cannot be created (then every folder this call made is removed
// again, and nothing else), 0 when the folder already existed, 1 when it was created;
// on 0 and 1 the path ends with "\". The wide form reaches every name and depth.
int create_directory_path(std::string& path);
int create_directory_path(std::wstring& path);

// Copies a file whole, or not at all: the copy goes to a temporary file of its own
// beside the target and replaces the target only once it is complete, with the
// source's attributes (a read-only target is replaced too). On failure the temporary
// file is removed and the target is as it was. True when the copy succeeded.
bool copy_file(const std::string& source, const std::string& target, bool fail_if_exists = false);
bool copy_file(const std::wstring& source, const std::wstring& target, bool fail_if_exists = false);
