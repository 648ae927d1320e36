// The boot entry that leads the next start into the loader: a one-time BCD entry
// (Windows Vista and later) or a default entry in "boot.ini" (earlier Windows), its
// removal, and the restart request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "deploy/deploy_status.h"

extern const char kBootEntryId[];  // "{ffffffff-8d96-11de-8e71-ffffffffffff}"

// The six "cmd /c bcdedit" command lines, in order.
std::vector<std::string> bcd_boot_entry_commands(const std::string& product_name,
                                                 const std::string& system_directory);
// The command line that removes the entry (from the store and the boot menu).
std::string bcd_remove_entry_command();

// The boot manager's menu time-out as the boot store holds it: not known (the store
// could not be read), none at all, or a number of seconds.
struct BootManagerTimeout {
    enum class Kind { unknown, none, seconds };
    Kind kind = Kind::unknown;
    uint64_t seconds = 0;
};
// Reads it from the system's boot store, which Windows keeps in the registry
// (HKLM\BCD00000000: the boot manager's time-out element).
BootManagerTimeout read_boot_manager_timeout();
// The command line that gives the boot manager its time-out `before` back ("/timeout
// N", or "/deletevalue {bootmgr} timeout" for none), while it is `now` the
// deployment's 5 seconds. Empty when there is nothing to put back: `before` is not
// known, or the time-out is no longer the deployment's (the user has set another one
// since, or it cannot be read).
std::string bcd_restore_timeout_command(const BootManagerTimeout& before, const BootManagerTimeout& now);

// Runs `line` as a hidden process in `folder` and waits for it without a time limit.
// A start that fails, or a "cmd /c" that could not start the program it names (exit
// code 9009), is tried again, up to three more times a second apart, the window's
// messages handled during each pause (a command that ran is never run again). False
// when it could not be started (then *start_error holds the last Windows error);
// otherwise *exit_code holds its exit code.
bool run_hidden_command(const std::string& line, const std::string& folder, unsigned long* exit_code,
                        unsigned long* start_error = nullptr);

// The program folder's copy of "bcdedit.exe", which the commands run.
std::string bcdedit_tool_path();
// Opens the program folder's "bcdedit.exe" so that nothing can write, replace or
// remove it while the handle is open (it can still be read and run), and checks
// through that handle that it holds the program's own bytes: the commands run while it
// is held reach that program and no other. No handle when it is another file or
// cannot be opened so.
Handle hold_bcdedit_tool();
// Writes "bcdedit.exe" into the program folder (whole, in one step) and runs the six
// commands there holding it (hold_bcdedit_tool), stopping at the first that fails,
// and before the next command (or the first) once `stop` says so. *entry_made is set once the entry exists. `before_command(i)` runs
// before command i (from 0) and stops the commands with its failure; *commands_done
// counts the commands that ran and succeeded.
DeployStatus add_bcd_boot_entry(bool* entry_made = nullptr, const std::function<bool()>& stop = {},
                                const std::function<DeployStatus(size_t)>& before_command = {},
                                size_t* commands_done = nullptr);
// Removes the entry with the program folder's "bcdedit.exe". An entry that is not
// there (another run removed it) counts as removed.
DeployStatus remove_bcd_boot_entry();
// Runs one boot-entry command line in the program folder; a failure names it.
DeployStatus run_boot_entry_command(const std::string& line);

// True when "boot.ini" under `root` holds the deployment's entry (boot_ini_text_holds_entry).
bool boot_ini_holds_our_entry(const std::string& root);
// The nine steps on root + "boot.ini". "boot.bak" gets `original`, boot.ini as it was
// before any deployment changed it, so that the boot chain puts that one back. The
// three values are written with the ini calls into a copy of boot.ini that then takes
// its place in one step: boot.ini is never seen half changed. Stops before the next
// step once `stop` says so. *entry_written is set once "boot.ini" has been changed.
DeployStatus add_boot_ini_entry(const std::string& original, bool* entry_written = nullptr,
                                const std::function<bool()>& stop = {});

// Enables SeShutdownPrivilege for this process; false when it could not be enabled.
bool enable_shutdown_privilege();
// Asks Windows for an ordinary (not forced) restart.
DeployStatus restart_computer();
