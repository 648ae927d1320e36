/*
 * Sets up a staged machine for the end-to-end deployment tests and checks what a deployment leaves
 * on it. prepare first clears earlier leftovers, then puts a fake bcdedit where the system one
 * lives, with its log path set in the environment that started programs inherit. It also writes a
 * known XP boot.ini marked hidden, system and read-only, and makes a boot store holding the user's
 * time-out. The expect_ methods compare the files on C:, the fake's logged arguments and the boot
 * store with what the chosen boot route should leave after staging, after taking back, or when
 * nothing was staged.
 */
#include "tests/e2e/staging.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "base/embedded.h"
#include "base/platform.h"
#include "deploy/boot_entry.h"
#include "deploy/deployment.h"
#include "base/system_probes.h"
#include "resources/resource_ids.h"
#include "tests/driver/driver.h"
#include "tests/support/test_support.h"

namespace staging {

namespace {

const char kSystemBcdedit[] = "C:\\windows\\system32\\bcdedit.exe";
const char kBootIni[] = "C:\\boot.ini";
const char kEntryName[] = "Qelmo一键重装系统";
const char* const kStagedFiles[] = {"C:\\rdos.ima", "C:\\grldr", "C:\\menu.lst", "C:\\grldr.mbr",
                                    "C:\\ghostwj.bat", "C:\\boot.bak", "C:\\qelmo-undo.dat"};
const DWORD kHsr = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

// Gives an empty string when the resource is absent, which expect_boot_file reports as a build
// without the boot files.
std::string embedded_bytes(int id) {
    EmbeddedData d = embedded_resource(id);
    return d.found() ? std::string(static_cast<const char*>(d.data), d.size) : std::string();
}

// A staged boot file holds exactly the bytes built into the program (a mismatch is
// reported by name and size: the bytes themselves are binary).
void expect_boot_file(const char* path, int id) {
    const std::string expected = embedded_bytes(id);
    ASSERT_FALSE(expected.empty()) << "the test was built without the boot files";
    const std::string staged = read_file(path);
    EXPECT_TRUE(staged == expected) << path << ": " << staged.size() << " bytes, built " << expected.size();
}

// Cuts the leading "cmd /c bcdedit" so a command matches a log line, which holds only the
// arguments; "cmd /c bcdedit /timeout 5" becomes " /timeout 5".
std::string without_program(const std::string& command) { return command.substr(std::strlen("cmd /c bcdedit")); }

}  // namespace

const char kOriginalBootIni[] =
    "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
    "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP Professional\" "
    "/noexecute=optin /fastdetect\r\n";

const char kNoBootIniLoader[] =
    "本版本没有可从 boot.ini 启动的引导程序，无法在本系统（Windows 2000 / XP / 2003）上部署："
    "没有写入任何文件，计算机不会重新启动";

// True when this Windows version boots through the BCD store; otherwise the boot.ini route is
// expected.
bool bcd_route() { return boot_route_for(get_windows_version_code()) == BootRoute::bcd; }

std::vector<std::string> six_commands() {
    std::vector<std::string> out;
    for (const std::string& c : bcd_boot_entry_commands(kEntryName, platform().system_directory())) {
        out.push_back(without_program(c));
    }
    return out;
}

std::string remove_command() { return without_program(bcd_remove_entry_command()); }

void refuse_restart_question(driver::Program& program) {
    // Each boot-entry command is a process of its own: allow for a slow machine.
    HWND box = driver::wait_for_message_box(program.pid(), "提示", 90000);
    ASSERT_NE(box, nullptr) << "the restart request did not reach the main window";
    EXPECT_EQ(driver::message_box_text(box), "是否关闭" + std::string(kEntryName) + "！");
    driver::answer_message_box(box, IDCANCEL);
    // After the cancel, the program must still be running a second later.
    EXPECT_FALSE(program.wait_exit(1000));
}

bool StagedDeployment::prepare() {
    // Cleaning first keeps files from an earlier run from passing for freshly staged ones.
    clean();
    if (!make_dirs(program_dir_)) return false;
    if (!CopyFileA(driver::beside_test_exe("fake_bcdedit.exe").c_str(), kSystemBcdedit, FALSE)) return false;
    // Programs started by the test inherit these.
    SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_LOG", log_path().c_str());
    // Clears a failure switch an earlier test may have set, so the fake bcdedit succeeds by
    // default.
    SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", nullptr);
    if (!write_file(kBootIni, kOriginalBootIni)) return false;
    // The attributes go on after the write, so expect_put_back can check that a deployment and its
    // undo keep them.
    return SetFileAttributesA(kBootIni, kHsr) != FALSE && make_boot_store(kUsersTimeout);
}

void StagedDeployment::clean() {
    for (const char* f : kStagedFiles) {
        // DeleteFileA fails on read-only files, so the attributes are cleared before each delete.
        SetFileAttributesA(f, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(f);
    }
    SetFileAttributesA(kBootIni, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(kBootIni);
    DeleteFileA(kSystemBcdedit);
    remove_tree(program_dir_);
    remove_boot_store();
    SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", nullptr);
    SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_SLOW", nullptr);
}

std::vector<std::string> StagedDeployment::log_lines() const {
    std::vector<std::string> lines;
    const std::string text = read_file(log_path());
    size_t start = 0;
    // Only lines ended by '\n' are kept, so a trailing partial line is dropped; a missing or empty
    // log gives no lines.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

void StagedDeployment::expect_nothing_staged() const {
    expect_put_back();
    EXPECT_TRUE(log_lines().empty());
}

void StagedDeployment::expect_put_back() const {
    for (const char* f : kStagedFiles) EXPECT_FALSE(path_exists(f)) << f;
    EXPECT_FALSE(path_exists(program_dir_ + "\\bcdedit.exe"));
    EXPECT_EQ(read_file(kBootIni), kOriginalBootIni);
    // Only the three kHsr bits are compared; other attributes such as archive may differ.
    EXPECT_EQ(GetFileAttributesA(kBootIni) & kHsr, kHsr);
}

std::string StagedDeployment::machine_state() const {
    return folder_state("C:") + "--- program folder\n" + folder_state(program_dir_, "bcdedit.log") +
           "--- boot store\ntimeout " + std::to_string(boot_store_timeout()) + ", entry " +
           (boot_store_has_entry() ? "present" : "absent") + "\n";
}

void StagedDeployment::expect_staged(const std::string& ghost_line) const {
    expect_boot_file("C:\\rdos.ima", IDR_BOOT_RDOS_IMA);
    expect_boot_file("C:\\grldr", IDR_BOOT_GRLDR);
    expect_boot_file("C:\\menu.lst", IDR_BOOT_MENU_LST);
    EXPECT_EQ(read_file("C:\\ghostwj.bat"), ghost_line);
    // On the BCD route, boot.ini stays untouched and grldr.mbr and the six commands are expected.
    // Otherwise bcdedit never runs, and boot.ini gets a five-second time-out and a grldr entry,
    // with the original kept in boot.bak.
    if (bcd_route()) {
        expect_boot_file("C:\\grldr.mbr", IDR_BOOT_GRLDR_MBR);
        EXPECT_EQ(log_lines(), six_commands());
        EXPECT_EQ(read_file(kBootIni), kOriginalBootIni);
    } else {
        EXPECT_FALSE(path_exists("C:\\grldr.mbr"));
        EXPECT_TRUE(log_lines().empty());
        EXPECT_EQ(read_file("C:\\boot.bak"), kOriginalBootIni);
        char v[256];
        GetPrivateProfileStringA("boot loader", "timeout", "", v, sizeof v, kBootIni);
        EXPECT_STREQ(v, "5");
        GetPrivateProfileStringA("boot loader", "default", "", v, sizeof v, kBootIni);
        EXPECT_STREQ(v, "C:\\grldr");
        GetPrivateProfileStringA("operating systems", "C:\\grldr", "", v, sizeof v, kBootIni);
        EXPECT_STREQ(v, kEntryName);  // the quotes are taken off by the reader
        // The raw text is checked as well, because the profile reader would hide missing quotes.
        EXPECT_NE(read_file(kBootIni).find("C:\\grldr=\"" + std::string(kEntryName) + "\""), std::string::npos);
    }
}

void StagedDeployment::expect_taken_back() const {
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    if (bcd_route()) {
        // Taking back appends to the same log: the six staging commands come first, then the
        // user's time-out restored, then the entry removed.
        std::vector<std::string> expected = six_commands();
        expected.push_back(" /timeout " + std::to_string(kUsersTimeout));  // the user's time-out back
        expected.push_back(remove_command());
        EXPECT_EQ(log_lines(), expected);
        EXPECT_EQ(boot_store_timeout(), kUsersTimeout);
        EXPECT_FALSE(boot_store_has_entry());
    } else {
        EXPECT_EQ(read_file(kBootIni), kOriginalBootIni);
        EXPECT_EQ(GetFileAttributesA(kBootIni) & kHsr, kHsr);
        // boot.bak must be gone once boot.ini has been restored from it.
        EXPECT_FALSE(path_exists("C:\\boot.bak"));
    }
}

}  // namespace staging
