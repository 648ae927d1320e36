// Text codecs of the download engine class.
#include "engine/text_codecs.h"

#include <windows.h>

#include <iconv.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/text_helpers.h"
#include "http/codepage.h"

namespace {

// The bytes converted by libiconv from one charset to another; empty on any error
// but a full output buffer, which is grown.
std::string iconv_convert(const char* to, const char* from, const std::string& in) {
    // iconv_open returns (iconv_t)-1 for a charset pair it does not know, and the result is then
    // the empty text.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    // The first guess is twice the input plus 16 bytes. Only E2BIG grows it.
    std::string out(in.size() * 2 + 16, '\0');
    const char* src = in.data();
    size_t src_left = in.size();
    size_t done = 0;
    bool ok = true;
    for (;;) {
        char* dst = &out[done];
        size_t dst_left = out.size() - done;
        // Once no input is left, a call with null input writes any closing shift sequence.
        const size_t r = src_left ? iconv(cd, &src, &src_left, &dst, &dst_left)
                                  : iconv(cd, nullptr, nullptr, &dst, &dst_left);
        done = out.size() - dst_left;
        if (r != static_cast<size_t>(-1)) {
            // After all input is converted, src is set to null so that the next turn makes the
            // flush call. The success of that call then breaks out. Empty input takes the same two
            // turns.
            if (src_left == 0 && src != nullptr) {
                src = nullptr;  // one more call to flush any state
                continue;
            }
            break;
        }
        // Invalid or incomplete input (any errno but E2BIG) makes the whole result empty.
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        // dst is taken again from &out[done] on each turn, because resizing may move the storage.
        // done keeps the bytes already written.
        out.resize(out.size() * 2);
    }
    iconv_close(cd);
    if (!ok) return std::string();
    out.resize(done);
    return out;
}

// Low 32 bits of a value cut toward zero, as a signed 32-bit integer.
int32_t low_32_bits(double v) {
    // Worked numbers: 4294967297 gives 1; -1 gives m = 4294967295, which reads back as -1; and
    // 2147483648 gives INT32_MIN. Infinities and NaN give 0.
    double t = std::trunc(v);
    if (!std::isfinite(t)) return 0;
    double m = std::fmod(t, 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

// Full-width digits, signs and points (code page 936) folded to their ASCII forms.
std::string fold_full_width_number(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // A lead byte with a byte after it takes the pair as one character, so its trail byte is
        // never read as ASCII.
        if (is_gbk_lead_byte(b) && i + 1 < text.size()) {
            const unsigned char t = static_cast<unsigned char>(text[i + 1]);
            // Within 0xA3 pairs, subtracting 0x80 maps 0xB0..0xB9 to '0'..'9', 0xAB to '+', 0xAD
            // to '-' and 0xAE to '.'. Other pairs are kept unchanged.
            if (b == 0xA3 && ((t >= 0xB0 && t <= 0xB9) || t == 0xAB || t == 0xAD || t == 0xAE))
                out += static_cast<char>(t - 0x80);
            else
                out.append(text, i, 2);
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The leading decimal number of a text (blanks skipped first), cut toward zero.
int32_t read_decimal(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t begin = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // Text with no digits, such as "+" or ".", gives 0.
    if (digits == 0) return 0;
    size_t end = i;
    // An exponent counts only when digits follow it. "1e" reads as 1, and "1e3" reads as 1000.
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const size_t exp_start = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j > exp_start) end = j;
    }
    // strtod reads only the slice that was checked, and trunc cuts toward zero: "-2.9" gives -2.
    const double v = std::trunc(std::strtod(text.substr(begin, end - begin).c_str(), nullptr));
    if (!(v == v)) return 0;
    // Out-of-range values saturate instead of wrapping.
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

std::string encode_utf16(const std::string& text) {
    // Copying through c_str cuts the text at its first NUL byte.
    const std::string t(text.c_str());
    if (t.empty()) return std::string();
    // A length of -1 makes n count the terminating zero. The result therefore ends with a zero
    // unit, which put_field and as_wide rely on.
    const int n = MultiByteToWideChar(936, 0, t.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::string();
    HGLOBAL buffer = GlobalAlloc(GMEM_ZEROINIT, static_cast<SIZE_T>(n) * 4);
    if (!buffer) return std::string();
    wchar_t* units = static_cast<wchar_t*>(buffer);  // GMEM_FIXED: the handle is the pointer
    MultiByteToWideChar(936, 0, t.c_str(), -1, units, n);
    // For example, "ab" gives n = 3 and 6 bytes.
    std::string result(reinterpret_cast<const char*>(units), static_cast<size_t>(n) * 2);
    GlobalFree(buffer);
    return result;
}

std::string decode_utf16(const std::string& bytes) {
    bool terminated = false;
    const std::vector<wchar_t> units = utf16_units_to_zero(bytes, &terminated);
    if (units.empty()) return std::string();
    const int length = static_cast<int>(units.size());
    const int m = WideCharToMultiByte(CP_ACP, 0, units.data(), length, nullptr, 0, nullptr, nullptr);
    if (m <= 0) return std::string();
    std::string out(static_cast<size_t>(m), '\0');
    const int written = WideCharToMultiByte(CP_ACP, 0, units.data(), length, &out[0], m, nullptr, nullptr);
    if (!terminated) out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    // Cutting at the first NUL byte also drops anything converted after an embedded zero.
    return std::string(out.c_str(), std::strlen(out.c_str()));
}

std::string copy_array_bytes(const void* storage, size_t element_count) {
    std::string out(element_count, '\0');
    if (element_count == 0) return out;
    SIZE_T copied = 0;
    // element_count is a byte count here: query_task_info passes sizeof. The output starts
    // zero-filled, so any byte not copied stays zero.
    ReadProcessMemory(GetCurrentProcess(), storage, &out[0], element_count, &copied);
    return out;
}

// The unit is read as unsigned, so -1 gives 4294967295.
int64_t echo_int(int32_t value) { return static_cast<int64_t>(static_cast<uint32_t>(value)); }

std::string encode_url_utf8(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    const std::string utf8 = iconv_convert("UTF-8", "GB2312", std::string(text.c_str()));
    std::string out;
    for (char c : utf8) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Only bytes 0x21..0x7A pass unchanged. A space, bytes above 'z' and every non-ASCII UTF-8
        // byte become uppercase %XX; a space, for example, becomes "%20".
        if (b >= 0x21 && b <= 0x7A) {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
    }
    return out;
}

std::string decode_url_utf8(const std::string& text) {
    const std::string t(text.c_str());
    std::string bytes;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%') {
            // The substring takes up to two characters, fewer at the end of the text. They are
            // read as hexadecimal: "%E4" gives the byte 0xE4, and a character that is not a hex
            // digit adds nothing.
            const std::string digits = t.substr(i + 1, 2);
            bytes += static_cast<char>(parse_int_base(digits) & 0xFF);
            // Skips the digits just consumed, so they are not copied as plain characters.
            i += digits.size();
        } else {
            bytes += t[i];
        }
    }
    const std::string gbk = iconv_convert("GB2312", "UTF-8", bytes);
    return std::string(gbk.c_str());
}

int32_t parse_int_base(const std::string& text, std::optional<int32_t> base_type) {
    const std::string t = upper_ascii(text);
    int32_t type = base_type.value_or(0);
    // Types: 0 hexadecimal, 1 decimal, 2 octal, 3 binary. Any other value falls back to
    // hexadecimal.
    if (type < 0 || type > 3) type = 0;
    if (type == 1) return read_decimal(fold_full_width_number(t));

    // Which bytes belong to a double-byte character: those add nothing in any base,
    // but keep their places.
    std::vector<bool> in_pair(t.size(), false);
    for (size_t i = 0; i < t.size();) {
        if (is_gbk_lead_byte(static_cast<unsigned char>(t[i])) && i + 1 < t.size()) {
            in_pair[i] = in_pair[i + 1] = true;
            i += 2;
        } else {
            ++i;
        }
    }
    // A character that is not a digit is skipped but keeps its place. In binary, "1Z1" gives 1 + 4
    // = 5.
    const double base = type == 0 ? 16.0 : type == 2 ? 8.0 : 2.0;
    int32_t sum = 0;
    for (size_t k = 0; k < t.size(); ++k) {
        const size_t i = t.size() - 1 - k;  // place k
        if (in_pair[i]) continue;
        const char c = t[i];
        int digit = -1;
        if (type == 0) {
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        } else if (type == 2) {
            if (c >= '0' && c <= '7') digit = c - '0';
        } else if (c == '1') {
            digit = 1;
        }
        // A zero digit adds nothing, so it is skipped along with non-digits.
        if (digit <= 0) continue;
        // Only the low 32 bits of the sum are kept: a term is taken modulo 2^32 first
        // (exactly: it is a small number times a power of two), so high places that
        // are whole multiples of 2^32 add nothing.
        const double term = digit * std::pow(base, static_cast<double>(k));
        // A term too large for a double (a very long hexadecimal text) is dropped, not summed.
        if (!std::isfinite(term)) continue;
        // Worked numbers: hex "100000000" gives a term of 2^32, fmod makes it 0, and the sum stays
        // 0. "FFFFFFFF" sums to 4294967295, which reads back as -1.
        sum = low_32_bits(static_cast<double>(sum) + std::fmod(term, 4294967296.0));
    }
    return sum;
}
