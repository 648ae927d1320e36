// File walk, path mapping, folder creation and the file copy.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup/file_walk.h"
#include "base/platform.h"
#include "base/wide_path.h"
#include "tests/support/test_support.h"

namespace {

const std::string kRoot = "D:\\walk";

// The walk of a root whose tree holds only names of code page 936, its entries
// appended to `list` in that code page.
void walk(const std::string& root, std::vector<std::string>& list) {
    std::vector<std::wstring> wide;
    list_files_breadth_first(widen(root), wide);
    for (const std::wstring& path : wide) list.push_back(narrow(path));
}

// Subfolders (or files) of `folder` in the order the file system gives them.
std::vector<std::string> subfolders(const std::string& folder, bool files_instead = false) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*.*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        std::string n = fd.cFileName;
        const bool is_folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (is_folder != files_instead && n != "." && n != "..") out.push_back(n);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return out;
}

class FileWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(remove_tree(kRoot));
        // a.txt, X\x.txt, Y\y.txt, Y\Z\z.txt, an empty folder, a folder holding only a folder.
        for (const char* d : {"\\X", "\\Y\\Z", "\\Empty", "\\Outer\\Inner"}) ASSERT_TRUE(make_dirs(kRoot + d));
        for (const char* f : {"\\a.txt", "\\X\\x.txt", "\\Y\\y.txt", "\\Y\\Z\\z.txt", "\\Outer\\Inner\\i.txt"})
            ASSERT_TRUE(write_file(kRoot + f, f));
    }
    void TearDown() override { remove_tree(kRoot); }

    // Breadth first as the walk promises: root files, then each subfolder's files in
    // the order its folder was found, depth by depth.
    static std::vector<std::string> expected_order(const std::string& root_with_slash) {
        std::vector<std::string> out{root_with_slash + "a.txt"};
        std::vector<std::string> next;
        for (const std::string& s : subfolders(kRoot)) {
            if (s == "X") out.push_back(root_with_slash + "X\\x.txt");
            if (s == "Y") out.push_back(root_with_slash + "Y\\y.txt");
        }
        // depth 2: Y\Z and Outer\Inner, in the order their parents were found
        for (const std::string& s : subfolders(kRoot)) {
            if (s == "Y") out.push_back(root_with_slash + "Y\\Z\\z.txt");
            if (s == "Outer") out.push_back(root_with_slash + "Outer\\Inner\\i.txt");
        }
        return out;
    }
};

TEST_F(FileWalkTest, BreadthFirstWithAndWithoutTrailingSeparator) {
    std::vector<std::string> with_slash, without;
    walk(kRoot + "\\", with_slash);
    walk(kRoot, without);
    EXPECT_EQ(with_slash, expected_order(kRoot + "\\"));
    EXPECT_EQ(without, with_slash);
}

TEST_F(FileWalkTest, AppendsBehindExistingEntriesAndListsHiddenSystemFiles) {
    const std::string ini = kRoot + "\\X\\desktop.ini";
    ASSERT_TRUE(write_file(ini, "[.ShellClassInfo]"));
    ASSERT_TRUE(SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    std::vector<std::string> list{"keep me"};
    walk(kRoot, list);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front(), "keep me");
    EXPECT_EQ(list.size(), 7u);
    EXPECT_NE(std::find(list.begin(), list.end(), ini), list.end());
}

// Names whose last byte, or a byte inside, is 0x5C ("\\") as the second byte of a
// double-byte character: 祈禱 ends in B6 5C, 淺色 begins with 9C 5C, ‐ is A9 5C.
struct DoubleByteWalkCase {
    const char* name;
    std::string folder;  // below kRoot, created with one file
    std::string file;
};

class DoubleByteWalkTest : public FileWalkTest, public ::testing::WithParamInterface<DoubleByteWalkCase> {};

TEST_P(DoubleByteWalkTest, FolderIsSearchedAsAFolder) {
    const DoubleByteWalkCase& c = GetParam();
    const std::string folder = kRoot + "\\" + c.folder;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(write_file(folder + "\\" + c.file, c.file));

    // As a root given without its trailing separator, and as a subfolder of the walk.
    std::vector<std::string> as_root;
    walk(folder, as_root);
    EXPECT_EQ(as_root, std::vector<std::string>{folder + "\\" + c.file});
    std::vector<std::string> whole;
    walk(kRoot, whole);
    EXPECT_EQ(whole.size(), 6u);
    EXPECT_NE(std::find(whole.begin(), whole.end(), folder + "\\" + c.file), whole.end());
}

INSTANTIATE_TEST_SUITE_P(
    Names, DoubleByteWalkTest,
    ::testing::Values(DoubleByteWalkCase{"EndsInSecondByte5C", "\xC6\xED\xB6\x5C", "b.txt"},      // 祈禱
                      DoubleByteWalkCase{"StartsWithSecondByte5C", "\x9C\x5C\xC9\xAB", "a.txt"},  // 淺色
                      DoubleByteWalkCase{"SecondByte7C", "\x96\x7C", "c.txt"},                     // 東
                      DoubleByteWalkCase{"FileNameWith5C", "plain", "x\xA9\x5Cy.txt"}),            // x‐y.txt
    [](const ::testing::TestParamInfo<DoubleByteWalkCase>& i) { return std::string(i.param.name); });

// The program's own temporary files (a copy killed midway leaves one) are never
// listed: a backup would keep them and a restore carry them into the user's folders.
// The walk hands them over apart; names that only look like them are listed.
TEST_F(FileWalkTest, OwnTemporaryFilesAreLeftOutAndHandedOverApart) {
    for (const char* own : {"\\~qelmo77-1.tmp", "\\X\\~QELMO4242-17.TMP"}) ASSERT_TRUE(write_file(kRoot + own, "part"));
    for (const char* other : {"\\~qelmo77.tmp", "\\X\\x~qelmo7-1.tmp", "\\Y\\~qelmo7-1.tmp.txt"})
        ASSERT_TRUE(write_file(kRoot + other, "mine"));
    std::vector<std::wstring> list, unlisted, temporaries;
    list_files_breadth_first(widen(kRoot), list, &unlisted, &temporaries);
    std::vector<std::string> listed;
    for (const std::wstring& path : list) listed.push_back(narrow(path));
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (const char* f : {"\\a.txt", "\\X\\x.txt", "\\Y\\y.txt", "\\Y\\Z\\z.txt", "\\Outer\\Inner\\i.txt",
                          "\\~qelmo77.tmp", "\\X\\x~qelmo7-1.tmp", "\\Y\\~qelmo7-1.tmp.txt"})
        expected.push_back(kRoot + f);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(unlisted.empty());
    std::sort(temporaries.begin(), temporaries.end());
    EXPECT_EQ(temporaries,
              (std::vector<std::wstring>{widen(kRoot + "\\X\\~QELMO4242-17.TMP"), widen(kRoot + "\\~qelmo77-1.tmp")}));
    // Without a place for them they are left out all the same.
    std::vector<std::wstring> plain;
    list_files_breadth_first(widen(kRoot), plain);
    EXPECT_EQ(plain.size(), expected.size());
}

struct TemporaryNameCase {
    const char* name;
    std::wstring file_name;
    bool own;
    unsigned long process_id, number;
};

void PrintTo(const TemporaryNameCase& k, std::ostream* os) { *os << k.name; }

class TemporaryNameTest : public ::testing::TestWithParam<TemporaryNameCase> {};

TEST_P(TemporaryNameTest, Parsed) {
    const TemporaryNameCase& k = GetParam();
    const std::optional<OwnTemporaryName> parsed = own_temporary_name(k.file_name);
    ASSERT_EQ(parsed.has_value(), k.own);
    if (!k.own) return;
    EXPECT_EQ(parsed->process_id, k.process_id);
    EXPECT_EQ(parsed->number, k.number);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TemporaryNameTest,
    ::testing::Values(TemporaryNameCase{"Plain", L"~qelmo123-4.tmp", true, 123, 4},
                      TemporaryNameCase{"UpperCase", L"~QELMO123-4.TMP", true, 123, 4},
                      TemporaryNameCase{"LargestProcessId", L"~qelmo4294967295-1.tmp", true, 4294967295ul, 1},
                      TemporaryNameCase{"ProcessIdTooLarge", L"~qelmo4294967296-1.tmp", false, 0, 0},
                      TemporaryNameCase{"NoProcessId", L"~qelmo-4.tmp", false, 0, 0},
                      TemporaryNameCase{"NoNumber", L"~qelmo123-.tmp", false, 0, 0},
                      TemporaryNameCase{"NoDash", L"~qelmo123.tmp", false, 0, 0},
                      TemporaryNameCase{"MoreBehind", L"~qelmo123-4.tmp.txt", false, 0, 0},
                      TemporaryNameCase{"MoreBefore", L"x~qelmo123-4.tmp", false, 0, 0},
                      TemporaryNameCase{"LetterInTheId", L"~qelmo12a-4.tmp", false, 0, 0},
                      TemporaryNameCase{"FullWidthDigits", L"~qelmo\xFF11\xFF12-4.tmp", false, 0, 0},
                      TemporaryNameCase{"WithAFolder", L"D:\\m\\~qelmo1-2.tmp", false, 0, 0}),
    [](const ::testing::TestParamInfo<TemporaryNameCase>& i) { return std::string(i.param.name); });

TEST_F(FileWalkTest, MissingRootLeavesTheListAlone) {
    std::vector<std::string> list{"x"};
    walk(kRoot + "\\nowhere", list);
    EXPECT_EQ(list, std::vector<std::string>{"x"});
}

struct ReplaceCase {
    const char* name;
    std::string text;
    std::optional<int> count, start;
    std::optional<bool> case_sensitive;
    std::vector<TextPair> pairs;
    std::string expected;
};

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, Result) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(replace_text_pairs(c.text, c.count, c.start, c.case_sensitive, c.pairs), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTest,
    ::testing::Values(
        ReplaceCase{"AsciiCaseIgnored", "C:\\DOCS\\a.txt", {}, {}, {}, {{"c:\\docs\\", "D:\\b\\"}}, "D:\\b\\a.txt"},
        ReplaceCase{"CaseSensitive", "C:\\DOCS\\a.txt", {}, {}, true, {{"c:\\docs\\", "D:\\b\\"}}, "C:\\DOCS\\a.txt"},
        ReplaceCase{"AllOccurrences", "abab", {}, {}, {}, {{"a", "x"}}, "xbxb"},
        ReplaceCase{"CountLimits", "abab", 1, {}, {}, {{"a", "x"}}, "xbab"},
        ReplaceCase{"CountZero", "abab", 0, {}, {}, {{"a", "x"}}, "abab"},
        ReplaceCase{"StartPosition", "abab", {}, 2, {}, {{"a", "x"}}, "abxb"},
        ReplaceCase{"StartBelowOne", "abab", {}, -3, {}, {{"a", "x"}}, "xbxb"},
        ReplaceCase{"StartBehindEnd", "abab", {}, 9, {}, {{"a", "x"}}, "abab"},
        ReplaceCase{"NoOverlap", "aaa", {}, {}, {}, {{"aa", "b"}}, "ba"},
        ReplaceCase{"PairsInTurn", "abc", {}, {}, {}, {{"a", "b"}, {"b", "c"}}, "ccc"},
        ReplaceCase{"EmptyFindChangesNothing", "abc", {}, {}, {}, {{"", "z"}}, "abc"},
        ReplaceCase{"EmptyText", "", {}, {}, {}, {{"a", "z"}}, ""},
        ReplaceCase{"NotInsideDoubleByte", "\x81\x5C" "a\\", {}, {}, {}, {{"\\", "/"}}, "\x81\x5C" "a/"},
        ReplaceCase{"GbkRoots", "C:\\我的\\x", {}, {}, {}, {{"c:\\我的\\", "D:\\备份\\"}}, "D:\\备份\\x"}),
    [](const ::testing::TestParamInfo<ReplaceCase>& i) { return std::string(i.param.name); });

class CreateDirectoryPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(remove_tree("D:\\m"));
        ASSERT_TRUE(make_dirs("D:\\m"));
    }
    void TearDown() override { remove_tree("D:\\m"); }
};

TEST_F(CreateDirectoryPathTest, CreatesMissingLevelsThenFindsThemExisting) {
    std::string path = "D:\\m\\a\\b";
    EXPECT_EQ(create_directory_path(path), 1);
    EXPECT_EQ(path, "D:\\m\\a\\b\\");
    EXPECT_TRUE(is_directory("D:\\m\\a\\b"));
    EXPECT_EQ(create_directory_path(path), 0);
    EXPECT_EQ(path, "D:\\m\\a\\b\\");

    std::string trailing = "D:\\m\\c\\d\\";
    EXPECT_EQ(create_directory_path(trailing), 1);
    EXPECT_EQ(trailing, "D:\\m\\c\\d\\");
    EXPECT_TRUE(is_directory("D:\\m\\c\\d"));
}

// Levels whose names hold 0x5C as the second byte of a double-byte character are
// levels like any other: neither split inside the character nor cut at its end.
TEST_F(CreateDirectoryPathTest, DoubleByteNamesAreWholeLevels) {
    const struct {
        const char* name;
        std::string path;      // below D:\m
        std::string trailing;  // how the caller wrote the end
    } cases[] = {
        {"淺色 then 子", "\x9C\x5C\xC9\xAB\\\xD7\xD3", ""},
        {"ends in 禱", "\xC6\xED\xB6\x5C", ""},
        {"ends in 禱 with separator", "a\\\xC6\xED\xB6\x5C", "\\"},
        {"籠 inside", "\xBB\x5C" "x\\y", ""},
        {"億 and 區", "\x83\x7C\\\x85\x5E", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "D:\\m\\" + c.path;
        std::string path = folder + c.trailing;
        EXPECT_EQ(create_directory_path(path), 1);
        EXPECT_EQ(path, folder + "\\");
        EXPECT_TRUE(is_directory(folder));
        EXPECT_EQ(create_directory_path(path), 0);
        EXPECT_EQ(path, folder + "\\");
    }
    // Nothing else was made: every folder below D:\m is one the cases named.
    std::vector<std::string> expected{"\x9C\x5C\xC9\xAB",   "\x9C\x5C\xC9\xAB\\\xD7\xD3",
                                      "\xC6\xED\xB6\x5C",   "a",
                                      "a\\\xC6\xED\xB6\x5C", "\xBB\x5C" "x",
                                      "\xBB\x5C" "x\\y",     "\x83\x7C",
                                      "\x83\x7C\\\x85\x5E"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folders_below("D:\\m\\"), expected);
}

TEST_F(CreateDirectoryPathTest, BlankAndSinglePartPaths) {
    for (std::string blank : {std::string(), std::string("   "), std::string(" \xA1\xA1 ")}) {
        std::string p = blank;
        EXPECT_EQ(create_directory_path(p), -1) << "[" << blank << "]";
        EXPECT_EQ(p, blank);
    }
    std::string single = "nothing-here";
    EXPECT_EQ(create_directory_path(single), 1);
    EXPECT_EQ(single, "nothing-here\\");
}

TEST_F(CreateDirectoryPathTest, FailureRemovesOnlyWhatTheCallMade) {
    const std::string too_long(300, 'n');  // no file system takes a 300-byte name

    std::string path = "D:\\m\\a\\" + too_long;
    EXPECT_EQ(create_directory_path(path), -1);
    EXPECT_FALSE(path_exists("D:\\m\\a")) << "the level this call made stays behind";
    EXPECT_TRUE(is_directory("D:\\m"));

    // An existing level and its contents are never touched by the roll-back.
    ASSERT_TRUE(make_dirs("D:\\m\\keep"));
    ASSERT_TRUE(write_file("D:\\m\\keep\\file.txt", "mine"));
    std::string deeper = "D:\\m\\keep\\b\\c\\" + too_long;
    EXPECT_EQ(create_directory_path(deeper), -1);
    EXPECT_FALSE(path_exists("D:\\m\\keep\\b"));
    EXPECT_EQ(read_file("D:\\m\\keep\\file.txt"), "mine");

    // A file where a folder is wanted.
    ASSERT_TRUE(write_file("D:\\m\\f", "x"));
    std::string blocked = "D:\\m\\f\\g";
    EXPECT_EQ(create_directory_path(blocked), -1);
    EXPECT_TRUE(is_file("D:\\m\\f"));
}

TEST_F(CreateDirectoryPathTest, CopyFileOverwritesUnlessAskedNotTo) {
    ASSERT_TRUE(write_file("D:\\m\\src", "new"));
    ASSERT_TRUE(write_file("D:\\m\\dst", "old content"));
    EXPECT_FALSE(copy_file("D:\\m\\src", "D:\\m\\dst", true));
    EXPECT_EQ(read_file("D:\\m\\dst"), "old content");
    EXPECT_TRUE(copy_file("D:\\m\\src", "D:\\m\\dst"));
    EXPECT_EQ(read_file("D:\\m\\dst"), "new");
    EXPECT_FALSE(copy_file("D:\\m\\missing", "D:\\m\\dst2"));
    EXPECT_FALSE(path_exists("D:\\m\\dst2"));
}

// Files in the folder, by name.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names = subfolders(folder, true);
    std::sort(names.begin(), names.end());
    return names;
}

// The target held open by another program (the desktop's shell reads a link the
// moment it appears): held a moment, the copy waits and replaces it; held for good,
// the copy fails, the target stays as it was and nothing is left beside it.
struct HeldCase {
    const char* name;
    DWORD held_ms;
    bool copied;
};

class HeldTargetTest : public CreateDirectoryPathTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldTargetTest, CopyWaitsForAMomentOnly) {
    ASSERT_TRUE(write_file("D:\\m\\src", "new"));
    ASSERT_TRUE(write_file("D:\\m\\dst", "old content"));
    HANDLE held = CreateFileA("D:\\m\\dst", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const DWORD held_ms = GetParam().held_ms;
    std::thread release([held, held_ms]() {
        Sleep(held_ms);
        CloseHandle(held);
    });
    const bool copied = copy_file("D:\\m\\src", "D:\\m\\dst");
    release.join();
    EXPECT_EQ(copied, GetParam().copied);
    EXPECT_EQ(read_file("D:\\m\\dst"), GetParam().copied ? "new" : "old content");
    EXPECT_EQ(names_in("D:\\m"), (std::vector<std::string>{"dst", "src"}));
}

INSTANTIATE_TEST_SUITE_P(Table, HeldTargetTest,
                         ::testing::Values(HeldCase{"AMoment", 400, true}, HeldCase{"ForGood", 3500, false}),
                         [](const ::testing::TestParamInfo<HeldCase>& i) { return std::string(i.param.name); });

// A copy whose source cannot be read removes no file it did not make: whatever lies
// at the names its temporary file could take is someone else's (another copy's, or
// a file of that name) and stays. A later copy passes those names over.
TEST_F(CreateDirectoryPathTest, AFailedCopyRemovesOnlyTheTemporaryFileItMade) {
    ASSERT_TRUE(write_file("D:\\m\\src", "unreadable"));
    HANDLE held = hold_without_sharing(L"D:\\m\\src");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::shared_ptr<void> release(nullptr, [&held](void*) {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    });
    // The names this process takes next beside D:\m\dst.
    const std::wstring taken = temporary_name_beside(L"D:\\m\\dst");
    ASSERT_EQ(taken.compare(0, 5, L"D:\\m\\"), 0);
    const std::optional<OwnTemporaryName> last = own_temporary_name(taken.substr(5));
    ASSERT_TRUE(last.has_value()) << narrow(taken);
    ASSERT_EQ(last->process_id, GetCurrentProcessId());
    std::vector<std::string> expected{"src"};
    for (unsigned long n = last->number + 1; n <= last->number + 3; ++n) {
        const std::string name = "~qelmo" + std::to_string(last->process_id) + "-" + std::to_string(n) + ".tmp";
        ASSERT_TRUE(write_file("D:\\m\\" + name, "not the copy's"));
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());

    EXPECT_FALSE(copy_file("D:\\m\\src", "D:\\m\\dst"));
    EXPECT_EQ(names_in("D:\\m"), expected);
    for (const std::string& name : expected)
        if (name.compare(0, 6, "~qelmo") == 0) EXPECT_EQ(read_file("D:\\m\\" + name), "not the copy's") << name;

    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(copy_file("D:\\m\\src", "D:\\m\\dst"));
    EXPECT_EQ(read_file("D:\\m\\dst"), "unreadable");
    expected.push_back("dst");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in("D:\\m"), expected);
}

// The copy carries its source's attributes, so the backup of a read-only document is
// read-only too. Windows refuses to replace a read-only file by a move (the platform
// here refuses as Windows does; Wine lets it through): the copy must still replace
// it, its own earlier copy on the next backup and the user's own read-only file on a
// restore, which asked for the backup's version back. Each row: the attributes of the
// source and the target, whether the target is held open for good; what is left.
struct ReadOnlyCase {
    const char* name;
    DWORD source_attributes;
    DWORD target_attributes;
    bool held_for_good;
    bool copied;
    DWORD attributes_after;  // of the target
};

void PrintTo(const ReadOnlyCase& k, std::ostream* os) { *os << k.name; }

class ReadOnlyTargetTest : public CreateDirectoryPathTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyTargetTest, ReplacedByAWholeCopyCarryingTheSourceAttributes) {
    const ReadOnlyCase& k = GetParam();
    FakePlatform windows;
    windows.refuse_protected_files = true;
    ScopedPlatform installed(&windows);
    ASSERT_TRUE(write_file("D:\\m\\src", "new"));
    ASSERT_TRUE(write_file("D:\\m\\dst", "old content"));
    ASSERT_TRUE(SetFileAttributesA("D:\\m\\src", k.source_attributes));
    ASSERT_TRUE(SetFileAttributesA("D:\\m\\dst", k.target_attributes));
    HANDLE held = INVALID_HANDLE_VALUE;
    if (k.held_for_good) held = hold_without_sharing(L"D:\\m\\dst");
    std::shared_ptr<void> clean(nullptr, [&held](void*) {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        SetFileAttributesA("D:\\m\\src", FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesA("D:\\m\\dst", FILE_ATTRIBUTE_NORMAL);
    });
    ASSERT_EQ(held == INVALID_HANDLE_VALUE, !k.held_for_good);

    EXPECT_EQ(copy_file("D:\\m\\src", "D:\\m\\dst"), k.copied);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    EXPECT_EQ(read_file("D:\\m\\dst"), k.copied ? "new" : "old content");
    EXPECT_EQ(GetFileAttributesA("D:\\m\\dst"), k.attributes_after);
    EXPECT_EQ(names_in("D:\\m"), (std::vector<std::string>{"dst", "src"})) << "a temporary file is left";
}

const DWORD kReadOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
const DWORD kPlain = FILE_ATTRIBUTE_ARCHIVE;

INSTANTIATE_TEST_SUITE_P(
    Table, ReadOnlyTargetTest,
    ::testing::Values(ReadOnlyCase{"EarlierBackupOfAReadOnlyFile", kReadOnly, kReadOnly, false, true, kReadOnly},
                      ReadOnlyCase{"ReadOnlyFileMadeWritable", kPlain, kReadOnly, false, true, kPlain},
                      ReadOnlyCase{"WritableFileMadeReadOnly", kReadOnly, kPlain, false, true, kReadOnly},
                      ReadOnlyCase{"HeldForGoodKeepsItsReadOnly", kPlain, kReadOnly, true, false, kReadOnly}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& i) { return std::string(i.param.name); });

// A copy onto a drive too small for it (the 2 MiB drive G:) fails as a whole: the
// good copy it was to replace stays as it was, and nothing of the new one is left
// beside it. A copy that fits replaces the target whole.
TEST(DiskFull, ACopyCutShortNeverReplacesTheGoodCopy) {
    if (path_exists(build_path("small-drive\\.unavailable")) || !path_exists("G:\\"))
        GTEST_SKIP() << "no small drive (mounting a tmpfs needs root)";
    const std::string folder = "G:\\copy\\", source_folder = "D:\\copy-source\\";
    // The small drive belongs to the full-disk tests, which take turns on it: what the
    // engine's left there goes first, so that the good copy fits.
    for (const std::string& f : folders_below("G:\\"))
        if (f.find('\\') == f.size() - 1) ASSERT_TRUE(remove_tree("G:\\" + f.substr(0, f.size() - 1)));
    for (const auto& f : files_below("G:\\")) ASSERT_TRUE(DeleteFileA(("G:\\" + f.first).c_str()));
    ASSERT_TRUE(remove_tree("D:\\copy-source"));
    ASSERT_TRUE(make_dirs(folder));
    ASSERT_TRUE(make_dirs(source_folder));
    std::shared_ptr<void> clean(nullptr, [](void*) {
        remove_tree("G:\\copy");
        remove_tree("D:\\copy-source");
    });
    auto pattern = [](size_t size, int seed) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
        return bytes;
    };
    const std::string good = pattern(600000, 1), too_big = pattern(2500000, 2), fits = pattern(800000, 3);
    ASSERT_TRUE(write_file(folder + "file.bin", good));
    ASSERT_TRUE(write_file(source_folder + "big.bin", too_big));
    ASSERT_TRUE(write_file(source_folder + "fits.bin", fits));

    EXPECT_FALSE(copy_file(source_folder + "big.bin", folder + "file.bin"));
    const std::string after = read_file(folder + "file.bin");
    EXPECT_TRUE(after == good) << "the good copy was replaced: " << after.size() << " bytes are left of "
                               << good.size();
    EXPECT_EQ(files_below(folder).size(), 1u) << "a piece of the cut copy is left beside the target";

    EXPECT_TRUE(copy_file(source_folder + "fits.bin", folder + "file.bin"));
    EXPECT_TRUE(read_file(folder + "file.bin") == fits);
    EXPECT_EQ(files_below(folder).size(), 1u);
}

}  // namespace
