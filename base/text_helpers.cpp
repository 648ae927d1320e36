// URL and marker text helpers of the HTTP client.
#include "base/text_helpers.h"

#include <climits>
#include <cstring>

// Only the lead byte is tested; whatever byte follows it is taken as the second half.
size_t char_length_at(const std::string& text, size_t i) {
    return is_gbk_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// The walk starts at byte 0 rather than at `from`, since `from` may fall on a second byte: in "淺\"
// (9C 5C 5C) a search for '\' from 1 steps 0 → 2 and finds 2, never the 5C at 1.
size_t find_char(const std::string& text, char c, size_t from) {
    for (size_t i = 0; i < text.size(); i += char_length_at(text, i))
        if (i >= from && text[i] == c) return i;
    return std::string::npos;
}

size_t find_last_char(const std::string& text, char c) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < text.size(); i += char_length_at(text, i))
        if (text[i] == c) last = i;
    return last;
}

// The last character's start must be the final byte; in "祈禱" the final 5C is a second byte, so
// find_last_char never stops there.
bool ends_with_char(const std::string& text, char c) {
    return !text.empty() && find_last_char(text, c) == text.size() - 1;
}

namespace {

// Only single-byte characters inside [from, to] are shifted; both bytes of a double-byte character
// are copied unchanged.
std::string map_ascii(const std::string& text, char from, char to, int shift) {
    std::string out = text;
    for (size_t i = 0; i < out.size();) {
        const size_t n = char_length_at(out, i);
        if (n == 1 && out[i] >= from && out[i] <= to) out[i] = static_cast<char>(out[i] + shift);
        i += n;
    }
    return out;
}

const char kFullWidthSpace[] = "\xA1\xA1";

}  // namespace

std::string lower_ascii(const std::string& text) { return map_ascii(text, 'A', 'Z', 'a' - 'A'); }

std::string upper_ascii(const std::string& text) { return map_ascii(text, 'a', 'z', 'A' - 'a'); }

std::string trim_blanks(const std::string& text) {
    // Walk character by character so that the second byte of a character is never
    // taken for the start of a full-width space.
    size_t first = std::string::npos, end = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = char_length_at(text, i);
        const bool blank = (n == 1 && text[i] == ' ') || (n == 2 && text.compare(i, 2, kFullWidthSpace) == 0);
        if (!blank) {
            if (first == std::string::npos) first = i;
            end = i + n;
        }
        i += n;
    }
    // An empty text or one made only of blanks gives an empty result.
    return first == std::string::npos ? std::string() : text.substr(first, end - first);
}

int32_t find_text(const std::string& text, const std::string& what, int32_t start, bool ignore_case) {
    if (what.empty() || what.size() > text.size()) return -1;
    const std::string hay = ignore_case ? lower_ascii(text) : text;
    const std::string needle = ignore_case ? lower_ascii(what) : what;
    // `start` counts from 1, so it becomes a 0-based lower bound here; 0 or a negative start
    // searches from the first byte.
    const size_t from = start < 1 ? 0 : static_cast<size_t>(start) - 1;
    // Lowering does not change any length, so positions in `hay` are positions in `text`. The walk
    // stops once the needle can no longer fit.
    for (size_t i = 0; i < hay.size() && i + needle.size() <= hay.size(); i += char_length_at(hay, i)) {
        if (i >= from && hay.compare(i, needle.size(), needle) == 0) return static_cast<int32_t>(i + 1);
    }
    return -1;
}

bool contains_text(const std::string& text, const std::string& what) { return find_text(text, what, 1, true) > 0; }

std::string replace_all(const std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return text;
    std::string out;
    size_t done = 0;
    for (int32_t p = find_text(text, what); p > 0;
         p = find_text(text, what, static_cast<int32_t>(done) + 1)) {
        out.append(text, done, static_cast<size_t>(p - 1) - done);
        out += with;
        done = static_cast<size_t>(p - 1) + what.size();
    }
    out.append(text, done, std::string::npos);
    return out;
}

std::string get_url_host(const std::string& url) {
    // The schemes are removed wherever they occur, not only at the front.
    std::string host = replace_all(replace_all(url, "https://", ""), "http://", "");
    int32_t p = find_text(host, "/");
    if (p > 0) host = host.substr(0, static_cast<size_t>(p - 1));
    p = find_text(host, ":");
    if (p > 0) host = host.substr(0, static_cast<size_t>(p - 1));
    return lower_ascii(host);
}

std::string get_url_path(const std::string& url) {
    const std::string host = get_url_host(url);
    // The host is looked for after the scheme: "h" must not be found in "http://".
    int32_t after_scheme = 1;
    for (const char* scheme : {"http://", "https://"}) {
        if (find_text(url, scheme, 1, true) == 1) after_scheme = static_cast<int32_t>(std::strlen(scheme)) + 1;
    }
    // The host was lowered, so it is looked for with case ignored.
    const int32_t at = find_text(url, host, after_scheme, true);
    const int32_t slash = find_text(url, "/", at > 0 ? at : 1);
    return slash > 0 ? url.substr(static_cast<size_t>(slash - 1)) : std::string("/");
}

int32_t get_url_port(const std::string& url) {
    const int32_t slash = find_text(url, "/", 8);
    std::string host_part;
    if (url.size() > 7) host_part = slash > 0 ? url.substr(7, static_cast<size_t>(slash - 8)) : url.substr(7);
    const int32_t colon = find_text(host_part, ":");
    // `colon` counts from 1, so substr(colon) starts just past the colon: "a.com:81" gives "81".
    const std::string port_text = colon > 0 ? host_part.substr(static_cast<size_t>(colon)) : std::string("80");
    int64_t port = 0;
    for (char c : port_text) {
        if (c < '0' || c > '9') break;
        port = port * 10 + (c - '0');
        // Digits are read up to the first non-digit, so "81a" gives 81 and an empty port gives 0.
        // A value above INT32_MAX returns INT32_MAX at once.
        if (port > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(port);
}

std::string get_text_between(const std::string& text, const std::string& left, const std::string& right,
                             std::optional<int32_t> start, std::optional<bool> exact_case) {
    const std::string quote_mark = "#引号";
    const std::string l = replace_all(left, quote_mark, "\"");
    const std::string r = replace_all(right, quote_mark, "\"");
    const bool ignore_case = !exact_case.value_or(false);
    const int32_t from = start.value_or(1) < 1 ? 1 : start.value_or(1);
    const int32_t at = find_text(text, l, from, ignore_case);
    if (at < 0) return std::string();
    // `rest` begins just after the left marker, so the right marker is looked for only after it.
    const std::string rest = text.substr(static_cast<size_t>(at - 1) + l.size());
    const int32_t end = find_text(rest, r, from, ignore_case);
    if (end < 0) return std::string();
    // `end` counts from 1 within `rest`, so end - 1 bytes come before the right marker.
    return rest.substr(0, static_cast<size_t>(end - 1));
}

std::string get_text_before(const std::string& text, const std::string& marker, std::optional<int32_t> start,
                            std::optional<bool> ignore_case) {
    const int32_t from = start.value_or(1) < 1 ? 1 : start.value_or(1);
    const int32_t at = find_text(text, marker, from, ignore_case.value_or(false));
    // `at` counts from 1, so at - 1 bytes come before the marker; a marker at position 1 gives an
    // empty text.
    return at < 0 ? std::string() : text.substr(0, static_cast<size_t>(at - 1));
}
