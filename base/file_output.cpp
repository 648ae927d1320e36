// Whole-file writes and reads, and putting a file back as it was.
#include "base/file_output.h"

#include <windows.h>

#include "base/handles.h"
#include "base/platform.h"
#include "base/wide_path.h"

namespace {

// The attributes that SetFileAttributesA can give back.
const DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The attributes move_into_place lifts from a target before replacing it, and gives back if the
// move fails.
const DWORD kProtecting = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD settable(DWORD attributes) {
    // Only attributes that can be set are kept. When none are left the result is
    // FILE_ATTRIBUTE_NORMAL, which is valid only on its own. For example, archive plus directory
    // gives archive alone, and directory alone gives NORMAL.
    const DWORD a = attributes & kSettable;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

namespace {

bool write_all(HANDLE h, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        // Each piece is at most 1 MiB, so its length fits a DWORD. A short write counts as a
        // failure. A size of 0 writes nothing and returns true.
        DWORD chunk = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(h, p, chunk, &written, nullptr) || written != chunk) return false;
        p += written;
        left -= written;
    }
    return true;
}

// Writes and closes h, a file just opened at `path`; a file that is not whole is removed.
bool write_and_close(HANDLE h, const std::string& path, const void* data, size_t size, bool flush) {
    bool ok = write_all(h, data, size);
    // Only scratch writes flush, so their bytes are on the disk before the move.
    if (ok && flush) ok = FlushFileBuffers(h) != FALSE;
    // A failed close also fails the write. On any failure the path is deleted, so no partial file
    // is left looking whole.
    if (!CloseHandle(h)) ok = false;
    if (!ok) DeleteFileA(path.c_str());
    return ok;
}

}  // namespace

bool write_whole_file(const std::string& path, const void* data, size_t size) {
    HANDLE h = platform().create_file_for_writing(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    return write_and_close(h, path, data, size, false);
}

// For example, "C:\a\b.ini" becomes "C:\a\b.ini.qelmo-new".
std::string scratch_path(const std::string& path) { return path + ".qelmo-new"; }

namespace {

// Makes room at the scratch name: a file left there by a write cut short goes, and
// anything else (a folder, a link, which another user may have made) is moved aside.
bool clear_scratch(const std::string& scratch) {
    const DWORD now = GetFileAttributesA(scratch.c_str());
    if (now == INVALID_FILE_ATTRIBUTES) return true;
    if (now & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A folder or link is moved to the scratch name plus ".moved-" and a number, not deleted,
        // because what it holds is not the program's.
        return move_aside(widen(scratch), scratch + ".moved-") == ERROR_SUCCESS;
    }
    // Clearing read-only lets the delete succeed.
    SetFileAttributesA(scratch.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(scratch.c_str()) != FALSE;
}

// Moves the whole, flushed scratch file over `path` in one step; when that fails the
// file at `path` is as it was and the scratch file is gone.
bool move_into_place(const std::string& scratch, const std::string& path) {
    const DWORD now = GetFileAttributesA(path.c_str());
    // Attributes are lifted only from a file that has read-only, hidden or system set. A missing
    // target or a folder is left alone.
    const bool clear = now != INVALID_FILE_ATTRIBUTES && !(now & FILE_ATTRIBUTE_DIRECTORY) && (now & kProtecting);
    // Archive and the other settable attributes stay while the protecting ones go.
    if (clear) SetFileAttributesA(path.c_str(), settable(now & ~kProtecting));
    if (platform().move_file(widen(scratch), widen(path), true)) return true;
    if (clear) SetFileAttributesA(path.c_str(), settable(now));
    // The target path is passed, not the scratch path, because remove_scratch_file derives the
    // scratch name itself.
    remove_scratch_file(path);
    return false;
}

}  // namespace

bool write_scratch_file(const std::string& path, const void* data, size_t size) {
    const std::string scratch = scratch_path(path);
    // A scratch name that cannot be cleared stops the write before anything is created.
    if (!clear_scratch(scratch)) return false;
    HANDLE h = platform().create_file_for_writing(scratch);
    if (h == INVALID_HANDLE_VALUE) return false;
    return write_and_close(h, scratch, data, size, true);
}

bool commit_whole_file(const std::string& path, const void* data, size_t size) {
    return write_scratch_file(path, data, size) && move_into_place(scratch_path(path), path);
}

bool commit_scratch_file(const std::string& path) {
    const std::string scratch = scratch_path(path);
    // The file is opened with no sharing, only to flush it. A missing scratch file, or one another
    // handle holds, fails here.
    Handle h(CreateFileA(scratch.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool flushed = h && FlushFileBuffers(h.get());
    // The handle is closed before the move, since the open handle would hold the file.
    h.reset();
    if (!flushed) {
        remove_scratch_file(path);
        return false;
    }
    return move_into_place(scratch, path);
}

bool remove_scratch_file(const std::string& path) {
    const std::string scratch = scratch_path(path);
    const DWORD now = GetFileAttributesA(scratch.c_str());
    // A folder at the scratch name counts as no file left, and only a file is removed.
    if (now == INVALID_FILE_ATTRIBUTES || (now & FILE_ATTRIBUTE_DIRECTORY)) return true;
    SetFileAttributesA(scratch.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A failed delete still counts as success when the file is gone anyway.
    return DeleteFileA(scratch.c_str()) || GetFileAttributesA(scratch.c_str()) == INVALID_FILE_ATTRIBUTES;
}

unsigned long move_aside(const std::wstring& path, const std::string& prefix) {
    // Up to 100 numbered names are tried. Only a "name taken" error goes on to the next number;
    // any other error returns at once.
    for (int n = 1; n <= 100; ++n) {
        const std::wstring to = widen(prefix + std::to_string(n));
        // Replace is false, so a taken name is never written over.
        if (platform().move_file(long_path(path), long_path(to), false)) return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return error;
    }
    return ERROR_ALREADY_EXISTS;
}

NewFile write_new_file(const std::string& path, const void* data, size_t size) {
    // CREATE_NEW fails rather than open an existing file, and a sharing mode of 0 keeps others out
    // during the write.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Any other error still counts as a taken name when something is found at the path.
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        return taken ? NewFile::name_taken : NewFile::failed;
    }
    return write_and_close(h, path, data, size, false) ? NewFile::written : NewFile::failed;
}

bool read_open_file(void* handle, std::string* out) {
    out->clear();
    // Reads in 64 KiB pieces until ReadFile returns zero bytes, which marks the end of the file.
    char buf[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buf, sizeof buf, &got, nullptr)) return false;
        if (got == 0) return true;
        out->append(buf, got);
    }
}

bool read_whole_file(const std::string& path, std::string* out) {
    out->clear();
    // Read and write sharing let a file another program has open for writing still be read.
    Handle h(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    return h && read_open_file(h.get(), out);
}

bool take_file_snapshot(const std::string& path, FileSnapshot* out) {
    *out = FileSnapshot();
    out->path = path;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A missing path gives a snapshot with existed false, and the call succeeds.
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    out->existed = true;
    out->attributes = attributes;
    // A folder's contents are not recorded.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        out->is_folder = true;
        return true;
    }
    // When the bytes cannot be read the call returns false, with existed and attributes already
    // set.
    return read_whole_file(path, &out->bytes);
}

bool put_back_file(const FileSnapshot& s) {
    const char* path = s.path.c_str();
    const DWORD now = GetFileAttributesA(path);
    // A folder is never restored; the call only reports whether a folder still stands there.
    if (s.is_folder) return now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY);
    if (!s.existed) {
        if (now == INVALID_FILE_ATTRIBUTES) return true;
        // A folder made at the path since the snapshot is not removed, and the call returns false.
        if (now & FILE_ATTRIBUTE_DIRECTORY) return false;
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        return DeleteFileA(path) || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
    }
    if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) return false;
    std::string bytes;
    // A file that cannot be read counts as different and is rewritten.
    const bool same_bytes = now != INVALID_FILE_ATTRIBUTES && read_whole_file(s.path, &bytes) && bytes == s.bytes;
    // Never half put back: the user's bytes take the file's place in one step.
    if (!same_bytes && !commit_whole_file(s.path, s.bytes.data(), s.bytes.size())) return false;
    // Attributes are set only when the bytes were left as they were and the attributes differ, or
    // when a commit replaced the file and reset its attributes.
    if (same_bytes && settable(now) == settable(s.attributes)) return true;
    return SetFileAttributesA(path, settable(s.attributes)) != FALSE;
}
