// URL and marker text helpers: tables of cases, each row named.
#include <gtest/gtest.h>

#include <string>

#include "base/text_helpers.h"

namespace {

struct UrlCase {
    const char* name;
    std::string url;
    std::string host;
    std::string path;
};

class UrlTest : public ::testing::TestWithParam<UrlCase> {};

// Host and path are both derived from the same URL row, so each row pins the split between them.
TEST_P(UrlTest, HostAndPath) {
    EXPECT_EQ(get_url_host(GetParam().url), GetParam().host);
    EXPECT_EQ(get_url_path(GetParam().url), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlTest,
    ::testing::Values(
        UrlCase{"PortPathQuery", "http://WwW.Ex.COM:8080/x/y?z=1", "www.ex.com", "/x/y?z=1"},
        UrlCase{"HttpsWithoutPath", "https://WwW.Ex.COM", "www.ex.com", "/"},
        UrlCase{"NoScheme", "WwW.Ex.COM/x", "www.ex.com", "/x"},
        UrlCase{"CapitalSchemeIsNotRemoved", "HTTP://WwW.Ex.COM/x", "http", "//WwW.Ex.COM/x"},
        UrlCase{"HttpWithoutPath", "http://WwW.Ex.COM", "www.ex.com", "/"},
        UrlCase{"PortAndQuery", "http://WwW.Ex.COM:81/p?q=1", "www.ex.com", "/p?q=1"},
        UrlCase{"SchemeInQueryIsRemovedToo", "http://a.b/c?u=https://x.y/", "a.b", "/c?u=https://x.y/"},
        UrlCase{"PathKeepsItsCase", "http://Ex.com/A/B", "ex.com", "/A/B"},
        // The host is looked for after the scheme, never inside it.
        UrlCase{"HostLettersInTheScheme", "http://h/x", "h", "/x"},
        UrlCase{"HostLettersInTheSecureScheme", "https://s/x", "s", "/x"},
        UrlCase{"HostThatIsTheSchemeName", "http://http/x?y", "http", "/x?y"},
        UrlCase{"HostLettersInTheSchemeWithPort", "http://tp:81/p", "tp", "/p"}),
    [](const ::testing::TestParamInfo<UrlCase>& i) { return std::string(i.param.name); });

struct PortCase {
    const char* name;
    std::string url;
    int32_t port;
};

class PortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortTest, Port) { EXPECT_EQ(get_url_port(GetParam().url), GetParam().port); }

// No port gives 80 and an empty one 0; the host part runs to the first slash, so a colon in a
// query before any slash still starts the port, and only the leading digits count ("81ab" is 81).
INSTANTIATE_TEST_SUITE_P(
    Cases, PortTest,
    ::testing::Values(PortCase{"Named", "http://Host:8080/x", 8080}, PortCase{"None", "http://Host/x", 80},
                      PortCase{"NoneNoPath", "http://host", 80}, PortCase{"EmptyPort", "http://Host:/x", 0},
                      PortCase{"HostPartRunsToFirstSlash", "http://Host?next=b:1", 1},
                      PortCase{"DigitsThenLetters", "http://h:81ab/x", 81}),
    [](const ::testing::TestParamInfo<PortCase>& i) { return std::string(i.param.name); });

struct BetweenCase {
    const char* name;
    std::string text, left, right;
    std::optional<int32_t> start;
    std::optional<bool> exact_case;
    std::string want;
};

class BetweenTest : public ::testing::TestWithParam<BetweenCase> {};

// left is searched from start, a 1-based position where anything below 1 counts as 1, and right
// only after the end of left; a missing marker on either side gives an empty string.
TEST_P(BetweenTest, Between) {
    const BetweenCase& c = GetParam();
    EXPECT_EQ(get_text_between(c.text, c.left, c.right, c.start, c.exact_case), c.want);
}

// Case is ignored unless exact_case is true: "xLEFTaLEFTbRIGHT" matches the first LEFT at 2 and
// returns everything up to RIGHT, "aLEFTb". The "#引号" marker matches a double quote, and the text
// between markers is kept as is, leading space included.
INSTANTIATE_TEST_SUITE_P(
    Cases, BetweenTest,
    ::testing::Values(
        BetweenCase{"QuoteMarkers", "name=\"v1\" x=\"v2\"", "#引号", "#引号", {}, {}, "v1"},
        BetweenCase{"UserAgentLine", "Host: a\r\nuser-agent: Foo/1\r\nX: y\r\n", "User-Agent:", "\r\n", {}, {},
                    " Foo/1"},
        BetweenCase{"CaseIgnoredByDefault", "xLEFTaLEFTbRIGHT", "left", "right", {}, {}, "aLEFTb"},
        BetweenCase{"ExactCaseMisses", "xLEFTaRIGHT", "left", "right", {}, true, ""},
        BetweenCase{"ExactCaseFinds", "xleftaLEFTbright", "LEFT", "right", {}, true, "b"},
        BetweenCase{"LeftMissing", "abc", "x", "c", {}, {}, ""},
        BetweenCase{"RightOnlyBeforeLeft", "xRyLz", "L", "R", {}, {}, ""},
        BetweenCase{"StartSkipsFirstLeft", "L1R-L2R", "L", "R", 2, {}, "2"},
        BetweenCase{"StartBelowOneCountsAsOne", "L1R", "L", "R", -4, {}, "1"},
        // 0x5C is the second byte of the character 81 5C: never a marker there.
        BetweenCase{"SecondByteIsNotAMarker", "\x81\x5C" "ab\\cd\\", "\\", "\\", {}, {}, "cd"},
        // 0x41 ("A") as a second byte is not folded or matched.
        BetweenCase{"SecondByteNotFolded", "\x81\x41" "xay", "a", "y", {}, {}, ""}),
    [](const ::testing::TestParamInfo<BetweenCase>& i) { return std::string(i.param.name); });

struct BeforeCase {
    const char* name;
    std::string text, marker;
    std::optional<int32_t> start;
    std::optional<bool> ignore_case;
    std::string want;
};

class BeforeTest : public ::testing::TestWithParam<BeforeCase> {};

TEST_P(BeforeTest, Before) {
    const BeforeCase& c = GetParam();
    EXPECT_EQ(get_text_before(c.text, c.marker, c.start, c.ignore_case), c.want);
}

// The result runs from the very beginning, not from start, up to the first marker at or after
// start: "abcdefgh;ij;" with start 5 finds the ";" at 9 and gives "abcdefgh". Matching is exact
// unless ignore_case is true, the opposite default to get_text_between.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeforeTest,
    ::testing::Values(BeforeCase{"CookiePair", "a=1; path=/", ";", {}, {}, "a=1"},
                      BeforeCase{"MarkerMissing", "a=1", ";", {}, {}, ""},
                      BeforeCase{"StartKeepsTextInFront", "abcdefgh;ij;", ";", 5, {}, "abcdefgh"},
                      BeforeCase{"StartZeroCountsAsOne", "ab;c", ";", 0, {}, "ab"},
                      BeforeCase{"ExactByDefault", "abXcd", "x", {}, {}, ""},
                      BeforeCase{"IgnoreCaseWhenAsked", "abXcd", "x", {}, true, "ab"},
                      BeforeCase{"SecondByteIsNotAMarker", "\x81;" "a;b", ";", {}, {}, "\x81;" "a"}),
    [](const ::testing::TestParamInfo<BeforeCase>& i) { return std::string(i.param.name); });

TEST(TextHelpers, FindStepsOverDoubleByteCharacters) {
    // find_text gives a 1-based position or -1; its third argument is the start and its fourth
    // turns case folding on. A byte that is the second half of a double-byte character is stepped
    // over, so only the third byte of "\x81\x5C\\" matches, and an empty needle is never found.
    EXPECT_EQ(find_text("\x81\x5C", "\\"), -1);
    EXPECT_EQ(find_text("\x81\x5C\\", "\\"), 3);
    EXPECT_EQ(find_text("abc", "C", 1, true), 3);
    EXPECT_EQ(find_text("abc", "C"), -1);
    EXPECT_EQ(find_text("abcabc", "b", 3), 5);
    EXPECT_EQ(find_text("abc", ""), -1);
}

// The one search for "\", "|", "^" in paths and names: character by character.
struct CharCase {
    const char* name;
    std::string text;
    char c;
    size_t first, last;  // npos: absent
    bool ends_with;
};

class CharSearchTest : public ::testing::TestWithParam<CharCase> {};

// Unlike find_text, these positions are 0-based size_t with npos for none, and ends_with_char
// looks at the last character rather than the last byte.
TEST_P(CharSearchTest, FirstLastAndEnd) {
    const CharCase& k = GetParam();
    EXPECT_EQ(find_char(k.text, k.c), k.first);
    EXPECT_EQ(find_last_char(k.text, k.c), k.last);
    EXPECT_EQ(ends_with_char(k.text, k.c), k.ends_with);
}

constexpr size_t kNone = std::string::npos;

// A separator value that is the second byte of a double-byte character is neither found nor an
// ending; a lead byte left alone at the end does not hide the separator before it and is no ending
// either.
INSTANTIATE_TEST_SUITE_P(
    Table, CharSearchTest,
    ::testing::Values(
        CharCase{"Plain", "D:\\a\\b", '\\', 2, 4, false},
        CharCase{"TrailingSeparator", "D:\\a\\", '\\', 2, 4, true},
        CharCase{"FolderEndingInPrayer", "D:\\\xC6\xED\xB6\x5C", '\\', 2, 2, false},          // D:\祈禱
        CharCase{"ShallowThenSeparator", "D:\\\x9C\x5C\xC9\xAB\\", '\\', 2, 7, true},       // D:\淺色\ .
        CharCase{"DashInAFileName", "x\xA9\x5Cy.txt", '\\', kNone, kNone, false},            // x‐y.txt
        CharCase{"EastIsNoPipe", "\x96\x7C|", '|', 2, 2, true},                              // 東|
        CharCase{"DistrictIsNoCaret", "\x85\x5E", '^', kNone, kNone, false},                 // 區
        CharCase{"LoneLeadByteAtTheEnd", "a\\\x81", '\\', 1, 1, false},
        CharCase{"Empty", "", '\\', kNone, kNone, false}),
    [](const ::testing::TestParamInfo<CharCase>& i) { return std::string(i.param.name); });

TEST(TextHelpers, FindCharStartsAtAByteAndStillStepsOverCharacters) {
    const std::string t = "\x9C\x5C\\a\\";  // 淺\a\ .
    EXPECT_EQ(find_char(t, '\\', 1), 2u) << "byte 1 is inside 淺: the search begins at the next character";
    // Start 3 lands on the "a" and finds the separator at 4; start 5 is the string's length, so
    // nothing is left to search.
    EXPECT_EQ(find_char(t, '\\', 3), 4u);
    EXPECT_EQ(find_char(t, '\\', 5), kNone);
}

TEST(TextHelpers, TrimBlanks) {
    EXPECT_EQ(trim_blanks("  a b  "), "a b");
    // ASCII spaces and the two-byte full-width space are both trimmed at each end; a string of
    // blanks alone becomes empty.
    EXPECT_EQ(trim_blanks("\xA1\xA1x\xA1\xA1 "), "x");
    EXPECT_EQ(trim_blanks("   "), "");
    // 啊 (B0 A1) followed by a lone A1: no full-width space there.
    EXPECT_EQ(trim_blanks("\xB0\xA1\xA1"), "\xB0\xA1\xA1");
}

TEST(TextHelpers, CaseFoldingTouchesAsciiOnly) {
    // The second byte of a double-byte character is left as it is even when it falls in A..Z or
    // a..z, as 0x41 and 0x61 do here.
    EXPECT_EQ(lower_ascii("AbC\x81\x41Z"), "abc\x81\x41z");
    EXPECT_EQ(upper_ascii("aBc\x81\x61z"), "ABC\x81\x61Z");
}

TEST(TextHelpers, ReplaceAll) {
    // Every occurrence is replaced, here with an empty string, which is how a scheme is taken out
    // of a text.
    EXPECT_EQ(replace_all("http://a/http://b", "http://", ""), "a/b");
    EXPECT_EQ(replace_all("#引号x#引号", "#引号", "\""), "\"x\"");
}

}  // namespace
