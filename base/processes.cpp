// Process lookup and termination through a Toolhelp snapshot.
#include "base/processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include "base/handles.h"
#include "base/text_helpers.h"

namespace {

// The full path of the process's executable: the first module of a module snapshot.
std::string image_of(DWORD pid) {
    // The first module of a module snapshot is the executable. A snapshot that cannot be taken
    // gives an empty path, which matches no image_path.
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    if (!snap) return std::string();
    MODULEENTRY32 me;
    // Module32First fails unless dwSize is set first.
    me.dwSize = sizeof me;
    return Module32First(snap.get(), &me) ? std::string(me.szExePath) : std::string();
}

}  // namespace

int32_t find_process_id(const std::string& name, std::optional<bool> match_case,
                        const std::optional<std::string>& image_path) {
    Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return 0;
    // Names compare after ASCII lowercasing unless match_case is true. Image paths are always
    // compared lowercased.
    const bool exact = match_case.value_or(false);
    const std::string wanted = exact ? name : lower_ascii(name);
    PROCESSENTRY32 pe;
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32First(snap.get(), &pe); more; more = Process32Next(snap.get(), &pe)) {
        const std::string exe = exact ? std::string(pe.szExeFile) : lower_ascii(pe.szExeFile);
        if (exe != wanted) continue;
        if (image_path && lower_ascii(image_of(pe.th32ProcessID)) != lower_ascii(*image_path)) continue;
        // Returns the first match in snapshot order. 0 means no match or no snapshot.
        return static_cast<int32_t>(pe.th32ProcessID);
    }
    return 0;
}

bool terminate_process(std::optional<int32_t> pid) {
    // With no pid this process is ended. The exit code is 0.
    const DWORD id = static_cast<DWORD>(pid.value_or(get_current_process_id()));
    Handle h(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    return h && TerminateProcess(h.get(), 0) == 1;
}

bool start_detached_thread(unsigned long(__stdcall* entry)(void*), void* parameter) {
    // The temporary Handle closes the thread handle at once. The thread runs on, and only whether
    // it was created is returned.
    return Handle(CreateThread(nullptr, 0, entry, parameter, 0, nullptr)).valid();
}

int32_t get_current_process_id() { return static_cast<int32_t>(GetCurrentProcessId()); }

std::string system_program_of(const std::string& line, const std::string& system_folder) {
    // A quoted line, an empty line or an unknown system folder gives empty, which leaves
    // CreateProcessA to find the program itself.
    if (system_folder.empty() || line.empty() || line[0] == '"') return std::string();
    const size_t end = find_char(line, ' ');
    const std::string name = line.substr(0, end);
    // A name holding a separator or a drive colon already names a path, so it is not sent to the
    // system folder.
    if (name.empty() || find_char(name, '\\') != std::string::npos || find_char(name, '/') != std::string::npos ||
        find_char(name, ':') != std::string::npos) {
        return std::string();
    }
    const std::string folder = ends_with_char(system_folder, '\\') ? system_folder : system_folder + "\\";
    // Example: "cmd /c dir" with C:\Windows\System32 gives C:\Windows\System32\cmd.exe. A name
    // with any dot, such as "ping.exe", gets no ".exe" added.
    return folder + name + (find_char(name, '.') == std::string::npos ? ".exe" : "");
}

namespace {

// An entry's name in upper case (ASCII letters only), up to its "=" (an entry that
// begins with "=", a drive's current folder, keeps that first "=").
std::wstring entry_name(const std::wstring& entry) {
    // Searching from 1 turns "=C:=C:\x" into "=C:", while "Path=x" gives "PATH".
    const size_t equals = entry.find(L'=', entry.empty() || entry[0] != L'=' ? 0 : 1);
    std::wstring name = entry.substr(0, equals);
    for (wchar_t& c : name) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return name;
}

}  // namespace

std::wstring environment_with_exe_only(const std::wstring& block) {
    const std::wstring pathext = L"PATHEXT=.EXE";
    std::wstring out;
    bool placed = false;
    // Stops at the first empty entry, which is the block's closing zero, or at the end of the
    // string.
    for (size_t start = 0; start < block.size() && block[start] != L'\0';) {
        size_t end = block.find(L'\0', start);
        if (end == std::wstring::npos) end = block.size();
        const std::wstring entry = block.substr(start, end - start);
        start = end + 1;
        const std::wstring name = entry_name(entry);
        // PATHEXT=.EXE goes in place of PATHEXT, or before the first name that sorts above
        // "PATHEXT". Names that begin with "=" never mark that point. Example: for PATH, TEMP,
        // WINDIR it lands between PATH and TEMP.
        if (!placed && (name == L"PATHEXT" || (name[0] != L'=' && name > L"PATHEXT"))) {
            out += pathext + L'\0';
            placed = true;
        }
        // Any PATHEXT of the block is dropped, so only the inserted one remains.
        if (name != L"PATHEXT") out += entry + L'\0';
    }
    if (!placed) out += pathext + L'\0';
    // The extra zero closes the block.
    return out + L'\0';
}
