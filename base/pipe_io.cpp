// Whole reads and writes on a pipe.
#include "base/pipe_io.h"

bool read_all(HANDLE h, void* data, DWORD n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        DWORD done = 0;
        // A zero-byte read means the other end closed before n bytes came. Example: with n=10, a
        // read of 4 moves p on by 4 and leaves n=6 for the next pass.
        if (!ReadFile(h, p, n, &done, nullptr) || done == 0) return false;
        p += done;
        n -= done;
    }
    return true;
}

bool write_all(HANDLE h, const void* data, DWORD n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        DWORD done = 0;
        if (!WriteFile(h, p, n, &done, nullptr) || done == 0) return false;
        p += done;
        n -= done;
    }
    return true;
}
