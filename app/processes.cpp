// Process lookup and termination through a Toolhelp snapshot.
#include "app/processes.h"

#include <windows.h>
#include <tlhelp32.h>

namespace {

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The full path of the process's executable: the first module of a module snapshot.
std::string image_of(DWORD pid) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snap == INVALID_HANDLE_VALUE) return std::string();
    MODULEENTRY32 me;
    me.dwSize = sizeof me;
    std::string path;
    if (Module32First(snap, &me)) path = me.szExePath;
    CloseHandle(snap);
    return path;
}

}  // namespace

int32_t find_process_id(const std::string& name, std::optional<bool> match_case,
                        const std::optional<std::string>& image_path) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    const bool exact = match_case.value_or(false);
    const std::string wanted = exact ? name : lower_ascii(name);
    PROCESSENTRY32 pe;
    pe.dwSize = sizeof pe;
    int32_t found = 0;
    for (BOOL more = Process32First(snap, &pe); more; more = Process32Next(snap, &pe)) {
        const std::string exe = exact ? std::string(pe.szExeFile) : lower_ascii(pe.szExeFile);
        if (exe != wanted) continue;
        if (image_path && lower_ascii(image_of(pe.th32ProcessID)) != lower_ascii(*image_path)) continue;
        found = static_cast<int32_t>(pe.th32ProcessID);
        break;
    }
    CloseHandle(snap);
    return found;
}

bool terminate_process(std::optional<int32_t> pid) {
    const DWORD id = static_cast<DWORD>(pid.value_or(get_current_process_id()));
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (!h) return false;
    const BOOL ok = TerminateProcess(h, 0);
    CloseHandle(h);
    return ok == 1;
}

int32_t get_current_process_id() { return static_cast<int32_t>(GetCurrentProcessId()); }
