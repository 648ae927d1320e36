// The catalogue files, the list split, entry checks, the row fill and the probe.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/support/test_support.h"

namespace {

using Pieces = std::vector<std::string>;

// One row of the split table: name becomes the test name, text is split on '|', and pieces is the
// expected result.
struct SplitCase {
    const char* name;
    std::string text;
    Pieces pieces;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// The table fixes the rule: an empty leading or inner piece is kept, but one trailing empty piece
// is dropped, so "|" gives a single empty piece and "" gives none.
TEST_P(SplitTest, Pieces) { EXPECT_EQ(split_text(GetParam().text, '|'), GetParam().pieces); }

// The fourth argument turns each case's name into the test name, so a failure reads as
// Rule/SplitTest.Pieces/EmptyLastDropped rather than by index.
INSTANTIATE_TEST_SUITE_P(
    Rule, SplitTest,
    ::testing::Values(SplitCase{"Two", "a|b", {"a", "b"}}, SplitCase{"EmptyInner", "a||b", {"a", "", "b"}},
                      SplitCase{"EmptyFirst", "|a", {"", "a"}}, SplitCase{"EmptyLastDropped", "a|b|", {"a", "b"}},
                      SplitCase{"LoneSeparator", "|", {""}}, SplitCase{"EmptyText", "", {}},
                      // 0x7C as the second byte of a double-byte character is no separator.
                      SplitCase{"GbkSecondByte", "\x81\x7C" "a|b", {"\x81\x7C" "a", "b"}}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

// label names the test, section is the candidate name, and safe is the answer expected from
// is_safe_section_name.
struct NameCase {
    const char* label;
    std::string section;
    bool safe;
};

class SectionNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SectionNameTest, Safe) { EXPECT_EQ(is_safe_section_name(GetParam().section), GetParam().safe); }

// Refused here: path separators, a drive colon, blanks, control characters, batch metacharacters,
// device names with or without an extension, a trailing dot or blank, names of dots only, a lead
// byte with no second byte, and talvo in lower, upper or mixed case. Dots inside a name and
// Chinese text are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionNameTest,
    ::testing::Values(NameCase{"Plain", "win7_64", true}, NameCase{"Chinese", "深度Win7旗舰版", true},
                      NameCase{"DotsInside", "win7.sp1", true}, NameCase{"Empty", "", false},
                      NameCase{"Dot", ".", false}, NameCase{"DotDot", "..", false},
                      NameCase{"Backslash", "..\\..\\windows\\x", false}, NameCase{"Slash", "a/b", false},
                      NameCase{"Colon", "C:x", false}, NameCase{"Blank", "win 7", false},
                      NameCase{"Control", "a\tb", false}, NameCase{"Ampersand", "a&del", false},
                      NameCase{"Pipe", "a|b", false}, NameCase{"Redirect", "a>b", false},
                      NameCase{"Caret", "a^b", false}, NameCase{"Percent", "%PATH%", false},
                      NameCase{"Quote", "a\"b", false}, NameCase{"Comma", "a,b", false},
                      NameCase{"Equals", "a=b", false}, NameCase{"DeviceName", "CON", false},
                      NameCase{"DeviceWithExtension", "nul.txt", false}, NameCase{"ComPort", "com1", false},
                      NameCase{"TrailingDot", "win7.", false}, NameCase{"TrailingBlank", "win7 ", false},
                      NameCase{"DotsOnly", "...", false}, NameCase{"BrokenDoubleByte", "a\x81", false},
                      // DOS reads "ghostwj.bat" byte by byte: a second byte 0x5C, 0x7C or 0x5E
                      // is a "\\", "|" or "^" there.
                      NameCase{"SecondByteBackslash", "\x9C\x5C\xC9\xAB", false},  // 淺色
                      NameCase{"SecondBytePipe", "win7\x83\x7C", false},        // 億
                      NameCase{"SecondByteCaret", "\x85\x5E" "7", false},        // 區
                      NameCase{"EndsInSecondByteBackslash", "\xC6\xED\xB6\x5C", false},  // 祈禱
                      NameCase{"OtherSecondBytes", "\xB0\x40\xB0\x7E\x81\x80" "x", true},
                      // Its image would be "talvo.gho", the name of the user's system backup.
                      NameCase{"SystemBackupName", "talvo", false}, NameCase{"SystemBackupNameInCapitals", "TALVO", false},
                      NameCase{"SystemBackupNameMixed", "Talvo", false}, NameCase{"LongerThanTheBackupName", "talvo2", true},
                      NameCase{"EndsLikeTheBackupName", "mytalvo", true}),
    [](const ::testing::TestParamInfo<NameCase>& i) { return std::string(i.param.label); });

// Accepted: http or https in any letter case with a host after "//". Refused: empty text, other
// schemes, UNC paths, an empty host and an address with a blank.
TEST(DownloadUrl, OnlyHttpAndHttpsWithAHost) {
    EXPECT_TRUE(is_download_url("http://127.0.0.1:8080/win7.gho"));
    EXPECT_TRUE(is_download_url("HTTPS://example.com/a.gho"));
    EXPECT_FALSE(is_download_url(""));
    EXPECT_FALSE(is_download_url("ftp://host/a.gho"));
    EXPECT_FALSE(is_download_url("file:///C:/windows/x"));
    EXPECT_FALSE(is_download_url("\\\\server\\share\\a.gho"));
    EXPECT_FALSE(is_download_url("http://"));
    EXPECT_FALSE(is_download_url("http:///path"));
    EXPECT_FALSE(is_download_url("http://host/a b.gho"));
}

// The engine keeps 2,083 UTF-16 units of an address: a longer one would be cut and a
// different address fetched, so it is refused like a missing one.
TEST(DownloadUrl, LongerThanTheEngineKeepsIsRefused) {
    // head is 9 units long, so each padding is counted to reach a whole length: 2083 - 9 = 2074
    // letters gives exactly 2083 units.
    const std::string head = "http://h/";
    struct Case {
        const char* label;
        std::string url;
        bool ok;
    } cases[] = {
        {"2083 units", head + std::string(2083 - head.size(), 'a'), true},
        {"2084 units", head + std::string(2084 - head.size(), 'a'), false},
        {"4000 units", head + std::string(4000, 'a'), false},
        // A double-byte character is one unit: 1,000 of them fit in 2,000 bytes.
        {"Chinese 1009 units", head + [] {
             std::string s;
             for (int i = 0; i < 1000; ++i) s += "中";
             return s;
         }(), true},
        {"Chinese 2084 units", head + [&] {
             // This pads with 2084 - 9 = 2075 characters, so together with the head the address is
             // 2084 units, one over the limit.
             std::string s;
             for (size_t i = 0; i < 2084 - head.size(); ++i) s += "中";
             return s;
         }(), false},
    };
    // The label is streamed into the failure message, so a failing case names its own length.
    for (const Case& c : cases) EXPECT_EQ(is_download_url(c.url), c.ok) << c.label;
}

// kData is the data folder. config.ini is the catalogue that read_catalogue_entry reads, and
// configbak.ini receives each fetched body.
const std::string kData = "D:\\merrin";
const std::string kConfig = kData + "\\config.ini";
const std::string kBak = kData + "\\configbak.ini";

// A [list] naming win7 and xp, a full win7 section, and an xp section with only a name, so xp's
// http reads back empty.
const std::string kGoodBody =
    "[list]\r\nlist=win7|xp\r\n[win7]\r\nname=Win7 旗舰版\r\nhttp=http://127.0.0.1/win7.gho\r\n"
    "Reference=纯净\r\nDate=2026-12-01\r\nVolume=4.2GB\r\n[xp]\r\nname=XP SP3\r\n";

// Each test starts from an empty D:\merrin and removes it afterwards. SetUp asserts, so a folder
// that cannot be cleared stops the test instead of leaking old files into it.
class CatalogueFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(remove_tree(kData));
        ASSERT_TRUE(make_dirs(kData));
    }
    void TearDown() override { remove_tree(kData); }
};

// A body with a list is written to both files, the old config.ini is replaced, and the list's
// names are returned.
TEST_F(CatalogueFilesTest, FetchedListReplacesTheCatalogue) {
    ASSERT_TRUE(write_file(kConfig, "[list]\r\nlist=old\r\n"));
    auto names = update_catalogue_files(kData, kGoodBody);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, Pieces({"win7", "xp"}));
    EXPECT_EQ(read_file(kConfig), kGoodBody);
    EXPECT_EQ(read_file(kBak), kGoodBody);
    CatalogueEntry e = read_catalogue_entry(kConfig, "win7");
    EXPECT_EQ(e.name, "Win7 旗舰版");
    EXPECT_EQ(e.http, "http://127.0.0.1/win7.gho");
    EXPECT_EQ(e.volume, "4.2GB");
    EXPECT_EQ(read_catalogue_entry(kConfig, "xp").http, "");
}

// A body without a list still lands in configbak.ini. config.ini keeps the old catalogue, and the
// old list, empty name included, is what is returned.
TEST_F(CatalogueFilesTest, BodyWithoutAListKeepsTheLastGoodCatalogue) {
    const std::string old = "[list]\r\nlist=a||b\r\n";
    ASSERT_TRUE(write_file(kConfig, old));
    const std::string timeout_text = "<html>timeout</html>";
    auto names = update_catalogue_files(kData, timeout_text);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, Pieces({"a", "", "b"}));
    EXPECT_EQ(read_file(kBak), timeout_text);
    EXPECT_EQ(read_file(kConfig), old);
}

// With no body (nullopt) and no stored files, the result is empty and configbak.ini is not
// created.
TEST_F(CatalogueFilesTest, OfflineUsesTheStoredFilesAndFailsWithNeither) {
    EXPECT_FALSE(update_catalogue_files(kData, std::nullopt).has_value());
    EXPECT_FALSE(path_exists(kBak)) << "no probe answer: nothing is written";

    // An earlier configbak.ini with a list is copied over config.ini again.
    ASSERT_TRUE(write_file(kBak, kGoodBody));
    auto names = update_catalogue_files(kData, std::nullopt);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(read_file(kConfig), kGoodBody);
}

TEST_F(CatalogueFilesTest, AFailedCopyKeepsTheOldCatalogue) {
    const std::string old = "[list]\r\nlist=keep\r\n";
    ASSERT_TRUE(write_file(kConfig, old));
    // config.ini held open without sharing: the copy over it fails.
    HANDLE held = CreateFileA(kConfig.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    update_catalogue_files(kData, kGoodBody);
    CloseHandle(held);
    EXPECT_EQ(read_file(kConfig), old);
}

// The title and extra text set on one cell.
struct Cell {
    std::string title, extra;
};

// Records what load_catalogue asks of the view. Row numbers reach the setters 1-based, hence r -
// 1, and each row has five cells. at() throws on an index out of range, so a wrong row or column
// fails the test instead of writing elsewhere.
class RecordingView : public CatalogueView {
public:
    std::vector<std::vector<Cell>> rows;
    std::vector<int> pictures;
    std::string failure;
    std::vector<bool> refresh_states;
    // Run inside append_row, so a test can act while the list is being filled.
    std::function<void()> on_append;
    void delete_all_rows() override { rows.clear(); }
    void append_row() override {
        rows.push_back(std::vector<Cell>(5));
        if (on_append) on_append();
    }
    void set_row_picture(int row) override { pictures.push_back(row); }
    void set_cell_title(int r, int c, const std::string& t) override { rows.at(r - 1).at(c).title = t; }
    void set_cell_extra(int r, int c, const std::string& t) override { rows.at(r - 1).at(c).extra = t; }
    void reapply_install_column_style() override {}
    void redraw() override {}
    void show_failure(const std::string& t) override { failure = t; }
    void set_refresh_enabled(bool e) override { refresh_states.push_back(e); }
};

TEST_F(CatalogueFilesTest, LoadFillsRowsAndOwnsTheListAlone) {
    int fetches = 0;
    std::string fetched_url;
    RecordingView view;
    std::vector<std::string> names;
    CatalogueLoad nested = CatalogueLoad::filled;
    // Starts a second load from inside append_row. That load is expected to answer busy while the
    // outer one is still filling.
    view.on_append = [&] {
        // A refresh arriving while this load fills the list changes nothing.
        RecordingView other;
        nested = load_catalogue(
            "http://x", kData, [] { return true; }, [](const std::string&) { return std::string(); }, other,
            nullptr);
    };
    // The single fetch asks for the given address with "/config.txt" appended. The names callback
    // receives the list.
    CatalogueLoad r = load_catalogue(
        "http://127.0.0.1:1", kData, [] { return true; },
        [&](const std::string& url) {
            ++fetches;
            fetched_url = url;
            return kGoodBody;
        },
        view, [&](std::vector<std::string> n) { names = std::move(n); });
    EXPECT_EQ(r, CatalogueLoad::filled);
    EXPECT_EQ(nested, CatalogueLoad::busy);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(fetched_url, "http://127.0.0.1:1/config.txt");
    EXPECT_EQ(names, Pieces({"win7", "xp"}));
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[0][2].title, "Win7 旗舰版");
    EXPECT_EQ(view.rows[0][2].extra, "纯净");
    EXPECT_EQ(view.rows[0][3].title, "2026-12-01");
    EXPECT_EQ(view.rows[0][3].extra, "4.2GB");
    EXPECT_EQ(view.rows[1][4].title, "安装此系统");
    // One entry per set_row_picture call; two calls per row give {1, 1, 2, 2}.
    EXPECT_EQ(view.pictures, std::vector<int>({1, 1, 2, 2}));
    // Refresh is turned off when the load starts and back on when it ends.
    EXPECT_EQ(view.refresh_states, std::vector<bool>({false, true}));
    EXPECT_TRUE(view.failure.empty());
    // Once load_catalogue returns, no load counts as running, so a later refresh is not refused as
    // busy.
    EXPECT_FALSE(catalogue_load_running());
}

// No echo answer, an empty body and no stored catalogue give failed: the failure text is shown and
// rows already in the view are left as they were.
TEST_F(CatalogueFilesTest, NoAnswerAndNoStoredCatalogueShowsTheFailure) {
    int fetches = 0;
    RecordingView view;
    view.rows.push_back(std::vector<Cell>(5));  // rows of an earlier load stay
    CatalogueLoad r = load_catalogue(
        "http://x", kData, [] { return false; },
        [&](const std::string&) {
            ++fetches;
            return std::string();
        },
        view, nullptr);
    EXPECT_EQ(r, CatalogueLoad::failed);
    EXPECT_EQ(fetches, 1) << "the echo is a hint: the catalogue is asked for all the same";
    EXPECT_EQ(view.failure, "获取系统列表失败！刷新或者重启软件重试！");
    EXPECT_EQ(view.rows.size(), 1u);
}

// A network that drops the echo but carries HTTP (behind many firewalls): the
// catalogue is fetched and listed all the same.
TEST_F(CatalogueFilesTest, AnUnansweredEchoStillFetchesTheCatalogue) {
    RecordingView view;
    int fetches = 0;
    CatalogueLoad r = load_catalogue(
        "http://x", kData, [] { return false; },
        [&](const std::string&) {
            ++fetches;
            return kGoodBody;
        },
        view, nullptr);
    EXPECT_EQ(r, CatalogueLoad::filled);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(read_file(kConfig), kGoodBody);
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[0][2].title, "Win7 旗舰版");
    EXPECT_TRUE(view.failure.empty());
}

// A fetch that brings no list (the site unreachable, an error page), whatever the
// echo answered: the last good catalogue is listed, as on an offline start.
TEST_F(CatalogueFilesTest, AFailedFetchListsTheStoredCatalogue) {
    // The stored catalogue that an empty fetch must fall back to.
    const std::string old = "[list]\r\nlist=keep\r\n[keep]\r\nname=旧的\r\n";
    ASSERT_TRUE(write_file(kConfig, old));
    // Run once with the echo answered and once without; both list the stored entry and leave
    // config.ini unchanged.
    for (const bool answered : {true, false}) {
        RecordingView view;
        CatalogueLoad r = load_catalogue(
            "http://x", kData, [answered] { return answered; }, [](const std::string&) { return std::string(); },
            view, nullptr);
        EXPECT_EQ(r, CatalogueLoad::filled) << answered;
        ASSERT_EQ(view.rows.size(), 1u) << answered;
        EXPECT_EQ(view.rows[0][2].title, "旧的");
        EXPECT_TRUE(view.failure.empty()) << answered;
        EXPECT_EQ(read_file(kConfig), old);
    }
}

// The probe is called with 2000 and the loopback address, so it depends on no outside network.
TEST(ConnectivityProbe, LoopbackAnswerCountsEvenAtZeroMilliseconds) {
    // Wine answers a loopback echo in 0 ms: that is an answer, not a lost one.
    EXPECT_TRUE(check_internet_reachable(2000, "127.0.0.1"));
}

}  // namespace
