// The three Ghost command lines over a fake disk probe, and "ghostwj.bat".
#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "state/app_state.h"
#include "deploy/ghost_command.h"
#include "deploy/system_image.h"
#include "tests/support/test_support.h"

namespace {

// Every test in this fixture starts from a reset application state with a fake platform whose
// drive table maps a letter to a pair of device number and partition number; C holds the Windows
// folder and D the data folder.
class GhostCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_app_state();
        fake.windows_dir = "C:\\windows";
        // C on device 0, partition 1, which the Ghost lines write as "1:1" because the disk number
        // is the device number plus one.
        fake.numbers['C'] = {0, 1};
        // D on device 0, partition 5, written "1:5" in the lines.
        fake.numbers['D'] = {0, 5};
        app().data_folder = "D:\\merrin";
        app().selected_section = "win7";
    }
    // Declared before use, so the fake exists when use takes its address and is destroyed only
    // after use has gone.
    FakePlatform fake;
    ScopedPlatform use{&fake};
};

TEST_F(GhostCommandTest, DiskNumberIsDeviceNumberPlusOneAndPartitionIsUnchanged) {
    // Device 2 and partition 7 give disk 3 and partition 7.
    fake.numbers['E'] = {2, 7};
    EXPECT_EQ(get_ghost_disk_number("E:\\anything"), 3);
    EXPECT_EQ(get_partition_number("E:\\anything"), 7);
    EXPECT_EQ(get_ghost_disk_number("E"), 3);  // only the first byte counts
    // Q has no entry in the fake's table, so both lookups give -1.
    EXPECT_EQ(get_ghost_disk_number("Q:\\"), -1);
    EXPECT_EQ(get_partition_number("Q:\\"), -1);
    EXPECT_EQ(get_ghost_disk_number(""), -1);
    // The first byte of a network path is a backslash, which no entry matches.
    EXPECT_EQ(get_partition_number("\\\\server\\share"), -1);
}

// One row holds the fake drive table, the data folder and section, and the exact install, backup
// and restore lines expected from them.
struct LineCase {
    const char* name;
    const char* windows_dir;
    std::map<char, StorageNumber> numbers;
    const char* data_folder;
    const char* section;
    const char* restore_path;
    const char* install;
    const char* backup;
    const char* restore;
};

class GhostLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(GhostLineTable, Lines) {
    const LineCase& c = GetParam();
    // The parameterised suite has no fixture, so each row resets the state and installs its own
    // fake here.
    init_app_state();
    FakePlatform fake;
    fake.windows_dir = c.windows_dir;
    fake.numbers = c.numbers;
    ScopedPlatform use(&fake);
    app().data_folder = c.data_folder;
    app().selected_section = c.section;
    EXPECT_EQ(build_reinstall_ghost_command(), c.install);
    EXPECT_EQ(build_system_backup_ghost_command(), c.backup);
    EXPECT_EQ(build_system_restore_ghost_command(c.restore_path), c.restore);
}

// In each line the data folder's drive letter and colon become disk:partition, and the rest of the
// path follows. The install image is the section name plus ".gho", and the backup always writes
// talvo.gho. The destination or source is the drive of the Windows folder. A drive missing from
// the table gives -1:-1.
INSTANTIATE_TEST_SUITE_P(
    Table, GhostLineTable,
    ::testing::Values(
        LineCase{"first_disk", "C:\\windows", {{'C', {0, 1}}, {'D', {0, 5}}}, "D:\\merrin", "win7",
                 "D:\\merrin\\talvo.gho",
                 "ghost.exe -clone,mode=pload,src=1:5\\merrin\\win7.gho:1,dst=1:1 -fx -sure -rb",
                 "ghost.exe -nousb -clone,mode=pdump,src=1:1,dst=1:5\\merrin\\talvo.gho -sure -fro -rb -z",
                 "ghost.exe -clone,mode=pload,src=1:5\\merrin\\talvo.gho:1,dst=1:1 -fx -sure -rb"},
        // The install line names disk 1 always; the restore line the system drive's own disk.
        LineCase{"system_on_second_disk", "C:\\windows", {{'C', {1, 2}}, {'E', {0, 1}}}, "E:\\merrin", "xp",
                 "E:\\merrin\\talvo.gho",
                 "ghost.exe -clone,mode=pload,src=1:1\\merrin\\xp.gho:1,dst=1:2 -fx -sure -rb",
                 "ghost.exe -nousb -clone,mode=pdump,src=2:2,dst=1:1\\merrin\\talvo.gho -sure -fro -rb -z",
                 "ghost.exe -clone,mode=pload,src=1:1\\merrin\\talvo.gho:1,dst=2:2 -fx -sure -rb"},
        LineCase{"data_drive_unopenable", "C:\\windows", {{'C', {0, 1}}}, "D:\\merrin", "win7", "D:\\merrin\\a.gho",
                 "ghost.exe -clone,mode=pload,src=-1:-1\\merrin\\win7.gho:1,dst=1:1 -fx -sure -rb",
                 "ghost.exe -nousb -clone,mode=pdump,src=1:1,dst=-1:-1\\merrin\\talvo.gho -sure -fro -rb -z",
                 "ghost.exe -clone,mode=pload,src=-1:-1\\merrin\\a.gho:1,dst=1:1 -fx -sure -rb"},
        LineCase{"network_path_and_gbk_bytes", "D:\\WINDOWS", {{'D', {0, 3}}, {'E', {1, 1}}}, "E:\\merrin",
                 "深度 win7", "\\\\server\\share\\系统 备份.gho",
                 "ghost.exe -clone,mode=pload,src=2:1\\merrin\\深度 win7.gho:1,dst=1:3 -fx -sure -rb",
                 "ghost.exe -nousb -clone,mode=pdump,src=1:3,dst=2:1\\merrin\\talvo.gho -sure -fro -rb -z",
                 "ghost.exe -clone,mode=pload,src=-1:-1server\\share\\系统 备份.gho:1,dst=1:3 -fx -sure -rb"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(GhostCommandTest, CommandFileHoldsExactlyTheLineBytes) {
    const std::string line = build_reinstall_ghost_command();
    // A longer stale file must be replaced whole.
    ASSERT_TRUE(write_file("C:\\ghostwj.bat", std::string(1000, 'x')));
    EXPECT_EQ(ghost_command_file_path(), "C:\\ghostwj.bat");
    ASSERT_TRUE(write_ghost_command_file(line));
    bool ok = false;
    const std::string on_disk = read_file("C:\\ghostwj.bat", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(on_disk, line);
    EXPECT_EQ(on_disk.size(), line.size());
    // The file holds the bare line with no line ending after it.
    EXPECT_EQ(on_disk.find_first_of("\r\n"), std::string::npos);
    DeleteFileA("C:\\ghostwj.bat");
}

TEST_F(GhostCommandTest, CommandFileThatCannotBeWrittenIsReported) {
    ASSERT_TRUE(write_file("C:\\ghostwj.bat", "old"));
    // A share mode of 0 keeps every other open from succeeding while this handle is held.
    HANDLE held = CreateFileA("C:\\ghostwj.bat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(write_ghost_command_file("ghost.exe"));
    CloseHandle(held);
    // A failed write leaves the earlier content in place.
    EXPECT_EQ(read_file("C:\\ghostwj.bat"), "old");
    DeleteFileA("C:\\ghostwj.bat");
}

}  // namespace

// A restore image path goes into the Ghost line and "ghostwj.bat" only when it cannot
// change the command.
TEST(RestorePathCheck, RefusesWhatWouldChangeTheCommand) {
    // Each row pairs a path with the text its refusal must name, or nullptr when the path is
    // accepted. The accepted rows contain "D:", so a colon right after the drive letter passes,
    // while any later colon is refused.
    const struct {
        const char* path;
        const char* shown;  // what the message names; nullptr: the path is accepted
    } cases[] = {
        {"D:\\merrin\\talvo.gho", nullptr},
        {"E:\\images\\win7-x64_v2.gho", nullptr},
        {"D:\\系统\\备份.gho", nullptr},
        {"D:\\my image.gho", "空格"},
        {"   ", "空格"},
        {"D:\\a\tb.gho", "控制字符"},
        {"D:\\a\x7f.gho", "控制字符"},
        {"D:\\a&del.gho", "“&”"},
        {"D:\\a|b.gho", "“|”"},
        {"D:\\a<b.gho", "“<”"},
        {"D:\\a>b.gho", "“>”"},
        {"D:\\a^b.gho", "“^”"},
        {"D:\\%TEMP%.gho", "“%”"},
        {"D:\\a\"b.gho", "“\"”"},
        {"D:\\a,dst=2:1.gho", "“,”"},
        {"D:\\a=b.gho", "“=”"},
        {"D:\\a;b.gho", "“;”"},
        {"D:\\a.gho:1", "“:”"},
        // DOS reads the batch file byte by byte: a character whose second byte is 0x7C,
        // 0x5E or 0x5C (東, 億, 區, 淺) is refused, and named whole in the message.
        {"D:\\\x96\x7C\\talvo.gho", "“\x96\x7C”"},       // 東
        {"D:\\\x83\x7C\\a.gho", "“\x83\x7C”"},           // 億
        {"D:\\\x85\x5E\\a.gho", "“\x85\x5E”"},           // 區
        {"D:\\\x9C\x5C\xC9\xAB\\a.gho", "“\x9C\x5C”"},  // 淺色
        // Other second bytes are plain characters.
        {"D:\\\xCF\xB5\xCD\xB3\\\xB0\x40\xB0\x7E.gho", nullptr},  // 系统, 癅 and 皛 (second bytes @ and ~)
        {"D:\\\xCF\xB5|a.gho", "“|”"},
    };
    for (const auto& c : cases) {
        // An empty message means the path is accepted.
        const std::string message = unsafe_restore_path_message(c.path);
        if (!c.shown) {
            EXPECT_EQ(message, "") << c.path;
        } else {
            // A refused path's message must hold the fixed prefix followed directly by the row's
            // shown text, so a double-byte character has to be named whole.
            EXPECT_NE(message.find(std::string("含有") + c.shown), std::string::npos) << c.path << ": " << message;
        }
    }
}
