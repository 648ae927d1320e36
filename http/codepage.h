// Code-page converters: web text in UTF-8 or Big5 turned into the program's code page
// 936 (GBK), over MultiByteToWideChar, WideCharToMultiByte and LCMapStringA.
//
// A text argument is read up to its first zero byte, UTF-16 bytes up to their first
// zero unit (and never past their end); a text result ends at the first zero byte of
// its buffer. No routine reports a failure: what a failed Windows call leaves in the
// buffer is the result.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The UTF-16LE units of `bytes` up to and including the first zero unit, or all of
// them when there is none; `terminated` says which.
std::vector<wchar_t> utf16_units_to_zero(const std::string& bytes, bool* terminated);

// Code page 936 from UTF-8.
std::string convert_utf8_to_gbk(const std::string& utf8);
// UTF-16LE bytes, the terminating zero unit included, of a text in `code_page`
// (default 65001). The buffer is sized by the text's length in the ANSI code page.
std::string convert_multibyte_to_utf16(const std::string& text, std::optional<uint32_t> code_page = std::nullopt);
// A text in `code_page` (default 0, the ANSI code page) from UTF-16LE bytes.
std::string convert_utf16_to_multibyte(const std::string& utf16, std::optional<uint32_t> code_page = std::nullopt);
// Code page 936 with simplified characters, from Big5.
std::string convert_big5_to_simplified_gbk(const std::string& big5);
// Code page 936 from Big5 (code page 950).
std::string convert_big5_to_gbk(const std::string& big5);
// Code page 936 with traditional characters mapped to simplified ones.
std::string convert_to_simplified_chinese(const std::string& gbk);
// n zero bytes; empty when n is 0 or less.
std::string make_zero_bytes(int64_t n);
// n spaces; empty when n is 0 or less.
std::string make_blank_text(int64_t n);

// The locale mapping convert_to_simplified_chinese calls (LCMapStringA unless replaced).
using MapStringFunction = int(WINAPI*)(LCID, DWORD, LPCSTR, int, LPSTR, int);
// Puts f in its place (nullptr: LCMapStringA again); returns the one in use before.
MapStringFunction set_map_string_function(MapStringFunction f);
