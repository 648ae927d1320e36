// Files written whole: created or truncated, written with exclusive sharing, and
// checked. A write that stops short removes what it left, so a half-written file
// never passes for a whole one. And the state of a file before a deployment writes
// it, so that a deployment that fails can put it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

bool write_whole_file(const std::string& path, const void* data, size_t size);
// A whole file that must never be seen half written, even after a power cut: written
// beside `path` (as `path` + ".new"), flushed to the disk, then moved over `path` in
// one step. `path` holds its old content or the whole new one at every moment.
bool commit_whole_file(const std::string& path, const void* data, size_t size);
// A whole file under a name that holds nothing yet: never written over what is there.
enum class NewFile { written, name_taken, failed };
NewFile write_new_file(const std::string& path, const void* data, size_t size);
// write_whole_file over whatever file is at `path`: Windows refuses to replace a
// hidden, system or read-only file, so those attributes are cleared first (a caller
// that must give them back keeps a snapshot).
bool replace_whole_file(const std::string& path, const void* data, size_t size);
// Reads a whole file; false when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string* out);

// What was at a path: nothing, a folder (left alone), or a file with its bytes and
// attributes.
struct FileSnapshot {
    std::string path;
    bool existed = false;
    bool is_folder = false;
    uint32_t attributes = 0;
    std::string bytes;
};

// False when a file is there that cannot be read.
bool take_file_snapshot(const std::string& path, FileSnapshot* out);
// Puts the path back as the snapshot shows it: a file that was not there is removed,
// one that was gets its bytes and attributes back (rewritten only when they differ).
// True when the path is as it was.
bool put_back_file(const FileSnapshot& snapshot);
