// Data folder choice on the test prefix's drives D:, E: and F:, with the free space
// of each drive given by a fake platform.
#include <gtest/gtest.h>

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
        DataFolderCase{"FallbackAvoidsTheSystemDrive", {}, "D:\\Windows", {}, {}, "E:\\merrin", {}, {"E:\\merrin"}}),
    [](const ::testing::TestParamInfo<DataFolderCase>& i) { return std::string(i.param.name); });

}  // namespace
