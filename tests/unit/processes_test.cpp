// Finding processes by name and ending them.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <vector>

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
