/*
 * Finds functions of system DLLs at run time and narrows where this process looks for DLLs.
 * system_function uses a DLL that is already loaded, or else loads it by its full path in the
 * system folder. restrict_dll_search sets g_restricted only when the system-folder-only search
 * took effect, and dll_search_restricted reports it.
 */
#include "base/system_library.h"

#include <string>

FARPROC system_function(const char* dll, const char* name) {
    HMODULE module = GetModuleHandleA(dll);
    if (!module) {
        char folder[MAX_PATH] = {0};
        const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
        // A zero return means failure, and a value of MAX_PATH or more is the size the folder
        // would need, so it did not fit; in both cases nothing is loaded by bare name.
        if (n == 0 || n >= MAX_PATH) return nullptr;
        std::string path(folder, n);
        if (path.back() != '\\') path += '\\';
        module = LoadLibraryA((path + dll).c_str());
    }
    return module ? GetProcAddress(module, name) : nullptr;
}

namespace {
bool g_restricted = false;
}  // namespace

void restrict_dll_search() {
    // Windows XP SP1 and later: the current folder leaves the search.
    SetDllDirectoryA("");
    // LOAD_LIBRARY_SEARCH_SYSTEM32: the system folder alone, where Windows has the call.
    const DWORD kSystemFolderOnly = 0x00000800;
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const auto set_default = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
                                          GetProcAddress(kernel, "SetDefaultDllDirectories")))
                                    : nullptr;
    // g_restricted stays false when the call is missing or refuses, so callers can tell that only
    // the current folder was dropped.
    if (set_default && set_default(kSystemFolderOnly)) g_restricted = true;
}

bool dll_search_restricted() { return g_restricted; }
