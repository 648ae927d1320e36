// The download engine's text codecs, with libiconv for the URL escaping pair.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/text_codecs.h"

namespace {

// Each int becomes one char, so a table can hold zero bytes and high bytes that a string literal
// would end at or need escapes for.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s += static_cast<char>(x);
    return s;
}

TEST(EncodeUtf16, Table) {
    // The output is little-endian UTF-16 followed by a two-byte zero unit; empty input gives no
    // bytes at all, not even that terminator.
    EXPECT_EQ(encode_utf16("abc"), bytes({0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));
    EXPECT_EQ(encode_utf16(""), "");
    EXPECT_EQ(encode_utf16("中文"), bytes({0x2D, 0x4E, 0x87, 0x65, 0, 0}));
    // An embedded zero byte ends the input, so "cd" after it is never encoded.
    EXPECT_EQ(encode_utf16(std::string("ab\0cd", 5)), bytes({0x61, 0, 0x62, 0, 0, 0}));
}

TEST(DecodeUtf16, Table) {
    // Decoding stops at the first zero unit, so the "z" after it is dropped.
    EXPECT_EQ(decode_utf16(bytes({0x61, 0, 0x62, 0, 0, 0, 0x7A, 0})), "ab");
    EXPECT_EQ(decode_utf16(""), "");
    EXPECT_EQ(decode_utf16(bytes({0x2D, 0x4E, 0x87, 0x65, 0, 0})), "中文");
    // No zero unit: read to the end of the bytes, never past them.
    EXPECT_EQ(decode_utf16(bytes({0x61, 0, 0x62, 0})), "ab");
    // A trailing odd byte cannot complete a unit and is dropped: three bytes give one character.
    EXPECT_EQ(decode_utf16(bytes({0x61, 0, 0x62})), "a");
    // A character code page 936 lacks comes out as the default character.
    EXPECT_EQ(decode_utf16(bytes({0x3D, 0xD8, 0x00, 0xDE, 0, 0})).find('?'), 0u);
}

TEST(EncodeDecodeUtf16, RoundTrip) {
    const std::string text = "下载 C:\\merrin\\win7.gho 完成";
    EXPECT_EQ(decode_utf16(encode_utf16(text)), text);
}

TEST(CopyArrayBytes, WholeByteArray) {
    char name[520];
    // i * 7 wraps through the byte values and puts a zero at index 0, so the copy has to take the
    // array's whole extent rather than stop at a zero byte.
    for (int i = 0; i < 520; ++i) name[i] = static_cast<char>(i * 7);
    const std::string got = copy_array_bytes(name);
    ASSERT_EQ(got.size(), 520u);
    EXPECT_EQ(got, std::string(name, 520));
}

TEST(CopyArrayBytes, CountsElementsNotBytes) {
    int32_t values[3] = {0x04030201, 0x08070605, 0x0C0B0A09};
    // The length is the element count, not sizeof: 3 ints give the first three bytes of their
    // little-endian memory, 01 02 03; the 2 by 3 grid counts all six elements.
    EXPECT_EQ(copy_array_bytes(values), bytes({1, 2, 3}));
    char grid[2][3] = {{'a', 'b', 'c'}, {'d', 'e', 'f'}};
    EXPECT_EQ(copy_array_bytes(grid), "abcdef");
}

TEST(EchoInt, Table) {
    EXPECT_EQ(echo_int(7), 7);
    EXPECT_EQ(echo_int(0), 0);
    EXPECT_EQ(echo_int(INT32_MAX), 2147483647LL);
    // A value comes back as its unsigned 32-bit pattern: -2 becomes 2^32 - 2 = 4294967294, and
    // non-negative values are unchanged.
    EXPECT_EQ(echo_int(-2), 4294967294LL);
    EXPECT_EQ(echo_int(-1), 4294967295LL);
}

struct UrlCodecCase {
    const char* name;
    std::string plain;
    std::string escaped;
};

class EncodeUrlTest : public ::testing::TestWithParam<UrlCodecCase> {};

TEST_P(EncodeUrlTest, Encodes) { EXPECT_EQ(encode_url_utf8(GetParam().plain), GetParam().escaped); }

// Text is converted from the double-byte code page to UTF-8 and escaped as %XX with upper-case
// hex; bytes from ! through z stay as they are, % included, while space, braces, ~, DEL and
// control bytes are escaped. A conversion failure gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeUrlTest,
    ::testing::Values(UrlCodecCase{"SpaceEscaped", "a b/c", "a%20b/c"},
                      UrlCodecCase{"BracesEscaped", "x{y}", "x%7By%7D"},
                      UrlCodecCase{"Chinese", "中", "%E4%B8%AD"},
                      UrlCodecCase{"PunctuationKept", "!%&=?/+#@[`", "!%&=?/+#@[`"},
                      UrlCodecCase{"EdgesOfTheKeptRange", "!z~\x7F", "!z%7E%7F"},
                      UrlCodecCase{"ControlBytesZeroPadded", "\x01\t", "%01%09"},
                      UrlCodecCase{"Empty", "", ""},
                      UrlCodecCase{"BrokenDoubleByteGivesNothing", "ab\xD6", ""},
                      // 書 (95 F8) is GBK but not GB2312.
                      UrlCodecCase{"OutsideGb2312GivesNothing", "a\x95\xF8", ""}),
    [](const ::testing::TestParamInfo<UrlCodecCase>& i) { return std::string(i.param.name); });

class DecodeUrlTest : public ::testing::TestWithParam<UrlCodecCase> {};

TEST_P(DecodeUrlTest, Decodes) { EXPECT_EQ(decode_url_utf8(GetParam().escaped), GetParam().plain); }

// Hex digits may be either case, + stays +, and unescaped bytes pass through; a lone digit at the
// end is one nibble ("%4" is 0x04), a bare % at the end is a zero byte, and any zero byte ends the
// text. UTF-8 that will not convert gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUrlTest,
    ::testing::Values(UrlCodecCase{"Chinese", "中", "%E4%B8%AD"},
                      UrlCodecCase{"PlusStaysPlus", "a+b", "a+b"},
                      UrlCodecCase{"LowerCaseHex", "AB", "%41%42"},
                      UrlCodecCase{"LowerCaseHexLetters", "中", "%e4%b8%ad"},
                      UrlCodecCase{"MixedCaseHexLetters", "中", "%E4%b8%Ad"},
                      UrlCodecCase{"MixedWithPlainUtf8", "中文x", "%E4%B8%AD\xE6\x96\x87x"},
                      UrlCodecCase{"OneDigitAtTheEnd", "a\x04", "a%4"},
                      UrlCodecCase{"PercentAtTheEndIsZero", "ab", "ab%"},
                      UrlCodecCase{"ZeroEscapeEndsText", "a", "a%00b"},
                      UrlCodecCase{"InvalidUtf8GivesNothing", "", "a%FFb"},
                      UrlCodecCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<UrlCodecCase>& i) { return std::string(i.param.name); });

TEST(UrlCodecs, RoundTrip) {
    const std::string text = "系统 win7/旗舰版?a=1&b=2";
    EXPECT_EQ(decode_url_utf8(encode_url_utf8(text)), text);
}

struct IntCase {
    const char* name;
    std::string text;
    std::optional<int32_t> base_type;
    int32_t want;
};

class ParseIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseIntTest, Parses) { EXPECT_EQ(parse_int_base(GetParam().text, GetParam().base_type), GetParam().want); }

// base_type 1 is decimal, 2 octal, 3 binary; 0, absent or any other value is hex. Outside decimal
// a byte that is not a digit still takes a place worth 0 ("1G" is 0x10 = 16, octal "18" is 8,
// binary "1x1" is 5), and the sum wraps in 32 bits ("100000001" keeps 1). Decimal skips leading
// blanks, takes an exponent, cuts toward zero and gives 0 when there is no number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseIntTest,
    ::testing::Values(IntCase{"HexLower", "ff", 0, 255}, IntCase{"Hex1A", "1A", 0, 26},
                      IntCase{"Hex1a", "1a", 0, 26}, IntCase{"BaseAbsentIsHex", "1a", {}, 26},
                      IntCase{"BaseOutOfRangeIsHex", "1a", 7, 26}, IntCase{"NegativeBaseIsHex", "10", -1, 16},
                      IntCase{"HexWrapsToNegative", "FFFFFFFF", 0, -1},
                      IntCase{"HexHighPlacesAddNothing", "100000001", 0, 1},
                      IntCase{"HexSkipsOtherBytesKeepingPlaces", "1G", 0, 16},
                      IntCase{"HexSkipsDoubleByteCharacters", "1\xA3\xC1", 0, 256},
                      IntCase{"Octal", "777", 2, 511}, IntCase{"OctalSkips8And9", "18", 2, 8},
                      IntCase{"BinaryCountsOnes", "1x1", 3, 5}, IntCase{"Binary", "1010", 3, 10},
                      IntCase{"DecimalCutTowardZero", "12.9", 1, 12}, IntCase{"DecimalNegative", "-12.9", 1, -12},
                      IntCase{"DecimalBlanksAndExponent", "  3e2x", 1, 300},
                      IntCase{"DecimalFullWidth", "\xA3\xAD\xA3\xB1\xA3\xB2", 1, -12},
                      IntCase{"DecimalNoNumber", "abc", 1, 0}, IntCase{"Empty", "", 0, 0}),
    [](const ::testing::TestParamInfo<IntCase>& i) { return std::string(i.param.name); });

}  // namespace
