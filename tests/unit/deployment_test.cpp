// The shared deployment under Wine: boot files, "ghostwj.bat", the boot entry of this
// prefix's Windows (BCD on 7, "boot.ini" on XP) and the restart request, with a fake
// system bcdedit that records its arguments byte for byte.
//
// Run once per prefix with --expect-route=bcd or --expect-route=boot_ini.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "state/app_state.h"
#include "base/embedded.h"
#include "state/settings.h"
#include "deploy/boot_entry.h"
#include "deploy/boot_files.h"
#include "deploy/boot_ini_text.h"
#include "deploy/deployment.h"
#include "deploy/deployment_record.h"
#include "deploy/ghost_command.h"
#include "deploy/restart_countdown.h"
#include "deploy/system_image.h"
#include "base/system_probes.h"
#include "base/wait.h"
#include "resources/resource_ids.h"
#include "tests/support/test_support.h"

namespace {

std::string g_expected_route;

const char kProgramDir[] = "C:\\qelmo-app\\";
const char kLog[] = "C:\\qelmo-app\\bcdedit.log";
const char kSystemBcdedit[] = "C:\\windows\\system32\\bcdedit.exe";
const char kOriginalBootIni[] =
    "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
    "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP Professional\" "
    "/noexecute=optin /fastdetect\r\n";
const char kNoBootIniLoader[] =
    "本版本没有可从 boot.ini 启动的引导程序，无法在本系统（Windows 2000 / XP / 2003）上部署："
    "没有写入任何文件，计算机不会重新启动";
const char* const kStagedFiles[] = {"C:\\rdos.ima", "C:\\grldr", "C:\\menu.lst", "C:\\grldr.mbr",
                                    "C:\\ghostwj.bat", "C:\\boot.bak", "C:\\qelmo-undo.dat"};
// What a deployment records before it writes, on the system drive (deployment_record_path()).
const char kRecord[] = "C:\\qelmo-undo.dat";
// The boot manager's time-out on the tests' machine.
const int kUsersTimeout = 30;

std::string embedded_bytes(int id) {
    EmbeddedData d = embedded_resource(id);
    return d.found() ? std::string(static_cast<const char*>(d.data), d.size) : std::string();
}

std::string own_folder() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    std::string path(buf, n);
    return path.substr(0, path.rfind('\\') + 1);
}

std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::string text = read_file(kLog);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

// What the system bcdedit receives for a command line: the text after "cmd /c bcdedit".
std::string bcdedit_arguments(const std::string& command) { return command.substr(std::strlen("cmd /c bcdedit")); }

bool bcd_route() { return boot_route_for(get_windows_version_code()) == BootRoute::bcd; }

// The platform of these tests, with one action that runs inside the deployment: at
// the first call into the platform for which `moment` holds (a cancel or a click that
// the deployment's message handling would let through at that point).
class InterruptingPlatform : public FakePlatform {
public:
    std::function<bool()> moment;
    std::function<void()> action;
    bool in_restart_request = false;
    // The file being opened for writing, for a moment "as this file is written".
    std::string writing_path;

    void* create_file_for_writing(const std::string& path) override {
        writing_path = path;
        interrupt();
        writing_path.clear();
        return FakePlatform::create_file_for_writing(path);
    }
    std::string windows_directory() override {
        interrupt();
        return FakePlatform::windows_directory();
    }
    std::string program_folder() override {
        interrupt();
        return FakePlatform::program_folder();
    }
    bool request_restart() override {
        in_restart_request = true;
        interrupt();
        in_restart_request = false;
        return FakePlatform::request_restart();
    }
    // The command line being started, for a moment "while this command runs".
    std::string starting_line;
    void* start_hidden_process(const std::string& line, const std::string& folder, unsigned long* error) override {
        starting_line = line;
        interrupt();
        void* process = FakePlatform::start_hidden_process(line, folder, error);
        starting_line.clear();
        return process;
    }

private:
    void interrupt() {
        if (!action || (moment && !moment())) return;
        std::function<void()> a = std::move(action);
        action = nullptr;
        a();
    }
};

// True when `opened`, a file opened for writing, is how the program writes `target`:
// the target itself, or a file beside it under a name of the program's own (`target`
// followed by a suffix, and no other file a deployment writes) that then takes its
// place.
bool opened_for(const std::string& opened, const std::string& target) {
    if (opened == target) return true;
    if (opened.compare(0, target.size() + 1, target + ".") != 0) return false;
    for (const char* staged : kStagedFiles) {
        if (opened == staged) return false;
    }
    return true;
}

// C:\ and the program folder (but the fake bcdedit's log).
std::string drive_state() { return folder_state("C:") + "--- program folder\n" + folder_state("C:\\qelmo-app", "bcdedit.log"); }

class DeploymentTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_app_state();
        app().product_name = "Qelmo一键重装系统";
        app().data_folder = "D:\\merrin";
        app().selected_section = "win7";
        fake.windows_dir = "C:\\windows";
        fake.system_dir = "C:\\windows\\system32";
        fake.program_dir = kProgramDir;
        fake.numbers['C'] = {0, 1};
        fake.numbers['D'] = {0, 5};
        // The boot.ini steps run as with a packager's loader; the default build's
        // refusal has a test of its own.
        set_boot_ini_loader_carried(true);
        clean();
        ASSERT_TRUE(make_dirs("C:\\qelmo-app"));
        ASSERT_TRUE(CopyFileA((own_folder() + "fake_bcdedit.exe").c_str(), kSystemBcdedit, FALSE));
        SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_LOG", kLog);
        SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", nullptr);
        ASSERT_TRUE(write_file("C:\\boot.ini", kOriginalBootIni));
        SetFileAttributesA("C:\\boot.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(make_boot_store(kUsersTimeout));
        // The install's image, which its deployment looks at before it writes.
        remove_tree("D:\\merrin\\win7.gho");
        ASSERT_TRUE(make_dirs("D:\\merrin"));
        ASSERT_TRUE(write_file("D:\\merrin\\win7.gho", "image"));
    }
    void TearDown() override {
        clean();
        SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", nullptr);
        set_boot_ini_loader_carried(kBootIniLoaderCarried);
    }
    static void clean() {
        for (const char* f : kStagedFiles) {
            // And the scratch file the program writes a file under before it takes its place.
            for (const std::string& path : {std::string(f), std::string(f) + ".qelmo-new"}) {
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        }
        for (const char* other : {"C:\\qelmo-undo.dat", "C:\\qelmo-undo.dat.qelmo-new", "C:\\qelmo-undo.dat.moved-1",
                                  "C:\\qelmo-undo.dat.qelmo-new.moved-1"}) {
            remove_tree(other);
        }
        SetFileAttributesA("C:\\boot.ini", FILE_ATTRIBUTE_NORMAL);
        DeleteFileA("C:\\boot.ini");
        DeleteFileA(kSystemBcdedit);
        remove_tree("C:\\qelmo-app");
        remove_boot_store();
    }
    // A fresh start for the next case of a table: files as SetUp leaves them, and the
    // fake's counts from zero.
    void next_case() {
        TearDown();
        SetUp();
        fake.restart_requests = 0;
        fake.start_attempts.clear();
    }
    void expect_nothing_staged() {
        for (const char* f : kStagedFiles) EXPECT_FALSE(path_exists(f)) << f;
        EXPECT_TRUE(log_lines().empty());
        EXPECT_EQ(read_file("C:\\boot.ini"), kOriginalBootIni);
        EXPECT_EQ(fake.restart_requests, 0);
    }
    void expect_no_boot_files() {
        for (const char* f : kStagedFiles) EXPECT_FALSE(path_exists(f)) << f;
        EXPECT_FALSE(path_exists("C:\\qelmo-app\\bcdedit.exe"));
        EXPECT_EQ(read_file("C:\\boot.ini"), kOriginalBootIni);
    }
    std::vector<std::string> expected_commands() {
        std::vector<std::string> out;
        for (const std::string& c : bcd_boot_entry_commands(app().product_name, "C:\\windows\\system32")) {
            out.push_back(bcdedit_arguments(c));
        }
        return out;
    }

    InterruptingPlatform fake;
    ScopedPlatform use{&fake};
};

TEST(DeploymentRoute, PrefixGivesTheExpectedRoute) {
    ASSERT_FALSE(g_expected_route.empty()) << "run with --expect-route=bcd|boot_ini";
    EXPECT_EQ(bcd_route() ? "bcd" : "boot_ini", g_expected_route);
}

TEST(RealPlatform, WineStartsLikeABiosMachineAndNamesTheProgramFolder) {
    EXPECT_NE(platform().firmware_type(), FirmwareType::uefi);
    const std::string folder = platform().program_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_TRUE(is_file(folder + "deployment_tests.exe")) << folder;
}

// Only a packager's own "grldr" starts from boot.ini; the program takes that from its
// build, unless a test says otherwise.
TEST(BuildSettings, BootIniLoaderOnlyWithAPackagersGrldr) {
    EXPECT_EQ(kBootIniLoaderCarried, QELMO_BOOT_INI_LOADER != 0);
    EXPECT_EQ(boot_ini_loader_carried(), kBootIniLoaderCarried);
    set_boot_ini_loader_carried(!kBootIniLoaderCarried);
    EXPECT_NE(boot_ini_loader_carried(), kBootIniLoaderCarried);
    set_boot_ini_loader_carried(kBootIniLoaderCarried);
}

TEST(BcdCommands, SixCommandLinesByteForByte) {
    const std::vector<std::string> expected = {
        "cmd /c bcdedit /create  {ffffffff-8d96-11de-8e71-ffffffffffff} /d \"Qelmo一键重装系统\" /application BOOTSECTOR",
        "cmd /c bcdedit /set {ffffffff-8d96-11de-8e71-ffffffffffff} device partition=D:",
        "cmd /c bcdedit /set  {ffffffff-8d96-11de-8e71-ffffffffffff}  path  \\grldr.mbr",
        "cmd /c bcdedit /displayorder {ffffffff-8d96-11de-8e71-ffffffffffff} /addlast",
        "cmd /c bcdedit /bootsequence {ffffffff-8d96-11de-8e71-ffffffffffff}",
        "cmd /c bcdedit /timeout 5",
    };
    EXPECT_EQ(bcd_boot_entry_commands("Qelmo一键重装系统", "D:\\WINDOWS\\system32"), expected);
}

TEST(BootFiles, ThreeFilesOnTheBootIniRouteFourOnTheBcdRoute) {
    for (int code : {-1, 1, 2, 3}) {
        std::vector<BootFile> files = boot_files_for(code);
        ASSERT_EQ(files.size(), 3u) << code;
        EXPECT_STREQ(files[0].name, "rdos.ima");
        EXPECT_STREQ(files[1].name, "grldr");
        EXPECT_STREQ(files[2].name, "menu.lst");
    }
    for (int code : {4, 5, 6}) {
        std::vector<BootFile> files = boot_files_for(code);
        ASSERT_EQ(files.size(), 4u) << code;
        EXPECT_STREQ(files[3].name, "grldr.mbr");
    }
}

TEST(BootFiles, EmbeddedMenuIsItsExact260Bytes) {
    const std::string menu = embedded_bytes(IDR_BOOT_MENU_LST);
    const std::string expected =
        "\xEF\xBB\xBF"
        "timeout 5\r\ndefault 0\r\ncolor blue\r\n\r\n#graphicsmode -1 800:600\r\n\r\n#font /Boot/grub/234.hex\r\n"
        "color border=0xffffff\r\n\r\ntitle YES>>>>>>>>>\r\nmap --mem /rdos.ima (fd0)\r\nmap --hook\r\n"
        "chainloader (fd0)+1\r\nrootnoverify (fd0)\r\n\r\ntitle NO<<<<<<<<<<\r\nconfigfile (md)4+8\r\n";
    EXPECT_EQ(menu.size(), 260u);
    EXPECT_EQ(menu, expected);
    EXPECT_EQ(embedded_bytes(IDR_BOOT_RDOS_IMA).size(), 2949120u);
    EXPECT_EQ(embedded_bytes(IDR_BOOT_GRLDR_MBR).size(), 8192u);
    EXPECT_EQ(embedded_bytes(IDR_BCDEDIT).substr(0, 2), "MZ");
}

// The boot loader, its menu, the boot floppy and the Ghost command file of a
// deployment of the tests' image (win7.gho in the data folder), as staged on C:.
void expect_boot_files_staged() {
    EXPECT_EQ(read_file("C:\\rdos.ima"), embedded_bytes(IDR_BOOT_RDOS_IMA));
    EXPECT_EQ(read_file("C:\\grldr"), embedded_bytes(IDR_BOOT_GRLDR));
    EXPECT_EQ(read_file("C:\\menu.lst"), embedded_bytes(IDR_BOOT_MENU_LST));
    EXPECT_EQ(read_file("C:\\ghostwj.bat"),
              "ghost.exe -clone,mode=pload,src=1:5\\merrin\\win7.gho:1,dst=1:1 -fx -sure -rb");
}

TEST_F(DeploymentTest, InstallStagesEveryFileTheEntryAndTheRestart) {
    Deployment d;
    DeployStatus s = deploy_reinstall_and_restart(d);
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(d.state(), Deployment::State::restart_requested);
    EXPECT_EQ(fake.restart_requests, 1);

    expect_boot_files_staged();

    if (bcd_route()) {
        EXPECT_EQ(read_file("C:\\grldr.mbr"), embedded_bytes(IDR_BOOT_GRLDR_MBR));
        EXPECT_EQ(read_file("C:\\qelmo-app\\bcdedit.exe"), embedded_bytes(IDR_BCDEDIT));
        EXPECT_EQ(log_lines(), expected_commands());
        EXPECT_EQ(read_file("C:\\boot.ini"), kOriginalBootIni);
    } else {
        EXPECT_FALSE(path_exists("C:\\grldr.mbr"));
        EXPECT_TRUE(log_lines().empty());
        EXPECT_EQ(read_file("C:\\boot.bak"), kOriginalBootIni);
        char v[256];
        GetPrivateProfileStringA("boot loader", "timeout", "", v, sizeof v, "C:\\boot.ini");
        EXPECT_STREQ(v, "5");
        GetPrivateProfileStringA("boot loader", "default", "", v, sizeof v, "C:\\boot.ini");
        EXPECT_STREQ(v, "C:\\grldr");
        const std::string ini = read_file("C:\\boot.ini");
        EXPECT_NE(ini.find("C:\\grldr=\"Qelmo一键重装系统\""), std::string::npos) << ini;
        EXPECT_EQ(GetFileAttributesA("C:\\boot.ini"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    }
}

TEST_F(DeploymentTest, NoSecondDeploymentAfterTheRestartWasRequested) {
    Deployment d;
    ASSERT_TRUE(deploy_reinstall_and_restart(d).ok);
    const size_t commands = log_lines().size();
    DeployStatus again = deploy_system_backup_and_restart(d);
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.message.empty());
    EXPECT_EQ(fake.restart_requests, 1);
    EXPECT_EQ(log_lines().size(), commands);
    EXPECT_EQ(read_file("C:\\ghostwj.bat"),
              "ghost.exe -clone,mode=pload,src=1:5\\merrin\\win7.gho:1,dst=1:1 -fx -sure -rb");
}

TEST_F(DeploymentTest, UndoBeforeAnyDeploymentTouchesNothing) {
    Deployment d;
    EXPECT_TRUE(d.undo().ok);
    expect_nothing_staged();
}

TEST_F(DeploymentTest, UndoTakesBackTheEntryAndTheCommandFile) {
    Deployment d;
    ASSERT_TRUE(deploy_reinstall_and_restart(d).ok);
    DeployStatus s = d.undo();
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    EXPECT_EQ(d.state(), Deployment::State::idle);
    if (bcd_route()) {
        std::vector<std::string> lines = log_lines();
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[6], " /timeout 30");  // the user's time-out back
        EXPECT_EQ(lines.back(), bcdedit_arguments(bcd_remove_entry_command()));
        EXPECT_EQ(lines.back(), " /delete {ffffffff-8d96-11de-8e71-ffffffffffff} /cleanup");
    } else {
        EXPECT_EQ(read_file("C:\\boot.ini"), kOriginalBootIni);
        EXPECT_FALSE(path_exists("C:\\boot.bak"));
        const DWORD hsr = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
        EXPECT_EQ(GetFileAttributesA("C:\\boot.ini") & hsr, hsr);
    }
}

TEST_F(DeploymentTest, SystemBackupAndRestoreWriteTheirOwnLines) {
    Deployment backup;
    ASSERT_TRUE(deploy_system_backup_and_restart(backup).ok);
    EXPECT_EQ(read_file("C:\\ghostwj.bat"),
              "ghost.exe -nousb -clone,mode=pdump,src=1:1,dst=1:5\\merrin\\talvo.gho -sure -fro -rb -z");
    Deployment restore;
    ASSERT_TRUE(deploy_system_restore_and_restart(restore, "D:\\merrin\\talvo.gho").ok);
    EXPECT_EQ(read_file("C:\\ghostwj.bat"),
              "ghost.exe -clone,mode=pload,src=1:5\\merrin\\talvo.gho:1,dst=1:1 -fx -sure -rb");
    EXPECT_EQ(fake.restart_requests, 2);
}

TEST_F(DeploymentTest, UefiMachineGetsNothingWritten) {
    fake.firmware = FirmwareType::uefi;
    Deployment d;
    DeployStatus s = deploy_reinstall_and_restart(d);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("UEFI"), std::string::npos);
    expect_nothing_staged();
}

// The program as built (no packager's loader): NTLDR cannot start its stand-in
// "grldr", so the boot.ini route is refused like a UEFI machine, with nothing written
// and no restart; the BCD route deploys.
TEST_F(DeploymentTest, BuildWithoutABootIniLoaderRefusesThatRoute) {
    set_boot_ini_loader_carried(false);
    const DWORD attributes = GetFileAttributesA("C:\\boot.ini");
    Deployment d;
    DeployStatus s = deploy_reinstall_and_restart(d);
    if (bcd_route()) {
        EXPECT_TRUE(s.ok) << s.message;
        return;
    }
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.message, kNoBootIniLoader);
    expect_nothing_staged();
    EXPECT_EQ(GetFileAttributesA("C:\\boot.ini"), attributes);
    EXPECT_EQ(d.state(), Deployment::State::idle);
    EXPECT_FALSE(d.has_staged());
    // The system image deployments and the countdown's end are refused alike.
    EXPECT_EQ(deploy_system_backup_and_restart(d).message, kNoBootIniLoader);
    EXPECT_EQ(deploy_system_restore_and_restart(d, "D:\\merrin\\talvo.gho").message, kNoBootIniLoader);
    RestartCountdown flow;
    flow.on_created();
    for (int shown = 30; shown >= 1; --shown) flow.on_tick();
    RestartCountdown::Tick t = flow.on_tick();
    EXPECT_TRUE(t.deployed);
    EXPECT_EQ(t.status.message, kNoBootIniLoader);
    expect_nothing_staged();
    EXPECT_TRUE(flow.on_cancel().close);
}

TEST_F(DeploymentTest, UnlocatableDriveStopsBeforeAnythingIsWritten) {
    fake.numbers.erase('D');
    Deployment d;
    DeployStatus s = deploy_reinstall_and_restart(d);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("D:"), std::string::npos) << s.message;
    expect_nothing_staged();
    // A network path for the restore image cannot be located either.
    fake.numbers['D'] = {0, 5};
    s = deploy_system_restore_and_restart(d, "\\\\server\\share\\a.gho");
    EXPECT_FALSE(s.ok);
    expect_nothing_staged();
}

// The image is looked at when the install cell is clicked, but the countdown gives
// thirty seconds in which it can be removed (or a folder put in its place) before
// "立即重装" or the count's end stages it: Ghost would then find no image at the
// next start, after the restart.
TEST_F(DeploymentTest, AnImageGoneDuringTheCountIsNotStaged) {
    const std::string image = "D:\\merrin\\win7.gho";
    for (const bool folder : {false, true}) {
        ASSERT_TRUE(make_dirs("D:\\merrin"));
        ASSERT_TRUE(write_file(image, "whole image"));
        RestartCountdown flow;
        flow.on_created();
        for (int shown = 30; shown >= 20; --shown) flow.on_tick();
        ASSERT_TRUE(remove_tree(image));
        if (folder) ASSERT_TRUE(make_dirs(image));
        const DeployStatus s = flow.on_restart_now();
        EXPECT_FALSE(s.ok) << (folder ? "a folder" : "nothing") << " where the image was: staged";
        EXPECT_EQ(fake.restart_requests, 0) << (folder ? "a folder" : "nothing") << " where the image was";
        flow.on_cancel();
        remove_tree(image);
        next_case();
    }
}

// The data folder is kept off the system drive by its letter only. A data drive
// that is the system volume under another letter (its disk and partition are C:'s)
// makes Ghost read the image from the partition it writes over, as a system restore
// from C: would; the backup and the restore refuse that drive, the install stages it.
TEST_F(DeploymentTest, AnInstallFromTheSystemVolumeUnderAnotherLetterIsRefused) {
    fake.numbers['D'] = fake.numbers['C'];
    ASSERT_TRUE(make_dirs("D:\\merrin"));
    ASSERT_TRUE(write_file("D:\\merrin\\win7.gho", "whole image"));
    Deployment d;
    const DeployStatus s = deploy_reinstall_and_restart(d);
    remove_tree("D:\\merrin\\win7.gho");
    EXPECT_FALSE(s.ok) << "staged: " << read_file("C:\\ghostwj.bat");
    expect_nothing_staged();
}

TEST_F(DeploymentTest, BootFileThatCannotBeWrittenStopsTheDeployment) {
    ASSERT_TRUE(write_file("C:\\grldr", "old"));
    HANDLE held = CreateFileA("C:\\grldr", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Deployment d;
    DeployStatus s = deploy_reinstall_and_restart(d);
    CloseHandle(held);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("C:\\grldr"), std::string::npos) << s.message;
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    EXPECT_TRUE(log_lines().empty());
    EXPECT_EQ(fake.restart_requests, 0);
    EXPECT_EQ(d.state(), Deployment::State::idle);
    DeleteFileA("C:\\grldr");
}

TEST_F(DeploymentTest, RefusedRestartIsReported) {
    fake.restart_answer = false;
    Deployment d;
    DeployStatus s = deploy_reinstall_and_restart(d);
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(s.message.empty());
    EXPECT_EQ(fake.restart_requests, 1);
    EXPECT_TRUE(path_exists("C:\\ghostwj.bat"));  // staged: the user may restart by hand or undo
    EXPECT_TRUE(d.undo().ok);
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
}

class BcdRouteTest : public DeploymentTest {
protected:
    void SetUp() override {
        if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
        DeploymentTest::SetUp();
    }
};

TEST_F(BcdRouteTest, FailingCommandStopsTakesTheEntryBackAndRequestsNoRestart) {
    SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", "/bootsequence");
    Deployment d;
    DeployStatus s = deploy_reinstall_and_restart(d);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("bcdedit /bootsequence {ffffffff-8d96-11de-8e71-ffffffffffff}"), std::string::npos)
        << s.message;
    EXPECT_EQ(fake.restart_requests, 0);
    std::vector<std::string> expected = expected_commands();
    expected.resize(5);  // up to the failing one, not the time-out
    expected.push_back(bcdedit_arguments(bcd_remove_entry_command()));
    EXPECT_EQ(log_lines(), expected);
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    EXPECT_EQ(d.state(), Deployment::State::idle);
}

TEST_F(BcdRouteTest, EntryLeftByAnEarlierDeploymentIsReused) {
    // The store holds the entry: "/create" fails, and "/enum" finds it.
    ASSERT_TRUE(set_boot_store_entry(true));
    Deployment d;
    DeployStatus s = deploy_reinstall_and_restart(d);
    ASSERT_TRUE(s.ok) << s.message;
    std::vector<std::string> expected = expected_commands();
    expected.insert(expected.begin() + 1, " /enum {ffffffff-8d96-11de-8e71-ffffffffffff}");
    EXPECT_EQ(log_lines(), expected);
}

// Another program that holds the system's bcdedit a moment (a virus scanner reading a
// program file does so) makes its start fail: the bcdedit written beside the program
// starts it again, up to three more times a second apart. Held for good, the command
// fails and nothing restarts.
TEST_F(BcdRouteTest, SystemBcdeditHeldAMomentIsStartedAgain) {
    struct Case {
        const char* name;
        DWORD held_ms;  // 0: until the deployment has ended
        bool deployed;
    };
    for (const Case& c : {Case{"a moment", 1500, true}, Case{"for good", 0, false}}) {
        SCOPED_TRACE(c.name);
        next_case();
        HANDLE held = INVALID_HANDLE_VALUE;
        std::thread release;
        fake.moment = [this] { return fake.starting_line.find("/displayorder") != std::string::npos; };
        fake.action = [&] {
            held = CreateFileA(kSystemBcdedit, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (c.held_ms) release = std::thread([&held, &c] { Sleep(c.held_ms); CloseHandle(held); });
        };
        Deployment d;
        const DeployStatus s = deploy_reinstall_and_restart(d);
        if (release.joinable()) release.join();
        if (!c.held_ms) CloseHandle(held);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(s.ok, c.deployed) << s.message;
        EXPECT_EQ(fake.restart_requests, c.deployed ? 1 : 0);
        if (c.deployed) {
            EXPECT_EQ(log_lines(), expected_commands());  // each command ran once
        } else {
            EXPECT_NE(s.message.find("/displayorder"), std::string::npos) << s.message;
        }
    }
}

TEST_F(BcdRouteTest, MissingSystemBcdeditIsAFailure) {
    DeleteFileA(kSystemBcdedit);
    Deployment d;
    DeployStatus s = deploy_reinstall_and_restart(d);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("/create"), std::string::npos) << s.message;
    EXPECT_EQ(fake.restart_requests, 0);
}

class BootIniRouteTest : public DeploymentTest {
protected:
    void SetUp() override {
        if (bcd_route()) GTEST_SKIP() << "BCD route in this prefix";
        DeploymentTest::SetUp();
    }
};

TEST_F(BootIniRouteTest, SecondDeploymentKeepsTheOriginalBackup) {
    Deployment first, second;
    ASSERT_TRUE(deploy_reinstall_and_restart(first).ok);
    const std::string after_first = read_file("C:\\boot.ini");
    ASSERT_TRUE(deploy_reinstall_and_restart(second).ok);
    EXPECT_EQ(read_file("C:\\boot.bak"), kOriginalBootIni);
    EXPECT_EQ(read_file("C:\\boot.ini"), after_first);
}

TEST_F(BootIniRouteTest, MissingBootIniIsAFailure) {
    SetFileAttributesA("C:\\boot.ini", FILE_ATTRIBUTE_NORMAL);
    DeleteFileA("C:\\boot.ini");
    Deployment d;
    DeployStatus s = deploy_reinstall_and_restart(d);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("C:\\boot.ini"), std::string::npos) << s.message;
    EXPECT_FALSE(path_exists("C:\\boot.ini"));
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    EXPECT_EQ(fake.restart_requests, 0);
}

// The countdown dialog's logic, driven the way its timer and buttons would.
TEST_F(DeploymentTest, CountdownShowsThirtyToZeroAndDeploysAtZeroOnly) {
    RestartCountdown flow;
    flow.on_created();
    EXPECT_EQ(app().restart_countdown, 30);
    for (int shown = 30; shown >= -2; --shown) {
        RestartCountdown::Tick t = flow.on_tick();
        EXPECT_EQ(t.caption, "立即重装" + std::to_string(shown) + "S");
        EXPECT_EQ(t.deployed, shown == 0) << shown;
        if (shown == 0) EXPECT_TRUE(t.status.ok) << t.status.message;
        EXPECT_EQ(fake.restart_requests, shown > 0 ? 0 : 1) << shown;
        if (shown > 0) EXPECT_FALSE(path_exists("C:\\rdos.ima")) << shown;
    }
    EXPECT_EQ(restart_button_caption(30), "立即重装30S");
    EXPECT_EQ(restart_button_caption(-1), "立即重装-1S");
    EXPECT_EQ(read_file("C:\\ghostwj.bat"),
              "ghost.exe -clone,mode=pload,src=1:5\\merrin\\win7.gho:1,dst=1:1 -fx -sure -rb");
}

TEST_F(DeploymentTest, RestartNowDeploysAtOnceAndTheCountGoesOn) {
    RestartCountdown flow;
    flow.on_created();
    for (int shown = 30; shown >= 12; --shown) flow.on_tick();
    ASSERT_TRUE(flow.on_restart_now().ok);
    EXPECT_EQ(fake.restart_requests, 1);
    EXPECT_EQ(flow.on_tick().caption, "立即重装11S");
    // Another click, or the count reaching 0, starts no second deployment.
    EXPECT_FALSE(flow.on_restart_now().ok);
    for (int shown = 10; shown >= 0; --shown) EXPECT_FALSE(flow.on_tick().deployed);
    EXPECT_EQ(fake.restart_requests, 1);
}

TEST_F(DeploymentTest, CancelBeforeTheDeploymentClosesAndWritesNothing) {
    RestartCountdown flow;
    flow.on_created();
    for (int i = 0; i < 5; ++i) flow.on_tick();
    RestartCountdown::Cancel c = flow.on_cancel();
    EXPECT_TRUE(c.close);
    expect_nothing_staged();
    EXPECT_FALSE(path_exists("C:\\qelmo-app\\bcdedit.exe"));
}

TEST_F(DeploymentTest, CancelAfterTheDeploymentTakesItBack) {
    RestartCountdown flow;
    flow.on_created();
    ASSERT_TRUE(flow.on_restart_now().ok);
    RestartCountdown::Cancel c = flow.on_cancel();
    EXPECT_TRUE(c.close) << c.status.message;
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    EXPECT_EQ(read_file("C:\\boot.ini"), kOriginalBootIni);
    if (bcd_route()) EXPECT_EQ(log_lines().back(), " /delete {ffffffff-8d96-11de-8e71-ffffffffffff} /cleanup");
}

// Cancel and a tick at 0 arrive while the deployment handles messages between files.
RestartCountdown* g_flow = nullptr;
int g_ticks_during_run = 0;
bool g_tick_deployed = false;

LRESULT CALLBACK interrupting_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_APP && g_flow) {
        ++g_ticks_during_run;
        g_tick_deployed = g_flow->on_tick().deployed;
        g_flow->on_cancel();
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

TEST_F(DeploymentTest, CancelDuringTheDeploymentStopsItWithoutRestart) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = interrupting_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QelmoInterruptingWindow";
    RegisterClassA(&wc);
    HWND w = CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    RestartCountdown flow;
    flow.on_created();
    for (int shown = 30; shown >= 1; --shown) flow.on_tick();
    g_flow = &flow;
    PostMessageA(w, WM_APP, 0, 0);
    RestartCountdown::Tick t = flow.on_tick();  // shows 0 and deploys; the posted message interrupts
    g_flow = nullptr;
    DestroyWindow(w);
    EXPECT_EQ(t.caption, "立即重装0S");
    EXPECT_EQ(g_ticks_during_run, 1);
    EXPECT_FALSE(g_tick_deployed);  // the tick during the run found 0 but started nothing
    EXPECT_TRUE(flow.close_pending());
    EXPECT_EQ(fake.restart_requests, 0);
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    EXPECT_TRUE(log_lines().empty());
    EXPECT_EQ(read_file("C:\\boot.ini"), kOriginalBootIni);
}

// A deployment that fails at any step leaves C:\ and the program folder as they were:
// files it wrote are removed, files that were there before get their bytes and
// attributes back, and a boot entry it made is removed again.
struct FailingStep {
    const char* name;
    const char* folder_in_the_way;  // a folder where the step's file goes
    const char* held_file;          // a file that was there before, held open by another program
    const char* bcdedit_fails;      // what the fake bcdedit refuses
    BootRoute only_on;
    bool any_route;
    bool remove_boot_ini;
};

const FailingStep kFailingSteps[] = {
    {"rdos.ima", "C:\\rdos.ima", nullptr, nullptr, BootRoute::bcd, true, false},
    {"grldr", "C:\\grldr", nullptr, nullptr, BootRoute::bcd, true, false},
    {"menu.lst", nullptr, "C:\\menu.lst", nullptr, BootRoute::bcd, true, false},
    {"grldr.mbr", "C:\\grldr.mbr", nullptr, nullptr, BootRoute::bcd, false, false},
    {"ghostwj.bat", "C:\\ghostwj.bat", nullptr, nullptr, BootRoute::bcd, true, false},
    {"bcdedit.exe", nullptr, "C:\\qelmo-app\\bcdedit.exe", nullptr, BootRoute::bcd, false, false},
    {"create", nullptr, nullptr, "/create|/enum", BootRoute::bcd, false, false},
    {"device", nullptr, nullptr, "device partition", BootRoute::bcd, false, false},
    {"path", nullptr, nullptr, "grldr.mbr", BootRoute::bcd, false, false},
    {"displayorder", nullptr, nullptr, "/displayorder", BootRoute::bcd, false, false},
    {"bootsequence", nullptr, nullptr, "/bootsequence", BootRoute::bcd, false, false},
    {"timeout", nullptr, nullptr, "/timeout", BootRoute::bcd, false, false},
    {"boot.ini missing", nullptr, nullptr, nullptr, BootRoute::boot_ini, false, true},
    {"boot.bak", "C:\\boot.bak", nullptr, nullptr, BootRoute::boot_ini, false, false},
};

TEST_F(DeploymentTest, FailureAtAnyStepLeavesTheDriveAsItWas) {
    const BootRoute route = boot_route_for(get_windows_version_code());
    for (const FailingStep& step : kFailingSteps) {
        if (!step.any_route && step.only_on != route) continue;
        SCOPED_TRACE(step.name);
        TearDown();
        SetUp();
        fake.restart_requests = 0;
        // Files of an earlier deployment, one of them hidden, and the user's boot.ini.
        ASSERT_TRUE(write_file("C:\\grldr", "an older loader"));
        ASSERT_TRUE(write_file("C:\\menu.lst", "an older menu\r\n"));
        ASSERT_TRUE(write_file("C:\\qelmo-app\\bcdedit.exe", "an older bcdedit"));
        ASSERT_TRUE(write_file("C:\\boot.bak", "an older backup"));
        SetFileAttributesA("C:\\boot.bak", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        if (step.remove_boot_ini) {
            SetFileAttributesA("C:\\boot.ini", FILE_ATTRIBUTE_NORMAL);
            DeleteFileA("C:\\boot.ini");
        }
        if (step.folder_in_the_way) {
            SetFileAttributesA(step.folder_in_the_way, FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(step.folder_in_the_way);
            ASSERT_TRUE(make_dirs(step.folder_in_the_way));
        }
        SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", step.bcdedit_fails);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (step.held_file) {
            held = CreateFileA(step.held_file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        const std::string before = drive_state();

        Deployment d;
        DeployStatus s = deploy_reinstall_and_restart(d);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", nullptr);

        EXPECT_FALSE(s.ok);
        EXPECT_NE(s.message.find("不会重新启动"), std::string::npos) << s.message;
        EXPECT_EQ(fake.restart_requests, 0);
        EXPECT_EQ(d.state(), Deployment::State::idle);
        EXPECT_FALSE(d.has_staged());
        EXPECT_EQ(drive_state(), before);
        // A boot entry that was made (the second command ran on it) has been removed again.
        const std::vector<std::string> lines = log_lines();
        const bool entry_made = lines.size() >= 2 && lines[1] == expected_commands()[1];
        if (entry_made) {
            EXPECT_EQ(lines.back(), bcdedit_arguments(bcd_remove_entry_command()));
        }
        if (step.folder_in_the_way) remove_tree(step.folder_in_the_way);
    }
    for (const char* f : {"C:\\grldr", "C:\\menu.lst", "C:\\boot.bak"}) {
        SetFileAttributesA(f, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(f);
    }
}

// The countdown's cancel, whatever the order in which ticks and clicks reach the
// dialog while a deployment runs: one cancel ends in a dialog that closes with
// nothing staged, or, when the take-back fails, in its message.
enum class Event { tick, cancel, now };

struct CancelOrder {
    const char* name;
    bool started_by_tick;       // the tick at 0, or "立即重装" at 12
    const char* moment;         // the file that is there when the events arrive; nullptr: at the restart request
    std::vector<Event> events;  // reaching the dialog while the deployment runs
};

const CancelOrder kCancelOrders[] = {
    {"tick then cancel", true, "C:\\ghostwj.bat", {Event::tick, Event::cancel}},
    {"cancel then tick", true, "C:\\ghostwj.bat", {Event::cancel, Event::tick}},
    {"cancel then now, nothing staged yet", false, "C:\\rdos.ima", {Event::cancel, Event::now}},
    {"cancel then now, command file written", false, "C:\\ghostwj.bat", {Event::cancel, Event::now}},
    {"now then cancel then tick", false, "C:\\ghostwj.bat", {Event::now, Event::cancel, Event::tick}},
    {"cancel during the restart request", true, nullptr, {Event::cancel}},
};

TEST_F(DeploymentTest, CancelDuringTheDeploymentInAnyOrderClosesWithNothingStaged) {
    for (const CancelOrder& order : kCancelOrders) {
        SCOPED_TRACE(order.name);
        TearDown();
        SetUp();
        fake.restart_requests = 0;
        const std::string before = drive_state();

        RestartCountdown flow;
        flow.on_created();
        for (int shown = 30; shown >= (order.started_by_tick ? 1 : 12); --shown) flow.on_tick();
        bool closed_while_running = false;
        int deployed_during_run = 0;
        const std::string moment = order.moment ? order.moment : "";
        fake.moment = [this, moment] { return moment.empty() ? fake.in_restart_request : path_exists(moment); };
        fake.action = [&] {
            for (Event e : order.events) {
                if (e == Event::tick) {
                    if (flow.on_tick().deployed) ++deployed_during_run;
                } else if (e == Event::now) {
                    flow.on_restart_now();
                } else {
                    EXPECT_FALSE(flow.on_cancel().close);
                }
                closed_while_running = closed_while_running || flow.close_pending();
            }
        };
        DeployStatus s = order.started_by_tick ? flow.on_tick().status : flow.on_restart_now();
        fake.action = nullptr;

        EXPECT_FALSE(closed_while_running) << "closed before the deployment had been taken back";
        EXPECT_EQ(deployed_during_run, 0);
        EXPECT_TRUE(flow.close_pending()) << s.message;
        EXPECT_TRUE(s.message.empty()) << s.message;
        EXPECT_FALSE(flow.deployment().has_staged());
        EXPECT_EQ(drive_state(), before);
        const std::vector<std::string> lines = log_lines();
        if (!lines.empty()) {
            EXPECT_EQ(lines.back(), bcdedit_arguments(bcd_remove_entry_command()));
        }
    }
}

TEST_F(DeploymentTest, CancelWhoseTakeBackFailsSaysSoAndTheNextCancelCloses) {
    if (!bcd_route()) GTEST_SKIP() << "the entry's removal is a bcdedit command";
    RestartCountdown flow;
    flow.on_created();
    for (int shown = 30; shown >= 12; --shown) flow.on_tick();
    // The cancel comes once the entry exists (no command runs after it).
    fake.moment = [this] { return fake.starting_line.find("device partition") != std::string::npos; };
    fake.action = [&] {
        SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", "/delete");
        EXPECT_FALSE(flow.on_cancel().close);
    };
    DeployStatus s = flow.on_restart_now();
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("/delete"), std::string::npos) << s.message;
    EXPECT_FALSE(flow.close_pending());
    EXPECT_EQ(fake.restart_requests, 0);
    // The next tick deploys nothing; the next cancel takes the entry back and closes.
    EXPECT_FALSE(flow.on_tick().deployed);
    SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", nullptr);
    RestartCountdown::Cancel c = flow.on_cancel();
    EXPECT_TRUE(c.close) << c.status.message;
    EXPECT_FALSE(flow.deployment().has_staged());
    EXPECT_EQ(log_lines().back(), bcdedit_arguments(bcd_remove_entry_command()));
    expect_no_boot_files();
}

// ---- A failed deployment, a cancel at any step, and the user's own files ----------------

// A failed deployment stops the count for good: the count reaching 0 afterwards
// deploys nothing (and asks for no restart), "立即重装" deploys nothing more, and
// "取消" closes the dialog.
TEST_F(DeploymentTest, FailedDeploymentStopsTheCountForGood) {
    RestartCountdown flow;
    flow.on_created();
    for (int shown = 30; shown >= 12; --shown) flow.on_tick();
    fake.numbers.erase('D');  // the data drive cannot be located: the deployment fails
    const DeployStatus s = flow.on_restart_now();
    ASSERT_FALSE(s.ok);
    ASSERT_FALSE(s.message.empty());
    EXPECT_TRUE(flow.count_stopped());
    fake.numbers['D'] = {0, 5};  // a second deployment would now go through
    for (int shown = 11; shown >= -2; --shown) EXPECT_FALSE(flow.on_tick().deployed) << shown;
    EXPECT_FALSE(flow.on_restart_now().ok);
    EXPECT_EQ(fake.restart_requests, 0);
    expect_nothing_staged();
    EXPECT_TRUE(flow.on_cancel().close);
}

// A cancel click that reaches the dialog while a boot-entry command runs is handled
// right after that command: no later command runs, and no restart is requested.
RestartCountdown* g_cancelling_flow = nullptr;

LRESULT CALLBACK cancel_click_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_APP && g_cancelling_flow) {
        EXPECT_FALSE(g_cancelling_flow->on_cancel().close);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

struct CancelDuringCommand {
    const char* name;
    const char* command;  // a text of the command line during which the click comes
    size_t commands_run;  // of the six
};

const CancelDuringCommand kCancelsDuringCommands[] = {
    {"during the first command", "/create", 1},
    {"during the third command", "grldr.mbr", 3},
    {"during the fifth command", "/bootsequence", 5},
    {"during the last command", "/timeout", 6},
};

TEST_F(DeploymentTest, CancelDuringABootEntryCommandRunsNoFurtherCommandAndNeverRestarts) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    HWND clicks = create_message_window("QelmoCancelClicks", cancel_click_proc);
    ASSERT_NE(clicks, nullptr);
    for (const CancelDuringCommand& c : kCancelsDuringCommands) {
        SCOPED_TRACE(c.name);
        next_case();
        const std::string before = drive_state();
        RestartCountdown flow;
        flow.on_created();
        g_cancelling_flow = &flow;
        const std::string text = c.command;
        fake.moment = [this, text] { return fake.starting_line.find(text) != std::string::npos; };
        fake.action = [clicks] { PostMessageA(clicks, WM_APP, 0, 0); };
        const DeployStatus s = flow.on_restart_now();
        fake.action = nullptr;
        g_cancelling_flow = nullptr;
        dispatch_pending_messages();

        EXPECT_EQ(fake.restart_requests, 0);
        EXPECT_TRUE(flow.close_pending()) << s.message;
        std::vector<std::string> expected = expected_commands();
        expected.resize(c.commands_run);
        // The time-out command ran: the user's time-out is put back.
        if (c.commands_run == 6) expected.push_back(" /timeout " + std::to_string(kUsersTimeout));
        expected.push_back(bcdedit_arguments(bcd_remove_entry_command()));
        EXPECT_EQ(log_lines(), expected);
        EXPECT_EQ(drive_state(), before);
    }
    DestroyWindow(clicks);
}

// The files a deployment replaces, as a user or an earlier program may have them: a
// multi-boot loader of their own in C:\grldr, a hidden menu, a read-only floppy image,
// an older boot sector file, backup and bcdedit.
void plant_users_files() {
    ASSERT_TRUE(write_file("C:\\grldr", "my own multi-boot loader"));
    ASSERT_TRUE(write_file("C:\\menu.lst", "title my systems\r\n"));
    ASSERT_TRUE(write_file("C:\\rdos.ima", "an older floppy image"));
    ASSERT_TRUE(write_file("C:\\grldr.mbr", "an older boot sector"));
    ASSERT_TRUE(write_file("C:\\boot.bak", "an older backup"));
    ASSERT_TRUE(write_file("C:\\qelmo-app\\bcdedit.exe", "an older bcdedit"));
    SetFileAttributesA("C:\\menu.lst", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    SetFileAttributesA("C:\\rdos.ima", FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA("C:\\boot.bak", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

enum class CancelMoment { after_the_deployment, after_a_refused_restart, while_it_runs };

struct UsersFilesCancel {
    const char* name;
    CancelMoment moment;
};

const UsersFilesCancel kUsersFilesCancels[] = {
    {"after the finished deployment", CancelMoment::after_the_deployment},
    {"after Windows refused the restart", CancelMoment::after_a_refused_restart},
    {"while the deployment runs", CancelMoment::while_it_runs},
};

// Every cancel puts back the same: the bytes and attributes of every file as they
// were before the deployment, and no boot entry.
TEST_F(DeploymentTest, EveryCancelPutsBackTheUsersFilesAsTheyWere) {
    for (const UsersFilesCancel& c : kUsersFilesCancels) {
        SCOPED_TRACE(c.name);
        next_case();
        plant_users_files();
        const std::string before = drive_state();
        fake.restart_answer = c.moment != CancelMoment::after_a_refused_restart;
        RestartCountdown flow;
        flow.on_created();
        if (c.moment == CancelMoment::while_it_runs) {
            fake.moment = [] { return path_exists("C:\\ghostwj.bat"); };
            fake.action = [&flow] { EXPECT_FALSE(flow.on_cancel().close); };
            flow.on_restart_now();
            EXPECT_TRUE(flow.close_pending());
        } else {
            flow.on_restart_now();
            EXPECT_EQ(read_file("C:\\grldr"), embedded_bytes(IDR_BOOT_GRLDR));
            const RestartCountdown::Cancel cancel = flow.on_cancel();
            EXPECT_TRUE(cancel.close) << cancel.status.message;
        }
        EXPECT_EQ(drive_state(), before);
        EXPECT_FALSE(flow.deployment().has_staged());
        const std::vector<std::string> lines = log_lines();
        if (!lines.empty()) {
            EXPECT_EQ(lines.back(), bcdedit_arguments(bcd_remove_entry_command()));
        }
    }
}

// Windows refuses to replace a hidden, system or read-only file: the deployment clears
// those attributes before it writes, and a cancel gives them back with the bytes.
TEST_F(DeploymentTest, ProtectedFilesAreClearedBeforeTheyAreReplacedAndGivenBackOnCancel) {
    fake.refuse_protected_files = true;
    plant_users_files();
    ASSERT_TRUE(write_file("C:\\ghostwj.bat", "an older command file"));
    SetFileAttributesA("C:\\grldr", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesA("C:\\grldr.mbr", FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesA("C:\\ghostwj.bat", FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA("C:\\qelmo-app\\bcdedit.exe", FILE_ATTRIBUTE_READONLY);
    const std::string before = drive_state();
    RestartCountdown flow;
    flow.on_created();
    const DeployStatus s = flow.on_restart_now();
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(fake.restart_requests, 1);
    expect_boot_files_staged();
    const RestartCountdown::Cancel cancel = flow.on_cancel();
    EXPECT_TRUE(cancel.close) << cancel.status.message;
    EXPECT_EQ(drive_state(), before);
}

// A take-back that meets a read-only "ghostwj.bat" clears it and goes on.
TEST_F(DeploymentTest, ReadOnlyCommandFileIsTakenBackAllTheSame) {
    RestartCountdown flow;
    flow.on_created();
    const std::string before = drive_state();
    ASSERT_TRUE(flow.on_restart_now().ok);
    ASSERT_TRUE(SetFileAttributesA("C:\\ghostwj.bat", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    const RestartCountdown::Cancel cancel = flow.on_cancel();
    EXPECT_TRUE(cancel.close) << cancel.status.message;
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    EXPECT_EQ(drive_state(), before);
}

// A take-back that fails again at the second cancel does not keep the user in the
// dialog: it closes, and its message names what is left and how to remove it.
struct StuckTakeBack {
    const char* name;
    bool bcd_only;
    const char* bcdedit_fails;
    const char* held_file;  // held open by another program, no sharing
    std::vector<std::string> message_holds;
};

const StuckTakeBack kStuckTakeBacks[] = {
    {"the entry's removal fails", true, "/delete", nullptr,
     {"{ffffffff-8d96-11de-8e71-ffffffffffff}", "bcdedit /delete {ffffffff-8d96-11de-8e71-ffffffffffff} /cleanup"}},
    {"the user's loader is held open", false, nullptr, "C:\\grldr",
     {"C:\\grldr", "C:\\grldr.original"}},
};

TEST_F(DeploymentTest, TakeBackThatFailsTwiceClosesAndSaysWhatIsLeft) {
    for (const StuckTakeBack& c : kStuckTakeBacks) {
        if (c.bcd_only && !bcd_route()) continue;
        SCOPED_TRACE(c.name);
        next_case();
        ASSERT_TRUE(write_file("C:\\grldr", "my own multi-boot loader"));
        RestartCountdown flow;
        flow.on_created();
        ASSERT_TRUE(flow.on_restart_now().ok);
        SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", c.bcdedit_fails);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.held_file) {
            held = CreateFileA(c.held_file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        const RestartCountdown::Cancel first = flow.on_cancel();
        EXPECT_FALSE(first.close);
        EXPECT_FALSE(first.status.message.empty());
        const RestartCountdown::Cancel second = flow.on_cancel();
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", nullptr);
        EXPECT_TRUE(second.close);
        for (const std::string& text : c.message_holds) {
            EXPECT_NE(second.status.message.find(text), std::string::npos) << text << "\n" << second.status.message;
        }
        EXPECT_EQ(fake.restart_requests, 1);
        if (c.held_file) {
            EXPECT_EQ(read_file("C:\\grldr.original"), "my own multi-boot loader");
            SetFileAttributesA("C:\\grldr.original", FILE_ATTRIBUTE_NORMAL);
            DeleteFileA("C:\\grldr.original");
        }
        // Everything else has been put back.
        EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
        EXPECT_FALSE(path_exists("C:\\rdos.ima"));
        EXPECT_FALSE(path_exists("C:\\menu.lst"));
    }
}

// A command whose process could not be started (as under load, with Windows error
// 1359), or whose shell started but could not start bcdedit (cmd's 9009), is started
// again, up to three more times a second apart; a command that ran and failed is not
// run again.
struct FailingStart {
    const char* name;
    const char* command;
    int failing_starts;
    bool inside_shell;
    bool deployed;
    const char* reported;  // in the failure's message
};

const FailingStart kFailingStarts[] = {
    {"three failed starts of the first command", "/create", 3, false, true, nullptr},
    {"three failed starts of the last command", "/timeout", 3, false, true, nullptr},
    {"four failed starts", "/displayorder", 4, false, false, "1359"},
    {"bcdedit not started by the shell three times", "path  \\grldr.mbr", 3, true, true, nullptr},
    {"bcdedit not started by the shell four times", "/bootsequence", 4, true, false, "9009"},
};

TEST_F(DeploymentTest, ACommandThatDoesNotStartIsStartedAgain) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    for (const FailingStart& c : kFailingStarts) {
        SCOPED_TRACE(c.name);
        next_case();
        fake.failing_start_text = c.command;
        fake.failing_starts = c.failing_starts;
        fake.failing_inside_shell = c.inside_shell;
        Deployment d;
        const DeployStatus s = deploy_reinstall_and_restart(d);
        EXPECT_EQ(s.ok, c.deployed) << s.message;
        EXPECT_EQ(fake.restart_requests, c.deployed ? 1 : 0);
        std::vector<unsigned long> ticks;
        for (const FakePlatform::StartAttempt& a : fake.start_attempts) {
            if (a.line.find(c.command) != std::string::npos) ticks.push_back(a.tick);
        }
        ASSERT_EQ(ticks.size(), 4u);
        for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 900u) << i;
        if (c.deployed) {
            EXPECT_EQ(log_lines(), expected_commands());  // each command ran once
        } else {
            EXPECT_NE(s.message.find(c.reported), std::string::npos) << s.message;
            EXPECT_NE(s.message.find(c.command), std::string::npos) << s.message;
            EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
            // The entry made by the commands before is taken back.
            EXPECT_EQ(log_lines().back(), bcdedit_arguments(bcd_remove_entry_command()));
        }
    }
    // The take-back's removal of the entry is started again as well.
    for (bool inside_shell : {false, true}) {
        SCOPED_TRACE(inside_shell ? "take-back, bcdedit not started by the shell" : "take-back not started");
        next_case();
        fake.failing_inside_shell = inside_shell;
        Deployment d;
        ASSERT_TRUE(deploy_reinstall_and_restart(d).ok);
        fake.failing_start_text = "/delete";
        fake.failing_starts = 2;
        EXPECT_TRUE(d.cancel().close);
        EXPECT_EQ(log_lines().back(), bcdedit_arguments(bcd_remove_entry_command()));
    }
    fake.failing_inside_shell = false;
    // A command that ran and failed ran once.
    next_case();
    SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", "/bootsequence");
    Deployment failing;
    EXPECT_FALSE(deploy_reinstall_and_restart(failing).ok);
    int bootsequence_starts = 0;
    for (const FakePlatform::StartAttempt& a : fake.start_attempts) {
        if (a.line.find("/bootsequence") != std::string::npos) ++bootsequence_starts;
    }
    EXPECT_EQ(bootsequence_starts, 1);
}

TEST_F(DeploymentTest, BackupTargetTextNamesCWhateverTheSystemDrive) {
    EXPECT_EQ(system_backup_target_text(), "即将把C盘（1:1）系统备份到D:\\merrin\\talvo.gho");
    fake.windows_dir = "D:\\WINDOWS";
    EXPECT_EQ(system_backup_target_text(), "即将把C盘（1:5）系统备份到D:\\merrin\\talvo.gho");
    fake.numbers.erase('D');
    EXPECT_EQ(system_backup_target_text(), "即将把C盘（-1:-1）系统备份到D:\\merrin\\talvo.gho");
}

TEST_F(DeploymentTest, RestoreFieldShowsTheBackupOrTheRedNotice) {
    app().data_folder = "C:\\qelmo-app";
    RestorePathField none = initial_restore_path_field();
    EXPECT_EQ(none.text, "未发现备份系统，请备份系统后使用！");
    EXPECT_TRUE(none.red);
    EXPECT_FALSE(none.restore_enabled);
    ASSERT_TRUE(write_file("C:\\qelmo-app\\talvo.gho", "image"));
    RestorePathField present = initial_restore_path_field();
    EXPECT_EQ(present.text, "C:\\qelmo-app\\talvo.gho");
    EXPECT_FALSE(present.red);
    EXPECT_TRUE(present.restore_enabled);
}

TEST_F(DeploymentTest, RestoreWithAnEmptyPathDoesNothingAndBlanksGoThrough) {
    Deployment d;
    DeployStatus s = start_system_restore(d, "");
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.message.empty());
    expect_nothing_staged();
    fake.numbers[' '] = {0, 2};  // a drive "letter" that the fake knows, to show the text goes in as typed
    ASSERT_TRUE(start_system_restore(d, "   ").ok);
    EXPECT_EQ(read_file("C:\\ghostwj.bat"), "ghost.exe -clone,mode=pload,src=1:2 :1,dst=1:1 -fx -sure -rb");
}

// ---- The record's stored form and the decisions on it ----------------------------------------

DeploymentRecord sample_record() {
    DeploymentRecord r;
    r.entry_touched = true;
    r.timeout_before.kind = BootManagerTimeout::Kind::seconds;
    r.timeout_before.seconds = 30;
    RecordedFile loader;
    loader.before = {"C:\\grldr", true, false, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
                     std::string("my own\r\nloader\0\xff with bytes", 26)};
    loader.written = {content_hash("the built loader"), 0x0123456789abcdefull};
    RecordedFile none;
    none.before = {"C:\\祈禱\\ghostwj.bat", false, false, 0, ""};
    RecordedFile folder;
    folder.before = {"C:\\rdos.ima", true, true, FILE_ATTRIBUTE_DIRECTORY, ""};
    r.files = {loader, none, folder};
    return r;
}

bool same_record(const DeploymentRecord& a, const DeploymentRecord& b) {
    const bool seconds = a.timeout_before.kind == BootManagerTimeout::Kind::seconds;
    if (a.entry_touched != b.entry_touched || a.timeout_touched != b.timeout_touched ||
        a.timeout_before.kind != b.timeout_before.kind ||
        (seconds && a.timeout_before.seconds != b.timeout_before.seconds) || a.files.size() != b.files.size()) {
        return false;
    }
    for (size_t i = 0; i < a.files.size(); ++i) {
        const FileSnapshot &x = a.files[i].before, &y = b.files[i].before;
        if (x.path != y.path || x.existed != y.existed || x.is_folder != y.is_folder ||
            x.attributes != y.attributes || x.bytes != y.bytes || a.files[i].written != b.files[i].written) {
            return false;
        }
    }
    return true;
}

TEST(DeploymentRecord, StoredFormComesBackAsItWas) {
    struct Case {
        const char* name;
        DeploymentRecord record;
    };
    DeploymentRecord no_timeout = sample_record();
    no_timeout.timeout_before.kind = BootManagerTimeout::Kind::none;
    no_timeout.timeout_touched = true;
    DeploymentRecord unknown;
    unknown.files = {sample_record().files[1]};
    const Case cases[] = {
        {"files, the entry and a time-out", sample_record()},
        {"no time-out in the store", no_timeout},
        {"a time-out not known, one file", unknown},
        {"nothing", DeploymentRecord()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeploymentRecord back;
        ASSERT_TRUE(decode_deployment_record(encode_deployment_record(c.record), &back));
        EXPECT_TRUE(same_record(back, c.record));
    }
}

TEST(DeploymentRecord, AnythingButAWholeRecordIsRefused) {
    const std::string whole = encode_deployment_record(sample_record());
    std::string one_byte_changed = whole;
    one_byte_changed[whole.find("my own") + 3] ^= 1;
    std::string longer_bytes = whole;
    longer_bytes.replace(longer_bytes.find(" 26\r\n"), 5, " 27\r\n");
    const struct {
        const char* name;
        std::string stored;
    } cases[] = {
        {"empty", ""},
        {"cut short at the end", whole.substr(0, whole.size() - 1)},
        {"cut short in the bytes", whole.substr(0, whole.find("loader"))},
        {"without its end", whole.substr(0, whole.rfind("end "))},
        {"a byte changed", one_byte_changed},
        {"a size that does not match", longer_bytes},
        {"something after the end", whole + "x"},
        {"another header", "QELMO-UNDO 2" + whole.substr(whole.find("\r\n"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeploymentRecord out = sample_record();
        EXPECT_FALSE(decode_deployment_record(c.stored, &out));
        EXPECT_TRUE(out.files.empty());
    }
}

TEST(DeploymentRecord, ARecordedFileIsJudgedByWhatIsThereNow) {
    RecordedFile users;
    users.before = {"C:\\grldr", true, false, FILE_ATTRIBUTE_ARCHIVE, "my own loader"};
    users.written = {content_hash("the built loader")};
    RecordedFile absent;
    absent.before = {"C:\\ghostwj.bat", false, false, 0, ""};
    absent.written = {content_hash("ghost.exe -clone")};
    RecordedFile folder;
    folder.before = {"C:\\rdos.ima", true, true, FILE_ATTRIBUTE_DIRECTORY, ""};
    const FileSnapshot nothing{"", false, false, 0, ""};
    auto file = [](const char* bytes, uint32_t attributes = FILE_ATTRIBUTE_ARCHIVE) {
        return FileSnapshot{"", true, false, attributes, bytes};
    };
    const FileSnapshot a_folder{"", true, true, FILE_ATTRIBUTE_DIRECTORY, ""};
    const struct {
        const char* name;
        const RecordedFile& recorded;
        FileSnapshot now;
        bool marked;
        RecordedFileNow expected;
    } cases[] = {
        {"the user's bytes still there", users, file("my own loader"), false, RecordedFileNow::as_before},
        {"the user's bytes, other attributes", users, file("my own loader", 39), false, RecordedFileNow::as_before},
        {"what a deployment wrote", users, file("the built loader"), false, RecordedFileNow::as_written},
        {"something else since", users, file("a loader of another program"), false, RecordedFileNow::changed},
        {"removed since", users, nothing, false, RecordedFileNow::changed},
        {"still not there", absent, nothing, false, RecordedFileNow::as_before},
        {"written where there was none", absent, file("ghost.exe -clone"), false, RecordedFileNow::as_written},
        {"made by someone else", absent, file("my own batch file"), false, RecordedFileNow::changed},
        {"carrying the deployment's mark", absent, file("[boot loader]"), true, RecordedFileNow::as_written},
        {"a folder still", folder, a_folder, false, RecordedFileNow::as_before},
        {"a file where the folder was", folder, file("x"), false, RecordedFileNow::changed},
        {"a folder where the file was", users, a_folder, false, RecordedFileNow::changed},
        {"the user's bytes, with the deployment's mark", users, file("my own loader"), true,
         RecordedFileNow::as_before},
        {"gone where a deployment's doing took it", users, nothing, true, RecordedFileNow::as_written},
        {"still not there, with the mark", absent, nothing, true, RecordedFileNow::as_before},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judge_recorded_file(c.recorded, c.now, c.marked), c.expected) << c.name;
    }
}

// boot.ini read from its bytes: the deployment's entry is known by its key and its
// value, and a boot.ini is the deployment's doing while nothing but the deployment's
// three values differs from the one before.
const char kUsersBootIni[] =
    "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
    "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP\" /fastdetect\r\n";

TEST(BootIniText, TheEntryIsKnownByItsKeyAndItsValue) {
    const std::string entry = "C:\\grldr=\"Qelmo一键重装系统\"\r\n";
    const struct {
        const char* name;
        std::string text;
        bool holds;
    } cases[] = {
        {"the user's boot.ini", kUsersBootIni, false},
        {"with the entry", kUsersBootIni + entry, true},
        {"a GRUB4DOS line of the user's", std::string(kUsersBootIni) + "C:\\grldr=\"Start GRUB4DOS\"\r\n", false},
        {"the key in another case, blanks around", std::string(kUsersBootIni) + "c:\\GRLDR = \"Qelmo一键重装系统\"\r\n",
         true},
        {"in another section", "[boot loader]\r\n" + entry, false},
        {"another drive's key", std::string(kUsersBootIni) + "D:\\grldr=\"Qelmo一键重装系统\"\r\n", false},
        {"lines ended by LF alone", "[operating systems]\nC:\\grldr=\"Qelmo一键重装系统\"\n", true},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boot_ini_text_holds_entry(c.text, "C:\\", "Qelmo一键重装系统"), c.holds) << c.name;
    }
}

TEST(BootIniText, ChangedOnlyByTheDeploymentsValues) {
    const std::string users = kUsersBootIni;
    const std::string grub = users + "C:\\grldr=\"Start GRUB4DOS\"\r\n";
    const std::string ours = "C:\\grldr=\"Qelmo一键重装系统\"\r\n";
    auto with = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string timeout5 = with(users, "timeout=30", "timeout=5");
    const std::string all = with(with(timeout5, "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS",
                                      "default=C:\\grldr"), "/fastdetect\r\n", "/fastdetect\r\n" + ours);
    const struct {
        const char* name;
        std::string before, now;
        bool only;
    } cases[] = {
        {"unchanged", users, users, true},
        {"the time-out alone (cut off after the first write)", users, timeout5, true},
        {"the time-out and the entry", users, timeout5 + ours, true},
        {"all three values", users, all, true},
        {"all three, blank lines and blanks the ini calls write", users,
         with(all, "[operating systems]", "\r\n[Operating Systems]\r\n") + "\r\n", true},
        {"the user's GRUB4DOS line given our value", grub,
         with(with(grub, "timeout=30", "timeout=5"), "\"Start GRUB4DOS\"", "\"Qelmo一键重装系统\""), true},
        {"a time-out of 10 set by the user since", users, with(all, "timeout=5", "timeout=10"), false},
        {"another system added by the user since", users, all + "C:\\other=\"Other\"\r\n", false},
        {"the user's own line removed", users, with(all, "/fastdetect", ""), false},
        {"our key with another value", users, timeout5 + "C:\\grldr=\"Something else\"\r\n", false},
        {"cut in half", users, users.substr(0, users.size() / 2), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boot_ini_changed_only_by_deployment(c.before, c.now, "C:\\", "Qelmo一键重装系统"), c.only) << c.name;
    }
}

// The take-back puts back the last written file first, but never boot.bak before
// boot.ini: a take-back that cannot put boot.ini back leaves the copy the boot chain
// needs.
TEST(DeploymentRecord, BootIniGoesBackBeforeBootBak) {
    auto files = [](std::vector<const char*> paths) {
        std::vector<RecordedFile> out;
        for (const char* p : paths) {
            RecordedFile f;
            f.before.path = p;
            out.push_back(f);
        }
        return out;
    };
    const struct {
        const char* name;
        std::vector<RecordedFile> files;
        std::vector<size_t> order;
    } cases[] = {
        {"the BCD route", files({"C:\\rdos.ima", "C:\\grldr", "C:\\ghostwj.bat", "C:\\qelmo-app\\bcdedit.exe"}),
         {3, 2, 1, 0}},
        {"boot.bak written before boot.ini", files({"C:\\grldr", "C:\\boot.bak", "C:\\boot.ini"}), {2, 1, 0}},
        {"boot.ini recorded before boot.bak", files({"C:\\grldr", "C:\\boot.ini", "C:\\boot.bak"}), {1, 2, 0}},
        {"boot.bak recorded by a later run", files({"C:\\boot.ini", "C:\\grldr", "C:\\boot.bak"}), {1, 0, 2}},
        {"names in another case", files({"c:\\BOOT.INI", "C:\\Boot.Bak"}), {0, 1}},
        {"boot.bak alone", files({"C:\\grldr", "C:\\boot.bak"}), {1, 0}},
        {"another drive's boot.ini", files({"D:\\boot.ini", "C:\\boot.bak"}), {1, 0}},
        {"nothing", files({}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(take_back_order(c.files, "C:\\"), c.order) << c.name;
}

TEST(DeploymentRecord, NamesForTheUsersBytes) {
    EXPECT_EQ(original_copy_name("C:\\menu.lst", 0), "C:\\menu.lst.original");
    EXPECT_EQ(original_copy_name("C:\\menu.lst", 1), "C:\\menu.lst.original.1");
    EXPECT_EQ(original_copy_name("C:\\menu.lst", 12), "C:\\menu.lst.original.12");
}

// The time-out goes back only while it is the deployment's 5 seconds: one the user has
// set since, or one that cannot be read now, is left as it is.
TEST(DeploymentRecord, TheTimeOutIsPutBackOnlyWhileItIsTheDeployments) {
    auto seconds = [](uint64_t n) {
        BootManagerTimeout t;
        t.kind = BootManagerTimeout::Kind::seconds;
        t.seconds = n;
        return t;
    };
    BootManagerTimeout none, unknown;
    none.kind = BootManagerTimeout::Kind::none;
    const struct {
        const char* name;
        BootManagerTimeout before, now;
        const char* command;
    } cases[] = {
        {"30 before, 5 now", seconds(30), seconds(5), "cmd /c bcdedit /timeout 30"},
        {"0 before, 5 now", seconds(0), seconds(5), "cmd /c bcdedit /timeout 0"},
        {"none before, 5 now", none, seconds(5), "cmd /c bcdedit /deletevalue {bootmgr} timeout"},
        {"not known before, 5 now", unknown, seconds(5), ""},
        {"30 before, 10 set by the user since", seconds(30), seconds(10), ""},
        {"30 before, none now", seconds(30), none, ""},
        {"30 before, not readable now", seconds(30), unknown, ""},
        {"5 before, 5 now", seconds(5), seconds(5), "cmd /c bcdedit /timeout 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(bcd_restore_timeout_command(c.before, c.now), c.command) << c.name;
}

TEST(DeploymentRecord, KeptInTheSystemDrivesRoot) {
    FakePlatform fake;
    fake.windows_dir = "D:\\WINDOWS";
    ScopedPlatform use(&fake);
    EXPECT_EQ(deployment_record_path(), "D:\\qelmo-undo.dat");
}

// ---- What was there before, kept on disk: runs that end without their take-back, other copies ----

// C:\, the program folder and the boot store, as a take-back must leave them.
std::string machine_state() {
    return drive_state() + "--- boot store\ntimeout " + std::to_string(boot_store_timeout()) + ", entry " +
           (boot_store_has_entry() ? "present" : "absent") + "\n";
}

// What a deployment is about to replace is on disk before its first write: the
// record holds the user's own bytes when the first boot file is opened.
TEST_F(DeploymentTest, WhatWasThereIsRecordedOnDiskBeforeTheFirstWrite) {
    plant_users_files();
    bool recorded = false;
    std::string record;
    fake.moment = [this] { return opened_for(fake.writing_path, "C:\\rdos.ima"); };
    fake.action = [&] {
        record = read_file(kRecord, &recorded);
    };
    Deployment d;
    ASSERT_TRUE(deploy_reinstall_and_restart(d).ok);
    EXPECT_TRUE(recorded) << "nothing recorded on disk when the first file was written";
    EXPECT_NE(record.find("my own multi-boot loader"), std::string::npos);
    EXPECT_NE(record.find("an older floppy image"), std::string::npos);
    EXPECT_TRUE(path_exists(kRecord)) << "the record went before the take-back";
    EXPECT_TRUE(d.undo().ok);
    EXPECT_FALSE(path_exists(kRecord)) << "the record outlived its take-back";
}

// A run that ended without its take-back (the program killed during the count, a
// crash, a power cut before the restart) leaves what it recorded: the next run's
// cancel puts back the user's own files, not the ones the earlier run staged, whether
// that run deployed again first or not.
struct LaterRun {
    const char* name;
    bool deploys;           // the later run deploys before its cancel
    bool restart_refused;   // the earlier run's restart was refused by Windows
};

const LaterRun kLaterRuns[] = {
    {"the later run cancels before it deploys", false, false},
    {"the later run deploys, then cancels", true, false},
    {"the earlier run's restart was refused; the later run deploys, then cancels", true, true},
};

TEST_F(DeploymentTest, ARunAfterOneThatEndedWithoutItsTakeBackPutsBackTheUsersFiles) {
    for (const LaterRun& c : kLaterRuns) {
        SCOPED_TRACE(c.name);
        next_case();
        plant_users_files();
        const std::string before = machine_state();
        fake.restart_answer = !c.restart_refused;
        {
            RestartCountdown earlier;
            earlier.on_created();
            earlier.on_restart_now();
            ASSERT_EQ(read_file("C:\\grldr"), embedded_bytes(IDR_BOOT_GRLDR));
        }  // ended without a take-back
        fake.restart_answer = true;
        RestartCountdown later;
        later.on_created();
        if (c.deploys) {
            ASSERT_TRUE(later.on_restart_now().ok);
            EXPECT_EQ(read_file("C:\\ghostwj.bat"), build_reinstall_ghost_command());
        }
        const RestartCountdown::Cancel cancel = later.on_cancel();
        EXPECT_TRUE(cancel.close) << cancel.status.message;
        EXPECT_EQ(machine_state(), before);
    }
}

// A record found on disk speaks only for what it still describes: a file a
// deployment writes that holds what was there before or what a deployment wrote.
// Anything else it names (a file no deployment writes, a file something else has
// changed since) is left as it is now; a record that cannot be read is never acted on.
TEST_F(DeploymentTest, ARecordFoundOnDiskSpeaksOnlyForWhatItStillDescribes) {
    auto recorded = [](const char* path, bool existed, const std::string& bytes, const std::string& written) {
        RecordedFile f;
        f.before = {path, existed, false, FILE_ATTRIBUTE_ARCHIVE, bytes};
        if (!written.empty()) f.written.push_back(content_hash(written));
        return f;
    };
    // Left by a run that ended without its take-back: it staged C:\ghostwj.bat and
    // C:\grldr where there were none; since then the user put a loader of their own
    // in C:\grldr. It also names a file no deployment writes.
    DeploymentRecord left;
    left.files = {recorded("C:\\ghostwj.bat", false, "", "ghost.exe -staged"),
                  recorded("C:\\grldr", false, "", "the staged loader"),
                  recorded("C:\\windows\\planted.dll", false, "", "")};
    plant_users_files();
    ASSERT_TRUE(write_file("C:\\ghostwj.bat", "ghost.exe -staged"));
    ASSERT_TRUE(write_file("C:\\windows\\planted.dll", "a library of the user's"));
    const std::string stored = encode_deployment_record(left);
    ASSERT_TRUE(write_file(kRecord, stored));

    // The staged command file goes; the user's loader and the other file stay.
    RestartCountdown flow;
    flow.on_created();
    const RestartCountdown::Cancel cancel = flow.on_cancel();
    EXPECT_TRUE(cancel.close) << cancel.status.message;
    EXPECT_FALSE(path_exists("C:\\ghostwj.bat"));
    EXPECT_EQ(read_file("C:\\grldr"), "my own multi-boot loader");
    EXPECT_EQ(read_file("C:\\windows\\planted.dll"), "a library of the user's");
    EXPECT_FALSE(path_exists(kRecord));
    DeleteFileA("C:\\windows\\planted.dll");

    // A record that cannot be read: nothing is deployed over it, and a cancel says so.
    ASSERT_TRUE(write_file("C:\\ghostwj.bat", "ghost.exe -staged"));
    const std::string torn = stored.substr(0, stored.size() / 2);
    ASSERT_TRUE(write_file(kRecord, torn));
    const std::string before = machine_state();
    RestartCountdown second;
    second.on_created();
    const DeployStatus s = second.on_restart_now();
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find(kRecord), std::string::npos) << s.message;
    EXPECT_NE(s.message.find("没有写入任何文件"), std::string::npos) << s.message;
    EXPECT_EQ(fake.restart_requests, 0);
    EXPECT_EQ(machine_state(), before);
    const RestartCountdown::Cancel refused = second.on_cancel();
    EXPECT_TRUE(refused.close);
    EXPECT_NE(refused.status.message.find(kRecord), std::string::npos) << refused.status.message;
    EXPECT_EQ(read_file(kRecord), torn);
}

// A take-back that finds its boot entry already gone (another run removed it) has
// nothing left to do there: it is a success.
TEST_F(DeploymentTest, TakeBackThatFindsTheEntryAlreadyRemovedSucceeds) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    const std::string before = machine_state();
    RestartCountdown flow;
    flow.on_created();
    ASSERT_TRUE(flow.on_restart_now().ok);
    ASSERT_TRUE(boot_store_has_entry());
    ASSERT_TRUE(set_boot_store_entry(false));  // as another run's take-back does
    const RestartCountdown::Cancel cancel = flow.on_cancel();
    EXPECT_TRUE(cancel.close) << cancel.status.message;
    EXPECT_TRUE(cancel.status.message.empty()) << cancel.status.message;
    EXPECT_EQ(machine_state(), before);
}

// The boot manager's time-out as it was before the run comes back with the take-back:
// a time-out of the user's, or none at all. Where the store cannot be read, the
// time-out is left (and nothing else changes).
struct TimeoutCase {
    const char* name;
    int users_timeout;  // -1: the boot manager has none; -2: no store to read
    const char* put_back_with;  // the command that puts it back, nullptr: none
};

const TimeoutCase kTimeoutCases[] = {
    {"a time-out of 30 seconds", 30, " /timeout 30"},
    {"a time-out of 0", 0, " /timeout 0"},
    {"no time-out in the store", -1, " /deletevalue {bootmgr} timeout"},
    {"no store to read", -2, nullptr},
};

TEST_F(DeploymentTest, TheBootManagersTimeOutIsPutBack) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    for (const TimeoutCase& c : kTimeoutCases) {
        SCOPED_TRACE(c.name);
        next_case();
        if (c.users_timeout == -2) {
            remove_boot_store();
        } else {
            ASSERT_TRUE(make_boot_store(c.users_timeout));
        }
        const std::string before = machine_state();
        RestartCountdown flow;
        flow.on_created();
        ASSERT_TRUE(flow.on_restart_now().ok);
        if (c.users_timeout != -2) {
            EXPECT_EQ(boot_store_timeout(), 5);
        }
        const RestartCountdown::Cancel cancel = flow.on_cancel();
        EXPECT_TRUE(cancel.close) << cancel.status.message;
        std::vector<std::string> expected = expected_commands();
        if (c.put_back_with) expected.push_back(c.put_back_with);
        expected.push_back(bcdedit_arguments(bcd_remove_entry_command()));
        EXPECT_EQ(log_lines(), expected);
        if (c.users_timeout != -2) {
            EXPECT_EQ(machine_state(), before);
        }
    }
}

// Another copy of the program whose deployment is staged (its record is open): this
// copy's deployment does not go over it and says why; its cancel leaves the other
// copy's deployment alone, and the other copy's take-back puts back the user's files.
// (The other copy runs on a thread of its own, as another program would.)
// Another copy of the program as far as a deployment can tell: a thread of its own,
// alive between the jobs it is given (its locks stay its own until it ends).
class OtherCopy {
public:
    OtherCopy() : thread_([this] { serve(); }) {}
    ~OtherCopy() {
        run([this] { done_ = true; });
        thread_.join();
    }
    // Runs `job` on the other copy's thread and waits for it.
    void run(std::function<void()> job) {
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = std::move(job);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !job_; });
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            changed_.wait(lock, [this] { return static_cast<bool>(job_); });
            job_();
            job_ = nullptr;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool done_ = false;
    std::thread thread_;
};

TEST_F(DeploymentTest, AnotherCopysOpenDeploymentIsNotDeployedOver) {
    plant_users_files();
    const std::string before = machine_state();
    OtherCopy copy;
    Deployment other;
    copy.run([&] { ASSERT_TRUE(deploy_reinstall_and_restart(other).ok); });
    const std::string staged_by_other = machine_state();
    ASSERT_NE(staged_by_other, before);
    fake.restart_requests = 0;

    RestartCountdown flow;
    flow.on_created();
    const DeployStatus s = flow.on_restart_now();
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.message.find("另一个"), std::string::npos) << s.message;
    EXPECT_NE(s.message.find("没有写入任何文件"), std::string::npos) << s.message;
    EXPECT_EQ(fake.restart_requests, 0);
    EXPECT_EQ(machine_state(), staged_by_other);
    const RestartCountdown::Cancel cancel = flow.on_cancel();
    EXPECT_TRUE(cancel.close) << cancel.status.message;
    EXPECT_EQ(machine_state(), staged_by_other);

    copy.run([&] { EXPECT_TRUE(other.cancel().close); });
    EXPECT_EQ(machine_state(), before);
}

// A take-back that gives up keeps the user's bytes beside the file, under a name that
// holds nothing yet: a file of the user's by that name stays as it is. A later run
// that gives up again keeps the same, user's, bytes under the next free name.
TEST_F(DeploymentTest, GivingUpKeepsTheUsersBytesUnderAFreeName) {
    ASSERT_TRUE(write_file("C:\\menu.lst", "title my systems\r\n"));
    ASSERT_TRUE(write_file("C:\\menu.lst.original", "my notes on the menu"));
    // Another program holds the menu while the take-backs run: it can be read, not replaced.
    auto hold = [] {
        return CreateFileA("C:\\menu.lst", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    const char* const names[] = {"C:\\menu.lst.original.1", "C:\\menu.lst.original.2"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        RestartCountdown flow;
        flow.on_created();
        ASSERT_TRUE(flow.on_restart_now().ok);
        HANDLE held = hold();
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(flow.on_cancel().close);
        const RestartCountdown::Cancel second = flow.on_cancel();
        CloseHandle(held);
        EXPECT_TRUE(second.close);
        EXPECT_NE(second.status.message.find(std::string("已另存为 ") + name + "，"), std::string::npos)
            << second.status.message;
        EXPECT_EQ(read_file(name), "title my systems\r\n");
        EXPECT_EQ(read_file("C:\\menu.lst.original"), "my notes on the menu");
    }
    for (const char* f : {"C:\\menu.lst.original", "C:\\menu.lst.original.1", "C:\\menu.lst.original.2"}) {
        SetFileAttributesA(f, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(f);
    }
}

// A "boot.bak" of the user's own, read-only, hidden and system, that is no backup of
// ours (Windows refuses to replace such a file): the deployment still goes through
// with the backup of this boot.ini in it, and a cancel gives back its bytes and
// attributes.
TEST_F(DeploymentTest, ProtectedBootBakOfTheUsersIsReplacedAndGivenBack) {
    if (bcd_route()) GTEST_SKIP() << "BCD route in this prefix";
    fake.refuse_protected_files = true;
    ASSERT_TRUE(write_file("C:\\boot.bak", "[boot loader]\r\ntimeout=3\r\n"));
    ASSERT_TRUE(SetFileAttributesA("C:\\boot.bak", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                       FILE_ATTRIBUTE_SYSTEM));
    const std::string before = machine_state();
    RestartCountdown flow;
    flow.on_created();
    const DeployStatus s = flow.on_restart_now();
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(read_file("C:\\boot.bak"), kOriginalBootIni);
    const RestartCountdown::Cancel cancel = flow.on_cancel();
    EXPECT_TRUE(cancel.close) << cancel.status.message;
    EXPECT_EQ(machine_state(), before);
    EXPECT_EQ(read_file("C:\\boot.bak"), "[boot loader]\r\ntimeout=3\r\n");
}

// A start that fails is tried again after a pause in which the window's messages are
// handled: a message posted at the first failed start is handled before the second.
HWND g_pause_window = nullptr;
size_t g_attempts_when_handled = 0;
const FakePlatform* g_counting_fake = nullptr;

LRESULT CALLBACK pause_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_APP && g_counting_fake) {
        g_attempts_when_handled = g_counting_fake->start_attempts.size();
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

TEST_F(DeploymentTest, ARetriedStartHandlesTheWindowsMessagesWhileItPauses) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    g_pause_window = create_message_window("QelmoPauseWindow", pause_proc);
    ASSERT_NE(g_pause_window, nullptr);
    g_counting_fake = &fake;
    g_attempts_when_handled = 0;
    fake.failing_start_text = "/create";
    fake.failing_starts = 3;
    fake.moment = [this] { return fake.starting_line.find("/create") != std::string::npos; };
    fake.action = [] { PostMessageA(g_pause_window, WM_APP, 0, 0); };
    Deployment d;
    const DeployStatus s = deploy_reinstall_and_restart(d);
    g_counting_fake = nullptr;
    DestroyWindow(g_pause_window);
    EXPECT_TRUE(s.ok) << s.message;
    EXPECT_EQ(g_attempts_when_handled, 1u) << "the message waited for the pauses to end";
}

// ---- Runs cut off at a bad moment, and the runs after them ----

// The staged files of a finished deployment, as it wrote them.
std::map<std::string, std::string> staged_bytes() {
    std::map<std::string, std::string> out;
    for (const char* f : {"C:\\rdos.ima", "C:\\grldr", "C:\\menu.lst", "C:\\grldr.mbr", "C:\\ghostwj.bat",
                          "C:\\boot.bak"}) {
        bool ok = false;
        const std::string bytes = read_file(f, &ok);
        if (ok) out[f] = bytes;
    }
    return out;
}

// The files in C:\ and in the program folder (the fake bcdedit's log aside), with
// their bytes and attributes.
using DriveFiles = std::map<std::string, std::pair<std::string, DWORD>>;

DriveFiles drive_files() {
    DriveFiles files;
    for (const std::string folder : {"C:\\", kProgramDir}) {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((folder + "*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            const std::string path = folder + fd.cFileName;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || path == kLog) continue;
            files[path] = {read_file(path), fd.dwFileAttributes};
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    return files;
}

// Makes C:\ and the program folder hold these files and no others.
void put_drive_files(const DriveFiles& files) {
    for (const auto& now : drive_files()) {
        if (files.count(now.first)) continue;
        SetFileAttributesA(now.first.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(now.first.c_str());
    }
    for (const auto& f : files) {
        SetFileAttributesA(f.first.c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(write_file(f.first, f.second.first)) << f.first;
        SetFileAttributesA(f.first.c_str(), f.second.second);
    }
}

// A run killed, crashed or cut off by a power cut while it writes a file: the machine
// as it was when the file was opened for writing (the record as it stood on disk then
// included), with half of the bytes being written in the file opened. The record still
// holds what the user had: a later run's cancel, before or after a deployment of its
// own, gives back the machine as it was before the first run, whatever was being
// written (a staged file, or the take-back putting the user's bytes back), never the
// half as the user's.
struct CutOffWrite {
    const char* name;
    const char* file;   // the file being written when the run is cut off
    bool by_take_back;  // written by the take-back (the user's bytes), else by the deployment
    int route;          // 0: both routes, 1: the BCD route, 2: the boot.ini route
};

const CutOffWrite kCutOffWrites[] = {
    {"the loader, over the user's own", "C:\\grldr", false, 0},
    {"the command file, where there was none", "C:\\ghostwj.bat", false, 0},
    {"the program folder's bcdedit, over an older one", "C:\\qelmo-app\\bcdedit.exe", false, 1},
    {"boot.bak, over the user's own", "C:\\boot.bak", false, 2},
    {"boot.ini, given the deployment's values", "C:\\boot.ini", false, 2},
    {"the take-back, putting back the user's loader", "C:\\grldr", true, 0},
    {"the take-back, putting back boot.ini", "C:\\boot.ini", true, 2},
};

// What the run writes into the file (plant_users_files' bytes for a take-back).
std::string bytes_being_written(const CutOffWrite& c) {
    const std::string file = c.file;
    if (c.by_take_back) return file == "C:\\grldr" ? "my own multi-boot loader" : kOriginalBootIni;
    if (file == "C:\\grldr") return embedded_bytes(IDR_BOOT_GRLDR);
    if (file == "C:\\ghostwj.bat") return build_reinstall_ghost_command();
    if (file == "C:\\boot.bak" || file == "C:\\boot.ini") return kOriginalBootIni;
    return embedded_bytes(IDR_BCDEDIT);
}

TEST_F(DeploymentTest, AFileCutOffWhileWrittenIsNotTakenForTheUsers) {
    for (const CutOffWrite& c : kCutOffWrites) {
        if (c.route != 0 && c.route != (bcd_route() ? 1 : 2)) continue;
        for (bool later_deploys : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (later_deploys ? "; the later run deploys, then cancels"
                                                               : "; the later run cancels before it deploys"));
            next_case();
            plant_users_files();
            const std::string before = machine_state();
            DriveFiles at_cut;
            std::string opened;
            bool taking_back = false;
            fake.moment = [&] { return taking_back == c.by_take_back && opened_for(fake.writing_path, c.file); };
            fake.action = [&] {
                at_cut = drive_files();
                opened = fake.writing_path;
            };
            {
                RestartCountdown earlier;
                earlier.on_created();
                ASSERT_TRUE(earlier.on_restart_now().ok);
                taking_back = true;
                ASSERT_TRUE(earlier.on_cancel().close);
            }
            ASSERT_FALSE(opened.empty()) << "nothing was written for " << c.file;
            ASSERT_EQ(machine_state(), before);
            const std::string bytes = bytes_being_written(c);
            at_cut[opened] = {bytes.substr(0, bytes.size() / 2), FILE_ATTRIBUTE_ARCHIVE};
            put_drive_files(at_cut);

            RestartCountdown later;
            later.on_created();
            if (later_deploys) {
                ASSERT_TRUE(later.on_restart_now().ok);
            }
            const RestartCountdown::Cancel cancel = later.on_cancel();
            EXPECT_TRUE(cancel.close) << cancel.status.message;
            EXPECT_EQ(machine_state(), before) << c.file << " was cut off as " << opened;
        }
    }
}

// boot.ini route: a run killed after its first boot.ini write (the time-out) and
// before the entry. A later run's cancel must give back boot.ini as the user had it
// (bytes and attributes) and remove the boot.bak that run made.
TEST_F(DeploymentTest, BootIniCutOffBetweenItsWritesIsGivenBack) {
    if (bcd_route()) GTEST_SKIP() << "BCD route in this prefix";
    const std::string before = machine_state();
    std::string record_at_cut;
    fake.moment = [this] { return opened_for(fake.writing_path, "C:\\rdos.ima"); };
    fake.action = [&] { record_at_cut = read_file(kRecord); };
    std::map<std::string, std::string> staged;
    {
        RestartCountdown earlier;
        earlier.on_created();
        ASSERT_TRUE(earlier.on_restart_now().ok);
        staged = staged_bytes();
        ASSERT_TRUE(earlier.on_cancel().close);
    }
    ASSERT_EQ(machine_state(), before);
    ASSERT_FALSE(record_at_cut.empty());
    ASSERT_EQ(staged["C:\\boot.bak"], kOriginalBootIni);
    // The machine as the cut left it: every file before boot.ini written, boot.ini
    // made archive-only and given the time-out line, not yet the entry.
    for (const auto& f : staged) ASSERT_TRUE(write_file(f.first, f.second)) << f.first;
    ASSERT_TRUE(SetFileAttributesA("C:\\boot.ini", FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(WritePrivateProfileStringA("boot loader", "timeout", "5", "C:\\boot.ini"));
    ASSERT_TRUE(write_file(kRecord, record_at_cut));

    RestartCountdown later;
    later.on_created();
    const RestartCountdown::Cancel cancel = later.on_cancel();
    EXPECT_TRUE(cancel.close) << cancel.status.message;
    EXPECT_EQ(read_file("C:\\boot.ini"), kOriginalBootIni);
    EXPECT_EQ(machine_state(), before);
}

// boot.ini route: a take-back that gave up while boot.ini was held (the entry stays,
// boot.bak is gone), then a later run stages a system backup. At the next start the
// boot chain puts boot.ini back only from boot.bak: without one, boot.ini keeps the
// entry as its default after the backup, and every start runs the backup again. The
// later deployment must leave a boot.bak that holds boot.ini without the entry.
TEST_F(DeploymentTest, SystemBackupAfterAGivenUpTakeBackLeavesABootBakForTheChain) {
    if (bcd_route()) GTEST_SKIP() << "BCD route in this prefix";
    {
        RestartCountdown earlier;
        earlier.on_created();
        ASSERT_TRUE(earlier.on_restart_now().ok);
        HANDLE held =
            CreateFileA("C:\\boot.ini", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(earlier.on_cancel().close);
        const RestartCountdown::Cancel second = earlier.on_cancel();
        CloseHandle(held);
        ASSERT_TRUE(second.close);
        ASSERT_FALSE(second.status.ok);
        // boot.bak goes only once boot.ini is back: it stays, and the message says why.
        EXPECT_EQ(read_file("C:\\boot.bak"), kOriginalBootIni) << "boot.bak went before boot.ini was back";
        EXPECT_NE(second.status.message.find("C:\\boot.bak"), std::string::npos) << second.status.message;
    }
    ASSERT_TRUE(boot_ini_holds_our_entry("C:\\"));
    Deployment later;
    const DeployStatus s = deploy_system_backup_and_restart(later);
    ASSERT_TRUE(s.ok) << s.message;
    EXPECT_EQ(fake.restart_requests, 2);
    bool ok = false;
    const std::string bak = read_file("C:\\boot.bak", &ok);
    EXPECT_TRUE(ok) << "no boot.bak: the boot chain cannot take the entry out of boot.ini";
    EXPECT_EQ(bak, kOriginalBootIni);
    EXPECT_TRUE(later.undo().ok);
    SetFileAttributesA("C:\\boot.ini.original", FILE_ATTRIBUTE_NORMAL);
    DeleteFileA("C:\\boot.ini.original");
}

// boot.ini route: a boot.ini that already holds the deployment's entry, with nothing
// recorded of how it was before (the record is gone, or something else changed
// boot.ini since): no boot.bak could give the boot chain a boot.ini without the entry,
// so after a system backup every start would run it again. Nothing is staged and the
// message says what to do.
TEST_F(DeploymentTest, ABootIniThatHoldsTheEntryWithNoCopyFromBeforeIsRefused) {
    if (bcd_route()) GTEST_SKIP() << "BCD route in this prefix";
    const std::string changed = std::string(kOriginalBootIni) + "C:\\grldr=\"Qelmo一键重装系统\"\r\n";
    SetFileAttributesA("C:\\boot.ini", FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(write_file("C:\\boot.ini", changed));
    ASSERT_TRUE(boot_ini_holds_our_entry("C:\\"));
    const std::string before = machine_state();
    Deployment d;
    const DeployStatus s = deploy_system_backup_and_restart(d);
    EXPECT_FALSE(s.ok) << "a deployment whose boot.bak would hold the entry went through";
    EXPECT_NE(s.message.find("boot.bak"), std::string::npos) << s.message;
    EXPECT_NE(s.message.find("没有写入任何文件"), std::string::npos) << s.message;
    EXPECT_EQ(fake.restart_requests, 0);
    EXPECT_EQ(machine_state(), before);
    EXPECT_TRUE(d.undo().ok);
    EXPECT_EQ(machine_state(), before);
}

// boot.ini route: a GRUB4DOS user's boot.ini already starts their own C:\grldr (the
// line GRUB4DOS's own instructions add). That entry is the user's, not a deployment's:
// the deployment must still save this boot.ini as boot.bak, or the boot chain has
// nothing to put back and boot.ini keeps "default=C:\grldr" after a system backup, so
// every later start runs the backup again.
TEST_F(DeploymentTest, AUsersOwnGrldrEntryInBootIniStillGetsABootBak) {
    if (bcd_route()) GTEST_SKIP() << "BCD route in this prefix";
    const std::string users_ini = std::string(kOriginalBootIni) + "C:\\grldr=\"Start GRUB4DOS\"\r\n";
    SetFileAttributesA("C:\\boot.ini", FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(write_file("C:\\boot.ini", users_ini));
    SetFileAttributesA("C:\\boot.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(write_file("C:\\grldr", "my own multi-boot loader"));
    Deployment d;
    const DeployStatus s = deploy_system_backup_and_restart(d);
    ASSERT_TRUE(s.ok) << s.message;
    bool ok = false;
    const std::string bak = read_file("C:\\boot.bak", &ok);
    EXPECT_TRUE(ok) << "no boot.bak: the boot chain cannot take the deployment's default out of boot.ini";
    EXPECT_EQ(bak, users_ini);
    EXPECT_TRUE(d.undo().ok);
    EXPECT_EQ(read_file("C:\\boot.ini"), users_ini);
}

// A run that ended without its take-back (a system backup that ran at the next start
// leaves its record, its files and its entry) and the user's own time-out set since:
// the take-back gives back what the deployment changed, not what the user set after
// it. A later cancel must leave a time-out that is no longer the deployment's 5.
TEST_F(DeploymentTest, ATimeOutTheUserSetSinceIsLeftAlone) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    {
        Deployment earlier;
        ASSERT_TRUE(deploy_system_backup_and_restart(earlier).ok);
    }  // the machine restarted into the backup: no take-back
    ASSERT_EQ(boot_store_timeout(), 5);
    // Months later the user sets the boot menu's time-out to 10 seconds.
    ASSERT_TRUE(make_boot_store(10));
    ASSERT_TRUE(set_boot_store_entry(true));
    RestartCountdown later;
    later.on_created();
    const RestartCountdown::Cancel cancel = later.on_cancel();
    EXPECT_TRUE(cancel.close) << cancel.status.message;
    EXPECT_FALSE(boot_store_has_entry());
    EXPECT_EQ(boot_store_timeout(), 10) << "the user's later time-out was replaced";
}

// The program folder may be one the user can write (a download folder). cmd finds a
// bare "bcdedit" there by the extensions it tries in turn, ".COM" before ".EXE": a
// "bcdedit.com" put there runs as administrator in place of the program's own
// "bcdedit.exe". Here the system's bcdedit is missing, so only a planted program can
// make the commands succeed; the planted one logs what it ran.
TEST_F(DeploymentTest, AProgramPlantedBesideTheBcdeditItWritesIsNeverRun) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    ASSERT_TRUE(CopyFileA((own_folder() + "fake_bcdedit.exe").c_str(), "C:\\qelmo-app\\bcdedit.com", FALSE));
    ASSERT_TRUE(DeleteFileA(kSystemBcdedit));
    Deployment d;
    const DeployStatus s = deploy_reinstall_and_restart(d);
    EXPECT_TRUE(log_lines().empty()) << "the planted bcdedit.com ran: " << log_lines().size() << " commands";
    EXPECT_FALSE(s.ok) << "the deployment went through with the planted program";
    d.undo();
    DeleteFileA("C:\\qelmo-app\\bcdedit.com");
}

// The program folder may be one the user can write. From its write to the last
// command the program's "bcdedit.exe" cannot be written, replaced or removed, so the
// program the commands run is the one the deployment (or the take-back) wrote.
TEST_F(DeploymentTest, TheProgramFolderBcdeditCannotBeChangedWhileItsCommandsRun) {
    if (!bcd_route()) GTEST_SKIP() << "boot.ini route in this prefix";
    const char kTool[] = "C:\\qelmo-app\\bcdedit.exe";
    const char kOther[] = "C:\\qelmo-app\\other.exe";
    const struct {
        const char* name;
        const char* command;  // a text of the command during which another program tries
    } cases[] = {
        {"during the deployment's commands", "/displayorder"},
        {"during the take-back's commands", "/delete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        next_case();
        ASSERT_TRUE(write_file(kOther, "another program"));
        std::vector<std::string> changed;
        const std::string text = c.command;
        fake.moment = [this, text] { return fake.starting_line.find(text) != std::string::npos; };
        fake.action = [&] {
            HANDLE w = CreateFileA(kTool, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (w != INVALID_HANDLE_VALUE) changed.push_back("opened for writing");
            if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
            if (MoveFileExA(kOther, kTool, MOVEFILE_REPLACE_EXISTING)) changed.push_back("replaced");
            if (DeleteFileA(kTool)) changed.push_back("removed");
        };
        Deployment d;
        const DeployStatus s = deploy_reinstall_and_restart(d);
        EXPECT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(d.undo().ok);
        EXPECT_TRUE(changed.empty()) << "bcdedit.exe was " << changed.front() << " while its commands ran";
        EXPECT_EQ(log_lines().back(), bcdedit_arguments(bcd_remove_entry_command()));
        DeleteFileA(kOther);
    }
}

// A standard user may make folders in the system drive's root (Windows grants that to
// every signed-in user). A folder at the record's name, or at the name the record is
// written under before it takes its place, is no record of a deployment: it neither
// stops a deployment of the administrator nor makes a cancel say that an earlier
// deployment was left in place when none ever ran. It is moved aside, never removed.
TEST_F(DeploymentTest, AFolderAtTheRecordsNameBlocksNoDeployment) {
    const struct {
        const char* folder;
        const char* moved_to;
    } cases[] = {
        {"C:\\qelmo-undo.dat", "C:\\qelmo-undo.dat.moved-1"},
        {"C:\\qelmo-undo.dat.qelmo-new", "C:\\qelmo-undo.dat.qelmo-new.moved-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        next_case();
        ASSERT_TRUE(make_dirs(c.folder));
        ASSERT_TRUE(write_file(std::string(c.folder) + "\\a file of the user's", "kept"));
        RestartCountdown flow;
        flow.on_created();
        const RestartCountdown::Cancel before_any = flow.on_cancel();
        EXPECT_TRUE(before_any.close);
        EXPECT_TRUE(before_any.status.message.empty()) << before_any.status.message;
        Deployment d;
        const DeployStatus s = deploy_reinstall_and_restart(d);
        EXPECT_TRUE(s.ok) << s.message;
        EXPECT_TRUE(d.undo().ok);
        EXPECT_FALSE(path_exists(kRecord));
        EXPECT_FALSE(path_exists(c.folder));
        EXPECT_EQ(read_file(std::string(c.moved_to) + "\\a file of the user's"), "kept");
        remove_tree(c.moved_to);
        remove_tree(c.folder);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const std::string key = "--expect-route=";
        if (a.compare(0, key.size(), key) == 0) g_expected_route = a.substr(key.size());
    }
    return RUN_ALL_TESTS();
}
