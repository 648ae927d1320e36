// Wide paths: the long-path form every call on the user's files goes through.
#include <gtest/gtest.h>

#include <string>

#include "base/wide_path.h"

namespace {

// A drive path and a share's path (a Documents or Desktop folder redirected to a
// server, as offices do) get the long-path form; what is in it already, a device
// path, a relative path and a bare drive stay as they are.
struct LongPathCase {
    const char* name;
    std::wstring path;
    std::wstring expected;
};

void PrintTo(const LongPathCase& k, std::ostream* os) { *os << k.name; }

class LongPathTest : public ::testing::TestWithParam<LongPathCase> {};

TEST_P(LongPathTest, Form) { EXPECT_EQ(long_path(GetParam().path), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, LongPathTest,
    ::testing::Values(
        LongPathCase{"DrivePath", L"C:\\Users\\me\\a.txt", L"\\\\?\\C:\\Users\\me\\a.txt"},
        LongPathCase{"LowerCaseDrive", L"d:\\merrin\\x", L"\\\\?\\d:\\merrin\\x"},
        LongPathCase{"DriveRoot", L"C:\\", L"\\\\?\\C:\\"},
        LongPathCase{"DriveFolderWithSearch", L"D:\\m\\*", L"\\\\?\\D:\\m\\*"},
        LongPathCase{"NameOutsideTheCodePage", L"C:\\\xD55C\xAD6D\\k.txt", L"\\\\?\\C:\\\xD55C\xAD6D\\k.txt"},
        LongPathCase{"SharePath", L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        LongPathCase{"ShareFolderWithSearch", L"\\\\srv\\home\\me\\Documents\\*",
                     L"\\\\?\\UNC\\srv\\home\\me\\Documents\\*"},
        LongPathCase{"ShareRoot", L"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
        LongPathCase{"AlreadyLongDrive", L"\\\\?\\C:\\a", L"\\\\?\\C:\\a"},
        LongPathCase{"AlreadyLongShare", L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        LongPathCase{"DevicePath", L"\\\\.\\C:", L"\\\\.\\C:"}, LongPathCase{"Relative", L"a\\b.txt", L"a\\b.txt"},
        LongPathCase{"RootOfTheCurrentDrive", L"\\a\\b.txt", L"\\a\\b.txt"},
        LongPathCase{"DriveRelative", L"C:a.txt", L"C:a.txt"}, LongPathCase{"BareDrive", L"C:", L"C:"},
        LongPathCase{"NotADriveLetter", L"1:\\a", L"1:\\a"}, LongPathCase{"Empty", L"", L""}),
    [](const ::testing::TestParamInfo<LongPathCase>& i) { return std::string(i.param.name); });

// What names a path's drive or share: the part a folder creation takes to exist.
struct RootCase {
    const char* name;
    std::wstring path;
    size_t length;
};

void PrintTo(const RootCase& k, std::ostream* os) { *os << k.name; }

class PathRootTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(PathRootTest, Length) { EXPECT_EQ(path_root_length(GetParam().path), GetParam().length); }

INSTANTIATE_TEST_SUITE_P(Table, PathRootTest,
                         ::testing::Values(RootCase{"DrivePath", L"D:\\merrin\\a", 2},
                                           RootCase{"DriveRoot", L"D:\\", 2}, RootCase{"BareDrive", L"D:", 2},
                                           RootCase{"DriveRelative", L"D:a", 0},
                                           RootCase{"SharePath", L"\\\\server\\share\\a\\b", 14},
                                           RootCase{"ShareRoot", L"\\\\server\\share", 14},
                                           RootCase{"ShareRootWithSeparator", L"\\\\server\\share\\", 14},
                                           RootCase{"ServerWithoutShare", L"\\\\server", 0},
                                           RootCase{"ServerWithEmptyShare", L"\\\\server\\\\a", 0},
                                           RootCase{"LongDrivePath", L"\\\\?\\D:\\a", 6},
                                           RootCase{"LongSharePath", L"\\\\?\\UNC\\server\\share\\a", 20},
                                           RootCase{"DevicePath", L"\\\\.\\C:", 0}, RootCase{"Relative", L"a\\b", 0},
                                           RootCase{"RootOfTheCurrentDrive", L"\\a", 0}, RootCase{"Empty", L"", 0}),
                         [](const ::testing::TestParamInfo<RootCase>& i) { return std::string(i.param.name); });

// Code-page-936 texts and UTF-16 both ways; what the code page lacks becomes "?".
TEST(WidePath, WidenAndNarrow) {
    EXPECT_EQ(widen("C:\\\xCE\xD2\xB5\xC4\xCE\xC4\xB5\xB5"), L"C:\\\x6211\x7684\x6587\x6863");  // 我的文档
    EXPECT_EQ(narrow(L"C:\\\x6211\x7684\x6587\x6863"), "C:\\\xCE\xD2\xB5\xC4\xCE\xC4\xB5\xB5");
    EXPECT_EQ(narrow(L"\xD55C.txt"), "?.txt");
    EXPECT_EQ(widen(""), L"");
    EXPECT_EQ(narrow(L""), "");
}

}  // namespace
