// The per-category copy between the user's folders and the data folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/percent.h"
#include "backup/file_walk.h"
#include "backup/user_data_copy.h"
#include "base/handles.h"
#include "base/platform.h"
#include "base/wide_path.h"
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
        documents_ = narrow(special_folder_path(CSIDL_PERSONAL));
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
    // One run of the documents category between the documents and D:\merrin.
    CategoryCopyResult copy_documents(CopyDirection direction) {
        RecordingProgress progress;
        return copy_user_data_category(UserDataCategory::documents, direction, "D:\\merrin", list_, progress);
    }
    std::string documents_;
    std::vector<std::wstring> list_;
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

    std::vector<std::wstring> list;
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
    std::vector<std::wstring> list{L"stale entry"};
    RecordingProgress nothing;
    CategoryCopyResult r =
        copy_tree_with_progress(L"D:\\merrin\\empty\\", L"D:\\merrin\\out\\", "p", list, nothing);
    EXPECT_EQ(r.files, 0);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(nothing.shown.empty());

    RecordingProgress stopping;
    stopping.stop_after = 1;
    r = copy_tree_with_progress(widen(documents_ + "qelmo-test\\"), L"D:\\merrin\\out\\", "p", list, stopping);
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

    std::vector<std::wstring> list;
    RecordingProgress progress;
    CategoryCopyResult r = copy_tree_with_progress(widen(source), widen(target), "p", list, progress);
    EXPECT_EQ(r.files, 4);
    EXPECT_EQ(r.copied, 4);
    EXPECT_EQ(files_below(target), files);
    EXPECT_EQ(folders_below(target), folders) << "no stray folder";
}

TEST_F(UserDataCopyTest, FailedCopiesAreCounted) {
    // The target is a file where the backup's folder should be: nothing can be copied.
    ASSERT_TRUE(make_dirs("D:\\merrin"));
    ASSERT_TRUE(write_file("D:\\merrin\\blocked", "x"));
    std::vector<std::wstring> list;
    RecordingProgress progress;
    CategoryCopyResult r =
        copy_tree_with_progress(widen(documents_ + "qelmo-test\\"), L"D:\\merrin\\blocked\\", "p", list, progress);
    EXPECT_EQ(r.files, 3);
    EXPECT_EQ(r.failed, 3);
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(r.failed_names, list) << "each file that could not be copied is named";
}

// A read-only document: its backup copy is read-only too (a copy carries its source's
// attributes), and Windows refuses to replace a read-only file by a move (the
// platform here refuses as Windows does). Every backup still replaces the copy with
// the document's current version, and a restore brings the backup's version back
// over the user's read-only file, as the user asked.
TEST_F(UserDataCopyTest, AReadOnlyDocumentIsBackedUpEveryTimeAndRestored) {
    FakePlatform windows;
    windows.refuse_protected_files = true;
    ScopedPlatform installed(&windows);
    const std::string document = documents_ + "qelmo-test\\top.txt";
    const std::string copy = "D:\\merrin\\备份资料\\我的文档\\qelmo-test\\top.txt";
    const auto rewrite = [](const std::string& path, const std::string& bytes) {
        return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL) && write_file(path, bytes) &&
               SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    };
    std::shared_ptr<void> writable(nullptr, [&](void*) {
        SetFileAttributesA(document.c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    });
    const DWORD read_only = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    for (const char* version : {"first", "second"}) {
        SCOPED_TRACE(version);
        ASSERT_TRUE(rewrite(document, version));
        const CategoryCopyResult r = copy_documents(CopyDirection::backup);
        EXPECT_EQ(r.failed_names, std::vector<std::wstring>{});
        EXPECT_EQ(r.copied, 3);
        EXPECT_EQ(read_file(copy), version);
        EXPECT_EQ(GetFileAttributesA(copy.c_str()), read_only);
    }

    ASSERT_TRUE(rewrite(document, "changed since"));
    const CategoryCopyResult r = copy_documents(CopyDirection::restore);
    EXPECT_EQ(r.failed_names, std::vector<std::wstring>{});
    EXPECT_EQ(read_file(document), "second");
    EXPECT_EQ(GetFileAttributesA(document.c_str()), read_only);
    EXPECT_EQ(windows.refused_moves, 0) << "a move over a read-only file was tried";
}

// The id of a process that has ended; `process` keeps it from being given to another
// process while the test runs.
DWORD ended_process_id(Handle& process) {
    unsigned long error = 0;
    process.reset(real_platform().start_hidden_process("cmd /c exit 0", "", &error));
    if (!process || WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) return 0;
    return GetProcessId(process.get());
}

// A copy killed midway leaves its temporary file beside its target. The walk never
// lists such a file, so a backup does not keep it and a restore does not carry it
// into the user's folders; and a run removes those it finds in the backup tree,
// unless their process still runs (a copy under way, here this process's own). What
// lies in the user's folders is the user's: it is left alone.
TEST_F(UserDataCopyTest, LeftOverTemporaryFilesAreNeitherCarriedNorKept) {
    Handle ended;
    const DWORD dead = ended_process_id(ended);
    ASSERT_NE(dead, 0u);
    const auto temporary = [](DWORD process_id, int number) {
        return "~qelmo" + std::to_string(process_id) + "-" + std::to_string(number) + ".tmp";
    };
    const std::string backup = "D:\\merrin\\备份资料\\我的文档\\qelmo-test\\";
    const std::string mine = documents_ + "qelmo-test\\";
    const std::string under_way = temporary(GetCurrentProcessId(), 999999);
    ASSERT_TRUE(make_dirs(backup + "a"));
    ASSERT_TRUE(write_file(backup + temporary(dead, 1), "killed backup"));
    ASSERT_TRUE(write_file(backup + "a\\" + temporary(dead, 2), "killed backup"));
    ASSERT_TRUE(write_file(backup + under_way, "a copy under way"));
    ASSERT_TRUE(write_file(mine + temporary(dead, 3), "killed restore"));

    CategoryCopyResult r = copy_documents(CopyDirection::backup);
    EXPECT_EQ(r.files, 3);
    EXPECT_EQ(r.copied, 3);
    EXPECT_EQ(files_below(backup).size(), 4u) << "the three documents and the copy under way";
    EXPECT_EQ(read_file(backup + under_way), "a copy under way");
    EXPECT_FALSE(path_exists(backup + temporary(dead, 3))) << "carried into the backup";
    EXPECT_EQ(read_file(mine + temporary(dead, 3)), "killed restore");

    ASSERT_TRUE(write_file(backup + "a\\" + temporary(dead, 4), "killed backup"));
    r = copy_documents(CopyDirection::restore);
    EXPECT_EQ(r.files, 3);
    EXPECT_EQ(r.copied, 3);
    const std::map<std::string, std::string> expected_mine = {{"top.txt", "top"},
                                                              {"a\\b\\c.txt", "deep"},
                                                              {"a\\hidden.txt", "hidden"},
                                                              {temporary(dead, 3), "killed restore"}};
    EXPECT_EQ(files_below(mine), expected_mine);
    EXPECT_FALSE(path_exists(backup + "a\\" + temporary(dead, 4)));
    EXPECT_EQ(read_file(backup + under_way), "a copy under way");
}

// A Documents folder redirected to a share (\\server\share\..., as offices have
// it) is reached through the share's long-path form: every file, at every name and
// depth, is backed up onto the data drive and restored onto the share, and the
// restore makes the share's subfolders that were removed again.
TEST(ShareTest, AFolderOnAShareIsBackedUpAndRestored) {
    const std::wstring share = make_share(L"qelmo-srv", L"home");
    ASSERT_FALSE(share.empty()) << "Wine serves no share here";
    const std::wstring documents = share + L"me\\Documents\\", backup = L"D:\\share-backup\\";
    std::shared_ptr<void> clean(nullptr, [&](void*) {
        remove_tree(share + L"me");
        remove_tree(backup);
    });
    ASSERT_TRUE(remove_tree(backup));
    std::map<std::wstring, std::string> originals = write_far_files(documents);
    ASSERT_EQ(originals.size(), 2u);
    originals[L"top.txt"] = "top";
    originals[L"a\\b\\c.txt"] = "deep";
    ASSERT_TRUE(make_dirs(documents + L"a\\b"));
    ASSERT_TRUE(write_file(documents + L"top.txt", "top"));
    ASSERT_TRUE(write_file(documents + L"a\\b\\c.txt", "deep"));

    std::vector<std::wstring> list;
    RecordingProgress progress;
    CategoryCopyResult r = copy_tree_with_progress(documents, backup, "p", list, progress, CopyDirection::backup);
    EXPECT_EQ(r.copied, 4);
    EXPECT_TRUE(r.unlisted_folders.empty());
    EXPECT_TRUE(files_below(backup) == originals) << "the backup is not the share's files byte for byte";

    // Every folder below the documents goes, and one file changes; the restore brings
    // them back as they were.
    for (const auto& f : files_below(documents))
        if (f.first.find(L'\\') != std::wstring::npos)
            ASSERT_TRUE(remove_tree(documents + f.first.substr(0, f.first.find(L'\\'))));
    ASSERT_TRUE(write_file(documents + L"top.txt", "changed"));
    RecordingProgress restore_progress;
    r = copy_tree_with_progress(backup, documents, "p", list, restore_progress, CopyDirection::restore);
    EXPECT_EQ(r.failed_names, std::vector<std::wstring>{});
    EXPECT_EQ(r.copied, 4);
    EXPECT_TRUE(files_below(documents) == originals) << "the share's files did not all come back";
}

// Below a share the folders are created level by level as on a drive: the server
// and share are taken to exist, never created; a share that is not there fails.
TEST(ShareTest, FoldersAreCreatedBelowTheShare) {
    const std::wstring share = make_share(L"qelmo-srv", L"made");
    ASSERT_FALSE(share.empty()) << "Wine serves no share here";
    std::shared_ptr<void> clean(nullptr, [&](void*) { remove_tree(share + L"a"); });
    std::wstring path = share + L"a\\b";
    EXPECT_EQ(create_directory_path(path), 1);
    EXPECT_EQ(path, share + L"a\\b\\");
    EXPECT_TRUE(is_directory(share + L"a\\b"));
    EXPECT_EQ(create_directory_path(path), 0);
    std::wstring root = share.substr(0, share.size() - 1);
    EXPECT_EQ(create_directory_path(root), 0);
    std::wstring elsewhere = L"\\\\qelmo-srv\\no-such-share\\a";
    EXPECT_EQ(create_directory_path(elsewhere), -1);
}

// The walk and the copy reach every name and every depth. A folder that cannot be
// listed and a file that cannot be read (both held open with no sharing, as another
// program can hold them) are named, each in a list of its own (a folder ending with
// "\"): a folder is never counted as a file. A folder link is neither entered nor
// counted. Each case: what is made below the source, what it holds open, and what
// must land below the target.
struct WalkCopyCase {
    const char* name;
    std::map<std::wstring, std::string> files;  // below the source root
    std::vector<std::wstring> held;             // below the source root, held open
    std::wstring link;                          // a folder link below the source root, or none
    std::map<std::wstring, std::string> copied; // below the target root afterwards
    std::vector<std::wstring> failed;           // files below the source root, in the order met
    std::vector<std::wstring> unread;           // folders below the source root, in the order met
};

void PrintTo(const WalkCopyCase& c, std::ostream* os) { *os << c.name; }

std::wstring levels(int count, int width) {
    std::wstring path;
    for (int i = 0; i < count; ++i) path += std::wstring(static_cast<size_t>(width), static_cast<wchar_t>(L'a' + i)) + L"\\";
    return path;
}

const std::wstring kKoreanFolder = L"\xD55C\xAD6D\\";   // 한국
const std::wstring kSevenLevels = levels(7, 40);         // with deep.txt: 295 characters
const std::wstring kTwelveLevels = levels(12, 40);

class WalkCopyTest : public ::testing::TestWithParam<WalkCopyCase> {
protected:
    const std::wstring base = L"D:\\walkcopy\\", source = base + L"src\\", target = base + L"out\\";
    void SetUp() override {
        ASSERT_TRUE(remove_tree(L"D:\\walkcopy"));
        ASSERT_TRUE(make_dirs(source));
    }
    void TearDown() override {
        for (HANDLE h : handles) CloseHandle(h);
        remove_tree(L"D:\\walkcopy");
    }
    std::vector<HANDLE> handles;
};

TEST_P(WalkCopyTest, EveryFileIsCopiedOrNamed) {
    const WalkCopyCase& k = GetParam();
    for (const auto& f : k.files) {
        const std::wstring path = source + f.first;
        ASSERT_TRUE(make_dirs(path.substr(0, path.find_last_of(L'\\'))));
        ASSERT_TRUE(write_file(path, f.second));
    }
    if (!k.link.empty()) {
        ASSERT_TRUE(make_dirs(base + L"elsewhere"));
        ASSERT_TRUE(write_file(base + L"elsewhere\\e.txt", "beyond the link"));
        ASSERT_TRUE(make_folder_link(source + k.link, base + L"elsewhere"));
    }
    for (const std::wstring& h : k.held) {
        handles.push_back(hold_without_sharing(source + h));
        ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE) << "cannot hold " << narrow(h);
    }

    std::vector<std::wstring> list;
    RecordingProgress progress;
    const CategoryCopyResult r = copy_tree_with_progress(source, target, "p", list, progress);

    std::vector<std::wstring> failed, unread;
    for (const std::wstring& f : k.failed) failed.push_back(source + f);
    for (const std::wstring& f : k.unread) unread.push_back(source + f);
    EXPECT_EQ(r.failed_names, failed);
    EXPECT_EQ(r.failed, static_cast<int>(failed.size()));
    EXPECT_EQ(r.unlisted_folders, unread);
    EXPECT_EQ(r.copied, static_cast<int>(k.copied.size()));
    const auto landed = files_below(target);
    EXPECT_EQ(landed.size(), k.copied.size());
    for (const auto& f : k.copied) {
        const auto it = landed.find(f.first);
        EXPECT_TRUE(it != landed.end() && it->second == f.second) << narrow(f.first) << " is not there byte for byte";
    }
    if (!k.link.empty()) {
        EXPECT_FALSE(path_exists(target + k.link)) << "the folder link was followed";
    }
}

std::string bytes_of(int size, int seed) {
    std::string b(static_cast<size_t>(size), '\0');
    for (int i = 0; i < size; ++i) b[static_cast<size_t>(i)] = static_cast<char>((i * 31 + seed) & 0xFF);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WalkCopyTest,
    ::testing::Values(
        WalkCopyCase{"FolderOutsideTheCodePage", {{kKoreanFolder + L"k.txt", "k"}}, {}, L"",
                     {{kKoreanFolder + L"k.txt", "k"}}, {}, {}},
        WalkCopyCase{"FileOutsideTheCodePage", {{L"\x6587\x6863\\\xAC00.txt", bytes_of(1000, 1)}}, {}, L"",
                     {{L"\x6587\x6863\\\xAC00.txt", bytes_of(1000, 1)}}, {}, {}},
        WalkCopyCase{"PathPastMaxPath", {{kSevenLevels + L"deep.txt", bytes_of(300000, 2)}}, {}, L"",
                     {{kSevenLevels + L"deep.txt", bytes_of(300000, 2)}}, {}, {}},
        WalkCopyCase{"KoreanPastMaxPath", {{kTwelveLevels + kKoreanFolder + L"k.txt", "far"}}, {}, L"",
                     {{kTwelveLevels + kKoreanFolder + L"k.txt", "far"}}, {}, {}},
        WalkCopyCase{"FolderThatCannotBeListed",
                     {{L"plain.txt", "plain"}, {L"locked\\inside.txt", "inside"}}, {L"locked"}, L"",
                     {{L"plain.txt", "plain"}}, {}, {L"locked\\"}},
        WalkCopyCase{"DeepFolderThatCannotBeListed",
                     {{kSevenLevels + L"locked\\inside.txt", "inside"}, {kSevenLevels + L"ok.txt", "ok"}},
                     {kSevenLevels + L"locked"}, L"", {{kSevenLevels + L"ok.txt", "ok"}}, {},
                     {kSevenLevels + L"locked\\"}},
        WalkCopyCase{"FileHeldOpen", {{L"held.txt", "held"}, {kKoreanFolder + L"k.txt", "k"}}, {L"held.txt"}, L"",
                     {{kKoreanFolder + L"k.txt", "k"}}, {L"held.txt"}, {}},
        WalkCopyCase{"FileAndFolderHeldOpen",
                     {{L"held.txt", "held"}, {L"locked\\inside.txt", "inside"}, {L"plain.txt", "plain"}},
                     {L"held.txt", L"locked"}, L"", {{L"plain.txt", "plain"}}, {L"held.txt"}, {L"locked\\"}},
        WalkCopyCase{"FolderLinkIsNotFollowedNorCounted", {{L"plain.txt", "plain"}}, {}, L"link",
                     {{L"plain.txt", "plain"}}, {}, {}}),
    [](const ::testing::TestParamInfo<WalkCopyCase>& i) { return std::string(i.param.name); });

}  // namespace
