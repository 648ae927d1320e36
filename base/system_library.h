// Functions of system DLLs that the program does not need at start. Importing them
// would load the DLL (and what it imports) before the first line runs; here the DLL
// is loaded on first use, from the system folder only, so that no DLL of the same
// name in the program's folder is taken for it.
#pragma once

#include <windows.h>

// The function `name` of system DLL `dll` ("wininet.dll"); nullptr when the DLL or the
// function is not there. The DLL stays loaded.
FARPROC system_function(const char* dll, const char* name);

// The same, as a pointer of the function's own type: system_function_as<decltype(&F)>.
template <typename F>
F system_function_as(const char* dll, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(system_function(dll, name)));
}

// Narrows where this process looks for a library named without a folder: never in
// the current folder (SetDllDirectoryA("")), and, where Windows offers it
// (SetDefaultDllDirectories: Windows 8 and later, Vista and 7 with update KB2533623),
// in the system folder only, not in the program's own folder. Called first thing by
// the program and by the engine's helper.
void restrict_dll_search();
// True once restrict_dll_search has limited the search to the system folder.
bool dll_search_restricted();
