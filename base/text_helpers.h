// Small text routines of the HTTP client: taking a URL apart (host, path, port) and
// cutting a piece out of a text by marker strings.
//
// Texts are GBK byte strings. Positions count bytes from 1; every search moves over a
// double-byte character as a whole, so a marker is never found inside one; case
// folding touches the ASCII letters only. A search that finds nothing gives -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

// True when byte b starts a double-byte character of code page 936.
inline bool is_gbk_lead_byte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Length in bytes (1 or 2) of the character that starts at byte `i` of `text`; a lead
// byte at the very end counts as a character of its own.
size_t char_length_at(const std::string& text, size_t i);

// Searches for a single-byte character such as "\", "|" or "^", character by
// character: the second byte of a double-byte character (淺 is 9C 5C, 億 83 7C) is
// never taken for one. Every search for a separator or a special character in a path
// or a name goes through these.
// Byte position (from 0) of the first `c` at or after byte `from`; npos when absent.
size_t find_char(const std::string& text, char c, size_t from = 0);
// Byte position (from 0) of the last `c`; npos when absent.
size_t find_last_char(const std::string& text, char c);
// True when the last character of `text` is `c` ("祈禱" does not end with "\").
bool ends_with_char(const std::string& text, char c);

// The text with the ASCII letters A to Z lowered; double-byte characters untouched.
std::string lower_ascii(const std::string& text);
// One byte lowered when it is an ASCII capital.
inline char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The text with the ASCII letters a to z raised; double-byte characters untouched.
std::string upper_ascii(const std::string& text);
// The text without leading and trailing blanks (ASCII spaces and full-width spaces).
std::string trim_blanks(const std::string& text);

// Position (from 1) of the first occurrence of `what` in `text` at or after position
// `start` (below 1 counts as 1), searching character by character; -1 when absent.
// An empty `what` is never found.
int32_t find_text(const std::string& text, const std::string& what, int32_t start = 1,
                  bool ignore_case = false);
// True when `text` holds `what`, the case of ASCII letters ignored.
bool contains_text(const std::string& text, const std::string& what);
// `text` with every occurrence of `what` replaced by `with` (exact case).
std::string replace_all(const std::string& text, const std::string& what, const std::string& with);

// Host of a URL in lower case: the schemes "https://" and "http://" removed wherever
// they stand (exact case), then cut at the first "/" and at the first ":".
std::string get_url_host(const std::string& url);
// Path of a URL with its query: from the first "/" after the host (looked for after
// the scheme) to the end; "/" when there is none.
std::string get_url_path(const std::string& url);
// Port of a URL that begins with "http://": the number after ":" in the host part, 80
// when it names none, 0 when what follows ":" is not a number.
int32_t get_url_port(const std::string& url);

// The text between the first `left` at or after `start` and the next `right` after it;
// empty when either is missing. "#引号" in a marker stands for a double quote. The
// searches ignore case unless `exact_case` is true.
std::string get_text_between(const std::string& text, const std::string& left, const std::string& right,
                             std::optional<int32_t> start = std::nullopt,
                             std::optional<bool> exact_case = std::nullopt);
// The text from position 1 up to the first `marker` found at or after `start`; empty
// when the marker is missing. The search matches case exactly unless `ignore_case`.
std::string get_text_before(const std::string& text, const std::string& marker,
                            std::optional<int32_t> start = std::nullopt,
                            std::optional<bool> ignore_case = std::nullopt);

// True when `text` holds a control character: a unit below 0x20, or 0x7F. Such a text
// never goes into a request line: a CR or LF there would start a line of the sender's
// choosing. (No byte of a double-byte character of code page 936 is one of them.)
template <typename Text>
bool holds_control_character(const Text& text) {
    for (auto c : text) {
        const auto unit = static_cast<uint32_t>(static_cast<std::make_unsigned_t<typename Text::value_type>>(c));
        if (unit < 0x20 || unit == 0x7F) return true;
    }
    return false;
}
