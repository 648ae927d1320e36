// Finding and ending processes by name or id.
#include "app/processes.h"

#include <windows.h>
#include <tlhelp32.h>

namespace {

// Lowers ASCII A to Z only. Other bytes, including those of multi-byte names, stay as they are, so
// a comparison without case covers ASCII letters only.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

int32_t find_process_id(const std::string& name, std::optional<bool> match_case) {
    // An absent match_case means the names are compared without case.
    const bool exact = match_case.value_or(false);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const std::string wanted = exact ? name : lower_ascii(name);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int32_t found = 0;
    // Walks the snapshot in its own order and stops at the first match, so when several processes
    // share an executable name, only one id comes back.
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        const std::string file = entry.szExeFile;
        if ((exact ? file : lower_ascii(file)) == wanted) {
            found = static_cast<int32_t>(entry.th32ProcessID);
            break;
        }
    }
    CloseHandle(snapshot);
    return found;
}

bool terminate_process(std::optional<int32_t> pid) {
    // With no pid given, the target is this very process.
    const int32_t id = pid.has_value() ? *pid : get_current_process_id();
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id));
    if (!process) return false;
    const BOOL told = TerminateProcess(process, 0);
    CloseHandle(process);
    // True means TerminateProcess accepted the request, not that the process has already exited.
    return told == TRUE;
}

int32_t get_current_process_id() { return static_cast<int32_t>(GetCurrentProcessId()); }
