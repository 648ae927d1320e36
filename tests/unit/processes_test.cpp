// Finding processes by name and ending them.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <vector>

#include "base/platform.h"
#include "base/processes.h"
#include "tests/driver/driver.h"
#include "tests/support/test_support.h"

namespace {

const char kFolder[] = "D:\\process-test";
const char kName[] = "QelmoSleeperTest.Exe";

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        make_dirs(kFolder);
        exe = std::string(kFolder) + "\\" + kName;
        ASSERT_TRUE(CopyFileA(driver::beside_test_exe("qelmo_sleeper.exe").c_str(), exe.c_str(), FALSE));
    }
    void TearDown() override {
        programs.clear();
        Sleep(200);
        remove_tree(kFolder);
    }
    driver::Program& start() {
        programs.emplace_back(new driver::Program());
        EXPECT_TRUE(programs.back()->start(exe));
        return *programs.back();
    }
    std::string exe;
    std::vector<std::unique_ptr<driver::Program>> programs;
};

TEST_F(ProcessTest, FindIgnoresCaseUnlessAsked) {
    driver::Program& p = start();
    EXPECT_EQ(find_process_id("qelmosleepertest.exe"), static_cast<int32_t>(p.pid()));
    EXPECT_EQ(find_process_id("QELMOSLEEPERTEST.EXE", false), static_cast<int32_t>(p.pid()));
    EXPECT_EQ(find_process_id(kName, true), static_cast<int32_t>(p.pid()));
    EXPECT_EQ(find_process_id("qelmosleepertest.exe", true), 0);
    EXPECT_EQ(find_process_id("no-such-program.exe"), 0);
}

TEST_F(ProcessTest, FindReturnsTheFirstMatchOfTheSnapshot) {
    const DWORD a = start().pid(), b = start().pid();
    DWORD first = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 e = {};
    e.dwSize = sizeof e;
    for (BOOL more = Process32First(snap, &e); more && !first; more = Process32Next(snap, &e))
        if (e.th32ProcessID == a || e.th32ProcessID == b) first = e.th32ProcessID;
    CloseHandle(snap);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(find_process_id(kName), static_cast<int32_t>(first));
}

TEST_F(ProcessTest, TerminateEndsTheProcessWithCodeZero) {
    driver::Program& p = start();
    EXPECT_TRUE(terminate_process(static_cast<int32_t>(p.pid())));
    DWORD code = 1234;
    ASSERT_TRUE(p.wait_exit(10000, &code));
    EXPECT_EQ(code, 0u);
}

TEST(Processes, TerminateOfPidZeroIsFalse) { EXPECT_FALSE(terminate_process(0)); }

TEST(Processes, CurrentProcessId) { EXPECT_EQ(get_current_process_id(), static_cast<int32_t>(GetCurrentProcessId())); }

}  // namespace

// Waits up to 30 s for a started process and closes its handle: its exit code, or
// STILL_ACTIVE when it had not ended (it is ended then).
static DWORD exit_code_of(HANDLE process) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, 30000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process, &code);
    } else {
        TerminateProcess(process, 1);
    }
    CloseHandle(process);
    return code;
}

// The deployment's hidden commands ("cmd /c bcdedit ...") run as administrator: the
// shell they name must be the system's, never a "cmd.exe" that lies in the folder
// the program was started from or whichever folder is current (a file dialog makes
// the folder the user browsed to current).
TEST(HiddenCommand, TheShellIsTheSystemsWhateverTheCurrentFolderHolds) {
    const std::string folder = "D:\\planted-shell";
    make_dirs(folder);
    ASSERT_TRUE(CopyFileA(driver::beside_test_exe("qelmo_sleeper.exe").c_str(), (folder + "\\cmd.exe").c_str(), FALSE));
    char before[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, before), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    unsigned long error = 0;
    HANDLE process = real_platform().start_hidden_process("cmd /c exit 5", "", &error);
    SetCurrentDirectoryA(before);
    ASSERT_NE(process, nullptr) << "error " << error;
    // The system's shell ends at once with the code it was asked for; the planted one
    // (a copy of a program that waits a minute, then ends with 7) would still run.
    EXPECT_EQ(exit_code_of(process), 5u);
    remove_tree(folder);
}

TEST(HiddenCommand, TheProgramOfABareNameIsTheSystemFoldersOnly) {
    struct Row {
        const char* name;
        std::string line, folder, program;
    };
    const Row rows[] = {
        {"shell", "cmd /c bcdedit /timeout 5", "C:\\windows\\system32", "C:\\windows\\system32\\cmd.exe"},
        {"folder with its backslash", "cmd /c exit", "C:\\windows\\system32\\", "C:\\windows\\system32\\cmd.exe"},
        {"name with its extension", "cmd.exe /c exit", "C:\\w", "C:\\w\\cmd.exe"},
        {"name alone", "cmd", "C:\\w", "C:\\w\\cmd.exe"},
        {"a path of its own", "C:\\tools\\x.exe /a", "C:\\w", ""},
        {"a relative path", "sub\\x.exe", "C:\\w", ""},
        {"a quoted name", "\"cmd\" /c exit", "C:\\w", ""},
        {"no system folder", "cmd /c exit", "", ""},
        {"empty line", "", "C:\\w", ""},
        // The second byte of 淺 is "\": not a folder.
        {"double-byte name", "\xDC\x5C /c", "C:\\w", "C:\\w\\\xDC\x5C.exe"},
    };
    for (const Row& row : rows) EXPECT_EQ(system_program_of(row.line, row.folder), row.program) << row.name;
}

// The hidden commands name "bcdedit" bare, and cmd tries the extensions of PATHEXT in
// turn (".COM" before ".EXE") in the current folder first: their environment keeps
// PATHEXT to ".EXE", so a "bcdedit.com" put beside the program's "bcdedit.exe" is
// never run in its place.
TEST(HiddenCommand, TheEnvironmentKeepsPathextToExe) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::wstring block, expected;
    } rows[] = {
        {"replaced where it stands", L"A=1\0PATHEXT=.COM;.EXE;.BAT\0Z=2\0\0"s, L"A=1\0PATHEXT=.EXE\0Z=2\0\0"s},
        {"its name in another case", L"A=1\0PathExt=.COM;.EXE\0\0"s, L"A=1\0PATHEXT=.EXE\0\0"s},
        {"added where it sorts", L"=C:=C:\\x\0ALLUSERSPROFILE=a\0Path=b\0TEMP=c\0\0"s,
         L"=C:=C:\\x\0ALLUSERSPROFILE=a\0Path=b\0PATHEXT=.EXE\0TEMP=c\0\0"s},
        {"added at the end", L"A=1\0B=2\0\0"s, L"A=1\0B=2\0PATHEXT=.EXE\0\0"s},
        {"given twice", L"PATHEXT=.COM\0pathext=.BAT\0\0"s, L"PATHEXT=.EXE\0\0"s},
        {"a name that begins like it", L"PATHEXTRA=1\0\0"s, L"PATHEXT=.EXE\0PATHEXTRA=1\0\0"s},
        {"an empty environment", L"\0\0"s, L"PATHEXT=.EXE\0\0"s},
        {"values outside code page 936 kept", L"A=\x0915\x0916\0\0"s, L"A=\x0915\x0916\0PATHEXT=.EXE\0\0"s},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(environment_with_exe_only(row.block) == row.expected) << row.name;
    }
}

TEST(HiddenCommand, TheShellSeesPathextKeptToExe) {
    unsigned long error = 0;
    HANDLE process = real_platform().start_hidden_process(
        "cmd /c if \"%PATHEXT%\"==\".EXE\" (exit 3) else (exit 4)", "", &error);
    ASSERT_NE(process, nullptr) << "error " << error;
    EXPECT_EQ(exit_code_of(process), 3u);
}
