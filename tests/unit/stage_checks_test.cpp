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
    using Kind = VolumePlace::Kind;
    const struct {
        const char* name;
        PathKind kind;
        bool on_system;
        Kind place;
        const char* said;
    } cases[] = {
        {"file off the system partition, on its drive", PathKind::file, false, Kind::on_its_drive, nullptr},
        {"file on the system partition", PathKind::file, true, Kind::on_its_drive, "要还原的分区"},
        {"missing on the system partition", PathKind::missing, true, Kind::unknown, "要还原的分区"},
        {"missing", PathKind::missing, false, Kind::unknown, "找不到系统镜像"},
        {"folder", PathKind::folder, false, Kind::on_its_drive, "是一个文件夹"},
        {"file behind a link to another volume", PathKind::file, false, Kind::elsewhere, "不在 E: 的分区上"},
        {"file that cannot be placed", PathKind::file, false, Kind::unknown, "无法确定系统镜像 E:\\a.gho 所在的分区"},
    };
    for (const auto& c : cases) {
        RestoreImageFacts facts;
        facts.kind = c.kind;
        facts.on_system_partition = c.on_system;
        facts.place.kind = c.place;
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

TEST(VolumePlaceMessage, WhatDoesNotLieOnItsDrivesVolumeIsNamed) {
    VolumePlace place;
    place.kind = VolumePlace::Kind::on_its_drive;
    EXPECT_EQ(volume_place_message("数据文件夹", "D:\\merrin", place), "");
    place.kind = VolumePlace::Kind::elsewhere;
    const std::string elsewhere = volume_place_message("数据文件夹", "D:\\merrin", place);
    EXPECT_EQ(elsewhere.rfind("数据文件夹 D:\\merrin 不在 D: 的分区上：", 0), 0u) << elsewhere;
    EXPECT_NE(elsewhere.find("文件夹链接"), std::string::npos) << elsewhere;
    EXPECT_NE(elsewhere.find("没有写入任何文件，计算机不会重新启动"), std::string::npos) << elsewhere;
    place.kind = VolumePlace::Kind::unknown;
    place.error = 21;
    const std::string unknown = volume_place_message("系统镜像", "E:\\a.gho", place);
    EXPECT_NE(unknown.find("无法确定系统镜像 E:\\a.gho 所在的分区（错误 21）"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("没有写入任何文件"), std::string::npos) << unknown;
}

// The install's image, when it is no file: the folder's text is the install click's.
TEST(InstallImageMessage, AFolderAsTheClickSaysItAndNothingThere) {
    EXPECT_EQ(install_image_message("D:\\merrin\\win7.gho", PathKind::file), "");
    EXPECT_EQ(install_image_message("D:\\merrin\\win7.gho", PathKind::folder),
              "D:\\merrin\\win7.gho 是一个文件夹，不是系统镜像：无法下载或安装这个系统。请把这个文件夹删除或改名后再安装。");
    const std::string missing = install_image_message("D:\\merrin\\win7.gho", PathKind::missing);
    EXPECT_EQ(missing.rfind("找不到系统镜像 D:\\merrin\\win7.gho：", 0), 0u) << missing;
    EXPECT_NE(missing.find("没有写入任何文件，计算机不会重新启动"), std::string::npos) << missing;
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

// A folder link (a junction, or a volume mounted in a folder, as Windows has them)
// on the way to the image: Windows follows it, but the Ghost line names the image by
// the letter's partition and the path below it, and Ghost at the next start reads
// that partition's own folders, where the link leads nowhere. Here it leads to the
// system volume: the image is on the partition the restore writes over.
TEST_F(StageChecksTest, RestoreImageBehindAFolderLinkIsRefused) {
    ASSERT_TRUE(make_dirs("C:\\stagecheck-sys"));
    ASSERT_TRUE(write_file("C:\\stagecheck-sys\\a.gho", "image"));
    ASSERT_TRUE(make_folder_link(L"D:\\stagecheck\\mnt", L"C:\\stagecheck-sys"));
    const std::string message = system_restore_refusal("D:\\stagecheck\\mnt\\a.gho");
    remove_tree("D:\\stagecheck\\mnt");
    remove_tree("C:\\stagecheck-sys");
    EXPECT_NE(message, "") << "an image reached through a folder link (here: on C:) was accepted";
}

// The same link as the data folder itself: Windows measures the data drive and
// finds the earlier backup on C: (behind the link), while the Ghost line names the
// data drive's own partition and "\\stagecheck\\merrin\\talvo.gho" there.
TEST_F(StageChecksTest, BackupIntoADataFolderThatIsAFolderLinkIsRefused) {
    ASSERT_TRUE(make_dirs("C:\\stagecheck-sys"));
    ASSERT_TRUE(write_file("C:\\stagecheck-sys\\talvo.gho", "earlier backup"));
    ASSERT_TRUE(make_folder_link(L"D:\\stagecheck\\merrin", L"C:\\stagecheck-sys"));
    const std::string message = system_backup_refusal();
    remove_tree("D:\\stagecheck\\merrin");
    remove_tree("C:\\stagecheck-sys");
    EXPECT_NE(message, "") << "a data folder that is a link (here: to C:) was accepted";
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

// A link to another volume than the system's: Windows finds the image, Ghost would
// not (it reads D:'s own partition); a link to the system volume is the partition the
// restore writes over.
TEST_F(StageChecksTest, RestoreImageBehindALinkSaysWhereItLies) {
    ASSERT_TRUE(make_dirs("E:\\stagecheck-e"));
    ASSERT_TRUE(write_file("E:\\stagecheck-e\\a.gho", "image"));
    ASSERT_TRUE(make_folder_link(L"D:\\stagecheck\\to-e", L"E:\\stagecheck-e"));
    ASSERT_TRUE(make_dirs("C:\\stagecheck-sys"));
    ASSERT_TRUE(write_file("C:\\stagecheck-sys\\a.gho", "image"));
    ASSERT_TRUE(make_folder_link(L"D:\\stagecheck\\to-c", L"C:\\stagecheck-sys"));
    const std::string to_e = system_restore_refusal("D:\\stagecheck\\to-e\\a.gho");
    const std::string to_c = system_restore_refusal("D:\\stagecheck\\to-c\\a.gho");
    const std::string direct = system_restore_refusal("E:\\stagecheck-e\\a.gho");
    remove_tree("D:\\stagecheck\\to-e");
    remove_tree("D:\\stagecheck\\to-c");
    remove_tree("E:\\stagecheck-e");
    remove_tree("C:\\stagecheck-sys");
    EXPECT_NE(to_e.find("不在 D: 的分区上"), std::string::npos) << to_e;
    EXPECT_NE(to_c.find("要还原的分区"), std::string::npos) << to_c;
    EXPECT_EQ(direct, "") << "the same image by its own drive's path";
}

// The earlier backup frees room on the data drive only where it lies on it: a
// "talvo.gho" that is a link to a file on another volume is not counted.
TEST_F(StageChecksTest, BackupCountsNoEarlierBackupThatALinkPutsOnAnotherVolume) {
    fake.volumes['C'] = {40 * kGiB, 40 * kGiB - 1024};  // 1 KiB used
    fake.free_bytes['D'] = 256 * kMiB + 512;              // 512 bytes short but for 1 KiB
    ASSERT_TRUE(make_dirs("D:\\stagecheck\\merrin"));
    ASSERT_TRUE(make_dirs("E:\\stagecheck-e"));
    ASSERT_TRUE(write_file("E:\\stagecheck-e\\talvo.gho", std::string(1024, 'x')));
    ASSERT_TRUE(make_file_link(L"D:\\stagecheck\\merrin\\talvo.gho", L"E:\\stagecheck-e\\talvo.gho"));
    const std::string linked = system_backup_refusal();
    ASSERT_TRUE(remove_links_on_host(L"D:\\stagecheck\\merrin\\talvo.gho", true));
    remove_tree("E:\\stagecheck-e");
    EXPECT_NE(linked.find("空间不够"), std::string::npos) << "the linked file was counted: " << linked;
    ASSERT_TRUE(write_file("D:\\stagecheck\\merrin\\talvo.gho", std::string(1024, 'x')));
    EXPECT_EQ(system_backup_refusal(), "") << "the same backup on the data drive counts";
}

TEST_F(StageChecksTest, BackupIntoADataFolderLinkedToAnotherVolumeIsRefused) {
    ASSERT_TRUE(make_dirs("E:\\stagecheck-e"));
    ASSERT_TRUE(make_folder_link(L"D:\\stagecheck\\merrin", L"E:\\stagecheck-e"));
    const std::string message = system_backup_refusal();
    remove_tree("D:\\stagecheck\\merrin");
    remove_tree("E:\\stagecheck-e");
    EXPECT_NE(message.find("数据文件夹 D:\\stagecheck\\merrin 不在 D: 的分区上"), std::string::npos) << message;
}

// The install click asks what the deployment would refuse and is known before the
// download: the machine, both drives' numbers, the data folder's partition and volume.
TEST_F(StageChecksTest, InstallClickAsksTheMachineTheDrivesAndTheDataFolder) {
    EXPECT_EQ(install_click_refusal(), "") << "a data folder not made yet (the download makes it)";
    ASSERT_TRUE(make_dirs("D:\\stagecheck\\merrin"));
    EXPECT_EQ(install_click_refusal(), "");
    fake.firmware = FirmwareType::uefi;
    EXPECT_EQ(install_click_refusal(), machine_refusal());
    fake.firmware = FirmwareType::bios;
    for (const char letter : {'D', 'C'}) {
        const StorageNumber kept = fake.numbers[letter];
        fake.numbers.erase(letter);
        EXPECT_EQ(install_click_refusal(),
                  "无法确定 " + std::string(1, letter) + ": 所在的磁盘和分区：没有写入任何文件，计算机不会重新启动");
        fake.numbers[letter] = kept;
    }
    fake.numbers['D'] = fake.numbers['C'];  // D: is another letter for the system volume
    EXPECT_NE(install_click_refusal().find("数据文件夹 D:\\stagecheck\\merrin 在要重装的系统分区（C:）上"),
              std::string::npos);
}

TEST_F(StageChecksTest, InstallClickRefusesADataFolderThatIsALink) {
    ASSERT_TRUE(make_dirs("C:\\stagecheck-sys"));
    ASSERT_TRUE(make_dirs("E:\\stagecheck-e"));
    ASSERT_TRUE(make_folder_link(L"D:\\stagecheck\\merrin", L"C:\\stagecheck-sys"));
    const std::string to_c = install_click_refusal();
    remove_tree("D:\\stagecheck\\merrin");
    ASSERT_TRUE(make_folder_link(L"D:\\stagecheck\\merrin", L"E:\\stagecheck-e"));
    const std::string to_e = install_click_refusal();
    remove_tree("D:\\stagecheck\\merrin");
    remove_tree("C:\\stagecheck-sys");
    remove_tree("E:\\stagecheck-e");
    EXPECT_NE(to_c.find("在要重装的系统分区（C:）上"), std::string::npos) << to_c;
    EXPECT_NE(to_e.find("不在 D: 的分区上"), std::string::npos) << to_e;
}

// Right before the install's deployment writes: the image is still a file, on the
// data drive's own volume, off the system partition.
TEST_F(StageChecksTest, InstallImageMustStillBeAFileOnTheDataDrive) {
    app().selected_section = "win7";
    const std::string image = "D:\\stagecheck\\merrin\\win7.gho";
    EXPECT_EQ(install_image_path(), image);
    EXPECT_EQ(install_image_refusal().rfind("找不到系统镜像 " + image, 0), 0u) << "nothing there";
    ASSERT_TRUE(make_dirs(image));
    EXPECT_EQ(install_image_refusal(), install_image_message(image, PathKind::folder));
    ASSERT_TRUE(remove_tree(image));
    ASSERT_TRUE(write_file(image, "image"));
    EXPECT_EQ(install_image_refusal(), "");
    fake.numbers['D'] = fake.numbers['C'];
    EXPECT_NE(install_image_refusal().find("在要重装的系统分区"), std::string::npos);
    fake.numbers['D'] = {0, 2};

    ASSERT_TRUE(remove_tree(image));
    ASSERT_TRUE(make_dirs("C:\\stagecheck-sys"));
    ASSERT_TRUE(write_file("C:\\stagecheck-sys\\win7.gho", "image"));
    ASSERT_TRUE(make_dirs("E:\\stagecheck-e"));
    ASSERT_TRUE(write_file("E:\\stagecheck-e\\win7.gho", "image"));
    ASSERT_TRUE(make_file_link(widen(image), L"C:\\stagecheck-sys\\win7.gho"));
    const std::string to_c = install_image_refusal();
    ASSERT_TRUE(remove_links_on_host(widen(image), true));
    ASSERT_TRUE(make_file_link(widen(image), L"E:\\stagecheck-e\\win7.gho"));
    const std::string to_e = install_image_refusal();
    ASSERT_TRUE(remove_links_on_host(widen(image), true));
    remove_tree("C:\\stagecheck-sys");
    remove_tree("E:\\stagecheck-e");
    EXPECT_NE(to_c.find("系统镜像 " + image + " 在要重装的系统分区（C:）上"), std::string::npos) << to_c;
    EXPECT_NE(to_e.find("系统镜像 " + image + " 不在 D: 的分区上"), std::string::npos) << to_e;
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
