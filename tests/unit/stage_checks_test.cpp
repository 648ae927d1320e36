// The checks before anything is staged: a restore image's path and place, the room a
// system backup needs, the machine, and the exact narrowing of a chosen name.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/wide_path.h"
#include "deploy/deployment.h"
#include "deploy/stage_checks.h"
#include "state/app_state.h"
#include "tests/support/test_support.h"

namespace {

// A case: its input and a piece of the message, nullptr when it passes.
struct FormCase {
    const char* path;
    const char* said;
};

TEST(RestorePathForm, AFullPathWithBackslashesAndNoLostCharacter) {
    const FormCase cases[] = {
        {"D:\\merrin\\talvo.gho", nullptr},
        {"d:\\a.gho", nullptr},
        {"E:\\系统\\备份.gho", nullptr},
        {"D:\\\x9C\x5C\xC9\xAB\\a.gho", nullptr},  // 淺色: its "\" byte is no separator (the Ghost line's check refuses it)
        {"D:merrin\\talvo.gho", "完整路径"},
        {"D:/merrin/talvo.gho", "完整路径"},
        {"D:\\merrin/talvo.gho", "完整路径"},
        {"\\\\server\\share\\a.gho", "完整路径"},
        {"merrin\\talvo.gho", "完整路径"},
        {"1:\\a.gho", "完整路径"},
        {"D:\\", "完整路径"},
        {"   ", "完整路径"},
        {"E:\\images\\?\\x.gho", "代码页"},
        {"E:\\images\\??\\x.gho", "代码页"},
        {"E:\\images\\x?.gho", "代码页"},
        // Levels that Windows rewrites before it looks, which Ghost reads as written.
        {"D:\\merrin\\talvo.gho.", "改写"},
        {"D:\\merrin\\talvo.gho..", "改写"},
        {"D:\\merrin\\talvo.gho\\.", "改写"},
        {"D:\\merrin\\.\\talvo.gho", "改写"},
        {"D:\\other\\..\\merrin\\talvo.gho", "改写"},
        {"D:\\merrin.\\talvo.gho", "改写"},
        {"D:\\merrin \\talvo.gho", "改写"},
        {"D:\\merrin\\\\talvo.gho", "改写"},
        {"D:\\merrin\\talvo.gho\\", "改写"},
        {"D:\\.merrin\\.talvo.gho", nullptr},  // a name may begin with a dot
        {"D:\\merrin\\talvo.gho.1.gho", nullptr},
        {"D:\\\xD5\xE2.\\a.gho", "改写"},  // 这. (a double-byte character, then the dot)
    };
    for (const FormCase& c : cases) {
        const std::string message = restore_path_form_message(c.path);
        if (!c.said) {
            EXPECT_EQ(message, "") << c.path;
        } else {
            EXPECT_NE(message.find(c.said), std::string::npos) << c.path << ": " << message;
            EXPECT_NE(message.find(c.path), std::string::npos) << "the message shows the path: " << message;
        }
    }
}

TEST(RestoreImage, AFileOffThePartitionItRestores) {
    const struct {
        const char* name;
        PathKind kind;
        bool on_system;
        const char* said;
    } cases[] = {
        {"file elsewhere", PathKind::file, false, nullptr},
        {"file on the system partition", PathKind::file, true, "要还原的分区"},
        {"missing on the system partition", PathKind::missing, true, "要还原的分区"},
        {"missing", PathKind::missing, false, "找不到系统镜像"},
        {"folder", PathKind::folder, false, "是一个文件夹"},
    };
    for (const auto& c : cases) {
        RestoreImageFacts facts;
        facts.kind = c.kind;
        facts.on_system_partition = c.on_system;
        const std::string message = restore_image_message("E:\\a.gho", facts);
        if (!c.said) {
            EXPECT_EQ(message, "") << c.name;
        } else {
            EXPECT_NE(message.find(c.said), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find("没有写入任何文件"), std::string::npos) << c.name;
        }
    }
}

constexpr int64_t kMiB = 1024 * 1024;

TEST(BackupRoom, FreeSpaceAndTheEarlierBackupAgainstTheUsedSpacePlusAMargin) {
    EXPECT_EQ(system_dump_estimate(10 * kGiB), 10 * kGiB + 256 * kMiB);
    const struct {
        const char* name;
        int64_t used, free, earlier;
        const char* said;  // nullptr: room enough
    } cases[] = {
        {"plenty", 10 * kGiB, 30 * kGiB, 0, nullptr},
        {"just enough", 10 * kGiB, 10 * kGiB + 256 * kMiB, 0, nullptr},
        {"a byte short", 10 * kGiB, 10 * kGiB + 256 * kMiB - 1, 0, "需要约 10.25 GB"},
        {"no compression credit", 10 * kGiB, 6 * kGiB, 0, "只有 6.00 GB 可用"},
        {"the earlier backup makes room", 10 * kGiB, 9 * kGiB, 2 * kGiB, nullptr},
        {"the earlier backup is not enough", 10 * kGiB, 8 * kGiB, 1 * kGiB, "旧备份 talvo.gho 的 1.00 GB"},
        {"an empty drive still needs the margin", 0, 255 * kMiB, 0, "需要约 0.25 GB"},
        {"system space unknown", -1, 30 * kGiB, 0, "无法读取 C:"},
        {"data space unknown", 10 * kGiB, -1, 0, "无法读取 D:"},
    };
    for (const auto& c : cases) {
        BackupRoom room;
        room.system_used = c.used;
        room.data_free = c.free;
        room.earlier_backup = c.earlier;
        const std::string message = backup_room_message("D:", room);
        if (!c.said) {
            EXPECT_EQ(message, "") << c.name;
        } else {
            EXPECT_NE(message.find(c.said), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find("没有写入任何文件"), std::string::npos) << c.name;
        }
    }
}

TEST(BackupRoom, GigabytesWithTwoDecimals) {
    EXPECT_EQ(gigabytes_text(0, true), "0.00 GB");
    EXPECT_EQ(gigabytes_text(1, true), "0.01 GB");
    EXPECT_EQ(gigabytes_text(1, false), "0.00 GB");
    EXPECT_EQ(gigabytes_text(10 * kGiB + 256 * kMiB, true), "10.25 GB");
    EXPECT_EQ(gigabytes_text(10 * kGiB + 256 * kMiB, false), "10.25 GB");
    EXPECT_EQ(gigabytes_text(10 * kGiB + 256 * kMiB + 1, true), "10.26 GB");
    EXPECT_EQ(gigabytes_text(1536 * kGiB, false), "1536.00 GB");
}

TEST(NarrowExactly, ACharacterTheCodePageLacksBecomesAQuestionMark) {
    EXPECT_EQ(narrow_exactly(L"E:\\images\\x.gho"), "E:\\images\\x.gho");
    EXPECT_EQ(narrow_exactly(L"\u7CFB\u7EDF"), "系统");
    EXPECT_EQ(narrow_exactly(L"\u0101"), "\xA8\xA1");               // ā, a pinyin letter of the code page
    EXPECT_EQ(narrow_exactly(L"E:\\\uD55C\uAD6D\\x"), "E:\\??\\x");  // 한국
    EXPECT_EQ(narrow_exactly(L"\u00E4"), "?");                       // ä: never a look-alike "a"
    EXPECT_EQ(narrow_exactly(L"a\U0001F600b"), "a?b");               // beyond 16 bits: one character
}

// The facts gathered for a path and for a backup, with a platform the test sets.
class StageChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_app_state();
        app().data_folder = "D:\\stagecheck\\merrin";
        fake.windows_dir = "C:\\windows";
        fake.numbers['C'] = {0, 1};
        fake.numbers['D'] = {0, 2};
        fake.numbers['E'] = {1, 1};
        fake.volumes['C'] = {40 * kGiB, 30 * kGiB};
        fake.free_bytes['D'] = 100 * kGiB;
        remove_tree("D:\\stagecheck");
        ASSERT_TRUE(make_dirs("D:\\stagecheck\\images"));
        ASSERT_TRUE(write_file("D:\\stagecheck\\images\\a.gho", "image"));
    }
    void TearDown() override { remove_tree("D:\\stagecheck"); }

    FakePlatform fake;
    ScopedPlatform scoped{&fake};
};

TEST_F(StageChecksTest, RestoreFromAnImageOnTheSystemVolumeUnderAnyLetterIsRefused) {
    EXPECT_EQ(system_restore_refusal("D:\\stagecheck\\images\\a.gho"), "");
    EXPECT_NE(system_restore_refusal("c:\\stagecheck.gho").find("要还原的分区"), std::string::npos);
    // F: is another letter for the system volume (its disk and partition are C:'s).
    fake.numbers['F'] = {0, 1};
    EXPECT_NE(system_restore_refusal("F:\\a.gho").find("要还原的分区"), std::string::npos);
    // E: is partition 1 of another disk: not the system partition, but no image there.
    EXPECT_NE(system_restore_refusal("E:\\stagecheck-none.gho").find("找不到系统镜像"), std::string::npos);
    EXPECT_NE(system_restore_refusal("D:\\stagecheck\\images").find("是一个文件夹"), std::string::npos);
    // The Ghost line's byte checks come before the file system is asked.
    EXPECT_NE(system_restore_refusal("D:\\stagecheck\\a&b.gho").find("“&”"), std::string::npos);
}

TEST_F(StageChecksTest, TheMachineIsAskedFirst) {
    fake.firmware = FirmwareType::uefi;
    EXPECT_NE(machine_refusal().find("UEFI"), std::string::npos);
    EXPECT_EQ(system_restore_refusal("D:\\stagecheck\\images\\a.gho"), machine_refusal());
    EXPECT_EQ(system_backup_refusal(), machine_refusal());
    EXPECT_FALSE(path_exists("D:\\stagecheck\\merrin")) << "a refused backup made its folder";
    fake.firmware = FirmwareType::bios;
    EXPECT_EQ(machine_refusal(), "");  // this prefix takes the BCD route
}

TEST_F(StageChecksTest, BackupMakesItsFolderAndCountsTheEarlierBackup) {
    EXPECT_EQ(system_backup_refusal(), "");
    EXPECT_TRUE(is_directory("D:\\stagecheck\\merrin")) << "the data folder is made, every level";

    // 1 KiB used (needed: the margin and 1 KiB); the drive is 512 bytes short of it
    // but for the earlier backup of 1 KiB, which the dump replaces.
    fake.volumes['C'] = {40 * kGiB, 40 * kGiB - 1024};
    fake.free_bytes['D'] = 256 * kMiB + 512;
    EXPECT_NE(system_backup_refusal().find("空间不够"), std::string::npos);
    ASSERT_TRUE(write_file("D:\\stagecheck\\merrin\\talvo.gho", std::string(1024, 'x')));
    EXPECT_EQ(system_backup_refusal(), "");
}

TEST_F(StageChecksTest, BackupRefusesAFolderNamedLikeTheBackupAndADataFolderOnTheSystemVolume) {
    ASSERT_TRUE(make_dirs("D:\\stagecheck\\merrin\\talvo.gho"));
    EXPECT_NE(system_backup_refusal().find("是一个文件夹"), std::string::npos);
    ASSERT_TRUE(remove_tree("D:\\stagecheck\\merrin\\talvo.gho"));
    fake.numbers['D'] = {0, 1};  // D: is another letter for the system volume
    EXPECT_NE(system_backup_refusal().find("系统分区上"), std::string::npos);
}

// Names that Windows rewrites before it looks (a level ending in dots, a "\." level
// at the end) reach a file of another name: the check finds "a.gho", while Ghost at
// the next start is given the path as typed and looks for that name.
TEST_F(StageChecksTest, RestorePathThatWindowsRewritesBeforeItLooksIsRefused) {
    for (const char* path : {"D:\\stagecheck\\images\\a.gho.", "D:\\stagecheck\\images\\a.gho..",
                             "D:\\stagecheck\\images\\a.gho\\."}) {
        EXPECT_NE(system_restore_refusal(path), "") << path << ": accepted, though no file has that name";
    }
}

TEST_F(StageChecksTest, BackupWhoseFolderCannotBeMadeIsRefused) {
    ASSERT_TRUE(write_file("D:\\stagecheck\\merrin", "a file"));
    const std::string message = system_backup_refusal();
    EXPECT_NE(message.find("无法建立数据文件夹 D:\\stagecheck\\merrin"), std::string::npos) << message;
    EXPECT_EQ(read_file("D:\\stagecheck\\merrin"), "a file");
}

}  // namespace

namespace {

// The real platform's figures, as the backup's check reads them.
TEST(RealPlatform, VolumeSpaceOfADriveAndNoneOfAMissingOne) {
    int64_t total = -1, total_free = -1;
    ASSERT_TRUE(real_platform().volume_space("C:\\", &total, &total_free));
    EXPECT_GT(total, 0);
    EXPECT_GE(total, total_free);
    EXPECT_GE(total_free, 0);
    EXPECT_FALSE(real_platform().volume_space("Q:\\", &total, &total_free));
}

}  // namespace
