// Where a redirect may lead.
#include "engine/xldl/redirect.h"

#include <windows.h>
#include <wininet.h>

#include <vector>

#include "engine/xldl/wide_text.h"

bool is_https_url(const std::wstring& url) { return lower_head(url, 8) == L"https://"; }

bool is_http_url(const std::wstring& url) { return lower_head(url, 7) == L"http://" || is_https_url(url); }

bool redirect_target(const std::wstring& from, const std::wstring& location, std::wstring* to) {
    if (location.empty()) return false;
    std::vector<wchar_t> buf(4096);
    DWORD len = static_cast<DWORD>(buf.size());
    if (!InternetCombineUrlW(from.c_str(), location.c_str(), buf.data(), &len, ICU_NO_ENCODE)) return false;
    *to = std::wstring(buf.data(), len);
    if (!is_http_url(*to)) return false;
    return !(is_https_url(from) && !is_https_url(*to));
}
