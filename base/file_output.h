// Files written whole: created or truncated, written with exclusive sharing, and
// checked. A write that stops short removes what it left, so a half-written file
// never passes for a whole one; a file that must stay whole even through a kill or a
// power cut is written beside its place and moved there in one step. And the state of
// a file before a deployment writes it, so that a deployment that fails can put it
// back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

bool write_whole_file(const std::string& path, const void* data, size_t size);
// The name a whole file is written under before it takes the place of `path`: `path`
// + ".qelmo-new". A file of that name is the program's own: a write cut short (a kill,
// a crash, a power cut) may leave one, which the next write or take-back removes.
std::string scratch_path(const std::string& path);
// A whole file that must never be seen half written, even after a power cut: written
// under scratch_path(path) (a file left there goes first, a folder or link there is
// moved aside), flushed to the disk, then moved over `path` in one step. A hidden,
// system or read-only file at `path` loses those attributes first (Windows refuses to
// replace a read-only one) and gets them back when the move fails. `path` holds its
// old content or the whole new one at every moment, and ends as a new file does
// (archive). False when it could not be written whole; the scratch file is gone then.
bool commit_whole_file(const std::string& path, const void* data, size_t size);
// The two halves of it, for a file that is edited between them (an ini file, with the
// ini calls): write_scratch_file writes the whole scratch file of `path` (making room
// as above); commit_scratch_file flushes it to the disk and moves it over `path` (the
// scratch file is gone when it fails).
bool write_scratch_file(const std::string& path, const void* data, size_t size);
bool commit_scratch_file(const std::string& path);
// Reads what is left of an open file, from its current position to its end.
bool read_open_file(void* handle, std::string* out);
// Removes the file at scratch_path(path), if any; true when no file is left there.
bool remove_scratch_file(const std::string& path);
// Moves what stands at `path` (a file, a folder with what it holds, a link itself) to
// the first free name `prefix` + n (n from 1); a name that is taken is never moved
// into. 0, or the error.
unsigned long move_aside(const std::wstring& path, const std::string& prefix);
// A whole file under a name that holds nothing yet: never written over what is there.
enum class NewFile { written, name_taken, failed };
NewFile write_new_file(const std::string& path, const void* data, size_t size);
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
// one that was gets its bytes (rewritten whole in one step, commit_whole_file, only
// when they differ) and its attributes back. True when the path is as it was.
bool put_back_file(const FileSnapshot& snapshot);
