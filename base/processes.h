// Finding and ending processes by their ids, and threads that nobody waits for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The id of the first process in a snapshot whose executable file name (without its
// folder) equals `name`, byte for byte when `match_case`, else ignoring the case of
// A-Z; 0 when there is none. With `image_path`, a process counts only when its
// executable is that very file (full path, case ignored), so a program of another
// maker that happens to share the name is never picked.
int32_t find_process_id(const std::string& name, std::optional<bool> match_case = std::nullopt,
                        const std::optional<std::string>& image_path = std::nullopt);

// Asks process `pid` (absent: this process) to end with exit code 0; true when
// TerminateProcess said yes.
bool terminate_process(std::optional<int32_t> pid = std::nullopt);

int32_t get_current_process_id();

// Starts `entry(parameter)` on a thread of its own that nobody waits for; false when
// the thread could not be created (then `parameter` was not handed over).
bool start_detached_thread(unsigned long(__stdcall* entry)(void*), void* parameter = nullptr);

// The program a command line starts, as a full path in `system_folder` when the line
// names it by a bare name ("cmd /c ..." gives "<system_folder>\cmd.exe"); empty when
// the line names a path of its own (a folder, a drive or a quoted name). A process
// started from such a line with no application name would be looked for in the
// program's own folder and the current folder before the system folder.
std::string system_program_of(const std::string& line, const std::string& system_folder);

// The environment block `block` (entries "NAME=value", each ended by a zero unit, the
// block by one more) with PATHEXT limited to ".EXE", for the hidden commands: cmd then
// takes a bare program name ("bcdedit") for a ".exe" alone, never for a ".com" (or a
// ".bat", ".cmd", ...) that someone put beside it in the current folder. A PATHEXT
// there (its name in any case) is replaced where it stands; otherwise it goes where
// its name sorts among the others (case ignored; the "=C:" entries stay first).
std::wstring environment_with_exe_only(const std::wstring& block);
