// Data folder choice on the test prefix's drives D:, E: and F:, with the free space
// of each drive given by a fake platform.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "tests/support/test_support.h"

namespace {

struct DataFolderCase {
    const char* name;
    std::map<char, int64_t> free_bytes;
    std::string windows_dir;
    std::vector<std::string> folders_before;  // created before the call
    std::vector<std::string> files_before;
    std::string expected;
    std::vector<std::string> created;      // folders that must exist afterwards
    std::vector<std::string> not_created;  // paths that must not exist afterwards
    std::set<char> read_only_drives = {};  // drives that refuse every file write
};

void clean_drives() {
    for (const char* d : {"D:\\merrin", "E:\\merrin", "F:\\merrin"}) ASSERT_TRUE(remove_tree(d)) << d;
}

class DataFolderTest : public ::testing::TestWithParam<DataFolderCase> {
protected:
    void SetUp() override { clean_drives(); }
    void TearDown() override { clean_drives(); }
};

TEST_P(DataFolderTest, ChoosesTheExpectedFolder) {
    const DataFolderCase& c = GetParam();
    FakePlatform fake;
    fake.free_bytes = c.free_bytes;
    fake.windows_dir = c.windows_dir;
    fake.read_only_drives = c.read_only_drives;
    ScopedPlatform use(&fake);
    for (const std::string& f : c.folders_before) ASSERT_TRUE(make_dirs(f)) << f;
    for (const std::string& f : c.files_before) ASSERT_TRUE(write_file(f, "not a folder")) << f;

    EXPECT_EQ(choose_data_folder(), c.expected);

    for (const std::string& f : c.created) EXPECT_TRUE(is_directory(f)) << f;
    for (const std::string& f : c.not_created) EXPECT_FALSE(path_exists(f)) << f;
    for (const std::string& f : c.files_before) EXPECT_TRUE(is_file(f)) << f << " must stay a file";
}

const int64_t k5GiBInKB = 5242880;

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolderTest,
    ::testing::Values(
        DataFolderCase{"ExistingFolderWinsOverSpace",
                       {{'D', 100 * kGiB}, {'E', 100 * kGiB}},
                       "C:\\windows",
                       {"F:\\merrin"},
                       {},
                       "F:\\merrin",
                       {"F:\\merrin"},
                       {"D:\\merrin", "E:\\merrin", "F:\\merrin\\备份资料"}},
        DataFolderCase{"FirstDriveWithFiveGiB",
                       {{'D', 4 * kGiB}, {'E', 6 * kGiB}},
                       "C:\\windows",
                       {},
                       {},
                       "E:\\merrin",
                       {"E:\\merrin", "E:\\merrin\\备份资料"},
                       {"D:\\merrin"}},
        DataFolderCase{"ExactlyFiveGiBQualifies",
                       {{'D', k5GiBInKB * kKiB - 1}, {'E', k5GiBInKB * kKiB}},
                       "C:\\windows",
                       {},
                       {},
                       "E:\\merrin",
                       {"E:\\merrin", "E:\\merrin\\备份资料"},
                       {"D:\\merrin"}},
        DataFolderCase{"OneKBShortDoesNotQualify",
                       {{'D', (k5GiBInKB - 1) * kKiB + 1023}},
                       "C:\\windows",
                       {},
                       {},
                       "D:\\merrin",
                       {},
                       {"D:\\merrin"}},
        DataFolderCase{"OnlyDriveCGivesDWithoutCreating", {}, "C:\\windows", {}, {}, "D:\\merrin", {}, {"D:\\merrin"}},
        DataFolderCase{"AFileNamedMerrinIsNotAFolder",
                       {{'E', 10 * kGiB}},
                       "C:\\windows",
                       {},
                       {"D:\\merrin"},
                       "E:\\merrin",
                       {"E:\\merrin\\备份资料"},
                       {"F:\\merrin"}},
        DataFolderCase{"SystemDriveIsSkippedWithItsFolder",
                       {{'D', 1 * kGiB}, {'E', 100 * kGiB}, {'F', 6 * kGiB}},
                       "E:\\WINDOWS",
                       {"E:\\merrin"},
                       {},
                       "F:\\merrin",
                       {"F:\\merrin", "F:\\merrin\\备份资料"},
                       {"E:\\merrin\\备份资料", "D:\\merrin"}},
        DataFolderCase{"FallbackAvoidsTheSystemDrive", {}, "D:\\Windows", {}, {}, "E:\\merrin", {}, {"E:\\merrin"}},
        // A drive is taken only when the folder is there after creating it and can be
        // written; otherwise the next letter is looked at.
        DataFolderCase{"AFileNamedMerrinOnADriveWithRoomIsPassedOver",
                       {{'D', 100 * kGiB}, {'E', 100 * kGiB}},
                       "C:\\windows",
                       {},
                       {"D:\\merrin"},
                       "E:\\merrin",
                       {"E:\\merrin", "E:\\merrin\\备份资料"},
                       {"F:\\merrin"}},
        DataFolderCase{"AWriteProtectedDriveIsPassedOverAndLeftAsItWas",
                       {{'D', 100 * kGiB}, {'E', 100 * kGiB}},
                       "C:\\windows",
                       {},
                       {},
                       "E:\\merrin",
                       {"E:\\merrin", "E:\\merrin\\备份资料"},
                       {"D:\\merrin", "F:\\merrin"},
                       {'D'}},
        DataFolderCase{"NoDriveThatCanBeWrittenGivesDWithoutAFolder",
                       {{'D', 100 * kGiB}, {'E', 100 * kGiB}},
                       "C:\\windows",
                       {},
                       {"E:\\merrin"},
                       "D:\\merrin",
                       {},
                       {"D:\\merrin"},
                       {'D'}}),
    [](const ::testing::TestParamInfo<DataFolderCase>& i) { return std::string(i.param.name); });

// On Windows an empty card reader or a drive without its medium may answer a look
// with a "no disk" box: the drives are looked at with critical-error boxes off, and
// the mode the process had is given back afterwards.
TEST(DataFolderProbes, RunWithoutCriticalErrorBoxesAndRestoreTheMode) {
    clean_drives();
    FakePlatform fake;
    ScopedPlatform use(&fake);
    const UINT before = SetErrorMode(SEM_NOGPFAULTERRORBOX);

    EXPECT_EQ(choose_data_folder(), "D:\\merrin");

    const UINT after = SetErrorMode(before);
    EXPECT_EQ(after, static_cast<UINT>(SEM_NOGPFAULTERRORBOX)) << "the earlier mode is given back";
    ASSERT_EQ(fake.error_modes_at_free_space_reads.size(), 23u) << "D: to Z:";
    for (size_t i = 0; i < fake.error_modes_at_free_space_reads.size(); ++i) {
        const UINT mode = fake.error_modes_at_free_space_reads[i];
        EXPECT_TRUE(mode & SEM_FAILCRITICALERRORS) << "drive " << static_cast<char>('D' + i);
        EXPECT_TRUE(mode & SEM_NOGPFAULTERRORBOX) << "the earlier mode is kept beside it";
    }
}

}  // namespace
