#include "base/system_library.h"

#include <string>

FARPROC system_function(const char* dll, const char* name) {
    HMODULE module = GetModuleHandleA(dll);
    if (!module) {
        char folder[MAX_PATH] = {0};
        const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return nullptr;
        std::string path(folder, n);
        if (path.back() != '\\') path += '\\';
        module = LoadLibraryA((path + dll).c_str());
    }
    return module ? GetProcAddress(module, name) : nullptr;
}
