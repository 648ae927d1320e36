// Code-page-936 texts widened and narrowed, and the long-path form.
#include "base/wide_path.h"

#include <windows.h>

// The text is converted in two passes, first for the length and then into a buffer of that size,
// using the ANSI code page. A failed conversion gives an empty text.
std::wstring widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// Two passes, as in widen. Characters the code page lacks become its default character.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n =
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

namespace {

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// From `from`, the end of a share's path's server and share names; 0 when one is missing.
size_t share_root_end(const std::wstring& path, size_t from) {
    // For "\\server\share\a" from 2, the server ends at 8 and the share at 14, so the result 14
    // covers "\\server\share". An empty server, or nothing or a second "\" after it, gives 0.
    const size_t server_end = path.find(L'\\', from);
    if (server_end == std::wstring::npos || server_end == from || server_end + 1 >= path.size() ||
        path[server_end + 1] == L'\\')
        return 0;
    const size_t share_end = path.find(L'\\', server_end + 1);
    return share_end == std::wstring::npos ? path.size() : share_end;
}

}  // namespace

size_t path_root_length(const std::wstring& path) {
    const bool long_form = path.compare(0, 4, L"\\\\?\\") == 0;
    const size_t from = long_form ? 4 : 0;
    // Only a bare "X:" or "X:\..." counts; "X:a", which is relative to the drive's current folder,
    // gives 0.
    if (path.size() >= from + 2 && is_drive_letter(path[from]) && path[from + 1] == L':' &&
        (path.size() == from + 2 || path[from + 2] == L'\\'))
        return from + 2;
    if (long_form) return path.compare(4, 4, L"UNC\\") == 0 ? share_root_end(path, 8) : 0;
    // "\\." and "\\?" start device and long forms, not shares.
    if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'.' && path[2] != L'?')
        return share_root_end(path, 2);
    return 0;
}

std::string narrow_exactly(const std::wstring& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A character beyond the 16-bit range (a surrogate pair) is none of code page 936's.
        const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] <= 0xDFFF;
        // A lone surrogate gives "?", and so does a whole pair, which uses up both units.
        if (pair || (text[i] >= 0xD800 && text[i] <= 0xDFFF)) {
            out += '?';
            i += pair ? 1 : 0;
            continue;
        }
        char bytes[8];
        BOOL lossy = FALSE;
        const int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &text[i], 1, bytes, sizeof bytes, "?", &lossy);
        // A character is kept only when its bytes read back as that same character.
        wchar_t back[2] = {0, 0};
        // WC_NO_BEST_FIT_CHARS sets `lossy` for a missing character. The round trip back to one
        // unit equal to the original rejects any look-alike that is still written.
        const bool exact = n > 0 && !lossy && MultiByteToWideChar(936, 0, bytes, n, back, 2) == 1 && back[0] == text[i];
        out += exact ? std::string(bytes, static_cast<size_t>(n)) : std::string("?");
    }
    return out;
}

std::wstring long_path(const std::wstring& path) {
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
    // "X:" or "X:a" lacks the "\" after the colon and so stays as it is.
    const bool drive_absolute = path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && path[2] == L'\\';
    if (drive_absolute) return L"\\\\?\\" + path;
    // The leading "\\" is dropped: "\\server\share" becomes "\\?\UNC\server\share".
    if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'.' && path[2] != L'?')
        return L"\\\\?\\UNC\\" + path.substr(2);
    return path;
}
