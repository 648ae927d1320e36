// Whole-file writes.
#include "deploy/file_output.h"

#include <windows.h>

bool write_whole_file(const std::string& path, const void* data, size_t size) {
    // Share mode 0 keeps others out while writing, and CREATE_ALWAYS truncates any existing file.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    while (ok && left > 0) {
        // Each write is at most 1 MiB, so the count always fits a DWORD.
        DWORD chunk = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
        DWORD written = 0;
        ok = WriteFile(h, p, chunk, &written, nullptr) && written == chunk;
        p += written;
        left -= written;
    }
    // A failed close counts as a failed write, so the partly written file is deleted.
    if (!CloseHandle(h)) ok = false;
    if (!ok) DeleteFileA(path.c_str());
    return ok;
}
