// Text codecs of the download engine class. The engine takes and returns texts as
// UTF-16LE with a zero unit at the end, while the program's texts are code page 936
// byte strings: encode_utf16 and decode_utf16 cross that boundary, copy_array_bytes
// takes a record field's raw bytes. The URL escaping pair converts between GB2312 and
// UTF-8 with libiconv.
//
// No codec keeps state or reports a failure; a conversion that cannot be made gives
// an empty result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

// The UTF-16LE bytes, zero unit included, of a code page 936 text; no bytes for the
// empty text.
std::string encode_utf16(const std::string& text);
// The text (ANSI code page) of UTF-16LE bytes, up to their first zero unit or their end.
std::string decode_utf16(const std::string& bytes);
// `element_count` bytes copied from `storage` (bytes that cannot be read stay zero).
std::string copy_array_bytes(const void* storage, size_t element_count);
// The array's first N bytes, N being its number of elements (all dimensions).
template <typename A>
std::string copy_array_bytes(const A& array) {
    static_assert(std::is_array<A>::value, "an array");
    return copy_array_bytes(&array, sizeof(A) / sizeof(typename std::remove_all_extents<A>::type));
}
// The int32 read back as a 64-bit integer from its 4 bytes and 4 zero bytes.
int64_t echo_int(int32_t value);
// The text converted from GB2312 to UTF-8, each byte outside "!" to "z" written as
// "%" and two upper-case hexadecimal digits.
std::string encode_url_utf8(const std::string& text);
// The reverse: "%XX" escapes read back to bytes, then UTF-8 converted to GB2312.
std::string decode_url_utf8(const std::string& text);
// The text read as a number in the base that `base_type` names: 0 (or absent, or out
// of range) hexadecimal, 1 decimal, 2 octal, 3 binary.
int32_t parse_int_base(const std::string& text, std::optional<int32_t> base_type = std::nullopt);
