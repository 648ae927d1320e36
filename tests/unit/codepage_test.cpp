// Code-page converters against the Windows conversions, and the simplified-Chinese
// mapping through its seam.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "http/codepage.h"

namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

const std::string kBig5Shu = "\xAE\xD1";         // 書 in Big5
const std::string kGbkTraditionalShu = "\x95\xF8";  // 書 in GBK
const std::string kGbkSimplifiedShu = "\xCA\xE9";   // 书 in GBK

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Whether this system's LCMapStringA maps 書 to 书.
bool system_maps_to_simplified() {
    char out[2] = {' ', ' '};
    const int n = LCMapStringA(0x804, LCMAP_SIMPLIFIED_CHINESE, kGbkTraditionalShu.data(), 2, out, 2);
    return n == 2 && std::string(out, 2) == kGbkSimplifiedShu;
}

TEST(CodePage, Utf8ToGbk) {
    EXPECT_EQ(convert_utf8_to_gbk("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(convert_utf8_to_gbk("abc"), "abc");
    EXPECT_EQ(convert_utf8_to_gbk(""), "");
    EXPECT_EQ(convert_utf8_to_gbk(std::string("a\0\xE4\xB8\xAD", 5)), "a");
}

TEST(CodePage, MultibyteToUtf16) {
    EXPECT_EQ(convert_multibyte_to_utf16("abc"), bytes({0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));
    EXPECT_EQ(convert_multibyte_to_utf16(""), bytes({0, 0}));
    EXPECT_EQ(convert_multibyte_to_utf16("\xD6\xD0", 936u), bytes({0x2D, 0x4E, 0, 0}));
    EXPECT_EQ(convert_multibyte_to_utf16("\xA4\xA4", 950u), bytes({0x2D, 0x4E, 0, 0}));
}

TEST(CodePage, Utf16ToMultibyte) {
    EXPECT_EQ(convert_utf16_to_multibyte(bytes({0x2D, 0x4E, 0, 0}), 936u), "\xD6\xD0");
    EXPECT_EQ(convert_utf16_to_multibyte(bytes({0x2D, 0x4E, 0, 0})), "\xD6\xD0");  // ANSI code page
    EXPECT_EQ(convert_utf16_to_multibyte(bytes({0x2D, 0x4E, 0, 0}), 65001u), "\xE4\xB8\xAD");
    EXPECT_EQ(convert_utf16_to_multibyte(bytes({0x61, 0, 0, 0, 0x62, 0})), "a");
    EXPECT_EQ(convert_utf16_to_multibyte(""), "");
    // Bytes without a zero unit end where the bytes end.
    EXPECT_EQ(convert_utf16_to_multibyte(bytes({0x61, 0, 0x62, 0})), "ab");
}

// 81 40 is one character in code page 936 but two in UTF-8 (an invalid byte and "@"):
// the buffer measured in the ANSI code page is too small for the UTF-8 reading. The
// conversion must stay inside its buffer and what follows must not read past it.
TEST(CodePage, TooSmallMeasuredLengthStaysInsideTheBuffer) {
    const std::string text = "\x81\x40\x81\x40\x81\x40";
    const std::string units = convert_multibyte_to_utf16(text);
    EXPECT_EQ(units.size(), 8u);  // four units measured in code page 936: three and the zero
    const std::string gbk = convert_utf8_to_gbk(text);
    EXPECT_LE(gbk.size(), 8u);
    EXPECT_EQ(gbk.find_first_not_of("?@"), std::string::npos) << gbk;
}

TEST(CodePage, Big5ToGbk) {
    EXPECT_EQ(convert_big5_to_gbk("\xA4\xA4"), "\xD6\xD0");  // 中
    EXPECT_EQ(convert_big5_to_gbk(kBig5Shu), kGbkTraditionalShu);
    EXPECT_EQ(convert_big5_to_gbk("abc"), "abc");
    EXPECT_EQ(convert_big5_to_gbk(""), "");
}

TEST(CodePage, ZeroBytesAndBlankText) {
    EXPECT_EQ(make_zero_bytes(0), "");
    EXPECT_EQ(make_zero_bytes(-3), "");
    EXPECT_EQ(make_zero_bytes(2), std::string(2, '\0'));
    EXPECT_EQ(make_blank_text(-1), "");
    EXPECT_EQ(make_blank_text(3), "   ");
}

TEST(CodePage, SimplifiedMappingOfPlainAsciiIsUnchanged) {
    EXPECT_EQ(convert_to_simplified_chinese("Hello, world 123"), "Hello, world 123");
    EXPECT_EQ(convert_to_simplified_chinese(""), "");
}

// The mapping call itself, through the seam: locale, flag, lengths and what becomes of
// the output buffer.
struct MapCall {
    LCID locale = 0;
    DWORD flags = 0;
    std::string source;
    int source_length = 0;
    int room = 0;
};
MapCall g_call;
int g_answer = 0;
std::string g_write;

int WINAPI fake_map(LCID locale, DWORD flags, LPCSTR src, int src_len, LPSTR dst, int dst_len) {
    g_call = {locale, flags, std::string(src, static_cast<size_t>(src_len)), src_len, dst_len};
    for (size_t i = 0; i < g_write.size() && static_cast<int>(i) < dst_len; ++i) dst[i] = g_write[i];
    return g_answer;
}

class SimplifiedSeam : public ::testing::Test {
protected:
    void SetUp() override { before_ = set_map_string_function(&fake_map); }
    void TearDown() override { set_map_string_function(nullptr); }
    MapStringFunction before_ = nullptr;
};

TEST_F(SimplifiedSeam, CallsTheMappingWithPrcLocaleAndSimplifiedFlag) {
    EXPECT_EQ(before_, &LCMapStringA);
    g_write = "x" + kGbkSimplifiedShu;
    g_answer = 3;
    EXPECT_EQ(convert_to_simplified_chinese("x" + kGbkTraditionalShu + std::string("\0tail", 5)),
              "x" + kGbkSimplifiedShu);
    EXPECT_EQ(g_call.locale, 0x804u);
    EXPECT_EQ(g_call.flags, 0x2000000u);
    EXPECT_EQ(g_call.source, "x" + kGbkTraditionalShu);
    EXPECT_EQ(g_call.source_length, 3);
    EXPECT_EQ(g_call.room, 3);
}

TEST_F(SimplifiedSeam, FailedMappingLeavesTheBlanks) {
    g_write.clear();
    g_answer = 0;
    EXPECT_EQ(convert_to_simplified_chinese(kGbkTraditionalShu), "  ");
}

TEST_F(SimplifiedSeam, Big5GoesThroughGbkIntoTheMapping) {
    g_write = kGbkSimplifiedShu;
    g_answer = 2;
    EXPECT_EQ(convert_big5_to_simplified_gbk(kBig5Shu), kGbkSimplifiedShu);
    EXPECT_EQ(g_call.source, kGbkTraditionalShu);
}

// The real mapping. Wine 8's LCMapStringA ignores LCMAP_SIMPLIFIED_CHINESE and hands
// the text back unchanged; there the program returns the traditional character in
// code page 936, neither blanks nor a cut text.
TEST(SimplifiedReal, Big5TraditionalBecomesSimplifiedGbk) {
    if (!system_maps_to_simplified()) {
        if (running_under_wine()) {
            EXPECT_EQ(convert_big5_to_simplified_gbk(kBig5Shu), kGbkTraditionalShu);
            EXPECT_EQ(convert_big5_to_simplified_gbk("a" + kBig5Shu + "b"), "a" + kGbkTraditionalShu + "b");
            GTEST_SKIP() << "Wine's LCMapStringA does not map traditional to simplified Chinese "
                            "(LCMAP_SIMPLIFIED_CHINESE is a no-op there); checked the unmapped result instead";
        }
        FAIL() << "LCMapStringA with LCMAP_SIMPLIFIED_CHINESE does not map 書 to 书 on this system";
    }
    EXPECT_EQ(convert_big5_to_simplified_gbk(kBig5Shu), kGbkSimplifiedShu);
    EXPECT_EQ(convert_big5_to_simplified_gbk("a" + kBig5Shu + "b"), "a" + kGbkSimplifiedShu + "b");
}

}  // namespace
