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

// Two copies of the program started together on a machine without a data folder probe
// the same new folder at the same moment. The other copy's probe file, open with no
// sharing while this copy probes, must not make this copy pass the drive over: the two
// would then run with different data folders. The probe is this process's own and goes
// when it is closed.
class AnotherCopyProbingAtOnce : public FakePlatform {
public:
    int64_t free_bytes_available(const std::string& root) override {
        if (root == "D:\\" && others_probes.empty()) {
            EXPECT_TRUE(make_dirs("D:\\merrin"));
            // Under the name this program once used for every copy, and under the name a
            // copy with another process id uses.
            const std::string other_id = std::to_string(GetCurrentProcessId() + 4);
            for (const std::string& name : {std::string("qelmo-write-test.tmp"), "qelmo-write-test-" + other_id + ".tmp"})
                others_probes.push_back(CreateFileA(("D:\\merrin\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                                    CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        }
        return FakePlatform::free_bytes_available(root);
    }
    std::vector<HANDLE> others_probes;
};

TEST(DataFolderProbes, AnotherCopysProbeAtTheSameMomentDoesNotPassTheDriveOver) {
    clean_drives();
    AnotherCopyProbingAtOnce fake;
    fake.free_bytes = {{'D', 100 * kGiB}, {'E', 100 * kGiB}};
    ScopedPlatform use(&fake);

    const std::string chosen = choose_data_folder();
    const std::vector<std::string> left = folders_below("D:\\merrin\\");
    const std::map<std::string, std::string> files = files_below("D:\\merrin\\");
    for (HANDLE h : fake.others_probes) {
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }

    EXPECT_EQ(chosen, "D:\\merrin");
    EXPECT_EQ(left, std::vector<std::string>({"备份资料"}));
    EXPECT_EQ(files.size(), 2u) << "this copy's probe file is gone; the other copy's two are open";
    clean_drives();
}

}  // namespace
