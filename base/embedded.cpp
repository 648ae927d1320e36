// Embedded-file access through the resource section.
#include "base/embedded.h"

#include <windows.h>

EmbeddedData embedded_resource(int id) {
    EmbeddedData out;
    // A null module handle names this executable, so only resources built into it are found.
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(self, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!info) return out;
    HGLOBAL res = LoadResource(self, info);
    if (!res) return out;
    out.data = LockResource(res);
    // A failed lock leaves size at zero.
    out.size = out.data ? SizeofResource(self, info) : 0;
    return out;
}
