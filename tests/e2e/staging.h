// What a deployment writes to the system drive of the test prefix, and the checks of
// it: the boot files, "ghostwj.bat" and the boot entry of the prefix's route (the BCD
// commands as the fake bcdedit logs them, or "boot.ini"). The program under test runs
// from a folder of its own on C:, which receives the forwarding "bcdedit.exe".
#pragma once

#include <string>
#include <vector>

namespace driver {
class Program;
}

namespace staging {

// The "boot.ini" each test starts from (hidden, system, read-only).
extern const char kOriginalBootIni[];

// The refusal of a program whose loader cannot be started from "boot.ini".
extern const char kNoBootIniLoader[];

// The boot manager's time-out in the test machine's boot store (see prepare()).
constexpr int kUsersTimeout = 30;

// Whether this prefix reports a system that takes the BCD route.
bool bcd_route();
// What the system bcdedit receives for each of the six boot-entry commands, and for
// the command that removes the entry again.
std::vector<std::string> six_commands();
std::string remove_command();

// The restart request asks the main window whether the program may close: answers
// that question with Cancel, and the program goes on.
void refuse_restart_question(driver::Program& program);

class StagedDeployment {
public:
    explicit StagedDeployment(std::string program_dir) : program_dir_(std::move(program_dir)) {}

    // Cleans up after earlier runs, makes the program folder, puts the fake bcdedit in
    // the system folder (its log in the program folder), writes the original
    // "boot.ini" and makes the boot store for the fake bcdedit to act on (the boot
    // manager's time-out kUsersTimeout, no entry of ours). False when something could
    // not be made.
    bool prepare();
    // Removes everything a deployment or prepare() wrote.
    void clean();

    const std::string& program_dir() const { return program_dir_; }
    std::vector<std::string> log_lines() const;

    void expect_nothing_staged() const;
    // The boot files with exactly the built bytes, "ghostwj.bat" with `ghost_line`, and
    // the boot entry of this prefix's route.
    void expect_staged(const std::string& ghost_line) const;
    // After a cancel that took a deployment back.
    void expect_taken_back() const;
    // Every file as before the deployment (whatever bcdedit was asked).
    void expect_put_back() const;
    // The root of C:, the program folder (without the fake bcdedit's log) and the boot
    // store, for a comparison before and after.
    std::string machine_state() const;

private:
    std::string log_path() const { return program_dir_ + "\\bcdedit.log"; }
    std::string program_dir_;
};

}  // namespace staging
