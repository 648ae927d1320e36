// Code-page converters of the HTTP client.
#include "http/codepage.h"

#include <cstring>
#include <vector>

namespace {

MapStringFunction g_map_string = nullptr;

// The text up to its first zero byte.
std::string up_to_zero(const std::string& text) { return std::string(text.c_str()); }

std::string bytes_of(const std::vector<wchar_t>& units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t));
}

const DWORD kLocaleChinesePrc = 0x804;

}  // namespace

MapStringFunction set_map_string_function(MapStringFunction f) {
    MapStringFunction before = g_map_string ? g_map_string : &LCMapStringA;
    g_map_string = f;
    return before;
}

std::string make_zero_bytes(int64_t n) { return n > 0 ? std::string(static_cast<size_t>(n), '\0') : std::string(); }

std::string make_blank_text(int64_t n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string(); }

std::string convert_multibyte_to_utf16(const std::string& text, std::optional<uint32_t> code_page) {
    const std::string t = up_to_zero(text);
    // Sized by the ANSI code page, whatever the code page of the text: a text that needs
    // more units than that fails to convert and may leave the buffer without a zero unit.
    const int n = MultiByteToWideChar(CP_ACP, 0, t.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> units(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(code_page.value_or(CP_UTF8), 0, t.c_str(), -1, units.data(), n);
    return bytes_of(units);
}

std::vector<wchar_t> utf16_units_to_zero(const std::string& bytes, bool* terminated) {
    std::vector<wchar_t> units(bytes.size() / 2);
    if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
    *terminated = false;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] == L'\0') {
            units.resize(i + 1);
            *terminated = true;
            break;
        }
    }
    return units;
}

std::string convert_utf16_to_multibyte(const std::string& utf16, std::optional<uint32_t> code_page) {
    bool terminated = false;
    const std::vector<wchar_t> units = utf16_units_to_zero(utf16, &terminated);
    if (units.empty()) return std::string();
    const int length = static_cast<int>(units.size());
    const int m = WideCharToMultiByte(CP_ACP, 0, units.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out = make_blank_text(2 * static_cast<int64_t>(m));
    if (out.empty()) return out;
    const int written = WideCharToMultiByte(code_page.value_or(CP_ACP), 0, units.data(), length, &out[0],
                                            static_cast<int>(out.size()), nullptr, nullptr);
    // Without a zero unit nothing ends the text in the buffer: it ends where the
    // conversion stopped writing.
    if (!terminated && written > 0) out.resize(static_cast<size_t>(written));
    return up_to_zero(out);
}

std::string convert_utf8_to_gbk(const std::string& utf8) {
    return convert_utf16_to_multibyte(convert_multibyte_to_utf16(utf8), 936u);
}

std::string convert_big5_to_gbk(const std::string& big5) {
    const std::string t = up_to_zero(big5);
    const int n = MultiByteToWideChar(950, 0, t.c_str(), -1, nullptr, 0);
    const std::string zero = make_zero_bytes(2 * static_cast<int64_t>(n));
    std::vector<wchar_t> units(zero.size() / 2, L'\0');
    if (!units.empty()) MultiByteToWideChar(950, 0, t.c_str(), -1, units.data(), static_cast<int>(units.size()));
    if (units.empty()) return std::string();
    // Characters that code page 936 lacks become its default character, so the text
    // goes on past them.
    const int length = static_cast<int>(units.size());
    const int m = WideCharToMultiByte(936, 0, units.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out = make_blank_text(m);
    if (out.empty()) return out;
    WideCharToMultiByte(936, 0, units.data(), length, &out[0], static_cast<int>(out.size()), nullptr, nullptr);
    return up_to_zero(out);
}

std::string convert_to_simplified_chinese(const std::string& gbk) {
    const std::string t = up_to_zero(gbk);
    std::string out = make_blank_text(static_cast<int64_t>(t.size()));
    if (out.empty()) return out;
    MapStringFunction map = g_map_string ? g_map_string : &LCMapStringA;
    map(kLocaleChinesePrc, LCMAP_SIMPLIFIED_CHINESE, t.data(), static_cast<int>(t.size()), &out[0],
        static_cast<int>(out.size()));
    return up_to_zero(out);
}

std::string convert_big5_to_simplified_gbk(const std::string& big5) {
    return convert_to_simplified_chinese(convert_big5_to_gbk(big5));
}
