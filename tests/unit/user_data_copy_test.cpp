// The per-category copy between the user's folders and the data folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "base/percent.h"
#include "backup/user_data_copy.h"
#include "tests/support/test_support.h"

namespace {

struct Shown {
    std::string text;
    int bar;
    std::string percent;
};

class RecordingProgress : public CopyProgress {
public:
    std::vector<Shown> shown;
    int stop_after = -1;  // ask to stop once this many files were shown
    void set_file_text(const std::string& t) override { shown.push_back({t, -1, ""}); }
    void set_bar(int b) override { shown.back().bar = b; }
    void set_percent_text(const std::string& p) override { shown.back().percent = p; }
    bool stop_requested() override { return stop_after >= 0 && static_cast<int>(shown.size()) >= stop_after; }
};

struct PercentCase {
    int i, n, bar;
    const char* text;
};

class PercentTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentTest, BarAndText) {
    EXPECT_EQ(progress_bar_value(GetParam().i, GetParam().n), GetParam().bar);
    EXPECT_EQ(percent_text(GetParam().i, GetParam().n), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, PercentTest,
                         ::testing::Values(PercentCase{1, 3, 33, "33.33%"}, PercentCase{2, 3, 66, "66.67%"},
                                           PercentCase{3, 3, 100, "100.00%"}, PercentCase{1, 8, 12, "12.50%"},
                                           PercentCase{1, 40, 2, "2.50%"}, PercentCase{1, 200000, 0, "0.00%"},
                                           PercentCase{1, 160000, 0, "0.00%"}, PercentCase{1, 1600, 0, "0.06%"}));

class UserDataCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents_ = special_folder_path(CSIDL_PERSONAL);
        ASSERT_FALSE(documents_.empty());
        ASSERT_TRUE(remove_tree(documents_ + "qelmo-test"));
        ASSERT_TRUE(remove_tree("D:\\merrin"));
        ASSERT_TRUE(make_dirs(documents_ + "qelmo-test\\a\\b"));
        ASSERT_TRUE(write_file(documents_ + "qelmo-test\\top.txt", "top"));
        ASSERT_TRUE(write_file(documents_ + "qelmo-test\\a\\b\\c.txt", "deep"));
        ASSERT_TRUE(write_file(documents_ + "qelmo-test\\a\\hidden.txt", "hidden"));
        ASSERT_TRUE(SetFileAttributesA((documents_ + "qelmo-test\\a\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    }
    void TearDown() override {
        remove_tree(documents_ + "qelmo-test");
        remove_tree("D:\\merrin");
    }
    std::string documents_;
};

TEST_F(UserDataCopyTest, BackupShowsEachFileThenRestorePutsThemBack) {
    // Only our own tree under the documents folder: anything else the prefix put
    // there would change the counts.
    std::vector<std::string> before;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((documents_ + "*.*").c_str(), &fd);
    int others = 0;
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            if (n != "." && n != ".." && n != "qelmo-test") ++others;
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    ASSERT_EQ(others, 0) << "the test prefix's documents folder is expected to be empty";

    // An older copy in the backup is overwritten.
    ASSERT_TRUE(make_dirs("D:\\merrin\\备份资料\\我的文档\\qelmo-test"));
    ASSERT_TRUE(write_file("D:\\merrin\\备份资料\\我的文档\\qelmo-test\\top.txt", "stale"));

    std::vector<std::string> list;
    RecordingProgress progress;
    CategoryCopyResult r =
        copy_user_data_category(UserDataCategory::documents, CopyDirection::backup, "D:\\merrin", list, progress);
    EXPECT_EQ(r.files, 3);
    EXPECT_EQ(r.copied, 3);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(list.size(), 3u);
    ASSERT_EQ(progress.shown.size(), 3u);
    const std::string prefix = "当前我的文档备份";
    EXPECT_EQ(progress.shown[0].text, prefix + "1/3");
    EXPECT_EQ(progress.shown[0].bar, 33);
    EXPECT_EQ(progress.shown[0].percent, "33.33%");
    EXPECT_EQ(progress.shown[1].text, prefix + "2/3");
    EXPECT_EQ(progress.shown[1].bar, 66);
    EXPECT_EQ(progress.shown[1].percent, "66.67%");
    EXPECT_EQ(progress.shown[2].text, prefix + "3/3");
    EXPECT_EQ(progress.shown[2].bar, 100);
    EXPECT_EQ(progress.shown[2].percent, "100.00%");

    const std::string backup = "D:\\merrin\\备份资料\\我的文档\\qelmo-test\\";
    EXPECT_EQ(read_file(backup + "top.txt"), "top");
    EXPECT_EQ(read_file(backup + "a\\b\\c.txt"), "deep");
    EXPECT_EQ(read_file(backup + "a\\hidden.txt"), "hidden");

    // Change one original, delete another, add one the backup lacks; then restore.
    ASSERT_TRUE(write_file(documents_ + "qelmo-test\\top.txt", "changed"));
    ASSERT_TRUE(remove_tree(documents_ + "qelmo-test\\a"));
    ASSERT_TRUE(write_file(documents_ + "qelmo-test\\new.txt", "not in the backup"));

    RecordingProgress restore_progress;
    r = copy_user_data_category(UserDataCategory::documents, CopyDirection::restore, "D:\\merrin", list,
                                restore_progress);
    EXPECT_EQ(r.copied, 3);
    ASSERT_FALSE(restore_progress.shown.empty());
    EXPECT_EQ(restore_progress.shown.back().text, std::string("当前我的文档恢复") + "3/3");
    EXPECT_EQ(read_file(documents_ + "qelmo-test\\top.txt"), "top");
    EXPECT_EQ(read_file(documents_ + "qelmo-test\\a\\b\\c.txt"), "deep");
    EXPECT_EQ(read_file(documents_ + "qelmo-test\\a\\hidden.txt"), "hidden");
    EXPECT_EQ(read_file(documents_ + "qelmo-test\\new.txt"), "not in the backup");
    EXPECT_EQ(read_file(backup + "top.txt"), "top") << "the backup itself is unchanged";
}

TEST_F(UserDataCopyTest, EmptyCategoryShowsNothingAndStopRequestEndsAfterTheCurrentFile) {
    std::vector<std::string> list{"stale entry"};
    RecordingProgress nothing;
    CategoryCopyResult r =
        copy_tree_with_progress("D:\\merrin\\empty\\", "D:\\merrin\\out\\", "p", list, nothing);
    EXPECT_EQ(r.files, 0);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(nothing.shown.empty());

    RecordingProgress stopping;
    stopping.stop_after = 1;
    r = copy_tree_with_progress(documents_ + "qelmo-test\\", "D:\\merrin\\out\\", "p", list, stopping);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.copied, 1);
    EXPECT_EQ(stopping.shown.size(), 1u);
}

// Names holding 0x5C as the second byte of a double-byte character (淺色, 祈禱, x‐y.txt)
// land at their own places on both sides, and no stray folder is made.
TEST_F(UserDataCopyTest, DoubleByteNamesLandAtTheirPlaces) {
    const std::string source = "D:\\merrin\\src\\", target = "D:\\merrin\\out\\";
    const std::string shallow = "\x9C\x5C\xC9\xAB";  // 淺色
    const std::string prayer = "\xC6\xED\xB6\x5C";   // 祈禱
    const std::string dash = "x\xA9\x5Cy.txt";       // x‐y.txt
    ASSERT_TRUE(make_dirs(source));
    ASSERT_TRUE(CreateDirectoryA((source + shallow).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((source + prayer).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((source + shallow + "\\" + prayer).c_str(), nullptr));
    ASSERT_TRUE(write_file(source + shallow + "\\a.txt", "a"));
    ASSERT_TRUE(write_file(source + prayer + "\\b.txt", "b"));
    ASSERT_TRUE(write_file(source + dash, "dash"));
    ASSERT_TRUE(write_file(source + shallow + "\\" + prayer + "\\" + dash, "deep dash"));
    const auto files = files_below(source);
    const auto folders = folders_below(source);
    ASSERT_EQ(files.size(), 4u);
    ASSERT_EQ(folders.size(), 3u);

    std::vector<std::string> list;
    RecordingProgress progress;
    CategoryCopyResult r = copy_tree_with_progress(source, target, "p", list, progress);
    EXPECT_EQ(r.files, 4);
    EXPECT_EQ(r.copied, 4);
    EXPECT_EQ(files_below(target), files);
    EXPECT_EQ(folders_below(target), folders) << "no stray folder";
}

TEST_F(UserDataCopyTest, FailedCopiesAreCounted) {
    // The target is a file where the backup's folder should be: nothing can be copied.
    ASSERT_TRUE(make_dirs("D:\\merrin"));
    ASSERT_TRUE(write_file("D:\\merrin\\blocked", "x"));
    std::vector<std::string> list;
    RecordingProgress progress;
    CategoryCopyResult r =
        copy_tree_with_progress(documents_ + "qelmo-test\\", "D:\\merrin\\blocked\\", "p", list, progress);
    EXPECT_EQ(r.files, 3);
    EXPECT_EQ(r.failed, 3);
    EXPECT_EQ(r.copied, 0);
}

}  // namespace
